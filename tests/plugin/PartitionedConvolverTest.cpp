// Partitioned convolver: level plan, accuracy against direct convolution, block independence and IR swaps.
#include "plugin/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;

namespace
{

using Channels = std::vector<std::vector<float>>;

// The same seed gives the same samples within one build. HeadOnlyPlanIgnoresIrBeyond128 relies on
// this when it generates its IR a second time.
std::vector<float> noise (size_t n, unsigned seed, float gain = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-gain, gain);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Noise IR decaying by 20 dB over its length, so late partitions still matter.
std::vector<float> cabinetIr (size_t n, unsigned seed)
{
    auto ir = noise (n, seed, 0.5f);
    for (size_t i = 0; i < n; ++i)
        ir[i] *= (float) std::pow (10.0, -1.0 * (double) i / (double) n);
    return ir;
}

// Returns false when the convolver refuses the IR. A single-channel IR is passed as the same
// pointer twice, so it also fits a stereo convolver. The length is taken from the first channel,
// so a second one must be at least as long.
bool load (PartitionedConvolver& conv, const Channels& ir)
{
    const float* p[2] = { ir[0].data(), ir[ir.size() > 1 ? 1 : 0].data() };
    return conv.loadIR (p, (int) ir.size() > 1 ? 2 : conv.getChannels(), (int) ir[0].size());
}

// Processes io in place in blocks of the given size.
void run (PartitionedConvolver& conv, Channels& io, int block, size_t start = 0, size_t end = SIZE_MAX)
{
    end = std::min (end, io[0].size());
    for (size_t i = start; i < end; i += (size_t) block)
    {
        float* p[2] = { io[0].data() + i, io[io.size() > 1 ? 1 : 0].data() + i };
        // The last block is cut to the samples left, so a run ends exactly at end whatever the
        // block size: 20000 samples in blocks of 4096 finish with one of 3616. Tests can therefore
        // load an IR at the same sample for different block sizes.
        conv.process (p, (int) std::min ((size_t) block, end - i));
    }
}

// Convolver with one IR already active and fresh history.
void prepareWith (PartitionedConvolver& conv, const Channels& ir, int maxLength, int swapLength = 2400)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with a convolver that is
    // not prepared, so look at the first failure reported.
    ASSERT_TRUE (conv.setup (128, maxLength, swapLength, (int) ir.size()));
    ASSERT_TRUE (load (conv, ir));
    // Makes the requested IR active without a fade. Without it the first samples would be a
    // crossfade into the IR and could not be compared with a plain convolution.
    conv.completeSwapNow();
}

} // namespace

TEST (PartitionedConvolver, PlansDoublingLevelsAndOneLongLevel)
{
    struct Case
    {
        int maxLength;
        int levels;
        int lastPartitions;
    };
    // The first 128 samples belong to the direct head. Level l then covers 128 << l samples
    // starting at 128 << l, so each level ends where the next begins. The fifth level has parts of
    // 2048 and repeats them for the rest: 192000 needs (192000 - 2048) / 2048 = 92.75, so 93
    // parts, and 6145 needs 3 because one sample spills over.
    for (const auto& c : { Case { 192000, 5, 93 }, Case { 128, 0, 0 }, Case { -5, 0, 0 }, Case { 129, 1, 1 },
                           Case { 256, 1, 1 }, Case { 257, 2, 1 }, Case { 2048, 4, 1 }, Case { 2049, 5, 1 },
                           Case { 6145, 5, 3 } })
    {
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (128, c.maxLength, 10, 1)) << c.maxLength;
        ASSERT_EQ (conv.getLevelCount(), c.levels) << c.maxLength;
        for (int l = 0; l < c.levels; ++l)
        {
            const auto info = conv.getLevel (l);
            EXPECT_EQ (info.partSize, 128 << l);
            EXPECT_EQ (info.offset, 128 << l);
            EXPECT_EQ (info.partCount, l == 4 ? c.lastPartitions : 1);
        }
    }
}

// The leading 2048 in the lengths is what the head and the shorter levels cover, so the factor
// after it is the number of parts in the last level. The cases sit on both sides of each
// threshold. 24000 samples make 11 parts, too few even for stereo.
TEST (PartitionedConvolver, BackgroundLevelOnlyForLongEnoughLastLevel)
{
    struct Case
    {
        int maxLength, channels;
        bool background;
    };
    // Mono needs 65 partitions, stereo 17.
    for (const auto& c : { Case { 2048 + 64 * 2048, 1, false }, Case { 2048 + 65 * 2048, 1, true },
                           Case { 2048 + 16 * 2048, 2, false }, Case { 2048 + 17 * 2048, 2, true },
                           Case { 192000, 2, true }, Case { 24000, 2, false } })
    {
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (128, c.maxLength, 10, c.channels));
        // A negative index means that no level works in the background.
        EXPECT_EQ (conv.getBackgroundLevel() >= 0, c.background) << c.maxLength << " " << c.channels;
    }
}

