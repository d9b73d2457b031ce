// Iterative radix-2 FFT, butterflies two at a time along each block of a stage.
#include "plugin/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kestrune
{

namespace
{
typedef float Vec4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));

// One butterfly on interleaved floats with std::complex's product: (ac - bd, ad + bc), and its
// recovery when both parts come out NaN.
inline void butterfly (float* top, float* bottom, float wRe, float wIm) noexcept
{
    const float c = bottom[0], d = bottom[1];
    float tRe = wRe * c - wIm * d;
    float tIm = wRe * d + wIm * c;
    if (std::isnan (tRe) && std::isnan (tIm))
    {
        const auto t = std::complex<float> (wRe, wIm) * std::complex<float> (c, d);
        tRe = t.real();
        tIm = t.imag();
    }
    const float aRe = top[0], aIm = top[1];
    bottom[0] = aRe - tRe;
    bottom[1] = aIm - tIm;
    top[0] = aRe + tRe;
    top[1] = aIm + tIm;
}
} // namespace

void fftRadix2 (std::complex<float>* x, int n) noexcept
{
    if (x == nullptr || n < 2 || (n & (n - 1)) != 0)
        return;

    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }

    auto* const xs = reinterpret_cast<float*> (x);
    for (int i = 0; i < n; i += 2)
        butterfly (xs + 2 * i, xs + 2 * i + 2, 1.0f, 0.0f);

    // Twiddles come in chunks, each advanced by rotation in double exactly as one running sequence;
    // every block of the stage then takes the whole chunk.
    constexpr int chunk = 64;
    float wRe[chunk], wIm[chunk];
    Vec4 pairRe[chunk / 2], pairIm[chunk / 2];
    for (int span = 4; span <= n; span <<= 1)
    {
        const double angle = -2.0 * 3.14159265358979323846 / (double) span;
        const double stepRe = std::cos (angle), stepIm = std::sin (angle);
        const int half = span / 2;

        double re = 1.0, im = 0.0;
        for (int k0 = 0; k0 < half; k0 += chunk)
        {
            const int count = std::min (chunk, half - k0);
            for (int k = 0; k < count; ++k)
            {
                wRe[k] = (float)re;
                wIm[k] = (float)im;
                const double nextRe = re * stepRe - im * stepIm;
                im = re * stepIm + im * stepRe;
                re = nextRe;
            }
            // (ac - bd, ad + bc) for two butterflies: (a, a) x (c, d) + (-b, b) x (d, c).
            for (int k = 0; k < count / 2; ++k)
            {
                pairRe[k] = Vec4{ wRe[2 * k], wRe[2 * k], wRe[2 * k + 1], wRe[2 * k + 1] };
                pairIm[k] = Vec4{ -wIm[2 * k], wIm[2 * k], -wIm[2 * k + 1], wIm[2 * k + 1] };
            }

            for (int i0 = k0; i0 < n; i0 += span)
            {
                float* const top = xs + 2 * i0;
                float* const bottom = xs + 2 * (i0 + half);
                for (int k = 0; k < count / 2; ++k)
                {
                    Vec4 a, b;
                    std::memcpy (&a, top + 4 * k, sizeof a);
                    std::memcpy (&b, bottom + 4 * k, sizeof b);
                    const Vec4 t = pairRe[k] * b + pairIm[k] * __builtin_shufflevector (b, b, 1, 0, 3, 2);
                    const Int4 nan = t != t;
                    if ((nan[0] & nan[1]) | (nan[2] & nan[3])) [[unlikely]]
                    {
                        butterfly (top + 4 * k, bottom + 4 * k, wRe[2 * k], wIm[2 * k]);
                        butterfly (top + 4 * k + 2, bottom + 4 * k + 2, wRe[2 * k + 1], wIm[2 * k + 1]);
                        continue;
                    }
                    const Vec4 difference = a - t, sum = a + t;
                    std::memcpy (bottom + 4 * k, &difference, sizeof difference);
                    std::memcpy (top + 4 * k, &sum, sizeof sum);
                }
            }
        }
    }
}

} // namespace kestrune
