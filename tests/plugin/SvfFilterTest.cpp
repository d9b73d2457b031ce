// State-variable filter: magnitude responses of the nine designs, limits and state scrubbing.
#include "plugin/SvfFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

using namespace kestrune;

namespace
{

using cplx = std::complex<double>;

// Analogue prototype of each type at s = j * tan(pi f / fs) / tan(pi f0 / fs).
double expectedMagnitude (int type, double f, double f0, double fs, double q, double db)
{
    // The divisor is 40 and not 20, so A is the square root of the linear gain and the bell
    // reaches A * A at its centre. For 9 dB, A is about 1.679 and the peak about 2.818, which is 9
    // dB again.
    const double A = std::pow (10.0, db / 40.0);
    // The ratio of tangents applies the frequency warping of the bilinear transform, so s is
    // exactly j at f = f0. A plain f / f0 would drift from the digital response as f nears half
    // the sample rate.
    const cplx s (0.0, std::tan (M_PI * f / fs) / std::tan (M_PI * f0 / fs));
    const double r2 = std::sqrt (2.0), sa = std::sqrt (A);
    // Only types 3 to 7 share this denominator. The bell and the shelves place A in theirs, so
    // they write it out.
    const cplx den = s * s + s / q + 1.0;
    switch (type)
    {
        case 0: return std::abs ((s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0));
        // As s goes to 0 this tends to A * A, the full shelf gain, and for large s to 1. The high
        // shelf below mirrors it.
        case 1: return std::abs (A * (s * s + r2 * sa * s + A) / (A * s * s + r2 * sa * s + 1.0));
        case 2: return std::abs (A * (A * s * s + r2 * sa * s + 1.0) / (s * s + r2 * sa * s + A));
        case 3: return std::abs (s * s / den);
        case 4: return std::abs (1.0 / den);
        case 5: return std::abs ((s / q) / den);
        case 6: return std::abs ((s * s + 1.0) / den);
        case 7: return std::abs ((s * s - s / q + 1.0) / den);
        default: return 1.0;
    }
}

// Magnitude of the filter's impulse response at f, by a direct DFT sum.
double measuredMagnitude (SvfFilter filter, double f, int length)
{
    // The filter came in by value, so its states change only in this copy and the caller can
    // measure many frequencies from the same start.
    cplx sum = 0.0;
    for (int n = 0; n < length; ++n)
    {
        // A single 1 followed by zeros makes y the impulse response. The sum stops after length
        // samples, so the response must have died away by then; 48000 samples are one second at
        // the rate used below.
        const double y = filter.processSample (0, n == 0 ? 1.0f : 0.0f);
        sum += y * std::polar (1.0, -2.0 * M_PI * f / filter.sampleRate * n);
    }
    return std::abs (sum);
}

struct DesignCase
{
    int type;
    double f0, q, db;
};

class SvfDesign : public ::testing::TestWithParam<DesignCase>
{
};

} // namespace

TEST_P (SvfDesign, MagnitudeMatchesPrototypeWithinHundredthDb)
{
    const auto c = GetParam();
    SvfFilter filter;
    filter.sampleRate = 48000.0;
    designBiquad (filter, c.type, c.f0, c.q, c.db);

    // The points run from far below the lowest design frequency to 21 kHz, close to the 24 kHz
    // Nyquist limit, where the warping is strongest.
    for (double f : { 40.0, 150.0, 480.0, 1300.0, 3100.0, 7000.0, 15000.0, 21000.0 })
    {
        const double expected = expectedMagnitude (c.type, f, c.f0, 48000.0, c.q, c.db);
        // The limit is -60 dB. It is tested on the expected value, so a filter that wrongly lets a
        // stop band through is not skipped for that.
        if (expected < 1.0e-3)
            continue; // deep stop band: dB error is meaningless there
        const double measured = measuredMagnitude (filter, f, 48000);
        // A tolerance of 0.01 dB is a relative error of about 0.12 percent in magnitude.
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.01)
            << "type " << c.type << " at " << f << " Hz";
    }
}

