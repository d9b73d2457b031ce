// Fitted voicing data and the pure derivations of the power-amp parameter blocks.
#include "dsp/PowerAmpVoicing.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{
namespace
{

// clang-format off
constexpr TubeVoicing voicingTable[8] = {
    // type, SE, driveScale, outDb, resHz, resDb, resQ, shelfHz, shelfDb, bellHz, bellDb, bellQ,
    // peakHz, peakDb, peakQ, comp, compAtt, compRel, feedbackHz
    { 0, false, 1.4707f, 1.068f, 122.94f, 4.012f, 1.001f, 20.09f, 1.235f, 2083.69f, -0.122f, 0.2f,
      19500.0f, 0.319f, 6.0f, 2.212f, 14.35f, 17.54f, 48.5f },
    { 0, true, 1.5113f, -0.331f, 81.26f, 5.095f, 0.766f, 40.91f, 2.123f, 8000.0f, 0.0f, 0.2f,
      19500.0f, 0.189f, 6.0f, 0.0f, 4.0f, 19.0f, 122.6f },
    { 1, false, 2.5702f, 6.411f, 106.23f, 4.949f, 1.989f, 52.89f, 3.204f, 109.36f, 3.175f, 0.2f,
      19500.0f, 0.415f, 6.0f, 1.97f, 7.76f, 17.34f, 611.2f },
    { 1, true, 2.6312f, 3.886f, 82.6f, 1.898f, 1.691f, 309.96f, 11.371f, 25.0f, -6.513f, 5.0f,
      19500.0f, 0.43f, 0.3f, 0.0f, 4.0f, 19.0f, 1057.8f },
    { 2, false, 3.0259f, 5.07f, 166.88f, 2.821f, 1.063f, 319.07f, -1.774f, 162.75f, 9.331f, 0.2f,
      19500.0f, 1.131f, 0.3f, 1.959f, 6.61f, 17.37f, 864.2f },
    { 2, true, 3.1028f, 4.157f, 97.0f, 1.5f, 1.424f, 490.91f, 5.593f, 121.83f, 2.717f, 1.03f,
      19500.0f, 0.212f, 0.3f, 0.0f, 4.0f, 19.0f, 1488.5f },
    { 3, false, 1.4758f, -0.473f, 30.41f, 4.091f, 0.466f, 621.26f, 5.789f, 5664.57f, -6.254f, 0.642f,
      10332.2f, 9.271f, 0.797f, 2.177f, 13.06f, 17.52f, 93.4f },
    { 3, true, 1.5105f, -2.779f, 30.0f, 1.767f, 0.982f, 632.09f, 6.872f, 4891.63f, -2.037f, 0.682f,
      19500.0f, 7.216f, 0.3f, 0.0f, 4.0f, 19.0f, 243.2f },
};
// clang-format on

constexpr float presenceHz[4] = { 3600.0f, 3300.0f, 3600.0f, 3300.0f };
constexpr float presenceQ[4] = { 0.23f, 0.22f, 0.23f, 0.22f };
// Two figures per tube type shape the presence control: the slope sets the gain up to the middle,
// the full value is reached at 10.
constexpr float presenceSlopeDb[4] = { 6.0f, 5.0f, 5.5f, 5.5f };
constexpr float presenceFullDb[4] = { 10.0f, 9.0f, 9.5f, 9.5f };

// Indexed tube type * 2 + single-ended.
constexpr float levelTrimDb[8] = { -1.84f, -0.35f, -2.67f, -2.17f, -3.97f, 1.68f, -3.99f, -1.9f };

constexpr int curvePoints = 7;
// Control positions shared by the curves below; the spacing is uneven, so the interpolation has to
// weigh interval widths.
constexpr float controlGrid[curvePoints] = { 0.0f, 1.0f, 2.5f, 5.0f, 7.5f, 9.0f, 10.0f };
constexpr float inputDriveCurve[curvePoints] = { -46.58f, -41.0f, -9.64f, 0.0f, 9.05f, 14.64f, 18.16f };
constexpr float outputCompCurve[curvePoints] = { -1.67f, 17.96f, 2.77f, 0.0f, -2.14f, -3.55f, -4.4f };
// One row per tube type, in dB, with 0 at control position 5 so that the middle setting is the
// reference.
constexpr float singleEndedLevelCurve[4][curvePoints] = {
    { 0.98f, 0.77f, 0.5f, 0.0f, -1.85f, -3.08f, -3.81f },
    { 1.03f, 0.82f, 0.53f, 0.0f, -2.5f, -4.7f, -5.99f },
    { 0.54f, 0.42f, 0.27f, 0.0f, -1.71f, -3.68f, -4.99f },
    { 1.07f, 0.85f, 0.56f, 0.0f, -2.2f, -3.64f, -4.47f },
};

constexpr float twoThirds = 0.6666667f;

// A value that is not finite becomes the fallback before clamping, so the result lies in 0..10 for
// any input.
double clampControl (float value, double fallback) noexcept
{
    const double v = std::isfinite (value) ? (double)value : fallback;
    return std::clamp (v, 0.0, 10.0);
}

int32_t clampTube (int32_t tubeType) noexcept
{
    return std::clamp (tubeType, 0, 3);
}

// Slope at an outer knot from its two nearest intervals, h0 and d0 being the outermost. It becomes
// 0 if it would point against d0, and is capped at three times d0 when the data turns: widths of 1
// with slopes 1 and -5 give 4, cut to 3.
double endSlope (double h0, double h1, double d0, double d1) noexcept
{
    double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (m * d0 <= 0.0)
        m = 0.0;
    else if (d0 * d1 < 0.0 && std::abs (m) > 3.0 * std::abs (d0))
        m = 3.0 * d0;
    return m;
}

double knotSlope (int k, const float* grid, const float* values, int n) noexcept
{
    const auto h = [&] (int i) { return (double)grid[i + 1] - (double)grid[i]; };
    const auto delta = [&] (int i) { return ((double)values[i + 1] - (double)values[i]) / h (i); };

    // With two points there is a single interval, and endSlope would read a second one.
    if (n == 2)
        return delta (0);
    if (k == 0)
        return endSlope (h (0), h (1), delta (0), delta (1));
    // The intervals are passed from the end inwards, mirroring the first knot.
    if (k == n - 1)
        return endSlope (h (n - 2), h (n - 3), delta (n - 2), delta (n - 3));

    const double dPrev = delta (k - 1), dNext = delta (k);
    // A flat stretch or a turning point gets slope 0, which prevents overshoot and keeps zero out
    // of the divisions below.
    if (dPrev * dNext <= 0.0)
        return 0.0;
    const double w1 = 2.0 * h (k) + h (k - 1);
    const double w2 = h (k) + 2.0 * h (k - 1);
    // A weighted harmonic mean leans towards the flatter side: equal widths with slopes 1 and 3
    // give 1.5, not 2.
    return (w1 + w2) / (w1 / dPrev + w2 / dNext);
}

} // namespace

