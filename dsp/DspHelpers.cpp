/*
 * Provides scalar maths and low-pass coefficient design, with no state kept between calls. Powers
 * are reduced to base 2, where the whole part of the exponent is built from bits and the remainder
 * comes from a short series. The filter designs fix the poles first, then choose two numerator
 * terms so that the gain is right at chosen frequencies, leaving b2 at zero.
 */
#include "dsp/DspHelpers.h"

#include "plugin/DspMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrune::dsp
{

bool approximatelyEqual (float a, float b) noexcept
{
    // Infinities match only an infinity of the same sign; subtracting them would give NaN.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const float d = std::abs (a - b);
    // Near zero a relative tolerance shrinks to nothing, so differences up to FLT_MIN pass
    // outright.
    if (d <= FLT_MIN)
        return true;
    const float m = std::abs (a) > std::abs (b) ? std::abs (a) : std::abs (b);
    return d <= FLT_EPSILON * m;
}

namespace
{
// Needs n >= -1074, as a lower value would make the subnormal shift count negative.
double exactPow2 (int n) noexcept
{
    if (n >= 1024)
        return std::numeric_limits<double>::infinity();

    uint64_t bits;
    if (n >= -1022)
        bits = (uint64_t) (n + 1023) << 52;
    else
        bits = uint64_t { 1 } << (n + 1074); // subnormal

    double r;
    std::memcpy (&r, &bits, sizeof r);
    return r;
}
} // namespace

double fastExp2 (double x) noexcept
{
    if (std::isnan (x))
        return x;
    if (x >= 1024.0)
        return std::numeric_limits<double>::infinity();
    if (x <= -1075.0)
        return 0.0;

    // Rounding to nearest keeps f within about 0.347 of zero, where the short series is accurate.
    // For x = 2.5, n is 3 and f is -0.3466, so the result is 8 * 0.7071 = 5.657.
    const double n = std::round (x); // halves away from zero
    const double f = (x - n) * 0.6931471805599453;

    // Taylor series of e^f through f^13/13!, Horner form.
    static constexpr double c[] = { 1.0,
                                    1.0,
                                    1.0 / 2.0,
                                    1.0 / 6.0,
                                    1.0 / 24.0,
                                    1.0 / 120.0,
                                    1.0 / 720.0,
                                    1.0 / 5040.0,
                                    1.0 / 40320.0,
                                    1.0 / 362880.0,
                                    1.0 / 3628800.0,
                                    1.0 / 39916800.0,
                                    1.0 / 479001600.0,
                                    1.0 / 6227020800.0 };
    double p = c[13];
    for (int k = 12; k >= 0; --k)
        p = p * f + c[k];

    if (n < -1074.0) // x in (-1075, -1074.5]: halved first, so the product rounds once, up to the smallest subnormal
        return exactPow2 (-1074) * (p * 0.5);
    return exactPow2 ((int) n) * p;
}

double fastPow (double x, double y) noexcept
{
    return fastExp2 (y * kestrune::logBase2 (x));
}

double matchedPolePair (double w, double Q, double& a1, double& a2) noexcept
{
    const double z = 1.0 / (2.0 * Q);
    a2 = std::exp (-2.0 * z * w);
    // Here z is the damping ratio and w is in radians per sample. Above 1 the poles are real, so
    // the cosine becomes a hyperbolic cosine.
    if (z <= 1.0)
        a1 = -2.0 * std::exp (-z * w) * std::cos (w * std::sqrt (1.0 - z * z));
    else
        a1 = -2.0 * std::exp (-z * w) * std::cosh (w * std::sqrt (z * z - 1.0));
    return a2;
}

void designMatchedLowPass (BiquadTdf2& out, double f, double fs, double Q) noexcept
{
    const double w = 2.0 * 3.141592653589793 * f / fs;
    double a1 = 0.0, a2 = 0.0;
    matchedPolePair (w, Q, a1, a2);

    const double sw = std::sin (w / 2.0);
    const double s = sw * sw;
    // A0 and A1 are the squared denominator at 0 Hz and at Nyquist. B1 is solved so that the gain
    // is 1 at 0 Hz and Q at f; it is held at zero or above for the square root below.
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    double B1 = ((A0 * (1.0 - s) + A1 * s + A2 * 4.0 * (1.0 - s) * s) * Q * Q - A0 * (1.0 - s)) / s;
    if (B1 < 0.0)
        B1 = 0.0;

    out.b0 = (std::sqrt (A0) + std::sqrt (B1)) / 2.0;
    out.b1 = std::sqrt (A0) - out.b0;
    out.b2 = 0.0;
    out.a1 = a1;
    out.a2 = a2;
}

void designMatchedFirstOrderLowPass (BiquadTdf2& out, double f, double fs) noexcept
{
    const double fc = std::min (f, 0.495 * fs);
    const double ratio = fs / (2.0 * fc);
    const double N = 1.0 / std::sqrt (1.0 + ratio * ratio);
    const double c = std::cos (2.0 * 3.141592653589793 * fc / fs);
    const double G = N * N * (1.0 - c) / 2.0;
    const double H = (1.0 + c) / 2.0;
    // Unity gain at 0 Hz, the analogue gain N at Nyquist and half power at fc leave K*p*p + F*p +
    // K = 0. Its roots are reciprocal, and dividing by R - F selects the one inside the unit
    // circle.
    const double F = 2.0 * (G - H) + c;
    const double K = G + H - 0.5;
    const double R = std::sqrt (std::max (0.0, F * F - 4.0 * K * K));
    const double p = (R - F) > 1.0e-12 ? 2.0 * K / (R - F) : 0.0;

    out.b0 = ((1.0 + p) * N + (1.0 - p)) / 2.0;
    out.b1 = ((1.0 - p) - (1.0 + p) * N) / 2.0;
    out.b2 = 0.0;
    out.a1 = -p;
    out.a2 = 0.0;
}

} // namespace kestrune::dsp
