// Kaiser-windowed sinc design and mirrored-ring polyphase filtering.
#include "dsp/Oversampler.h"

#include "plugin/CpuFeatures.h"
#include "plugin/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune::dsp
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double a) noexcept
{
    // Each term is the previous one times q / k^2. For a = 9, q is 20.25, so terms grow up to k =
    // 4 and shrink from k = 5; the loop ends once a term is too small to change the double sum.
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
    // Rounds 5 up to 8 and leaves 8 as it is. The kernels step four taps at a time, so row lengths
    // must be multiples of four.
    return (n + 3) & ~3;
}

typedef float Vec4 __attribute__ ((vector_size (16)));

inline Vec4 load (const float* p) noexcept
{
    // Copying through memcpy lets p have any float alignment, which matters because windows start
    // at arbitrary ring positions.
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline float sumLanes (Vec4 s) noexcept
{
    // The wider kernels must add lanes in this same grouping, since float addition is not
    // associative and another order could change the last bits.
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// Four interleaved partial sums keep the rounding independent of the compiler's reassociation.
inline float dot (const float* a, const float* b, int n) noexcept
{
    // Requires n to be a multiple of four; otherwise the last load would read past both arrays.
    // Callers pass the padded lengths, whose extra coefficients are zero.
    Vec4 s = {};
    for (int m = 0; m < n; m += 4)
        s += load (a + m) * load (b + m);
    return sumLanes (s);
}

// Four dot products of one window with four coefficient rows (rounded exactly as dot does each).
inline void dotRows4 (const float* a, const float* b0, const float* b1, const float* b2, const float* b3, int n,
                      float* out, float gain) noexcept
{
    Vec4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int m = 0; m < n; m += 4)
    {
        const Vec4 x = load (a + m);
        s0 += x * load (b0 + m);
        s1 += x * load (b1 + m);
        s2 += x * load (b2 + m);
        s3 += x * load (b3 + m);
    }
    // Gain is applied after the lanes are summed, matching the single-row path in upsample, so a
    // row's result does not depend on which path handled it.
    out[0] = gain * sumLanes (s0);
    out[1] = gain * sumLanes (s1);
    out[2] = gain * sumLanes (s2);
    out[3] = gain * sumLanes (s3);
}

// Four dot products of four windows, stride floats apart, with one coefficient row (rounded as dot does).
inline void dotWindows4 (const float* a, int stride, const float* b, int n, float* out) noexcept
{
    Vec4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    const float* a1 = a + stride;
    const float* a2 = a1 + stride;
    const float* a3 = a2 + stride;
    for (int m = 0; m < n; m += 4)
    {
        const Vec4 c = load (b + m);
        s0 += load (a + m) * c;
        s1 += load (a1 + m) * c;
        s2 += load (a2 + m) * c;
        s3 += load (a3 + m) * c;
    }
    out[0] = sumLanes (s0);
    out[1] = sumLanes (s1);
    out[2] = sumLanes (s2);
    out[3] = sumLanes (s3);
}

// 256-bit kernels for processors with AVX, chosen at run time. Each row or window keeps its own four lanes,
// summed in the same order as dot does: the results are bit for bit those of the 128-bit code.
typedef float Vec8 __attribute__ ((vector_size (32)));

// Code marked for AVX may run only on a processor that has it, so calls to the kernels built on
// these helpers must stay behind useAvx.
__attribute__ ((target ("avx"), always_inline)) inline Vec8 load8 (const float* p) noexcept
{
    Vec8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

__attribute__ ((target ("avx"), always_inline)) inline Vec8 join (const float* lo, const float* hi) noexcept
{
    // Places lo in lanes 0 to 3 and hi in lanes 4 to 7. Passing the same pointer twice repeats
    // four values for two rows or windows.
    return __builtin_shufflevector (load (lo), load (hi), 0, 1, 2, 3, 4, 5, 6, 7);
}

__attribute__ ((target ("avx"), always_inline)) inline void sumHalves (Vec8 s, float* out, float gain) noexcept
{
    out[0] = gain * ((s[0] + s[1]) + (s[2] + s[3]));
    out[1] = gain * ((s[4] + s[5]) + (s[6] + s[7]));
}

// All rows of one window: rows are paired, each pair's coefficients interleaved four by four.
__attribute__ ((target ("avx"))) void rowsAvx (const float* a, const float* paired, int pairs, int n, float gain,
                                               float* out) noexcept
{
    // One pair holds two rows of n coefficients, so the next pair starts 2 * n floats later.
    const size_t pairStride = 2 * (size_t)n;
    int q = 0;
    // Four pairs yield eight outputs per pass over the window; the loop below takes the remaining
    // pairs singly. A factor of 12 has six pairs: four here, then two.
    for (; q + 4 <= pairs; q += 4)
    {
        const float* b = paired + (size_t)q * pairStride;
        Vec8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
        for (int m = 0; m < n; m += 4)
        {
            const Vec8 x = join (a + m, a + m);
            s0 += x * load8 (b + 2 * m);
            s1 += x * load8 (b + pairStride + 2 * m);
            s2 += x * load8 (b + 2 * pairStride + 2 * m);
            s3 += x * load8 (b + 3 * pairStride + 2 * m);
        }
        sumHalves (s0, out + 2 * q, gain);
        sumHalves (s1, out + 2 * q + 2, gain);
        sumHalves (s2, out + 2 * q + 4, gain);
        sumHalves (s3, out + 2 * q + 6, gain);
    }
    for (; q < pairs; ++q)
    {
        const float* b = paired + (size_t)q * pairStride;
        Vec8 s0 = {};
        for (int m = 0; m < n; m += 4)
            s0 += join (a + m, a + m) * load8 (b + 2 * m);
        sumHalves (s0, out + 2 * q, gain);
    }
}

__attribute__ ((target ("avx"), always_inline)) inline Vec8 broadcast8 (float v) noexcept
{
    return Vec8{ v, v, v, v, v, v, v, v };
}

__attribute__ ((target ("avx"), always_inline)) inline void combine (Vec8 s0, Vec8 s1, Vec8 s2, Vec8 s3, float gain,
                                                                     float* dst) noexcept
{
    // This grouping mirrors sumLanes, with each register standing for one lane of eight different
    // phases.
    const Vec8 v = broadcast8 (gain) * ((s0 + s1) + (s2 + s3));
    std::memcpy (dst, &v, sizeof (v));
}

// All phases of one window, for factors that are multiples of eight: eight phases per register, taps transposed
// (tap-major, `factor` coefficients per tap). Phase p keeps four partial sums, tap m + i in partial i, combined as
// dot combines its lanes: bit for bit the 128-bit code, without summing lanes across a register.
__attribute__ ((target ("avx"))) void phasesAvx (const float* a, const float* transposed, int factor, int n, float gain,
                                                 float* out) noexcept
{
    int p = 0;
    // Sixteen phases share one set of broadcast samples per pass. A factor of 24 takes one such
    // pass and then one of eight below; a factor not divisible by eight would leave phases
    // unwritten.
    for (; p + 16 <= factor; p += 16)
    {
        Vec8 lo0 = {}, lo1 = {}, lo2 = {}, lo3 = {}, hi0 = {}, hi1 = {}, hi2 = {}, hi3 = {};
        const float* h = transposed + p;
        const size_t tapStride = (size_t)factor;
        // The coefficient pointer moves four taps at a time, which is 4 * factor floats in the
        // tap-major layout.
        for (int m = 0; m < n; m += 4, h += 4 * tapStride)
        {
            const Vec8 x0 = broadcast8 (a[m]), x1 = broadcast8 (a[m + 1]), x2 = broadcast8 (a[m + 2]),
                       x3 = broadcast8 (a[m + 3]);
            lo0 += x0 * load8 (h);
            hi0 += x0 * load8 (h + 8);
            lo1 += x1 * load8 (h + tapStride);
            hi1 += x1 * load8 (h + tapStride + 8);
            lo2 += x2 * load8 (h + 2 * tapStride);
            hi2 += x2 * load8 (h + 2 * tapStride + 8);
            lo3 += x3 * load8 (h + 3 * tapStride);
            hi3 += x3 * load8 (h + 3 * tapStride + 8);
        }
        combine (lo0, lo1, lo2, lo3, gain, out + p);
        combine (hi0, hi1, hi2, hi3, gain, out + p + 8);
    }
    for (; p + 8 <= factor; p += 8)
    {
        Vec8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
        const float* h = transposed + p;
        const size_t tapStride = (size_t)factor;
        for (int m = 0; m < n; m += 4, h += 4 * tapStride)
        {
            s0 += broadcast8 (a[m]) * load8 (h);
            s1 += broadcast8 (a[m + 1]) * load8 (h + tapStride);
            s2 += broadcast8 (a[m + 2]) * load8 (h + 2 * tapStride);
            s3 += broadcast8 (a[m + 3]) * load8 (h + 3 * tapStride);
        }
        combine (s0, s1, s2, s3, gain, out + p);
    }
}

// Eight windows, stride floats apart, with one coefficient row; out[w] is window w.
__attribute__ ((target ("avx"))) void windows8Avx (const float* a, int stride, const float* b, int n,
                                                   float* out) noexcept
{
    // Each sum holds two neighbouring windows, the even one in its low half: s0 covers windows 0
    // and 1, s3 covers 6 and 7.
    Vec8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    const size_t st = (size_t)stride;
    for (int m = 0; m < n; m += 4)
    {
        const Vec8 c = join (b + m, b + m);
        const float* x = a + m;
        s0 += join (x, x + st) * c;
        s1 += join (x + 2 * st, x + 3 * st) * c;
        s2 += join (x + 4 * st, x + 5 * st) * c;
        s3 += join (x + 6 * st, x + 7 * st) * c;
    }
    sumHalves (s0, out, 1.0f);
    sumHalves (s1, out + 2, 1.0f);
    sumHalves (s2, out + 4, 1.0f);
    sumHalves (s3, out + 6, 1.0f);
}

} // namespace

bool Oversampler::setup (int newFactor, int numChannels, int taps)
{
    // The limits are checked before anything is written. They also guarantee at least eight taps
    // in total, so the division by n - 1 below is never by zero.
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
    // The centre makes the taps symmetric and the phase linear. An even length puts it between two
    // taps: factor 4 with 16 taps per phase gives 64 taps and a centre of 31.5.
    const double centre = (n - 1) / 2.0;
    // Cutoff in cycles per oversampled sample, at 90 percent of the base-rate Nyquist frequency.
    // For factor 4 that is 0.1125, against a Nyquist of 0.125.
    const double fc = 0.9 * 0.5 / factor;

    prototype.assign ((size_t)paddedTotal, 0.0f);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = i - centre;
        // At x = 0 the sinc would divide zero by zero, so its limit 2 * fc is used. Only odd
        // lengths reach it, such as factor 3 with 5 taps, whose centre is tap 7.
        const double ideal = std::abs (x) < 1.0e-9 ? 2.0 * fc : kestrune::sine (2.0 * pi * fc * x) / (pi * x);
        // Maps the taps onto -1..1 for the Kaiser window. The max below stops rounding at the ends
        // from putting a negative value into the square root.
        const double t = (2.0 * i - n + 1) / (double)(n - 1);
        const double a = beta * std::sqrt (std::max (1.0 - t * t, 0.0));
        const double tap = besselI0 (a) / i0Beta * ideal;
        prototype[(size_t)i] = (float)tap;
        sum += tap;
    }
    // Scaling by the sum gives the prototype unity gain at 0 Hz, which is why downsample applies
    // no gain of its own.
    const auto norm = (float)(1.0 / sum);
    for (int i = 0; i < n; ++i)
        prototype[(size_t)i] *= norm;

    phases.assign ((size_t)factor * (size_t)paddedTaps, 0.0f);
    // Phase p takes every factor-th tap starting at p: with factor 4, phase 1 holds taps 1, 5, 9
    // and so on. Entries from taps up to paddedTaps stay zero.
    for (int p = 0; p < factor; ++p)
        for (int j = 0; j < taps; ++j)
            phases[(size_t)(p * paddedTaps + j)] = prototype[(size_t)(p + j * factor)];

    // Each ring is stored twice in a row, so a full window can be read from any position without
    // wrapping.
    upHistory.assign ((size_t)channels * 2 * (size_t)paddedTaps, 0.0f);
    // Rows in pairs, four coefficients of one row then four of the other, for the 256-bit kernel.
    pairedPhases.assign ((size_t)(factor / 2) * 2 * (size_t)paddedTaps, 0.0f);
    // With paddedTaps of 8, coefficient 0 of row 1 moves from index 8 to 4, and coefficient 4 of
    // row 0 from 4 to 8. An odd factor leaves its last row out of the pairs, and upsample computes
    // that row separately.
    for (int q = 0; q < factor / 2; ++q)
        for (int m = 0; m < paddedTaps; m += 4)
            for (int r = 0; r < 2; ++r)
                for (int i = 0; i < 4; ++i)
                    pairedPhases[(size_t)(q * 2 * paddedTaps + 2 * m + 4 * r + i)] =
                        phases[(size_t)((2 * q + r) * paddedTaps + m + i)];
    // Tap-major copy of the phases for factors that are multiples of eight.
    transposedPhases.clear();
    // Leaving this copy empty for other factors is also the signal by which upsample picks rowsAvx
    // instead of phasesAvx.
    if (factor % 8 == 0)
    {
        transposedPhases.assign ((size_t)paddedTaps * (size_t)factor, 0.0f);
        for (int p = 0; p < factor; ++p)
            for (int j = 0; j < paddedTaps; ++j)
                transposedPhases[(size_t)(j * factor + p)] = phases[(size_t)(p * paddedTaps + j)];
    }
    useAvx = cpuHasAvx();

    // Room for the windows of eight outputs at once: each is paddedTotal long, factor apart.
    downRingLength = paddedTotal + 7 * factor;
    // The seven extra strides keep the oldest of eight windows intact after all eight groups of
    // input have been written; a ring of only paddedTotal would already have overwritten its tail.
    downHistory.assign ((size_t)channels * 2 * (size_t)downRingLength, 0.0f);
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
    // Out-of-range channels are ignored. Both mirrored copies are cleared, as a window may span
    // the two.
    if (ch < 0 || ch >= channels)
        return;
    std::fill_n (upHistory.data() + (size_t)ch * 2 * (size_t)paddedTaps, 2 * paddedTaps, 0.0f);
    std::fill_n (downHistory.data() + (size_t)ch * 2 * (size_t)downRingLength, 2 * downRingLength, 0.0f);
    upPosition[(size_t)ch] = 0;
    downPosition[(size_t)ch] = 0;
}

