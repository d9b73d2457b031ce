// Peak follower of the saturating stage's compression.
#pragma once

namespace kestrune::dsp
{

class CompressionFollower
{
public:
    void configure (float newAmount, float newAttackMs, float newReleaseMs) noexcept;
    void setAmount (float newAmount) noexcept;
    // Recomputes a coefficient only when its clamped time changed.
    void setTimes (float newAttackMs, float newReleaseMs) noexcept;

    double rate = 0.0;
    float amount = 0.0f;
    float attack = 1.0f;
    float release = 1.0f;
    float attackMs = -1.0f;
    float releaseMs = -1.0f;
    float level = 0.0f;
};

} // namespace kestrune::dsp