const TubeVoicing& tubeVoicingRow (int32_t tubeType, bool singleEnded) noexcept
{
    // Each tube type has two neighbouring rows, push-pull first: type 2 single-ended is row 5.
    return voicingTable[clampTube (tubeType) * 2 + (singleEnded ? 1 : 0)];
}

double pchipInterpolate (double x, const float* grid, const float* values, int n) noexcept
{
    // Outside the grid the end values hold; nothing is extrapolated.
    x = std::clamp (x, (double)grid[0], (double)grid[n - 1]);

    int i = 0;
    // Stopping at n - 2 leaves the last grid point in the last interval with s = 1, so grid[i + 1]
    // stays within the array.
    while (i < n - 2 && (double)grid[i + 1] <= x)
        ++i;

    const double h = (double)grid[i + 1] - (double)grid[i];
    const double s = (x - (double)grid[i]) / h;
    const double s2 = s * s, s3 = s2 * s;
    const double m0 = knotSlope (i, grid, values, n);
    const double m1 = knotSlope (i + 1, grid, values, n);
    // The cubic meets both values and both slopes, so neighbouring intervals join without a kink.
    return (2.0 * s3 - 3.0 * s2 + 1.0) * (double)values[i] + (s3 - 2.0 * s2 + s) * h * m0 +
           (-2.0 * s3 + 3.0 * s2) * (double)values[i + 1] + (s3 - s2) * h * m1;
}

