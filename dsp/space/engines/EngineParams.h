// Voice settings a reverb engine is configured with.
#pragma once

#include <cstdint>

namespace marrowind::space::engines
{

struct EngineParams
{
    double preDelayMs = 10.0;
    double lowCutHz = 150.0;
    double dampHz = 1100.0;
    double diffusion = 1.0;
    double modDepth = 1.0;
    int32_t lowCutSlope = 12;
    double highCutHz = 20000.0;
    int32_t highCutSlope = 6;
    double bassRatio = 1.0;
};

} // namespace marrowind::space::engines
