// Coefficient design and state scrubbing of the state-variable filter.
#include "plugin/SvfFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestrune
{

// Each case picks the weights with which processSample mixes input, band and low, and may adjust g
// or k; the shared lines at the end turn g and k into a1 to a3.
void designBiquad (SvfFilter& filter, int type, double frequencyHz, double q, double gainDb) noexcept
{
    // The fallback rate is used only for this design; filter.sampleRate keeps its value.
    const double fs = (std::isfinite (filter.sampleRate) && filter.sampleRate > 0.0) ? filter.sampleRate : 44100.0;
    if (std::isnan (frequencyHz))
        frequencyHz = 1.0;
    if (! std::isfinite (q))
        q = 0.707;
    if (! std::isfinite (gainDb))
        gainDb = 0.0;

    // Dividing by 40 makes A the square root of the linear gain: 20 dB gives A = 3.162 and A * A =
    // 10.
    const double A = std::pow (10.0, std::clamp (gainDb, -60.0, 60.0) / 40.0);
    // The ceiling, 21609 Hz at 44100 Hz, keeps tan short of its pole at half the rate. min comes
    // last, so the ceiling also wins at very low rates where it falls below 1 Hz.
    const double f = std::min (std::max (frequencyHz, 1.0), 0.49 * fs);
    double g = std::tan (M_PI * f / fs);
    q = std::max (q, 0.001);
    double k = 1.0 / q;
    const double sqrt2 = std::sqrt (2.0);

    switch (type)
    {
        case biquadBell:
            // At the centre frequency band has gain 1 / k, so the output is 1 + (A * A - 1) = A *
            // A, the full gain.
            k = 1.0 / (A * q);
            filter.m0 = 1.0;
            filter.m1 = k * (A * A - 1.0);
            filter.m2 = 0.0;
            break;
        case biquadLowShelf:
            // Both shelves use this fixed damping and ignore q.
            k = sqrt2;
            g = g / std::sqrt (A);
            filter.m0 = 1.0;
            filter.m1 = sqrt2 * (A - 1.0);
            filter.m2 = A * A - 1.0;
            break;
        case biquadHighShelf:
            k = sqrt2;
            g = g * std::sqrt (A);
            filter.m0 = A * A;
            filter.m1 = sqrt2 * (1.0 - A) * A;
            filter.m2 = 1.0 - A * A;
            break;
        case biquadHighPass:
            filter.m0 = 1.0;
            filter.m1 = -k;
            filter.m2 = -1.0;
            break;
        case biquadLowPass:
            filter.m0 = 0.0;
            filter.m1 = 0.0;
            filter.m2 = 1.0;
            break;
        case biquadBandPass:
            filter.m0 = 0.0;
            filter.m1 = k;
            filter.m2 = 0.0;
            break;
        case biquadNotch:
            filter.m0 = 1.0;
            filter.m1 = -k;
            filter.m2 = 0.0;
            break;
        case biquadAllPass:
            filter.m0 = 1.0;
            filter.m1 = -2.0 * k;
            filter.m2 = 0.0;
            break;
        case biquadPassThrough:
            filter.m0 = 1.0;
            filter.m1 = 0.0;
            filter.m2 = 0.0;
            break;
        default:
            break;
    }

    // Must follow the switch, which may have changed g and k.
    filter.a1 = 1.0 / (1.0 + g * (g + k));
    filter.a2 = g * filter.a1;
    filter.a3 = g * filter.a2;
}

void flushFilterState (SvfFilter& filter) noexcept
{
    const int n = std::clamp ((int) filter.channels, 0, SvfFilter::maxChannels);
    for (int c = 0; c < n; ++c)
    {
        float& s1 = filter.ic1[c];
        float& s2 = filter.ic2[c];
        // The two states feed each other in processSample, so one bad value would spread and never
        // decay; both are cleared together.
        if (! std::isfinite (s1) || ! std::isfinite (s2))
        {
            s1 = s2 = 0.0f;
            continue;
        }
        if (std::abs (s1) < 1.0e-15f)
            s1 = 0.0f;
        if (std::abs (s2) < 1.0e-15f)
            s2 = 0.0f;
    }
}

// Ignores the channels count, so channels brought into use later start from silence.
void resetFilterBank (SvfFilter& filter) noexcept
{
    std::fill (std::begin (filter.ic1), std::end (filter.ic1), 0.0f);
    std::fill (std::begin (filter.ic2), std::end (filter.ic2), 0.0f);
}

} // namespace kestrune
