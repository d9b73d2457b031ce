// Power-of-two float delay line with an ever-counting write position, and its cubic read.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrune
{

struct DelayRing
{
    std::vector<float> buffer;
    int32_t mask = 0;
    uint32_t write = 0; // counts up, wraps as an unsigned 32-bit counter

    // Sizes the ring to the smallest power of two >= minLength (at least 1), zeroed.
    void resize (int64_t minLength);

    void clear() noexcept;

    int32_t size() const noexcept { return (int32_t)buffer.size(); }

    // The smallest power of two >= n, 1 for n <= 1.
    static int64_t roundUpToPowerOfTwo (int64_t n) noexcept;

    // The value written d samples ago, before this sample's write.
    float readBefore (int32_t d) const noexcept { return buffer[(write - (uint32_t)d) & (uint32_t)mask]; }

    // The value written d samples ago, after this sample's write.
    float readAfter (int32_t d) const noexcept { return buffer[(write - (uint32_t)d - 1u) & (uint32_t)mask]; }

    float at (uint32_t position) const noexcept { return buffer[position & (uint32_t)mask]; }

    void push (float x) noexcept
    {
        buffer[write & (uint32_t)mask] = x;
        ++write;
    }
};

// Four-point Catmull-Rom read `delay` samples back (before this sample's write); delay >= 2.
inline float cubicRead (const DelayRing& ring, double delay) noexcept
{
    const auto n = (int32_t)delay;
    const double t = delay - (double)n;
    const uint32_t i = ring.write - (uint32_t)n;
    const double y0 = ring.at (i);
    const double yNewer = ring.at (i + 1u);
    const double y1 = ring.at (i - 1u);
    const double y2 = ring.at (i - 2u);
    const double c1 = 0.5 * (y1 - yNewer);
    const double c2 = yNewer - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - yNewer);
    return (float)(y0 + t * (c1 + t * (c2 + t * c3)));
}

} // namespace kestrune
