// Smoothly interpolated random modulation source with a xorshift32 generator.
#pragma once

#include <cstdint>

namespace kestrune
{

inline uint32_t xorshift32 (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

struct RandomLfo
{
    uint32_t state = 1;
    uint32_t seed = 1;
    double sampleRate = 48000.0;
    double from = 0.0;
    double to = 0.0;
    double segmentBase = 0.5;  // seconds
    double segmentRange = 1.5; // seconds
    int32_t segmentLength = 1;
    int32_t position = 1;

    // Next value in [-1, 1); a new random target is drawn at each segment end.
    double next() noexcept;

    // Back to the seed, so that the next call starts a new segment from 0.
    void restart() noexcept
    {
        state = seed;
        from = to = 0.0;
        segmentLength = 1;
        position = 1;
    }
};

} // namespace kestrune
