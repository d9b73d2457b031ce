// Tank engine: structures per rate and preset, tap tables, glides, reset and silence.
#include "dsp/space/engines/Tank.h"
#include "dsp/ReverbHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

using kestrune::dsp::ReverbHost;
using kestrune::dsp::TankPreset;
using marrowind::space::engines::Tank;

namespace
{
// Trial division stops once d * d exceeds n, because a composite number has a factor no larger
// than its square root. For 397 the last divisor tried is 19. Values below 2 are rejected first,
// since the loop would let them through as prime.
bool isPrime (int n)
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// The type goes through ReverbHost::tankPreset, so a test gets the settings the host uses. A type
// the table doesn't know yields the default preset instead of a failure.
std::unique_ptr<Tank> preparedTank (double rate, int type)
{
    auto tank = std::make_unique<Tank>();
    tank->prepare (rate, ReverbHost::tankPreset (type));
    return tank;
}

// Feeds one unit sample to both inputs and returns the left output followed by the right, 2n
// values in all. The tank isn't reset here, so a second call continues from the state the first
// one left. Both n and block must be at least 1: in[0] is written unconditionally, and a block of
// 0 would never advance the loop.
std::vector<float> impulseResponse (Tank& tank, int n, int block)
{
    std::vector<float> in (n, 0.0f), left (n), right (n);
    in[0] = 1.0f;
    for (int o = 0; o < n; o += block)
    {
        // The last block may be short. With 6000 samples in blocks of 77, the 77 full blocks cover
        // 5929 and the last one holds 71.
        const int c = std::min (block, n - o);
        tank.process (in.data() + o, in.data() + o, left.data() + o, right.data() + o, c);
    }
    // Joining both channels lets a single vector comparison cover the whole stereo result.
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST (TankPresets, TypesOutsideTheTableGiveTheDefaults)
{
    for (int type : { 0, 7, -1 })
    {
        const auto p = ReverbHost::tankPreset (type);
        EXPECT_EQ (p.useRandomLfo, 1);
        EXPECT_EQ (p.useDenseDiffusion, 0);
        EXPECT_EQ (p.useModulatedTank, 0);
        EXPECT_EQ (p.size, 1.0);
        EXPECT_EQ (p.customTapCount, 0);
        EXPECT_EQ (p.leftTaps, nullptr);
        EXPECT_EQ (p.seed, 0x51ED270Bu);
    }
}

// One sample rate with the eight dense diffuser lengths expected there.
struct RateCase
{
    double rate;
    int dense[8];
};

class TankAtRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (TankAtRate, LengthsScaleWithTheRateAndRingsHoldThem)
{
    const auto c = GetParam();
    auto plate = preparedTank (c.rate, 3);
    for (int k = 0; k < 8; ++k)
    {
        // The lengths are literal because they are primes and so can't scale exactly: the first is
        // 37 at 48 kHz but 71, not 74, at 96 kHz.
        EXPECT_EQ (plate->denseLengths[k], c.dense[k]) << k;
        EXPECT_TRUE (isPrime (plate->denseLengths[k]));
        EXPECT_GE (plate->denseDiffusers[k].size(), plate->denseLengths[k] + 8);
    }

    auto classic = preparedTank (c.rate, 0);
    // The reference lengths below are in samples at 29761 Hz. At 48 kHz the scale is about 1.6128.
    const double scale = c.rate / 29761.0;
    EXPECT_DOUBLE_EQ (classic->delayScale, scale);
    const int lineRef[8] = { 672, 908, 4453, 4217, 1800, 2656, 3720, 3163 };
    const int diffuserRef[4] = { 142, 107, 379, 277 };
    for (int k = 0; k < 8; ++k)
    {
        // A tolerance of half a sample means rounding to the nearest integer. At 48 kHz, 672 x
        // 1.6128 = 1083.8, which gives 1084.
        EXPECT_NEAR (classic->lineLengths[k], scale * lineRef[k], 0.5) << k;
        const int size = classic->lines[k].size();
        // A power of two shares no bits with itself minus one. Zero would pass this check too, but
        // the size comparison that follows excludes it.
        EXPECT_EQ (size & (size - 1), 0);
        EXPECT_GE (size, classic->lineLengths[k] + 12);
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (classic->diffuserLengths[k], scale * diffuserRef[k], 0.5) << k;
    EXPECT_NEAR (classic->excursionFull, 16.0 * scale, 1.0e-9);
    // The coefficient is tied to time, not to samples: -0.9 at 48 kHz becomes -0.9 to the power
    // 0.5, about -0.949, at 96 kHz, so two samples there have the effect of one at 48 kHz.
    EXPECT_NEAR (classic->dispersionCoeff, -std::pow (0.9, 48000.0 / c.rate), 1.0e-6);
    // The input ring doubles above 50 kHz, so of the rates tested only 96 kHz gets the larger one.
    EXPECT_EQ (classic->input.ring.size(), c.rate > 50000.0 ? 16384 : 8192);
}

INSTANTIATE_TEST_SUITE_P (Rates, TankAtRate,
                          ::testing::Values (RateCase{ 44100.0, { 31, 47, 67, 97, 137, 191, 277, 397 } },
                                             RateCase{ 48000.0, { 37, 53, 71, 101, 149, 211, 307, 433 } },
                                             RateCase{ 96000.0, { 71, 97, 149, 211, 293, 419, 599, 877 } }));

// Pins the exact integers at one rate, where the scaled test above allows half a sample either
// way. A change of rounding would show up here first.
TEST (Tank, ClassicLengthsAtFortyEightKilohertz)
{
    auto tank = preparedTank (48000.0, 0);
    const int lines[8] = { 1084, 1464, 7182, 6801, 2903, 4284, 6000, 5101 };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (tank->lineLengths[k], lines[k]) << k;
    const int diffusers[4] = { 229, 173, 611, 447 };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (tank->diffuserLengths[k], diffusers[k]) << k;
}

TEST (Tank, HallLinesAndCustomTapsFitTheirRings)
{
    // This preset's scale is 1.1 times the classic one at the same rate: 1.6128 x 1.1 = 1.7741.
    auto tank = preparedTank (48000.0, 4);
    EXPECT_NEAR (tank->delayScale, 1.7741, 1.0e-4);
    const int lengths[6] = { 7900, 7482, 3193, 4712, 6600, 5612 };
    const int rings[6] = { 8192, 8192, 4096, 8192, 8192, 8192 };
    for (int k = 0; k < 6; ++k)
    {
        // The six lines checked here start at index 2. Custom taps number their lines from 0 on
        // the same basis, hence the + 2 in the last check of this test as well.
        EXPECT_EQ (tank->lineLengths[k + 2], lengths[k]) << k;
        EXPECT_EQ (tank->lines[k + 2].size(), rings[k]) << k;
    }
    ASSERT_EQ (tank->customTaps[0].size(), 10u);
    ASSERT_EQ (tank->customTaps[1].size(), 10u);
    EXPECT_EQ (tank->customTaps[0][5].delay, 6564); // 3700 x 1.7741
    EXPECT_NEAR (tank->customTaps[1][4].depth, 288.0, 1.0e-9);
    // Table gains are in decibels with a separate sign: -5 dB becomes 0.562, and the next tap's -3
    // dB is inverted to -0.708.
    EXPECT_NEAR (tank->customTaps[0][0].gain, std::pow (10.0, -5.0 / 20.0), 1.0e-6);
    EXPECT_NEAR (tank->customTaps[0][1].gain, -std::pow (10.0, -3.0 / 20.0), 1.0e-6);
    for (int s = 0; s < 2; ++s)
        for (const auto& tap : tank->customTaps[s])
            EXPECT_LE (std::ceil (2.0 * tap.depth) + tap.delay + 16, tank->lines[tap.line + 2].size());
}

TEST (Tank, CustomTapTableLongerThanItsLineGrowsTheRing)
{
    // The preset stores a pointer to the table, not a copy, so the array has to be alive when
    // prepare reads it.
    static const kestrune::dsp::TankTap far[1] = { { 0, 4400, 0.0f, 1.0f, 30.0f } };
    TankPreset p;
    p.leftTaps = far;
    p.rightTaps = far;
    p.customTapCount = 1;
    Tank tank;
    tank.prepare (48000.0, p);
    const auto& tap = tank.customTaps[0][0];
    EXPECT_GE (tank.lines[Tank::delay1L].size(), std::ceil (2.0 * tap.depth) + tap.delay + 16);
    std::vector<float> out = impulseResponse (tank, 20000, 512);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
}

// Expected state of one host mode at 48 kHz. Each segment pair holds the shortest and the longest
// random LFO segment, which the tank stores as a base and a range.
struct ModeSetUp
{
    int mode;
    double delayScale;
    double excursion;
    double lineMod;
    double tapMod;
    double allpassSegment[2];
    double tapSegment[2];
    double absorptionHz; // 0 = off
};

class TankModeSetUp : public ::testing::TestWithParam<ModeSetUp>
{
};

TEST_P (TankModeSetUp, HostModesBuildTheirStructures)
{
    const auto c = GetParam();
    ReverbHost host;
    // The modulation targets in the table hold for this third argument of 2.0 only, so the two
    // must be changed together.
    host.prepare (48000.0, c.mode, 2.0f);
    const auto& tank = host.tank (c.mode);
    EXPECT_NEAR (tank.delayScale, c.delayScale, 1.0e-4);
    EXPECT_NEAR (tank.excursionTarget, c.excursion, 0.01);
    EXPECT_NEAR (tank.lineModTarget, c.lineMod, 1.0e-9);
    EXPECT_NEAR (tank.tapModTarget, c.tapMod, 1.0e-9);
    EXPECT_DOUBLE_EQ (tank.allpassLfos[0].segmentBase, c.allpassSegment[0]);
    // The upper limit is base plus range. In mode 0 that is 0.5 + 1.5 = 2.0.
    EXPECT_DOUBLE_EQ (tank.allpassLfos[0].segmentBase + tank.allpassLfos[0].segmentRange, c.allpassSegment[1]);
    EXPECT_DOUBLE_EQ (tank.lineLfos[3].segmentBase, c.allpassSegment[0]);
    EXPECT_DOUBLE_EQ (tank.tapLfos[13].segmentBase, c.tapSegment[0]);
    EXPECT_DOUBLE_EQ (tank.tapLfos[13].segmentBase + tank.tapLfos[13].segmentRange, c.tapSegment[1]);
    EXPECT_EQ (tank.absorptionOn != 0, c.absorptionHz > 0.0);
    if (c.absorptionHz > 0.0)
    {
        // Inverts the one-pole formula coeff = 1 - exp(-2 pi fc / rate) to compare in hertz. For
        // 3200.4 Hz at 48 kHz the coefficient is about 0.342.
        const double fc = -std::log (1.0 - tank.absorptionCoeff) * 48000.0 / (2.0 * 3.141592653589793);
        EXPECT_NEAR (fc, c.absorptionHz, 0.2);
        // With absorption on, the input bandwidth uses the very same coefficient. Otherwise it
        // stays at the fixed 0.9995 checked in the other branch.
        EXPECT_EQ (tank.bandwidth, tank.absorptionCoeff);
    }
    else
    {
        EXPECT_EQ (tank.bandwidth, 0.9995f);
    }
}

// The expected numbers follow from the classic scale: mode 0 has an excursion of 16 x 1.6128 =
// 25.81 and mode 4 twice that, while mode 2 halves the delays. Modes 1 and 3 have no modulation at
// all.
INSTANTIATE_TEST_SUITE_P (
    FortyEightKilohertz, TankModeSetUp,
    ::testing::Values (ModeSetUp{ 0, 1.6128, 25.81, 38.4, 48.0, { 0.5, 2.0 }, { 1.0, 3.0 }, 0.0 },
                       ModeSetUp{ 1, 1.7741, 0.0, 0.0, 0.0, { 0.5, 2.0 }, { 1.0, 3.0 }, 3200.4 },
                       ModeSetUp{ 2, 0.8064, 6.45, 38.4, 48.0, { 0.25, 1.0 }, { 0.5, 1.5 }, 10668.0 },
                       ModeSetUp{ 3, 1.4516, 0.0, 0.0, 0.0, { 0.5, 2.0 }, { 1.0, 3.0 }, 3378.2 },
                       ModeSetUp{ 4, 1.6128, 51.61, 192.0, 240.0, { 1.0, 4.0 }, { 2.0, 6.0 }, 0.0 }));

TEST (Tank, AmbienceClusterSpansItsWindowWithUnitEnergyTimesGain)
{
    auto tank = preparedTank (48000.0, 5);
    for (int s = 0; s < 2; ++s)
    {
        ASSERT_EQ (tank->clusterPositions[s].size(), 12u);
        // Twelve taps share three LFOs, four taps to each.
        ASSERT_EQ (tank->clusterLfos[s].size(), 3u);
        double energy = 0.0;
        for (size_t j = 0; j < 12; ++j)
        {
            // The window of 2880 samples starts at 291 and is cut into 12 slots of 240. A tap lies
            // between 20 % and 80 % of its slot, so the first falls within 339 to 483 and
            // neighbours stay at least 96 samples apart.
            const double lo = 291.0 + 2880.0 * (j + 0.2) / 12.0, hi = 291.0 + 2880.0 * (j + 0.8) / 12.0;
            EXPECT_GE (tank->clusterPositions[s][j], lo - 1.0e-9);
            EXPECT_LE (tank->clusterPositions[s][j], hi + 1.0e-9);
            energy += (double)tank->clusterGains[s][j] * tank->clusterGains[s][j];
        }
        // Energy is the sum of the squared gains, so scaling by a gain of 1.9 gives 3.61, however
        // the taps share it.
        EXPECT_NEAR (energy, 1.9 * 1.9, 1.0e-4);
        // Flat up to a quarter of the window.
        EXPECT_NEAR (std::abs (tank->clusterGains[s][0]), std::abs (tank->clusterGains[s][1]), 1.0e-6);
        EXPECT_GT (std::abs (tank->clusterGains[s][3]), std::abs (tank->clusterGains[s][11]));
        EXPECT_DOUBLE_EQ (tank->clusterLfos[s][0].segmentBase, 2.0);
        EXPECT_DOUBLE_EQ (tank->clusterLfos[s][0].segmentRange, 4.0);
    }
    // Equal positions on both sides would make the cluster's taps coincide left and right.
    EXPECT_NE (tank->clusterPositions[0], tank->clusterPositions[1]);
    // The window ends at 291 + 2880 = 3171. Twice the depth of 144 and 16 samples of margin bring
    // the smallest allowed ring to 3475.
    EXPECT_GE (tank->clusterRing.size(), std::ceil (2.0 * 144.0 + 3171.0) + 16);
}

TEST (Tank, EarlyReflectionsLandOneInEachThird)
{
    TankPreset p;
    p.earlyCount = 3;
    p.earlyWindowMs = 10.0;
    Tank tank;
    tank.prepare (48000.0, p);
    for (int s = 0; s < 2; ++s)
    {
        const auto& pos = tank.earlyPositions[s];
        const auto& g = tank.earlyGains[s];
        ASSERT_EQ (pos.size(), 3u);
        // Ten milliseconds are 480 samples, so each third is 160 long, and the tap stays within 20
        // % to 80 % of it: 32 to 128 in the first third.
        EXPECT_TRUE (pos[0] >= 32 && pos[0] <= 128) << pos[0];
        EXPECT_TRUE (pos[1] >= 192 && pos[1] <= 288) << pos[1];
        EXPECT_TRUE (pos[2] >= 352 && pos[2] <= 448) << pos[2];
        EXPECT_NEAR (g[0] * g[0] + g[1] * g[1] + g[2] * g[2], 1.0f, 1.0e-5f);
        // One or two positive gains out of three means that both polarities occur on each side.
        const int positive = (g[0] > 0) + (g[1] > 0) + (g[2] > 0);
        EXPECT_TRUE (positive == 1 || positive == 2);
    }
    const auto response = impulseResponse (tank, 4000, 256);
    EXPECT_TRUE (std::all_of (response.begin(), response.end(), [] (float v) { return std::isfinite (v); }));
}

// Compares three runs per type: a fresh tank in blocks of 512, the same tank after reset sample by
// sample, and another tank in blocks of 77. Exact equality requires reset to restore the LFO seeds
// as well as the rings, and modulation to advance by samples instead of by calls.
TEST (Tank, ResetReplaysBitIdenticallyWhateverTheBlockSize)
{
    for (int type = 0; type <= 6; ++type)
    {
        auto tank = preparedTank (48000.0, type);
        const auto first = impulseResponse (*tank, 6000, 512);
        tank->reset();
        EXPECT_EQ (impulseResponse (*tank, 6000, 1), first) << "type " << type;
        auto other = preparedTank (48000.0, type);
        EXPECT_EQ (impulseResponse (*other, 6000, 77), first) << "type " << type;
        // Without this check, a tank that only ever gave silence would pass the comparisons.
        EXPECT_TRUE (std::any_of (first.begin(), first.end(), [] (float v) { return v != 0.0f; }));
    }
}

TEST (Tank, EmptyBlockWritesNothing)
{
    auto tank = preparedTank (48000.0, 3);
    // The outputs start at 7 so that a stray write would be visible, even a write of zero.
    float in = 1.0f, left = 7.0f, right = 7.0f;
    tank->process (&in, &in, &left, &right, 0);
    tank->process (&in, &in, &left, &right, -3);
    EXPECT_EQ (left, 7.0f);
    EXPECT_EQ (right, 7.0f);
}

TEST (Tank, BassRatioGlidesInSixtyFourStepsOfThirtyTwoSamples)
{
    auto tank = preparedTank (48000.0, 0);
    // Sets the fields directly, so the glide flag has to be raised by hand. process clears it
    // again when the target is reached.
    tank->decay = 0.5f;
    tank->bassRatioTarget = 2.0;
    tank->bassGlideActive = 1;
    std::vector<float> in (2047, 0.0f), left (2047), right (2047);
    // 64 steps of 32 samples take 2048 samples. Stopping at 2047 leaves the last step open, and
    // the single sample that follows completes it, which also shows that the count carries over
    // between calls.
    tank->process (in.data(), in.data(), left.data(), right.data(), 2047);
    EXPECT_LT (tank->bassRatio, 2.0);
    EXPECT_TRUE (tank->bassGlideActive);
    tank->process (in.data(), in.data(), left.data(), right.data(), 1);
    EXPECT_NEAR (tank->bassRatio, 2.0, 1.0e-12);
    EXPECT_FALSE (tank->bassGlideActive);
    // Low band decays twice as long: shelf gain = 20 log10(0.5) x (2/2 - 2) = +6.02 dB.
    EXPECT_NEAR (tank->bassShelfDb, 6.0206, 1.0e-3);
}

TEST (Tank, NonFiniteModulationTargetLeavesTheDepthAlone)
{
    ReverbHost host;
    host.prepare (48000.0, 4, 3.0f);
    // The host hands out its tank as const, and the bad targets have to be written into it
    // directly.
    auto& tank = const_cast<Tank&> (host.tank (4));
    const double before = tank.lineMod;
    tank.lineModTarget = std::numeric_limits<double>::quiet_NaN();
    tank.tapModTarget = std::numeric_limits<double>::infinity();
    const auto response = impulseResponse (tank, 4800, 480);
    EXPECT_EQ (tank.lineMod, before);
    EXPECT_TRUE (std::all_of (response.begin(), response.end(), [] (float v) { return std::isfinite (v); }));
    // Finite output alone could also mean a muted tank, so some sound is required too.
    EXPECT_TRUE (std::any_of (response.begin(), response.end(), [] (float v) { return v != 0.0f; }));
}

TEST (Tank, NonFiniteInputReachesTheOutputAndResetClearsIt)
{
    auto tank = preparedTank (48000.0, 6);
    std::vector<float> in (2048, 0.0f), left (2048), right (2048);
    in[0] = std::numeric_limits<float>::quiet_NaN();
    tank->process (in.data(), in.data(), left.data(), right.data(), 2048);
    // The tank doesn't filter its input. Once a NaN is in the feedback loop it keeps circulating,
    // and only a reset removes it.
    EXPECT_TRUE (std::any_of (left.begin(), left.end(), [] (float v) { return ! std::isfinite (v); }));
    tank->reset();
    in[0] = 0.0f;
    tank->process (in.data(), in.data(), left.data(), right.data(), 2048);
    // After the reset, silent input must give exact zeros, so one leftover value in a ring or
    // filter would fail here.
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return v == 0.0f; }));
}

