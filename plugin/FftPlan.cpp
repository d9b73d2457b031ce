// Real transforms in the split spectrum layout over FFTW single-precision complex transforms of half the size.
#include "plugin/FftPlan.h"

#include "plugin/CpuFeatures.h"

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

// Lane shuffles of the split and merge passes, 128-bit and 256-bit, inlined into the passes (vectors go by
// reference: the 256-bit ones only exist inside AVX functions). split: interleaved (re, im) pairs of 2 x width
// floats to re and im vectors; splitReversed: the same with lane j holding the last pair minus j; merge: back to
// pairs.
struct Lanes4
{
    typedef Vec4 V;
    static constexpr int width = 4;
    static void get (const float* p, V& v) noexcept { std::memcpy (&v, p, sizeof (V)); }
    static void put (float* p, const V& v) noexcept { std::memcpy (p, &v, sizeof (V)); }
    static void split (const V& lo, const V& hi, V& re, V& im) noexcept
    {
        re = __builtin_shufflevector (lo, hi, 0, 2, 4, 6);
        im = __builtin_shufflevector (lo, hi, 1, 3, 5, 7);
    }
    static void splitReversed (const V& lo, const V& hi, V& re, V& im) noexcept
    {
        re = __builtin_shufflevector (lo, hi, 6, 4, 2, 0);
        im = __builtin_shufflevector (lo, hi, 7, 5, 3, 1);
    }
    static void reversed (const V& v, V& r) noexcept { r = __builtin_shufflevector (v, v, 3, 2, 1, 0); }
    static void merge (const V& re, const V& im, V& lo, V& hi) noexcept
    {
        lo = __builtin_shufflevector (re, im, 0, 4, 1, 5);
        hi = __builtin_shufflevector (re, im, 2, 6, 3, 7);
    }
};

