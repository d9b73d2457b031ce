// Random LFO segments joined by the quintic smootherstep.
#include "dsp/RandomLfo.h"

namespace kestrune
{

double RandomLfo::next() noexcept
{
    constexpr double scale = 1.0 / 4294967296.0;
    if (position >= segmentLength)
    {
        from = to;
        const uint32_t s1 = xorshift32 (state);
        to = (double) s1 * scale * 2.0 - 1.0;
        const uint32_t s2 = xorshift32 (s1);
        state = s2;
        const double samples = ((double) s2 * scale * segmentRange + segmentBase) * sampleRate;
        // A segment shorter than one sample (or a bad setting) would divide 0 by 0 below.
        segmentLength = samples >= 1.0 ? (samples < 2.0e9 ? (int32_t) samples : 2000000000) : 1;
        position = 0;
    }
    const double u = (double) position / (double) segmentLength;
    ++position;
    return from + (to - from) * (u * u * u * (u * (6.0 * u - 15.0) + 10.0));
}

} // namespace kestrune
