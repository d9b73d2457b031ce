// Stereo biquad whose coefficients glide linearly to a new design over 16 samples.
#pragma once

#include "dsp/ToneFilterDesign.h"

namespace kestrune::dsp
{

class RampedBiquad
{
public:
    // Immediate: the design takes effect at once; otherwise the coefficients walk to it in 16 steps.
    void setTarget (const BiquadCoefficients& next, bool immediate) noexcept;
    // Lands on the latest design and stops gliding.
    void settle() noexcept;

    void advance() noexcept
    {
        coeff.b0 += step.b0;
        coeff.b1 += step.b1;
        coeff.b2 += step.b2;
        coeff.a1 += step.a1;
        coeff.a2 += step.a2;
    }

    float process (int ch, float input) noexcept
    {
        const auto x = (double)input;
        const double y = coeff.b0 * x + s1[ch];
        s1[ch] = coeff.b1 * x - coeff.a1 * y + s2[ch];
        s2[ch] = coeff.b2 * x - coeff.a2 * y;
        return (float)y;
    }

    void clearState() noexcept;
    void clearChannel (int ch) noexcept;
    // Non-finite states are cleared, tiny ones set to 0.
    void flush() noexcept;

    BiquadCoefficients coeff, step{ 0.0, 0.0, 0.0, 0.0, 0.0 }, target;
    double s1[2] = { 0.0, 0.0 };
    double s2[2] = { 0.0, 0.0 };
};

} // namespace kestrune::dsp
