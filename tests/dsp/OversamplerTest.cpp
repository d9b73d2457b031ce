// Prototype design, latency, DC gain and band edges of the polyphase oversampler.
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

using kestrune::dsp::Oversampler;

namespace
{

// Runs x through upsampling and downsampling in blocks of 64.
std::vector<float> roundTrip (Oversampler& os, const std::vector<float>& x)
{
    const int block = 64;
    // The oversampled buffer holds one block and is reused, so each block must be downsampled
    // before the next is upsampled; y collects the full length.
    std::vector<float> up ((size_t)block * (size_t)os.factor), y (x.size());
    for (size_t start = 0; start < x.size(); start += block)
    {
        // The last block may be short: 200 samples run as 64, 64, 64 and 8.
        const int n = (int)std::min<size_t> (block, x.size() - start);
        const float* in[] = { x.data() + start };
        float* upPtr[] = { up.data() };
        float* out[] = { y.data() + start };
        // The filter histories stay in os between blocks, so consecutive blocks join into one
        // continuous signal and the order of the blocks matters.
        os.upsample (in, 1, n, upPtr);
        os.downsample (upPtr, 1, n, out);
    }
    return y;
}

// Gain in dB of a sine after both filters, with the frequency given in cycles per base-rate
// sample, so 0.5 is Nyquist. It compares energies over a late window, when the start-up transient
// has passed.
double sineGainDb (int factor, double frequencyRatio)
{
    Oversampler os;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE (os.setup (factor, 1, 32));
    const int length = 8192;
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = (float)std::sin (2.0 * M_PI * frequencyRatio * i);
    const auto y = roundTrip (os, x);
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int i = 2048; i < length - 64; ++i)
    {
        // The input is read 31 samples earlier to undo the round-trip delay, so both sums cover
        // the same stretch of the sine. The lowest index read is 2048 - 31 = 2017.
        inEnergy += (double)x[(size_t)(i - 31)] * x[(size_t)(i - 31)];
        outEnergy += (double)y[(size_t)i] * y[(size_t)i];
    }
    // The ratio is one of energies, hence 10 and not 20: half the amplitude is a quarter of the
    // energy, about -6 dB.
    return 10.0 * std::log10 (outEnergy / inEnergy);
}

} // namespace

TEST (Oversampler, SixteenTimesPrototypeIsUnitGainAndSplitIntoBranches)
{
    Oversampler os;
    ASSERT_TRUE (os.setup (16, 2, 32));
    EXPECT_EQ (os.totalTaps, 512);
    // 32 taps per branch are already a multiple of four, so padding adds nothing here; the 30-tap
    // set-up further down does get padded.
    EXPECT_EQ (os.paddedTaps, 32);
    EXPECT_EQ (os.paddedTotal, 512);
    // The sum of the taps is the filter's gain at DC.
    const double sum = std::accumulate (os.prototype.begin(), os.prototype.end(), 0.0);
    EXPECT_NEAR (sum, 1.0, 1.0e-5);
    // Branch p holds every sixteenth prototype tap starting at p. For p = 5 and j = 2, entry 5 *
    // 32 + 2 = 162 of the branches is prototype tap 5 + 32 = 37.
    for (int p : { 0, 5, 15 })
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ (os.phases[(size_t)(p * 32 + j)], os.prototype[(size_t)(p + 16 * j)]);
    // Linear phase: the prototype is symmetric.
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR (os.prototype[(size_t)i], os.prototype[(size_t)(511 - i)], 1.0e-8);
}

class OversamplerFactor : public ::testing::TestWithParam<int>
{
};

// The two filters in a row peak at oversampled index 16 * 32 - 1 = 511. The decimator's output k
// ends at index 16k + 15, which is 511 for k = 31. Factor 32 gives 1023 = 32 * 31 + 31, so the
// latency is the same.
TEST_P (OversamplerFactor, ImpulsePeaksAtThirtyOne)
{
    Oversampler os;
    ASSERT_TRUE (os.setup (GetParam(), 2, 32));
    std::vector<float> x (200, 0.0f);
    x[0] = 1.0f;
    const auto y = roundTrip (os, x);
    const auto peak =
        std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - y.begin(), 31);
}