TEST (PartitionedConvolver, SetupAndLoadRefuseBadArguments)
{
    PartitionedConvolver conv;
    const std::vector<float> ir (300, 0.1f);
    const float* p[2] = { ir.data(), ir.data() };
    EXPECT_FALSE (conv.loadIR (p, 2, 300)) << "not ready";

    EXPECT_FALSE (conv.setup (128, 1000, 10, 0));
    EXPECT_FALSE (conv.setup (128, 1000, 10, 3));
    EXPECT_FALSE (conv.setup (128, (1 << 24) + 1, 10, 1));
    EXPECT_FALSE (conv.isReady());
    // 1 << 24 is the largest length accepted; one sample more is refused above.
    EXPECT_TRUE (conv.setup (128, 1 << 24, 10, 2));
    EXPECT_TRUE (conv.setup (128, 1000, 10, 2));

    EXPECT_FALSE (conv.loadIR (nullptr, 2, 300));
    EXPECT_FALSE (conv.loadIR (p, 1, 300)) << "stereo needs two channels";
    const float* missing[2] = { ir.data(), nullptr };
    EXPECT_FALSE (conv.loadIR (missing, 2, 300));
    // A refused load must leave the state untouched, or the valid load that follows would be
    // turned away.
    EXPECT_EQ (conv.getSwapState(), PartitionedConvolver::Idle);
    EXPECT_TRUE (conv.loadIR (missing, 2, 0)) << "no samples are read for an empty IR";
    // These arguments are valid. The refusal comes from the empty IR accepted just before, which
    // stays in Requested because no process call has picked it up.
    EXPECT_FALSE (conv.loadIR (p, 2, 300)) << "swap still requested";
    EXPECT_EQ (conv.getSwapState(), PartitionedConvolver::Requested);
}

struct ImpulseCase
{
    int channels;
    int irLength;
    // Sets the level plan, while irLength fills it. With 48000 of 80000 samples the last level has
    // 39 parts and the IR reaches only 23 of them, so the empty rest is tested too.
    int maxLength;
    int delay; // samples of silence before the impulse
};

class ConvolverImpulse : public ::testing::TestWithParam<ImpulseCase>
{
};

TEST_P (ConvolverImpulse, ReproducesIrFromFirstSampleAcrossLevelBoundaries)
{
    const auto c = GetParam();
    Channels ir;
    for (int ch = 0; ch < c.channels; ++ch)
        ir.push_back (cabinetIr ((size_t) c.irLength, 10u + (unsigned) ch));
    PartitionedConvolver conv;
    prepareWith (conv, ir, c.maxLength);

    // The 3000 extra samples show that the output returns to silence after the end of the IR.
    const size_t total = (size_t) (c.delay + c.irLength + 3000);
    Channels io ((size_t) c.channels, std::vector<float> (total, 0.0f));
    for (int ch = 0; ch < c.channels; ++ch)
        io[(size_t) ch][(size_t) (c.delay + 31 * ch)] = 1.0f; // the second channel's impulse comes later
    run (conv, io, 128);

    for (int ch = 0; ch < c.channels; ++ch)
    {
        const size_t at = (size_t) (c.delay + 31 * ch);
        for (size_t n = 0; n < total; ++n)
        {
            // n >= at has to be tested first: the indices are unsigned, and n - at would wrap to a
            // huge number before the impulse.
            const float expected = (n >= at && n - at < ir[(size_t) ch].size()) ? ir[(size_t) ch][n - at] : 0.0f;
            ASSERT_NEAR (io[(size_t) ch][n], expected, 2.0e-6f) << "channel " << ch << " sample " << n;
        }
    }
}

// 1357 lies mid-period on every level (1357 mod 128 = 77, mod 2048 = 1357).
INSTANTIATE_TEST_SUITE_P (Levels, ConvolverImpulse,
                          ::testing::Values (ImpulseCase { 1, 10000, 12000, 0 }, ImpulseCase { 1, 10000, 12000, 1357 },
                                             ImpulseCase { 2, 9000, 9000, 1357 },
                                             ImpulseCase { 1, 140000, 140000, 1357 },
                                             ImpulseCase { 2, 48000, 80000, 1357 }),
                          [] (const auto& info)
                          {
                              // GoogleTest needs unique names made of letters, digits and
                              // underscores. The delay is part of the name because two cases share
                              // channel count and IR length.
                              return std::to_string (info.param.channels) + "ch_" + std::to_string (info.param.irLength)
                                     + "_at" + std::to_string (info.param.delay);
                          });

