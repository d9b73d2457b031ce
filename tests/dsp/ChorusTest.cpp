// Chorus: ring sizes, delay range and depth law, stereo quadrature, mix fade, tail, block sizes, robustness.
#include "dsp/Chorus.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using kestrune::dsp::Chorus;

namespace
{
using testsupport::run;
using testsupport::Stereo;

constexpr float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// The generator state carries over from the left sample to the right, so one seed gives two
// different channels that repeat exactly on each run. Comparisons by exact equality between two
// renders rely on this.
Stereo noise (size_t n, uint32_t seed = 7)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned overflow wraps modulo 2^32, which the generator needs. The top 24 bits are then
        // scaled to a range from -0.5 up to just below 0.5, values that a float holds without
        // rounding.
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = (float)((seed >> 8) * (1.0 / 16777216.0) - 0.5);
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = (float)((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return s;
}

// The settings the chain derives from one depth control d.
void setDepthControl (Chorus& c, float d)
{
    c.depthMs = 3.0f * d;
    c.mix = d;
    c.rateHz = 0.7f;
    c.highPassHz = 200.0f;
    c.baseDelayMs = 8.0f;
    // The fields take effect through this call. For d = 0.5 the chorus gets 1.5 ms of depth and a
    // mix of 0.5. A test that overrides one field afterwards has to call updateParameters again.
    c.updateParameters();
}

// Searches from up to but not including to. The strict comparison keeps the earliest of equal
// peaks, and from must be a valid index because v[from] is read first.
size_t peakIndex (const std::vector<float>& v, size_t from, size_t to)
{
    size_t at = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (v[i]) > std::abs (v[at]))
            at = i;
    return at;
}
} // namespace

// ---------------------------------------------------------------- prepare and refusals

struct PrepareCase
{
    // When accepted is false the three lengths are not compared, so those rows carry zeros.
    double rate;
    int block, channels;
    bool accepted;
    int ringLength, mixRamp, fadeIn;
};

class ChorusPrepare : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P (ChorusPrepare, SizesTheRingOrRefuses)
{
    const auto p = GetParam();
    Chorus c;
    EXPECT_EQ (c.prepare (p.rate, p.block, p.channels), p.accepted);
    EXPECT_EQ (c.isPrepared(), p.accepted);
    if (p.accepted)
    {
        // The ring is a power of two in each accepted row, and the longest usable delay stays 4
        // samples short of it. The mix ramp lasts 20 ms and the fade-in 10 ms: at 44100 Hz that is
        // 882 and 441 samples.
        EXPECT_EQ (c.getRingLength(), p.ringLength);
        EXPECT_EQ (c.getMaximumDelay(), p.ringLength - 4);
        EXPECT_EQ (c.getMixRampLength(), p.mixRamp);
        EXPECT_EQ (c.getFadeInLength(), p.fadeIn);
        EXPECT_DOUBLE_EQ (c.getSamplesPerMs(), p.rate / 1000.0);
        EXPECT_FALSE (c.idle);
    }
    else
    {
        // After a refused prepare, process must return false and leave the sample as it was, so
        // the caller still holds its dry signal.
        float x = 0.5f;
        float* ptr[1] = { &x };
        EXPECT_FALSE (c.process (ptr, 1, 1));
        EXPECT_EQ (x, 0.5f);
    }
}

// 8000 and 768000 Hz are the inclusive ends of the accepted range, and the rows one hertz outside
// are refused. NaN gets its own row because comparisons with it are false, so a check written as
// "too low or too high" would let it through.
INSTANTIATE_TEST_SUITE_P (
    Rates, ChorusPrepare,
    ::testing::Values (PrepareCase{ 48000.0, 512, 2, true, 2048, 960, 480 },
                       PrepareCase{ 44100.0, 64, 1, true, 2048, 882, 441 },
                       PrepareCase{ 8000.0, 1, 2, true, 512, 160, 80 },
                       PrepareCase{ 768000.0, 512, 2, true, 32768, 15360, 7680 },
                       PrepareCase{ 7999.0, 512, 2, false, 0, 0, 0 }, PrepareCase{ 768001.0, 512, 2, false, 0, 0, 0 },
                       PrepareCase{ std::numeric_limits<double>::quiet_NaN(), 512, 2, false, 0, 0, 0 },
                       PrepareCase{ 48000.0, 0, 2, false, 0, 0, 0 }, PrepareCase{ 48000.0, 512, 3, false, 0, 0, 0 },
                       PrepareCase{ 48000.0, 512, 0, false, 0, 0, 0 }));

