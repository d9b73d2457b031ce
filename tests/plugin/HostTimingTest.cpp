// Tempo from the host (120 BPM unless valid) and transport starts after a known stop.
#include "plugin/HostTiming.h"
#include "TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrune::readHostTiming;

TEST (HostTiming, TempoFallsBackTo120UnlessFiniteAndPositive)
{
    struct Case
    {
        bool hasPosition;
        std::optional<double> bpm;
        double tempo;
    };
    // HUGE_VAL stands for infinity. The case without a position shows that its 140 BPM is then
    // ignored, and 0.5 comes back unchanged, so a slow tempo is not raised.
    const Case cases[]{
        { true, 140.0, 140.0 },         { true, 0.0, 120.0 },      { true, -90.0, 120.0 },
        { true, std::nan (""), 120.0 }, { true, HUGE_VAL, 120.0 }, { true, std::nullopt, 120.0 },
        { false, 140.0, 120.0 },        { true, 0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        TestPlayHead head;
        head.hasPosition = c.hasPosition;
        head.bpm = c.bpm;
        int lastPlaying = -1;
        EXPECT_EQ (readHostTiming (&head, lastPlaying).tempo, c.tempo) << (c.bpm ? *c.bpm : -1.0);
    }

    // With no play head at all the tempo is the fallback and the caller's transport state is left
    // alone.
    int lastPlaying = 0;
    EXPECT_EQ (readHostTiming (nullptr, lastPlaying).tempo, 120.0);
    EXPECT_EQ (lastPlaying, 0);
}

// The caller owns lastPlaying and passes it in for each block: -1 is unknown, 0 stopped, 1
// playing. A start is reported only on the step from 0 to 1, so a host already playing in the
// first block, -1 to 1, does not count.
TEST (HostTiming, TransportStartNeedsAStopSeenBefore)
{
    struct Step
    {
        bool hasPosition;
        bool playing;
        bool started;
        int lastPlaying;
    };
    struct Sequence
    {
        const char* name;
        std::vector<Step> steps;
    };
    // In the third sequence the middle block says playing but has no position, so the state stays
    // 0 and the start is reported one block later.
    const Sequence sequences[]{
        { "stopped, stopped, playing",
          { { true, false, false, 0 }, { true, false, false, 0 }, { true, true, true, 1 } } },
        { "playing from the first block",
          { { true, true, false, 1 }, { true, true, false, 1 }, { true, false, false, 0 }, { true, true, true, 1 } } },
        { "no position keeps the last state",
          { { true, false, false, 0 }, { false, true, false, 0 }, { true, true, true, 1 } } },
        { "unknown until a position arrives", { { false, true, false, -1 }, { true, true, false, 1 } } },
    };
    for (const auto& sequence : sequences)
    {
        TestPlayHead head;
        head.bpm = 100.0;
        // Declared outside the step loop, since each call depends on the state the previous one
        // left.
        int lastPlaying = -1;
        int block = 0;
        for (const auto& step : sequence.steps)
        {
            head.hasPosition = step.hasPosition;
            head.playing = step.playing;
            const auto timing = readHostTiming (&head, lastPlaying);
            EXPECT_EQ (timing.transportStarted, step.started) << sequence.name << ", block " << block;
            EXPECT_EQ (lastPlaying, step.lastPlaying) << sequence.name << ", block " << block;
            ++block;
        }
    }
}
