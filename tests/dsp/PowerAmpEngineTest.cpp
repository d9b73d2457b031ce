// Engine set-up, parameter targets, signal path arithmetic and tone-filter control of the power-amp engine.
#include "dsp/PowerAmpEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kestrune::dsp;

namespace
{

constexpr double fs = 48000.0;

// The low tone differs by 3 Hz per channel, so mixed-up channels show as different samples. The
// higher tone fades out, and the peak stays below 0.6.
std::vector<float> testSignal (int length, int channel)
{
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        x[(size_t)i] = (float)(0.4 * std::sin (2.0 * M_PI * (110.0 + 3.0 * channel) * t) +
                               0.2 * std::sin (2.0 * M_PI * 1234.0 * t) * std::exp (-3.0 * t));
    }
    return x;
}

struct Parameters
{
    AmpControls controls;
    AmpVoicing voicing;
};

// Builds the engine's parameters by way of the settings, as derived controls and voicing. Tests
// then overwrite single derived values, which reach the engine as they are.
Parameters voiced (int tube, bool singleEnded, float presence = 3.0f)
{
    PowerAmpSettings s;
    s.tubeType = tube;
    s.singleEnded = singleEnded;
    s.drive = 7.0f;
    s.presence = presence;
    s.tight = 4.0f;
    return { deriveControls (s), deriveVoicing (s) };
}

// Renders two channels in chunks of the given sizes (cycled); parameters may change at a sample.
std::vector<float> render (PowerAmpEngine& engine, int length, const std::vector<int>& chunks, const Parameters& first,
                           const Parameters& second, int changeAt)
{
    // Left and right are processed in place and returned as one vector, left first, so a single
    // comparison covers both channels.
    auto left = testSignal (length, 0), right = testSignal (length, 1);
    size_t c = 0;
    for (int start = 0; start < length;)
    {
        const int n = std::min (chunks[c++ % chunks.size()], length - start);
        // Parameters are chosen once per chunk from its first sample. The change falls exactly at
        // changeAt only if a chunk starts there, so the chunk sizes must add up to it.
        const auto& p = start >= changeAt ? second : first;
        engine.setParameters (p.controls, p.voicing);
        float* io[] = { left.data() + start, right.data() + start };
        engine.setActiveChannels (2);
        engine.process (io, 2, n);
        start += n;
    }
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// Walks the followers, DC and feedback states, tone filters, bell and oversampler histories. One
// NaN in any of them would feed back into later blocks even if the current output looked fine.
bool engineStateIsFinite (const PowerAmpEngine& e)
{
    bool ok = std::isfinite (e.sagFollower.level) && std::isfinite (e.compressionFollower.level);
    for (double v : e.dcState)
        ok = ok && std::isfinite (v);
    for (float v : e.feedbackState)
        ok = ok && std::isfinite (v);
    for (const auto& b : e.biquads)
        for (int ch = 0; ch < 2; ++ch)
            ok = ok && std::isfinite (b.s1[ch]) && std::isfinite (b.s2[ch]);
    for (int ch = 0; ch < 2; ++ch)
        ok = ok && std::isfinite (e.bellFilter.ic1[ch]) && std::isfinite (e.bellFilter.ic2[ch]);
    for (float v : e.oversampler.upHistory)
        ok = ok && std::isfinite (v);
    for (float v : e.oversampler.downHistory)
        ok = ok && std::isfinite (v);
    return ok;
}

} // namespace

TEST (PowerAmpEngine, PrepareDerivesRatesAndClampsArguments)
{
    PowerAmpEngine e;
    e.prepare (fs, 256, 16, 32);
    // 768000 is 48000 * 16: the DC blocker runs at the oversampled rate, with its pole set for 10
    // Hz.
    EXPECT_DOUBLE_EQ (e.dcPole, std::exp (-2.0 * M_PI * 10.0 / 768000.0));
    // The share of the remaining distance that a smoothed control covers at each control tick,
    // here about 1.3 %.
    EXPECT_NEAR (e.controlCoeff, 0.013245f, 1.0e-6f);
    EXPECT_EQ (e.osChannel[0].size(), 16u * 256u);
    EXPECT_EQ (e.osChannel[1].size(), 16u * 256u);
    EXPECT_EQ (e.initialised, 0);

    // All three sizes are out of range: a block of 0 becomes 1, factor 64 becomes 32 and 2048 taps
    // become 1024.
    e.prepare (fs, 0, 64, 2048);
    EXPECT_EQ (e.factor, 32);
    EXPECT_EQ (e.tapsPerPhase, 1024);
    EXPECT_EQ (e.maxBlock, 1);

    // With a rate of zero the smoothing coefficient becomes 1, so controls jump to their targets.
    // The sag follower takes 48000 instead, while the compression follower keeps the zero.
    e.prepare (0.0, 64, 16, 32);
    EXPECT_EQ (e.controlCoeff, 1.0f);
    EXPECT_EQ (e.sagFollower.rate, 48000.0);
    EXPECT_EQ (e.dcPole, 0.0);
    EXPECT_EQ (e.compressionFollower.rate, 0.0);
}

