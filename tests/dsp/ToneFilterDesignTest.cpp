// Matched shelf, peak and first-order shelf designs against their analogue targets.
#include "dsp/ToneFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace kestrune::dsp;

namespace
{

// Evaluates the transfer function on the unit circle, with z1 standing for a delay of one sample
// and a0 taken as 1. At f = 0, z1 is 1 and the gain is the ratio of the coefficient sums; at fs /
// 2 it is -1 and the odd terms change sign. The phase is dropped.
double gainAt (const BiquadCoefficients& c, double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * f / fs);
    const auto z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// Pins the coefficients themselves, since gainAt sees magnitude alone and different filters can
// share one magnitude response.
void expectCoefficients (const BiquadCoefficients& c, double b0, double b1, double b2, double a1, double a2)
{
    EXPECT_NEAR (c.b0, b0, 1.0e-7);
    EXPECT_NEAR (c.b1, b1, 1.0e-7);
    EXPECT_NEAR (c.b2, b2, 1.0e-7);
    EXPECT_NEAR (c.a1, a1, 1.0e-7);
    EXPECT_NEAR (c.a2, a2, 1.0e-7);
}

// Both poles lie inside the unit circle exactly when these two inequalities hold. With a2 = 0 they
// reduce to |a1| < 1, and a pole on the circle fails.
bool stable (const BiquadCoefficients& c)
{
    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

} // namespace

TEST (ToneFilterDesign, FirstOrderLowShelfMatchesAnalogueAtNyquist)
{
    const auto c = designFirstOrderLowShelf (1000.0, 48000.0, 2.0);
    expectCoefficients (c, 1.04548088, -0.86852774, 0.0, -0.91152343, 0.0);
    EXPECT_NEAR (gainAt (c, 0.0, 48000.0), 2.0, 1.0e-9);
    // The corner sits at the geometric mean of the end gains 2 and 1. At Nyquist, 24 times the
    // corner, the analogue shelf gives sqrt((576 + 2) / (576 + 0.5)), about 1.0013, so the target
    // there is not exactly 1.
    EXPECT_NEAR (gainAt (c, 1000.0, 48000.0), std::sqrt (2.0), 1.0e-3);
    EXPECT_NEAR (gainAt (c, 24000.0, 48000.0), 1.0013, 1.0e-4);
}

TEST (ToneFilterDesign, MatchedPeakHasExactGainAtCentre)
{
    const auto c = designMatchedPeak (1000.0, 48000.0, 0.70710678, 2.0);
    expectCoefficients (c, 1.09226689, -1.83092481, 0.754277849, -1.81538453, 0.831004455);
    EXPECT_NEAR (gainAt (c, 0.0, 48000.0), 1.0, 1.0e-9);
    EXPECT_NEAR (gainAt (c, 1000.0, 48000.0), 2.0, 1.0e-9);
}

TEST (ToneFilterDesign, MatchedPeakCutIsTheInverseBoost)
{
    const auto boost = designMatchedPeak (2500.0, 48000.0, 1.3, 4.0);
    const auto cut = designMatchedPeak (2500.0, 48000.0, 1.3, 0.25);
    for (double f : { 20.0, 800.0, 2500.0, 9000.0, 23000.0 })
        EXPECT_NEAR (gainAt (cut, f, 48000.0) * gainAt (boost, f, 48000.0), 1.0, 1.0e-9) << f;
    // The products compare magnitudes, which a pole mirrored outside the circle could still
    // satisfy with a rescaled gain, so stability needs its own check.
    EXPECT_TRUE (stable (cut));
}

TEST (ToneFilterDesign, MatchedLowShelfBoost)
{
    const auto c = designMatchedLowShelf (100.0, 48000.0, 2.0, 0.70710678);
    expectCoefficients (c, 1.00384132, -1.98140363, 0.977901845, -1.98148851, 0.981658283);
    EXPECT_NEAR (gainAt (c, 0.0, 48000.0), 2.0, 1.0e-9);
    // With gain G and Q, the squared gain at the corner is (1 + E * G + G^2) / (2 + E), where E =
    // 1 / Q^2 - 2. Here E is 0, giving 5 / 2.
    EXPECT_NEAR (gainAt (c, 100.0, 48000.0), std::sqrt (2.5), 1.0e-6);
    EXPECT_NEAR (gainAt (c, 24000.0, 48000.0), 1.0, 1.0e-9);
}

TEST (ToneFilterDesign, MatchedLowShelfNearNyquistPassesRangeTest)
{
    // E for Q = 2 is -1.75, so the squared prototype is (u^2 - 7u + 16) / (u^2 - 1.75u + 1). It
    // starts at 16, tends to 1 and peaks in between near u = 0.82, which an endpoint check would
    // miss. At u = 1 it is 10 / 0.25 = 40, the corner value expected below.
    const double E = 1.0 / 4.0 - 2.0;
    const auto proto = rationalRange (1.0, E * 4.0, 16.0, 1.0, E, 1.0, 0.0, HUGE_VAL);
    EXPECT_NEAR (proto.maximum, 46.05, 0.01);
    const auto c = designMatchedLowShelf (10000.0, 48000.0, 4.0, 2.0);
    EXPECT_NEAR (gainAt (c, 10000.0, 48000.0), std::sqrt (40.0), 1.0e-6);
    EXPECT_NEAR (gainAt (c, 0.0, 48000.0), 4.0, 1.0e-9);
}

TEST (ToneFilterDesign, MatchedLowShelfCutInvertsTheBoost)
{
    const auto c = designMatchedLowShelf (100.0, 48000.0, 0.1, 3.0);
    // A cut to 0.1 mirrors a boost to 10: E = 1 / 9 - 2 gives a squared corner gain of 739 for the
    // boost, hence the reciprocal root.
    EXPECT_NEAR (gainAt (c, 100.0, 48000.0), 1.0 / std::sqrt (739.0), 1.0e-6);
    EXPECT_NEAR (gainAt (c, 0.0, 48000.0), 0.1, 1.0e-9);
    EXPECT_TRUE (stable (c));
}

TEST (ToneFilterDesign, UnityGainDesignsAreIdentity)
{
    // The gain is the last argument of the peak and first-order designs but the third of the
    // matched shelf.
    for (const auto& c :
         { designMatchedPeak (700.0, 48000.0, 0.9, 1.0), designMatchedLowShelf (700.0, 48000.0, 1.0, 0.7),
           designFirstOrderLowShelf (700.0, 48000.0, 1.0) })
        for (double f : { 0.0, 300.0, 700.0, 5000.0, 23999.0 })
            EXPECT_NEAR (gainAt (c, f, 48000.0), 1.0, 1.0e-6) << f;
}

TEST (ToneFilterDesign, FallbackShelfHasShelfGains)
{
    const auto c = designFallbackLowShelf (200.0, 48000.0, 3.0);
    EXPECT_NEAR (gainAt (c, 0.0, 48000.0), 3.0, 0.01);
    EXPECT_NEAR (gainAt (c, 20000.0, 48000.0), 1.0, 0.01);
    EXPECT_TRUE (stable (c));
    const auto flat = designFallbackLowShelf (200.0, 48000.0, 1.0);
    EXPECT_NEAR (gainAt (flat, 0.0, 48000.0), 1.0, 1.0e-3);
    EXPECT_TRUE (std::isfinite (flat.b0) && std::isfinite (flat.a1));
}

TEST (ToneFilterDesign, RationalRangeFindsInteriorExtremes)
{
    // (u^2 - 2u + 2) / 1 has its minimum 1 at u = 1.
    const auto r = rationalRange (1.0, -2.0, 2.0, 0.0, 0.0, 1.0, 0.0, 3.0);
    EXPECT_NEAR (r.minimum, 1.0, 1.0e-12);
    EXPECT_NEAR (r.maximum, 5.0, 1.0e-12);
    // The lower bound exceeds the upper one, so the range is empty and the result keeps its
    // inverted limits, minimum above maximum.
    const auto empty = rationalRange (1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 1.0);
    EXPECT_EQ (empty.minimum, 1.0e300);
    EXPECT_EQ (empty.maximum, -1.0e300);
}

TEST (ToneFilterDesign, NumeratorFromMagnitudeRealisesDcAndNyquist)
{
    // The first two inputs are squared gains at DC and Nyquist: 4 and 1 become coefficient sums of
    // 2 and 1.
    const auto n = numeratorFromMagnitude (4.0, 1.0, 0.0);
    EXPECT_NEAR (n.b0 + n.b1 + n.b2, 2.0, 1.0e-12);
    EXPECT_NEAR (n.b0 - n.b1 + n.b2, 1.0, 1.0e-12);
    const auto zero = numeratorFromMagnitude (0.0, 0.0, 0.0);
    // The exact comparison also rejects NaN, so an all-zero magnitude must not end in 0 / 0.
    EXPECT_EQ (zero.b2, 0.0);
}