TEST (Chorus, ProcessRejectsBadCallsWithoutTouchingTheBuffer)
{
    Chorus c;
    ASSERT_TRUE (c.prepare (48000.0, 512, 1));
    testsupport::expectBadProcessCallsRefused (c);
}

// ---------------------------------------------------------------- delay range and depth law

struct DepthCase
{
    double rate;
    float depthMs, baseMs;
    double atTrough, atPeak; // delay in samples for LFO -1 and +1
};

class ChorusDepthLaw : public ::testing::TestWithParam<DepthCase>
{
};

TEST_P (ChorusDepthLaw, DelaySwingsBetweenTheLimits)
{
    const auto p = GetParam();
    Chorus c;
    c.depthMs = p.depthMs;
    c.baseDelayMs = p.baseMs;
    // The fields are set before prepare, so the smoothed depth and base start at these values and
    // the limits can be read without processing a sample.
    ASSERT_TRUE (c.prepare (p.rate, 512, 2));
    EXPECT_NEAR (c.delayForLfo (-1.0), p.atTrough, 1.0e-9);
    EXPECT_NEAR (c.delayForLfo (1.0), p.atPeak, 1.0e-9);
    // 0.125 is exact in binary, so the loop lands on 1.0 itself and checks both ends of the sweep
    // as well as the points between them.
    for (double lfo = -1.0; lfo <= 1.0; lfo += 0.125)
        EXPECT_GE (c.delayForLfo (lfo), 2.0);
}

// First row: (8 - 1.5) ms * 48 = 312 samples and (8 + 1.5) ms * 48 = 456; doubling the rate
// doubles both. In the last row the ends swap: limiting depth to 1 ms below the base gives 0.5 - 1
// = -0.5 ms, so LFO -1 yields 1 ms or 48 samples, while LFO +1 yields 0 and is raised to 2.
INSTANTIATE_TEST_SUITE_P (Depths, ChorusDepthLaw,
                          ::testing::Values (DepthCase{ 48000.0, 1.5f, 8.0f, 312.0, 456.0 },
                                             DepthCase{ 96000.0, 1.5f, 8.0f, 624.0, 912.0 },
                                             DepthCase{ 48000.0, 0.0f, 8.0f, 384.0, 384.0 },
                                             // Too deep for the base: limited to leave 1 ms of delay.
                                             DepthCase{ 48000.0, 10.0f, 8.0f, 48.0, 720.0 },
                                             // Exactly at the limit the knee takes a quarter millisecond off: 6.75 ms.
                                             DepthCase{ 48000.0, 7.0f, 8.0f, 60.0, 708.0 },
                                             // A base below 1 ms: never less than 2 samples.
                                             DepthCase{ 48000.0, 1.5f, 0.5f, 48.0, 2.0 }));

