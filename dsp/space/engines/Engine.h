// Common interface of the reverb engines: fully wet stereo in, stereo out.
#pragma once

#include <cstdint>

namespace marrowind::space::engines
{

class Engine
{
public:
    virtual ~Engine() = default;
    virtual void reset() noexcept = 0;
    virtual void process (const float* inL, const float* inR, float* outL, float* outR,
                          int32_t numSamples) noexcept = 0;
};

} // namespace marrowind::space::engines