struct Lanes8
{
    typedef Vec8 V;
    static constexpr int width = 8;
    __attribute__ ((always_inline)) static void get (const float* p, V& v) noexcept { std::memcpy (&v, p, sizeof (V)); }
    __attribute__ ((always_inline)) static void put (float* p, const V& v) noexcept { std::memcpy (p, &v, sizeof (V)); }
    __attribute__ ((always_inline)) static void split (const V& lo, const V& hi, V& re, V& im) noexcept
    {
        re = __builtin_shufflevector (lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        im = __builtin_shufflevector (lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    __attribute__ ((always_inline)) static void splitReversed (const V& lo, const V& hi, V& re, V& im) noexcept
    {
        re = __builtin_shufflevector (lo, hi, 14, 12, 10, 8, 6, 4, 2, 0);
        im = __builtin_shufflevector (lo, hi, 15, 13, 11, 9, 7, 5, 3, 1);
    }
    __attribute__ ((always_inline)) static void reversed (const V& v, V& r) noexcept
    {
        r = __builtin_shufflevector (v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    }
    __attribute__ ((always_inline)) static void merge (const V& re, const V& im, V& lo, V& hi) noexcept
    {
        lo = __builtin_shufflevector (re, im, 0, 8, 1, 9, 2, 10, 3, 11);
        hi = __builtin_shufflevector (re, im, 4, 12, 5, 13, 6, 14, 7, 15);
    }
};

// A real transform of size n = 2h runs as a complex one of size h on z[m] = x[2m] + i x[2m + 1]:
//   forward: X[k] = (Z[k] + conj Z[h - k]) / 2 - i W^k (Z[k] - conj Z[h - k]) / 2, W = exp (-2 pi i / n)
//   inverse: Z[k] = (X[k] + conj X[h - k]) + i conj (W^k) (X[k] - conj X[h - k]), then x[2m] + i x[2m + 1] = z[m]
// (the inverse unscaled, n times the true one, as a real inverse transform gives it). The first bins run one by
// one and the rest a vector at a time, every bin with the same operations in the same order in both widths.

// Forward merge: Z (h interleaved bins in w) to X in the split layout.
template <typename L>
__attribute__ ((always_inline)) inline void mergeForward (const float* w, const float* wr, const float* wi,
                                                          float* spectrum, int h) noexcept
{
    typedef typename L::V V;
    constexpr int width = L::width;
    // p = Z[k], q = Z[h - k], c = W^k; a + i b = -i (p - conj q).
    spectrum[0] = w[0] + w[1];
    spectrum[h] = w[0] - w[1];
    for (int k = 1; k < width; ++k)
    {
        const float pr = w[2 * k], pi = w[2 * k + 1], qr = w[2 * (h - k)], qi = w[2 * (h - k) + 1];
        const float a = pi + qi, b = qr - pr;
        spectrum[k] = 0.5f * ((pr + qr) + (wr[k] * a - wi[k] * b));
        spectrum[h + k] = 0.5f * ((pi - qi) + (wr[k] * b + wi[k] * a));
    }
    for (int k = width; k < h; k += width)
    {
        V lo, hi, pr, pi, qr, qi, cr, ci;
        L::get (w + 2 * k, lo);
        L::get (w + 2 * k + width, hi);
        L::split (lo, hi, pr, pi);
        const float* r = w + 2 * (h - k - (width - 1)); // Z[h - k - width + 1 .. h - k]
        L::get (r, lo);
        L::get (r + width, hi);
        L::splitReversed (lo, hi, qr, qi);
        L::get (wr + k, cr);
        L::get (wi + k, ci);
        const V a = pi + qi, b = qr - pr;
        const V xr = 0.5f * ((pr + qr) + (cr * a - ci * b)), xi = 0.5f * ((pi - qi) + (cr * b + ci * a));
        L::put (spectrum + k, xr);
        L::put (spectrum + h + k, xi);
    }
}

// Inverse split: X in the split layout to Z (h interleaved bins in w).
template <typename L>
__attribute__ ((always_inline)) inline void splitInverse (const float* spectrum, const float* wr, const float* wi,
                                                          float* w, int h) noexcept
{
    typedef typename L::V V;
    constexpr int width = L::width;
    // x = X[k], y = X[h - k], c = W^k: s = x + conj y, d = x - conj y, Z[k] = s + i conj (c) d.
    for (int k = 0; k < width; ++k)
    {
        const float xr = spectrum[k], xi = k == 0 ? 0.0f : spectrum[h + k];
        const float yr = spectrum[h - k], yi = k == 0 ? 0.0f : spectrum[2 * h - k];
        const float dr = xr - yr, di = xi + yi;
        w[2 * k] = (xr + yr) + (wi[k] * dr - wr[k] * di);
        w[2 * k + 1] = (xi - yi) + (wr[k] * dr + wi[k] * di);
    }
    for (int k = width; k < h; k += width)
    {
        V xr, xi, yr, yi, cr, ci, v, lo, hi;
        L::get (spectrum + k, xr);
        L::get (spectrum + h + k, xi);
        L::get (spectrum + h - k - (width - 1), v);
        L::reversed (v, yr);
        L::get (spectrum + 2 * h - k - (width - 1), v);
        L::reversed (v, yi);
        L::get (wr + k, cr);
        L::get (wi + k, ci);
        const V dr = xr - yr, di = xi + yi;
        const V zr = (xr + yr) + (ci * dr - cr * di), zi = (xi - yi) + (cr * dr + ci * di);
        L::merge (zr, zi, lo, hi);
        L::put (w + 2 * k, lo);
        L::put (w + 2 * k + width, hi);
    }
}

__attribute__ ((target ("avx"))) void mergeForwardAvx (const float* w, const float* wr, const float* wi,
                                                       float* spectrum, int h) noexcept
{
    mergeForward<Lanes8> (w, wr, wi, spectrum, h);
}

__attribute__ ((target ("avx"))) void splitInverseAvx (const float* spectrum, const float* wr, const float* wi,
                                                       float* w, int h) noexcept
{
    splitInverse<Lanes8> (spectrum, wr, wi, w, h);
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
    useAvx = cpuHasAvx();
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
    if (useAvx)
        mergeForwardAvx (w, wr, wi, spectrum, h);
    else
        mergeForward<Lanes4> (w, wr, wi, spectrum, h);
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
    if (useAvx)
        splitInverseAvx (spectrum, wr, wi, w, h);
    else
        splitInverse<Lanes4> (spectrum, wr, wi, w, h);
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
    if (useAvx)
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
    if (! useAvx)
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
