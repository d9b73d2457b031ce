// Real transforms in the split spectrum layout over FFTW single-precision complex transforms of half the size.
#include "plugin/FftPlan.h"

#include <fftw3.h>

#include <cmath>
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

// One forward and one inverse complex plan of half the size per size for the whole process, made on first use
// and kept: FFTW's new-array execute runs one plan on any buffers of the same alignment, from several threads at
// once, so every FftPlan of a size shares them and a later prepare of that size plans nothing.
SharedPlans sharedPlans (int half, fftwf_complex* in, fftwf_complex* spectrum, fftwf_complex* out)
{
    static SharedPlans plans[32];
    int log2 = 0;
    while ((1 << log2) < half)
        ++log2;
    std::lock_guard<std::mutex> guard (plannerLock());
    auto& p = plans[log2];
    // Estimated plans cost no planning time and give the same plan, and so the same rounding, in every instance.
    // FFTW's estimated complex plans are about as fast as measured ones, where its estimated real ones are not.
    if (p.forward == nullptr)
        p.forward = fftwf_plan_dft_1d (half, in, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    if (p.inverse == nullptr)
        p.inverse = fftwf_plan_dft_1d (half, spectrum, out, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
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

    const int h = n / 2;
    if (! input.allocate ((size_t)n) || ! output.allocate ((size_t)n) || ! work.allocate ((size_t)n) ||
        ! twiddle.allocate ((size_t)n))
    {
        release();
        return false;
    }
    // W^k = exp (-2 pi i k / n): real parts first, then imaginary parts.
    for (int k = 0; k < h; ++k)
    {
        const double angle = -2.0 * 3.14159265358979323846 * (double)k / (double)n;
        twiddle[(size_t)k] = (float)std::cos (angle);
        twiddle[(size_t)(h + k)] = (float)std::sin (angle);
    }

    const auto plans =
        sharedPlans (h, reinterpret_cast<fftwf_complex*> (input.data()), reinterpret_cast<fftwf_complex*> (work.data()),
                     reinterpret_cast<fftwf_complex*> (output.data()));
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
    twiddle.release();
}

// A real transform of size n = 2h runs as a complex one of size h on z[m] = x[2m] + i x[2m + 1]:
//   forward: X[k] = (Z[k] + conj Z[h - k]) / 2 - i W^k (Z[k] - conj Z[h - k]) / 2, W = exp (-2 pi i / n)
//   inverse: Z[k] = (X[k] + conj X[h - k]) + i conj (W^k) (X[k] - conj X[h - k]), then x[2m] + i x[2m + 1] = z[m]
// (the inverse unscaled, n times the true one, as a real inverse transform gives it).
void FftPlan::forward (const float* src, float* spectrum) noexcept
{
    if (size == 0)
        return;
    const int h = size / 2;
    float* w = work.data();
    // An out-of-place complex transform leaves its input alone, so src is transformed where it lies when
    // its alignment is the one the plan was made for; otherwise through the plan's own input.
    float* in = const_cast<float*> (src);
    if (fftwf_alignment_of (in) != fftwf_alignment_of (input.data()))
    {
        std::memcpy (input.data(), src, sizeof (float) * (size_t)size);
        in = input.data();
    }
    fftwf_execute_dft (static_cast<fftwf_plan> (forwardPlan), reinterpret_cast<fftwf_complex*> (in),
                       reinterpret_cast<fftwf_complex*> (w));

    const float* wr = twiddle.data();
    const float* wi = twiddle.data() + h;
    // p = Z[k], q = Z[h - k], c = W^k; a + i b = -i (p - conj q).
    spectrum[0] = w[0] + w[1];
    spectrum[h] = w[0] - w[1];
    for (int k = 1; k < 4; ++k)
    {
        const float pr = w[2 * k], pi = w[2 * k + 1], qr = w[2 * (h - k)], qi = w[2 * (h - k) + 1];
        const float a = pi + qi, b = qr - pr;
        spectrum[k] = 0.5f * ((pr + qr) + (wr[k] * a - wi[k] * b));
        spectrum[h + k] = 0.5f * ((pi - qi) + (wr[k] * b + wi[k] * a));
    }
    const Vec4 half = { 0.5f, 0.5f, 0.5f, 0.5f };
    for (int k = 4; k < h; k += 4)
    {
        const Vec4 lo = load (w + 2 * k), hi = load (w + 2 * k + 4);
        const Vec4 pr = __builtin_shufflevector (lo, hi, 0, 2, 4, 6), pi = __builtin_shufflevector (lo, hi, 1, 3, 5, 7);
        // Z[h - k - 3 .. h - k], lanes reversed so that lane j holds Z[h - k - j].
        const Vec4 rlo = load (w + 2 * (h - k - 3)), rhi = load (w + 2 * (h - k - 3) + 4);
        const Vec4 qr = __builtin_shufflevector (rlo, rhi, 6, 4, 2, 0),
                   qi = __builtin_shufflevector (rlo, rhi, 7, 5, 3, 1);
        const Vec4 cr = load (wr + k), ci = load (wi + k);
        const Vec4 a = pi + qi, b = qr - pr;
        store (spectrum + k, half * ((pr + qr) + (cr * a - ci * b)));
        store (spectrum + h + k, half * ((pi - qi) + (cr * b + ci * a)));
    }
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
    const float* wr = twiddle.data();
    const float* wi = twiddle.data() + h;
    // x = X[k], y = X[h - k], c = W^k: s = x + conj y, d = x - conj y, Z[k] = s + i conj (c) d.
    for (int k = 0; k < 4; ++k)
    {
        const float xr = spectrum[k], xi = k == 0 ? 0.0f : spectrum[h + k];
        const float yr = spectrum[h - k], yi = k == 0 ? 0.0f : spectrum[2 * h - k];
        const float dr = xr - yr, di = xi + yi;
        w[2 * k] = (xr + yr) + (wi[k] * dr - wr[k] * di);
        w[2 * k + 1] = (xi - yi) + (wr[k] * dr + wi[k] * di);
    }
    for (int k = 4; k < h; k += 4)
    {
        const Vec4 xr = load (spectrum + k), xi = load (spectrum + h + k);
        const Vec4 ylo = load (spectrum + h - k - 3), yhi = load (spectrum + 2 * h - k - 3);
        const Vec4 yr = __builtin_shufflevector (ylo, ylo, 3, 2, 1, 0),
                   yi = __builtin_shufflevector (yhi, yhi, 3, 2, 1, 0);
        const Vec4 cr = load (wr + k), ci = load (wi + k);
        const Vec4 dr = xr - yr, di = xi + yi;
        const Vec4 zr = (xr + yr) + (ci * dr - cr * di), zi = (xi - yi) + (cr * dr + ci * di);
        store (w + 2 * k, __builtin_shufflevector (zr, zi, 0, 4, 1, 5));
        store (w + 2 * k + 4, __builtin_shufflevector (zr, zi, 2, 6, 3, 7));
    }
    fftwf_execute_dft (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (w),
                       reinterpret_cast<fftwf_complex*> (output.data()));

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
