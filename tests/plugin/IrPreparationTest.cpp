// Tail trim, fade, windowed-sinc resampling, normalising gain and the radix-2 FFT.
#include "plugin/IrPreparation.h"
#include "plugin/Radix2Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <utility>

using namespace kestrune;

// The expected lengths show the order of the limits. At 48 kHz a fraction of 0.001 asks for 9.6 of
// 9600 samples but gets 48, which is 1 ms. At 8 kHz 1 ms would be 8 samples, yet 16 come back, so
// there is a fixed minimum as well. The available length caps both minimums, so 10 samples stay
// 10. A NaN fraction keeps the whole tail instead of cutting it to the minimum.
TEST (IrTrim, TailLengthCases)
{
    struct Case { int64_t available; double fraction; double rate; int64_t expected; };
    const Case cases[] = {
        { 9600, 0.5, 48000.0, 4800 }, { 9600, 0.001, 48000.0, 48 }, { 10, 0.0, 48000.0, 10 },
        { 9600, 1.0, 48000.0, 9600 }, { 9600, 3.0, 48000.0, 9600 }, { 9600, -1.0, 48000.0, 48 },
        { 9600, 0.0, 8000.0, 16 },    { 9600, std::numeric_limits<double>::quiet_NaN(), 48000.0, 9600 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trimmedTailLength (c.available, c.fraction, c.rate), c.expected) << c.available << " " << c.fraction;
}

TEST (IrTrim, FadeOutRampsTheLastTwoMilliseconds)
{
    std::vector<float> ir (4800, 1.0f);
    // Two milliseconds at 48 kHz are 96 samples, and the sample m places from the end is scaled by
    // m / 96. The first faded sample (m = 96) therefore still has gain 1, the middle one (m = 48)
    // has 0.5, and the last one ends at 1/96, not at zero.
    fadeOutTail (ir.data(), (int64_t) ir.size(), 48000.0);
    EXPECT_EQ (ir[4800 - 97], 1.0f);
    EXPECT_EQ (ir[4800 - 96], 1.0f);
    EXPECT_NEAR (ir[4799], 1.0f / 96.0f, 1.0e-6f);
    EXPECT_NEAR (ir[4800 - 48], 0.5f, 1.0e-6f);

    // A one-sample response has to come back untouched; scaling it by 1/96 would all but remove
    // the whole response.
    float one = 0.7f;
    fadeOutTail (&one, 1, 48000.0);
    EXPECT_EQ (one, 0.7f);
}

TEST (Resampler, BesselMatchesLibrary)
{
    // The quotient is compared with 1 because I0 grows roughly like e^x, so at x = 53 an absolute
    // tolerance would mean nothing. The list stops at 53 because the resampler refuses a beta of
    // 53.5.
    for (double x : { 0.0, 0.5, 1.0, 4.0, 8.0, 20.0, 53.0 })
        EXPECT_NEAR (besselI0 (x) / std::cyl_bessel_i (0.0, x), 1.0, 1.0e-14) << x;
}

TEST (Resampler, OutputLengthAndUnityDcGain)
{
    // The IR counts as zero outside its length, so only samples a kernel away from the edges stay exact.
    std::vector<float> dc (1000, 0.25f);
    const auto out = resampleChannel (dc.data(), (int64_t) dc.size(), 44100.0, 48000.0);
    ASSERT_EQ ((int64_t) out.size(), std::llround (1000.0 * 48000.0 / 44100.0));
    // The default kernel reaches 32 input samples each way, about 35 output samples at this ratio,
    // so a margin of 40 clears the edges. Writing i + 40 < size instead of subtracting keeps the
    // unsigned arithmetic from wrapping on a short result.
    for (size_t i = 40; i + 40 < out.size(); ++i)
        ASSERT_NEAR (out[i], 0.25f, 1.0e-6f) << i;

    // Going down to 44.1 kHz, 32 input samples span only about 15 output samples, so a margin of
    // 20 is enough.
    const auto down = resampleChannel (dc.data(), (int64_t) dc.size(), 96000.0, 44100.0);
    for (size_t i = 20; i + 20 < down.size(); ++i)
        ASSERT_NEAR (down[i], 0.25f, 1.0e-6f) << i;

    std::vector<float> same (100, 1.0f);
    EXPECT_EQ (resampleChannel (same.data(), 100, 48000.0, 48000.0).size(), 100u);
}

TEST (Resampler, SineKeepsItsShapeInTheInterior)
{
    const double f = 1000.0, from = 44100.0, to = 48000.0;
    std::vector<float> x (4410);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) std::sin (2.0 * M_PI * f * (double) n / from);
    const auto y = resampleChannel (x.data(), (int64_t) x.size(), from, to);
    for (size_t i = 100; i + 100 < y.size(); ++i)
    {
        // Output sample centres align with input sample centres.
        const double t = (((double) i + 0.5) / (to / from) - 0.5) / from;
        ASSERT_NEAR (y[i], std::sin (2.0 * M_PI * f * t), 2.0e-4) << i;
    }
}

