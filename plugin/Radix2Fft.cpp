#include "plugin/Radix2Fft.h"

#include <cmath>
#include <utility>

namespace kestrune
{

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

    for (int span = 2; span <= n; span <<= 1)
    {
        const double angle = -2.0 * 3.14159265358979323846 / (double) span;
        const double stepRe = std::cos (angle), stepIm = std::sin (angle);
        const int half = span / 2;

        double wRe = 1.0, wIm = 0.0;
        for (int k = 0; k < half; ++k)
        {
            const auto w = std::complex<float> ((float) wRe, (float) wIm);
            for (int i = k; i < n; i += span)
            {
                const auto t = w * x[i + half];
                x[i + half] = x[i] - t;
                x[i] += t;
            }
            const double nextRe = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
        }
    }
}

} // namespace kestrune
