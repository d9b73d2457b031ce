// Structural recipe of one Tank engine and its custom output tap record.
#pragma once

#include <cstdint>

namespace kestrune::dsp
{

struct TankTap
{
    int32_t line = 0;  // 0 delay 1 L, 1 delay 1 R, 2 second allpass L, 3 second allpass R, 4 delay 2 L, 5 delay 2 R
    int32_t delay = 0; // reference samples at 29761 Hz
    float gainDb = 0.0f;
    float sign = 1.0f;
    float modMs = 0.0f; // 0 = plain read
};

struct TankPreset
{
    uint8_t useRandomLfo = 1;
    uint8_t useDenseDiffusion = 0;
    uint8_t useModulatedTank = 0;
    double size = 1.0;
    double excursionScale = 1.0;
    double modDepthMs = 1.0;
    double dampingScale = 1.0;
    double absorptionScale = 1.0;
    int32_t earlyCount = 0;
    double earlyWindowMs = 0.0;
    double earlyExponent = 0.5;
    int32_t clusterCount = 0;
    double clusterWindowMs = 0.0;
    double clusterOnsetMs = 0.0;
    double clusterDecayMs = 0.0;
    double clusterGain = 0.0;
    double clusterModMs = 0.0;
    double crossMix = 0.0;
    double diffusionScale = 1.0;
    double decayDiffusionScale = 1.0;
    double modRateScale = 1.0;
    double diffuserSizeScale = 1.0;
    double lowCrossfeed = 0.0;
    double decayDiffusion2 = -1.0;
    double clusterLfoPeriod = 1.0;
    int32_t tapsPerClusterLfo = 1;
    double dampingFloorHz = 0.0;
    const TankTap* leftTaps = nullptr;
    const TankTap* rightTaps = nullptr;
    int32_t customTapCount = 0;
    uint32_t seed = 0x51ED270Bu;

    // Places a damping frequency on this preset's scale.
    double mapDampingHz (double x) const noexcept;

    // The inverse of mapDampingHz on its logarithmic branch.
    double unmapDampingHz (double y) const noexcept;

    // The float nearest 8889.998, the corner of the damping map.
    static constexpr double mapCornerHz = 8889.998046875;
};

} // namespace kestrune::dsp
