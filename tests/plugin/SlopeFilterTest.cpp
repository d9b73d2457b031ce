// Slot slope filter: Butterworth responses, slope crossfades, switching on and bad input.
#include "plugin/SlopeFilter.h"

#include "support/SameSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kestrune;

namespace
{

constexpr double fs = 48000.0;

// Full-scale noise for one channel; the same seed gives the same samples, which lets two filters
// be fed alike.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t)n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Filters one channel in place. The switch, frequency and slope go with each block, so a new slope
// starts its change at the first call.
void runBlocks (SlopeFilter& filter, std::vector<float>& x, int block, bool on, float f, int slope)
{
    for (int start = 0; start < (int)x.size(); start += block)
    {
        float* p = x.data() + start;
        filter.process (&p, 1, std::min (block, (int)x.size() - start), on, f, slope);
    }
}

// The slope is an index: 0, 1, 2 and 3 stand for 6, 12, 24 and 48 dB per octave, which are filter
// orders 1, 2, 4 and 8.
struct SlopeCase
{
    bool highPass;
    int slope;
};

const SlopeCase allSlopes[] = { { true, 0 },  { true, 1 },  { true, 2 },  { true, 3 },
                                { false, 0 }, { false, 1 }, { false, 2 }, { false, 3 } };

std::string slopeName (const ::testing::TestParamInfo<SlopeCase>& info)
{
    // Shifting 6 left by the index gives the slope, so a low-pass of index 2 is named LowPass24dB.
    // Test names may hold only letters, digits and underscores.
    return std::string (info.param.highPass ? "HighPass" : "LowPass") + std::to_string (6 << info.param.slope) + "dB";
}

class SlopeResponse : public ::testing::TestWithParam<SlopeCase>
{
};

// A stage designed at f for the given channel count.
SlopeFilter::Stage designedStage (SlopeCase c, double f, int channels = 4)
{
    SlopeFilter::Stage stage;
    stage.sampleRate = fs;
    stage.channels = channels;
    // The stage is built without a filter's prepare, so the rate and channel count have to be set
    // in each section as well as in the stage.
    for (auto& s : stage.sections)
    {
        s.sampleRate = fs;
        s.channels = channels;
    }
    // The type and mode must be in place before design, which works out the coefficients for them.
    stage.isHighPass = c.highPass;
    stage.mode = c.slope;
    stage.design (f);
    return stage;
}

} // namespace

