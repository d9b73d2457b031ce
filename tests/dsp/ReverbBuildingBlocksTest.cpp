// Delay ring reads, random LFO segments and the reverb tap-table generators.
#include "dsp/DelayRing.h"
#include "dsp/RandomLfo.h"
#include "dsp/ReverbTapTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrune::DelayRing;
using kestrune::RandomLfo;

// Pushing 1 to 10 lets every read be checked against its own number. readAfter counts back from
// the newest sample at 0, while readBefore counts from the slot about to be written, so the newest
// is readBefore (1). After push 5, readAfter (3) and readBefore (4) both give 2.
TEST (DelayRing, ReadsBeforeAndAfterTheWriteAcrossTheWrap)
{
    DelayRing ring;
    // The requested 5 is rounded up to 8. With a power of two the counter can be masked to a slot,
    // and slots stay in sequence when the 32-bit counter overflows, because 2^32 is a multiple of
    // 8.
    ring.resize (5);
    EXPECT_EQ (ring.size(), 8);
    EXPECT_EQ (ring.mask, 7);
    ring.write = 0xFFFFFFFCu; // the counter wraps while writing
    for (int i = 1; i <= 10; ++i)
    {
        ring.push ((float)i);
        // Reading three samples behind the newest needs four pushes, which is also when the
        // counter reaches 0.
        if (i >= 4)
        {
            EXPECT_EQ (ring.readAfter (0), (float)i);
            EXPECT_EQ (ring.readAfter (3), (float)(i - 3));
            EXPECT_EQ (ring.readBefore (1), (float)i);
            EXPECT_EQ (ring.readBefore (4), (float)(i - 3));
        }
    }
    ring.clear();
    EXPECT_EQ (ring.write, 0u);
    EXPECT_EQ (ring.readBefore (1), 0.0f);
}

// A clear takes no time: slots not rewritten since read as 0. Every read, before, while and after the ring is
// rewritten, equals that of a ring zeroed afresh, whatever the counter stood at and however full the ring was.
TEST (DelayRing, ClearedRingReadsAsAZeroedOne)
{
    for (const int length : { 1, 8, 64 })
        for (const uint32_t start : { 0u, 5u, 0xFFFFFFF0u })
        {
            DelayRing cleared, zeroed;
            cleared.resize (length);
            zeroed.resize (length);
            cleared.write = start;
            // Fills the ring more than three times over with values of 100 and up. The samples
            // pushed later are sines within -1..1, so a stale slot showing through cannot be
            // mistaken for a new one.
            for (int i = 0; i < 3 * length + 7; ++i)
                cleared.push (100.0f + (float)i);
            cleared.clear();
            ASSERT_EQ (cleared.size(), zeroed.size());
            for (int i = 0; i < 2 * length + 5; ++i)
            {
                // Distances run past the ring length, so reads that wrap round to a newer slot
                // must agree as well.
                for (int d = 0; d <= length + 2; ++d)
                {
                    ASSERT_EQ (cleared.readBefore (d), zeroed.readBefore (d)) << length << " " << i << " " << d;
                    ASSERT_EQ (cleared.readAfter (d), zeroed.readAfter (d)) << length << " " << i << " " << d;
                }
                // The cubic needs one newer and two older neighbours, hence the limits. Length 8
                // tries 2, 3.25, 4.5 and 5.75, the last using samples 4 to 7 back; length 1 tries
                // none.
                for (double delay = 2.0; delay < (double)length - 1.0; delay += 1.25)
                    ASSERT_EQ (kestrune::cubicRead (cleared, delay), kestrune::cubicRead (zeroed, delay));
                const float x = std::sin (0.7f * (float)i);
                cleared.push (x);
                zeroed.push (x);
            }
            EXPECT_FALSE (cleared.fresh) << "rewritten whole, the ring reads its buffer again";
        }
}

TEST (DelayRing, CubicReadIsExactOnSamplesAndOnStraightLines)
{
    DelayRing ring;
    ring.resize (64);
    // A ramp of 40 values stays inside the 64 slots, so no read touches an unwritten one. At 7.25
    // the expected value is 0.5 x 32.75 = 16.375.
    for (int i = 0; i < 40; ++i)
        ring.push (0.5f * (float)i);
    // The value written d samples ago is 0.5 x (40 - d).
    for (double d : { 2.0, 3.0, 7.25, 10.5, 20.75 })
        EXPECT_NEAR (kestrune::cubicRead (ring, d), 0.5 * (40.0 - d), 1.0e-5) << d;

    DelayRing bumpy;
    bumpy.resize (16);
    for (float v : { 0.0f, 1.0f, -2.0f, 4.0f, 3.0f, 0.0f })
        bumpy.push (v);
    EXPECT_EQ (kestrune::cubicRead (bumpy, 3.0), 4.0f);
    EXPECT_EQ (kestrune::cubicRead (bumpy, 4.0), -2.0f);
    // Catmull-Rom midpoint between 4 and -2 with neighbours 3 and 1: (-3 + 9 x 4 + 9 x -2 - 1) / 16.
    EXPECT_NEAR (kestrune::cubicRead (bumpy, 3.5), 0.875, 1.0e-6);
}

