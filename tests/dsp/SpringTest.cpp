// Spring engine: stretch fit per rate, line delays, loss and chirp settings, clipper and glides.
#include "dsp/space/engines/Spring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using marrowind::space::engines::EngineParams;
using marrowind::space::engines::Spring;
using marrowind::space::engines::SpringParams;

namespace
{
std::unique_ptr<Spring> preparedSpring (double rate)
{
    auto s = std::make_unique<Spring>();
    s->prepare (rate);
    return s;
}
} // namespace

// The cascade has 64 stages: split of them use stretch + 1 and the others stretch. The expected
// state size is 8 times the sum of all stretches.
struct StretchCase
{
    double rate;
    int stretch;
    int split;
    size_t cascadeFloats;
};

class SpringStretch : public ::testing::TestWithParam<StretchCase>
{
};

TEST_P (SpringStretch, FitsTheSplitOfStretchedStages)
{
    const auto c = GetParam();
    auto s = preparedSpring (c.rate);
    EXPECT_EQ (s->stretch, c.stretch);
    // The longer stretch is set even when split is 0 and no stage uses it, as at 48 and 96 kHz.
    EXPECT_EQ (s->stretchNext, c.stretch + 1);
    EXPECT_EQ (s->splitCount, c.split);
    EXPECT_EQ (s->dispersionState.size(), c.cascadeFloats);
}

// At 44.1 kHz, 34 stages of 4 and 30 of 5 sum to 286, times 8 is 2288. At 48 kHz, 64 stages of 5
// give 320 and 2560.
INSTANTIATE_TEST_SUITE_P (Rates, SpringStretch,
                          ::testing::Values (StretchCase{ 48000.0, 5, 0, 2560 }, StretchCase{ 96000.0, 10, 0, 5120 },
                                             StretchCase{ 44100.0, 4, 30, 2288 },
                                             StretchCase{ 88200.0, 9, 9, 8 * (55 * 9 + 9 * 10) },
                                             StretchCase{ 32000.0, 3, 12, 8 * (52 * 3 + 12 * 4) }));

TEST (Spring, DefaultLineDelaysAndCoefficientsAtFortyEightKilohertz)
{
    auto s = preparedSpring (48000.0);
    const float coefficients[4] = { 0.3f, 0.276f, 0.324f, 0.45f };
    const double delays[4] = { 1255.09, 1332.23, 1873.62, 2611.62 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (s->coefTarget[i], coefficients[i]) << i;
        // After prepare the coefficients already stand at their targets, so a new spring does not
        // open with a glide.
        EXPECT_FLOAT_EQ (s->coef[i], coefficients[i]) << i;
        EXPECT_NEAR (s->lineDelay[i], delays[i], 0.01) << i;
        EXPECT_GT (s->lineGain[i], 0.0f);
        EXPECT_LT (s->lineGain[i], 1.5f);
    }
    // The 3 samples of pipeline delay make the cascade plus the read exactly the line length.
    EXPECT_NEAR (s->lineDelay[0] + s->dispersionDelay (s->coef[0], 0.0) + 3.0, 0.0298 * 48000.0, 1.0e-9);
}

TEST (Spring, ChirpLoopsAtTheDefaultDecay)
{
    auto s = preparedSpring (48000.0);
    // The loops are 13.4 ms and 14.8 ms long at 48 kHz; the longer one carries the lower gain.
    EXPECT_NEAR (s->chirpDelay1, 643.2, 1.0e-9);
    EXPECT_NEAR (s->chirpDelay2, 710.4, 1.0e-9);
    EXPECT_NEAR (s->chirpGain1, 0.865474f, 2.0e-6f);
    EXPECT_NEAR (s->chirpGain2, 0.852693f, 2.0e-6f);
    EXPECT_NEAR (s->wetGain, 1.396368f, 1.0e-6f);
    // A tenth of wetGain, so the chirps follow the wet level.
    EXPECT_NEAR (s->chirpMix, 0.139637f, 1.0e-6f);
}

TEST (Spring, LoopLosesTheDecayRateAtOneKilohertz)
{
    // With the shelf off the loss gain only makes up for the 8 kHz loss filter.
    for (const double damp : { 1100.0, 20000.0 })
    {
        auto s = preparedSpring (48000.0);
        EngineParams p;
        p.dampHz = damp;
        s->configure (p, 2.0, SpringParams{});
        // The loss is checked at this one frequency, 1/48 of the sample rate. The other terms
        // below are the squared magnitudes of the filters there, written out in cosines to avoid
        // complex numbers.
        const double theta = 2.0 * 3.141592653589793 * 1000.0 / 48000.0;
        const double ct = std::cos (theta), c2 = std::cos (2.0 * theta);
        // The filter is stored as b0, b1, b2, a1, a2 with a0 taken as 1.
        const double b0 = s->lossFilter[0], b1 = s->lossFilter[1], b2 = s->lossFilter[2], a1 = s->lossFilter[3],
                     a2 = s->lossFilter[4];
        const double lossPower = (b0 * b0 + b1 * b1 + b2 * b2 + 2 * (b0 * b1 + b1 * b2) * ct + 2 * b0 * b2 * c2) /
                                 (1 + a1 * a1 + a2 * a2 + 2 * (a1 + a1 * a2) * ct + 2 * a2 * c2);
        for (int i = 0; i < 4; ++i)
        {
            const double a = s->shelfA[i], b = s->shelfB[i], c = s->shelfC[i];
            const double shelfPower = (a * a + b * b + 2 * a * b * ct) / (1 + c * c + 2 * c * ct);
            // Line lengths hold for 0 Hz, but the cascade delays 1 kHz by a different time, so the
            // difference is added. One pass counts the length twice.
            const double loopDelay =
                2.0 * (0.001 * 48000.0 *
                           (i == 0   ? 29.8
                            : i == 1 ? 31.6
                            : i == 2 ? 42.5
                                     : 57.0) +
                       s->dispersionDelay (s->coefTarget[i], 1000.0) - s->dispersionDelay (s->coefTarget[i], 0.0));
            const double passDb = 20.0 * std::log10 (s->lineGain[i]) + 10.0 * std::log10 (shelfPower * lossPower);
            EXPECT_NEAR (passDb, -60.0 * loopDelay / (48000.0 * 2.0), 1.0e-3) << "line " << i << " damp " << damp;
            if (damp >= 20000.0)
            {
                // These values make the shelf pass its input unchanged, exactly and not
                // approximately.
                EXPECT_EQ (s->shelfA[i], 1.0f);
                EXPECT_EQ (s->shelfB[i], 0.0f);
                EXPECT_EQ (s->shelfC[i], 0.0f);
            }
            else
            {
                EXPECT_LT (shelfPower, 1.0);
            }
        }
    }
}