TEST (Chorus, EchoesFollowSineAndCosineSweepsAQuarterPeriodApart)
{
    Chorus c;
    c.depthMs = 1.5f;
    c.mix = 1.0f;
    ASSERT_TRUE (c.prepare (48000.0, 512, 2));

    // 72000 samples are 1.5 s, or 1.05 periods at 0.7 Hz, so the clicks sample a whole sweep. They
    // sit 4000 samples apart, far beyond the longest delay of 456, so each search window holds the
    // echo of one click.
    const size_t n = 72000;
    Stereo s (n);
    std::vector<size_t> clicks;
    for (size_t t = 1000; t + 1000 < n; t += 4000)
    {
        clicks.push_back (t);
        s.left[t] = s.right[t] = 1.0f;
    }
    const Stereo dry = s;
    run (c, s, 512);

    // Widening the float keeps its rounding error, so the predicted phase uses the same rate that
    // is stored in the chorus rather than the double 0.7.
    const double rate = 0.7f;
    for (const size_t t : clicks)
    {
        for (const int ch : { 0, 1 })
        {
            // The echo comes out at the time e where e - delay(e) = t.
            double e = (double)t + 384.0;
            // Solves for e by putting each estimate back into the delay formula. The delay changes
            // by at most 72 * 2 pi * 0.7 / 48000, about 0.007 samples per sample, so the error
            // shrinks by that factor each round and 50 rounds are ample.
            for (int k = 0; k < 50; ++k)
            {
                // The e + 1 says that the LFO has already advanced one step when sample e is
                // computed.
                const double w = 2.0 * M_PI * rate * (e + 1.0) / 48000.0;
                e = (double)t + 384.0 + 72.0 * (ch == 0 ? std::sin (w) : std::cos (w));
            }
            std::vector<float> wet (n);
            for (size_t i = 0; i < n; ++i)
                wet[i] = s[ch][i] - dry.left[i];
            // With 384 samples of base and 72 of depth the echo lies 312 to 456 samples after the
            // click, well inside this window. The click itself has been subtracted along with the
            // dry signal.
            const size_t at = peakIndex (wet, t + 200, t + 600);
            EXPECT_NEAR ((double)at, e, 1.0) << "click at " << t << " channel " << ch;
        }
    }
}

TEST (Chorus, MonoUsesTheSineSweep)
{
    Chorus c;
    c.mix = 1.0f;
    ASSERT_TRUE (c.prepare (48000.0, 512, 1));
    // A quarter of the LFO period is 48000 / 0.7 / 4, about 17142 samples. There the delay is 384
    // + 72 = 456, so the click goes in that much earlier. A cosine sweep would be crossing zero at
    // that moment and give 384.
    const size_t click = 17142 - 456; // its echo comes out a quarter LFO period in, at the sine's top
    Stereo s (click + 1000);
    s.left[click] = 1.0f;
    run (c, s, 256, 0, SIZE_MAX, 1);
    s.left[click] = 0.0f;
    EXPECT_NEAR ((double)peakIndex (s.left, click + 200, click + 600), click + 456.0, 1.0);
}

TEST (Chorus, WetSignalIsHighPassedTwice)
{
    struct
    {
        // One second-order Butterworth stage has gain 0.707 at its corner, so two give 0.5 at 200
        // Hz. Two octaves lower, at 50 Hz, the pair gives 1 / (1 + 4^4) = 1 / 257, about 0.0039.
        double hz, gain;
    } cases[] = { { 50.0, 0.0039 }, { 200.0, 0.5 }, { 2000.0, 1.0 } };
    for (const auto& k : cases)
    {
        Chorus c;
        c.depthMs = 0.0f; // fixed delay: the wet signal is a delayed, filtered copy
        c.mix = 1.0f;
        ASSERT_TRUE (c.prepare (48000.0, 512, 1));
        const size_t n = 48000;
        Stereo s (n);
        for (size_t i = 0; i < n; ++i)
            s.left[i] = (float)std::sin (2.0 * M_PI * k.hz * (double)i / 48000.0);
        const Stereo dry = s;
        run (c, s, 512, 0, SIZE_MAX, 1);
        double wet = 0.0, in = 0.0;
        // Measuring starts after half a second, when the filters' onset transient has died away.
        // The half second left holds a whole number of periods at each test frequency, 25 of them
        // at 50 Hz.
        for (size_t i = n / 2; i < n; ++i)
        {
            wet += std::pow (s.left[i] - dry.left[i], 2.0);
            in += std::pow (dry.left[i], 2.0);
        }
        EXPECT_NEAR (std::sqrt (wet / in), k.gain, k.gain * 0.03) << k.hz;
    }
}