TEST (PartitionedConvolver, HeadOnlyPlanIgnoresIrBeyond128)
{
    PartitionedConvolver conv;
    // The IR is longer than the plan allows. The load still succeeds and the rest is cut off, so
    // the impulse at sample 5 is answered up to sample 132 and then by silence.
    prepareWith (conv, { cabinetIr (300, 3) }, 128);
    EXPECT_EQ (conv.getLevelCount(), 0);
    Channels io { std::vector<float> (600, 0.0f) };
    io[0][5] = 1.0f;
    const auto ir = cabinetIr (300, 3);
    run (conv, io, 64);
    for (size_t n = 0; n < io[0].size(); ++n)
        ASSERT_NEAR (io[0][n], (n >= 5 && n < 133) ? ir[n - 5] : 0.0f, 1.0e-7f) << n;
}

struct AccuracyCase
{
    int channels;
    int irLength;
};

class ConvolverAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

TEST_P (ConvolverAccuracy, NoiseMatchesDoublePrecisionDirectConvolution)
{
    const auto c = GetParam();
    Channels ir, input;
    const size_t length = (size_t) c.irLength + 9000;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        ir.push_back (cabinetIr ((size_t) c.irLength, 20u + (unsigned) ch));
        input.push_back (noise (length, 30u + (unsigned) ch));
    }
    PartitionedConvolver conv;
    // The plan is made for 192000 samples in each case, so a 100-sample IR also runs through the
    // full set of levels.
    prepareWith (conv, ir, std::max (c.irLength, 192000));
    Channels io = input;
    run (conv, io, 128);

    // The direct sum is evaluated at a spread of output samples, most of them with the whole IR in play.
    std::mt19937 rng (7);
    std::uniform_int_distribution<size_t> early (0, (size_t) c.irLength), late ((size_t) c.irLength, length - 1);
    for (int ch = 0; ch < c.channels; ++ch)
    {
        const auto& h = ir[(size_t) ch];
        const auto& x = input[(size_t) ch];
        double err = 0.0, ref = 0.0;
        // One direct sum takes up to 192000 products, so 600 samples are drawn instead of
        // comparing the whole output. One in four comes from the start, where the history is still
        // filling.
        for (int k = 0; k < 600; ++k)
        {
            const size_t n = k % 4 == 0 ? early (rng) : late (rng);
            double y = 0.0;
            // t <= n stops the sum at the first input sample; beyond it n - t would wrap around.
            for (size_t t = 0; t < h.size() && t <= n; ++t)
                y += (double) h[t] * (double) x[n - t];
            err += std::pow (io[(size_t) ch][n] - y, 2.0);
            ref += y * y;
        }
        // The error is relative to the level of the true output: 1e-5 is 100 dB below it.
        EXPECT_LT (std::sqrt (err / ref), 1.0e-5) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (IrLengths, ConvolverAccuracy,
                          ::testing::Values (AccuracyCase { 1, 100 }, AccuracyCase { 1, 2000 },
                                             AccuracyCase { 1, 48000 }, AccuracyCase { 1, 140000 },
                                             AccuracyCase { 1, 192000 }, AccuracyCase { 2, 100 },
                                             AccuracyCase { 2, 2000 }, AccuracyCase { 2, 48000 },
                                             AccuracyCase { 2, 140000 }, AccuracyCase { 2, 192000 }),
                          [] (const auto& info)
                          {
                              return std::to_string (info.param.channels) + "ch_"
                                     + std::to_string (info.param.irLength);
                          });

TEST (PartitionedConvolver, BlockPatternsGiveBitIdenticalOutput)
{
    // Background spreading on, an initial swap from sample 0 and a second swap with prefill at sample 20000.
    const Channels irA { cabinetIr (100000, 41), cabinetIr (100000, 42) };
    const Channels irB { cabinetIr (90000, 43), cabinetIr (90000, 44) };
    const Channels input { noise (40000, 45), noise (40000, 46) };
    const size_t swapAt = 20000;

    Channels reference;
    // Block size must not decide when work is done, only the sample position may. 4096 passes
    // several boundaries of the longest level in one call, 1 and 7 split up even the shortest
    // period, and 500 lines up with none of the levels.
    for (int block : { 4096, 1, 7, 128, 500 })
    {
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (128, 100000, 2400, 2));
        ASSERT_GE (conv.getBackgroundLevel(), 0);
        // completeSwapNow is left out on purpose, so the crossfade into the first IR is compared
        // as well. It has to be over by sample 20000, or the second load would be refused.
        ASSERT_TRUE (load (conv, irA));
        Channels io = input;
        run (conv, io, block, 0, swapAt);
        // Makes sure that background work really took place; otherwise the comparison would say
        // nothing about how that work is spread over calls.
        ASSERT_GT (conv.getBackgroundTotal(), 0);
        ASSERT_TRUE (load (conv, irB));
        run (conv, io, block, swapAt);
        if (reference.empty())
            reference = io;
        else
            ASSERT_EQ (io, reference) << "block " << block;
    }
}

