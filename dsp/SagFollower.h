// Envelope follower of the supply sag.
#pragma once

namespace kestrune::dsp
{

class SagFollower
{
public:
    void configure (float newAmount, float attackMs, float releaseMs, float newDepth) noexcept;

    double rate = 48000.0;
    float level = 0.0f;
    float attack = 1.0f;
    float release = 1.0f;
    float amount = 0.0f;
    float depth = 0.0f;
};

} // namespace kestrune::dsp
