// Reverb engine input stage: pre-delay, ring sizes, high-pass slopes and bad cutoffs.
#include "dsp/space/engines/InputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using marrowind::space::engines::InputStage;

namespace
{
InputStage configuredStage (double rate, double preDelayMs, double cutoff = 150.0, int slope = 12)
{
    InputStage s;
    // Prepare comes first because configure turns milliseconds into samples at this rate.
    s.prepare (rate);
    s.configure (preDelayMs, cutoff, slope, true);
    return s;
}

// Index of the first non-zero output after a unit impulse.
int firstOutput (InputStage& s)
{
    // Needs a freshly configured stage, since each call advances the ring and filters. The limit
    // of 20000 lies well past the longest pre-delay, 4800 samples, so -1 means that nothing came
    // out.
    for (int i = 0; i < 20000; ++i)
        if (s.process (i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f) != 0.0f)
            return i;
    return -1;
}
} // namespace

struct PreDelayCase
{
    double ms;
    int samples;
};

class InputStagePreDelay : public ::testing::TestWithParam<PreDelayCase>
{
};

TEST_P (InputStagePreDelay, DelaysTheMonoSumByWholeSamples)
{
    const auto c = GetParam();
    auto s = configuredStage (48000.0, c.ms);
    // The stored delay and the measured one must agree. 10 ms * 48 gives 480; 0 and -3 ms are
    // raised to 1 sample, and 150 ms is cut to 100 ms, or 4800.
    EXPECT_EQ (s.delaySamples, c.samples);
    EXPECT_EQ (firstOutput (s), c.samples);
}

INSTANTIATE_TEST_SUITE_P (FortyEightKilohertz, InputStagePreDelay,
                          ::testing::Values (PreDelayCase{ 10.0, 480 }, PreDelayCase{ 0.0, 1 },
                                             PreDelayCase{ 150.0, 4800 }, PreDelayCase{ -3.0, 1 },
                                             PreDelayCase{ 0.5, 24 }));

TEST (InputStage, RingHoldsOneHundredMillisecondsAtEveryRate)
{
    // The size is the next power of two that holds 100 ms: 4800 and 4410 samples both need 8192,
    // and 9600 needs 16384.
    const std::pair<double, int> cases[] = { { 48000.0, 8192 }, { 44100.0, 8192 }, { 96000.0, 16384 } };
    for (const auto& [rate, size] : cases)
    {
        InputStage s;
        s.prepare (rate);
        EXPECT_EQ (s.ring.size(), size) << rate;
        EXPECT_EQ (s.selector.index, 2);
        EXPECT_TRUE (s.selector.settled);
    }
}

TEST (InputStage, NonFinitePreDelayKeepsThePreviousOne)
{
    auto s = configuredStage (48000.0, 10.0);
    // NaN is ignored rather than clamped, so the delay stays at the 480 samples set before.
    s.configure (std::numeric_limits<double>::quiet_NaN(), 150.0, 12, false);
    EXPECT_EQ (s.delaySamples, 480);
}

TEST (InputStage, AntiphaseStereoSumsToSilence)
{
    auto s = configuredStage (48000.0, 0.0);
    // The channels are summed ahead of the filters, so 1 and -1 cancel exactly and the output is 0
    // without a tolerance.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (s.process (1.0f, -1.0f), 0.0f);
}

TEST (InputStage, PrepareForcesTheNextDesignAndSameCutoffKeepsTheFilters)
{
    auto s = configuredStage (48000.0, 10.0);
    const double designed = s.svf12.a1;
    // 600 samples outlast the 480 of pre-delay, so the signal has reached the filter and its state
    // is worth comparing.
    for (int i = 0; i < 600; ++i)
        s.process (0.3f, 0.3f);
    const float state = s.svf12.ic1[0];
    s.configure (10.0, 150.0, 12, false);
    EXPECT_EQ (s.svf12.ic1[0], state);
    EXPECT_EQ (s.svf12.a1, designed);

    // The coefficient is spoiled by hand to make a redesign visible: if configure skipped the work
    // because the cutoff is still 150 Hz, a1 would remain 0.
    s.svf12.a1 = 0.0;
    s.prepare (48000.0);
    s.configure (10.0, 150.0, 12, true);
    EXPECT_EQ (s.svf12.a1, designed);
}