class ConvolverSwap : public ::testing::Test
{
protected:
    // (140000 - 2048) / 2048 gives 68 parts, above the 65 that mono needs.
    static constexpr int maxLength = 140000; // mono background level
    const Channels irA { cabinetIr (140000, 51) };
    const Channels irB { cabinetIr (139000, 52) };
    const Channels input { noise (30000, 53) };

    // Output of a convolver that holds one IR throughout.
    Channels alone (const Channels& ir, size_t warm, bool resetAtWarm)
    {
        PartitionedConvolver conv;
        prepareWith (conv, ir, maxLength);
        Channels io = input;
        // The run is split at warm in the same way as in swapped(), so both see the same block
        // boundaries and, where asked for, the same reset position.
        run (conv, io, 256, 0, warm);
        if (resetAtWarm)
        {
            conv.reset();
            run (conv, io, 256, warm);
        }
        else
            run (conv, io, 256, warm);
        return io;
    }

    // A held for warm samples, B loaded then; optionally the history is reset at the load.
    Channels swapped (size_t warm, bool resetAtLoad, int swapLength)
    {
        PartitionedConvolver conv;
        prepareWith (conv, irA, maxLength, swapLength);
        Channels io = input;
        run (conv, io, 256, 0, warm);
        // The reset comes before the load, so the new IR meets an empty history and has nothing to
        // prefill.
        if (resetAtLoad)
            conv.reset();
        // An EXPECT, since an ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE (load (conv, irB));
        run (conv, io, 256, warm);
        return io;
    }

    // Share of the new IR at a fade position, 3m^2 - 2m^3. m runs from 0 at the first sample to
    // exactly 1 at the last: with length 5, position 1 gives m = 0.25 and a weight of 0.156.
    // Length 1 would divide by zero, so m is then the position itself, and its only sample has
    // weight 0.
    static float weight (int pos, int length)
    {
        const float m = length >= 2 ? (float) pos / (float) (length - 1) : (float) pos;
        return (3.0f - 2.0f * m) * m * m;
    }
};

TEST_F (ConvolverSwap, OldIrPlaysAloneThroughPrefillThenSmoothstepCrossfade)
{
    const size_t warm = 5000; // the background level has passed a boundary
    const int fade = 2400;
    const auto a = alone (irA, warm, false), b = alone (irB, warm, false);
    const auto y = swapped (warm, false, fade);
    // The prefill takes 2048 samples, one part of the last level, while the new IR's background
    // spectra catch up with the history. For a load at 5000 the old IR is heard alone up to 7047,
    // the fade covers 7048 to 9447, and the new IR stands alone from 9448.
    const size_t fadeStart = warm + 2048;
    for (size_t n = warm; n < y[0].size(); ++n)
    {
        float expected = b[0][n];
        if (n < fadeStart)
            expected = a[0][n];
        else if (n < fadeStart + (size_t) fade)
        {
            const float w = weight ((int) (n - fadeStart), fade);
            expected = a[0][n] * (1.0f - w) + b[0][n] * w;
        }
        // The references heard the same input from sample 0, so the new IR has to come in with its
        // full tail, as if it had been loaded from the start.
        ASSERT_NEAR (y[0][n], expected, 1.0e-5f) << "sample " << n - warm << " after the load";
    }
}

TEST_F (ConvolverSwap, AfterResetTheCrossfadeStartsAtOnce)
{
    const size_t warm = 5000;
    const int fade = 2400;
    // Both references are reset at the same sample, because the swapped convolver has lost its
    // history there too.
    const auto a = alone (irA, warm, true), b = alone (irB, warm, true);
    const auto y = swapped (warm, true, fade);
    for (size_t n = warm; n < y[0].size(); ++n)
    {
        const int pos = (int) (n - warm);
        // With no prefill, the weights count from the sample of the load itself and not from 2048
        // samples later.
        const float w = pos < fade ? weight (pos, fade) : 1.0f;
        ASSERT_NEAR (y[0][n], a[0][n] * (1.0f - w) + b[0][n] * w, 1.0e-5f) << "sample " << pos;
    }
}

