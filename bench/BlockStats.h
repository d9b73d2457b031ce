// Per-block timing of a render: thread CPU and wall time, percentiles and the median per cycle position.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

namespace kestrune::bench
{

inline double threadCpuSeconds() noexcept
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1.0e-9 * (double)ts.tv_nsec;
}

// Block costs as % of the block period. The maximum of wall-clock times is mostly preemption on a busy
// machine, so thread CPU time, its upper percentiles and the median at each position of the partition
// cycle (the structural worst) are given beside it.
struct BlockSummary
{
    double meanPercent = 0.0;  // thread CPU over audio time, % of one core
    double worstPercent = 0.0; // largest thread CPU block
    size_t worstBlock = 0;     // its index in the pooled renders
    double p99Percent = 0.0, p999Percent = 0.0;
    double structuralPercent = 0.0; // largest median over the cycle positions
    int structuralPosition = 0;
    double worstWallPercent = 0.0;
};

class BlockStats
{
public:
    // cycleBlocks: blocks per cycle of the schedule (2048 samples / block).
    BlockStats (double blockSeconds, int cycleBlocks) : period (blockSeconds), cycle (std::max (1, cycleBlocks)) {}

    void reserve (size_t blocks)
    {
        cpu.reserve (blocks);
        wall.reserve (blocks);
    }

    // Times one call; position counts blocks from the start of the render.
    template <typename Fn> void time (Fn&& fn)
    {
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuSeconds();
        fn();
        const double c1 = threadCpuSeconds();
        const auto w1 = std::chrono::steady_clock::now();
        cpu.push_back (c1 - c0);
        wall.push_back (std::chrono::duration<double> (w1 - w0).count());
    }

    // Several renders of the same kind measured in turn (ours and a peer interleaved) pool into one summary.
    void append (const BlockStats& other)
    {
        cpu.insert (cpu.end(), other.cpu.begin(), other.cpu.end());
        wall.insert (wall.end(), other.wall.begin(), other.wall.end());
    }

    BlockSummary summarise() const
    {
        BlockSummary s;
        if (cpu.empty())
            return s;
        const double scale = 100.0 / period;
        double total = 0.0;
        for (double v : cpu)
            total += v;
        s.meanPercent = scale * total / (double)cpu.size();
        const auto worst = std::max_element (cpu.begin(), cpu.end());
        s.worstPercent = scale * *worst;
        s.worstBlock = (size_t)(worst - cpu.begin());
        s.worstWallPercent = scale * *std::max_element (wall.begin(), wall.end());

        auto sorted = cpu;
        std::sort (sorted.begin(), sorted.end());
        const auto at = [&sorted] (double q)
        { return sorted[std::min (sorted.size() - 1, (size_t)(q * (double)sorted.size()))]; };
        s.p99Percent = scale * at (0.99);
        s.p999Percent = scale * at (0.999);

        const auto byPosition = positions();
        for (size_t pos = 0; pos < byPosition.size(); ++pos)
            if (byPosition[pos].first > s.structuralPercent)
            {
                s.structuralPercent = byPosition[pos].first;
                s.structuralPosition = (int)pos;
            }
        return s;
    }

    // Median and 99th percentile block (% of the period) at each cycle position, for a look at the schedule.
    std::vector<std::pair<double, double>> positions() const
    {
        std::vector<std::pair<double, double>> out;
        const double scale = 100.0 / period;
        std::vector<double> column;
        for (int pos = 0; pos < cycle; ++pos)
        {
            column.clear();
            for (size_t i = (size_t)pos; i < cpu.size(); i += (size_t)cycle)
                column.push_back (cpu[i]);
            if (column.empty())
                break;
            std::sort (column.begin(), column.end());
            out.emplace_back (scale * column[column.size() / 2],
                              scale * column[std::min (column.size() - 1, (size_t)(0.99 * (double)column.size()))]);
        }
        return out;
    }

private:
    double period;
    int cycle;
    std::vector<double> cpu, wall;
};

} // namespace kestrune::bench
