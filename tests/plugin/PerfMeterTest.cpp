// DSP load figures: smoothed means, worst values, overruns and the 0.1 s history.
#include "plugin/PerfMeter.h"
#include "editor/PerfMeterSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using kestrune::PerfMeter;

// Feeds PerfMeter blocks with made-up durations and reads its public fields back, so the expected
// figures follow from arithmetic, not from a clock. A load is the time spent as a percentage of
// the time the block lasts, which is why prepare must supply a sample rate first. Slots 0 to 6
// hold the stages and slot 7 the total. The last test shares one meter between an updating and a
// resetting thread.
TEST (PerfMeter, HalfLoadedBlockAt48kHz)
{
    PerfMeter meter;
    meter.prepare (48000.0, 480);
    const double stages[7]{ 0.001, 0.0005, 0.002, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 0.0015 };
    meter.update (stages, 0.005, 480);

    // 480 samples at 48 kHz last 10 ms, so 5 ms is a load of 50 per cent. The mean moves towards
    // it by the block's length in seconds, 0.01, and gets to 0.5, while the worst value takes the
    // full 50 at once.
    EXPECT_FLOAT_EQ (meter.mean[7], 0.5f);
    EXPECT_FLOAT_EQ (meter.worst[7], 50.0f);
    EXPECT_FLOAT_EQ (meter.worst[0], 10.0f);
    EXPECT_FLOAT_EQ (meter.worst[1], 5.0f);
    EXPECT_FLOAT_EQ (meter.worst[2], 20.0f);
    EXPECT_FLOAT_EQ (meter.worst[6], 15.0f);
    EXPECT_FLOAT_EQ (meter.mean[2], 0.2f);
    // Zero, negative and NaN stage times count as no load.
    EXPECT_EQ (meter.worst[3], 0.0f);
    EXPECT_EQ (meter.worst[4], 0.0f);
    EXPECT_EQ (meter.worst[5], 0.0f);
    EXPECT_EQ (meter.mean[8], 0.0f);
    EXPECT_EQ (meter.worst[8], 0.0f);
    EXPECT_EQ (meter.overruns.load(), 0);
}

TEST (PerfMeter, OverloadedBlockCountsAnOverrunAndWorstStays)
{
    PerfMeter meter;
    meter.prepare (48000.0, 480);
    meter.update (nullptr, 0.012, 480);
    // 12 ms in a 10 ms block is 120 per cent: the value is not capped at 100, and the block counts
    // as an overrun.
    EXPECT_FLOAT_EQ (meter.worst[7], 120.0f);
    EXPECT_EQ (meter.overruns.load(), 1);

    meter.update (nullptr, 0.001, 480);
    EXPECT_FLOAT_EQ (meter.worst[7], 120.0f);
    EXPECT_EQ (meter.overruns.load(), 1);
    EXPECT_EQ (meter.worst[0], 0.0f);
}

TEST (PerfMeter, HistoryAdvancesEveryTenthOfASecondAndCarriesTheExcess)
{
    PerfMeter meter;
    meter.prepare (48000.0, 512);
    const double blockSeconds = 512.0 / 48000.0;
    for (int i = 0; i < 9; ++i)
        meter.update (nullptr, blockSeconds * (i == 4 ? 0.8 : 0.1), 512);
    EXPECT_EQ (meter.historyIndex, 0);
    // A tenth of a second is 4800 samples here and nine blocks make 4608, so no entry is due yet.
    EXPECT_EQ (meter.windowSamples, 9 * 512);

    meter.update (nullptr, blockSeconds * 0.2, 512);
    // The tenth block makes 5120 samples. The index moves before the entry is written, so slot 1
    // gets the window's peak of 80, and 5120 - 4800 = 320 samples carry over.
    EXPECT_EQ (meter.historyIndex, 1);
    EXPECT_NEAR (meter.loadHistory[1], 80.0f, 1e-3f);
    EXPECT_EQ (meter.windowSamples, 320);
    EXPECT_EQ (meter.windowMax, 0.0f);
}

TEST (PerfMeter, HistoryRingWrapsAfter120Entries)
{
    PerfMeter meter;
    meter.prepare (1000.0, 100);
    for (int i = 0; i < 121; ++i)
        meter.update (nullptr, 0.1 * (i + 1) / 1000.0, 100);
    // Each block fills a whole window, so block n writes 0.1 n per cent. Block 120 wraps to slot 0
    // with 12.0 and block 121 overwrites slot 1 with 12.1.
    EXPECT_EQ (meter.historyIndex, 1);
    EXPECT_NEAR (meter.loadHistory[1], 12.1f, 1e-4f);
    EXPECT_NEAR (meter.loadHistory[0], 12.0f, 1e-4f);
}

