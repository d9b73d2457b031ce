// Worst block of a stage reset every so often (as at a transport start), against the same stage running steadily.
#pragma once

#include "BlockStats.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace kestrune::bench
{

// Eight seconds at 192 kHz in 128-sample blocks, a reset every half second.
constexpr double restartRate = 192000.0;
constexpr int restartBlock = 128;
constexpr int restartBlocks = (int)(8.0 * restartRate) / restartBlock;
constexpr int restartEvery = 750;

// Worst thread CPU time of one block: fill (b) loads block b untimed; when restarting, reset() runs inside the
// timed block every restartEvery blocks; process() renders it. The first blocks fault the stage's pages in and
// are skipped in both runs.
template <typename Fill, typename Reset, typename Process>
double worstBlockSeconds (bool restarting, Fill&& fill, Reset&& reset, Process&& process)
{
    double worst = 0.0;
    for (int b = 0; b < restartBlocks; ++b)
    {
        fill (b);
        const double t0 = threadCpuSeconds();
        if (restarting && b % restartEvery == restartEvery - 1)
            reset();
        process();
        const double t1 = threadCpuSeconds();
        if (b >= 64)
            worst = std::max (worst, t1 - t0);
    }
    return worst;
}

// The worst blocks of both runs as % of the block period, and their ratio.
inline void reportRestart (benchmark::State& state, double restarting, double steady)
{
    constexpr double period = restartBlock / restartRate;
    state.counters["worst_block_pct"] = 100.0 * restarting / period;
    state.counters["steady_worst_block_pct"] = 100.0 * steady / period;
    state.counters["worst_vs_steady"] = restarting / steady;
}

} // namespace kestrune::bench
