// The Tank preset types of the reverb modes and the Hall and Room output tap tables.
#include "dsp/ReverbHost.h"

namespace kestrune::dsp
{

namespace
{
// The table carries no length of its own, so its size must agree with the customTapCount set in
// tankPreset.
constexpr TankTap hallLeft[10] = { { 1, 266, -5, 1, 0 },   { 0, 800, -3, -1, 0 }, { 1, 1300, -1, 1, 0 },
                                   { 0, 1990, -4, -1, 6 }, { 1, 2974, -1, 1, 6 }, { 0, 3700, 0, -1, 0 },
                                   { 3, 1913, 4, -1, 0 },  { 5, 1996, 4, 1, 6 },  { 2, 187, 3, -1, 0 },
                                   { 4, 1066, 4, -1, 0 } };
// Matches hallLeft entry by entry, with the first field swapped within the pairs 0/1, 2/3 and 4/5
// and a different second field. The other three fields are the same on both sides.
constexpr TankTap hallRight[10] = { { 0, 353, -5, 1, 0 },   { 1, 700, -3, -1, 0 }, { 0, 1450, -1, 1, 0 },
                                    { 1, 2111, -4, -1, 6 }, { 0, 3100, -1, 1, 6 }, { 1, 3400, 0, -1, 0 },
                                    { 2, 1228, 4, -1, 0 },  { 4, 2673, 4, 1, 6 },  { 3, 335, 3, -1, 0 },
                                    { 5, 121, 4, -1, 0 } };

// The last ten entries repeat the first two fields of hallLeft in order; three further entries
// come before them.
constexpr TankTap roomLeft[13] = { { 1, 150, -2, 1, 0 },  { 0, 420, -1, -1, 0 }, { 1, 600, 0, 1, 0 },
                                   { 1, 266, -4, 1, 0 },  { 0, 800, -1, -1, 0 }, { 1, 1300, -1, 1, 0 },
                                   { 0, 1990, 0, -1, 0 }, { 1, 2974, 0, 1, 0 },  { 0, 3700, 0, -1, 0 },
                                   { 3, 1913, 7, -1, 0 }, { 5, 1996, 7, 1, 0 },  { 2, 187, 3, -1, 0 },
                                   { 4, 1066, 6, -1, 0 } };
constexpr TankTap roomRight[13] = { { 0, 190, -2, 1, 0 },  { 1, 480, -1, -1, 0 }, { 0, 650, 0, 1, 0 },
                                    { 0, 353, -4, 1, 0 },  { 1, 700, -1, -1, 0 }, { 0, 1450, -1, 1, 0 },
                                    { 1, 2111, 0, -1, 0 }, { 0, 3100, 0, 1, 0 },  { 1, 3400, 0, -1, 0 },
                                    { 2, 1228, 7, -1, 0 }, { 4, 2673, 7, 1, 0 },  { 3, 335, 3, -1, 0 },
                                    { 5, 121, 3, -1, 0 } };
} // namespace

TankPreset ReverbHost::tankPreset (int32_t type) noexcept
{
    // Starts from the defaults of TankPreset; each case overrides only what differs.
    TankPreset p;
    switch (type)
    {
        case 1: p.useDenseDiffusion = 1; break;
        // Used by mode 4, for which prepare then also sets modDepthMs and modRateScale.
        case 2: p.useModulatedTank = 1; break;
        case 3:
            p.useDenseDiffusion = 1;
            p.useModulatedTank = 1;
            break;
        case 4:
            p.size = 1.1;
            p.excursionScale = 0.0;
            // Also divides dampingFloorHz in configureTank, so changing it moves the band at which
            // the gain tables are read.
            p.dampingScale = 0.27;
            p.absorptionScale = 0.18;
            p.diffusionScale = 0.5;
            p.decayDiffusionScale = 0.6;
            // Not negative, so configureTank uses it as it stands instead of deriving it from the
            // decay.
            p.decayDiffusion2 = 0.3;
            p.dampingFloorHz = 2000.0;
            p.leftTaps = hallLeft;
            p.rightTaps = hallRight;
            // Has to equal the length of both tables assigned above.
            p.customTapCount = 10;
            break;
        case 5:
            p.useModulatedTank = 1;
            p.size = 0.5;
            p.excursionScale = 0.5;
            p.dampingScale = 0.55;
            p.absorptionScale = 0.6;
            // This type sets cluster values and leaves the custom taps at their defaults.
            p.clusterCount = 12;
            p.clusterWindowMs = 60.0;
            p.clusterOnsetMs = 15.0;
            p.clusterDecayMs = 18.0;
            p.clusterGain = 1.9;
            p.clusterModMs = 3.0;
            p.crossMix = 0.09;
            p.diffusionScale = 0.5;
            p.modRateScale = 2.0;
            p.clusterLfoPeriod = 2.0;
            p.tapsPerClusterLfo = 4;
            // With the scale of 0.55 the floor corresponds to a setting of about 3636 Hz.
            p.dampingFloorHz = 2000.0;
            break;
        case 6:
            // The damping scale stays at its default here, unlike in types 4 and 5.
            p.size = 0.9;
            p.excursionScale = 0.0;
            p.absorptionScale = 0.19;
            p.decayDiffusionScale = 0.5;
            p.decayDiffusion2 = 0.25;
            p.dampingFloorHz = 2000.0;
            p.leftTaps = roomLeft;
            p.rightTaps = roomRight;
            // Three more than for type 4, in step with the longer tables.
            p.customTapCount = 13;
            break;
        // Unknown types return the plain defaults.
        default: break;
    }
    return p;
}

} // namespace kestrune::dsp
