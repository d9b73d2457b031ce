// Slot high-pass or low-pass of 6, 12, 24 or 48 dB/oct with crossfaded slope changes.
#pragma once

#include "plugin/SvfFilter.h"

#include <cstdint>

namespace kestrune
{

class SlopeFilter
{
public:
    static constexpr int maxChannels = SvfFilter::maxChannels;

    // One filter of a fixed slope: a one-pole (mode 0) or a Butterworth cascade (modes 1..3).
    struct Stage
    {
        bool isHighPass = true;
        int32_t mode = 1; // 0 = 6, 1 = 12, 2 = 24, 3 = 48 dB/oct
        SvfFilter sections[4];
        double sampleRate = 44100.0;
        double onePoleCoeff = 0.0;
        int32_t channels = 2;
        float onePoleState[maxChannels] = {};

        void design (double frequencyHz) noexcept;
        void run (int channel, float* samples, int count) noexcept;
        // Channels c and c + 1 together, each exactly as run alone; without second, channel c alone.
        void runPair (int c, float* first, float* second, int count) noexcept;
        void clear() noexcept;
        void flush() noexcept;

        // Pointers to the sections the mode uses, in order; returns their count.
        int listSections (SvfFilter** list) noexcept;

    private:
        template <bool both> void runOnePole (int c, float* first, float* second, int count) noexcept;
    };

    Stage stages[2];
    int32_t active = 0;
    int32_t crossfadePosition = -1; // -1: no crossfade
    int32_t crossfadeLength = 960;
    bool wasEnabled = false;

    void prepare (double sampleRate, int channels, bool highPass);
    void reset() noexcept;
    void process (float* const* channelData, int channels, int samples, bool enabled, float frequencyHz,
                  int slope) noexcept;
    // a.process then b.process on the same samples; when both are on without a slope change, in one pass.
    static void processInSeries (SlopeFilter& a, SlopeFilter& b, float* const* channelData, int channels, int samples,
                                 bool aOn, float aHz, int aSlope, bool bOn, float bHz, int bSlope) noexcept;

private:
    bool runsSteadily (bool enabled, int slope) const noexcept;
    void finishCrossfade() noexcept;
    void startCrossfade (float* const* channelData, int channels, int slope) noexcept;
};

} // namespace kestrune