// Bell and shelves appear with a boost and a cut, since only their formulas use the gain. Types 0
// to 2 therefore occur twice, and the index in the name keeps the names unique, as in type0_0 and
// type0_1. Type 8 takes the default branch and expects a gain of 1.
INSTANTIATE_TEST_SUITE_P (NineTypes, SvfDesign,
                          ::testing::Values (DesignCase { 0, 1000.0, 1.5, 9.0 }, DesignCase { 0, 2500.0, 0.7, -12.0 },
                                             DesignCase { 1, 300.0, 0.7, 6.0 }, DesignCase { 1, 300.0, 0.7, -8.0 },
                                             DesignCase { 2, 4000.0, 0.7, 5.0 }, DesignCase { 2, 4000.0, 0.7, -10.0 },
                                             DesignCase { 3, 200.0, 0.707, 0.0 }, DesignCase { 4, 5000.0, 2.0, 0.0 },
                                             DesignCase { 5, 1000.0, 0.9, 0.0 }, DesignCase { 6, 1000.0, 1.2, 0.0 },
                                             DesignCase { 7, 1000.0, 0.6, 0.0 }, DesignCase { 8, 1000.0, 0.7, 0.0 }),
                          [] (const auto& info)
                          { return "type" + std::to_string (info.param.type) + "_" + std::to_string (info.index); });

TEST (SvfFilter, ConstructedFilterPassesInput)
{
    // No design call comes first, so this checks the coefficients a filter is built with. The
    // comparison is exact: pass-through may not even round.
    SvfFilter filter;
    for (float x : { 1.0f, -0.25f, 0.5f, 0.0f })
        EXPECT_EQ (filter.processSample (1, x), x);
}

TEST (SvfFilter, FrequencyIsLimitedToJustBelowNyquistAndAboveOneHz)
{
    SvfFilter high, limited, low, one;
    high.sampleRate = limited.sampleRate = low.sampleRate = one.sampleRate = 48000.0;
    // Unlimited, 30000 Hz at this rate would give tan (112.5 degrees), about -2.41, and a negative
    // g. The design must equal the one at 23520 Hz, which is 0.49 times the sample rate.
    designBiquad (high, biquadLowPass, 30000.0, 0.707, 0.0);
    designBiquad (limited, biquadLowPass, 23520.0, 0.707, 0.0);
    EXPECT_EQ (high.a1, limited.a1);
    EXPECT_EQ (high.a2, limited.a2);

    const double g = std::tan (M_PI * 23520.0 / 48000.0);
    // The two designs above could agree on a wrong limit, so the quotient recovers the g that was
    // really used and compares it with the tangent at 23520 Hz.
    EXPECT_DOUBLE_EQ (high.a2 / high.a1, g);

    designBiquad (low, biquadHighPass, 0.01, 0.707, 0.0);
    designBiquad (one, biquadHighPass, 1.0, 0.707, 0.0);
    EXPECT_EQ (low.a1, one.a1);
    EXPECT_EQ (low.a3, one.a3);
}

TEST (SvfFilter, ShelvesIgnoreQ)
{
    for (int type : { biquadLowShelf, biquadHighShelf })
    {
        SvfFilter a, b;
        // Only q differs between the two designs, so any difference in the compared coefficients
        // would come from it.
        designBiquad (a, type, 800.0, 0.3, 4.0);
        designBiquad (b, type, 800.0, 5.0, 4.0);
        EXPECT_EQ (a.a1, b.a1);
        EXPECT_EQ (a.a3, b.a3);
        EXPECT_EQ (a.m1, b.m1);
        EXPECT_EQ (a.m2, b.m2);
    }
}

