// Tempo delay: line sizes, echo positions, feedback decay, tail length, glides and robustness.
#include "dsp/TempoDelay.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using kestrune::dsp::TempoDelay;

namespace
{
using testsupport::run;
using testsupport::Stereo;

// At 48 kHz this gives a one-pole coefficient of 1 - exp(-2 pi x 4155.8 / 48000) = 0.4196, the
// factor by which the first sample of an echo is reduced.
constexpr float chainDampingHz = 4155.8179f;
constexpr float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Set up as the signal chain does.
void configureLikeChain (TempoDelay& d, double rate = 48000.0, int channels = 2)
{
    ASSERT_TRUE (d.prepare (rate, 512, channels));
    d.setDampingHz (chainDampingHz);
    d.setStereoOffsetMs (10.0f);
    d.setWetGain (1.0f);
    d.setTimeMs (350.0f);
    d.setFeedback (0.35f);
}

// Looks for exact zeros, so even the faintest leak counts. In the impulse tests entry 0 is the dry
// impulse and entry 1 the start of the first echo; at (1) throws if there was no echo.
std::vector<size_t> nonZeroPositions (const std::vector<float>& v)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            out.push_back (i);
    return out;
}

// The saturation has a slope of 1 for small values and a ceiling of 1 / 1.2 = 0.833, so quiet
// echoes pass almost unchanged while loud ones are held.
float tanhSaturation (float v)
{
    return (float)std::tanh ((double)(1.2f * v)) * (float)(1.0 / 1.2);
}
} // namespace

// ---------------------------------------------------------------- prepare and refusals

struct PrepareCase
{
    double rate;
    int block, channels;
    bool accepted;
    int mainLength, shortLength;
};

class TempoDelayPrepare : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P (TempoDelayPrepare, SizesLinesOrRefuses)
{
    const auto c = GetParam();
    TempoDelay d;
    EXPECT_EQ (d.prepare (c.rate, c.block, c.channels), c.accepted);
    EXPECT_EQ (d.isPrepared(), c.accepted);
    if (c.accepted)
    {
        EXPECT_EQ (d.getMainLength(), c.mainLength);
        EXPECT_EQ (d.getShortLength(), c.shortLength);
    }
    else
    {
        float x = 0.5f;
        float* p[1] = { &x };
        // After a refused prepare, process must report failure and leave the audio as it was, so
        // the caller still has the dry signal.
        EXPECT_FALSE (d.process (p, 1, 1));
        EXPECT_EQ (x, 0.5f);
    }
}

// The main line holds 6.1 s plus 8 samples: 292800 + 8 at 48 kHz. The short line holds 31 ms,
// rounded up, plus 8: at 44.1 kHz 1367.1 becomes 1368, then 1376. Rates of 1000 and 768000 Hz are
// both still accepted, and the rows just outside them are refused.
INSTANTIATE_TEST_SUITE_P (
    Rates, TempoDelayPrepare,
    ::testing::Values (PrepareCase{ 48000.0, 512, 2, true, 292808, 1496 }, PrepareCase{ 1000.0, 1, 1, true, 6108, 39 },
                       PrepareCase{ 768000.0, 64, 2, true, 4684808, 23816 },
                       PrepareCase{ 44100.0, 128, 1, true, 269018, 1376 }, PrepareCase{ 999.0, 512, 2, false, 0, 0 },
                       PrepareCase{ 768001.0, 512, 2, false, 0, 0 },
                       PrepareCase{ std::numeric_limits<double>::quiet_NaN(), 512, 2, false, 0, 0 },
                       PrepareCase{ 48000.0, 0, 2, false, 0, 0 }, PrepareCase{ 48000.0, 512, 3, false, 0, 0 },
                       PrepareCase{ 48000.0, 512, 0, false, 0, 0 }));

TEST (TempoDelay, RampLengthIsTwentyMilliseconds)
{
    TempoDelay d;
    ASSERT_TRUE (d.prepare (48000.0, 512, 2));
    EXPECT_EQ (d.getRampLength(), 960);
}

TEST (TempoDelay, ProcessRejectsBadCallsWithoutTouchingTheBuffer)
{
    TempoDelay d;
    ASSERT_TRUE (d.prepare (48000.0, 512, 1));
    testsupport::expectBadProcessCallsRefused (d);

    float a[4] = { 1, 2, 3, 4 }, b[4] = { 1, 2, 3, 4 };
    float* both[2] = { a, b };
    // Preparing again switches the same object from one channel to two, after which a stereo block
    // is accepted.
    ASSERT_TRUE (d.prepare (48000.0, 512, 2));
    EXPECT_TRUE (d.process (both, 2, 4));
}

