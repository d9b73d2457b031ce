// Matched designs: impulse-invariant poles with numerators fitted to the analogue magnitude.
#include "dsp/ToneFilterDesign.h"

#include "dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{
namespace
{

// Designs low shelves and peaks as digital biquads. The matched designs take their poles from
// matchedPolePair, then solve for squared numerator magnitudes that meet the analogue response at
// chosen frequencies, and numeratorFromMagnitude turns those into coefficients. Cuts are built by
// inverting the matching boost. The matched shelf also compares its response range with the
// analogue one and falls back on a separate closed-form fit when they differ too much; the
// first-order shelf stands apart with direct formulas.
constexpr double pi = 3.14159265358979323846;

struct MatchedTerms
{
    double a1, a2, phi0, phi1, phi2, A0, A1, A2;
};

// The squared denominator magnitude is A0 * phi0 + A1 * phi1 + A2 * phi2, with phi1 = sin^2(w/2).
// A0 is its value at DC and A1 at Nyquist; at f = fs / 4 the phi terms are 0.5, 0.5 and 1.
MatchedTerms matchedTerms (double f, double fs, double q) noexcept
{
    MatchedTerms t{};
    const double w = 2.0 * pi * f / fs;
    matchedPolePair (w, q, t.a1, t.a2);
    const double s = std::sin (w / 2.0);
    t.phi1 = s * s;
    t.phi0 = 1.0 - t.phi1;
    t.phi2 = 4.0 * t.phi0 * t.phi1;
    t.A0 = (1.0 + t.a1 + t.a2) * (1.0 + t.a1 + t.a2);
    t.A1 = (1.0 - t.a1 + t.a2) * (1.0 - t.a1 + t.a2);
    t.A2 = -4.0 * t.a2;
    return t;
}

double rationalAt (double a, double b, double c, double d, double e, double f, double u) noexcept
{
    return (a * u * u + b * u + c) / (d * u * u + e * u + f);
}

} // namespace

// Solves b0 + b1 + b2 = sqrt(B0), b0 - b1 + b2 = sqrt(B1) and -4 * b0 * b2 = B2. Negative values
// under the roots count as 0, so an unreachable magnitude gives a nearby filter instead of NaN.
BiquadCoefficients numeratorFromMagnitude (double B0, double B1, double B2) noexcept
{
    BiquadCoefficients r;
    const double s0 = std::sqrt (std::max (B0, 0.0));
    const double s1 = std::sqrt (std::max (B1, 0.0));
    const double w = (s0 + s1) / 2.0;
    r.b0 = (w + std::sqrt (std::max (w * w + B2, 0.0))) / 2.0;
    r.b1 = (s0 - s1) / 2.0;
    r.b2 = r.b0 == 0.0 ? 0.0 : -B2 / (4.0 * r.b0);
    return r;
}

Range rationalRange (double a, double b, double c, double d, double e, double f, double lo, double hi) noexcept
{
    // An empty interval, or one that starts at NaN, returns this range with its minimum above its
    // maximum.
    Range r{ 1.0e300, -1.0e300 };
    if (std::isnan (lo) || lo > hi)
        return r;

    const auto include = [&r] (double v)
    {
        r.minimum = std::min (r.minimum, v);
        r.maximum = std::max (r.maximum, v);
    };
    const double atLo = rationalAt (a, b, c, d, e, f, lo);
    // The argument order matters: a NaN at lo stays in the range, so the comparisons in
    // designMatchedLowShelf fail and it uses the fallback.
    r.minimum = std::min (atLo, 1.0e300);
    r.maximum = std::max (atLo, -1.0e300);

    if (std::isinf (hi))
    {
        if (d != 0.0)
            include (a / d);
    }
    else
    {
        include (rationalAt (a, b, c, d, e, f, hi));
    }

    const auto includeInside = [&] (double u)
    {
        if (u >= lo && u <= hi)
            include (rationalAt (a, b, c, d, e, f, u));
    };
    // Inner extremes lie where the derivative is 0, at the roots of o * u^2 + rho * u + tau. When
    // o vanishes the equation is linear and has at most one root.
    const double o = a * e - b * d;
    const double rho = 2.0 * (a * f - c * d);
    const double tau = b * f - c * e;
    if (std::abs (o) < 1.0e-300)
    {
        if (std::abs (rho) > 1.0e-300)
            includeInside (-tau / rho);
    }
    else
    {
        const double disc = rho * rho - 4.0 * o * tau;
        if (disc >= 0.0)
        {
            const double root = std::sqrt (disc);
            includeInside ((-rho - root) / (2.0 * o));
            includeInside ((root - rho) / (2.0 * o));
        }
    }
    return r;
}

