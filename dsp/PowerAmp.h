// The tube power-amp stage: four oversampled engines, latency-aligned dry path, enable and voicing fades.
#pragma once

#include "dsp/PowerAmpEngine.h"
#include "dsp/PowerAmpSettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune::dsp
{

// Holds one engine per quality, the delay line that keeps the dry path in time, and the counters
// of the two fades. prepare sizes everything and must come before process, while reset clears the
// audio but keeps the sizes and the last voicing. Both fades are counted in samples from 0 to
// fadeLength, so they continue across calls of any size.
class PowerAmp
{
public:
    PowerAmp();

    void prepare (double sampleRate, int maximumChunk, int channelCount);
    // In place; false (block untouched) when unprepared or called with bad arguments.
    bool process (float* const* channels, int numChannels, int numSamples, const PowerAmpSettings& settings) noexcept;
    void reset() noexcept;

    int getLatencySamples() const noexcept { return latency; }
    int getFadeLength() const noexcept { return fadeLength; }
    int getHoldLength() const noexcept { return holdLength; }
    const PowerAmpEngine& getEngine (int slot) const noexcept { return *engines[(size_t)slot]; }

    // Engine slot q renders quality q.
    static constexpr int engineFactors[4] = { 16, 4, 8, 32 };
    // Shared by the four engines, so that one latency and one dry delay serve them all.
    static constexpr int tapsPerPhase = 32;

    static int32_t voicingIdOf (const PowerAmpSettings& settings) noexcept;
    static int engineSlotOf (int32_t voicingId) noexcept;

private:
    void renderBlock (float* const* channels, int numChannels, int numSamples, const PowerAmpSettings& settings,
                      int32_t requested) noexcept;
    void applyVoicingGain (float* const* channels, int numChannels, int numSamples, bool switching) noexcept;
    void rearmVoicing (int32_t requested) noexcept;
    void resetEngines() noexcept;

    std::array<std::unique_ptr<PowerAmpEngine>, 4> engines;
    std::vector<float> dryRing[2];
    std::vector<float> alignedDry[2];
    int32_t writeIndex = 0;
    int32_t latency = 0;
    int32_t maxBlock = 0;
    int32_t channels = 0;
    int32_t fadeLength = 1;
    int32_t fadePosition = 0;
    bool started = false;
    bool enginesLive = false;
    // The voicing being heard, which lags behind the requested one during a fade-out.
    int32_t voicingId = -1;
    int32_t voicingGain = 1;
    int32_t holdLength = 0;
    // Silent samples left before the new voicing fades in.
    int32_t holdRemaining = 0;
};

} // namespace kestrune::dsp