// Takes the stage's impulse response, evaluates its Fourier sum at single frequencies and compares
// the level with the formula, within 0.01 dB.
TEST_P (SlopeResponse, MatchesButterworthMagnitude)
{
    const auto c = GetParam();
    const double f0 = 1000.0;
    auto stage = designedStage (c, f0, 1);

    // One second of response is long enough for the filter at 1 kHz to have died away, so cutting
    // it off doesn't disturb the sum.
    std::vector<float> ir (48000, 0.0f);
    ir[0] = 1.0f;
    stage.run (0, ir.data(), (int)ir.size());

    const int order = c.slope == 0 ? 1 : c.slope == 1 ? 2 : c.slope == 2 ? 4 : 8;
    for (double f : { 100.0, 400.0, 800.0, 1000.0, 1250.0, 2500.0, 8000.0 })
    {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < ir.size(); ++n)
            sum += (double)ir[n] * std::polar (1.0, -2.0 * M_PI * f / fs * (double)n);
        // The bilinear transform bends the frequency axis, so the ratio is taken between tangents
        // and not between the frequencies. At f = f0 it is 1, and the expected level is sqrt(1/2),
        // about -3.01 dB, for each order.
        const double w = std::tan (M_PI * f / fs) / std::tan (M_PI * f0 / fs);
        const double wn = std::pow (w, 2.0 * order);
        const double expected = c.highPass ? std::sqrt (wn / (1.0 + wn)) : std::sqrt (1.0 / (1.0 + wn));
        // Skips points more than 60 dB down, where rounding in the float response would count
        // against the tight tolerance. The 48 dB high-pass at 400 Hz is one: about 0.4^8 =
        // 0.00066.
        if (expected < 1.0e-3)
            continue;
        EXPECT_NEAR (20.0 * std::log10 (std::abs (sum)), 20.0 * std::log10 (expected), 0.01) << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (AllSlopes, SlopeResponse, ::testing::ValuesIn (allSlopes), slopeName);

TEST (SlopeFilter, TwelveDbUsesQOfPoint707AndLimitsFrequency)
{
    SlopeFilter filter;
    filter.prepare (fs, 2, true);
    auto& stage = filter.stages[filter.active];
    stage.mode = 1;
    stage.design (100.0);
    const double g = std::tan (M_PI * 100.0 / fs);
    // 1 / 0.707 is 1.41443 and sqrt(2) is 1.41421. The difference is tiny but visible in a double,
    // so the two checks below pin down which of them is used.
    const double k = 1.0 / 0.707;
    EXPECT_DOUBLE_EQ (stage.sections[0].a1, 1.0 / (1.0 + g * (g + k)));
    EXPECT_NE (stage.sections[0].a1, 1.0 / (1.0 + g * (g + std::sqrt (2.0))));

    stage.mode = 0;
    // 30 kHz lies above half the sample rate, where the tangent turns negative. The design limits
    // it to 0.49 * 48000 = 23520 Hz.
    stage.design (30000.0);
    const double gMax = std::tan (M_PI * 23520.0 / fs);
    EXPECT_DOUBLE_EQ (stage.onePoleCoeff, gMax / (gMax + 1.0));
}

TEST (SlopeFilter, DisabledFilterPassesSamplesUnchanged)
{
    SlopeFilter filter;
    filter.prepare (fs, 1, false);
    auto x = noise (1000, 1);
    const auto original = x;
    // Compared exactly: when off, the filter must not even round the samples, whatever slope and
    // frequency it is given.
    runBlocks (filter, x, 128, false, 500.0f, 3);
    EXPECT_EQ (x, original);
}

TEST (SlopeFilter, SlopeChangeCrossfadesLinearlyOverTwentyMs)
{
    SlopeFilter filter;
    filter.prepare (fs, 1, false);
    EXPECT_EQ (filter.crossfadeLength, 960);
    auto warm = noise (4800, 2);
    runBlocks (filter, warm, 128, true, 1200.0f, 1);

    // The old slope continues in a copy; the new one is a 48 dB stage fed the first sample for ever.
    SlopeFilter::Stage old = filter.stages[filter.active];
    // The copy above holds the old stage's state after the warm-up. It has to be taken before the
    // filter sees x, since the filter then moves on with its own stage.
    auto x = noise (2000, 3);
    SlopeFilter::Stage fresh;
    fresh.sampleRate = fs;
    fresh.channels = 1;
    for (auto& s : fresh.sections)
    {
        s.sampleRate = fs;
        s.channels = 1;
    }
    fresh.isHighPass = false;
    fresh.mode = 3;
    fresh.design (1200.0);
    // Two seconds of the first sample bring the fresh stage to rest at that level, the state in
    // which the filter is expected to start its new slope. Starting from zero would add a
    // transient to the fade.
    std::vector<float> settle (96000, x[0]);
    fresh.run (0, settle.data(), (int)settle.size());

    auto y12 = x, y48 = x, y = x;
    old.run (0, y12.data(), (int)y12.size());
    fresh.run (0, y48.data(), (int)y48.size());
    // Blocks of 100 don't divide 960, so the fade ends in the middle of the tenth block, and the
    // rest of that block has to come from the new stage alone.
    runBlocks (filter, y, 100, true, 1200.0f, 3);

    for (size_t i = 0; i < y.size(); ++i)
    {
        // The new slope's share grows by 1/960 a sample: 1/960 at index 0, one half at index 479
        // and 1 from index 959 on.
        const double t = std::min (1.0, (double)(i + 1) / 960.0);
        ASSERT_NEAR (y[i], (1.0 - t) * y12[i] + t * y48[i], 2.0e-5) << i;
    }
    // A position of -1 means that no crossfade is running; by then the new stage has become the
    // active one.
    EXPECT_EQ (filter.crossfadePosition, -1);
    EXPECT_EQ (filter.stages[filter.active].mode, 3);
}

TEST (SlopeFilter, ConstantInputPassesSlopeChangeWithoutStep)
{
    for (bool highPass : { false, true })
    {
        SlopeFilter filter;
        filter.prepare (fs, 2, highPass);
        std::vector<float> left (9600, 0.8f), right (9600, -0.3f);
        float* chans[] = { left.data(), right.data() };
        // After 200 ms of constant input the low-pass has settled at the input level and the
        // high-pass at zero. These last values must then hold through both slope changes.
        filter.process (chans, 2, 9600, true, 300.0f, 1);
        const float before[] = { left.back(), right.back() };

        for (int block = 0; block < 20; ++block)
        {
            std::vector<float> l (64, 0.8f), r (64, -0.3f);
            float* p[] = { l.data(), r.data() };
            // The first ten blocks ask for slope 3, the rest for slope 0. That request arrives
            // after 640 samples, while the 960-sample fade still runs, so the second change starts
            // only at block 15.
            filter.process (p, 2, 64, true, 300.0f, block < 10 ? 3 : 0);
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_NEAR (l[i], before[0], 1.0e-5f) << highPass << " block " << block;
                ASSERT_NEAR (r[i], before[1], 1.0e-5f) << highPass << " block " << block;
            }
        }
    }
}

