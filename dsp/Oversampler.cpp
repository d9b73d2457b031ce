// Kaiser-windowed sinc design and mirrored-ring polyphase filtering.
#include "dsp/Oversampler.h"

#include "plugin/DspMath.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double a) noexcept
{
    const double q = a * a / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term *= q / ((double)k * (double)k);
        sum += term;
        if (term < 1.0e-17 * sum)
            break;
    }
    return sum;
}

int roundUpToFour (int n) noexcept
{
    return (n + 3) & ~3;
}

// Four interleaved partial sums keep the rounding independent of the compiler's reassociation.
inline float dot (const float* a, const float* b, int n) noexcept
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int m = 0; m < n; m += 4)
    {
        s0 += a[m] * b[m];
        s1 += a[m + 1] * b[m + 1];
        s2 += a[m + 2] * b[m + 2];
        s3 += a[m + 3] * b[m + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

} // namespace

bool Oversampler::setup (int newFactor, int numChannels, int taps)
{
    if (newFactor < 2 || newFactor > 64 || taps < 4 || taps > 1024)
        return false;

    factor = newFactor;
    tapsPerPhase = taps;
    totalTaps = newFactor * taps;
    channels = std::clamp (numChannels, 1, 16);
    paddedTaps = roundUpToFour (taps);
    paddedTotal = roundUpToFour (totalTaps);

    const int n = totalTaps;
    const double beta = 9.0;
    const double i0Beta = besselI0 (beta);
    const double centre = (n - 1) / 2.0;
    const double fc = 0.9 * 0.5 / factor;

    prototype.assign ((size_t)paddedTotal, 0.0f);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = i - centre;
        const double ideal = std::abs (x) < 1.0e-9 ? 2.0 * fc : kestrune::sine (2.0 * pi * fc * x) / (pi * x);
        const double t = (2.0 * i - n + 1) / (double)(n - 1);
        const double a = beta * std::sqrt (std::max (1.0 - t * t, 0.0));
        const double tap = besselI0 (a) / i0Beta * ideal;
        prototype[(size_t)i] = (float)tap;
        sum += tap;
    }
    const auto norm = (float)(1.0 / sum);
    for (int i = 0; i < n; ++i)
        prototype[(size_t)i] *= norm;

    phases.assign ((size_t)factor * (size_t)paddedTaps, 0.0f);
    for (int p = 0; p < factor; ++p)
        for (int j = 0; j < taps; ++j)
            phases[(size_t)(p * paddedTaps + j)] = prototype[(size_t)(p + j * factor)];

    upHistory.assign ((size_t)channels * 2 * (size_t)paddedTaps, 0.0f);
    downHistory.assign ((size_t)channels * 2 * (size_t)paddedTotal, 0.0f);
    upPosition.assign ((size_t)channels, 0);
    downPosition.assign ((size_t)channels, 0);
    return true;
}

void Oversampler::clearHistory() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
    std::fill (upPosition.begin(), upPosition.end(), 0);
    std::fill (downPosition.begin(), downPosition.end(), 0);
}

void Oversampler::clearChannel (int ch) noexcept
{
    if (ch < 0 || ch >= channels)
        return;
    std::fill_n (upHistory.data() + (size_t)ch * 2 * (size_t)paddedTaps, 2 * paddedTaps, 0.0f);
    std::fill_n (downHistory.data() + (size_t)ch * 2 * (size_t)paddedTotal, 2 * paddedTotal, 0.0f);
    upPosition[(size_t)ch] = 0;
    downPosition[(size_t)ch] = 0;
}

void Oversampler::upsample (const float* const* input, int numChannels, int n, float* const* output) noexcept
{
    const int count = std::min (numChannels, channels);
    const int ringLength = paddedTaps;
    const auto gain = (float)factor;
    for (int ch = 0; ch < count; ++ch)
    {
        float* ring = upHistory.data() + (size_t)ch * 2 * (size_t)ringLength;
        int j = upPosition[(size_t)ch];
        const float* in = input[ch];
        float* out = output[ch];
        for (int k = 0; k < n; ++k)
        {
            j = j == 0 ? ringLength - 1 : j - 1;
            ring[j] = ring[j + ringLength] = in[k];
            const float* recent = ring + j;
            float* dst = out + (size_t)k * (size_t)factor;
            for (int p = 0; p < factor; ++p)
                dst[p] = gain * dot (recent, phases.data() + (size_t)(p * paddedTaps), paddedTaps);
        }
        upPosition[(size_t)ch] = j;
    }
}

void Oversampler::downsample (const float* const* input, int numChannels, int n, float* const* output) noexcept
{
    const int count = std::min (numChannels, channels);
    const int ringLength = paddedTotal;
    for (int ch = 0; ch < count; ++ch)
    {
        float* ring = downHistory.data() + (size_t)ch * 2 * (size_t)ringLength;
        int j = downPosition[(size_t)ch];
        const float* in = input[ch];
        float* out = output[ch];
        for (int k = 0; k < n; ++k)
        {
            const float* src = in + (size_t)k * (size_t)factor;
            for (int i = 0; i < factor; ++i)
            {
                j = j == 0 ? ringLength - 1 : j - 1;
                ring[j] = ring[j + ringLength] = src[i];
            }
            out[k] = dot (ring + j, prototype.data(), ringLength);
        }
        downPosition[(size_t)ch] = j;
    }
}

} // namespace kestrune::dsp