namespace
{
// The resampler without its memo, straight from the definition.
std::vector<float> referenceResample (const std::vector<float>& x, double ratio, int hw = 32, double beta = 8.0,
                                      double cutoff = 0.95)
{
    // The cutoff is in cycles per input sample and follows the lower of the two rates. Upsampling
    // gives 0.475 with the default cutoff, while 48 kHz to 44.1 kHz gives 0.91875 * 0.475, about
    // 0.436, which keeps content above the new Nyquist limit from folding back.
    const double fc = std::min (ratio, 1.0) * 0.5 * cutoff, norm = besselI0 (beta);
    const auto outLength = std::max<int64_t> (1, std::llround ((double) x.size() * ratio));
    std::vector<float> out ((size_t) outLength);
    for (int64_t i = 0; i < outLength; ++i)
    {
        // Half a sample is added and removed so that sample centres line up. With ratio 2, outputs
        // 0 and 1 read input positions -0.25 and 0.25.
        const double q = ((double) i + 0.5) / ratio - 0.5;
        const auto k = (int64_t) std::floor (q);
        double sum = 0.0, total = 0.0;
        for (int64_t n = k - hw + 1; n <= k + hw; ++n)
        {
            const double d = q - (double) n;
            // At d = 0 the quotient would be 0 / 0, so its limit 2 * fc is used.
            const double sinc = std::abs (d) < 1e-12 ? 2 * fc : std::sin (2 * M_PI * fc * d) / (M_PI * d);
            const double u = d / hw;
            // The strict bounds keep the square root's argument positive. A tap exactly hw away,
            // which occurs when q is a whole number, gets weight 0.
            const double w = (u > -1 && u < 1) ? besselI0 (beta * std::sqrt (1 - u * u)) / norm : 0.0;
            const double tap = sinc * w;
            // The total also counts taps that fall outside the input, while the sum skips them.
            // Dividing by it gives unity gain at DC in the interior and lets the edges fade as if
            // zeros surrounded the signal.
            total += tap;
            if (n >= 0 && n < (int64_t) x.size())
                sum += x[(size_t)n] * tap;
        }
        out[(size_t) i] = total == 0.0 ? 0.0f : (float) (sum / total);
    }
    return out;
}
} // namespace

TEST (Resampler, MemoChangesNoResult)
{
    std::vector<float> x (3000);
    uint32_t seed = 1;
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float) ((double) seed / 4294967296.0 - 0.5);
    }
    // The ratios differ in how often a fractional position recurs: 1:2 alternates between two,
    // 44.1 to 48 kHz repeats after 160 outputs, and 47999 to 48000 would need 48000 outputs, so
    // nothing recurs within these 3000 samples.
    for (auto [from, to] : { std::pair { 48000.0, 96000.0 }, { 44100.0, 48000.0 }, { 48000.0, 44100.0 },
                             { 47999.0, 48000.0 } })
    {
        const auto got = resampleChannel (x.data(), (int64_t) x.size(), from, to);
        const auto want = referenceResample (x, to / from);
        ASSERT_EQ (got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ (got[i], want[i]) << from << "->" << to << " at " << i;
    }
}