void Oversampler::upsample (const float* const* input, int numChannels, int n, float* const* output) noexcept
{
    // Before a successful setup channels is 0, so the call does nothing. Input and output must not
    // overlap, because the first input sample's factor outputs would overwrite later input.
    const int count = std::min (numChannels, channels);
    const int ringLength = paddedTaps;
    // Each phase holds only about 1/factor of the prototype's unity sum, so multiplying by factor
    // restores the input level.
    const auto gain = (float)factor;
    const float* rows = phases.data();
    const size_t rowStride = (size_t)paddedTaps;
    for (int ch = 0; ch < count; ++ch)
    {
        float* ring = upHistory.data() + (size_t)ch * 2 * (size_t)ringLength;
        int j = upPosition[(size_t)ch];
        const float* in = input[ch];
        float* out = output[ch];
        for (int k = 0; k < n; ++k)
        {
            // The position runs backwards, so recent[m] is the sample from m steps ago and lines
            // up with coefficient m. With a ring of 16, stepping from 0 lands on 15 and the window
            // covers 15 to 30, partly in the mirror.
            j = j == 0 ? ringLength - 1 : j - 1;
            ring[j] = ring[j + ringLength] = in[k];
            const float* recent = ring + j;
            float* dst = out + (size_t)k * (size_t)factor;
            int p = 0;
            if (useAvx && ! transposedPhases.empty())
            {
                phasesAvx (recent, transposedPhases.data(), factor, paddedTaps, gain, dst);
                p = factor;
            }
            else if (useAvx)
            {
                rowsAvx (recent, pairedPhases.data(), factor / 2, paddedTaps, gain, dst);
                p = factor / 2 * 2;
            }
            // Handles what the wide kernels left: nothing for an even factor with AVX, one row for
            // an odd one, or all rows without AVX. A factor of 7 with AVX starts here at p = 6.
            for (; p + 4 <= factor; p += 4)
            {
                const float* r = rows + (size_t)p * rowStride;
                dotRows4 (recent, r, r + rowStride, r + 2 * rowStride, r + 3 * rowStride, paddedTaps, dst + p, gain);
            }
            for (; p < factor; ++p)
                dst[p] = gain * dot (recent, rows + (size_t)p * rowStride, paddedTaps);
        }
        upPosition[(size_t)ch] = j;
    }
}

