// Float tolerance test, a library-free 2^x and matched filter designs.
#pragma once

#include "dsp/BiquadTdf2.h"

namespace kestrune::dsp
{

// True when a and b differ by no more than float rounding; NaN equals nothing.
bool approximatelyEqual (float a, float b) noexcept;
inline bool nearlyEqual (float a, float b) noexcept { return approximatelyEqual (a, b); }

// 2^x without tables or library calls; saturates to 0 and +inf, passes NaN.
double fastExp2 (double x) noexcept;

// e^y and x^y in terms of fastExp2.
inline constexpr double log2e = 1.4426950408889634;
inline double fastExp (double y) noexcept { return fastExp2 (y * log2e); }
double fastPow (double x, double y) noexcept;

// Impulse-invariant pole pair of an analogue second-order section; returns a2.
double matchedPolePair (double w, double Q, double& a1, double& a2) noexcept;

void designMatchedLowPass (BiquadTdf2& out, double f, double fs, double Q) noexcept;
void designMatchedFirstOrderLowPass (BiquadTdf2& out, double f, double fs) noexcept;

} // namespace kestrune::dsp