TEST_F (ConvolverSwap, SwapLengthOneGivesOneOldSampleThenTheNewIr)
{
    const size_t warm = 1000; // before the background level's first boundary: no prefill
    const auto a = alone (irA, warm, false), b = alone (irB, warm, false);
    const auto y = swapped (warm, false, 1);
    // A one-sample fade has only the weight 0, so the first sample is still fully the old IR and
    // the next is fully the new one.
    EXPECT_NEAR (y[0][warm], a[0][warm], 1.0e-6f);
    for (size_t n = warm + 1; n < y[0].size(); ++n)
        ASSERT_NEAR (y[0][n], b[0][n], 1.0e-5f) << n;
}

TEST_F (ConvolverSwap, SecondLoadIsRefusedUntilTheSwapEnds)
{
    PartitionedConvolver conv;
    prepareWith (conv, irA, maxLength, 2400);
    Channels io = input;
    // Going beyond the first background boundary at 2048 is what makes the coming swap need a
    // prefill.
    run (conv, io, 256, 0, 5000);
    ASSERT_TRUE (load (conv, irB));
    EXPECT_FALSE (load (conv, irA));
    run (conv, io, 256, 5000, 6000);
    // Only 1000 of the 2048 prefill samples have passed, so the fade is not audible yet. The state
    // already reads Crossfading; isPrefilling tells the two phases apart.
    EXPECT_EQ (conv.getSwapState(), PartitionedConvolver::Crossfading);
    EXPECT_TRUE (conv.isPrefilling());
    EXPECT_FALSE (load (conv, irA));
    // Prefill and fade end at sample 9448. The extra 256 samples make sure that a block runs
    // beyond that point.
    run (conv, io, 256, 6000, 5000 + 2048 + 2400 + 256);
    EXPECT_EQ (conv.getSwapState(), PartitionedConvolver::Idle);
    EXPECT_TRUE (load (conv, irA));
}

TEST_F (ConvolverSwap, ReleaseDuringCrossfadeMakesNewIrHeardAtOnce)
{
    PartitionedConvolver conv;
    prepareWith (conv, irA, maxLength, 2400);
    Channels io = input;
    run (conv, io, 256, 0, 5000);
    ASSERT_TRUE (load (conv, irB));
    // Stops 952 samples into the fade, which began at 7048, so both IRs are sounding when the
    // reset comes.
    run (conv, io, 256, 5000, 8000);
    conv.reset();
    // Ends the swap without waiting for the remaining fade samples. From here the output must
    // equal, bit for bit, that of a convolver which held only the new IR and was reset at the same
    // sample.
    conv.completeSwapNow();
    EXPECT_EQ (conv.getSwapState(), PartitionedConvolver::Idle);

    PartitionedConvolver reference;
    prepareWith (reference, irB, maxLength);
    Channels expected = input;
    run (reference, expected, 256, 0, 8000);
    reference.reset();
    run (conv, io, 256, 8000);
    run (reference, expected, 256, 8000);
    for (size_t n = 8000; n < io[0].size(); ++n)
        ASSERT_EQ (io[0][n], expected[0][n]) << n;
}

TEST (PartitionedConvolver, EmptyIrLoadsSilence)
{
    PartitionedConvolver conv;
    prepareWith (conv, { cabinetIr (5000, 61) }, 8000, 100);
    Channels io { noise (6000, 62) };
    run (conv, io, 128, 0, 3000);
    // With a length of 0 no samples are read, so a null channel pointer is allowed.
    const float* none[1] = { nullptr };
    ASSERT_TRUE (conv.loadIR (none, 1, 0));
    run (conv, io, 128, 3000);
    // The plan is too short for a background level, so there is no prefill and the 100-sample fade
    // starts at 3000. From 3100 on the output must be exactly zero, without any rounding residue.
    for (size_t n = 3100; n < io[0].size(); ++n)
        ASSERT_EQ (io[0][n], 0.0f) << n;
}

