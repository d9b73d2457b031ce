// Linear ramp, float tolerance, fastExp2 and the matched filter designs.
#include "dsp/DspHelpers.h"
#include "dsp/LinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

using namespace kestrune::dsp;

TEST (LinearRamp, ReachesTargetExactlyAfterLength)
{
    LinearRamp r;
    r.length = 1440;
    r.reset (1.0f);
    r.setTarget (0.0f);
    float v = 1.0f;
    // After 1439 of 1440 steps one step is left, so the value is near 1/1440. The next call must
    // return the target itself, without the rounding error gathered by repeated addition, and
    // later calls hold it.
    for (int i = 0; i < 1439; ++i)
        v = r.next();
    EXPECT_NEAR (v, 1.0f / 1440.0f, 1.0e-5f);
    EXPECT_EQ (r.next(), 0.0f);
    EXPECT_EQ (r.next(), 0.0f);
}

TEST (LinearRamp, TinyChangeStartsNoRampAndNewTargetRestartsFromCurrent)
{
    LinearRamp r;
    r.length = 100;
    r.reset (1.0f);
    // The sum rounds to the float next above 1, which counts as equal to the current value, so no
    // ramp is started.
    r.setTarget (1.0f + 1.0e-7f);
    EXPECT_FALSE (r.isRamping());

    r.reset (0.0f);
    r.setTarget (1.0f);
    for (int i = 0; i < 50; ++i)
        r.next();
    const float mid = r.current;
    // A new target takes the full 100 steps again instead of the 50 left over, and the step is
    // computed from the current value so the output does not jump.
    r.setTarget (0.5f);
    EXPECT_EQ (r.remaining, 100);
    EXPECT_NEAR (r.step, (0.5f - mid) / 100.0f, 1.0e-9f);
    for (int i = 0; i < 100; ++i)
        r.next();
    EXPECT_EQ (r.current, 0.5f);
}

TEST (LinearRamp, ZeroLengthJumps)
{
    LinearRamp r;
    // With no length to divide by, setTarget itself moves current to the target before next is
    // called.
    r.length = 0;
    r.setTarget (0.75f);
    EXPECT_EQ (r.current, 0.75f);
    EXPECT_EQ (r.next(), 0.75f);
}

TEST (Tolerance, MatchesTheTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float a, b; bool equal; };
    // One float step above 1 is equal and two are not. Near zero, 1.0e-39f passes because it is
    // subnormal, while 1.0e-30f is a normal number and fails. Equal infinities must match although
    // their difference is NaN.
    const Case cases[] = { { 1.0f, 1.0000001f, true },  { 1.0f, 1.0000002f, false }, { 0.0f, 1.0e-39f, true },
                           { inf, inf, true },          { inf, -inf, false },        { nan, nan, false },
                           { 2.0f, 2.0f, true },        { 0.0f, 1.0e-30f, false } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (approximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ (nearlyEqual (c.a, c.b), c.equal);
    }
}

TEST (FastExp2, ExactPowersRangeAndAccuracy)
{
    EXPECT_EQ (fastExp2 (10.0), 1024.0);
    // Doubles between 1 and 2 are spaced 2.22e-16 apart, so this allows an error of one step.
    EXPECT_NEAR (fastExp2 (0.5), 1.4142135623730951, 2.3e-16);
    EXPECT_EQ (fastExp2 (-1074.0), std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE (std::isinf (fastExp2 (1024.0)));
    // 2^-1075 is exactly half the smallest subnormal, and a tie rounds to the even neighbour,
    // which is 0.
    EXPECT_EQ (fastExp2 (-1075.0), 0.0);
    EXPECT_TRUE (std::isnan (fastExp2 (std::nan (""))));
    for (double x = -60.0; x < 60.0; x += 0.37)
        EXPECT_NEAR (fastExp2 (x) / std::exp2 (x), 1.0, 4.0e-16) << x;
}

TEST (FastExp2, JustAboveMinus1075RoundsUpToTheSmallestSubnormal)
{
    // 2^x lies above half the smallest subnormal there, so the correctly rounded result is that subnormal.
    const auto smallest = std::numeric_limits<double>::denorm_min();
    // At -1074.5 the true value is about 0.707 of the smallest subnormal, which rounds up to it.
    for (const double x : { std::nextafter (-1075.0, 0.0), -1074.9, -1074.75, -1074.5, std::nextafter (-1074.5, 0.0) })
    {
        EXPECT_EQ (fastExp2 (x), smallest) << x;
        EXPECT_EQ (fastExp2 (x), std::exp2 (x)) << x;
    }
    EXPECT_EQ (fastExp2 (std::nextafter (-1075.0, -2000.0)), 0.0);
}

namespace
{
double gainAt (const kestrune::BiquadTdf2& f, double hz, double fs)
{
    // This z is the one-sample delay, hence the negative angle, and the 1.0 in the denominator
    // stands for the normalised a0. At 0 Hz z is 1 and the gain is the ratio of coefficient sums.
    const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * hz / fs);
    const auto num = f.b0 + f.b1 * z + f.b2 * z * z;
    const auto den = 1.0 + f.a1 * z + f.a2 * z * z;
    return std::abs (num / den);
}
} // namespace

TEST (MatchedDesigns, FirstOrderLowPassMatchesPrototype)
{
    kestrune::BiquadTdf2 f;
    designMatchedFirstOrderLowPass (f, 1000.0, 48000.0);
    EXPECT_NEAR (gainAt (f, 0.0, 48000.0), 1.0, 1.0e-9);
    EXPECT_NEAR (gainAt (f, 1000.0, 48000.0), 0.70710678, 1.0e-6);
    // The analog prototype gives 1 / sqrt(1 + 24^2) = 0.04163 at 24 kHz. A plain bilinear design
    // would have a zero there, so this value tells the matched design apart.
    EXPECT_NEAR (gainAt (f, 24000.0, 48000.0), 0.0416305, 1.0e-6);
}

TEST (MatchedDesigns, SecondOrderLowPassHasGainQAtCorner)
{
    kestrune::BiquadTdf2 f;
    designMatchedLowPass (f, 5000.0, 48000.0, 2.0);
    EXPECT_NEAR (gainAt (f, 0.0, 48000.0), 1.0, 1.0e-9);
    // At the corner the second-order prototype's gain equals Q, so Q = 2 gives 2, about 6 dB.
    EXPECT_NEAR (gainAt (f, 5000.0, 48000.0), 2.0, 1.0e-6);
}
