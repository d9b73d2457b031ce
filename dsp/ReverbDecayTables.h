// Calibration tables mapping a decay time to a Tank feedback gain, per preset type and damping band.
#pragma once

#include <cstdint>

namespace kestrune::dsp::reverbtables
{

inline constexpr int32_t typeCount = 7;
inline constexpr int32_t gridCount = 11;
inline constexpr int32_t shortCount = 4;
inline constexpr int32_t bandCount = 8;

inline constexpr double bandEdges[bandCount] = { 1500, 2200, 3300, 5000, 7500, 11000, 16000, 20000 };

// Decay grid 0.4 x 25^(k/10) s and its continuation 0.4 x 25^(-(i+1)/10) s below 0.4 s.
double gridDecay (int32_t k) noexcept;
double shortDecay (int32_t i) noexcept;

// Gains at grid decay k (types 0..6) and at short decay i (types 4..6 only), eight band columns each.
const double* gainRow (int32_t type, int32_t k) noexcept;
const double* shortRow (int32_t type, int32_t i) noexcept;

} // namespace kestrune::dsp::reverbtables
