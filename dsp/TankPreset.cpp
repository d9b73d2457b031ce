// The damping-frequency map of a Tank preset and its inverse.
#include "dsp/TankPreset.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{

// Maps damping frequencies by plain scaling from the corner up, and below it along a logarithmic
// curve that meets 1000 Hz at an input of 1500 Hz. The second method runs the same branches
// backwards, so a change to one needs its mirror in the other.
double TankPreset::mapDampingHz (double x) const noexcept
{
    const double s = dampingScale;
    const double f = mapCornerHz;
    const double xc = std::min (x, 20000.0);
    if ((s == 1.0 && absorptionScale == 1.0) || xc >= f)
        return std::max (dampingFloorHz, s * xc);

    const double t = std::log (f / std::max (1500.0, xc)) / std::log (f / 1500.0);
    return (s * f) * std::pow (1000.0 / (s * f), t);
}

double TankPreset::unmapDampingHz (double y) const noexcept
{
    const double s = dampingScale;
    const double f = mapCornerHz;
    if (s == 1.0 && absorptionScale == 1.0)
        return y;
    if (y >= s * f)
        return y / s;

    // t is 0 at the scaled corner and 1 at 1000 Hz, so y of 1000 or less gives 1500.
    const double t = std::log (std::max (1000.0, y) / (s * f)) / std::log (1000.0 / (s * f));
    return f * std::pow (f / 1500.0, -t);
}

} // namespace kestrune::dsp
