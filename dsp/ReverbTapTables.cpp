// Tap tables drawn from a seeded xorshift32 sequence.
#include "dsp/ReverbTapTables.h"

#include "dsp/RandomLfo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrune
{

namespace
{
// Two to the power of -32, which maps a 32-bit draw to the range from 0 up to but not including 1.
constexpr double unitScale = 1.0 / 4294967296.0;

// Alternating signs shuffled by Fisher-Yates from the end; returns the generator state.
uint32_t shuffledSigns (int32_t n, int32_t seed, std::vector<float>& signs)
{
    signs.resize ((size_t)n);
    // An odd count has one more plus than minus: 5 gives three and two.
    for (int32_t i = 0; i < n; ++i)
        signs[(size_t)i] = (i % 2 == 0) ? 1.0f : -1.0f;

    // Xorshift never leaves 0, so a zero seed is replaced by 1.
    uint32_t x = seed == 0 ? 1u : (uint32_t)seed;
    for (int32_t i = n - 1; i >= 1; --i)
    {
        x = RandomLfo::xorshift32 (x);
        const auto j = (size_t)(x % (uint32_t)(i + 1));
        std::swap (signs[(size_t)i], signs[j]);
    }
    // The callers carry on from this state, so the order of draws decides the tables.
    return x;
}

void normalise (std::vector<float>& gains, double sum)
{
    // Scales the squares of the gains to a sum of 1; the lower limit avoids a division by zero for
    // an empty table.
    const double k = 1.0 / std::sqrt (std::max (1.0e-30, sum));
    for (auto& g : gains)
        g = (float)(g * k);
}
} // namespace

void buildReverbTable (int32_t count, double start, double end, int32_t seed, double exponent,
                       std::vector<int32_t>& positions, std::vector<float>& gains)
{
    const int32_t n = std::max<int32_t> (0, count);
    positions.assign ((size_t)n, 0);
    gains.assign ((size_t)n, 0.0f);
    std::vector<float> signs;
    uint32_t x = shuffledSigns (n, seed, signs);

    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j)
    {
        x = RandomLfo::xorshift32 (x);
        // Each point stays between 0.2 and 0.8 of its own cell, so the points ascend. For n = 10,
        // j = 3 lies from 0.32 to 0.38.
        const double e = ((double)x * unitScale * 0.6 + j + 0.2) / n;
        positions[(size_t)j] = (int32_t)((end - start) * e + start);
        // e is above 0 even for j = 0, so a negative exponent stays finite.
        const double g = std::pow (e, exponent);
        gains[(size_t)j] = (float)(signs[(size_t)j] * g);
        sum += g * g;
    }
    normalise (gains, sum);
}

void buildReverbTable2 (int32_t count, double start, double end, int32_t seed, ClusterEnvelope envelope,
                        std::vector<double>& positions, std::vector<float>& gains)
{
    const int32_t n = std::max<int32_t> (0, count);
    positions.assign ((size_t)n, 0.0);
    gains.assign ((size_t)n, 0.0f);
    std::vector<float> signs;
    uint32_t x = shuffledSigns (n, seed, signs);

    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j)
    {
        x = RandomLfo::xorshift32 (x);
        // Same jitter as in buildReverbTable, but the positions keep their fraction.
        const double g = ((double)x * unitScale * 0.6 + j + 0.2) / n;
        positions[(size_t)j] = (end - start) * g + start;
        // Flat up to the onset, then an exponential fall, both measured as fractions of the span:
        // onset 0.25 and tau 0.3 give about 0.37 at 0.55.
        const double h = g <= envelope.onset ? 1.0 : std::exp (-(g - envelope.onset) / envelope.tau);
        gains[(size_t)j] = (float)(signs[(size_t)j] * h);
        sum += h * h;
    }
    normalise (gains, sum);
}

} // namespace kestrune
