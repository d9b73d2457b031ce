// Polyphase FIR interpolator and decimator sharing one Kaiser-windowed sinc prototype.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrune::dsp
{

class Oversampler
{
public:
    // Returns false and keeps the previous configuration for a factor outside 2..64 or taps outside 4..1024.
    bool setup (int factor, int numChannels, int tapsPerPhase);

    // Writes n * factor samples per channel, for at most the set-up channel count.
    void upsample (const float* const* input, int numChannels, int n, float* const* output) noexcept;
    // Reads n * factor samples per channel and writes n.
    void downsample (const float* const* input, int numChannels, int n, float* const* output) noexcept;

    // Silent histories for every channel.
    void clearHistory() noexcept;
    // Silent history for one channel.
    void clearChannel (int channel) noexcept;

    int32_t factor = 0;
    int32_t tapsPerPhase = 0;
    int32_t totalTaps = 0;
    int32_t channels = 0;
    int32_t paddedTaps = 0;
    int32_t paddedTotal = 0;
    int32_t downRingLength = 0; // decimator ring: paddedTotal plus seven outputs' worth of input
    bool useAvx = false;        // the processor runs the 256-bit kernels
    std::vector<float> prototype;
    std::vector<float> phases;
    std::vector<float> pairedPhases; // phases two rows at a time, interleaved by four
    std::vector<float> transposedPhases; // tap-major phases, for factors that are multiples of eight
    std::vector<float> upHistory;
    std::vector<float> downHistory;
    std::vector<int32_t> upPosition;
    std::vector<int32_t> downPosition;
};

} // namespace kestrune::dsp