// Here 1 is Nyquist and x the corner. F0, F1 and F2 are the squared analogue response at Nyquist,
// x1 and x2, relative to 1 at DC.
ShelfFit fitShelfResponse (double x, double d) noexcept
{
    const double e = x * x * x * x;
    const double F0 = (e + d) / (e + 1.0 / d);

    const double x1 = x / std::sqrt (1.543 * x * x + 0.16);
    const double sn1 = std::sin (pi * x1 / 2.0);
    const double s1 = sn1 * sn1;
    const double x1p4 = x1 * x1 * x1 * x1;
    const double F1 = (x1p4 * d + e) / (x1p4 / d + e);

    const double x2 = x / std::sqrt (3.806 * x * x + 0.947);
    const double sn2 = std::sin (pi * x2 / 2.0);
    const double s2 = sn2 * sn2;
    const double x2p4 = x2 * x2 * x2 * x2;
    const double F2 = (x2p4 * d + e) / (x2p4 / d + e);

    const double r = s2 * s2 * (F0 - F2);
    const double t = (1.0 - s1) * (F1 - 1.0);
    const double v = (F2 - 1.0) * (1.0 - s2);
    const double q = s1 * s1 * (F0 - F1);

    // rp and tp solve the two linear equations that make the fitted curve pass through F1 and F2;
    // its form already fixes DC and Nyquist.
    const double rp = (r * t - v * q) / (s2 * v * q - r * s1 * t);
    const double tp = t * (1.0 + rp * s1) / q;

    ShelfFit fit{};
    fit.p3 = (rp - tp) / 4.0;
    const double fp = tp * F0;
    fit.p4 = (rp - fp) / 4.0;
    fit.p0 = (std::sqrt (std::max (tp, 0.0)) + 1.0) / 2.0;
    fit.p1 = (std::sqrt (std::max (fp, 0.0)) + 1.0) / 2.0;
    fit.p2 = (std::sqrt (std::max (fit.p0 * fit.p0 + fit.p3, 0.0)) + fit.p0) / 2.0;
    return fit;
}

BiquadCoefficients designFallbackLowShelf (double f, double fs, double gain) noexcept
{
    // At a gain of exactly 1 the curve is flat and the fit would divide 0 by 0, so d is moved
    // slightly away from 1.
    const double d = std::abs (1.0 - gain) < 1.0e-6 ? 1.00001 : 1.0 / gain;
    const ShelfFit p = fitShelfResponse (2.0 * f / fs, d);

    BiquadCoefficients r;
    r.a1 = (1.0 - p.p0) / p.p2;
    r.a2 = -p.p3 / (4.0 * p.p2 * p.p2);
    const double m = std::sqrt (std::max (p.p1 * p.p1 + p.p4, 0.0));
    const double c = (p.p1 + m) / 2.0;
    // p2 is the leading denominator coefficient before normalising. The factor 1 / d restores the
    // shelf gain, because the fit has unit gain at DC.
    const double k = 1.0 / (d * p.p2);
    r.b0 = c * k;
    r.b1 = (1.0 - p.p1) * k;
    r.b2 = -p.p4 / (4.0 * c) * k;
    return r;
}