// Only one crossfade can run, since the filter has two stages. A slope asked for meanwhile is
// picked up by the first call after the fade has ended.
TEST (SlopeFilter, ChangeDuringCrossfadeWaitsForItsEnd)
{
    SlopeFilter filter;
    filter.prepare (fs, 1, true);
    auto warm = noise (1000, 4);
    runBlocks (filter, warm, 500, true, 100.0f, 1);

    std::vector<float> x (500, 0.1f);
    float* p = x.data();
    filter.process (&p, 1, 500, true, 100.0f, 3);
    EXPECT_EQ (filter.crossfadePosition, 500);
    // Position 500 plus 500 passes 960, so the fade ends inside this call. The remaining 40
    // samples still use slope 3 although the call asks for 0.
    filter.process (&p, 1, 500, true, 100.0f, 0); // ends the crossfade to 48 dB
    EXPECT_EQ (filter.crossfadePosition, -1);
    EXPECT_EQ (filter.stages[filter.active].mode, 3);
    filter.process (&p, 1, 100, true, 100.0f, 0);
    EXPECT_EQ (filter.crossfadePosition, 100);
    // During a fade the active index still points at the old slope; the other stage holds the new
    // one.
    EXPECT_EQ (filter.stages[1 - filter.active].mode, 0);
}

TEST (SlopeFilter, SwitchingOnWithNewSlopeStartsFromClearedStateWithoutCrossfade)
{
    SlopeFilter filter;
    filter.prepare (fs, 1, false);
    auto warm = noise (2000, 5);
    runBlocks (filter, warm, 256, true, 800.0f, 1);
    auto off = noise (300, 6);
    // One block with the filter off is enough to forget the old state; the next one switched on
    // must behave like a new filter.
    runBlocks (filter, off, 300, false, 800.0f, 1);

    SlopeFilter reference;
    reference.prepare (fs, 1, false);
    auto x = noise (700, 7), expected = x;
    runBlocks (filter, x, 700, true, 800.0f, 2);
    // The reference has heard nothing before, so exact equality shows that neither the old samples
    // nor the old slope left a trace.
    runBlocks (reference, expected, 700, true, 800.0f, 2);
    EXPECT_EQ (filter.crossfadePosition, -1);
    EXPECT_EQ (x, expected);
}

TEST (SlopeFilter, PrepareKeepsSlopeAndResetEndsCrossfade)
{
    SlopeFilter filter;
    filter.prepare (fs, 1, true);
    auto x = noise (512, 8);
    runBlocks (filter, x, 256, true, 100.0f, 1);
    runBlocks (filter, x, 256, true, 100.0f, 2);
    // 256 of 960 samples into the change, so the reset below interrupts a running fade.
    EXPECT_GE (filter.crossfadePosition, 0);
    filter.reset();
    EXPECT_EQ (filter.crossfadePosition, -1);
    // The reset goes straight to the new slope, not back to the old one.
    EXPECT_EQ (filter.stages[filter.active].mode, 2);
    EXPECT_FALSE (filter.wasEnabled);

    filter.prepare (44100.0, 2, true);
    EXPECT_EQ (filter.stages[0].mode, 2);
    EXPECT_EQ (filter.stages[1].mode, 2);
    // 20 ms at 44.1 kHz: 0.02 * 44100 = 882.
    EXPECT_EQ (filter.crossfadeLength, 882);
}

TEST (SlopeFilter, NanInputRecoversInTheNextBlock)
{
    for (int slope = 0; slope < 4; ++slope)
    {
        SlopeFilter filter;
        filter.prepare (fs, 1, false);
        auto x = noise (256, 9);
        // A recursive filter feeds its state back, so one NaN would stay in it for ever unless the
        // state is cleared after the block. The first block's output may be spoilt; the second
        // must be finite throughout.
        x[10] = std::numeric_limits<float>::quiet_NaN();
        runBlocks (filter, x, 256, true, 2000.0f, slope);
        auto y = noise (256, 10);
        runBlocks (filter, y, 256, true, 2000.0f, slope);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v)) << slope;
    }
}