TEST (Resampler, OtherWidthsWindowsAndCutoffsMatchTheDefinitionBitForBit)
{
    std::vector<float> x (700);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.37f * (float)i) * std::exp (-(float)i / 200.0f);
    struct Case
    {
        int halfWidth;
        double beta, cutoff, from, to;
    };
    // The cases reach the extremes of the shape parameters: beta 0 makes the window a plain
    // rectangle, cutoff 1.0 puts the edge right at Nyquist, and a half width of 100 uses 200 taps
    // per output.
    const Case cases[] = {
        { 1, 0.0, 0.95, 44100.0, 48000.0 },  { 3, 3.0, 0.5, 48000.0, 44100.0 },    { 7, 20.0, 1.0, 48000.0, 57000.0 },
        { 32, 8.0, 0.95, 50000.0, 48000.0 }, { 100, 53.0, 0.8, 96000.0, 44100.0 },
    };
    for (const auto& c : cases)
    {
        const auto got = resampleChannel (x.data(), (int64_t)x.size(), c.from, c.to, c.halfWidth, c.beta, c.cutoff);
        const auto want = referenceResample (x, c.to / c.from, c.halfWidth, c.beta, c.cutoff);
        ASSERT_EQ (got.size(), want.size());
        EXPECT_EQ (std::memcmp (got.data(), want.data(), sizeof (float) * got.size()), 0)
            << c.halfWidth << " " << c.beta;
    }
}

// Limits are probed just past their edge where possible: half width 4097, beta 53.5, and 100
// samples at ratio 200000, which would be 20,000,000 outputs against 16,777,216. A target rate of
// 1.0e300 is finite, so a check for finiteness alone would let it through to a length no integer
// can hold.
TEST (Resampler, RefusesBadInputs)
{
    std::vector<float> x (100, 1.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (resampleChannel (nullptr, 100, 44100, 48000).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 0, 44100, 48000).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 100, 0, 48000).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 100, 44100, nan).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 100, 44100, 1.0e300).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 100, 44100, 48000, 4097).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 100, 44100, 48000, 32, 53.5).empty());
    EXPECT_TRUE (resampleChannel (x.data(), 100, 1.0, 200000.0).empty()); // more than 2^24 out

    // Out-of-range shape parameters fall back instead of refusing.
    EXPECT_EQ (resampleChannel (x.data(), 100, 44100, 48000, 0, nan, 7.0).size(), 109u);
}

TEST (NormalisingGain, ImpulseCases)
{
    struct Case { float height; float gain; };
    // An impulse has a flat spectrum, so the gain is the inverse of its height: 0.1 gives 10. The
    // height 0.002 would need 500 but stops at 31.62, which is 30 dB. At 1.0e-4 the response
    // counts as too quiet to normalise and the gain is 1, not the maximum.
    for (auto c : { Case { 1.0f, 1.0f }, Case { 0.1f, 10.0f }, Case { 0.002f, 31.6227766f }, Case { 1.0e-4f, 1.0f } })
    {
        std::vector<std::vector<float>> ch { std::vector<float> (4800, 0.0f) };
        ch[0][0] = c.height;
        EXPECT_NEAR (normalisingGain (48000.0, ch, 4800), c.gain, c.gain * 1.0e-5f) << c.height;
    }
}

TEST (NormalisingGain, StereoAveragesChannelPower)
{
    std::vector<std::vector<float>> ch { std::vector<float> (100, 0.0f), std::vector<float> (100, 0.0f) };
    ch[0][0] = 1.0f;
    ch[1][0] = 1.0f;
    EXPECT_NEAR (normalisingGain (48000.0, ch, 100), 1.0f, 1.0e-6f);
    ch[1][0] = 0.0f; // mean power halves: +3 dB
    // Power is averaged, not amplitude: (1 + 0) / 2 = 0.5 and 1 / sqrt (0.5) = 1.414. Averaging
    // amplitudes would give 2.
    EXPECT_NEAR (normalisingGain (48000.0, ch, 100), std::sqrt (2.0f), 1.0e-5f);
}

