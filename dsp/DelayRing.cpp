// Delay ring sizing and its interpolated read.
#include "dsp/DelayRing.h"

#include <algorithm>

namespace kestrune
{

int64_t nextPowerOfTwo (int64_t n) noexcept
{
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void DelayRing::resize (int64_t minLength)
{
    const auto n = nextPowerOfTwo (minLength);
    buffer.assign ((size_t) n, 0.0f);
    mask = (int32_t) (n - 1);
    write = 0;
}

void DelayRing::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    write = 0;
}

float cubicRead (const DelayRing& ring, double delay) noexcept
{
    const auto n = (int32_t) delay;
    const double t = delay - (double) n;
    const uint32_t i = ring.write - (uint32_t) n;
    const double y0 = ring.at (i);
    const double yNewer = ring.at (i + 1u);
    const double y1 = ring.at (i - 1u);
    const double y2 = ring.at (i - 2u);
    const double c1 = 0.5 * (y1 - yNewer);
    const double c2 = yNewer - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - yNewer);
    return (float) (y0 + t * (c1 + t * (c2 + t * c3)));
}

} // namespace kestrune
