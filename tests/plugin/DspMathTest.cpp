// The program's own sine, cosine, tangent and base-2 logarithm.
#include "plugin/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

// Checks chosen edge values first, then sweeps the functions against the standard library within
// tight tolerances.
TEST (DspMath, EdgeCasesFromTheTable)
{
    EXPECT_NEAR (sine (M_PI / 2.0), 1.0, 2.3e-16);
    EXPECT_NEAR (cosine (M_PI), -1.0, 2.3e-16);
    EXPECT_TRUE (std::isnan (sine (16777216.0)));
    EXPECT_TRUE (std::isnan (cosine (std::nan (""))));
    EXPECT_TRUE (std::isnan (tangent (std::numeric_limits<double>::infinity())));

    int q = 0;
    // -0.8 is nearest to minus one quarter turn, so the remainder is about 0.7708 and the quadrant
    // -1 wraps to 3.
    const double r = reduceHalfPi (-0.8, q);
    EXPECT_EQ (q, 3);
    EXPECT_NEAR (r, -0.8 + M_PI / 2.0, 1.0e-15);
}

TEST (DspMath, TrigMatchesLibraryOverManyPeriods)
{
    for (double x = -1000.0; x < 1000.0; x += 0.0137)
    {
        ASSERT_NEAR (sine (x), std::sin (x), 1.0e-14) << x;
        ASSERT_NEAR (cosine (x), std::cos (x), 1.0e-14) << x;
    }
    // Compared as a ratio, because the tangent grows steeply towards a quarter turn.
    for (double x = -1.5; x < 1.5; x += 0.01)
        ASSERT_NEAR (tangent (x) / std::tan (x), 1.0, 1.0e-13) << x;
}

TEST (DspMath, LogBase2)
{
    EXPECT_EQ (logBase2 (8.0), 3.0);
    EXPECT_NEAR (logBase2 (0.05), -4.321928094887363, 1.0e-15);
    EXPECT_TRUE (std::isinf (logBase2 (0.0)) && logBase2 (0.0) < 0.0);
    EXPECT_TRUE (std::isnan (logBase2 (-1.0)));
    // This input is subnormal, below the smallest normal double of 2^-1022, so its exponent field
    // alone does not give the answer.
    EXPECT_EQ (logBase2 (std::ldexp (1.0, -1070)), -1070.0);
    for (double x = 1.0e-300; x < 1.0e300; x *= 7.3)
        ASSERT_NEAR (logBase2 (x), std::log2 (x), 1.0e-12 * std::max (1.0, std::abs (std::log2 (x)))) << x;
}