// ---------------------------------------------------------------- glides, fades and idle

TEST (Chorus, DepthAndBaseGlideThroughTwoPoles)
{
    Chorus c;
    ASSERT_TRUE (c.prepare (48000.0, 512, 2));
    EXPECT_DOUBLE_EQ (c.getDepthSamples(), 72.0);
    c.depthMs = 3.0f;
    c.baseDelayMs = 10.0f;
    // This moves the targets only; the smoothed values advance as samples are processed. Depth
    // heads from 72 to 144 samples and base from 384 to 480.
    c.updateParameters();

    // Two cascaded one-poles of time constant T cover 1 - 2/e of a step after T.
    Stereo s (3840);
    // Depth has a 75 ms time constant and base one of 80 ms, so each is read when its own constant
    // has elapsed. 1 - 2/e is about 0.264, which puts depth near 72 + 0.264 * 72 = 91 samples.
    run (c, s, 64, 0, 3600); // 75 ms
    EXPECT_NEAR ((c.getDepthSamples() - 72.0) / 72.0, 1.0 - 2.0 / std::exp (1.0), 0.002);
    run (c, s, 64, 3600, 3840); // 80 ms
    EXPECT_NEAR ((c.getBaseSamples() - 384.0) / 96.0, 1.0 - 2.0 / std::exp (1.0), 0.002);

    c.reset();
    EXPECT_DOUBLE_EQ (c.getDepthSamples(), 144.0) << "reset jumps to the targets";
    EXPECT_DOUBLE_EQ (c.getBaseSamples(), 480.0);
}

TEST (Chorus, MixToZeroFadesOutThenGoesIdleMidBlock)
{
    Chorus c, reference;
    for (auto* ch : { &c, &reference })
    {
        ASSERT_TRUE (ch->prepare (48000.0, 4096, 2));
        setDepthControl (*ch, 0.5f);
        // Reset drops the glide from the default settings, so both instances begin with settled
        // values and the same state. Any later difference then comes from the mix change alone.
        ch->reset();
    }
    const Stereo input = noise (6000);
    Stereo a = input, b = input;
    run (c, a, 1000, 0, 3000);
    run (reference, b, 1000, 0, 3000);

    c.mix = 0.0f;
    c.updateParameters();
    // The 3000 samples go through as one block, so the 960-sample ramp ends inside it. What
    // follows in the same block must already be exactly dry.
    run (c, a, 3000, 3000, 6000);
    run (reference, b, 3000, 3000, 6000);
    EXPECT_TRUE (c.idle);
    EXPECT_FALSE (reference.idle);

    for (size_t k = 0; k < 3000; ++k)
    {
        const size_t i = 3000 + k;
        const double wet = a.left[i] - input.left[i];
        if (k >= 959)
        {
            ASSERT_EQ (a.left[i], input.left[i]) << "dry from the sample where the ramp reaches 0: " << k;
            ASSERT_EQ (a.right[i], input.right[i]) << k;
        }
        else
        {
            // The reference keeps its mix of 0.5, so its wet signal times the remaining ramp gives
            // the expected value. The ramp moves before its first sample is used: k = 0 has
            // 959/960 left, k = 479 has half, and k = 959 reaches 0.
            const double expected = (b.left[i] - input.left[i]) * (1.0 - (double)(k + 1) / 960.0);
            ASSERT_NEAR (wet, expected, 1.0e-5) << k;
        }
    }
}

