// FFT plan: size checks, split spectrum layout, round trip, spectral products and concurrent planning.
#include "plugin/FftPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <random>
#include <thread>
#include <vector>

using namespace kestrune;

namespace
{

// The generator is seeded on each call, so one seed and length give the same samples again. The
// tests rely on this to rebuild an input and compare it with the buffer a call has read, and they
// use different seeds where the signals must be unrelated.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

} // namespace

TEST (FftPlan, AcceptsOnlyPowersOfTwoFrom32To2Pow26)
{
    FftPlan plan;
    // 16 and 2^27 are powers of two that fall just outside the range, while 48, 100 and 3000 lie
    // inside it but are not powers of two. The plan has not yet been prepared successfully, so a
    // refused size has to leave getSize() at 0.
    for (int n : { 0, -64, 16, 31, 48, 100, 3000, (1 << 26) + 1, 1 << 27 })
    {
        EXPECT_FALSE (plan.prepare (n)) << n;
        EXPECT_EQ (plan.getSize(), 0);
    }
    // The same plan is prepared three times with no release between, so a new prepare has to
    // replace the previous size.
    for (int n : { 32, 256, 4096 })
    {
        EXPECT_TRUE (plan.prepare (n)) << n;
        EXPECT_EQ (plan.getSize(), n);
    }
    plan.release();
    EXPECT_EQ (plan.getSize(), 0);
}

// The n floats hold the real parts of bins 0 to h - 1, then the real part of bin h, then the
// imaginary parts of bins 1 to h - 1. With n = 64, bin 5 is the pair s[5] and s[37]. Bins 0 and h
// of a real signal have no imaginary part, which is why n floats are enough.
TEST (FftPlan, ForwardWritesDocumentedSplitLayout)
{
    constexpr int n = 64, h = n / 2;
    FftPlan plan;
    ASSERT_TRUE (plan.prepare (n));
    const auto x = noise (n, 1);
    std::vector<float> s (n);
    plan.forward (x.data(), s.data());

    for (int k = 0; k <= h; ++k)
    {
        // The reference is the plain sum with a negative exponent and no scaling, so forward must
        // not divide by n.
        std::complex<double> X = 0.0;
        for (int t = 0; t < n; ++t)
            X += (double) x[(size_t) t] * std::polar (1.0, -2.0 * M_PI * k * t / n);
        const double re = k < h ? s[(size_t) k] : s[h];
        EXPECT_NEAR (re, X.real(), 1.0e-5) << k;
        // Bins 0 and h have to be skipped: for k = 0 the index h + k is the Nyquist value, and for
        // k = h it is n, one past the end.
        if (k > 0 && k < h)
            EXPECT_NEAR (s[(size_t) (h + k)], X.imag(), 1.0e-5) << k;
    }
}

class FftPlanSizes : public ::testing::TestWithParam<int>
{
};

// Both directions against the transforms computed directly in double precision; errors relative to the
// largest value (single-precision rounding gives about 1.3e-7 at 4096), at the sizes the convolver uses.
TEST_P (FftPlanSizes, TransformsMatchDirectDoublePrecisionDft)
{
    const int n = GetParam(), h = n / 2;
    FftPlan plan;
    ASSERT_TRUE (plan.prepare (n));
    const auto x = noise (n, 13);
    std::vector<float> s ((size_t) n);
    plan.forward (x.data(), s.data());

    std::vector<std::complex<double>> X ((size_t) h + 1);
    double peak = 0.0;
    for (int k = 0; k <= h; ++k)
    {
        // Reducing k * t modulo n keeps the angle below one full turn, so the reference loses no
        // accuracy to large arguments. At n = 4096 the product reaches 2048 * 4095 = 8386560, over
        // two thousand turns.
        for (int t = 0; t < n; ++t)
            X[(size_t) k] += (double) x[(size_t) t] * std::polar (1.0, -2.0 * M_PI * (double) ((int64_t) k * t % n) / n);
        // Bin magnitudes grow with n, so the error is divided by the largest one and a single
        // tolerance serves all the sizes.
        peak = std::max (peak, std::abs (X[(size_t) k]));
    }
    double err = 0.0;
    for (int k = 0; k <= h; ++k)
    {
        err = std::max (err, std::abs ((k < h ? s[(size_t) k] : s[(size_t) h]) - X[(size_t) k].real()));
        if (k > 0 && k < h)
            err = std::max (err, std::abs (s[(size_t) (h + k)] - X[(size_t) k].imag()));
    }
    EXPECT_LT (err / peak, 5.0e-7) << "forward";

    // Inverse of a spectrum in the split layout: real DC and Nyquist, conjugate-symmetric bins between.
    const auto spectrum = noise (n, 14);
    std::vector<float> y ((size_t) n);
    plan.inverse (spectrum.data(), y.data());
    double yPeak = 0.0, yErr = 0.0;
    for (int t = 0; t < n; ++t)
    {
        // DC and Nyquist have no mirrored partner and count once. The Nyquist term alternates in
        // sign with t, so at t = 1 this starts as spectrum[0] - spectrum[h].
        double v = spectrum[0] + spectrum[(size_t) h] * ((t % 2) ? -1.0 : 1.0);
        // Bin n - k is the conjugate of bin k and is not stored; the two add up to twice the real
        // part of one, hence the factor 2.
        for (int k = 1; k < h; ++k)
            v += 2.0 * (std::complex<double> (spectrum[(size_t) k], spectrum[(size_t) (h + k)])
                        * std::polar (1.0, 2.0 * M_PI * (double) ((int64_t) k * t % n) / n))
                           .real();
        v /= n;
        yPeak = std::max (yPeak, std::abs (v));
        yErr = std::max (yErr, std::abs (y[(size_t) t] - v));
    }
    EXPECT_LT (yErr / yPeak, 5.0e-7) << "inverse";
}