TEST (Spring, ClipperHeadroomFollowsDrive)
{
    auto s = preparedSpring (48000.0);
    // The default gain is +18 dB with its reciprocal beside it; full drive lowers it to -6 dB, or
    // 0.501187.
    EXPECT_NEAR (s->driveGain, 7.943282f, 1.0e-5f);
    EXPECT_NEAR (s->driveInverse, 0.125893f, 1.0e-6f);
    SpringParams sp;
    sp.drive = 1.0;
    s->configure (EngineParams{}, 2.6, sp);
    EXPECT_NEAR (s->driveGain, 0.501187f, 1.0e-6f);
    sp.drive = std::nan ("");
    s->configure (EngineParams{}, std::nan (""), sp);
    EXPECT_NEAR (s->driveGain, 0.501187f, 1.0e-6f); // last finite value stays
    EXPECT_EQ (s->decaySeconds, 2.6);
}

TEST (Spring, AntiphaseStereoInputGivesSilence)
{
    auto s = preparedSpring (48000.0);
    // 200 ms is longer than two passes of the longest line, 114 ms, so a leak would have time to
    // come out. As r is the exact negative of l, their sum is exactly 0 and leaves no rounding
    // residue.
    std::vector<float> l (9600), r (9600), outL (9600), outR (9600);
    for (int i = 0; i < 9600; ++i)
    {
        l[i] = std::sin (0.05f * i);
        r[i] = -l[i];
    }
    s->process (l.data(), r.data(), outL.data(), outR.data(), 9600);
    EXPECT_TRUE (std::all_of (outL.begin(), outL.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (outR.begin(), outR.end(), [] (float v) { return v == 0.0f; }));
}

TEST (Spring, DispersionChangeGlidesWithoutDelayJumps)
{
    auto s = preparedSpring (48000.0);
    s->configure (EngineParams{}, 2.6, SpringParams{}); // first configuration snaps
    // Blocks of one sample let the test look at the line delays after every single step of the
    // glide.
    std::vector<float> in (1, 0.1f), outL (1), outR (1);
    for (int i = 0; i < 2000; ++i)
        s->process (in.data(), in.data(), outL.data(), outR.data(), 1);

    SpringParams sp;
    sp.dispersion = 0.0;
    s->configure (EngineParams{}, 2.6, sp);
    EXPECT_TRUE (s->gliding);
    double previous[4];
    for (int i = 0; i < 4; ++i)
        previous[i] = s->lineDelay[i];
    for (int n = 0; n < 96000 && s->gliding; ++n)
    {
        s->process (in.data(), in.data(), outL.data(), outR.data(), 1);
        for (int i = 0; i < 4; ++i)
        {
            // 0.01 sample per sample, up to the rounding of the float coefficient.
            ASSERT_LE (std::abs (s->lineDelay[i] - previous[i]), 0.01 + 2.0e-5) << "line " << i << " sample " << n;
            previous[i] = s->lineDelay[i];
        }
        ASSERT_TRUE (std::isfinite (outL[0]) && std::isfinite (outR[0]));
    }
    EXPECT_FALSE (s->gliding);
    // The glide must land on its target exactly, or it would never be seen as finished.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (s->coef[i], 0.0f);
    // At coefficient 0 the cascade is a plain delay of 64 x 5 = 320 samples, so the read shrinks
    // from 1255.09 to 1107.4 and the total stays the same.
    EXPECT_NEAR (s->lineDelay[0], 0.0298 * 48000.0 - 320.0 - 3.0, 1.0e-6);
}

TEST (Spring, NonFiniteAndHugeInputStaysBounded)
{
    auto s = preparedSpring (48000.0);
    // The left input is finite but far beyond audio level, the right one NaN. Either could stay in
    // the feedback loop for good, so all 100 ms are checked.
    std::vector<float> l (4800, 1.0e30f), r (4800, std::nanf ("")), outL (4800), outR (4800);
    s->process (l.data(), r.data(), outL.data(), outR.data(), 4800);
    for (int i = 0; i < 4800; ++i)
    {
        ASSERT_TRUE (std::isfinite (outL[i]) && std::isfinite (outR[i]));
        ASSERT_LT (std::abs (outL[i]), 100.0f);
    }
}