TEST (Chorus, IdleLeavesTheBufferAloneAndWakesWithAFadeIn)
{
    Chorus c;
    c.mix = 0.0f;
    ASSERT_TRUE (c.prepare (48000.0, 512, 2));
    EXPECT_TRUE (c.idle);

    Stereo s (512);
    std::fill (s.left.begin(), s.left.end(), notANumber);
    run (c, s, 512);
    for (const float v : s.left)
        ASSERT_TRUE (std::isnan (v));

    // Waking: empty rings, smoothers at their targets, the wet input fades in over 10 ms.
    setDepthControl (c, 1.0f);
    // setDepthControl chose 3 ms of depth, so it is overridden to hold the delay at 384 samples.
    // Without this the first echo would arrive at a moving time and the exact check on the first
    // 384 samples would not hold.
    c.depthMs = 0.0f;
    c.updateParameters();
    const size_t n = 4000;
    Stereo t (n);
    std::fill (t.left.begin(), t.left.end(), 0.25f);
    std::fill (t.right.begin(), t.right.end(), 0.25f);
    run (c, t, 256);
    EXPECT_FALSE (c.idle);
    for (size_t i = 0; i < 384; ++i)
        ASSERT_EQ (t.left[i], 0.25f) << "nothing in the ring yet: " << i;
    // A DC input is high-passed away, but the fade-in ramp leaves a step response behind the delay.
    EXPECT_NE (t.left[384 + 240], 0.25f);
}

TEST (Chorus, MonoBlockClearsChannelTwoWhichFadesInAgain)
{
    Chorus c;
    ASSERT_TRUE (c.prepare (48000.0, 4800, 2));
    setDepthControl (c, 1.0f);
    c.depthMs = 0.0f; // both channels at the same delay
    c.updateParameters();
    // Puts the smoothed depth at 0 right away, so the stereo blocks below have equal delays from
    // their first sample.
    c.reset();

    Stereo first = noise (4800, 3);
    run (c, first, 4800);
    Stereo silentMono (4800);
    // Channel 2 is not fed during this mono block, so whatever its ring held would survive unless
    // the chorus clears it. For channel 1 the 4800 silent samples overwrite the 2048-sample ring
    // by themselves.
    run (c, silentMono, 4800, 0, SIZE_MAX, 1);

    Stereo again = noise (4800, 11);
    // Equal input at equal delay makes the fade-in the only cause of a difference between the two
    // wet signals.
    again.right = again.left;
    const Stereo dry = again;
    run (c, again, 4800);

    // The delay is 384 samples, so new input cannot be heard in the first 300. Anything besides
    // the dry signal there would be left over from the first stereo block.
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ (again.right[i], dry.right[i]) << "channel 2's old signal is gone: " << i;

    // Sums the squared wet signal over a range. Samples 384 to 432 carry the first 48 of the 480
    // fade-in samples, where channel 2 is at most about a tenth open; from 2400 on the fade is
    // long over and the energies must agree.
    auto energy = [&] (int ch, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += std::pow (again[ch][i] - dry[ch][i], 2.0);
        return e;
    };
    // Channel 2's wet input opens over 10 ms; channel 1's was already open.
    EXPECT_LT (energy (1, 384, 432), 0.05 * energy (0, 384, 432));
    EXPECT_NEAR (energy (1, 2400, 4800), energy (0, 2400, 4800), 1.0e-3 * energy (0, 2400, 4800));
}

// ---------------------------------------------------------------- tail and block sizes

class ChorusTail : public ::testing::TestWithParam<double>
{
};