TEST (PowerAmpEngine, SetParametersClampsAndConverts)
{
    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    auto p = voiced (0, false);
    p.controls.inputGainDb = 6.0f;
    p.voicing.driveScale = 2.0f;
    p.controls.tightCutDb = -60.0f;
    // Values that are not finite take a fixed replacement instead of being clamped: this frequency
    // becomes 1000 Hz and the infinite feedback frequency below becomes 0.
    p.controls.presencePreHz = std::numeric_limits<float>::quiet_NaN();
    p.controls.resonanceQ = 100.0f;
    p.voicing.feedbackHz = std::numeric_limits<float>::infinity();
    p.voicing.sagDepth = 5.0f;
    e.setParameters (p.controls, p.voicing);

    // 6 dB is a factor of 1.99526, and the drive scale of 2 multiplies it to 3.9905.
    EXPECT_NEAR (e.inputGainTarget, 3.9905f, 1.0e-4f);
    // The layout gives, for each filter slot, the indices of its gain, frequency and Q in the tone
    // arrays. Frequency and Q are stored there as log2, the gain in dB, so code writing a target
    // has to convert first.
    const auto& l = PowerAmpEngine::layout;
    EXPECT_EQ (e.toneTargets[l[PowerAmpEngine::inputTightShelf].gain], -48.0f);
    EXPECT_FLOAT_EQ (e.toneTargets[l[PowerAmpEngine::inputPresencePeak].freq], std::log2 (1000.0f));
    EXPECT_FLOAT_EQ (e.toneTargets[l[PowerAmpEngine::outputShelf].q], std::log2 (10.0f));
    EXPECT_EQ (e.feedbackFreqTarget, 0.0f);
    EXPECT_EQ (e.sagDepthTarget, 0.9f);
    // toneHz keeps the voicing values as they came in, without the log2.
    EXPECT_EQ (e.toneHz[0], p.voicing.voicingShelfHz);
    EXPECT_EQ (e.toneHz[7], p.voicing.bellQ);
}

TEST (PowerAmpEngine, LoopSolveSatisfiesItsImplicitEquation)
{
    // The solver returns z = b / (1 + b) with b = a - (S - 1) * z, where a is the drive and S the
    // loop term. For a = 2 and S = 1.5, z = 0.62772 gives b = 1.68614, and 1.68614 / 2.68614 is z
    // again.
    const float z = PowerAmpEngine::solveLoop (2.0f, 1.5f);
    EXPECT_NEAR (z, 0.62771868f, 1.0e-6f);
    const float b = 2.0f - 0.5f * z;
    EXPECT_NEAR (z, b / (1.0f + b), 1.0e-6f);
    // With S = 1 there is no feedback and z is simply a / (1 + a).
    EXPECT_FLOAT_EQ (PowerAmpEngine::solveLoop (1.0f, 1.0f), 0.5f);
    EXPECT_EQ (PowerAmpEngine::solveLoop (0.0f, 1.2f), 0.0f);
    // z approaches 1 for huge drives but must not lose its accuracy on the way.
    EXPECT_NEAR (PowerAmpEngine::solveLoop (1.0e6f, 1.0f), 1.0f, 1.0e-5f);
}

TEST (PowerAmpEngine, SagArithmeticOnTheFirstSample)
{
    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    auto p = voiced (0, false);
    p.voicing.sagDepth = 0.033333f;
    p.voicing.gridExponent = 0.3f;
    e.setParameters (p.controls, p.voicing);
    // The level is set by hand so that the first sample's gains can be worked out on paper; the
    // block itself is silent.
    e.sagFollower.level = 0.5f;
    float x[16] = {};
    float* io[] = { x };
    e.setActiveChannels (1);
    e.process (io, 1, 16);
    // 1 - 0.033333 * 0.5 = 0.983333.
    EXPECT_NEAR (e.sagGain[0], 0.983333f, 1.0e-5f);
    // The sag gain raised to the grid exponent: 0.983333 to the power 0.3 is 0.994971.
    EXPECT_NEAR (e.gridFactor[0], 0.994971f, 1.0e-5f);
    // The grid factor divided by the sag gain: 0.994971 / 0.983333 is about 1.01183.
    EXPECT_NEAR (e.sagDrive[0], 1.011834f, 1.0e-5f);
}