TEST (InputStage, SlopeChangeGlidesOverAboutTwentyEightMilliseconds)
{
    auto s = configuredStage (48000.0, 0.0);
    s.configure (0.0, 150.0, 24, false);
    EXPECT_FALSE (s.selector.settled);
    int n = 0;
    // The cap of 48000 ends the loop if the selector never settles.
    while (! s.selector.settled && n < 48000)
    {
        s.process (0.1f, 0.1f);
        ++n;
    }
    // A fade with a 3 ms time constant falls to 1.0e-4 after 3 * ln(10000) = 27.6 ms, about 1326
    // samples. The weights must then be exactly 1 and 0, not just close.
    EXPECT_NEAR (n / 48.0, 3.0 * std::log (1.0e4), 1.0);
    EXPECT_EQ (s.selector.index, 3);
    EXPECT_EQ (s.selector.weights[3], 1.0f);
    EXPECT_EQ (s.selector.weights[2], 0.0f);
}

struct SlopeCase
{
    // 18 is not a slope of its own: its row expects the same -12.3 dB as 12.
    int slopeDb;
    double attenuationDb; // at one octave below a 1 kHz cutoff
};

class InputStageSlope : public ::testing::TestWithParam<SlopeCase>
{
};

TEST_P (InputStageSlope, HighPassFallsAtTheChosenSlope)
{
    const auto c = GetParam();
    auto s = configuredStage (48000.0, 0.0, 1000.0, c.slopeDb);
    double sumIn = 0.0, sumOut = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const auto x = (float)std::sin (2.0 * 3.141592653589793 * 500.0 * i / 48000.0);
        const float y = s.process (x, x);
        // The first half second is left out so the filter's onset does not count. Equal inputs on
        // both sides pass at unity gain, so the ratio shows the filter alone.
        if (i >= 24000)
        {
            sumIn += (double)x * x;
            sumOut += (double)y * y;
        }
    }
    EXPECT_NEAR (10.0 * std::log10 (sumOut / sumIn), c.attenuationDb, 0.5);
}

// One octave below the corner: 1st-order -7.0 dB, 2nd-order Butterworth -12.3 dB, 4th-order -24.1 dB.
INSTANTIATE_TEST_SUITE_P (Slopes, InputStageSlope,
                          ::testing::Values (SlopeCase{ 6, -7.0 }, SlopeCase{ 12, -12.3 }, SlopeCase{ 24, -24.1 },
                                             SlopeCase{ 18, -12.3 }));

class InputStageBadCutoff : public ::testing::TestWithParam<double>
{
};

TEST_P (InputStageBadCutoff, StaysStableForEverySlope)
{
    for (int slope : { 6, 12, 24 })
    {
        auto s = configuredStage (48000.0, 0.0, GetParam(), slope);
        float largest = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            // A 240 Hz square wave jumps by 1.0 every 100 samples, which keeps exciting the
            // filter. Its peaks stay below 2 when the filter is stable, whereas growing states
            // would exceed that within the second.
            const float x = (i / 100) % 2 == 0 ? 0.5f : -0.5f;
            const float y = s.process (x, x);
            ASSERT_TRUE (std::isfinite (y)) << "slope " << slope << " sample " << i;
            largest = std::max (largest, std::abs (y));
        }
        EXPECT_LT (largest, 2.0f) << "slope " << slope;
        // The coefficient is checked for each slope, not just 6. A magnitude strictly between 0
        // and 1 keeps a one-pole stable and stops it from degenerating, even for a NaN or negative
        // cutoff.
        EXPECT_GT (std::abs (s.onePoleCoeff), 0.0f);
        EXPECT_LT (std::abs (s.onePoleCoeff), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cutoffs, InputStageBadCutoff,
                          ::testing::Values (-150.0, -1.0, 0.0, std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(), 0.5, 150.0));