TEST (SvfFilter, GainAndQAreLimited)
{
    SvfFilter huge, limited, tinyQ, minQ;
    // The gain stops at 60 dB. Without a limit, 200 dB would make 10^(db / 40) equal to 100000
    // instead of about 31.6.
    designBiquad (huge, biquadBell, 1000.0, 1.0, 200.0);
    designBiquad (limited, biquadBell, 1000.0, 1.0, 60.0);
    EXPECT_EQ (huge.m1, limited.m1);
    // A q of 0 would divide by zero in 1 / q; it must design like 0.001, which keeps 1 / q at
    // 1000.
    designBiquad (tinyQ, biquadNotch, 1000.0, 0.0, 0.0);
    designBiquad (minQ, biquadNotch, 1000.0, 0.001, 0.0);
    EXPECT_EQ (tinyQ.m1, minQ.m1);
    EXPECT_EQ (tinyQ.a1, minQ.a1);
}

TEST (SvfFilter, UnknownTypeKeepsMixAndDesignsWithOneOverQ)
{
    SvfFilter filter;
    // This first design gives the mix values that the unknown type must leave alone.
    designBiquad (filter, biquadBandPass, 1000.0, 2.0, 0.0);
    const double m1 = filter.m1;
    designBiquad (filter, 42, 2000.0, 0.5, 0.0);
    EXPECT_EQ (filter.m1, m1);
    // The new frequency still counts, at the 44100 Hz the filter was built with. The 2.0 below is
    // 1 / q for q = 0.5, so g is about 0.1435 and a1 about 0.765.
    const double g = std::tan (M_PI * 2000.0 / 44100.0);
    EXPECT_DOUBLE_EQ (filter.a1, 1.0 / (1.0 + g * (g + 2.0)));
}

TEST (SvfFilter, NonFiniteSettingsGiveFiniteCoefficients)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int type = 0; type <= 8; ++type)
    {
        SvfFilter filter;
        // All three settings are NaN at once. Comparisons with NaN are false, so a limit built
        // from plain comparisons can let it through.
        designBiquad (filter, type, nan, nan, nan);
        for (double v : { filter.a1, filter.a2, filter.a3, filter.m0, filter.m1, filter.m2 })
            EXPECT_TRUE (std::isfinite (v)) << type;
    }
}

TEST (SvfFilter, FlushZeroesTinyStatesAndBothStatesOfANonFiniteChannel)
{
    SvfFilter filter;
    // Channel 0 has one tiny and one ordinary state, which are treated separately. Channels 1 and
    // 2 have the bad value in the first and in the second state, and the finite partner must go
    // too.
    filter.channels = 3;
    filter.ic1[0] = 1.0e-20f;
    filter.ic2[0] = 0.5f;
    filter.ic1[1] = std::numeric_limits<float>::quiet_NaN();
    filter.ic2[1] = 0.25f;
    filter.ic1[2] = 0.75f;
    filter.ic2[2] = std::numeric_limits<float>::infinity();
    filter.ic1[3] = 1.0e-20f; // beyond the channels in use
    flushFilterState (filter);
    EXPECT_EQ (filter.ic1[0], 0.0f);
    EXPECT_EQ (filter.ic2[0], 0.5f);
    EXPECT_EQ (filter.ic1[1], 0.0f);
    EXPECT_EQ (filter.ic2[1], 0.0f);
    EXPECT_EQ (filter.ic1[2], 0.0f);
    EXPECT_EQ (filter.ic2[2], 0.0f);
    EXPECT_EQ (filter.ic1[3], 1.0e-20f);

    // Unlike the flush, the reset also clears channels beyond those in use.
    resetFilterBank (filter);
    EXPECT_EQ (filter.ic1[3], 0.0f);
}

TEST (SvfFilter, NanInputRecoversAfterFlush)
{
    SvfFilter filter;
    filter.sampleRate = 48000.0;
    designBiquad (filter, biquadLowPass, 1000.0, 0.707, 0.0);
    // The NaN enters the recursive states and would come back in every later output if the flush
    // did not clear them.
    filter.processSample (0, std::numeric_limits<float>::quiet_NaN());
    flushFilterState (filter);
    float y = 0.0f;
    // 4800 samples are a tenth of a second, long enough for a 1 kHz low-pass to settle on its gain
    // of 1 for a constant input.
    for (int n = 0; n < 4800; ++n)
        y = filter.processSample (0, 1.0f);
    EXPECT_NEAR (y, 1.0f, 1.0e-4f);
}
