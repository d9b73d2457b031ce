// Library-free sine, cosine, tangent and base-2 logarithm for the DSP code.
#pragma once

namespace kestrune
{

// x = k * pi/2 + r, quadrant = k mod 4.
double reduceHalfPi (double x, int& quadrant) noexcept;

// Kernels for |r| <= pi/4.
double sinPoly (double r) noexcept;
double cosPoly (double r) noexcept;

// Full range for |x| < 2^24, NaN beyond.
double sine (double x) noexcept;
double cosine (double x) noexcept;
double tangent (double x) noexcept;

double logBase2 (double x) noexcept;

} // namespace kestrune