TEST (RandomLfo, StaysInRangeWithSegmentsOfTheSetLength)
{
    RandomLfo lfo;
    lfo.sampleRate = 1000.0;
    lfo.seed = 0x9E3779B9u;
    lfo.restart();
    double previous = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        const double v = lfo.next();
        ASSERT_GE (v, -1.0);
        ASSERT_LT (v, 1.0);
        // A full swing of 2 over the shortest segment averages 0.004 per sample, so 0.05 leaves
        // room for a steeper middle yet catches a jump at a segment border.
        ASSERT_LT (std::abs (v - previous), 0.05); // smooth: segments last 500..2000 samples
        previous = v;
        ASSERT_GE (lfo.segmentLength, 500);
        ASSERT_LE (lfo.segmentLength, 2000);
    }
}

TEST (RandomLfo, RestartReplaysTheSameSequence)
{
    RandomLfo a;
    a.seed = 77;
    a.restart();
    std::vector<double> first;
    for (int i = 0; i < 5000; ++i)
        first.push_back (a.next());
    EXPECT_EQ (first[0], 0.0); // starts from 0
    // Exact equality requires restart to put back the generator as well as the position within the
    // segment.
    a.restart();
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (a.next(), first[(size_t)i]);
}

TEST (RandomLfo, ZeroOrInvalidSegmentTimesStillGiveFiniteValues)
{
    for (double base : { 0.0, -1.0, std::nan ("") })
    {
        RandomLfo lfo;
        lfo.segmentBase = base;
        lfo.segmentRange = 0.0;
        lfo.restart();
        for (int i = 0; i < 100; ++i)
        {
            const double v = lfo.next();
            ASSERT_TRUE (std::isfinite (v)) << base;
            // A length of at least 1 keeps the position within a segment from being divided by
            // zero.
            ASSERT_GE (lfo.segmentLength, 1);
        }
    }
}

TEST (ReverbTapTables, SameSeedSameTableOtherSeedOtherTable)
{
    std::vector<int32_t> p1, p2, p3;
    std::vector<float> g1, g2, g3;
    kestrune::buildReverbTable (8, 1.0, 480.0, 42, 0.5, p1, g1);
    kestrune::buildReverbTable (8, 1.0, 480.0, 42, 0.5, p2, g2);
    kestrune::buildReverbTable (8, 1.0, 480.0, 43, 0.5, p3, g3);
    EXPECT_EQ (p1, p2);
    EXPECT_EQ (g1, g2);
    EXPECT_NE (p1, p3);
    int positive = 0;
    for (float g : g1)
        positive += g > 0.0f;
    // Eight taps with alternating signs give four positive gains whatever order the shuffle leaves
    // them in.
    EXPECT_EQ (positive, 4); // alternating signs, shuffled
}

TEST (ReverbTapTables, ZeroSeedAndEmptyCountAreHandled)
{
    std::vector<double> positions;
    std::vector<float> gains;
    kestrune::buildReverbTable2 (5, 10.0, 110.0, 0, { 0.5, 0.2 }, positions, gains);
    ASSERT_EQ (positions.size(), 5u);
    double energy = 0.0;
    // The span 10..110 is cut into five cells of 20, and each tap stays in the middle 60 % of its
    // own. Tap 0 lies in 14..26 and tap 1 in 34..46, so taps remain in order and at least 8 apart.
    for (size_t j = 0; j < 5; ++j)
    {
        EXPECT_GE (positions[j], 10.0 + 100.0 * (j + 0.2) / 5.0 - 1.0e-9);
        EXPECT_LE (positions[j], 10.0 + 100.0 * (j + 0.8) / 5.0 + 1.0e-9);
        energy += (double)gains[j] * gains[j];
    }
    EXPECT_NEAR (energy, 1.0, 1.0e-5);
    EXPECT_GT (std::abs (gains[0]), std::abs (gains[4])); // falls after the onset

    // The vectors still hold five taps from the call above, so a count of 0 has to clear them.
    kestrune::buildReverbTable2 (0, 10.0, 110.0, 5, {}, positions, gains);
    EXPECT_TRUE (positions.empty());
    EXPECT_TRUE (gains.empty());
}
