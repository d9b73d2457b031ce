// Smoothly interpolated random modulation source with a xorshift32 generator.
#pragma once

#include <cstdint>

namespace kestrune
{

struct RandomLfo
{
    // Marsaglia's generator, shifts 13 left, 17 right, 5 left.
    static uint32_t xorshift32 (uint32_t x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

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
    double next() noexcept
    {
        if (position >= segmentLength)
            startSegment();
        const double u = (double)position / (double)segmentLength;
        ++position;
        return from + (to - from) * (u * u * u * (u * (6.0 * u - 15.0) + 10.0));
    }

    void startSegment() noexcept
    {
        constexpr double scale = 1.0 / 4294967296.0;
        from = to;
        const uint32_t s1 = xorshift32 (state);
        to = (double)s1 * scale * 2.0 - 1.0;
        const uint32_t s2 = xorshift32 (s1);
        state = s2;
        const double samples = ((double)s2 * scale * segmentRange + segmentBase) * sampleRate;
        // A segment shorter than one sample (or a bad setting) would divide 0 by 0 in next().
        segmentLength = samples >= 1.0 ? (samples < 2.0e9 ? (int32_t)samples : 2000000000) : 1;
        position = 0;
    }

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