TEST (PowerAmpEngine, FeedbackCoefficientIsTrapezoidalGain)
{
    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    // The tangent warps the frequency for a trapezoidal integrator at the oversampled rate; 611.2
    // Hz gives about 0.0050004.
    EXPECT_NEAR (e.feedbackCoefficient (611.2f), 2.0 * std::tan (M_PI * 611.2 / 768000.0), 1.0e-7);
    // Frequencies above 0.45 of the oversampled rate are held there, which keeps the tangent away
    // from its pole at one half.
    EXPECT_NEAR (e.feedbackCoefficient (1.0e9f), 2.0 * std::tan (M_PI * 0.45), 1.0e-5);
    EXPECT_EQ (e.feedbackCoefficient (0.0f), 0.0f);
    EXPECT_EQ (e.feedbackCoefficient (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (PowerAmpEngine, OutputIsBlockSizeIndependentAcrossAControlChange)
{
    const auto a = voiced (1, false, 2.0f), b = voiced (1, false, 9.0f);
    const int length = 9600;
    std::vector<float> reference;
    // Each pattern has a chunk starting at sample 4800, where the parameters change: the second
    // adds up to 96 and 50 * 96 = 4800, the third to 160 and 30 * 160 = 4800. A new pattern must
    // keep this, and no chunk may exceed the 128 samples prepared.
    for (const std::vector<int> chunks : { std::vector<int>{ 64 }, { 1, 5, 15, 16, 59 }, { 120, 40 }, { 3 } })
    {
        PowerAmpEngine e;
        e.prepare (fs, 128, 16, 32);
        const auto y = render (e, length, chunks, a, b, 4800);
        if (reference.empty())
        {
            reference = y;
            continue;
        }
        // ASSERT_EQ on floats allows no rounding difference, so smoothing and filter steps must
        // depend on the sample position alone, not on where a call begins.
        ASSERT_EQ (y.size(), reference.size());
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ (y[i], reference[i]) << "sample " << i << " chunk pattern starting " << chunks[0];
    }
}

TEST (PowerAmpEngine, FirstChunkStartsAtTargetsAndResetKeepsRamps)
{
    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    const auto p = voiced (2, true);
    e.setParameters (p.controls, p.voicing);
    std::vector<float> x (64, 0.1f);
    float* io[] = { x.data() };
    e.setActiveChannels (1);
    e.process (io, 1, 64);
    // No ramp runs in the first chunk after prepare: the smoothed values are already equal to
    // their targets.
    EXPECT_EQ (e.inputGain, e.inputGainTarget);
    EXPECT_EQ (e.outputGain, e.outputGainTarget);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (e.toneCurrents[i], e.toneTargets[i]);

    auto louder = p;
    louder.controls.inputGainDb += 12.0f;
    e.setParameters (louder.controls, louder.voicing);
    const float before = e.inputGain;
    // The reset comes while the gain still has a new target ahead. It must neither jump to that
    // target nor fall back, so the next block goes on from the old value and ends between the two.
    e.reset();
    EXPECT_EQ (e.lastInputGain, before);
    e.process (io, 1, 64);
    EXPECT_GT (e.inputGain, before);
    EXPECT_LT (e.inputGain, e.inputGainTarget);
    EXPECT_EQ (e.lastInputGain, e.inputGain);
}

TEST (PowerAmpEngine, DroppingAChannelClearsItsState)
{
    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    const auto p = voiced (0, false);
    e.setParameters (p.controls, p.voicing);
    auto l = testSignal (64, 0), r = testSignal (64, 1);
    float* io[] = { l.data(), r.data() };
    e.setActiveChannels (2);
    e.process (io, 2, 64);
    // Makes sure the right channel has state at all; otherwise the zeros checked below would prove
    // nothing.
    ASSERT_NE (e.feedbackState[1], 0.0f);

    e.setActiveChannels (1);
    // Entries 0 and 1 hold the integrators of the two channels, 2 and 3 their previous outputs, so
    // the right channel owns 1 and 3.
    EXPECT_EQ (e.feedbackState[1], 0.0f);
    EXPECT_EQ (e.feedbackState[3], 0.0f);
    EXPECT_EQ (e.dcState[1], 0.0);
    EXPECT_EQ (e.biquads[PowerAmpEngine::inputDepthPeak].s1[1], 0.0);
    EXPECT_EQ (e.oversampler.downPosition[1], 0);
    EXPECT_NE (e.feedbackState[0], 0.0f);
    e.setActiveChannels (2);
    // Index 2 * 32 + 5 lies in the right channel's half of the history; bringing the channel back
    // must not bring back old samples.
    EXPECT_EQ (e.oversampler.upHistory[2 * 32 + 5], 0.0f);
}

TEST (PowerAmpEngine, SilenceDecaysToExactZeros)
{
    PowerAmpEngine e;
    e.prepare (fs, 256, 16, 32);
    const auto p = voiced (3, false, 10.0f);
    e.setParameters (p.controls, p.voicing);
    auto x = testSignal (256, 0);
    float* io[] = { x.data() };
    e.setActiveChannels (1);
    e.process (io, 1, 256);
    std::vector<float> silence (256);
    float* sio[] = { silence.data() };
    // 400 blocks of 256 samples are a little over two seconds. The buffer is cleared before each
    // call because process writes its output into it.
    for (int k = 0; k < 400; ++k)
    {
        std::fill (silence.begin(), silence.end(), 0.0f);
        e.process (sio, 1, 256);
    }
    // Only the last block is checked, and for exact zeros: a tail of tiny values would fail.
    for (float v : silence)
        ASSERT_EQ (v, 0.0f);
}

TEST (PowerAmpEngine, ToneSlotDesignsAtTickThenGlidesOverSixteenSamples)
{
    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    auto p = voiced (0, false, 0.0f);
    e.setParameters (p.controls, p.voicing);
    std::vector<float> x (16, 0.0f);
    float* io[] = { x.data() };
    e.setActiveChannels (1);
    // Sixteen samples complete one control period, so the next call starts exactly on a tick.
    e.process (io, 1, 16);
    const int slot = PowerAmpEngine::inputPresencePeak;
    EXPECT_EQ (e.slotActive[slot], 0);

    // Gain rises from 0 dB: the slot turns on with its design in effect at once.
    p = voiced (0, false, 10.0f);
    e.setParameters (p.controls, p.voicing);
    e.process (io, 1, 1);
    EXPECT_EQ (e.slotActive[slot], 1);
    // A slot that has just turned on has no earlier design to glide from, so its coefficients
    // equal the target from the first sample.
    EXPECT_EQ (e.biquads[slot].coeff.b0, e.biquads[slot].target.b0);
    const auto first = e.biquads[slot].target;
    // Fifteen more samples finish the period, and the single-sample call after it falls on the
    // next tick.
    e.process (io, 1, 15);

    // The next tick redesigns and walks to the new design in 16 equal steps.
    e.process (io, 1, 1);
    const auto second = e.biquads[slot].target;
    ASSERT_NE (second.b0, first.b0);
    // 0.0625 is 1 / 16, the share of the change taken at each sample of the period.
    EXPECT_DOUBLE_EQ (e.biquads[slot].step.b0, (second.b0 - first.b0) * 0.0625);
    // After one sample of the new period exactly one step has been added.
    EXPECT_DOUBLE_EQ (e.biquads[slot].coeff.b0, first.b0 + e.biquads[slot].step.b0);
    e.process (io, 1, 15);
    // Sixteen additions may round, so the end of the walk is compared with a small tolerance.
    EXPECT_NEAR (e.biquads[slot].coeff.b0, second.b0, 1.0e-12);
    EXPECT_NEAR (e.biquads[slot].coeff.a1, second.a1, 1.0e-12);
}

TEST (PowerAmpEngine, BadInputAndExtremeParametersLeaveStatesFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    PowerAmpEngine e;
    e.prepare (fs, 128, 16, 32);
    auto p = voiced (1, false);
    p.controls.inputGainDb = 1.0e9f;
    p.controls.outputGainDb = nan;
    p.controls.presencePreDb = inf;
    p.controls.depthPostQ = -inf;
    p.voicing.sagAttackMs = nan;
    p.voicing.compressionReleaseMs = -1.0f;
    p.voicing.compression = 1.0e9f;
    p.voicing.bellHz = nan;
    p.voicing.gridExponent = nan;
    for (int block = 0; block < 20; ++block)
    {
        std::vector<float> x (128);
        // The input cycles through NaN, infinity, a huge value and 1e-40, which is subnormal in
        // single precision.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (i % 4 == 0) ? nan : (i % 4 == 1) ? inf : (i % 4 == 2) ? 1.0e9f : 1.0e-40f;
        float* io[] = { x.data() };
        e.setParameters (p.controls, p.voicing);
        e.setActiveChannels (1);
        e.process (io, 1, 128);
        // Output must stay within one million in size as well as finite, and the states are
        // checked after every block, since a bad one could stay hidden for a while.
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0e6f);
        ASSERT_TRUE (engineStateIsFinite (e));
    }
}

namespace
{
// A push-pull voicing with the compression amount given; one loud channel in single-sample chunks.
struct CompressionRun
{
    explicit CompressionRun (float amount)
    {
        engine.prepare (fs, 16, 16, 32);
        p = voiced (1, false);
        p.voicing.compression = amount;
    }

    // Processes one sample with the given compression target. A failed assertion in here ends only
    // this function, not the calling test.
    void step (float amount)
    {
        p.voicing.compression = amount;
        engine.setParameters (p.controls, p.voicing);
        engine.setActiveChannels (1);
        // n runs on across calls, so the samples form one unbroken 110 Hz sine.
        float x = 0.8f * (float)std::sin (2.0 * M_PI * 110.0 * (double)n++ / fs);
        float* io[] = { &x };
        engine.process (io, 1, 1);
        ASSERT_TRUE (std::isfinite (x));
    }

    PowerAmpEngine engine;
    Parameters p;
    int n = 0;
};
} // namespace

TEST (PowerAmpEngine, CompressionAtZeroLeavesTheFollowerIdle)
{
    CompressionRun run (0.0f);
    for (int i = 0; i < 4800; ++i)
    {
        run.step (0.0f);
        ASSERT_EQ (run.engine.compressionFollower.level, 0.0f) << i;
        ASSERT_EQ (run.engine.compActive, 0) << i;
    }
}

TEST (PowerAmpEngine, CompressionBackAtZeroClearsTheFollowerAtTheNextSubChunk)
{
    CompressionRun run (60.0f);
    for (int i = 0; i < 4800; ++i)
        run.step (60.0f);
    ASSERT_GT (run.engine.compressionFollower.level, 0.0f);

    // The amount glides down to exactly 0; until it gets there the follower keeps working.
    bool cleared = false;
    // The limit of 20 seconds of samples only keeps the loop from running forever if the amount
    // never lands on zero.
    for (int i = 0; i < 20 * 48000 && ! cleared; ++i)
    {
        run.step (0.0f);
        const auto& e = run.engine;
        // Both ends of the control period's ramp must be zero. In the period where the amount
        // first arrives at zero it still ramps down from a positive start, so compression has to
        // stay active.
        cleared = e.compAmount == 0.0f && e.compAmountStart == 0.0f;
        if (! cleared)
            ASSERT_EQ (e.compActive, 1) << i;
    }
    ASSERT_TRUE (cleared) << "the amount never reached 0";
    EXPECT_EQ (run.engine.compressionFollower.level, 0.0f);
    EXPECT_EQ (run.engine.compActive, 0);
    // Four more control periods with signal show that the follower does not start up again.
    for (int i = 0; i < 64; ++i)
    {
        run.step (0.0f);
        ASSERT_EQ (run.engine.compressionFollower.level, 0.0f);
    }
}

TEST (PowerAmpEngine, CompressionAmountGlidesWithinEachControlPeriod)
{
    CompressionRun run (0.0f);
    for (int i = 0; i < 64; ++i)
        run.step (0.0f);

    // A jump of the target: each control tick moves the amount one smoothing step, and within the
    // period the follower's amount climbs in sixteen equal parts, so it never steps at a tick.
    std::vector<float> amounts;
    for (int i = 0; i < 64 * 16; ++i)
    {
        run.step (100.0f);
        amounts.push_back (run.engine.compressionFollower.amount);
    }
    // The first tick makes the largest move, because each one covers a fixed share of what is
    // left: 100 * 0.013245 = 1.3245, or about 0.083 per sample. That bounds all later steps too.
    const float firstTickStep = 100.0f * run.engine.controlCoeff;
    float previous = 0.0f;
    for (size_t i = 0; i < amounts.size(); ++i)
    {
        ASSERT_GE (amounts[i], previous) << i;
        ASSERT_LE (amounts[i] - previous, firstTickStep / 16.0f * 1.001f + 1.0e-4f) << i;
        previous = amounts[i];
    }
    // 64 ticks cover 1 - (1 - 0.013245)^64, about 57 % of the way to 100.
    EXPECT_GT (amounts.back(), 40.0f);
}

namespace
{
// Renders the test signal through an engine at the given rate, with an edit to the parameters and one
// to the tone targets after each setParameters.
template <typename Edit, typename EditTargets>
std::vector<float> renderWith (double rate, Edit&& edit, EditTargets&& editTargets, int length = 4800)
{
    PowerAmpEngine e;
    e.prepare (rate, 64, 16, 32);
    auto p = voiced (1, false);
    edit (p);
    auto x = testSignal (length, 0);
    for (int start = 0; start < length; start += 64)
    {
        e.setParameters (p.controls, p.voicing);
        // The targets are edited after each setParameters because that call writes them anew. The
        // first chunk starts at its targets, so the edited values hold from the first sample.
        editTargets (e);
        float* io[] = { x.data() + start };
        e.setActiveChannels (1);
        e.process (io, 1, std::min (64, length - start));
    }
    return x;
}

void noTargetEdit (PowerAmpEngine&)
{
}

// One slot at one sample rate, with a frequency past one end of its design range. The top limits
// are 0.45 times the rate, for example 0.45 * 22050 = 9922.5 Hz; the bottom one is 10 Hz.
struct FrequencyLimitCase
{
    const char* name;
    double rate;
    int slot;
    float outside; // Hz far beyond the design limit
    float limit;   // the limit it is designed at
};
} // namespace

class PowerAmpToneFrequencyLimit : public ::testing::TestWithParam<FrequencyLimitCase>
{
};

// Beyond 10 Hz .. 0.45 fs a slot sounds exactly as it does at the limit; the input tight shelf takes
// its sqrt(G) factor after the limit, so a cut at the top limit still lands below it.
TEST_P (PowerAmpToneFrequencyLimit, FrequencyBeyondTheLimitIsDesignedAtTheLimit)
{
    const auto c = GetParam();
    const int freq = PowerAmpEngine::layout[c.slot].freq, gain = PowerAmpEngine::layout[c.slot].gain;
    // Renders with the slot held at the given frequency. The gain is set well away from 0 dB, so
    // the slot has an audible effect whatever the voicing asked for.
    auto at = [&] (float hz)
    {
        return renderWith (
            c.rate, [] (Parameters&) {},
            [&] (PowerAmpEngine& e)
            {
                e.toneTargets[freq] = std::log2 (hz);
                e.toneTargets[gain] = c.slot == PowerAmpEngine::inputTightShelf ? -12.0f : 9.0f;
            });
    };
    // Just past the limit and far past it are both designed at the limit itself.
    const bool above = c.outside > c.limit;
    // For a top limit of 14400 Hz this compares 20000 with 14544 Hz, both beyond it, and takes
    // 12960 Hz as the point inside. For the bottom limit of 10 Hz the near points are 9.9 and 11
    // Hz.
    const auto outside = at (c.outside), limit = at (c.limit * (above ? 1.01f : 0.99f)),
               inside = at (c.limit * (above ? 0.9f : 1.1f));
    ASSERT_EQ (outside.size(), limit.size());
    for (size_t i = 0; i < outside.size(); ++i)
        ASSERT_EQ (outside[i], limit[i]) << c.name << " sample " << i;
    // Without this check a slot that did nothing would pass the equality above.
    EXPECT_NE (inside, limit) << c.name << ": the slot does not reach the output";
}

INSTANTIATE_TEST_SUITE_P (
    Slots, PowerAmpToneFrequencyLimit,
    ::testing::Values (
        FrequencyLimitCase{ "PresencePostBelow", 48000.0, PowerAmpEngine::outputPresencePeak, 2.0f, 10.0f },
        FrequencyLimitCase{ "PresencePostAbove", 32000.0, PowerAmpEngine::outputPresencePeak, 20000.0f, 14400.0f },
        FrequencyLimitCase{ "ResonanceShelfBelow", 48000.0, PowerAmpEngine::outputShelf, 4.0f, 10.0f },
        FrequencyLimitCase{ "TightRestoreAbove", 22050.0, PowerAmpEngine::outputTightShelf, 12000.0f, 9922.5f },
        FrequencyLimitCase{ "InputTightShelfAbove", 32000.0, PowerAmpEngine::inputTightShelf, 20000.0f, 14400.0f },
        FrequencyLimitCase{ "InputDepthBelow", 44100.0, PowerAmpEngine::inputDepthPeak, 1.0f, 10.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

// The bell is off while its gain and its target are both within 0.001 dB of 0; switching off clears its state.
TEST (PowerAmpEngine, BellWithinAThousandthOfADecibelIsOffAndClearsItsState)
{
    auto withBell = [] (float db)
    {
        return renderWith (
            fs, [db] (Parameters& p) { p.voicing.bellDb = db; }, noTargetEdit);
    };
    const auto off = withBell (0.0f);
    // Both signs and the threshold itself count as off, while 0.0011 dB is just enough to change
    // the output.
    EXPECT_EQ (withBell (0.0005f), off);
    EXPECT_EQ (withBell (-0.001f), off);
    EXPECT_NE (withBell (0.0011f), off);

    PowerAmpEngine e;
    e.prepare (fs, 64, 16, 32);
    auto p = voiced (1, false);
    p.voicing.bellDb = 6.0f;
    auto x = testSignal (48000 * 4, 0);
    const int bellGain = PowerAmpEngine::layout[PowerAmpEngine::voicingBell].gain;
    bool sawState = false, switchedOff = false;
    for (int start = 0; start + 64 <= (int)x.size(); start += 64)
    {
        // The switch compares for equality, which works because 4800 is 75 blocks of 64.
        if (start == 4800)
            p.voicing.bellDb = 0.0005f;
        e.setParameters (p.controls, p.voicing);
        float* io[] = { x.data() + start };
        e.setActiveChannels (1);
        e.process (io, 1, 64);
        // The first 4800 samples only gather proof that the bell was running and had state to
        // clear.
        if (start < 4800)
            sawState = sawState || e.bellFilter.ic1[0] != 0.0f;
        // One tick after the glide has come within 0.001 dB the bell is off, with its state cleared.
        else if (std::abs (e.toneCurrents[bellGain]) <= 0.001f && switchedOff)
        {
            ASSERT_EQ (e.bellFilter.ic1[0], 0.0f) << start;
            ASSERT_EQ (e.bellFilter.ic2[0], 0.0f) << start;
        }
        // Set after the checks, so the zeros are demanded from the block after the one in which
        // the gain came into range.
        switchedOff = switchedOff || std::abs (e.toneCurrents[bellGain]) <= 0.001f;
    }
    EXPECT_TRUE (sawState);
    EXPECT_TRUE (switchedOff);
}

namespace
{

// The saturating stage step by step as it reads, one channel after the other, with its samples and loop states in
// T (float: the steps in single precision; double: nearly exact). The control values stay the engine's floats.
template <typename T> struct ReferenceLoop
{
    std::vector<T> x[2];
    // The level is shared by both channels, while the integrator and the previous output are kept
    // per channel.
    T integrator[2] = {}, previous[2] = {}, level = 0;

    // Starts from the engine's present state, so both loops continue from the same point; the
    // feedback state holds the two integrators first, then the two previous outputs.
    explicit ReferenceLoop (const PowerAmpEngine& e)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            integrator[ch] = e.feedbackState[ch];
            previous[ch] = e.feedbackState[2 + ch];
        }
        level = e.compressionFollower.level;
    }

    // e holds the control state; its osChannel and feedback states are not used.
    void saturate (PowerAmpEngine& e, int numChannels, int n, int phase)
    {
        auto& f = e.compressionFollower;
        f.level = (float)level;
        const int L = e.factor;
        for (int s = 0; s < n;)
        {
            // Position within the sixteen-sample control period; phase carries it over from the
            // calls before.
            const int q = (s + phase) % 16;
            if (q == 0)
            {
                // The old end values become the start of the new ramp before smoothing moves them,
                // so ramps join without a step.
                e.compAmountStart = e.compAmount;
                e.feedbackCoeffStart = e.feedbackCoeff;
                PowerAmpEngine::smooth (e.compAmount, e.compAmountTarget, e.controlCoeff);
                PowerAmpEngine::smooth (e.feedbackFreq, e.feedbackFreqTarget, e.controlCoeff);
                e.feedbackCoeff = e.feedbackCoefficient (e.feedbackFreq);
            }
            // Stops at the next tick or at the end of the block. With phase 5 the first stretch
            // covers samples 0 to 10.
            const int end = std::min (s - q + 16, n);
            // Looking at both ends keeps compression on through the period that ramps down to
            // zero; the level is cleared at the first stretch after it.
            const bool comp = e.compAmountStart > 0.0f || e.compAmount > 0.0f;
            if (e.compActive != 0 && ! comp)
                level = 0;
            e.compActive = comp ? 1 : 0;
            const bool compRamp = e.compAmountStart != e.compAmount;
            if (comp)
                f.configure (e.compAmount, e.voicing.compressionAttackMs, e.voicing.compressionReleaseMs);
            const bool fbRamp = e.feedbackCoeffStart != e.feedbackCoeff;

            for (int k = s * L; k < end * L; ++k)
            {
                // Ramp position counted in oversampled steps from the tick, not from the start of
                // the call. At factor 16 it runs from 1 / 256 to exactly 1, however the period is
                // cut into blocks.
                const float u = (float)(q * L + 1 + k - s * L) / (float)(16 * L);
                const auto j = (size_t)(k / L);
                const T sg = e.sagGain[j], sd = e.sagDrive[j], gf = e.gridFactor[j];
                if (compRamp)
                {
                    f.setAmount (e.compAmountStart + (e.compAmount - e.compAmountStart) * u);
                    f.setTimes (e.voicing.compressionAttackMs, e.voicing.compressionReleaseMs);
                }
                const T G = (T)0.5 * (T)(fbRamp ? e.feedbackCoeffStart + (e.feedbackCoeff - e.feedbackCoeffStart) * u
                                                : e.feedbackCoeff);
                // The reduction uses the level left by the previous sample. This keeps the
                // equation for the present sample quadratic, so it can be solved directly.
                const T hc = comp ? (T)1 / (level * (T)f.amount + (T)1) : (T)1;
                const T S = (T)1 + hc * G * gf;
                T peak = 0;
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    T& v = x[ch][(size_t)k];
                    // The part of the feedback already known is taken off the input here; the part
                    // that depends on the new output goes into S.
                    const T w = v - integrator[ch] - G * previous[ch];
                    const T a = std::abs (w) * sd;
                    T y = 0;
                    if (a > 0)
                    {
                        // Solves y * y + d * y - a = 0 for its positive root. The two forms are
                        // equal on paper, but each is used where it adds instead of subtracting
                        // nearly equal numbers. For a = 2 and S = 1.5, d = -0.5, r = 2.8723 and y
                        // = 1.68614, the b of the solver test above.
                        const T d = S - a;
                        const T r = std::sqrt (d * d + (T)4 * a);
                        y = d >= 0 ? (T)2 * a / (r + d) : (r - d) / (T)2;
                    }
                    const T z = (w < 0 ? (T)-1 : (T)1) * (y / ((T)1 + y));
                    const T o = z * sg * hc;
                    // The trapezoidal step needs both the old and the new output, so it has to
                    // come before previous is overwritten.
                    integrator[ch] += G * (previous[ch] + o);
                    previous[ch] = o;
                    v = o;
                    // The peak is taken before the reduction hc and over all channels, so both
                    // channels get the same compression.
                    peak = std::max (peak, std::abs (z * sg));
                }
                if (comp)
                    level += (peak - level) * (T)(peak > level ? f.attack : f.release);
            }
            s = end;
        }
    }
};

struct LoopCase
{
    const char* name;
    int tube;
    bool singleEnded;
    int channels;
    bool rampCompression, rampFeedback;
    // Scales the low tone only; the 3100 Hz tone keeps its amplitude of 0.3 in every case.
    float amplitude;
};

class SaturatingLoop : public ::testing::TestWithParam<LoopCase>
{
};

// The engine's loop (both channels in one register, the scaled root) against the steps as they read, over blocks that
// carry the state and cross control ticks: it stays as close to the nearly exact (double) loop as the steps in
// single precision do, so the rewrite changes rounding only.
TEST_P (SaturatingLoop, StaysAsCloseToTheExactLoopAsTheStepsInSinglePrecision)
{
    const auto& c = GetParam();
    PowerAmpEngine engine;
    engine.prepare (fs, 64, 16, 32);
    const auto p = voiced (c.tube, c.singleEnded);
    engine.setParameters (p.controls, p.voicing);
    engine.setActiveChannels (c.channels);
    std::vector<float> warm (64, 0.1f);
    float* io[] = { warm.data(), warm.data() };
    engine.process (io, c.channels, 64);
    // The push-pull cases run with compression and the single-ended ones without, which the case
    // names rely on.
    ASSERT_EQ (engine.compAmount > 0.0f, ! c.singleEnded);
    // Raising the targets after the warm-up block makes the amounts glide over the ticks that
    // follow, so the ramp paths are taken.
    if (c.rampCompression)
        engine.compAmountTarget = engine.compAmountTarget * 3.0f + 1.0f;
    if (c.rampFeedback)
        engine.feedbackFreqTarget *= 4.0f;

    // The copies start from identical state. Two of them only supply control values to the
    // reference loops, which change them as they run, so each loop needs its own.
    PowerAmpEngine singleControls = engine, exactControls = engine, split = engine;
    ReferenceLoop<float> single (engine);
    ReferenceLoop<double> exact (engine);
    const int L = engine.factor;
    for (int ch = 0; ch < 2; ++ch)
    {
        single.x[ch].resize (engine.osChannel[ch].size());
        exact.x[ch].resize (engine.osChannel[ch].size());
    }
    int phase = engine.controlPhase;
    double engineError = 0.0, singleError = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        // 23 and 64 share no factor, so 64 blocks in a row take every length from 1 to 64,
        // beginning 1, 24, 47, 6.
        const int n = 1 + (block * 23) % 64;
        for (int i = 0; i < n; ++i)
        {
            // The sag gain ranges from 0.2 to 1 and the grid factor from 0.9 to 1.02. They are
            // written straight into the engines because saturate is called without process.
            const float sg = 0.2f + 0.8f * (float)((block * 7 + i) % 11) / 10.0f;
            const float gf = 0.9f + 0.01f * (float)(i % 13);
            for (auto* e : { &engine, &singleControls, &exactControls, &split })
            {
                e->sagGain[(size_t)i] = sg;
                e->gridFactor[(size_t)i] = gf;
                e->sagDrive[(size_t)i] = gf / sg;
            }
        }
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < n * L; ++k)
            {
                const double t = (double)(block * 64 * L + k) / (fs * L);
                const float x = (float)(c.amplitude * std::sin (2.0 * M_PI * (97.0 + 31.0 * ch) * t) +
                                        0.3 * std::sin (2.0 * M_PI * 3100.0 * t));
                // The double loop gets the same rounded input as the others, so the differences
                // measured come from the arithmetic alone.
                engine.osChannel[ch][(size_t)k] = single.x[ch][(size_t)k] = split.osChannel[ch][(size_t)k] = x;
                exact.x[ch][(size_t)k] = x;
            }
        engine.saturate (c.channels, n, phase);
        // The same samples in two calls: what the loop carries between calls changes nothing.
        const int first = n / 3;
        split.saturate (c.channels, first, phase);
        // saturate reads from the start of its buffers, so the rest of the block and its control
        // values move down before the second call. The exact comparison below therefore covers
        // that second part.
        for (int ch = 0; ch < c.channels; ++ch)
            std::copy_n (split.osChannel[ch].begin() + first * L, (n - first) * L, split.osChannel[ch].begin());
        for (auto* v : { &split.sagGain, &split.sagDrive, &split.gridFactor })
            std::copy_n (v->begin() + first, n - first, v->begin());
        split.saturate (c.channels, n - first, (phase + first) % 16);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = first * L; k < n * L; ++k)
                ASSERT_EQ (split.osChannel[ch][(size_t)(k - first * L)], engine.osChannel[ch][(size_t)k])
                    << "block " << block << " sample " << k;
        single.saturate (singleControls, c.channels, n, phase);
        exact.saturate (exactControls, c.channels, n, phase);
        // The control phase is advanced by hand here, as the calls bypass process.
        phase = (phase + n) % 16;

        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < n * L; ++k)
            {
                const double truth = exact.x[ch][(size_t)k];
                engineError = std::max (engineError, std::abs (engine.osChannel[ch][(size_t)k] - truth));
                singleError = std::max (singleError, std::abs (single.x[ch][(size_t)k] - truth));
            }
    }
    EXPECT_LE (engineError, 1.5 * singleError + 1.0e-7) << "single-precision steps: " << singleError;
    // The states likewise; the integrators follow the input's scale, so their rounding does too.
    const auto close = [] (double ours, float steps, double truth)
    { return std::abs (ours - truth) <= 2.0 * std::abs (steps - truth) + 1.0e-6 * std::max (1.0, std::abs (truth)); };
    for (int ch = 0; ch < c.channels; ++ch)
    {
        EXPECT_TRUE (close (engine.feedbackState[ch], single.integrator[ch], exact.integrator[ch])) << ch;
        EXPECT_TRUE (close (engine.feedbackState[2 + ch], single.previous[ch], exact.previous[ch])) << ch;
    }
    EXPECT_TRUE (close (engine.compressionFollower.level, single.level, exact.level));
    if (c.channels == 1)
        EXPECT_EQ (engine.feedbackState[1], 0.0f);
}