// Depends only on tube type and class; drive and the tone controls go through deriveControls
// instead.
AmpVoicing deriveVoicing (const PowerAmpSettings& settings) noexcept
{
    const auto& row = tubeVoicingRow (settings.tubeType, settings.singleEnded);
    AmpVoicing v;
    ampModelDefaults (v);

    const double u = row.singleEnded ? 0.5 : 1.0;
    v.driveScale = row.driveScale;
    v.bellHz = row.bellHz;
    v.bellDb = row.bellDb;
    v.bellQ = row.bellQ;
    v.voicingShelfHz = row.voicingShelfHz;
    v.voicingShelfDb = row.voicingShelfDb;
    v.voicingPeakHz = row.voicingPeakHz;
    v.voicingPeakDb = row.voicingPeakDb;
    v.voicingPeakQ = row.voicingPeakQ;
    v.compressionAttackMs = row.compressionAttackMs;
    v.compressionReleaseMs = row.compressionReleaseMs;
    v.feedbackHz = row.feedbackHz;
    v.compression = row.singleEnded ? 0.0f : row.compression;
    v.sagAttackMs = 65.0f;
    v.sagReleaseMs = 195.0f;
    // Gives about 0.0333 for push-pull and half of that for single-ended.
    v.sagDepth = (float)(0.03 * u / 0.9);
    v.gridExponent = 0.3f;
    return v;
}