namespace
{

// The direct head in single precision, summed as the convolver's dot product: sixteen running sums over the
// window positions o, o + 16, ... o + 112 (oldest sample first), then added in pairs.
float headReference (const std::vector<float>& x, size_t n, const std::vector<float>& ir)
{
    float part[16];
    for (int o = 0; o < 16; ++o)
    {
        float acc = 0.0f;
        for (int q = 0; q < 8; ++q)
        {
            const int i = 16 * q + o; // window position: sample n - 127 + i meets tap 127 - i
            // Window positions before the first input sample count as zero. The test adds 127
            // instead of subtracting it, because n is unsigned and would wrap.
            const float v = n + (size_t) i >= 127 ? x[n + (size_t) i - 127] : 0.0f;
            acc += v * ir[(size_t) (127 - i)];
        }
        part[o] = acc;
    }
    float lanes[4];
    // Float addition is not associative, so the exact grouping matters: lane j adds parts j and j
    // + 4, then j + 8 and j + 12, then the two pairs. Another order could change the last bit and
    // break the bitwise comparison.
    for (int j = 0; j < 4; ++j)
        lanes[j] = (part[j] + part[4 + j]) + (part[8 + j] + part[12 + j]);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

struct HeadCase
{
    bool avx;
    int block;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeadCase.
void PrintTo (const HeadCase& c, std::ostream* os)
{
    *os << (c.avx ? "256-bit" : "128-bit") << " kernel, blocks of " << c.block;
}

class ConvolverHead : public ::testing::TestWithParam<HeadCase>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running; the wide kernel would stop the
        // process with an illegal instruction on a CPU without AVX.
        if (GetParam().avx && ! __builtin_cpu_supports ("avx"))
            GTEST_SKIP() << "no AVX on this CPU";
    }

    // The tests call this after prepareWith and before the first run, so a single kernel handles
    // the whole signal.
    static void useKernel (PartitionedConvolver& conv) { conv.useAvx = GetParam().avx; }
};

} // namespace

TEST_P (ConvolverHead, RunsMatchTheDotProductBitForBit)
{
    const Channels ir { noise (128, 101), noise (128, 102) };
    const Channels input { noise (3000, 103), noise (3000, 104) };
    PartitionedConvolver conv;
    // A maximum length of 128 leaves only the direct head. No FFT level adds its own rounding, so
    // the output can be compared exactly with the dot product.
    prepareWith (conv, ir, 128);
    useKernel (conv);
    Channels io = input;
    run (conv, io, GetParam().block);
    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < input[0].size(); ++n)
            ASSERT_EQ (io[c][n], headReference (input[c], n, ir[c])) << "channel " << c << ", sample " << n;
}

TEST_P (ConvolverHead, MatchesTheNarrowKernelInLongBlocksWithLevels)
{
    const Channels ir { cabinetIr (9000, 105), cabinetIr (9000, 106) };
    const Channels input { noise (20000, 107), noise (20000, 108) };
    Channels reference = input, io = input;
    PartitionedConvolver narrow, conv;
    prepareWith (narrow, ir, 9000);
    narrow.useAvx = false;
    // The narrow kernel in blocks of 4096 is the reference. Both kernels have to add in the same
    // order for the wide one to match it bit for bit at other block sizes.
    run (narrow, reference, 4096);
    prepareWith (conv, ir, 9000);
    useKernel (conv);
    run (conv, io, GetParam().block);
    EXPECT_EQ (io, reference);
}

INSTANTIATE_TEST_SUITE_P (Kernels, ConvolverHead,
                          ::testing::Values (HeadCase { false, 1 }, HeadCase { false, 7 }, HeadCase { false, 64 },
                                             HeadCase { false, 333 }, HeadCase { true, 1 }, HeadCase { true, 7 },
                                             HeadCase { true, 64 }, HeadCase { true, 128 }, HeadCase { true, 333 }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.avx ? "avx" : "sse") + "_block"
                                     + std::to_string (info.param.block);
                          });

TEST (PartitionedConvolver, NonFiniteInputCountsAsSilence)
{
    const Channels ir { cabinetIr (5000, 71) };
    PartitionedConvolver conv, reference;
    prepareWith (conv, ir, 5000);
    prepareWith (reference, ir, 5000);
    Channels io { noise (8000, 72) }, expected = io;
    io[0][100] = std::numeric_limits<float>::quiet_NaN();
    io[0][2000] = std::numeric_limits<float>::infinity();
    // The expected run gets real zeros at the two bad samples. Were a NaN to enter the history, it
    // would spread through the transform of its whole block, and NaN never compares equal, so the
    // check below would fail.
    expected[0][100] = expected[0][2000] = 0.0f;
    run (conv, io, 128);
    run (reference, expected, 128);
    EXPECT_EQ (io, expected);
}