// Forty taps at two per LFO allocate 20 LFOs, but only indices 0 to 15 move. The last four keep
// their seed as state, so their taps stay unmodulated.
TEST (Tank, ClusterLfosBeyondTheSixteenthNeverAdvance)
{
    TankPreset p = ReverbHost::tankPreset (5);
    p.clusterCount = 40;
    p.tapsPerClusterLfo = 2;
    Tank tank;
    tank.prepare (48000.0, p);
    ASSERT_EQ (tank.clusterLfos[0].size(), 20u);
    impulseResponse (tank, 100, 100);
    for (size_t k = 0; k < 20; ++k)
    {
        const auto& lfo = tank.clusterLfos[0][k];
        if (k < 16)
            EXPECT_NE (lfo.state, lfo.seed) << k;
        else
            EXPECT_EQ (lfo.state, lfo.seed) << k;
    }
}

namespace
{
// Runs the same repeatable noise through both inputs and returns left followed by right. Noise
// keeps every tap and filter busy, so a difference between two tanks shows sooner than with an
// impulse.
std::vector<float> noiseResponse (Tank& tank, int n)
{
    std::vector<float> in ((size_t)n), left ((size_t)n), right ((size_t)n);
    uint32_t seed = 5;
    for (auto& v : in)
    {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give 0 up to just below 1, shifted to -0.5 to 0.5. The
        // first value is about 0.238 - 0.5 = -0.262.
        v = (float)((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    for (int o = 0; o < n; o += 256)
        tank.process (in.data() + o, in.data() + o, left.data() + o, right.data() + o, std::min (256, n - o));
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

TankPreset withEarlyReflections()
{
    TankPreset p;
    p.earlyCount = 3;
    p.earlyWindowMs = 10.0;
    return p;
}

// Two tanks from the same preset, edited differently after prepare, must give the same output.
template <typename EditA, typename EditB>
void expectSameOutput (const TankPreset& preset, EditA&& editA, EditB&& editB, const char* what)
{
    // The edits come after prepare because prepare builds the lists they change. Both tanks start
    // from the same seeds, so the outputs can be compared exactly.
    Tank a, b;
    a.prepare (48000.0, preset);
    b.prepare (48000.0, preset);
    editA (a);
    editB (b);
    EXPECT_EQ (noiseResponse (a, 9600), noiseResponse (b, 9600)) << what;
}

// Empties both lists together, so positions and gains keep the same length.
void clearSide (std::vector<int32_t>& positions, std::vector<float>& gains)
{
    positions.clear();
    gains.clear();
}
} // namespace

TEST (Tank, EarlyReflectionsAreSwitchedByTheLeftListAndAnEmptyRightListGivesNothing)
{
    const auto p = withEarlyReflections();
    // Without a left list the block is off and both halves get the diffused input, whatever the right list holds.
    expectSameOutput (
        p, [] (Tank& t) { clearSide (t.earlyPositions[0], t.earlyGains[0]); },
        [] (Tank& t)
        {
            clearSide (t.earlyPositions[0], t.earlyGains[0]);
            clearSide (t.earlyPositions[1], t.earlyGains[1]);
        },
        "left list empty");
    // With a left list, an empty right list feeds the right half exactly as a silent tap does.
    expectSameOutput (
        p, [] (Tank& t) { clearSide (t.earlyPositions[1], t.earlyGains[1]); },
        [] (Tank& t)
        {
            // The position is arbitrary here, because a gain of zero silences the tap wherever it
            // reads.
            t.earlyPositions[1].assign (1, 40);
            t.earlyGains[1].assign (1, 0.0f);
        },
        "right list empty");

    // The counterpart to the equalities above: the reflections must change the output when they
    // are on, or those comparisons would prove nothing.
    Tank on, off;
    on.prepare (48000.0, p);
    off.prepare (48000.0, p);
    clearSide (off.earlyPositions[0], off.earlyGains[0]);
    EXPECT_NE (noiseResponse (on, 9600), noiseResponse (off, 9600));
}

TEST (Tank, ClusterIsSwitchedByTheLeftListAndAnEmptyRightListGivesNothing)
{
    const auto p = ReverbHost::tankPreset (5);
    auto clearCluster = [] (Tank& t, int side)
    {
        t.clusterPositions[side].clear();
        t.clusterGains[side].clear();
    };
    expectSameOutput (
        p, [&] (Tank& t) { clearCluster (t, 0); },
        [&] (Tank& t)
        {
            clearCluster (t, 0);
            clearCluster (t, 1);
        },
        "left list empty");
    expectSameOutput (
        p, [&] (Tank& t) { clearCluster (t, 1); },
        [] (Tank& t)
        {
            // As with the early reflections, one tap of zero gain stands in for an empty list.
            t.clusterPositions[1].assign (1, 500.0);
            t.clusterGains[1].assign (1, 0.0f);
        },
        "right list empty");
}

TEST (Tank, CustomTapsReplaceTheFixedTapsWhoseLfosStillAdvance)
{
    // The hall's tap tables on the modulated tank, so that the fixed taps have LFOs.
    auto p = ReverbHost::tankPreset (4);
    p.useModulatedTank = 1;
    p.excursionScale = 1.0;
    expectSameOutput (
        p, [] (Tank&) {},
        [] (Tank& t)
        {
            // Moving the fixed taps would change the output if they were still heard.
            for (auto& length : t.tapLengths)
                length += 37;
        },
        "fixed tap lengths");

    Tank tank;
    tank.prepare (48000.0, p);
    // Sets the current depth along with its target, so the taps are modulated from the first
    // sample without a glide.
    tank.tapModTarget = tank.tapMod = 20.0;
    noiseResponse (tank, 48000);
    for (const auto& lfo : tank.tapLfos)
        EXPECT_NE (lfo.state, lfo.seed);
}

TEST (Tank, ClassicFormWithoutRandomLfoRunsTheOneHertzSine)
{
    TankPreset p;
    p.useRandomLfo = 0;
    Tank sine;
    sine.prepare (48000.0, p);
    // The same excursion is set on both tanks, so the comparison further down differs only in the
    // kind of LFO.
    sine.excursionTarget = 16.0;
    const auto withSine = noiseResponse (sine, 36000);
    // Three quarters of a second: the phase is three quarters of the cycle, so the left allpass sits at
    // sin = -1 and the right at cos = 0; the random LFOs never ran.
    EXPECT_NEAR (sine.sinePhase, 0.75, 1.0e-9);
    for (const auto& lfo : sine.allpassLfos)
        EXPECT_EQ (lfo.state, lfo.seed);

    p.useRandomLfo = 1;
    Tank random;
    random.prepare (48000.0, p);
    random.excursionTarget = 16.0;
    // The sine must replace the random modulation audibly, not merely leave the random LFOs idle.
    EXPECT_NE (noiseResponse (random, 36000), withSine);
    EXPECT_NE (random.allpassLfos[0].state, random.allpassLfos[0].seed);

    // A second wraps the phase back to the start of the cycle.
    noiseResponse (sine, 12000);
    EXPECT_LT (sine.sinePhase, 1.0e-6);
}
