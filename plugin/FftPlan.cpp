// FFTW single-precision real transforms in the split spectrum layout.
#include "plugin/FftPlan.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace kestrune
{

namespace
{

std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

struct SharedPlans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

// One forward and one inverse plan per size for the whole process, made on first use and kept: FFTW's
// new-array execute runs one plan on any buffers of the same alignment, from several threads at once,
// so every FftPlan of a size shares them and a later prepare of that size plans nothing.
SharedPlans sharedPlans (int n, float* in, fftwf_complex* spectrum, float* out)
{
    static SharedPlans plans[32];
    int log2 = 0;
    while ((1 << log2) < n)
        ++log2;
    std::lock_guard<std::mutex> guard (plannerLock());
    auto& p = plans[log2];
    // Estimated plans run within a few percent of measured ones at these sizes, cost no planning
    // time and give the same plan, and so the same rounding, in every instance.
    if (p.forward == nullptr)
        p.forward = fftwf_plan_dft_r2c_1d (n, in, spectrum, FFTW_ESTIMATE);
    if (p.inverse == nullptr)
        p.inverse = fftwf_plan_dft_c2r_1d (n, spectrum, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    return p;
}

typedef float Vec4 __attribute__ ((vector_size (16)));

inline Vec4 load (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Vec4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

typedef float Vec8 __attribute__ ((vector_size (32)));

__attribute__ ((target ("avx"), always_inline)) inline Vec8 load8 (const float* p) noexcept
{
    Vec8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

__attribute__ ((target ("avx"), always_inline)) inline void store8 (float* p, Vec8 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

// The bins 0 .. h - 1 of multiplyAccumulate eight at a time; every bin is rounded as in the 128-bit loop.
__attribute__ ((target ("avx"))) void multiplyAccumulateAvx (const float* a, const float* b, float* acc, int h) noexcept
{
    for (int k = 0; k < h; k += 8)
    {
        const Vec8 ar = load8 (a + k), ai = load8 (a + h + k), br = load8 (b + k), bi = load8 (b + h + k);
        store8 (acc + k, load8 (acc + k) + (ar * br - ai * bi));
        store8 (acc + h + k, load8 (acc + h + k) + (ar * bi + ai * br));
    }
}

// multiplyAccumulateAvx for two spectra against one: b is read once for both.
__attribute__ ((target ("avx"))) void multiplyAccumulatePairAvx (const float* a0, const float* a1, const float* b,
                                                                 float* acc0, float* acc1, int h) noexcept
{
    for (int k = 0; k < h; k += 8)
    {
        const Vec8 br = load8 (b + k), bi = load8 (b + h + k);
        const Vec8 ar0 = load8 (a0 + k), ai0 = load8 (a0 + h + k);
        const Vec8 ar1 = load8 (a1 + k), ai1 = load8 (a1 + h + k);
        store8 (acc0 + k, load8 (acc0 + k) + (ar0 * br - ai0 * bi));
        store8 (acc0 + h + k, load8 (acc0 + h + k) + (ar0 * bi + ai0 * br));
        store8 (acc1 + k, load8 (acc1 + k) + (ar1 * br - ai1 * bi));
        store8 (acc1 + h + k, load8 (acc1 + h + k) + (ar1 * bi + ai1 * br));
    }
}

bool cpuHasAvx() noexcept
{
    static const bool avx = __builtin_cpu_supports ("avx");
    return avx;
}

bool isPowerOfTwo (int n) noexcept
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

FftPlan::~FftPlan()
{
    release();
}

bool FftPlan::prepare (int n)
{
    if (n == size && size > 0)
        return true;
    release();
    if (! isPowerOfTwo (n) || n < minSize || n > maxSize)
        return false;

    if (! input.allocate ((size_t)n) || ! output.allocate ((size_t)n) || ! work.allocate ((size_t)n + 2))
    {
        release();
        return false;
    }

    const auto plans = sharedPlans (n, input.data(), reinterpret_cast<fftwf_complex*> (work.data()), output.data());
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        return false;
    }

    scale = 1.0f / (float)n;
    size = n;
    return true;
}

void FftPlan::release()
{
    // The plans are shared and stay for the next user of the size.
    forwardPlan = inversePlan = nullptr;
    size = 0;
    input.release();
    output.release();
    work.release();
}

void FftPlan::forward (const float* src, float* spectrum) noexcept
{
    if (size == 0)
        return;
    const int h = size / 2;
    float* w = work.data();
    // An out-of-place real forward transform leaves its input alone, so src is transformed where it lies when
    // its alignment is the one the plan was made for; otherwise through the plan's own input.
    float* in = const_cast<float*> (src);
    if (fftwf_alignment_of (in) != fftwf_alignment_of (input.data()))
    {
        std::memcpy (input.data(), src, sizeof (float) * (size_t)size);
        in = input.data();
    }
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), in, reinterpret_cast<fftwf_complex*> (w));

    // Interleaved (re, im) pairs to the split layout.
    for (int k = 0; k < h; k += 4)
    {
        const Vec4 lo = load (w + 2 * k), hi = load (w + 2 * k + 4);
        store (spectrum + k, __builtin_shufflevector (lo, hi, 0, 2, 4, 6));
        store (spectrum + h + k, __builtin_shufflevector (lo, hi, 1, 3, 5, 7));
    }
    spectrum[h] = w[2 * h];
}

void FftPlan::inverse (const float* spectrum, float* dst) noexcept
{
    inverseTail (spectrum, dst, 0);
}

void FftPlan::inverseTail (const float* spectrum, float* dst, int from) noexcept
{
    if (size == 0 || from < 0 || from >= size || from % 4 != 0)
        return;
    const int h = size / 2;
    float* w = work.data();
    for (int k = 0; k < h; k += 4)
    {
        const Vec4 re = load (spectrum + k), im = load (spectrum + h + k);
        store (w + 2 * k, __builtin_shufflevector (re, im, 0, 4, 1, 5));
        store (w + 2 * k + 4, __builtin_shufflevector (re, im, 2, 6, 3, 7));
    }
    w[1] = 0.0f;
    w[2 * h] = spectrum[h];
    w[2 * h + 1] = 0.0f;
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (w), output.data());

    const float* out = output.data() + from;
    const Vec4 s = { scale, scale, scale, scale };
    for (int i = 0; i < size - from; i += 4)
        store (dst + i, load (out + i) * s);
}

void FftPlan::multiplyAccumulate (const float* a, const float* b, float* acc) const noexcept
{
    if (size == 0)
        return;
    const int h = size / 2;
    const float dc = acc[0] + a[0] * b[0];
    const float nyquist = acc[h] + a[h] * b[h];
    if (cpuHasAvx())
    {
        multiplyAccumulateAvx (a, b, acc, h);
        acc[0] = dc;
        acc[h] = nyquist;
        return;
    }

    const float* ai = a + h;
    const float* bi = b + h;
    float* acci = acc + h;
    for (int k = 0; k < h; k += 8)
    {
        const Vec4 ar0 = load (a + k), ar1 = load (a + k + 4);
        const Vec4 ai0 = load (ai + k), ai1 = load (ai + k + 4);
        const Vec4 br0 = load (b + k), br1 = load (b + k + 4);
        const Vec4 bi0 = load (bi + k), bi1 = load (bi + k + 4);
        store (acc + k, load (acc + k) + (ar0 * br0 - ai0 * bi0));
        store (acc + k + 4, load (acc + k + 4) + (ar1 * br1 - ai1 * bi1));
        store (acci + k, load (acci + k) + (ar0 * bi0 + ai0 * br0));
        store (acci + k + 4, load (acci + k + 4) + (ar1 * bi1 + ai1 * br1));
    }
    acc[0] = dc;
    acc[h] = nyquist;
}

void FftPlan::multiplyAccumulatePair (const float* a0, const float* a1, const float* b, float* acc0,
                                      float* acc1) const noexcept
{
    if (size == 0)
        return;
    if (! cpuHasAvx())
    {
        multiplyAccumulate (a0, b, acc0);
        multiplyAccumulate (a1, b, acc1);
        return;
    }
    const int h = size / 2;
    const float dc0 = acc0[0] + a0[0] * b[0], nyquist0 = acc0[h] + a0[h] * b[h];
    const float dc1 = acc1[0] + a1[0] * b[0], nyquist1 = acc1[h] + a1[h] * b[h];
    multiplyAccumulatePairAvx (a0, a1, b, acc0, acc1, h);
    acc0[0] = dc0;
    acc0[h] = nyquist0;
    acc1[0] = dc1;
    acc1[h] = nyquist1;
}

} // namespace kestrune
