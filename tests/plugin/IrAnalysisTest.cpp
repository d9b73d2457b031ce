// The smoothed blend response and the polarity check between the two slots' IRs.
#include "plugin/IrAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrune;

namespace
{
// The seed steps through a linear congruential sequence that wraps at 2^32, scaled to -0.5 up to
// 0.5 under an envelope falling by 0.5 % a sample. The sequence starts at delay, so one seed with
// two delays gives the same waveform shifted by a known number of samples.
std::vector<double> decayingNoise (size_t n, uint32_t seed, size_t delay = 0)
{
    std::vector<double> x (n, 0.0);
    double env = 1.0;
    for (size_t i = delay; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        x[i] = env * ((double) seed / 4294967296.0 - 0.5);
        env *= 0.995;
    }
    return x;
}

std::vector<float> toFloat (const std::vector<double>& x) { return { x.begin(), x.end() }; }
} // namespace

TEST (IrResponse, CoherentSumOfEqualIrsShowsThreeDecibels)
{
    const auto ir = toFloat (decayingNoise (2000, 7));
    std::vector<float> half (ir.size()), sum (ir.size());
    for (size_t i = 0; i < ir.size(); ++i)
    {
        half[i] = 0.5f * ir[i];
        sum[i] = half[i] + half[i];
    }
    AnalysisParameters p;
    const auto S = smoothedMagnitudeResponse (sum, 48000.0, p);
    const auto A = smoothedMagnitudeResponse (half, 48000.0, p);
    ASSERT_EQ (S.size(), 256u);
    // The sum has twice the amplitude of each half, 6.02 dB more, while the powers of two equal
    // halves add up to 3.01 dB more. The deviation is what remains, 10 log10 (4 / 2) = 3.01 dB.
    const auto curve = blendDeviation (S, A, A);
    for (double v : curve)
        ASSERT_NEAR (v, 10.0 * std::log10 (2.0), 1.0e-9);
}

// Silence has no finite level in decibels, so the response stops at a floor of -200 instead of
// giving minus infinity.
TEST (IrResponse, CancellingBlendGivesMinus200Bands)
{
    std::vector<float> silent (2000, 0.0f);
    const auto S = smoothedMagnitudeResponse (silent, 48000.0, {});
    for (double v : S)
        EXPECT_NEAR (v, -200.0, 1.0e-9);
}

TEST (IrResponse, DegenerateInputsGiveNothing)
{
    std::vector<float> seven (7, 1.0f), ok (100, 1.0f);
    EXPECT_TRUE (smoothedMagnitudeResponse (seven, 48000.0, {}).empty());
    EXPECT_TRUE (smoothedMagnitudeResponse (ok, 0.0, {}).empty());
    EXPECT_TRUE (smoothedMagnitudeResponse (ok, NAN, {}).empty());
    AnalysisParameters bad;
    bad.lowHz = 30000.0;
    bad.highHz = 40000.0;
    EXPECT_TRUE (smoothedMagnitudeResponse (ok, 48000.0, bad).empty()); // low above Nyquist
    // The upper edge is still 40000 Hz; a lower edge of zero is refused as well.
    bad.lowHz = 0.0;
    EXPECT_TRUE (smoothedMagnitudeResponse (ok, 48000.0, bad).empty());
}

// An impulse of 0.5 has the same level, about -6.02 dB, at all frequencies. Moving the peak to
// zero therefore moves the whole curve there.
TEST (IrResponse, ImpulseIsFlatAndNormaliseTakesThePeakToZero)
{
    std::vector<float> impulse (64, 0.0f);
    impulse[0] = 0.5f;
    AnalysisParameters p;
    p.normalise = true;
    const auto r = smoothedMagnitudeResponse (impulse, 48000.0, p);
    for (double v : r)
        EXPECT_NEAR (v, 0.0, 1.0e-9);
}

TEST (Alignment, OnsetStepsBackFromThePeak)
{
    std::vector<double> x (500, 0.0);
    // The threshold of -40 dB below a peak of 1.0 is 0.01, so the 0.02 samples from index 100 on
    // are above it. The expected onset, 92, is eight samples before the first of them.
    for (int i = 100; i < 500; ++i)
        x[(size_t) i] = (i == 120 ? 1.0 : 0.02);
    EXPECT_EQ (alignmentOnset (x, -40.0), 92);
    std::vector<double> early (50, 0.0);
    // Eight samples before index 3 would be negative, so the onset is held at 0. An IR of zeros
    // has no peak and also gives 0.
    early[3] = 1.0;
    EXPECT_EQ (alignmentOnset (early, -40.0), 0);
    EXPECT_EQ (alignmentOnset (std::vector<double> (10, 0.0), -40.0), 0);
}

TEST (Alignment, PolarityOfInvertedAndShiftedCopies)
{
    const auto a = decayingNoise (4000, 3, 200);
    auto neg = a;
    for (auto& v : neg)
        v = -v;
    // The third argument bounds the search to 240 samples either way. An exact negated copy
    // matches perfectly at lag 0, so the quality is 1 and the sign shows up in inverted alone.
    auto r = crossCorrelate (a, neg, 240);
    EXPECT_TRUE (r.inverted);
    EXPECT_NEAR (r.quality, 1.0, 1.0e-12);
    EXPECT_EQ (r.lag, 0.0);

    const auto c = compareMonoPolarity (a, neg, 48000.0);
    EXPECT_TRUE (c.valid);
    EXPECT_TRUE (c.inverted);
    EXPECT_FALSE (compareMonoPolarity (a, a, 48000.0).inverted);

    // Slot II later by 30 samples: best lag is +30, reported as slot II leading by -30.
    const auto late = decayingNoise (4000, 3, 230);
    r = crossCorrelate (a, late, 240);
    EXPECT_EQ (r.lag, -30.0);
}

TEST (Alignment, FarApartOrTooShortIrsAreNotCompared)
{
    const auto a = decayingNoise (4000, 3, 100);
    const auto far = decayingNoise (4000, 3, 100 + 288); // 6 ms at 48 kHz
    EXPECT_FALSE (compareMonoPolarity (a, far, 48000.0).valid);

    const std::vector<double> short63 (a.begin(), a.begin() + 63);
    EXPECT_FALSE (compareMonoPolarity (a, short63, 48000.0).valid);
    EXPECT_FALSE (compareMonoPolarity (a, a, 0.0).valid);
}

// The sum is divided by the number of channels, not by how many of them reach a sample. The last
// value is (1 + 0) / 2 = 0.5, and the length is that of the longest channel.
TEST (Alignment, MonoAverageZeroPadsShorterChannels)
{
    const auto m = monoAverage ({ { 1.0f, 1.0f, 1.0f }, { 1.0f } });
    ASSERT_EQ (m.size(), 3u);
    EXPECT_EQ (m[0], 1.0);
    EXPECT_EQ (m[2], 0.5);
}
