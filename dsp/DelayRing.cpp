// Delay ring sizing.
#include "dsp/DelayRing.h"

#include <algorithm>

namespace kestrune
{

int64_t DelayRing::roundUpToPowerOfTwo (int64_t n) noexcept
{
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void DelayRing::resize (int64_t minLength)
{
    const auto n = roundUpToPowerOfTwo (minLength);
    buffer.assign ((size_t)n, 0.0f);
    mask = (int32_t)(n - 1);
    write = 0;
}

void DelayRing::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    write = 0;
}

} // namespace kestrune
