/*
 * Computes sine, cosine, tangent and base-2 logarithm with polynomials instead of the library
 * functions. The angle functions share one path: they turn away arguments out of range, strip
 * whole quarter turns, then choose a kernel and sign by quadrant. The logarithm splits the double
 * into exponent and mantissa and runs a series on the mantissa. Nothing here keeps state.
 */
#include "plugin/DspMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrune
{

namespace
{
constexpr double twoOverPi = 0.6366197723675814;
// pi/2 in three parts, largest first. The high part has few significant bits, so its product with
// a moderate k is exact and the subtraction keeps digits that a single rounded pi/2 would lose.
constexpr double piOver2Hi = 1.5707963267341256;
constexpr double piOver2Mid = 6.077100506303966e-11;
constexpr double piOver2Lo = 2.0222662487959506e-21;
constexpr double rangeLimit = 16777216.0; // 2^24

double quietNaN() noexcept { return std::numeric_limits<double>::quiet_NaN(); }
} // namespace

double reduceHalfPi (double x, int& quadrant) noexcept
{
    const double t = x * twoOverPi;
    // Rounds to the nearest quarter turn, which keeps r within about pi/4. For x = 5, t is 3.18, k
    // is 3 and r is about 0.288.
    const auto k = (int64_t) (t >= 0.0 ? std::trunc (t + 0.5) : std::trunc (t - 0.5));
    // The mask also works for negative k: -1 gives quadrant 3.
    quadrant = (int) (k & 3);
    const auto kd = (double) k;
    return ((x - kd * piOver2Hi) - kd * piOver2Mid) - kd * piOver2Lo;
}

double sinPoly (double r) noexcept
{
    const double r2 = r * r;
    double p = -1.0 / 1307674368000.0; // -1/15!
    p = p * r2 + 1.0 / 6227020800.0;
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    // r is added last so that a small r keeps its full precision.
    return r + (r2 * r) * p;
}

double cosPoly (double r) noexcept
{
    const double r2 = r * r;
    double p = 1.0 / 20922789888000.0; // 1/16!
    p = p * r2 - 1.0 / 87178291200.0;
    p = p * r2 + 1.0 / 479001600.0;
    p = p * r2 - 1.0 / 3628800.0;
    p = p * r2 + 1.0 / 40320.0;
    p = p * r2 - 1.0 / 720.0;
    p = p * r2 + 1.0 / 24.0;
    p = p * r2 - 1.0 / 2.0;
    p = p * r2 + 1.0;
    return p;
}

double sine (double x) noexcept
{
    // Written as a negated comparison so that NaN is caught too.
    if (! (std::abs (x) < rangeLimit))
        return quietNaN();

    int q = 0;
    const double r = reduceHalfPi (x, q);
    switch (q)
    {
        case 0: return sinPoly (r);
        case 1: return cosPoly (r);
        case 2: return -sinPoly (r);
        default: return -cosPoly (r);
    }
}

double cosine (double x) noexcept
{
    if (! (std::abs (x) < rangeLimit))
        return quietNaN();

    int q = 0;
    const double r = reduceHalfPi (x, q);
    switch (q)
    {
        case 0: return cosPoly (r);
        case 1: return -sinPoly (r);
        case 2: return -cosPoly (r);
        default: return sinPoly (r);
    }
}

double tangent (double x) noexcept
{
    if (! (std::abs (x) < rangeLimit))
        return quietNaN();

    int q = 0;
    const double r = reduceHalfPi (x, q);
    const double s = sinPoly (r), c = cosPoly (r);
    // An odd quarter turn changes the tangent to -cos / sin, while half turns change nothing, so
    // the lowest bit decides.
    return (q & 1) == 0 ? s / c : -(c / s);
}

double logBase2 (double x) noexcept
{
    if (std::isnan (x))
        return x;
    if (x < 0.0)
        return quietNaN();
    if (x == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (std::isinf (x))
        return x;
    // Scaling makes the value normal, so the recursion goes one level deep.
    if (x < 2.2250738585072014e-308) // subnormal
        return logBase2 (x * 18014398509481984.0) - 54.0; // 2^54

    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // Subtracting 1022 rather than 1023 fits a mantissa in [0.5, 1): 8 becomes 0.5 * 2^4.
    int e = (int) ((bits >> 52) & 0x7ff) - 1022;
    bits = (bits & ~(uint64_t { 0x7ff } << 52)) | (uint64_t { 1022 } << 52);
    double m;
    std::memcpy (&m, &bits, sizeof m);

    // Brings m near 1, where the series converges quickly. For 8, m becomes 1 and e becomes 3, so
    // s is 0 and the result is exactly 3.
    if (m < 0.7071067811865476)
    {
        m *= 2.0;
        e -= 1;
    }

    // Uses ln m = 2 (s + s^3/3 + s^5/5 + ...); the last factor, 1 / ln 2, converts to base 2.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 21.0;
    for (int k = 19; k >= 1; k -= 2)
        p = p * s2 + 1.0 / (double) k;
    return 2.0 * s * p * 1.4426950408889634 + (double) e;
}

} // namespace kestrune
