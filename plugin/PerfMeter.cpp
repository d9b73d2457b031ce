// DSP load per stage as percent of the block's real-time duration.
#include "plugin/PerfMeter.h"

#include <algorithm>
#include <cmath>

namespace kestrune
{

// Both values are cleaned on the way in: a rate that is not a finite positive number is stored as
// 0, which makes update return before it divides by it. The means, worst values and history stay
// as they were.
void PerfMeter::prepare (double rate, int maxBlock) noexcept
{
    sampleRate.store (std::isfinite (rate) && rate > 0.0 ? rate : 0.0, std::memory_order_relaxed);
    blockSize.store (maxBlock >= 1 ? maxBlock : 0, std::memory_order_relaxed);
    windowMax = 0.0f;
    windowSamples = 0;
}

void PerfMeter::update (const double* stageSeconds, double totalSeconds, int32_t numSamples) noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    if (numSamples <= 0 || ! (rate > 0.0) || ! std::isfinite (totalSeconds) || totalSeconds < 0.0)
        return;

    // 480 samples at 48000 Hz last 0.01 s, so a total of 0.005 s gives 50 percent and moves the
    // mean by 0.01 of the difference. Weighting by duration makes the mean settle over about a
    // second whatever the block size.
    const double blockSeconds = numSamples / rate;
    const auto total = totalSeconds == 0.0 ? 0.0f : (float)(totalSeconds * 100.0 / blockSeconds);
    const auto weight = (float)std::min (blockSeconds, 1.0);

    // Slots below last take the stages and slot last takes the total, so with 7 stages the total
    // lands in slot 7.
    const int last = std::clamp (stageCount, 0, (int32_t)totalSlot);
    for (int i = 0; i <= last; ++i)
    {
        float v = total;
        if (i < last)
        {
            const double s = stageSeconds != nullptr ? stageSeconds[i] : 0.0;
            v = std::isfinite (s) && s > 0.0 ? (float)(s * 100.0 / blockSeconds) : 0.0f;
        }
        const float m = mean[i].load (std::memory_order_relaxed);
        mean[i].store (m + (v - m) * weight, std::memory_order_relaxed);
        if (v > worst[i].load (std::memory_order_relaxed))
            worst[i].store (v, std::memory_order_relaxed);
    }

    if (total > 100.0f)
        overruns.fetch_add (1, std::memory_order_relaxed);

    const auto window = std::max<int64_t> (1, (int64_t)std::min (rate * 0.1, 1.0e9));
    const auto accumulated = (int64_t)windowSamples + numSamples;
    windowMax = std::max (total, windowMax);

    if (accumulated >= window)
    {
        const int32_t next = (historyIndex.load (std::memory_order_relaxed) + 1) % historyLength;
        loadHistory[next].store (windowMax, std::memory_order_relaxed);
        historyIndex.store (next, std::memory_order_relaxed);
        windowMax = 0.0f;
        // The excess carries over: at 48000 Hz the window is 4800 samples, so ten blocks of 512
        // write one entry and leave 320. The cap at window - 1 drops further whole windows when
        // one block spans several.
        windowSamples = (int32_t)std::min (window - 1, accumulated - window);
    }
    else
    {
        windowSamples = (int32_t)accumulated;
    }
}

} // namespace kestrune