TEST_P (OversamplerFactor, ConstantInputSettlesToOne)
{
    Oversampler os;
    ASSERT_TRUE (os.setup (GetParam(), 1, 32));
    const auto y = roundTrip (os, std::vector<float> (256, 1.0f));
    // Both filters together span 2 * 512 - 1 = 1023 oversampled samples at factor 16, about 64 at
    // the base rate, so from 70 on no output still sees the zeros before the start.
    for (size_t i = 70; i < y.size(); ++i)
        EXPECT_NEAR (y[i], 1.0f, 1.0e-4f) << i;
}

TEST_P (OversamplerFactor, PassbandAndStopbandLevels)
{
    const int factor = GetParam();
    EXPECT_NEAR (sineGainDb (factor, 0.1), 0.0, 0.01);
    EXPECT_NEAR (sineGainDb (factor, 0.35), 0.0, 0.01);
    // The levels cover two passes through the same prototype, so -12 dB at 0.45 is roughly -6 dB
    // for each filter.
    EXPECT_NEAR (sineGainDb (factor, 0.4), -0.76, 0.1);
    EXPECT_NEAR (sineGainDb (factor, 0.45), -12.0, 0.5);
    EXPECT_LT (sineGainDb (factor, 0.49), -40.0);
}

INSTANTIATE_TEST_SUITE_P (RealTimeAndOffline, OversamplerFactor, ::testing::Values (16, 32));

TEST (Oversampler, NyquistIsDeeplyAttenuated)
{
    Oversampler os;
    ASSERT_TRUE (os.setup (16, 1, 32));
    // Interpolator and decimator together, from the prototype's response at the base-rate Nyquist frequency.
    std::complex<double> h = 0.0;
    // Base-rate Nyquist is 1/32 of the sixteenfold rate, which turns the phase by pi / 16 per tap.
    for (int i = 0; i < os.totalTaps; ++i)
        h += (double)os.prototype[(size_t)i] * std::polar (1.0, -M_PI / 16.0 * i);
    // 40 instead of 20 counts the response twice, once for each filter.
    EXPECT_NEAR (40.0 * std::log10 (std::abs (h)), -55.0, 2.0);

    // A tone at Nyquist meets its own image in the decimator, so it comes out 6 dB above that.
    std::vector<float> x (4096);
    // Alternating +1 and -1 has a mean square of 1, so the mean output energy below is the gain
    // itself.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2) == 0 ? 1.0f : -1.0f;
    const auto y = roundTrip (os, x);
    double energy = 0.0;
    for (size_t i = 1024; i < y.size(); ++i)
        energy += (double)y[i] * y[i];
    EXPECT_LT (10.0 * std::log10 (energy / (double)(y.size() - 1024)), -45.0);
}

TEST (Oversampler, RejectsBadSetupAndClampsChannels)
{
    Oversampler os;
    ASSERT_TRUE (os.setup (16, 2, 32));
    // Each refused call must leave the accepted set-up in place, which the checks of factor and
    // channels after them confirm.
    EXPECT_FALSE (os.setup (65, 2, 32));
    EXPECT_FALSE (os.setup (1, 2, 32));
    EXPECT_FALSE (os.setup (16, 2, 3));
    EXPECT_FALSE (os.setup (16, 2, 1025));
    EXPECT_EQ (os.factor, 16);
    EXPECT_EQ (os.channels, 2);
    // 20 channels are cut to 16 and 30 taps padded to 32, while the prototype keeps its unpadded
    // length of 32 * 30 = 960.
    ASSERT_TRUE (os.setup (32, 20, 30));
    EXPECT_EQ (os.channels, 16);
    EXPECT_EQ (os.paddedTaps, 32);
    EXPECT_EQ (os.totalTaps, 960);
    EXPECT_EQ (os.upHistory.size(), 16u * 2u * 32u);
}