BiquadCoefficients designMatchedLowShelf (double f, double fs, double gain, double q) noexcept
{
    if (gain > 0.0 && gain < 1.0)
    {
        const BiquadCoefficients boost = designMatchedLowShelf (f, fs, 1.0 / gain, q);
        const double g = 1.0 / boost.b0;
        const double h = std::abs (g * boost.b1);
        const double l = g * boost.b2;
        // Inverting the boost turns its zeros into poles. These bounds are the biquad stability
        // triangle; if they fail, the cut is designed directly below.
        if (h < 2.0 && h - 1.0 < l && l < 1.0)
            return { g, g * boost.a1, g * boost.a2, g * boost.b1, l };
    }

    const MatchedTerms t = matchedTerms (f, fs, q);
    const double B0 = gain * gain * t.A0;
    const double B1 = t.A1;
    // K is the squared analogue magnitude at f: q^2 = 0.5 and gain 2 give 2.5. B2 is then chosen
    // so that the digital filter has this value there.
    const double K = q * q * (gain - 1.0) * (gain - 1.0) + gain;
    const double B2 = ((t.A0 * t.phi0 + t.A1 * t.phi1 + t.A2 * t.phi2) * K - B0 * t.phi0 - B1 * t.phi1) / t.phi2;

    const double W = (std::sqrt (std::max (B1, 0.0)) + std::sqrt (std::max (B0, 0.0))) / 2.0;
    if (W * W + B2 > 0.0)
    {
        BiquadCoefficients r = numeratorFromMagnitude (B0, B1, B2);
        r.a1 = t.a1;
        r.a2 = t.a2;

        const double E = 1.0 / (q * q) - 2.0;
        // The prototype range runs over the squared frequency ratio from 0 to infinity, the design
        // range over cos(w) from -1 to 1.
        const Range proto = rationalRange (1.0, E * gain, gain * gain, 1.0, E, 1.0, 0.0, HUGE_VAL);
        const Range design =
            rationalRange (4.0 * r.b0 * r.b2, 2.0 * r.b1 * (r.b0 + r.b2), (r.b0 - r.b2) * (r.b0 - r.b2) + r.b1 * r.b1,
                           4.0 * r.a2, 2.0 * r.a1 * (1.0 + r.a2), (1.0 - r.a2) * (1.0 - r.a2) + r.a1 * r.a1, -1.0, 1.0);
        // Squared magnitudes may differ by a factor of 2, about 3 dB, at either extreme.
        if (design.maximum <= 2.0 * proto.maximum && design.minimum >= 0.5 * proto.minimum)
            return r;
    }
    return designFallbackLowShelf (f, fs, gain);
}

BiquadCoefficients designMatchedPeak (double f, double fs, double q, double gain) noexcept
{
    if (gain > 0.0 && gain < 1.0)
    {
        const BiquadCoefficients boost = designMatchedPeak (f, fs, q, 1.0 / gain);
        const double g = 1.0 / boost.b0;
        return { g, g * boost.a1, g * boost.a2, g * boost.b1, g * boost.b2 };
    }

    const MatchedTerms t = matchedTerms (f, fs, q);
    const double g2 = gain * gain;
    // R2 makes the slope of the response 0 at f, so the peak sits there. B2 sets its height to
    // gain, and B0 = A0 keeps DC at unity.
    const double R2 = g2 * (4.0 * (t.phi0 - t.phi1) * t.A2 + t.A1 - t.A0);
    const double B2 = ((t.A0 * t.phi0 + t.A1 * t.phi1 + 4.0 * t.phi0 * t.phi1 * t.A2) * g2 - R2 * t.phi1 - t.A0) /
                      (4.0 * t.phi1 * t.phi1);
    const double B1 = 4.0 * (t.phi1 - t.phi0) * B2 + R2 + t.A0;
    const double B0 = t.A0;

    BiquadCoefficients r = numeratorFromMagnitude (B0, B1, B2);
    r.a1 = t.a1;
    r.a2 = t.a2;
    return r;
}

BiquadCoefficients designFirstOrderLowShelf (double f, double fs, double gain) noexcept
{
    // Staying below Nyquist keeps the tangent finite and rho above 1, as the root below requires.
    const double fc = std::min (0.495 * fs, f);
    const double rho = (0.5 * fs / fc) * (0.5 * fs / fc);
    const double t = std::tan (pi * fc / fs);
    const double h = std::sqrt ((rho * gain + 1.0) / (rho - 1.0)) / t;
    // l is the analogue shelf's gain at Nyquist. The coefficients give exactly gain at DC and l at
    // Nyquist.
    const double l = std::sqrt ((rho + gain) * gain / (rho * gain + 1.0));
    const double n = 1.0 / (1.0 + h);

    BiquadCoefficients r;
    r.b0 = (gain + l * h) * n;
    r.b1 = (gain - l * h) * n;
    r.b2 = 0.0;
    r.a1 = (1.0 - h) * n;
    r.a2 = 0.0;
    return r;
}

} // namespace kestrune::dsp