// What the loop carries from its last sample is dropped when its state was changed from outside (a channel
// cleared, a reset): the next sample is then exactly what an engine without any carry computes.
TEST (PowerAmpEngine, SaturatingLoopDropsItsCarryWhenTheStateChangedFromOutside)
{
    for (const bool resetWhole : { false, true })
    {
        PowerAmpEngine engine;
        engine.prepare (fs, 64, 16, 32);
        const auto p = voiced (0, false);
        engine.setParameters (p.controls, p.voicing);
        engine.setActiveChannels (2);
        auto l = testSignal (64, 0), r = testSignal (64, 1);
        float* io[] = { l.data(), r.data() };
        engine.process (io, 2, 64);
        // The carry and the level only matter if the block left something behind, so this is
        // checked first.
        ASSERT_GT (engine.compressionFollower.level, 0.0f);

        if (resetWhole)
            engine.reset();
        else
            engine.setActiveChannels (1);
        // Both channels are active again in either case; after the drop the right one starts from
        // cleared state while the left one goes on.
        engine.setActiveChannels (2);
        PowerAmpEngine fresh = engine;
        // An engine with nothing carried: whatever the carry fields hold must not be read.
        fresh.loopCarried = 0;
        // Values this far off would show in the output at once if the loop read the carry despite
        // the cleared flag.
        fresh.loopShare[0] = fresh.loopShare[1] = fresh.loopZ[0] = fresh.loopZ[1] = 1000.0f;
        fresh.loopGain = fresh.loopOutScale = fresh.loopDivisor = 1000.0f;
        for (auto* e : { &engine, &fresh })
            for (int ch = 0; ch < 2; ++ch)
                std::fill (e->osChannel[ch].begin(), e->osChannel[ch].begin() + 64 * 16, 0.25f - 0.5f * (float)ch);
        // saturate is called directly on equal buffers from equal state, so any difference can
        // only come from the carried values.
        engine.saturate (2, 64, engine.controlPhase);
        fresh.saturate (2, 64, fresh.controlPhase);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 64 * 16; ++k)
                ASSERT_EQ (engine.osChannel[ch][(size_t)k], fresh.osChannel[ch][(size_t)k])
                    << (resetWhole ? "reset" : "channel cleared") << " channel " << ch << " sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (PowerAmpEngine, SaturatingLoop,
                          ::testing::Values (LoopCase{ "compressedStereo", 0, false, 2, false, false, 2.0f },
                                             LoopCase{ "uncompressedStereo", 0, true, 2, false, false, 2.0f },
                                             LoopCase{ "compressedMono", 2, false, 1, false, false, 2.0f },
                                             LoopCase{ "compressionRamp", 1, false, 2, true, false, 2.0f },
                                             LoopCase{ "feedbackRamp", 3, true, 2, false, true, 2.0f },
                                             LoopCase{ "hardDriveBothRootForms", 1, false, 2, true, true, 400.0f },
                                             LoopCase{ "quietInput", 0, false, 2, false, false, 1.0e-3f }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