TEST_P (ChorusTail, WetSignalEndsWithinTheReportedTail)
{
    const double rate = GetParam();
    Chorus c;
    ASSERT_TRUE (c.prepare (rate, 512, 2));
    // 10 ms exceeds what a base of 8 ms allows, so the depth is limited to 7 ms and the longest
    // delay becomes 15 ms, the worst case for the tail.
    c.depthMs = 10.0f; // deepest the owner sets
    c.mix = 1.0f;
    c.updateParameters();
    c.reset();

    const auto burst = (size_t)(0.3 * rate);
    const auto tail = (size_t)std::ceil (Chorus::tailSeconds * rate);
    Stereo s = noise (burst + tail + 2000);
    for (size_t i = burst; i < s.size(); ++i)
        s.left[i] = s.right[i] = 0.0f;
    // The run stops exactly where the reported tail ends so the filter states can be read there.
    // Exact zeros in the states and in the ring are what let the samples after this point equal
    // 0.0f rather than merely come close.
    run (c, s, 512, 0, burst + tail);
    const auto& filter = c.getWetHighPass();
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ (filter.ic1[slot], 0.0f) << "tiny states are scrubbed, not left to turn denormal";
        EXPECT_EQ (filter.ic2[slot], 0.0f);
    }
    run (c, s, 512, burst + tail);

    EXPECT_NE (s.left[burst + (size_t)(0.005 * rate)], 0.0f) << "the wet signal rings on past the input";
    for (size_t i = burst + tail; i < s.size(); ++i)
    {
        ASSERT_EQ (s.left[i], 0.0f) << i - burst;
        ASSERT_EQ (s.right[i], 0.0f) << i - burst;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ChorusTail, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (Chorus, BlockSizeDoesNotChangeTheOutput)
{
    const size_t n = 19200;
    const Stereo input = noise (n, 5);
    auto render = [&] (int block)
    {
        Chorus c;
        EXPECT_TRUE (c.prepare (48000.0, 4096, 2));
        setDepthControl (c, 0.6f);
        c.reset();
        Stereo s = input;
        // 9600 is not a multiple of 7 or 1000, so those renders finish the first part with a
        // shorter block. Ending the run there keeps the parameter change on sample 9600 for all
        // sizes.
        run (c, s, block, 0, 9600);
        setDepthControl (c, 0.2f); // the change lands on the same sample for every block size
        // Set after setDepthControl, which writes 200 Hz, and therefore followed by its own
        // updateParameters call.
        c.highPassHz = 400.0f;
        c.updateParameters();
        run (c, s, block, 9600, n);
        return s;
    };
    testsupport::expectSameOutputForEveryBlockSize (render, n, { 1, 7, 64, 100, 1000 });
}

// ---------------------------------------------------------------- robustness

TEST (Chorus, NonFiniteInputPassesDryAndLeavesTheRingClean)
{
    Chorus c, reference;
    for (auto* ch : { &c, &reference })
        ASSERT_TRUE (ch->prepare (48000.0, 512, 2));
    Stereo s = noise (9600), r = s;
    const float bad[] = { notANumber, infinity, -infinity };
    // These 512 samples are exactly the fifth block. The reference gets zeros there, so equal
    // output afterwards means that bad samples entered the ring as zeros and that neither delay
    // lines nor filters kept a trace of them.
    for (size_t i = 2048; i < 2560; ++i)
    {
        s.left[i] = s.right[i] = bad[i % 3];
        r.left[i] = r.right[i] = 0.0f;
    }
    run (c, s, 512);
    run (reference, r, 512);
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (i >= 2048 && i < 2560)
        {
            ASSERT_FALSE (std::isfinite (s.left[i])) << "the dry path carries the bad sample";
            continue;
        }
        ASSERT_EQ (s.left[i], r.left[i]) << i;
        ASSERT_EQ (s.right[i], r.right[i]) << i;
    }
}

struct BadSetting
{
    // A member pointer lets one test body cover all five settings. The fallback is the field's
    // default, so the reference keeps sounding as before while the other instance receives the bad
    // value.
    float Chorus::*field;
    float fallback;
    float value;
};

class ChorusBadSetting : public ::testing::TestWithParam<BadSetting>
{
};

TEST_P (ChorusBadSetting, FallsBackToTheDefault)
{
    const auto p = GetParam();
    Chorus c, reference;
    for (auto* ch : { &c, &reference })
        ASSERT_TRUE (ch->prepare (48000.0, 512, 2));
    Stereo s = noise (4800), r = s;
    run (c, s, 512, 0, 2400);
    run (reference, r, 512, 0, 2400);

    c.*p.field = p.value;
    c.updateParameters();
    reference.*p.field = p.fallback;
    reference.updateParameters();
    run (c, s, 512, 2400);
    run (reference, r, 512, 2400);
    // Comparing whole vectors also rules out NaN in the output, because NaN is unequal even to
    // itself.
    ASSERT_EQ (s.left, r.left);
    ASSERT_EQ (s.right, r.right);
}

