// Coefficient glide and state hygiene of the ramped biquad.
#include "dsp/RampedBiquad.h"

#include <cmath>

namespace kestrune::dsp
{

// Moves a biquad to a new design in sixteen equal coefficient steps and keeps its filter state
// clean. A new glide starts from the previous target, not the stepped coefficients, so rounding
// cannot accumulate. Calls are expected sixteen samples apart; sooner, the coefficients jump to
// the old target.
void RampedBiquad::setTarget (const BiquadCoefficients& next, bool immediate) noexcept
{
    if (immediate)
    {
        coeff = target = next;
        step = { 0.0, 0.0, 0.0, 0.0, 0.0 };
        return;
    }
    coeff = target;
    step = { (next.b0 - target.b0) * 0.0625, (next.b1 - target.b1) * 0.0625, (next.b2 - target.b2) * 0.0625,
             (next.a1 - target.a1) * 0.0625, (next.a2 - target.a2) * 0.0625 };
    target = next;
}

void RampedBiquad::settle() noexcept
{
    coeff = target;
    step = { 0.0, 0.0, 0.0, 0.0, 0.0 };
}

void RampedBiquad::clearState() noexcept
{
    clearChannel (0);
    clearChannel (1);
}

void RampedBiquad::clearChannel (int ch) noexcept
{
    s1[ch] = 0.0;
    s2[ch] = 0.0;
}

void RampedBiquad::flush() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        // Channels are checked separately, so a bad value in one does not silence the other.
        if (! std::isfinite (s1[ch]) || ! std::isfinite (s2[ch]))
        {
            clearChannel (ch);
            continue;
        }
        if (std::abs (s1[ch]) < 1.0e-30)
            s1[ch] = 0.0;
        if (std::abs (s2[ch]) < 1.0e-30)
            s2[ch] = 0.0;
    }
}

} // namespace kestrune::dsp
