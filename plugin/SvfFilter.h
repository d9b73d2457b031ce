// Trapezoidal state-variable filter record, its nine designs, step and state scrubbers.
#pragma once

#include <cstdint>

namespace kestrune
{

// Response types of designBiquad.
enum BiquadType : int
{
    biquadBell = 0,
    biquadLowShelf = 1,
    biquadHighShelf = 2,
    biquadHighPass = 3,
    biquadLowPass = 4,
    biquadBandPass = 5,
    biquadNotch = 6,
    biquadAllPass = 7,
    biquadPassThrough = 8
};

struct SvfFilter
{
    static constexpr int maxChannels = 16;

    double sampleRate = 44100.0;
    int32_t channels = 2;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    float ic1[maxChannels] = {};
    float ic2[maxChannels] = {};

    // One sample on channel c (0..15): double arithmetic, states stored back as float.
    float processSample (int c, float x) noexcept
    {
        const double s1 = ic1[c], s2 = ic2[c], in = x;
        const double e = in - s2;
        const double band = a1 * s1 + a2 * e;
        const double low = s2 + a2 * s1 + a3 * e;
        ic1[c] = (float) (2.0 * band - s1);
        ic2[c] = (float) (2.0 * low - s2);
        return (float) (m0 * in + m1 * band + m2 * low);
    }
};

// Sets a1..a3 and m0..m2 for the type at the filter's sampleRate; states are left alone.
// Non-finite arguments fall back: frequency to 1 Hz, Q to 0.707, gain to 0 dB.
void designBiquad (SvfFilter& filter, int type, double frequencyHz, double q, double gainDb) noexcept;

// Zeroes non-finite states (both of a channel) and magnitudes below 1e-15, for the channels in use.
void flushFilterState (SvfFilter& filter) noexcept;

// Zeroes the states of all 16 channels.
void resetFilterBank (SvfFilter& filter) noexcept;

} // namespace kestrune