INSTANTIATE_TEST_SUITE_P (Sizes, FftPlanSizes, ::testing::Values (32, 64, 256, 4096));

// The factor 1/n belongs to inverse alone. If neither direction applied it, y would come back n
// times too large; if both did, n times too small.
TEST (FftPlan, InverseUndoesForwardWithOneOverN)
{
    for (int n : { 32, 512, 4096 })
    {
        FftPlan plan;
        ASSERT_TRUE (plan.prepare (n));
        const auto x = noise (n, 2);
        std::vector<float> s ((size_t) n), y ((size_t) n);
        plan.forward (x.data(), s.data());
        plan.inverse (s.data(), y.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (y[(size_t) i], x[(size_t) i], 2.0e-6f) << n << " " << i;
    }
}

// The accumulator starts at zero and receives two products before one inverse. The transform is
// linear, so the result must be the sum of both circular convolutions; a call that overwrote acc
// would lose the a and b part.
TEST (FftPlan, MultiplyAccumulateGivesCircularConvolutionAndAdds)
{
    constexpr int n = 256;
    FftPlan plan;
    ASSERT_TRUE (plan.prepare (n));
    const auto a = noise (n, 3), b = noise (n, 4), c = noise (n, 5), d = noise (n, 6);
    std::vector<float> sa (n), sb (n), sc (n), sd (n), acc (n, 0.0f), y (n);
    plan.forward (a.data(), sa.data());
    plan.forward (b.data(), sb.data());
    plan.forward (c.data(), sc.data());
    plan.forward (d.data(), sd.data());
    plan.multiplyAccumulate (sa.data(), sb.data(), acc.data());
    plan.multiplyAccumulate (sc.data(), sd.data(), acc.data());
    plan.inverse (acc.data(), y.data());

    for (int i = 0; i < n; ++i)
    {
        double expected = 0.0;
        for (int j = 0; j < n; ++j)
        {
            // Adding n keeps the left operand of % from going negative, which would give a
            // negative index. For i = 2 and j = 5 this is (2 - 5 + 256) % 256 = 253, the wrapped
            // position.
            const int k = (i - j + n) % n;
            expected += (double) a[(size_t) j] * b[(size_t) k] + (double) c[(size_t) j] * d[(size_t) k];
        }
        ASSERT_NEAR (y[(size_t) i], expected, 1.0e-4) << i;
    }
}

// The vectors are compared exactly, so the paired call must round just as two single calls do and
// not merely come close. Both products share the spectrum b.
TEST (FftPlan, PairedMultiplyAccumulateEqualsTwoSingleOnes)
{
    for (int n : { 32, 4096 })
    {
        FftPlan plan;
        ASSERT_TRUE (plan.prepare (n));
        const auto a0 = noise (n, 7), a1 = noise (n, 8), b = noise (n, 9), start0 = noise (n, 10), start1 = noise (n, 11);
        // Both ways start from the same non-zero accumulators, so overwriting instead of adding
        // would show, and three rounds let a small rounding difference build up.
        auto single0 = start0, single1 = start1, pair0 = start0, pair1 = start1;
        for (int round = 0; round < 3; ++round)
        {
            plan.multiplyAccumulate (a0.data(), b.data(), single0.data());
            plan.multiplyAccumulate (a1.data(), b.data(), single1.data());
            plan.multiplyAccumulatePair (a0.data(), a1.data(), b.data(), pair0.data(), pair1.data());
        }
        EXPECT_EQ (pair0, single0) << n;
        EXPECT_EQ (pair1, single1) << n;
    }
}

TEST (FftPlan, UnalignedForwardAndInverseTailMatchTheWholeTransforms)
{
    constexpr int n = 512;
    FftPlan plan;
    ASSERT_TRUE (plan.prepare (n));
    const auto x = noise (n, 12);
    std::vector<float> aligned (n), spectrum (n), whole (n);
    plan.forward (x.data(), aligned.data());
    // A shift of 1, 2 or 3 floats moves the input 4, 8 or 12 bytes from the start of its buffer.
    // The spectrum must stay bit for bit the same, so callers may pass a pointer into the middle
    // of a buffer.
    for (int shift : { 1, 2, 3 })
    {
        std::vector<float> shifted ((size_t) (n + shift));
        std::copy (x.begin(), x.end(), shifted.begin() + shift);
        plan.forward (shifted.data() + shift, spectrum.data());
        EXPECT_EQ (spectrum, aligned) << shift;
    }
    EXPECT_EQ (x, noise (n, 12)); // the input is left as it was

    plan.inverse (aligned.data(), whole.data());
    // inverseTail writes samples from to n - 1 at the start of its output, which needs room for n
    // - from floats. With from = 508 that is four samples, equal to whole[508] to whole[511].
    for (int from : { 0, 4, n / 2, n - 4 })
    {
        std::vector<float> tail ((size_t) (n - from));
        plan.inverseTail (aligned.data(), tail.data(), from);
        EXPECT_EQ (tail, std::vector<float> (whole.begin() + from, whole.end())) << from;
    }
    std::vector<float> untouched (n, 7.0f);
    // A negative start, one that is not a multiple of four and one that leaves no samples are all
    // ignored, so the buffer keeps its fill value.
    for (int from : { -4, 2, n })
        plan.inverseTail (aligned.data(), untouched.data(), from);
    EXPECT_EQ (untouched, std::vector<float> (n, 7.0f));
}

TEST (FftPlan, WideAndNarrowPassesGiveIdenticalResults)
{
    // Without AVX the assertion below that prepare has set useAvx would fail, so the test is
    // skipped there.
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "no AVX on this CPU";
    for (int n : { 32, 64, 4096 })
    {
        FftPlan wide, narrow;
        ASSERT_TRUE (wide.prepare (n));
        ASSERT_TRUE (narrow.prepare (n));
        ASSERT_TRUE (wide.useAvx);
        // The flag is cleared after prepare because prepare sets it. Both plans then hold the same
        // size and differ in the pass they take.
        narrow.useAvx = false;
        const auto x = noise (n, 15), b = noise (n, 16);
        std::vector<float> sw ((size_t) n), sn ((size_t) n), yw ((size_t) n), yn ((size_t) n);
        wide.forward (x.data(), sw.data());
        narrow.forward (x.data(), sn.data());
        // Equality is exact here and below, so the two passes must round alike in each operation.
        // A change to the arithmetic of one needs the same change in the other.
        EXPECT_EQ (sw, sn) << "forward " << n;
        auto accW = noise (n, 17), accN = accW;
        wide.multiplyAccumulate (sw.data(), b.data(), accW.data());
        narrow.multiplyAccumulate (sn.data(), b.data(), accN.data());
        EXPECT_EQ (accW, accN) << "multiply-accumulate " << n;
        wide.inverse (accW.data(), yw.data());
        narrow.inverse (accN.data(), yn.data());
        EXPECT_EQ (yw, yn) << "inverse " << n;
    }
}

// The fill values 7 and 3 differ from the source value 1, so a copy, a clear or an accumulation
// would be noticed.
TEST (FftPlan, UnpreparedPlanLeavesBuffersAlone)
{
    FftPlan plan;
    std::vector<float> src (64, 1.0f), dst (64, 7.0f), acc (64, 3.0f);
    plan.forward (src.data(), dst.data());
    plan.inverse (src.data(), dst.data());
    plan.multiplyAccumulate (src.data(), src.data(), acc.data());
    plan.multiplyAccumulatePair (src.data(), src.data(), src.data(), acc.data(), acc.data());
    EXPECT_EQ (dst, std::vector<float> (64, 7.0f));
    EXPECT_EQ (acc, std::vector<float> (64, 3.0f));
}

TEST (FftPlan, PlansCanBeMadeFromSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread writes its own element, so no lock is needed. The elements are int because
    // vector<bool> packs several flags into one word, and writing neighbours from different
    // threads would be a data race.
    std::vector<int> ok (4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [t, &ok]
            {
                for (int i = 0; i < 20; ++i)
                {
                    FftPlan plan;
                    // The sizes run from 32 to 1024, and adding t makes the threads plan different
                    // sizes in the same round: at i = 0 they take 32, 64, 128 and 256.
                    const int n = 32 << ((i + t) % 6);
                    // An early return leaves this thread's flag at 0, which the comparison after
                    // the joins reports.
                    if (! plan.prepare (n))
                        return;
                    std::vector<float> x ((size_t) n, 0.0f), s ((size_t) n), y ((size_t) n);
                    x[1] = 1.0f;
                    plan.forward (x.data(), s.data());
                    plan.inverse (s.data(), y.data());
                    if (std::abs (y[1] - 1.0f) > 1.0e-5f)
                        return;
                }
                ok[(size_t) t] = 1;
            });
    // The flags may be read only once all threads have ended, and destroying a thread that was not
    // joined would terminate the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (ok, std::vector<int> (4, 1));
}