AmpControls deriveControls (const PowerAmpSettings& settings) noexcept
{
    const auto& row = tubeVoicingRow (settings.tubeType, settings.singleEnded);
    // Taken from the row rather than the settings, so it is already within 0..3 when it indexes
    // the per-tube arrays.
    const int32_t t = row.tubeType;
    const bool se = row.singleEnded;
    const double u = se ? 0.5 : 1.0;
    AmpControls c{};

    // The lower half of the drive control covers 3..5 of the curves.
    const double k = clampControl (settings.drive, 5.0);
    // Drive 0 maps to 3, 2.5 to 4 and 5 to 5, so the steep low end of the curves is not reached.
    // From 5 upwards the raw setting passes through, which is why it is clamped again below.
    const float effective = k < 5.0 ? (float)(3.0 + (5.0 - 3.0) * k / 5.0) : settings.drive;
    const double g = clampControl (effective, 5.0);

    c.inputGainDb = (float)pchipInterpolate (g, controlGrid, inputDriveCurve, curvePoints);
    // The drive scale is taken back out in dB: 1.4707 costs about 3.35 dB, so tube type 0 in
    // push-pull at drive 5 ends near -2.28 dB.
    c.outputGainDb =
        (float)((double)row.outputLevelDb + pchipInterpolate (g, controlGrid, outputCompCurve, curvePoints) -
                20.0 * std::log10 ((double)row.driveScale));

    c.resonanceHz = row.resonanceHz;
    c.resonanceDb = row.resonanceDb;
    c.resonanceQ = row.resonanceQ;

    const double tightU = clampControl (settings.tight, 0.0) / 10.0;
    const double r = 200.0 / 30.0;
    double cutHz;
    // The cut frequency runs from 30 Hz through about 77.5 Hz at the middle to 325 Hz at full. The
    // upper half adds a quadratic term to the exponent, which is 0 at the joint, so value and
    // slope are continuous there.
    if (tightU <= 0.5)
    {
        cutHz = 30.0 * std::pow (r, tightU);
    }
    else
    {
        const double x = tightU - 0.5;
        const double lnR = std::log (r);
        cutHz = 30.0 * std::sqrt (r) *
                std::exp (x * lnR + 4.0 * x * x * (std::log (325.0 / (30.0 * std::sqrt (r))) - 0.5 * lnR));
    }
    c.tightCutHz = (float)cutHz;
    // The geometric mean of 30 Hz and the cut frequency. The restoring boost is half the cut in
    // dB: at the middle about -16.5 and +8.2 dB.
    c.tightRestoreHz = (float)std::sqrt (30.0 * cutHz);
    c.tightCutDb = tightU > 0.0 ? (float)(-40.0 * std::log10 (cutHz / 30.0)) : 0.0f;
    c.tightRestoreDb = tightU > 0.0 ? (float)(20.0 * std::log10 (cutHz / 30.0)) : 0.0f;

    const double p = clampControl (settings.presence, 0.0) / 10.0;
    const double slope = presenceSlopeDb[t], full = presenceFullDb[t];
    double presenceGain;
    // For tube type 0 the gain is 3 dB at the middle and 10 dB at full; the quadratic term makes
    // up the difference between slope and full value.
    if (p <= 0.5)
    {
        presenceGain = slope * p;
    }
    else
    {
        const double x = p - 0.5;
        presenceGain = 0.5 * slope + slope * x + 4.0 * (full - slope) * x * x;
    }
    c.presencePreHz = c.presencePostHz = presenceHz[t];
    c.presencePreQ = c.presencePostQ = presenceQ[t];
    // The gain is split in dB, so the two stages add up to the whole: 10 dB becomes 7.5 before and
    // 2.5 after.
    c.presencePreDb = (float)(0.75 * presenceGain);
    c.presencePostDb = (float)(0.25 * presenceGain);

    const double d = clampControl (settings.depth, 5.0) / 10.0;
    double depthGain;
    // Gives 6 dB at the middle and 18 dB at full, again with a smooth joint. Two thirds go to the
    // first stage, so 18 dB splits into 12 and 6.
    if (d <= 0.5)
    {
        depthGain = 12.0 * d;
    }
    else
    {
        const double x = d - 0.5;
        depthGain = 6.0 + 12.0 * x + 24.0 * x * x;
    }
    c.depthPreHz = c.depthPostHz = 100.0f;
    c.depthPreQ = c.depthPostQ = 1.25f;
    c.depthPreDb = (float)((double)twoThirds * depthGain);
    c.depthPostDb = (float)((1.0 - (double)twoThirds) * depthGain);

    const double classTrim = se ? 1.5 : 3.0;
    // Reads the curve at the clamped drive setting itself, not at the remapped value used for the
    // input and output gains.
    const double seLevel =
        se ? pchipInterpolate (clampControl (settings.drive, 5.0), controlGrid, singleEndedLevelCurve[t], curvePoints)
           : 0.0;
    const double z = se ? 0.95 : 0.4;
    // A small positive make-up gain: about 0.053 dB for push-pull and 0.062 dB for single-ended.
    const double sagTrim = -10.0 * z * std::log10 (1.0 - 0.03 * u);
    c.trimDb = (float)((double)levelTrimDb[t * 2 + (se ? 1 : 0)] + classTrim + seLevel + sagTrim);
    return c;
}

} // namespace kestrune::dsp

namespace kestrune
{

// Fills in a neutral amplifier, with unity drive, flat filters, no compression and no sag, and
// returns the same object. deriveVoicing then replaces every one of these values.
dsp::AmpVoicing& ampModelDefaults (dsp::AmpVoicing& v) noexcept
{
    v.driveScale = 1.0f;
    v.sagAttackMs = 8.0f;
    v.sagReleaseMs = 150.0f;
    v.sagDepth = 0.0f;
    v.bellHz = 500.0f;
    v.bellDb = 0.0f;
    v.bellQ = 0.7f;
    v.voicingShelfHz = 120.0f;
    v.voicingShelfDb = 0.0f;
    v.voicingPeakHz = 3000.0f;
    v.voicingPeakDb = 0.0f;
    v.voicingPeakQ = 1.0f;
    v.compression = 0.0f;
    v.compressionAttackMs = 4.0f;
    v.compressionReleaseMs = 19.0f;
    v.feedbackHz = 0.0f;
    v.gridExponent = 0.0f;
    return v;
}

} // namespace kestrune
