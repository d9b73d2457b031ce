// Amount clamps and lazily made coefficients of the compression follower.
#include "dsp/CompressionFollower.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{
namespace
{

float clampTime (float ms, float fallback) noexcept
{
    // The lower limit of 0.01 ms keeps the divisor in coefficient above zero for a positive rate;
    // NaN and infinities take the fallback instead of a limit.
    return std::isfinite (ms) ? std::clamp (ms, 0.01f, 10000.0f) : fallback;
}

float coefficient (double rate, float ms) noexcept
{
    // One-pole smoothing coefficient: at 48000 Hz, 4 ms spans 192 samples, giving 1 - exp(-1/192),
    // about 0.0052. A rate not above zero yields 1.
    return rate > 0.0 ? (float)(1.0 - std::exp (-1.0 / (rate * 0.001 * (double)ms))) : 1.0f;
}

} // namespace

void CompressionFollower::configure (float newAmount, float newAttackMs, float newReleaseMs) noexcept
{
    setAmount (newAmount);
    setTimes (newAttackMs, newReleaseMs);
}

void CompressionFollower::setAmount (float newAmount) noexcept
{
    amount = std::isfinite (newAmount) ? std::clamp (newAmount, 0.0f, 100.0f) : 0.0f;
}

void CompressionFollower::setTimes (float newAttackMs, float newReleaseMs) noexcept
{
    const float a = clampTime (newAttackMs, 4.0f);
    const float r = clampTime (newReleaseMs, 19.0f);
    // The initial attackMs of -1 lies below the clamp range, so the first call computes the
    // coefficient.
    if (a != attackMs)
    {
        attack = coefficient (rate, a);
        attackMs = a;
    }
    if (r != releaseMs)
    {
        release = coefficient (rate, r);
        releaseMs = r;
    }
}

} // namespace kestrune::dsp