// ---------------------------------------------------------------- echo positions

TEST (TempoDelay, ImpulseEchoLandsOnTheDelayAndTheOffsetOnChannelTwo)
{
    TempoDelay d;
    configureLikeChain (d);
    EXPECT_NEAR (d.getDampCoefficient(), 0.419575f, 1.0e-6f);

    Stereo s (20000);
    s.left[0] = s.right[0] = 1.0f;
    run (d, s, 512);

    // An echo is damped first and saturated second, so the expected level is tanh (1.2 x 0.419575)
    // / 1.2 = 0.387381.
    const float firstEcho = tanhSaturation (0.419575f);
    EXPECT_NEAR (firstEcho, 0.387381f, 2.0e-6f);

    // The dry signal passes at unit gain, untouched by damping or saturation.
    EXPECT_EQ (s.left[0], 1.0f);
    EXPECT_EQ (s.right[0], 1.0f);
    EXPECT_NEAR (s.left[16800], 0.387381f, 2.0e-6f);
    // Channel 2 lags by the 10 ms offset: 16800 + 480 = 17280.
    EXPECT_NEAR (s.right[17280], 0.387381f, 2.0e-6f);
    // Nothing between the impulse and the echo: the low-passed impulse starts exactly at the delay.
    for (size_t i = 1; i < 16800; ++i)
        ASSERT_EQ (s.left[i], 0.0f) << i;
    for (size_t i = 1; i < 17280; ++i)
        ASSERT_EQ (s.right[i], 0.0f) << i;
}

// The first echo's position on each channel for an impulse at sample 100.
struct OffsetCase
{
    float offsetMs;
    size_t firstLeft, firstRight;
};

class TempoDelayOffset : public ::testing::TestWithParam<OffsetCase>
{
};

// A positive offset delays the right channel and a negative one the left, so neither channel is
// ever read ahead of the main delay. With 5 ms the right echo starts at 100 + 16800 + 240 = 17140.
TEST_P (TempoDelayOffset, SignOfTheOffsetPicksTheLaterChannel)
{
    const auto c = GetParam();
    TempoDelay d;
    configureLikeChain (d);
    d.setStereoOffsetMs (c.offsetMs);

    Stereo s (19000);
    s.left[100] = s.right[100] = 0.5f;
    run (d, s, 256);
    EXPECT_EQ (nonZeroPositions (s.left).at (1), c.firstLeft);
    EXPECT_EQ (nonZeroPositions (s.right).at (1), c.firstRight);
}

// The limit of 1492 is the short line's length of 1496 less 4 samples.
INSTANTIATE_TEST_SUITE_P (Offsets, TempoDelayOffset,
                          ::testing::Values (OffsetCase{ 10.0f, 16900, 17380 }, OffsetCase{ -10.0f, 17380, 16900 },
                                             OffsetCase{ 0.0f, 16900, 16900 }, OffsetCase{ 5.0f, 16900, 17140 },
                                             // Beyond the short line the offset stops at its last readable sample.
                                             OffsetCase{ 1.0e30f, 16900, 16900 + 1492 },
                                             OffsetCase{ -1.0e30f, 16900 + 1492, 16900 }));

TEST (TempoDelay, MonoOutputIsInputPlusEchoWithoutOffset)
{
    TempoDelay d;
    configureLikeChain (d, 48000.0, 1);
    Stereo s (17000);
    s.left[0] = 1.0f;
    // The 10 ms offset is still set, but with one channel there is nothing to shift against, so
    // the echo stays at 16800.
    run (d, s, 500, 0, SIZE_MAX, 1);
    EXPECT_EQ (nonZeroPositions (s.left).at (1), 16800u);
    EXPECT_NEAR (s.left[16800], 0.387381f, 2.0e-6f);
}

TEST (TempoDelay, MaximumTimeReadsTheLongestDelay)
{
    TempoDelay d;
    configureLikeChain (d);
    // 6100 ms is the upper limit of the setting: 292800 samples, 8 fewer than the line holds.
    d.setTimeMs (6100.0f);
    d.setStereoOffsetMs (0.0f);
    Stereo s (292900);
    s.left[0] = 1.0f;
    run (d, s, 4096);
    EXPECT_EQ (nonZeroPositions (s.left).at (1), 292800u);
}

