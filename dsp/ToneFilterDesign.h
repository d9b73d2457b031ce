// Matched shelf and peak designs of the power-amp tone filters.
#pragma once

namespace kestrune::dsp
{

struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct ShelfFit
{
    double p0, p1, p2, p3, p4;
};

struct Range
{
    double minimum, maximum;
};

// Gain G below the corner, 1 above; falls back to a closed-form shelf when the matched fit strays.
BiquadCoefficients designMatchedLowShelf (double f, double fs, double gain, double q) noexcept;
// Unity gain at DC, gain G at f.
BiquadCoefficients designMatchedPeak (double f, double fs, double q, double gain) noexcept;
// First-order shelf: gain G at DC, 1 far above f.
BiquadCoefficients designFirstOrderLowShelf (double f, double fs, double gain) noexcept;
BiquadCoefficients designFallbackLowShelf (double f, double fs, double gain) noexcept;

ShelfFit fitShelfResponse (double x, double d) noexcept;
// Minimum-phase numerator whose squared magnitude is B0 + B1 ... as fitted at DC, Nyquist and the corner.
BiquadCoefficients numeratorFromMagnitude (double B0, double B1, double B2) noexcept;
// Extremes of (a u^2 + b u + c) / (d u^2 + e u + f) over lo <= u <= hi.
Range rationalRange (double a, double b, double c, double d, double e, double f, double lo, double hi) noexcept;

} // namespace kestrune::dsp