TEST (SlopeFilter, NanFrequencyUsesDefault)
{
    SlopeFilter filter, reference;
    filter.prepare (fs, 1, true);
    reference.prepare (fs, 1, true);
    auto x = noise (512, 11), expected = x;
    runBlocks (filter, x, 512, true, std::numeric_limits<float>::quiet_NaN(), 1);
    // For a high-pass the default is 20 Hz, and the output must match a filter set to it bit for
    // bit.
    runBlocks (reference, expected, 512, true, 20.0f, 1);
    EXPECT_EQ (x, expected);
}

namespace
{

// The stage as the scalar step defines it: one channel, each section over the whole block in turn.
void referenceRun (SlopeFilter::Stage& stage, int c, float* samples, int count)
{
    // The one-pole: with state 0, input 1 and a coefficient of 0.1, v is 0.1, so the low-pass
    // gives 0.1, the high-pass 0.9, and the state becomes 0.2. State and output are rounded to
    // float at these points, which an exact match depends on.
    if (stage.mode == 0)
    {
        for (int i = 0; i < count; ++i)
        {
            const double x = samples[i], s = stage.onePoleState[c];
            const double v = (x - s) * stage.onePoleCoeff;
            stage.onePoleState[c] = (float)(s + 2.0 * v);
            samples[i] = (float)(stage.isHighPass ? x - (s + v) : s + v);
        }
        return;
    }
    // Each section has order 2, so 12, 24 and 48 dB take one, two and four of them. Running a
    // whole block through one section before the next gives the same result as going sample by
    // sample.
    const int used = stage.mode == 1 ? 1 : stage.mode == 2 ? 2 : 4;
    for (int k = 0; k < used; ++k)
        for (int i = 0; i < count; ++i)
            samples[i] = stage.sections[k].processSample (c, samples[i]);
}

using testsupport::sameSamples;

class SlopeChannels : public ::testing::TestWithParam<SlopeCase>
{
};

} // namespace

// Two channels run together, and one alone, give bit for bit what the scalar step gives per channel, also when a
// sample of one channel is not finite (until the flush after its block); blocks of odd sizes carry the states across.
TEST_P (SlopeChannels, PairAndSingleChannelMatchTheScalarStepExactly)
{
    const auto c = GetParam();
    // All three start as copies of one design, with four channels, so that channels 2 and 3 can be
    // used. An index other than 0 and 1 shows that the states are addressed by channel.
    auto paired = designedStage (c, 700.0), single = paired, reference = paired;
    auto left = noise (3000, 20), right = noise (3000, 21);
    left[1234] = std::numeric_limits<float>::quiet_NaN();
    right[2100] = std::numeric_limits<float>::infinity();
    auto pairLeft = left, pairRight = right, singleRight = right, refLeft = left, refRight = right;

    // The sizes run 1, 4, 13, 40, 121, 364, 75 and so on, so a fast path that handles samples in
    // groups also has to get its leftovers right.
    for (int start = 0, block = 1; start < 3000; start += block, block = block * 3 % 509 + 1)
    {
        const int n = std::min (block, 3000 - start);
        paired.runPair (2, pairLeft.data() + start, pairRight.data() + start, n);
        single.run (3, singleRight.data() + start, n);
        referenceRun (reference, 2, refLeft.data() + start, n);
        referenceRun (reference, 3, refRight.data() + start, n);
        // Flushing all three at the same sample matters: it clears states that aren't finite, and
        // a different moment would end the NaN run at different places.
        for (auto* stage : { &paired, &single, &reference })
            stage->flush();
    }
    EXPECT_TRUE (sameSamples (pairLeft, refLeft));
    EXPECT_TRUE (sameSamples (pairRight, refRight));
    EXPECT_TRUE (sameSamples (singleRight, refRight));
    // The bad sample stays in its own channel and starts exactly where it was put. By sample 2099
    // the left channel has recovered, just before the infinity hits the right one.
    EXPECT_TRUE (std::isfinite (pairRight[1233]) && std::isnan (pairLeft[1234]));
    EXPECT_TRUE (std::isfinite (pairLeft[2099]));
}

