// Delay ring sizing and clearing.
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
    // With a power-of-two length, masking replaces the modulo: a minLength of 1000 gives 1024
    // slots and mask 1023.
    mask = (int32_t)(n - 1);
    write = 0;
    fresh = false;
}

void DelayRing::clear() noexcept
{
    write = 0;
    // An empty ring has no stale slots to hide.
    fresh = ! buffer.empty();
}

} // namespace kestrune