INSTANTIATE_TEST_SUITE_P (Fields, ChorusBadSetting,
                          ::testing::Values (BadSetting{ &Chorus::depthMs, 1.5f, notANumber },
                                             BadSetting{ &Chorus::depthMs, 1.5f, infinity },
                                             BadSetting{ &Chorus::mix, 0.5f, notANumber },
                                             BadSetting{ &Chorus::mix, 0.5f, -infinity },
                                             BadSetting{ &Chorus::rateHz, 0.7f, infinity },
                                             BadSetting{ &Chorus::highPassHz, 200.0f, notANumber },
                                             BadSetting{ &Chorus::baseDelayMs, 8.0f, -infinity },
                                             BadSetting{ &Chorus::baseDelayMs, 8.0f, notANumber }));

TEST (Chorus, ExtremeFiniteSettingsKeepTheOutputFinite)
{
    const struct
    {
        // The finite values alone can still overflow: 3.0e38 is close to the largest float, so
        // adding two of them gives infinity in float arithmetic. Negative values and a mix of 50
        // test the lower and upper limits.
        float depthMs, baseMs, rateHz, highPassHz, mix;
    } cases[] = { { 1.0e30f, 8.0f, 0.7f, 200.0f, 1.0f },    { 1.5f, 1.0e30f, 0.7f, 200.0f, 1.0f },
                  { 1.5f, 8.0f, 1.0e30f, 200.0f, 1.0f },    { 1.5f, 8.0f, -50.0f, 200.0f, 1.0f },
                  { -20.0f, -20.0f, 0.7f, -5.0f, 1.0f },    { 1.5f, 8.0f, 0.7f, 1.0e30f, 1.0f },
                  { 3.0e38f, 3.0e38f, 0.7f, 200.0f, 50.0f } };
    for (const auto& k : cases)
    {
        Chorus c;
        ASSERT_TRUE (c.prepare (48000.0, 512, 2));
        c.depthMs = k.depthMs;
        c.baseDelayMs = k.baseMs;
        c.rateHz = k.rateHz;
        c.highPassHz = k.highPassHz;
        c.mix = k.mix;
        c.updateParameters();
        Stereo s = noise (9600);
        run (c, s, 500);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << i;
        // The phase must stay in [0, 1) even for a rate of 1.0e30 or -50 Hz, so wrapping may not
        // depend on the step being small or positive.
        EXPECT_GE (c.getLfoPhase(), 0.0);
        EXPECT_LT (c.getLfoPhase(), 1.0);
    }
}

TEST (Chorus, ResetNonFiniteStateZeroesOnlyBrokenSlots)
{
    kestrune::SvfFilter f;
    // Only slots 0 to 2 are in use. Slot 0 shows that one NaN clears both of its states, including
    // the finite 0.5, since half of a broken pair is no valid filter state. Slot 1 is finite and
    // keeps both values.
    f.channels = 3;
    f.ic1[0] = notANumber;
    f.ic2[0] = 0.5f;
    f.ic1[1] = 1.0e-20f;
    f.ic2[1] = 0.25f;
    f.ic2[2] = -infinity;
    f.ic1[3] = notANumber; // beyond the slots in use
    kestrune::resetNonFiniteState (f);
    EXPECT_EQ (f.ic1[0], 0.0f);
    EXPECT_EQ (f.ic2[0], 0.0f);
    EXPECT_EQ (f.ic1[1], 1.0e-20f) << "small states are left to the periodic scrub";
    EXPECT_EQ (f.ic2[1], 0.25f);
    EXPECT_EQ (f.ic2[2], 0.0f);
    EXPECT_TRUE (std::isnan (f.ic1[3]));
}
