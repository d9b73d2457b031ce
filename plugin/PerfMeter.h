// DSP load per stage as percent of the block's real-time duration.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune
{

// Read in place by the editor and the DSP report, so the field order is part of the interface. The fields other
// threads read or reset are relaxed atomics: a reset racing with an update loses that block, never tears a value.
struct PerfMeter
{
    static constexpr int numStages = 7; // IR I, IR II, power amp, chorus, delay, reverb, other
    static constexpr int totalSlot = 7;
    static constexpr int historyLength = 120;

    int32_t stageCount = numStages;
    std::atomic<float> mean[9]{};
    std::atomic<float> worst[9]{};
    std::atomic<int32_t> overruns{ 0 };
    std::atomic<float> loadHistory[historyLength]{};
    std::atomic<int32_t> historyIndex{ 0 };
    std::atomic<double> sampleRate{ 0.0 }; // published by prepare on the host's thread
    std::atomic<int32_t> blockSize{ 0 };
    float windowMax = 0.0f;
    int32_t windowSamples = 0;

    // Publishes the prepared rate and block size and starts a new history window.
    void prepare (double rate, int maxBlock) noexcept;

    // stageSeconds: 7 doubles or null. Audio thread, once per block.
    void update (const double* stageSeconds, double totalSeconds, int32_t numSamples) noexcept;
};

} // namespace kestrune