TEST (PartitionedConvolver, StereoChannelsUseTheirOwnIr)
{
    const Channels ir { cabinetIr (3000, 81), cabinetIr (3000, 82) };
    PartitionedConvolver conv;
    prepareWith (conv, ir, 3000);
    Channels io { std::vector<float> (4000, 0.0f), std::vector<float> (4000, 0.0f) };
    io[1][0] = 1.0f; // only the right channel gets an impulse
    run (conv, io, 500);
    for (size_t n = 0; n < 4000; ++n)
    {
        // Exactly zero is required on the left: even a rounding trace leaking over from the right
        // channel counts as a failure.
        ASSERT_EQ (io[0][n], 0.0f) << n;
        ASSERT_NEAR (io[1][n], n < 3000 ? ir[1][n] : 0.0f, 2.0e-6f) << n;
    }
}

class MonoIrOnBothChannels : public ::testing::TestWithParam<int>
{
};

// A mono IR given twice shares one set of spectra; each channel must sound as a mono convolver holding the IR,
// through a swap to a second mono IR as well (with the prefill when the last level works in the background).
TEST_P (MonoIrOnBothChannels, SoundsLikeTwoMonoConvolvers)
{
    // Stereo turns to background work at 17 parts and mono at 65. Between these the two would
    // schedule the last level differently and might not agree in every bit, so the lengths lie
    // outside that gap: 20000 gives 9 parts, the other 70.
    const int length = GetParam();
    const auto irA = cabinetIr ((size_t) length, 111), irB = cabinetIr ((size_t) length - 500, 112);
    const Channels input { noise (30000, 113), noise (30000, 114) };
    const size_t swapAt = 9000;

    PartitionedConvolver stereo;
    ASSERT_TRUE (stereo.setup (128, length, 2400, 2));
    ASSERT_TRUE (load (stereo, { irA, irA }));
    stereo.completeSwapNow();
    Channels io = input;
    run (stereo, io, 64, 0, swapAt);
    const std::vector<float> copyB = irB; // equal content at another address
    const float* b[2] = { irB.data(), copyB.data() };
    ASSERT_TRUE (stereo.loadIR (b, 2, (int) irB.size()));
    run (stereo, io, 64, swapAt);

    // Each mono reference repeats the same block size, load position and swap length, which is
    // what allows an exact comparison.
    for (size_t c = 0; c < 2; ++c)
    {
        PartitionedConvolver mono;
        ASSERT_TRUE (mono.setup (128, length, 2400, 1));
        ASSERT_TRUE (load (mono, { irA }));
        mono.completeSwapNow();
        Channels expected { input[c] };
        run (mono, expected, 64, 0, swapAt);
        ASSERT_TRUE (load (mono, { irB }));
        run (mono, expected, 64, swapAt);
        EXPECT_EQ (io[c], expected[0]) << "channel " << c;
    }
}

// 20000: every level at its boundary; 2048 + 70 x 2048: the last level in the background for both.
INSTANTIATE_TEST_SUITE_P (IrLengths, MonoIrOnBothChannels, ::testing::Values (20000, 2048 + 70 * 2048));

TEST (PartitionedConvolver, LoaderThreadHandsIrsToRunningAudioThread)
{
    // Each IR is a single tap of gain g; a constant input then reads g, or a blend of two gains mid-swap.
    PartitionedConvolver conv;
    ASSERT_TRUE (conv.setup (128, 6000, 200, 1));
    std::atomic<bool> done { false }, stop { false };
    std::atomic<int> accepted { 0 };
    constexpr int loads = 40;

    std::thread loader (
        [&]
        {
            std::vector<float> ir (3000, 0.0f);
            for (int k = 1; k <= loads; ++k)
            {
                // The buffer is rewritten after every accepted load, so loadIR has to be finished
                // with the samples when it returns.
                ir[0] = (float) k;
                const float* p[1] = { ir.data() };
                // loadIR refuses while the previous swap is under way. Only process calls on the
                // other thread move that swap on, so the loader yields and tries again.
                while (! conv.loadIR (p, 1, (int) ir.size()))
                {
                    if (stop.load())
                        return;
                    std::this_thread::yield();
                }
                accepted.fetch_add (1);
            }
            done.store (true);
        });

    std::vector<float> x (64);
    float* p[1] = { x.data() };
    bool inRange = true;
    // done is read before the state. Once it is true no further load can come, so an Idle seen
    // after it means that the last IR is fully active.
    for (int block = 0; ! done.load() || conv.getSwapState() != PartitionedConvolver::Idle; ++block)
    {
        std::fill (x.begin(), x.end(), 1.0f);
        conv.process (p, 64);
        // The lower limit near 0 covers the silence before the first IR; the upper one is the
        // largest gain. A blend of two gains lies between them, so a value outside means that a
        // half-written IR was heard.
        for (float v : x)
            inRange = inRange && v >= -1.0e-3f && v <= (float) loads + 1.0e-3f;
        // Ends the loop if a swap gets stuck, so the test fails instead of hanging.
        if (block > 10000000)
            break;
    }
    // Must come before the join: with no more process calls a waiting loader would never have its
    // load accepted, and join would not return.
    stop.store (true);
    loader.join();
    EXPECT_TRUE (inRange);
    EXPECT_EQ (accepted.load(), loads);

    std::fill (x.begin(), x.end(), 1.0f);
    conv.process (p, 64);
    EXPECT_NEAR (x[63], (float) loads, 1.0e-4f);
}

