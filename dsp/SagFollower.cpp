// One-pole coefficients of the supply-sag follower.
#include "dsp/SagFollower.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{
namespace
{

// Prepares the sag follower's settings: non-finite inputs are replaced first, because std::clamp
// would let a NaN through, then limited or turned into one-pole coefficients.
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// Times below 0.1 ms count as 0.1 ms, which bounds the exponent; 8 ms at 48 kHz gives 1 -
// exp(-1/384), about 0.0026.
float coefficient (float ms, double rate) noexcept
{
    const double seconds = std::max ((double)ms * 0.001, 0.0001);
    return (float)(1.0 - std::exp (-1.0 / (seconds * rate)));
}

} // namespace

void SagFollower::configure (float newAmount, float attackMs, float releaseMs, float newDepth) noexcept
{
    amount = std::clamp (finiteOr (newAmount, 0.0f), 0.0f, 1.0f);
    depth = std::clamp (finiteOr (newDepth, 0.0f), 0.0f, 0.9f);
    attack = coefficient (finiteOr (attackMs, 8.0f), rate);
    release = coefficient (finiteOr (releaseMs, 150.0f), rate);
}

} // namespace kestrune::dsp