TEST (Radix2Fft, MatchesDirectDft)
{
    const int n = 64;
    std::vector<std::complex<float>> x (n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = { std::sin (0.3f * (float) i) + 0.1f * (float) (i % 5), std::cos (0.7f * (float) i) };
    // The transform works in place, so the input is kept for the direct sum. That sum fixes the
    // convention too: negative exponent and no scaling by 1 / n.
    auto y = x;
    fftRadix2 (y);
    for (int k = 0; k < n; ++k)
    {
        std::complex<double> s;
        for (int i = 0; i < n; ++i)
            s += std::complex<double> (x[(size_t) i]) * std::polar (1.0, -2.0 * M_PI * k * i / n);
        EXPECT_NEAR (y[(size_t) k].real(), s.real(), 1.0e-4);
        EXPECT_NEAR (y[(size_t) k].imag(), s.imag(), 1.0e-4);
    }
}

namespace
{
// The transform as first written: one twiddle at a time down each stage, std::complex products.
void referenceFft (std::complex<float>* x, int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i)
    {
        // Bit reversal puts the input in the order the stages need. For n = 8, index 1 (001)
        // trades places with 4 (100). Swapping only when i is the smaller index keeps each pair
        // from being swapped back.
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < reversed)
            std::swap (x[i], x[reversed]);
    }
    for (int span = 2; span <= n; span <<= 1)
    {
        const double angle = -2.0 * 3.14159265358979323846 / (double)span;
        const double stepRe = std::cos (angle), stepIm = std::sin (angle);
        const int half = span / 2;
        // The twiddle advances in double by repeated multiplication and is rounded to float for
        // use. The accumulated rounding is part of the expected bits, so computing each angle
        // directly would change the result.
        double wRe = 1.0, wIm = 0.0;
        for (int k = 0; k < half; ++k)
        {
            const auto w = std::complex<float> ((float)wRe, (float)wIm);
            for (int i = k; i < n; i += span)
            {
                const auto t = w * x[i + half];
                // The lower half is written first because it needs x[i] before the next line adds
                // t to it.
                x[i + half] = x[i] - t;
                x[i] += t;
            }
            const double nextRe = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
        }
    }
}
} // namespace

// Bit for bit, signed zeros, overflow to infinity and NaN recovery included.
TEST (Radix2Fft, MatchesTheOneTwiddleAtATimeTransformBitForBit)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t seed = 1;
    auto noise = [&seed]
    {
        // Dropping 8 bits leaves 24, which a float holds exactly, so the noise spans -1 up to just
        // below 1 with no rounding. The seed runs on from case to case.
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 8388608.0f - 1.0f;
    };
    struct Case
    {
        const char* name;
        std::complex<float> (*sample) (int i, int n, float r);
    };
    const Case cases[] = {
        { "real, zero-padded", [] (int i, int n, float r) { return std::complex<float> (i < n / 2 ? r : 0.0f); } },
        { "complex", [] (int i, int, float r) { return std::complex<float> (r, 0.5f * r + 0.001f * (float)i); } },
        { "signed zeros", [] (int i, int, float) { return std::complex<float> (i % 3 ? -0.0f : 0.0f, -0.0f); } },
        { "overflowing", [] (int i, int, float r)
          { return std::complex<float> (3.0e38f * (r < 0 ? -1.0f : 1.0f), i % 2 ? 3.0e38f : 0.0f); } },
        { "infinity",
          [] (int i, int, float r) { return std::complex<float> (i == 1 ? inf : r, i == 5 ? -inf : 0.0f); } },
        { "NaN", [] (int i, int n, float r) { return std::complex<float> (i == n - 1 ? nan : r, 0.0f); } },
    };
    for (const auto& c : cases)
        for (int n : { 2, 4, 8, 16, 128, 256, 512, 4096, 32768, 65536 })
        {
            std::vector<std::complex<float>> x ((size_t)n);
            for (int i = 0; i < n; ++i)
                x[(size_t)i] = c.sample (i, n, noise());
            auto expected = x;
            referenceFft (expected.data(), n);
            fftRadix2 (x);
            // Bytes are compared because == would call 0.0 and -0.0 equal and would fail on NaN
            // even where both transforms agree.
            EXPECT_EQ (std::memcmp (x.data(), expected.data(), sizeof (float) * 2 * (size_t)n), 0)
                << c.name << " " << n;
        }
}
