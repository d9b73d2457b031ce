// Voicing table lookup, control derivation curves and the PCHIP interpolation.
#include "dsp/PowerAmpVoicing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune::dsp;

namespace
{

PowerAmpSettings voicingOf (int tube, bool singleEnded)
{
    PowerAmpSettings s;
    s.tubeType = tube;
    s.singleEnded = singleEnded;
    return s;
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

// The float fields are compared exactly, so their literals must round to the same floats as the
// table's entries. The two doubles are computed results and are checked within 1e-4. Rows are
// filled by position, so the field order matters.
struct VoicingRow
{
    int tube;
    bool singleEnded;
    float driveScale, bellHz, shelfDb, peakQ, compression, compAttack, feedbackHz;
    double outputGainAtFiveDb, trimAtFiveDb;
};

class VoicingTable : public ::testing::TestWithParam<VoicingRow>
{
};

TEST_P (VoicingTable, VoicingBlockCopiesRowAndFixedSagValues)
{
    const auto& c = GetParam();
    const AmpVoicing v = deriveVoicing (voicingOf (c.tube, c.singleEnded));
    EXPECT_EQ (v.driveScale, c.driveScale);
    EXPECT_EQ (v.bellHz, c.bellHz);
    EXPECT_EQ (v.voicingShelfDb, c.shelfDb);
    EXPECT_EQ (v.voicingPeakQ, c.peakQ);
    EXPECT_EQ (v.compression, c.compression);
    EXPECT_EQ (v.compressionAttackMs, c.compAttack);
    EXPECT_EQ (v.feedbackHz, c.feedbackHz);
    EXPECT_EQ (v.sagAttackMs, 65.0f);
    EXPECT_EQ (v.sagReleaseMs, 195.0f);
    EXPECT_EQ (v.gridExponent, 0.3f);
    // The sag depth is halved for single-ended operation: 1/60 against 1/30.
    EXPECT_FLOAT_EQ (v.sagDepth, c.singleEnded ? 1.0f / 60.0f : 1.0f / 30.0f);
}

TEST_P (VoicingTable, ControlsAtMidDriveFollowTheRow)
{
    const auto& c = GetParam();
    auto s = voicingOf (c.tube, c.singleEnded);
    // Drive 5 is the neutral point of the drive curves: input gain and drive compensation are both
    // 0 there, so what remains comes from the row. For tube 0, not single-ended, a level of 1.068
    // dB less about 3.3505 dB for the drive scale gives -2.2825.
    s.drive = 5.0f;
    const AmpControls k = deriveControls (s);
    EXPECT_EQ (k.inputGainDb, 0.0f);
    EXPECT_NEAR (k.outputGainDb, c.outputGainAtFiveDb, 1.0e-4);
    EXPECT_NEAR (k.trimDb, c.trimAtFiveDb, 1.0e-4);
    const auto& row = tubeVoicingRow (c.tube, c.singleEnded);
    EXPECT_EQ (k.resonanceHz, row.resonanceHz);
    EXPECT_EQ (k.resonanceDb, row.resonanceDb);
    EXPECT_EQ (k.resonanceQ, row.resonanceQ);
}

// Output gain = outputLevelDb - 20 log10(driveScale); trim = level trim + class + sag term.
INSTANTIATE_TEST_SUITE_P (
    AllEight, VoicingTable,
    ::testing::Values (VoicingRow{ 0, false, 1.4707f, 2083.69f, 1.235f, 6.0f, 2.212f, 14.35f, 48.5f, -2.2825, 1.2129 },
                       VoicingRow{ 0, true, 1.5113f, 8000.0f, 2.123f, 6.0f, 0.0f, 4.0f, 122.6f, -3.9180, 1.2124 },
                       VoicingRow{ 1, false, 2.5702f, 109.36f, 3.204f, 6.0f, 1.97f, 7.76f, 611.2f, -1.7883, 0.3829 },
                       VoicingRow{ 1, true, 2.6312f, 25.0f, 11.371f, 0.3f, 0.0f, 4.0f, 1057.8f, -4.5171, -0.6076 },
                       VoicingRow{ 2, false, 3.0259f, 162.75f, -1.774f, 0.3f, 1.959f, 6.61f, 864.2f, -4.5471, -0.9171 },
                       VoicingRow{ 2, true, 3.1028f, 121.83f, 5.593f, 0.3f, 0.0f, 4.0f, 1488.5f, -5.6781, 3.2424 },
                       VoicingRow{ 3, false, 1.4758f, 5664.57f, 5.789f, 0.797f, 2.177f, 13.06f, 93.4f, -3.8536,
                                   -0.9371 },
                       VoicingRow{ 3, true, 1.5105f, 4891.63f, 6.872f, 0.3f, 0.0f, 4.0f, 243.2f, -6.3614, -0.3376 }));

TEST (PowerAmpVoicing, DefaultsMatchTheUnvoicedModel)
{
    // The struct starts zeroed, so the non-zero values checked below must come from the call. They
    // are not what a derived voicing carries: sag times are 8 and 150 ms here, against 65 and 195
    // ms there.
    AmpVoicing v{};
    kestrune::ampModelDefaults (v);
    EXPECT_EQ (v.driveScale, 1.0f);
    EXPECT_EQ (v.sagAttackMs, 8.0f);
    EXPECT_EQ (v.sagReleaseMs, 150.0f);
    EXPECT_EQ (v.bellHz, 500.0f);
    EXPECT_EQ (v.bellQ, 0.7f);
    EXPECT_EQ (v.voicingShelfHz, 120.0f);
    EXPECT_EQ (v.voicingPeakHz, 3000.0f);
    EXPECT_EQ (v.compressionReleaseMs, 19.0f);
    EXPECT_EQ (v.gridExponent, 0.0f);
}

TEST (PowerAmpVoicing, TubeTypeOutsideRangeUsesNearestRow)
{
    // The index is clamped and does not wrap: -7 reads row 0, while 99 and 12 read row 3. The
    // class flag still picks between the two variants of that row.
    EXPECT_EQ (deriveVoicing (voicingOf (-7, false)).driveScale, 1.4707f);
    EXPECT_EQ (deriveVoicing (voicingOf (99, true)).driveScale, 1.5105f);
    EXPECT_EQ (deriveControls (voicingOf (12, false)).presencePreHz, 3300.0f);
}

struct DriveCase
{
    float drive;
    double inputDb, compensationDb;
};

TEST (PowerAmpVoicing, DriveCurvesAtTheirAnchors)
{
    // NaN and infinity both fall back to the neutral drive of 5, so infinity is not treated as a
    // very large drive and clamped to 10.
    const DriveCase cases[] = { { 0.0f, -6.7258, 1.8742 }, { 2.5f, -3.0798, 0.809 }, { 5.0f, 0.0, 0.0 },
                                { 10.0f, 18.16, -4.4 },    { kNan, 0.0, 0.0 },       { kInf, 0.0, 0.0 } };
    const auto& row = tubeVoicingRow (0, false);
    // Subtracting the row's own share, about -2.2825 dB here, leaves just the compensation that
    // drive adds. At drive 10 the input rises by 18.16 dB and the output is lowered by 4.4 dB.
    const double base = row.outputLevelDb - 20.0 * std::log10 ((double)row.driveScale);
    for (const auto& c : cases)
    {
        auto s = voicingOf (0, false);
        s.drive = c.drive;
        const AmpControls k = deriveControls (s);
        EXPECT_NEAR (k.inputGainDb, c.inputDb, 1.0e-4) << "drive " << c.drive;
        EXPECT_NEAR (k.outputGainDb - base, c.compensationDb, 1.0e-4) << "drive " << c.drive;
    }
}

struct TightCase
{
    float tight;
    double cutHz, cutDb, restoreHz, restoreDb;
};

TEST (PowerAmpVoicing, TightMovesCutAndRestore)
{
    // The restore gain is minus half the cut, as 16.478 / 2 = 8.239 shows, and the restore
    // frequency is the geometric mean of 30 Hz and the cut frequency: sqrt(30 * 77.46) = 48.21.
    // NaN acts as 0, unlike drive, and 50 is clamped to 10.
    const TightCase cases[] = { { 0.0f, 30.0, 0.0, 30.0, 0.0 },
                                { 5.0f, 77.46, -16.478, 48.21, 8.239 },
                                { 10.0f, 325.0, -41.39, 98.74, 20.695 },
                                { kNan, 30.0, 0.0, 30.0, 0.0 },
                                { 50.0f, 325.0, -41.39, 98.74, 20.695 } };
    for (const auto& c : cases)
    {
        auto s = voicingOf (1, false);
        s.tight = c.tight;
        const AmpControls k = deriveControls (s);
        EXPECT_NEAR (k.tightCutHz, c.cutHz, 0.01) << "tight " << c.tight;
        EXPECT_NEAR (k.tightCutDb, c.cutDb, 0.001) << "tight " << c.tight;
        EXPECT_NEAR (k.tightRestoreHz, c.restoreHz, 0.01) << "tight " << c.tight;
        EXPECT_NEAR (k.tightRestoreDb, c.restoreDb, 0.001) << "tight " << c.tight;
    }
}

TEST (PowerAmpVoicing, PresenceAndDepthSplitAroundTheCurve)
{
    auto s = voicingOf (1, false);
    s.presence = 10.0f;
    s.depth = 10.0f;
    AmpControls k = deriveControls (s);
    // The total of 9 dB is split three quarters before and one quarter after. Depth divides its 18
    // dB differently, two thirds before and one third after.
    EXPECT_NEAR (k.presencePreDb, 6.75, 1.0e-5);
    EXPECT_NEAR (k.presencePostDb, 2.25, 1.0e-5);
    EXPECT_EQ (k.presencePreHz, 3300.0f);
    EXPECT_EQ (k.presencePostQ, 0.22f);
    EXPECT_NEAR (k.depthPreDb, 12.0, 1.0e-5);
    EXPECT_NEAR (k.depthPostDb, 6.0, 1.0e-5);
    EXPECT_EQ (k.depthPreHz, 100.0f);
    EXPECT_EQ (k.depthPostQ, 1.25f);

    s = voicingOf (0, false);
    s.presence = 5.0f;
    s.depth = 5.0f;
    k = deriveControls (s);
    // Just the sums are checked here, so this part pins the curve's total at the middle setting
    // and not how it is divided.
    EXPECT_NEAR (k.presencePreDb + k.presencePostDb, 3.0, 1.0e-5);
    EXPECT_NEAR (k.depthPreDb + k.depthPostDb, 6.0, 1.0e-5);

    s.presence = kNan;
    s.depth = kNan;
    k = deriveControls (s);
    // The fallbacks differ: NaN presence gives no boost, while NaN depth gives the same 6 dB as
    // the middle setting of 5.
    EXPECT_EQ (k.presencePreDb, 0.0f);
    EXPECT_NEAR (k.depthPreDb + k.depthPostDb, 6.0, 1.0e-5);
}

TEST (PowerAmpVoicing, SingleEndedTrimFollowsRawDrive)
{
    // Drive 0 reads the single-ended curve at 0, not at the effective drive of 3.
    auto s = voicingOf (2, true);
    s.drive = 0.0f;
    // The terms are level trim, class offset, drive curve and sag. Without the 0.54 of the drive
    // curve they add up to 3.2424, the value the table test expects at drive 5, so the curve
    // passes through 0 there.
    EXPECT_NEAR (deriveControls (s).trimDb, 1.68 + 1.5 + 0.54 + 0.0624, 1.0e-3);
    s.drive = 10.0f;
    EXPECT_NEAR (deriveControls (s).trimDb, 1.68 + 1.5 - 4.99 + 0.0624, 1.0e-3);
    s.singleEnded = false;
    // Drive is still 10, yet the sum is -0.9171, the same as this row gives at drive 5. Outside
    // single-ended operation the trim does not follow drive.
    EXPECT_NEAR (deriveControls (s).trimDb, -3.97 + 3.0 + 0.0529, 1.0e-3);
}

TEST (PchipInterpolate, HitsKnotsClampsAndStaysMonotone)
{
    const float grid[] = { 0.0f, 1.0f, 2.5f, 5.0f, 7.5f, 9.0f, 10.0f };
    const float values[] = { -46.58f, -41.0f, -9.64f, 0.0f, 9.05f, 14.64f, 18.16f };
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR (pchipInterpolate (grid[i], grid, values, 7), values[i], 1.0e-5);
    // Positions outside the grid return the end value. Continuing the end slope would run far past
    // it.
    EXPECT_NEAR (pchipInterpolate (-3.0, grid, values, 7), values[0], 1.0e-6);
    EXPECT_NEAR (pchipInterpolate (30.0, grid, values, 7), values[6], 1.0e-6);

    double previous = -1.0e9;
    for (double x = 0.0; x <= 10.0; x += 0.01)
    {
        const double v = pchipInterpolate (x, grid, values, 7);
        // The knot values rise throughout, so the curve may not dip between them. The 1e-12
        // allowance covers rounding where neighbouring results are nearly equal.
        EXPECT_GE (v, previous - 1.0e-12) << "x " << x;
        previous = v;
    }

    const float twoGrid[] = { 0.0f, 2.0f };
    const float twoValues[] = { 1.0f, 5.0f };
    // Two knots leave a straight line: the slope is (5 - 1) / 2 = 2, so 0.5 gives 1 + 0.5 * 2 = 2.
    EXPECT_NEAR (pchipInterpolate (0.5, twoGrid, twoValues, 2), 2.0, 1.0e-12);
}

TEST (PchipInterpolate, KeepsAPeakFlatAtItsKnot)
{
    // A local maximum gets a zero slope, so the curve does not overshoot it.
    const float grid[] = { 0.0f, 1.0f, 2.5f, 5.0f };
    const float values[] = { -1.67f, 17.96f, 2.77f, 0.0f };
    // The slope is 19.63 before the peak and about -10.13 after it. The opposite signs force the
    // zero slope at the knot, and the sweep covers both sides of it.
    for (double x = 0.0; x <= 5.0; x += 0.01)
        EXPECT_LE (pchipInterpolate (x, grid, values, 4), 17.96 + 1.0e-9);
}