void Oversampler::downsample (const float* const* input, int numChannels, int n, float* const* output) noexcept
{
    const int count = std::min (numChannels, channels);
    const int ringLength = downRingLength;
    const float* taps = prototype.data();
    for (int ch = 0; ch < count; ++ch)
    {
        float* ring = downHistory.data() + (size_t)ch * 2 * (size_t)ringLength;
        int j = downPosition[(size_t)ch];
        const float* in = input[ch];
        float* out = output[ch];
        const auto write = [&] (const float* src)
        {
            // Each output consumes factor input samples, written oldest first so that the newest
            // ends up at j.
            for (int i = 0; i < factor; ++i)
            {
                j = j == 0 ? ringLength - 1 : j - 1;
                ring[j] = ring[j + ringLength] = src[i];
            }
        };
        int k = 0;
        // All eight groups enter the ring before any output is written, so the sums come out
        // newest first and are reversed: sums[0] belongs to out[k + 7].
        for (; useAvx && k + 8 <= n; k += 8)
        {
            for (int q = 0; q < 8; ++q)
                write (in + (size_t)(k + q) * (size_t)factor);
            float sums[8];
            windows8Avx (ring + j, factor, taps, paddedTotal, sums);
            for (int q = 0; q < 8; ++q)
                out[k + q] = sums[7 - q];
        }
        // Takes the whole blocks without AVX, or a remaining group of four after the wide loop.
        for (; k + 4 <= n; k += 4)
        {
            // The newest window is at j; each older output's window starts factor samples further back.
            for (int q = 0; q < 4; ++q)
                write (in + (size_t)(k + q) * (size_t)factor);
            float sums[4];
            dotWindows4 (ring + j, factor, taps, paddedTotal, sums);
            out[k] = sums[3];
            out[k + 1] = sums[2];
            out[k + 2] = sums[1];
            out[k + 3] = sums[0];
        }
        // One to three leftover outputs use the same summation order, so results do not depend on
        // how the host splits its blocks.
        for (; k < n; ++k)
        {
            write (in + (size_t)k * (size_t)factor);
            out[k] = dot (ring + j, taps, paddedTotal);
        }
        // Saving the position lets the next call continue the same history.
        downPosition[(size_t)ch] = j;
    }
}

} // namespace kestrune::dsp
