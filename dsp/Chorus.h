// Stereo chorus: high-passed wet signal read from a ring at a delay swept by quadrature LFOs.
#pragma once

#include "plugin/SvfFilter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrune
{

// Zeroes both states of every slot in use in which either state is NaN or infinite.
void resetNonFiniteState (SvfFilter& filter) noexcept;

} // namespace kestrune

namespace kestrune::dsp
{

class Chorus
{
public:
    // Longest time the wet signal rings on after the input stops, for the host's tail query.
    static constexpr double tailSeconds = 0.07101265341043472;

    // False (and unprepared) for rates outside 8000..768000 Hz, blocks below 1 or not 1-2 channels.
    bool prepare (double rate, int maxBlock, int numChannels);
    void reset() noexcept;

    // Turns the settings below into smoother targets; non-finite settings fall back to their defaults.
    void updateParameters() noexcept;

    // In place on numChannels channels; false when nothing was processed.
    bool process (float* const* buffer, int numChannels, int numSamples) noexcept;

    // Settings, set by the owner and taken by updateParameters.
    float depthMs = 1.5f;
    float mix = 0.5f;
    float rateHz = 0.7f;
    float highPassHz = 200.0f;
    float baseDelayMs = 8.0f;

    // The mix has faded to 0 and the chorus does nothing; read by the owner.
    bool idle = true;

    bool isPrepared() const noexcept { return prepared; }
    int32_t getRingLength() const noexcept { return ringMask + 1; }
    double getMaximumDelay() const noexcept { return maximumDelay; }
    double getSamplesPerMs() const noexcept { return samplesPerMs; }
    int32_t getMixRampLength() const noexcept { return mixRamp.length; }
    int32_t getFadeInLength() const noexcept { return fadeInLength; }
    double getAppliedMix() const noexcept { return mixRamp.current; }
    double getDepthSamples() const noexcept { return depth.applied; }
    double getBaseSamples() const noexcept { return base.applied; }
    double getLfoPhase() const noexcept { return lfoPhase; }
    const SvfFilter& getWetHighPass() const noexcept { return wetHighPass; }

    // Delay in samples that the smoothed depth and base give for an LFO value in -1..1.
    double delayForLfo (double lfo) const noexcept;

private:
    struct MixRamp
    {
        double current = 0.0, target = 0.0, step = 0.0;
        int32_t remaining = 0, length = 1;
    };

    struct TwoStageSmoother
    {
        double applied = 0.0, stage1 = 0.0, target = 0.0, coefficient = 0.0, snap = 1.0e-15;
    };

    struct Smoother
    {
        double current = 0.0, target = 0.0, coefficient = 0.0, snap = 1.0e-15;
    };

    int render (float* const* buffer, int numChannels, int start, int count) noexcept;
    void updateHighPass() noexcept;
    void clearChannel (int channel) noexcept;
    double limitedDepth() const noexcept;

    double sampleRate = 48000.0;
    int32_t maxBlock = 0, channels = 0;
    bool prepared = false;
    MixRamp mixRamp;
    TwoStageSmoother depth, base;
    Smoother rate, corner;
    double samplesPerMs = 48.0;
    double minimumDelay = 48.0;
    double maximumDelay = 60.0;
    std::array<std::vector<float>, 2> rings;
    int32_t ringMask = 0;
    int32_t writeIndex = 0;
    double lfoPhase = 0.0;
    SvfFilter wetHighPass;
    int32_t scrubPhase = 0;
    int32_t fadeInLength = 1;
    float fadeInStep = 1.0f;
    std::array<int32_t, 2> fadeInCount{};
    std::array<bool, 2> channelActive{};
    bool ringsDirty = false;
};

} // namespace kestrune::dsp