TEST (Oversampler, ClearingOneChannelLeavesTheOther)
{
    Oversampler os;
    ASSERT_TRUE (os.setup (16, 2, 32));
    std::vector<float> a (16, 0.5f), b (16, -0.5f), upA (256), upB (256);
    const float* in[] = { a.data(), b.data() };
    float* up[] = { upA.data(), upB.data() };
    os.upsample (in, 2, 16, up);
    os.clearChannel (1);
    // Each channel owns 2 * 32 history values in channel order, so channel 1 starts at index 64.
    const size_t half = 2 * 32;
    EXPECT_TRUE (std::all_of (os.upHistory.begin() + half, os.upHistory.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::any_of (os.upHistory.begin(), os.upHistory.begin() + half, [] (float v) { return v != 0.0f; }));
    EXPECT_EQ (os.upPosition[1], 0);
}

// Up- and downsampling against the filter written out in double precision, for factors that are and are not
// multiples of four and blocks that are and are not; the block size never changes a bit of the result.
struct DirectCase
{
    int factor, taps;
};

class OversamplerDirect : public ::testing::TestWithParam<DirectCase>
{
};

// Ten runs cover five block sizes, first with the default kernels and then with useAvx off. Run 0
// is checked against the direct sums and becomes the reference that the other nine must equal
// exactly.
TEST_P (OversamplerDirect, MatchesTheDirectFilterWhateverTheBlockSize)
{
    const auto c = GetParam();
    const int L = c.factor;
    std::vector<float> x (700);
    // Every seventh sample flips sign and grows, which adds sharp jumps to the slow sine.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float)std::sin (0.05 * (double)i) * (i % 7 == 3 ? -0.9f : 0.6f);

    std::vector<float> firstUp, firstDown;
    // The wide kernels (where the processor has them) and the 128-bit ones give the same bits.
    for (int run = 0; run < 10; ++run)
    {
        const int block = std::array<int, 5>{ 128, 1, 3, 4, 9 }[(size_t)(run % 5)];
        Oversampler os;
        ASSERT_TRUE (os.setup (L, 1, c.taps));
        if (run >= 5)
            os.useAvx = false;
        std::vector<float> up (x.size() * (size_t)L), y (x.size());
        for (size_t start = 0; start < x.size(); start += (size_t)block)
        {
            const int n = (int)std::min<size_t> ((size_t)block, x.size() - start);
            const float* in[] = { x.data() + start };
            float* upPtr[] = { up.data() + start * (size_t)L };
            float* out[] = { y.data() + start };
            os.upsample (in, 1, n, upPtr);
            os.downsample (upPtr, 1, n, out);
        }
        if (firstUp.empty())
        {
            firstUp = up;
            firstDown = y;
            // Interpolator: u[kL + p] = L * sum_j phase_p[j] x[k - j]; decimator: y[k] = sum_m h[m] u[kL + L - 1 - m].
            for (size_t k = 0; k < x.size(); k += 37)
                for (int p = 0; p < L; ++p)
                {
                    double u = 0.0;
                    // Samples before the start count as zero, like the history of a newly set-up
                    // oversampler.
                    for (int j = 0; j < c.taps && (size_t)j <= k; ++j)
                        u += (double)os.prototype[(size_t)(p + j * L)] * x[k - (size_t)j];
                    // The factor L makes up for each branch holding only about 1 / L of the
                    // prototype's unit sum.
                    ASSERT_NEAR (up[k * (size_t)L + (size_t)p], L * u, 1.0e-5) << k << " " << p;
                }
            for (size_t k = 0; k < x.size(); k += 13)
            {
                double v = 0.0;
                for (int m = 0; m < os.totalTaps && (size_t)m <= k * (size_t)L + (size_t)L - 1; ++m)
                    v += (double)os.prototype[(size_t)m] * up[k * (size_t)L + (size_t)L - 1 - (size_t)m];
                ASSERT_NEAR (y[k], v, 1.0e-5) << k;
            }
        }
        else
        {
            ASSERT_EQ (up, firstUp) << "block " << block << ", wide kernels " << os.useAvx;
            ASSERT_EQ (y, firstDown) << "block " << block << ", wide kernels " << os.useAvx;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Factors, OversamplerDirect,
                          ::testing::Values (DirectCase{ 16, 32 }, DirectCase{ 32, 32 }, DirectCase{ 8, 30 },
                                             DirectCase{ 4, 32 }, DirectCase{ 3, 30 }, DirectCase{ 5, 7 },
                                             DirectCase{ 2, 32 }),
                          [] (const auto& info) {
                              // Parameter names may hold only letters, digits and underscores and
                              // must be unique, as in x8_taps30.
                              return "x" + std::to_string (info.param.factor) + "_taps" +
                                     std::to_string (info.param.taps);
                          });