// A reset or a second setup leaves nothing of the old history audible: the output is bit for bit that of a
// convolver set up afresh, also for a background level whose old spectra stay in memory.
struct FreshCase
{
    int channels;
    int irLength;
    // Selects a second setup with the IR loaded again. Otherwise only reset is called, which has
    // to keep the active IR while it drops the history.
    bool setupAgain;
};

class ConvolverRestart : public ::testing::TestWithParam<FreshCase>
{
};

TEST_P (ConvolverRestart, SoundsLikeAFreshConvolver)
{
    const auto c = GetParam();
    Channels ir, loud, input;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        ir.push_back (cabinetIr ((size_t) c.irLength, 60u + (unsigned) ch));
        // Long enough to fill every delay-line slot of the longest level.
        loud.push_back (noise ((size_t) c.irLength + 12000, 70u + (unsigned) ch));
        // Ten times quieter than the earlier signal, so anything left over from that signal would
        // weigh heavily in the output.
        input.push_back (noise (30000, 80u + (unsigned) ch, 0.1f));
    }
    PartitionedConvolver used;
    prepareWith (used, ir, c.irLength);
    run (used, loud, 256);
    if (c.setupAgain)
        prepareWith (used, ir, c.irLength);
    else
        used.reset();

    PartitionedConvolver fresh;
    prepareWith (fresh, ir, c.irLength);
    Channels a = input, b = input;
    run (used, a, 100);
    run (fresh, b, 100);
    for (int ch = 0; ch < c.channels; ++ch)
        for (size_t n = 0; n < a[0].size(); ++n)
            ASSERT_EQ (a[(size_t) ch][n], b[(size_t) ch][n]) << "channel " << ch << " sample " << n;
}

// Both ways of restarting are tried with a background level, by the 140000 mono and 60000 stereo
// cases. 9000 stereo makes only 4 parts and covers the plan without one.
INSTANTIATE_TEST_SUITE_P (ResetAndSetup, ConvolverRestart,
                          ::testing::Values (FreshCase { 1, 140000, false }, FreshCase { 1, 140000, true },
                                             FreshCase { 2, 9000, false }, FreshCase { 2, 60000, true }),
                          [] (const auto& info)
                          {
                              return std::to_string (info.param.channels) + "ch_" + std::to_string (info.param.irLength)
                                     + (info.param.setupAgain ? "_setupAgain" : "_reset");
                          });

TEST (PartitionedConvolver, LastLevelPhaseChangesOnlyTheRounding)
{
    const Channels ir { cabinetIr (100000, 91), cabinetIr (100000, 92) };
    const Channels input { noise (40000, 93), noise (40000, 94) };
    Channels reference = input, shifted = input;
    // 1024 is half of the last level's 2048-sample period, which puts its boundaries as far from
    // the reference as they can be. The same products are then grouped into other transforms, so
    // the outputs may differ in rounding but not in content.
    for (int phase : { 0, 1024 })
    {
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (128, 140000, 2400, 2, phase));
        ASSERT_TRUE (load (conv, ir));
        conv.completeSwapNow();
        run (conv, phase == 0 ? reference : shifted, 128);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        double err = 0.0, ref = 0.0;
        for (size_t n = 0; n < input[0].size(); ++n)
        {
            err += std::pow ((double) shifted[(size_t) ch][n] - reference[(size_t) ch][n], 2.0);
            ref += std::pow ((double) reference[(size_t) ch][n], 2.0);
        }
        // A relative error of 1e-6 is 120 dB below the signal. Bitwise equality cannot be asked
        // for here, unlike in the block size test, where the boundaries stay in place.
        EXPECT_LT (std::sqrt (err / ref), 1.0e-6) << "channel " << ch;
    }
}