// A filter of three channels, through slope changes and their crossfades, equals three one-channel filters.
TEST_P (SlopeChannels, EachChannelOfAStereoFilterIsTheMonoFilterOfThatChannel)
{
    const auto c = GetParam();
    SlopeFilter wide, mono[3];
    wide.prepare (fs, 3, c.highPass);
    for (auto& m : mono)
        m.prepare (fs, 1, c.highPass);
    std::vector<float> x[3] = { noise (6000, 30), noise (6000, 31), noise (6000, 32) };
    x[1][777] = std::numeric_limits<float>::quiet_NaN();
    auto y = x[0], z = x[1], w = x[2];
    std::vector<float>* wideData[3] = { &x[0], &x[1], &x[2] };
    std::vector<float>* monoData[3] = { &y, &z, &w };

    for (int start = 0, block = 0; start < 6000; start += 200, ++block)
    {
        // The slope changes between blocks of 200, while a crossfade takes 960 samples, so many
        // requests arrive in the middle of a fade and have to wait in the wide filter exactly as
        // in the mono ones.
        const int slope = block % 7 < 3 ? c.slope : (c.slope + block) % 4;
        const float hz = 300.0f + 20.0f * (float)block;
        float* p[3];
        for (int ch = 0; ch < 3; ++ch)
            p[ch] = wideData[ch]->data() + start;
        // Block 20 is switched off, so each filter also has to restart from a cleared state at
        // block 21.
        wide.process (p, 3, 200, block != 20, hz, slope);
        for (int ch = 0; ch < 3; ++ch)
        {
            float* q = monoData[ch]->data() + start;
            mono[ch].process (&q, 1, 200, block != 20, hz, slope);
        }
    }
    EXPECT_TRUE (sameSamples (x[0], y));
    EXPECT_TRUE (sameSamples (x[1], z));
    EXPECT_TRUE (sameSamples (x[2], w));
}

INSTANTIATE_TEST_SUITE_P (AllSlopes, SlopeChannels, ::testing::ValuesIn (allSlopes), slopeName);

// A high-pass and a low-pass in series, through switching, slope changes, the 6 dB one-pole and a bad sample,
// equal the two filters run one after the other, for one to three channels.
TEST (SlopeFilter, InSeriesEqualsOneFilterAfterTheOther)
{
    // The combined call must not differ in a single bit from the separate ones, whichever shortcut
    // it takes for a channel count or a pair of slopes.
    for (int channels = 1; channels <= 3; ++channels)
    {
        SlopeFilter hp, lp, hpRef, lpRef;
        for (auto* f : { &hp, &hpRef })
            f->prepare (fs, channels, true);
        for (auto* f : { &lp, &lpRef })
            f->prepare (fs, channels, false);
        std::vector<float> x[3] = { noise (8000, 40), noise (8000, 41), noise (8000, 42) };
        // Sample 3333 lies in block 20, where the low-pass is off, so the NaN passes through the
        // high-pass alone.
        x[0][3333] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> y[3] = { x[0], x[1], x[2] };

        for (int start = 0, block = 0; start < 8000; start += 160, ++block)
        {
            // Over the 50 blocks, the high-pass is off at 4, 15, 26, 37 and 48 and the low-pass at
            // 7, 20, 33 and 46. They are never off together, so the test covers both on and each
            // one alone.
            const bool hpOn = block % 11 != 4, lpOn = block % 13 != 7;
            // After a steady start, the slopes change every 5 and every 7 blocks. Five blocks are
            // 800 samples, less than a fade, so the two filters' fades overlap in changing ways.
            const int hpSlope = block < 20 ? 1 : (block / 5) % 4, lpSlope = block < 30 ? 2 : (block / 7) % 4;
            const float hpHz = 60.0f + 5.0f * (float)block, lpHz = 9000.0f - 50.0f * (float)block;
            float* p[3];
            float* q[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                p[ch] = x[ch].data() + start;
                q[ch] = y[ch].data() + start;
            }
            SlopeFilter::processInSeries (hp, lp, p, channels, 160, hpOn, hpHz, hpSlope, lpOn, lpHz, lpSlope);
            hpRef.process (q, channels, 160, hpOn, hpHz, hpSlope);
            lpRef.process (q, channels, 160, lpOn, lpHz, lpSlope);
        }
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE (sameSamples (x[ch], y[ch])) << channels << " channels, channel " << ch;
        // Matching NaNs would also count as equal above, so this makes sure the bad channel has
        // recovered by the end.
        EXPECT_TRUE (std::isfinite (x[0].back()));
    }
}