TEST (PerfMeter, BelowTwentyHertzEveryBlockWritesOneEntry)
{
    PerfMeter meter;
    meter.prepare (10.0, 4);
    for (int i = 1; i <= 3; ++i)
    {
        meter.update (nullptr, 0.1, 3);
        EXPECT_EQ (meter.historyIndex, i);
        // One sample is a tenth of a second at 10 Hz, so three windows pass in a block, yet it
        // writes one entry and carries nothing over.
        EXPECT_EQ (meter.windowSamples, 0);
    }
}

TEST (PerfMeter, LongBlockMakesTheMeanJump)
{
    PerfMeter meter;
    meter.prepare (1000.0, 4000);
    meter.update (nullptr, 1.0, 2000);
    // The block lasts 2 s, but its weight is held at 1, so the mean lands on 50 instead of
    // overshooting to 100.
    EXPECT_FLOAT_EQ (meter.mean[7], 50.0f);
}

TEST (PerfMeter, IgnoresEmptyBlocksBadTotalsAndAnUnpreparedMeter)
{
    PerfMeter idle;
    idle.update (nullptr, 0.005, 480);
    EXPECT_EQ (idle.mean[7], 0.0f);
    EXPECT_EQ (idle.windowSamples, 0);

    PerfMeter meter;
    meter.prepare (48000.0, 480);
    for (const double total :
         { -0.001, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        meter.update (nullptr, total, 480);
    meter.update (nullptr, 0.005, 0);
    EXPECT_EQ (meter.mean[7], 0.0f);
    EXPECT_EQ (meter.worst[7], 0.0f);
    EXPECT_EQ (meter.windowSamples, 0);
    EXPECT_EQ (meter.overruns.load(), 0);
}

TEST (PerfMeter, PrepareRejectsBadRatesAndBlockSizes)
{
    PerfMeter meter;
    meter.prepare (std::numeric_limits<double>::quiet_NaN(), 0);
    EXPECT_EQ (meter.sampleRate.load(), 0.0);
    EXPECT_EQ (meter.blockSize.load(), 0);
    meter.prepare (-44100.0, -5);
    EXPECT_EQ (meter.sampleRate.load(), 0.0);
    EXPECT_EQ (meter.blockSize.load(), 0);
    meter.prepare (96000.0, 256);
    EXPECT_EQ (meter.sampleRate.load(), 96000.0);
    EXPECT_EQ (meter.blockSize.load(), 256);
}

// The DSP report resets peaks on the message thread while blocks update the meter. Each side goes on until the
// other has done its share, so the two overlap however the threads are scheduled.
TEST (PerfMeter, ResetsFromAnotherThreadWhileUpdatingKeepWholeValues)
{
    kestrune::PerfMeter meter;
    meter.prepare (48000.0, 128);
    constexpr int wantedResets = 2000, wantedUpdates = 20000;
    std::atomic<int> resets{ 0 }, updates{ 0 };

    const double stages[kestrune::PerfMeter::numStages]{ 1e-4, 2e-4, 3e-4, 0.0, 0.0, 0.0, 1e-5 };
    std::thread audio ([&]
    {
        while (updates.load() < wantedUpdates || resets.load() < wantedResets)
        {
            meter.update (stages, 6.1e-4, 128);
            updates.fetch_add (1);
        }
    });

    kestrune::PerfMeterSource source (meter);
    while (resets.load() < wantedResets || updates.load() < wantedUpdates)
    {
        source.resetPeaks();
        resets.fetch_add (1);
    }
    audio.join();

    for (int i = 0; i <= kestrune::PerfMeter::totalSlot; ++i)
    {
        EXPECT_TRUE (std::isfinite (meter.mean[i].load()));
        EXPECT_LE (meter.worst[i].load(), 23.0f);
    }
    // 6.1e-4 s out of 128 / 48000 s is 22.875 per cent; after 20000 updates nothing measurable is
    // left of the starting zero.
    EXPECT_NEAR (meter.mean[7].load(), 22.875f, 1e-3f);
    EXPECT_GE (meter.historyIndex.load(), 0);
    EXPECT_LT (meter.historyIndex.load(), kestrune::PerfMeter::historyLength);

    // Once the blocks stop, a reset leaves the means and clears every peak it owns.
    meter.update (stages, 6.1e-4, 128);
    // Proves there is a peak to clear, so the zeros below mean something.
    ASSERT_GT (meter.worst[7].load(), 0.0f);
    source.resetPeaks();
    for (int i = 0; i <= kestrune::PerfMeter::totalSlot; ++i)
        EXPECT_EQ (meter.worst[i].load(), 0.0f) << i;
    for (int i = 0; i < kestrune::PerfMeter::historyLength; ++i)
        EXPECT_EQ (meter.loadHistory[i].load(), 0.0f) << i;
    EXPECT_EQ (meter.overruns.load(), 0);
    EXPECT_NEAR (meter.mean[7].load(), 22.875f, 1e-3f);
}
