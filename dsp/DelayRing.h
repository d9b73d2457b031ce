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
    // Set by clear until every slot has been written again: slots not rewritten since read as 0, so a clear
    // costs nothing on the audio thread whatever the ring's length.
    bool fresh = false;

    // Sizes the ring to the smallest power of two >= minLength (at least 1), zeroed.
    void resize (int64_t minLength);

    void clear() noexcept;

    int32_t size() const noexcept { return (int32_t)buffer.size(); }

    // The smallest power of two >= n, 1 for n <= 1.
    static int64_t roundUpToPowerOfTwo (int64_t n) noexcept;

    // The value written d samples ago, before this sample's write.
    float readBefore (int32_t d) const noexcept { return at (write - (uint32_t)d); }

    // The value written d samples ago, after this sample's write.
    float readAfter (int32_t d) const noexcept { return at (write - (uint32_t)d - 1u); }

    // After a clear the counter restarts at 0: while fresh, slots from the counter on were not written since.
    float at (uint32_t position) const noexcept
    {
        const uint32_t slot = position & (uint32_t)mask;
        return (fresh && slot >= write) ? 0.0f : buffer[slot];
    }

    void push (float x) noexcept
    {
        buffer[write & (uint32_t)mask] = x;
        ++write;
        if (fresh && write >= (uint32_t)buffer.size())
            fresh = false;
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