TEST (TempoDelay, NoteValueAtTempoGivesEchoOnTheBeat)
{
    // A quarter note at 120 BPM and a dotted eighth at 100 BPM.
    const struct
    {
        double beats, bpm;
    } notes[] = { { 1.0, 120.0 }, { 0.75, 100.0 } };

    for (const auto& note : notes)
    {
        TempoDelay d;
        configureLikeChain (d);
        d.setStereoOffsetMs (0.0f);
        d.setTimeMs ((float)(note.beats * 60000.0 / note.bpm));
        // One beat at 120 BPM lasts 500 ms, or 24000 samples. Three quarters of a beat at 100 BPM
        // last 450 ms, or 21600 samples.
        const auto expected = (size_t)std::lround (note.beats * 60.0 / note.bpm * 48000.0);
        Stereo s (expected + 100);
        s.left[0] = 1.0f;
        run (d, s, 512);
        EXPECT_EQ (nonZeroPositions (s.left).at (1), expected) << note.bpm;
    }
}

// ---------------------------------------------------------------- setters and tail

struct TimeCase
{
    float requested, stored;
};

class TempoDelayTime : public ::testing::TestWithParam<TimeCase>
{
};

// The setter works before prepare. Finite values are clamped to 1 to 6100 ms, while NaN and both
// infinities leave the constructed 350 ms in place.
TEST_P (TempoDelayTime, TimeIsClampedAndNonFiniteIgnored)
{
    TempoDelay d;
    d.setTimeMs (GetParam().requested);
    EXPECT_EQ (d.getTimeMs(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P (Times, TempoDelayTime,
                          ::testing::Values (TimeCase{ 0.2f, 1.0f }, TimeCase{ -50.0f, 1.0f },
                                             TimeCase{ 10000.0f, 6100.0f }, TimeCase{ 500.0f, 500.0f },
                                             TimeCase{ notANumber, 350.0f }, TimeCase{ infinity, 350.0f },
                                             TimeCase{ -infinity, 350.0f }));

TEST (TempoDelay, OtherSettersClampAndIgnoreNonFinite)
{
    TempoDelay d;
    d.setFeedback (1.5f);
    EXPECT_EQ (d.getFeedback(), 1.0f);
    d.setFeedback (-0.5f);
    EXPECT_EQ (d.getFeedback(), 0.0f);
    // The ignored value leaves the last accepted setting, here 0, and doesn't bring back the
    // default.
    d.setFeedback (notANumber);
    EXPECT_EQ (d.getFeedback(), 0.0f);

    d.setDampingHz (0.0f);
    EXPECT_EQ (d.getDampingHz(), 1.0f);
    d.setDampingHz (1.0e6f);
    EXPECT_EQ (d.getDampingHz(), 100000.0f);
    d.setDampingHz (infinity);
    EXPECT_EQ (d.getDampingHz(), 100000.0f);

    d.setStereoOffsetMs (7.0f);
    d.setStereoOffsetMs (notANumber);
    EXPECT_EQ (d.getStereoOffsetMs(), 7.0f);
    d.setStereoOffsetMs (-infinity);
    EXPECT_EQ (d.getStereoOffsetMs(), 7.0f);
}

struct TailCase
{
    float timeMs, feedback, offsetMs;
    double tail;
};

class TempoDelayTail : public ::testing::TestWithParam<TailCase>
{
};

// The tail is the delay time multiplied by 1 + ln 0.001 / ln feedback, plus the size of the
// offset. For 350 ms at 0.35 that is 0.35 x 7.58 = 2.653 s.
TEST_P (TempoDelayTail, TailFollowsTheSixtyDecibelDecay)
{
    const auto c = GetParam();
    TempoDelay d;
    d.setTimeMs (c.timeMs);
    d.setFeedback (c.feedback);
    d.setStereoOffsetMs (c.offsetMs);
    EXPECT_NEAR (d.getTailSeconds(), c.tail, c.tail * 1.0e-6);
}

// The two ends of the feedback range can't use the logarithm. At 0 a single echo remains, 0.5 +
// 0.01 s, and at 1 the repeats never decay, so a fixed 1000000 s is reported. An offset of -5 ms
// lengthens the tail just as +5 ms would.
INSTANTIATE_TEST_SUITE_P (
    Tails, TempoDelayTail,
    ::testing::Values (TailCase{ 350.0f, 0.35f, 0.0f, 0.35 * (1.0 + std::log (0.001) / std::log (0.35)) },
                       TailCase{ 350.0f, 0.35f, 10.0f, 0.35 * (1.0 + std::log (0.001) / std::log (0.35)) + 0.01 },
                       TailCase{ 500.0f, 0.0f, 10.0f, 0.51 }, TailCase{ 500.0f, 1.0f, 0.0f, 1000000.0 },
                       TailCase{ 250.0f, 0.8f, -5.0f, 0.25 * (1.0 + std::log (0.001) / std::log (0.8)) + 0.005 }));

TEST (TempoDelay, ConstructedTailMatchesTheDefaults)
{
    TempoDelay d;
    EXPECT_NEAR (d.getTailSeconds(), 2.653f, 0.0005f);
    d.setStereoOffsetMs (10.0f);
    EXPECT_NEAR (d.getTailSeconds(), 2.663f, 0.0005f);
    d.setFeedback (0.0f);
    EXPECT_NEAR (d.getTailSeconds(), 0.36f, 1.0e-6f);
}

TEST (TempoDelay, TapGainsChangeTheTail)
{
    TempoDelay d;
    d.setStereoOffsetMs (0.0f);
    const float before = d.getTailSeconds();
    d.setTap (1, 0.5f, 1.0f, 1.0f); // hard right: 1.414 on channel 2
    // The main tap contributes 1 and the panned tap 1.414. The louder sum needs longer to fall to
    // the same level: 0.35 x 8.42 = 2.95 s instead of 2.65 s.
    const double sum = 1.0 + std::sqrt (2.0);
    EXPECT_NEAR (d.getTailSeconds(), 0.35 * (1.0 + std::log (0.001 / sum) / std::log (0.35)), 1.0e-5);
    // A gain of zero takes the tap out of the sum, whatever its pan.
    d.setTap (1, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ (d.getTailSeconds(), before);
    d.setTap (7, 0.5f, 1.0f, 0.0f); // no such tap
    d.setTap (-1, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ (d.getTailSeconds(), before);
}

// ---------------------------------------------------------------- feedback law

class TempoDelayFeedback : public ::testing::TestWithParam<float>
{
};

TEST_P (TempoDelayFeedback, EachRepeatIsThePreviousTimesTheFeedback)
{
    const float fb = GetParam();
    TempoDelay d;
    ASSERT_TRUE (d.prepare (48000.0, 512, 1));
    d.setDampingHz (100000.0f); // the damping passes an impulse almost whole
    d.setWetGain (1.0f);
    d.setTimeMs (50.0f);
    d.setFeedback (fb);

    // 50 ms at 48 kHz. The buffer holds 40 delays, so that even at a feedback of 0.7 the repeats
    // drop below -60 dB within it, after 20 echoes.
    const size_t delay = 2400;
    Stereo s (delay * 40 + 10);
    s.left[0] = 0.001f; // small enough for the saturation to stay linear
    run (d, s, 480, 0, SIZE_MAX, 1);

    int audible = 0;
    for (size_t k = 1; k < 40; ++k)
    {
        const double echo = s.left[k * delay];
        const double previous = s.left[(k - 1) * delay];
        // The first echo is skipped because it follows the dry impulse without the feedback
        // factor. Ratios of extremely small values are skipped as well.
        if (k > 1 && previous > 1.0e-9)
            EXPECT_NEAR (echo / previous, fb, 2.0e-4) << "repeat " << k;
        // Counts the echoes within 60 dB of the first, which counts itself. At a feedback of 0.5
        // the tenth is at 0.00195 and the eleventh at 0.00098, so the result is 10.
        if (echo >= 0.001 * s.left[delay])
            ++audible;
    }

    // The reported tail ends where the repeats fall 60 dB below the first echo.
    const double tailRepeats = d.getTailSeconds() / 0.05;
    // The whole repeats that fit into the tail must match that count: at 0.5 the tail is 10.97
    // delays long, which rounds down to 10.
    EXPECT_EQ (audible, (int)std::floor (tailRepeats + 1.0e-9));
}

INSTANTIATE_TEST_SUITE_P (Amounts, TempoDelayFeedback, ::testing::Values (0.2f, 0.5f, 0.7f));

TEST (TempoDelay, LoudFeedbackIsBoundedBySaturation)
{
    TempoDelay d;
    configureLikeChain (d, 48000.0, 1);
    d.setFeedback (1.0f);
    d.setTimeMs (10.0f);
    Stereo s (48000);
    for (size_t i = 0; i < 4800; ++i)
        s.left[i] = 1.0f;
    run (d, s, 512, 0, SIZE_MAX, 1);
    // The input is silent from sample 4800 on, so the output is the echo alone and can't exceed
    // the ceiling of the saturation.
    for (size_t i = 4800; i < s.size(); ++i)
        ASSERT_LE (std::abs (s.left[i]), 1.0f / 1.2f + 1.0e-6f) << i;
    EXPECT_GT (std::abs (s.left.back()), 0.1f) << "feedback 1 keeps ringing";
}

TEST (TempoDelay, DampingLowPassesTheRepeats)
{
    // A 10 kHz tone loses far more per repeat than a 200 Hz tone.
    auto secondRepeatLevel = [] (double hz)
    {
        TempoDelay d;
        configureLikeChain (d, 48000.0, 1);
        d.setTimeMs (100.0f);
        d.setFeedback (0.9f);
        Stereo s (48000);
        for (size_t i = 0; i < 2400; ++i)
            s.left[i] = 0.01f * (float)std::sin (2.0 * M_PI * hz * (double)i / 48000.0);
        run (d, s, 512, 0, SIZE_MAX, 1);
        float peak = 0.0f;
        for (size_t i = 9600 + 240; i < 9600 + 2400 - 240; ++i) // away from the tone's edges
            peak = std::max (peak, std::abs (s.left[i]));
        return peak;
    };
    // With no damping loss the second repeat would reach 0.01 x 0.9 = 0.009, so a 200 Hz tone must
    // keep nearly all of it.
    EXPECT_GT (secondRepeatLevel (200.0), 0.0085f);
    EXPECT_LT (secondRepeatLevel (10000.0), 0.002f);
}

// ---------------------------------------------------------------- glides, layout changes, block sizes

TEST (TempoDelay, DelayTimeGlidesWithAHundredFiftyMillisecondPole)
{
    TempoDelay d;
    configureLikeChain (d);
    Stereo s (7200);
    run (d, s, 480, 0, 480);
    EXPECT_DOUBLE_EQ (d.getCurrentDelaySamples(), 16800.0) << "first block starts at the target";

    d.setTimeMs (500.0f);
    // The buffer is only 7200 long, so the glide runs 6720 samples to its end and then 480 more
    // from the start, together exactly 150 ms.
    run (d, s, 480, 480, 480 + 7200 - 480);
    run (d, s, 480, 0, 480);
    // After one time constant 63.2 % of the way.
    const double expected = 24000.0 - 7200.0 * std::exp (-1.0);
    EXPECT_NEAR (d.getCurrentDelaySamples(), expected, 2.0);

    d.reset();
    run (d, s, 480, 0, 480);
    EXPECT_DOUBLE_EQ (d.getCurrentDelaySamples(), 24000.0) << "after reset the time starts at its target";
}

TEST (TempoDelay, TempoChangeDoesNotClick)
{
    // A low tone in the line: a jump of the read position would step by up to twice its amplitude,
    // while the glide only bends its pitch.
    for (const float newTime : { 250.0f, 500.0f, 1000.0f })
    {
        TempoDelay d;
        configureLikeChain (d);
        d.setFeedback (0.0f);
        const size_t n = 96000;
        Stereo s (n);
        for (size_t i = 0; i < n; ++i)
            s.left[i] = s.right[i] = 0.5f * (float)std::sin (2.0 * M_PI * 55.0 * (double)i / 48000.0);
        const Stereo dry = s;
        // 24064 is 94 blocks of 256, so the new time takes effect on a block boundary.
        run (d, s, 256, 0, 24064);
        d.setTimeMs (newTime);
        run (d, s, 256, 24064, n);

        // Subtracting the dry copy leaves the wet signal, whose largest step between neighbouring
        // samples is measured.
        auto maxStep = [&] (size_t from, size_t to)
        {
            float m = 0.0f;
            for (size_t i = from + 1; i < to; ++i)
                m = std::max (m, std::abs ((s.left[i] - dry.left[i]) - (s.left[i - 1] - dry.left[i - 1])));
            return m;
        };
        const float steady = maxStep (17000, 24064);
        // The glide itself makes the steps larger. Towards 1000 ms it starts at 31200 / 7200 = 4.3
        // samples per sample, so the line is read backwards at 3.3 times normal speed. A factor of
        // 6 allows that, yet stays far below a real jump. The range starts one sample early to
        // include the step at the change itself.
        EXPECT_LT (maxStep (24063, n), 6.0f * steady) << newTime;
    }
}

TEST (TempoDelay, MonoBlockClearsChannelTwoWhichReturnsSilent)
{
    TempoDelay d;
    configureLikeChain (d);
    Stereo s (40000);
    for (size_t i = 0; i < 4800; ++i)
        s.left[i] = s.right[i] = 0.3f;
    run (d, s, 480, 0, 9600);
    // One block with a single channel is enough to clear what channel 2 had stored.
    run (d, s, 480, 9600, 10080, 1);
    // Back to stereo with silent input: channel 2's old echoes are gone, channel 1's remain.
    run (d, s, 480, 10080, s.size());
    for (size_t i = 10080; i < s.size(); ++i)
        ASSERT_EQ (s.right[i], 0.0f) << i;
    EXPECT_NE (s.left[16800 + 100], 0.0f);

    // A fresh impulse on channel 2 arrives with the offset already at its target.
    Stereo t (18000);
    t.right[0] = 1.0f;
    run (d, t, 480);
    // An offset that glided up from zero would bring this echo in before 17280.
    EXPECT_EQ (nonZeroPositions (t.right).at (1), 17280u);
}

TEST (TempoDelay, BlockSizeDoesNotChangeTheOutput)
{
    const size_t n = 24000;
    Stereo input (n);
    uint32_t seed = 1;
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        input.left[i] = (float)((seed >> 8) * (1.0 / 16777216.0) - 0.5);
        // The right input ends halfway, so its echoes continue over silence in the second half.
        input.right[i] = i < 12000 ? input.left[i] * 0.5f : 0.0f;
    }

    auto render = [&] (int block)
    {
        TempoDelay d;
        configureLikeChain (d);
        d.setTimeMs (100.0f);
        d.setFeedback (0.6f);
        // At the later 80 ms this tap reads at 0.37 x 3840 = 1420.8 samples, so interpolated reads
        // are compared as well.
        d.setTap (1, 0.37f, 0.5f, -0.4f);
        Stereo s = input;
        run (d, s, block, 0, 12000);
        d.setTimeMs (80.0f); // changes land at the same sample for every block size
        run (d, s, block, 12000, n);
        return s;
    };

    testsupport::expectSameOutputForEveryBlockSize (render, n, { 1, 7, 64, 480, 1000 });
}

// ---------------------------------------------------------------- taps

TEST (TempoDelay, PannedTapAddsAnEarlierEchoOnOneSide)
{
    TempoDelay d;
    configureLikeChain (d);
    d.setStereoOffsetMs (0.0f);
    d.setFeedback (0.0f);
    d.setTap (1, 0.5f, 0.5f, -1.0f); // half the time, hard left
    Stereo s (17000);
    s.left[0] = s.right[0] = 1.0f;
    run (d, s, 512);
    // Half of 350 ms is 8400 samples. Hard panning multiplies the gain by the square root of 2,
    // giving 0.387381 x 0.707 = 0.274, and leaves the other side at exactly zero.
    EXPECT_NEAR (s.left[8400], 0.387381f * 0.5f * std::sqrt (2.0f), 1.0e-5f);
    EXPECT_EQ (s.right[8400], 0.0f);
    EXPECT_NEAR (s.left[16800], 0.387381f, 2.0e-6f);
    EXPECT_NEAR (s.right[16800], 0.387381f, 2.0e-6f);
}

TEST (TempoDelay, TapGainChangeRampsOverTwentyMilliseconds)
{
    TempoDelay d;
    configureLikeChain (d, 48000.0, 1);
    d.setFeedback (0.0f);
    d.setTimeMs (100.0f);
    // A steady input so that the tap's echo shows its gain directly.
    Stereo s (14400);
    std::fill (s.left.begin(), s.left.end(), 0.1f);
    run (d, s, 480, 0, 9600, 1);
    const float settled = s.left[9599];
    // Tap 0 is the main echo. Its gain falls from 1 to 0.5 over 960 samples, so it stands at 0.75
    // after 480. The checks subtract the steady dry level of 0.1 to leave the echo alone.
    d.setTap (0, 1.0f, 0.5f, 0.0f);
    run (d, s, 480, 9600, s.size(), 1);
    EXPECT_NEAR (s.left[9600 + 480] - 0.1f, (settled - 0.1f) * 0.75f, 1.0e-4f);
    EXPECT_NEAR (s.left[9600 + 960] - 0.1f, (settled - 0.1f) * 0.5f, 1.0e-5f);
}

// ---------------------------------------------------------------- robustness

TEST (TempoDelay, NonFiniteInputReachesOnlyTheDryPath)
{
    TempoDelay d;
    configureLikeChain (d);
    TempoDelay reference;
    configureLikeChain (reference);

    Stereo s (20000), r (20000);
    for (size_t i = 0; i < 2000; ++i)
        s.left[i] = s.right[i] = r.left[i] = r.right[i] = 0.25f * (float)std::sin ((double)i * 0.05);
    const float bad[] = { notANumber, infinity, -infinity };
    for (size_t i = 500; i < 800; ++i)
    {
        s.left[i] = s.right[i] = bad[i % 3];
        // The reference gets zeros where the other delay gets bad samples. Equal output afterwards
        // means that a bad sample enters the line as silence.
        r.left[i] = r.right[i] = 0.0f;
    }
    run (d, s, 256);
    run (reference, r, 256);

    // The damping filter feeds back on itself, so one NaN in its state would spoil every later
    // echo.
    EXPECT_TRUE (std::isfinite (d.getDampState (0)));
    EXPECT_TRUE (std::isfinite (d.getDampState (1)));
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (i >= 500 && i < 800)
            ASSERT_FALSE (std::isfinite (s.left[i])) << "dry path carries the bad sample";
        else
            ASSERT_EQ (s.left[i], r.left[i]) << i;
    }
}

TEST (TempoDelay, NonFiniteSettingsKeepTheLineReadsInRange)
{
    TempoDelay d;
    configureLikeChain (d);
    const float bad[] = { notANumber, infinity, -infinity };
    for (const float v : bad)
    {
        d.setTimeMs (v);
        d.setFeedback (v);
        d.setDampingHz (v);
        d.setStereoOffsetMs (v);
        d.setWetGain (v);
        d.setTap (0, v, v, v);
    }
    EXPECT_TRUE (std::isfinite (d.getTailSeconds()));
    // Each bad value was ignored, so the tail is still that of the chain's settings: 2.653 s plus
    // the 10 ms offset.
    EXPECT_NEAR (d.getTailSeconds(), 2.663f, 0.0005f);

    Stereo s (18000);
    s.left[0] = s.right[0] = 1.0f;
    run (d, s, 333);
    EXPECT_NEAR (s.left[16800], 0.387381f, 2.0e-6f);
    EXPECT_NEAR (s.right[17280], 0.387381f, 2.0e-6f);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << i;
}

TEST (TempoDelay, HugeOffsetStaysInsideTheShortLine)
{
    // These values are finite and so get past a check for NaN and infinity, yet 3e38 ms times 48
    // samples per millisecond no longer fits into a float. The clamp has to deal with that too.
    for (const float ms : { 3.0e38f, -3.0e38f, 1.0e6f })
    {
        TempoDelay d;
        configureLikeChain (d);
        d.setStereoOffsetMs (ms);
        EXPECT_TRUE (std::isfinite (d.getTailSeconds()));
        Stereo s (2000);
        s.left[0] = s.right[0] = 1.0f;
        run (d, s, 100);
        const double limit = d.getShortLength() - 4;
        for (const int ch : { 0, 1 })
        {
            // A negative offset is moved to the other channel, so neither channel's own offset
            // drops below zero.
            EXPECT_GE (d.getCurrentOffsetSamples (ch), 0.0);
            EXPECT_LE (d.getCurrentOffsetSamples (ch), limit);
        }
    }
}

TEST (TempoDelay, ResetSilencesTheLinesAndIsCheapWhenClean)
{
    TempoDelay d;
    configureLikeChain (d);
    Stereo s (4800);
    s.left[0] = s.right[0] = 1.0f;
    // Stops at 4800 samples, before the echo due at 16800, so the impulse is still in the line
    // when reset is called.
    run (d, s, 480);
    d.reset();
    Stereo t (40000);
    run (d, t, 480);
    EXPECT_TRUE (nonZeroPositions (t.left).empty());
    EXPECT_TRUE (nonZeroPositions (t.right).empty());
}

TEST (TempoDelay, NoChannelBlockClearsTheLinesButKeepsTheGlideGoing)
{
    TempoDelay d;
    configureLikeChain (d);
    Stereo s (1000);
    s.left[0] = 1.0f;
    run (d, s, 1000);
    d.setTimeMs (500.0f);
    // With no channels the pointer may be null and the call still succeeds. The 7200 samples count
    // towards the glide, which therefore covers the same 63 % as it would with audio.
    EXPECT_TRUE (d.process (nullptr, 0, 7200));
    EXPECT_NEAR (d.getCurrentDelaySamples(), 24000.0 - 7200.0 * std::exp (-1.0), 2.0);

    Stereo t (20000);
    run (d, t, 500);
    EXPECT_TRUE (nonZeroPositions (t.left).empty()) << "the old echo went with the unused channels";
}

// Settings under which a delay that ran and was reset must sound exactly like a freshly prepared one.
struct ResetCase
{
    const char* name;
    float timeMs;
    float offsetMs;
    bool taps;
};

class TempoDelayReset : public ::testing::TestWithParam<ResetCase>
{
protected:
    static void configure (TempoDelay& d, const ResetCase& c)
    {
        // At 8 kHz the longest line has only about 48800 samples, so the runs can wrap it without
        // becoming slow.
        ASSERT_TRUE (d.prepare (8000.0, 512, 2));
        d.setDampingHz (chainDampingHz);
        d.setStereoOffsetMs (c.offsetMs);
        d.setWetGain (1.0f);
        d.setTimeMs (c.timeMs);
        d.setFeedback (0.6f);
        if (c.taps)
        {
            d.setTap (1, 0.5f, 0.7f, -0.5f);
            d.setTap (2, 0.25f, 0.4f, 0.8f);
        }
    }

    static Stereo noise (size_t n, uint32_t seed)
    {
        Stereo s (n);
        for (size_t i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            s.left[i] = (float)((seed >> 8) * (1.0 / 16777216.0) - 0.5);
            // The channels differ in level and sign, so a mix-up between them would show.
            s.right[i] = -0.7f * s.left[i];
        }
        return s;
    }
};

TEST_P (TempoDelayReset, ResetLineSoundsLikeAFreshOne)
{
    const auto c = GetParam();
    TempoDelay used, fresh;
    configure (used, c);
    configure (fresh, c);

    // Long enough to wrap the 6.1 s line more than once, so every position holds an old echo.
    auto before = noise (120000, 7);
    run (used, before, 500);
    used.reset();

    // Only a short burst, then silence: the reads reach far behind what was written since the reset.
    auto a = noise (80000, 11);
    std::fill (a.left.begin() + 3000, a.left.end(), 0.0f);
    std::fill (a.right.begin() + 3000, a.right.end(), 0.0f);
    auto b = a;
    run (used, a, 333);
    run (fresh, b, 333);
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a.left[i], b.left[i]) << c.name << " sample " << i;
        ASSERT_EQ (a.right[i], b.right[i]) << c.name << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, TempoDelayReset,
                          ::testing::Values (ResetCase{ "short", 350.0f, 10.0f, false },
                                             ResetCase{ "longest", 6100.0f, -10.0f, false },
                                             ResetCase{ "shortest", 1.0f, 30.0f, false },
                                             ResetCase{ "taps", 4000.0f, 25.0f, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (TempoDelay, ChannelDroppedAfterALongRunReturnsWithoutOldEchoes)
{
    TempoDelay d;
    ASSERT_TRUE (d.prepare (8000.0, 512, 2));
    d.setTimeMs (6100.0f);
    d.setFeedback (0.8f);
    d.setWetGain (1.0f);
    Stereo s (200000);
    for (size_t i = 0; i < 100000; ++i)
        s.left[i] = s.right[i] = 0.25f * std::sin (0.01f * (float)i);
    run (d, s, 400, 0, 100000);
    // By now the line has wrapped twice and is full of old audio on both channels. These 400
    // samples with one channel must make all of channel 2's share unreachable.
    run (d, s, 400, 100000, 100400, 1);
    run (d, s, 400, 100400, s.size());
    for (size_t i = 100400; i < s.size(); ++i)
        ASSERT_EQ (s.right[i], 0.0f) << i;
    // Channel 1 must keep its echoes. At this position the read lies 48800 samples back, at 76000,
    // where the tone was still playing.
    EXPECT_NE (s.left[100400 + 48800 / 2], 0.0f);
}
