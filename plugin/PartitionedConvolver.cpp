// Partitioned convolver: level plan, IR loading, steady and swap processing, background spreading.
#include "plugin/PartitionedConvolver.h"

#include "plugin/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune
{

namespace
{

// Convolves one or two channels in place with a long impulse response, without added delay, and
// crossfades to a new one. The first 128 taps are a direct dot product; later taps sit in levels
// of growing FFT blocks whose results are ready as they fall due. A sample is pushed, rendered
// from the head plus the levels' stored blocks, then counted by advanceLevels, which transforms
// full blocks. After setup, loadIR fills the inactive one of two sets and requests a swap through
// swapState, which process carries out. A large last level spreads its products over its period.
typedef float Vec4 __attribute__ ((vector_size (16)));
typedef int32_t Vec4i __attribute__ ((vector_size (16)));

inline Vec4 load (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// Dot product of two 128-float arrays.
inline float dot128 (const float* a, const float* b) noexcept
{
    // Four accumulators of four lanes give 16 partial sums. Float addition is not associative, so
    // changing this order or the final sum would break the match with headRunWide.
    Vec4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int i = 0; i < 128; i += 16)
    {
        s0 += load (a + i) * load (b + i);
        s1 += load (a + i + 4) * load (b + i + 4);
        s2 += load (a + i + 8) * load (b + i + 8);
        s3 += load (a + i + 12) * load (b + i + 12);
    }
    const Vec4 s = (s0 + s1) + (s2 + s3);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// Head outputs of a run, vectorised across outputs: out[k] = dot128 (window + k + 1, taps) with the same products
// and the same sums in the same order as dot128, so every output is bit-identical to it. window holds the 128
// samples before the run, the run's n samples and zeros up to the next multiple of 2 x width; out receives that
// many outputs. Partial sum o (0..15) is dot128's accumulator o / 4, lane o % 4: the window positions o, o + 16,
// ... o + 112 in turn. Two vectors of outputs at once give eight independent sums per tap group.
template <typename V, int width>
__attribute__ ((always_inline)) inline void headRunWide (const float* window, const float* taps, float* out,
                                                         int n) noexcept
{
    for (int k = 0; k < n; k += 2 * width)
    {
        // Output k uses the 128 samples ending at window[k + 128], the run's sample k; the
        // reversed taps make tap 0 meet it.
        const float* x = window + k + 1;
        V y[2], pair[2];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
        {
            V acc[4][2] = {};
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q)
#pragma GCC unroll 4
                for (int r = 0; r < 4; ++r)
                {
                    // Tap o belongs to block q, accumulator r, lane j: q = 2, r = 1, j = 3 gives
                    // 39, which dot128 adds in s1, lane 3.
                    const int o = 16 * q + 4 * r + j;
                    V t;
                    for (int i = 0; i < width; ++i)
                        t[i] = taps[o];
#pragma GCC unroll 2
                    for (int b = 0; b < 2; ++b)
                    {
                        V xv;
                        std::memcpy (&xv, x + b * width + o, sizeof (V));
                        acc[r][b] += xv * t;
                    }
                }
            for (int b = 0; b < 2; ++b)
            {
                const V lane = (acc[0][b] + acc[1][b]) + (acc[2][b] + acc[3][b]);
                if (j == 0 || j == 2)
                    pair[b] = lane;
                else if (j == 1)
                    y[b] = pair[b] + lane;
                else
                    y[b] = y[b] + (pair[b] + lane);
            }
        }
        // Whole vectors are stored, so out is written past n: n = 100 at width 8 writes 112
        // floats.
        std::memcpy (out + k, &y[0], sizeof (V));
        std::memcpy (out + k + width, &y[1], sizeof (V));
    }
}

void headRun (const float* window, const float* taps, float* out, int n) noexcept
{
    headRunWide<Vec4, 4> (window, taps, out, n);
}

typedef float Vec8 __attribute__ ((vector_size (32)));

// Compiled for AVX whatever the build's baseline, so it must run just where cpuHasAvx said yes.
// headRunWide is forced inline to be compiled under this same target.
__attribute__ ((target ("avx"))) void headRunAvx (const float* window, const float* taps, float* out, int n) noexcept
{
    headRunWide<Vec8, 8> (window, taps, out, n);
}

// The C++ remainder keeps the sign of index: wrap (-1, 3) gets -1 and returns 2.
inline int wrap (int index, int count) noexcept
{
    index %= count;
    return index < 0 ? index + count : index;
}

// Partition sizes double up to here; from then on the last level adds partitions instead of
// growing, which bounds the FFT size at 4096.
constexpr int32_t largestPartition = 2048;

} // namespace

PartitionedConvolver::LevelInfo PartitionedConvolver::getLevel (int index) const noexcept
{
    if (index < 0 || index >= levelCount)
        return {};
    const auto& l = levels[index];
    return { l.partSize, l.partCount, l.offset };
}

// Lays levels end to end after the head. The offset of a level equals its partSize, so a block's
// result is first needed right after the block is full. For n = 8192 with room for five levels:
// one partition each of 128, 256, 512 and 1024, then (8192 - 2048 + 2047) / 2048 = 3 of 2048.
void PartitionedConvolver::planLevels (int n) noexcept
{
    levelCount = 0;
    if (n <= headLength)
        return;
    int64_t covered = headLength;
    int32_t partSize = headLength;
    while (levelCount < maxLevels)
    {
        int64_t partCount = 1;
        if (partSize >= largestPartition)
            partCount = std::max<int64_t> (1, (n - covered + partSize - 1) / partSize);
        auto& level = levels[levelCount++];
        level.partSize = partSize;
        level.partCount = (int32_t)partCount;
        level.offset = (int32_t)covered;
        level.fftSize = 2 * partSize;
        covered += partCount * partSize;
        if (partSize >= largestPartition || covered >= n)
            break;
        partSize *= 2;
    }
}

// Allocates for the longest response and clears the state, so it must not overlap process or
// loadIR. ready is false until the end, so after a failure those two do nothing. Both sets start
// without taps: output is silent until a loaded response takes effect. The first parameter is
// ignored.
bool PartitionedConvolver::setup (int /*firstBlock*/, int maxIrLength, int swapLengthIn, int channelCount,
                                  int lastLevelPhase)
{
    ready = false;
    if ((channelCount != 1 && channelCount != 2) || maxIrLength > maxIrLengthLimit)
        return false;
    maxIrLength = std::max (0, maxIrLength);

    channels = channelCount;
    planLevels (maxIrLength);
    // Each shorter level's boundaries fall half a period after those of the level below it, so no two
    // levels complete a period in the same 128 samples; the last level takes the caller's phase.
    for (int l = 0; l < levelCount; ++l)
    {
        auto& level = levels[l];
        // Size 128 at phase 64 ends its periods after 64, 192 and 320 samples, size 256 at phase
        // 128 after 128 and 384.
        level.phase =
            l == levelCount - 1 ? (int32_t)(std::max (0, lastLevelPhase) % level.partSize) : level.partSize / 2;
    }

    int maxFft = 0;
    for (int l = 0; l < levelCount; ++l)
        maxFft = std::max (maxFft, (int)levels[l].fftSize);

    // Storage is kept from an earlier setup where it is large enough, so a prepare at the same rate allocates
    // nothing. Scratch is written before it is read; the delay lines need no clearing either (history).
    if (! accumulator.grow ((size_t)maxFft) || ! accumulatorPair.grow ((size_t)maxFft) ||
        ! loaderScratch.grow ((size_t)maxFft))
        return false;
    std::memset (headRing, 0, sizeof (headRing));
    std::fill (std::begin (headPos), std::end (headPos), 0);

    for (int l = 0; l < maxLevels; ++l)
    {
        auto& level = levels[l];
        const bool used = l < levelCount;
        if (! used)
        {
            level.audioPlan.release();
            level.loaderPlan.release();
        }
        else if (! level.audioPlan.prepare (level.fftSize) || ! level.loaderPlan.prepare (level.fftSize))
            return false;

        for (int c = 0; c < maxChannels; ++c)
        {
            if (used && c < channels)
            {
                if (! level.input[c].grow ((size_t)level.fftSize) ||
                    ! level.delayLine[c].grow ((size_t)level.partCount * (size_t)level.fftSize))
                    return false;
                level.input[c].zero();
            }
            else
            {
                level.input[c].release();
                level.delayLine[c].release();
            }
        }
        level.fill = level.phase;
        level.writeIndex = 0;
        level.history = 0;
    }

    for (auto& set : irSets)
    {
        set.pathCount = 0;
        for (auto& path : set.paths)
        {
            std::fill (std::begin (path.headReversed), std::end (path.headReversed), 0.0f);
            std::fill (std::begin (path.partitions), std::end (path.partitions), 0);
        }
        for (int l = 0; l < maxLevels; ++l)
            for (int c = 0; c < maxChannels; ++c)
            {
                if (l < levelCount && c < channels)
                {
                    if (! set.levelOut[l][c].grow ((size_t)levels[l].partSize))
                        return false;
                    set.levelOut[l][c].zero();
                }
                else
                    set.levelOut[l][c].release();
            }
    }

    backgroundLevel = -1;
    if (levelCount >= 1)
    {
        const auto& last = levels[levelCount - 1];
        const int e = channels == 1 ? 1 : 4;
        if (last.partCount > 1 && (int64_t)(last.partCount - 1) * e >= 64)
            backgroundLevel = levelCount - 1;
    }
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < maxChannels; ++c)
        {
            if (backgroundLevel >= 0 && c < channels)
            {
                if (! backgroundAcc[s][c].grow ((size_t)levels[backgroundLevel].fftSize))
                    return false;
                backgroundAcc[s][c].zero();
            }
            else
                backgroundAcc[s][c].release();
        }
    for (int c = 0; c < maxChannels; ++c)
    {
        if (backgroundLevel >= 0 && c < channels)
        {
            if (! prefillAcc[c].grow ((size_t)levels[backgroundLevel].fftSize))
                return false;
            prefillAcc[c].zero();
        }
        else
            prefillAcc[c].release();
    }

    for (int s = 0; s < 2; ++s)
        backgroundTotal[s] = backgroundDone[s] = backgroundCarry[s] = 0;
    prefillDone = prefillCarry = prefillWriteIndex = prefillCountdown = 0;
    prefillPending = prefillArmed = false;
    firstBackgroundPeriod = true;
    activeSet = 0;
    swapPos = 0;
    swapState.store (Idle, std::memory_order_release);
    swapLengthSetting = std::max (1, swapLengthIn);
    swapLength = swapLengthSetting;
    useAvx = cpuHasAvx();
    ready = true;
    return true;
}

// Partitions that a response of this length reaches, rounded up and capped at the plan: offset
// 2048, size 2048 and length 5000 give 4999 / 2048 = 2.
int PartitionedConvolver::partitionsFor (const Level& level, int length) const noexcept
{
    if (level.offset >= length)
        return 0;
    const int64_t needed = ((int64_t)length - level.offset + level.partSize - 1) / level.partSize;
    return (int)std::min<int64_t> (level.partCount, needed);
}

// Prepares the inactive set and requests the swap. Returns false while an earlier swap is
// unfinished, since that set is then in use. The transforms use loaderPlan and loaderScratch,
// which processing does not touch. Length 0 is accepted, even with null channel pointers, and
// gives silence; taps beyond the planned levels are cut off.
bool PartitionedConvolver::loadIR (const float* const* irChannels, int count, int length)
{
    if (! ready || irChannels == nullptr || swapState.load (std::memory_order_acquire) != Idle)
        return false;
    const int n = channels == 1 ? 1 : 2;
    length = std::max (0, length);
    if (count < n)
        return false;
    for (int c = 0; c < n; ++c)
        if (irChannels[c] == nullptr && length > 0)
            return false;

    // activeSet is stable here: processing changes it before its release store of Idle, and the
    // check above read Idle with acquire.
    IrSet& target = irSets[1 - activeSet];
    // The same IR on both paths (a mono IR given twice) gives the same spectra: path 1 uses path 0's.
    const bool shared = n == 2 && (irChannels[0] == irChannels[1] || length == 0 ||
                                   std::memcmp (irChannels[0], irChannels[1], sizeof (float) * (size_t)length) == 0);
    // Growth comes before the first change to the target's counts, so a failed allocation leaves
    // the playing set and swapState as they were.
    for (int c = 0; c < (shared ? 1 : n); ++c)
        for (int l = 0; l < levelCount; ++l)
        {
            const auto& level = levels[l];
            const size_t floats = (size_t)partitionsFor (level, length) * (size_t)level.fftSize;
            if (! target.paths[c].spectra[l].grow (floats))
                return false;
        }

    target.pathCount = n;
    target.sharedSpectra = shared;
    for (int c = 0; c < n; ++c)
    {
        IrPath& path = target.paths[c];
        const float* ir = irChannels[c];
        // Stored backwards, so a plain dot product over samples from old to new is the
        // convolution: tap 0 lands at index 127, beside the newest sample.
        for (int t = 0; t < headLength; ++t)
            path.headReversed[headLength - 1 - t] = t < length ? ir[t] : 0.0f;

        for (int l = 0; l < maxLevels; ++l)
        {
            if (l >= levelCount)
            {
                path.partitions[l] = 0;
                continue;
            }
            auto& level = levels[l];
            const int p = partitionsFor (level, length);
            // Path 1 of a shared pair gets its partition count but no spectra; spectrum redirects
            // it to path 0.
            for (int j = 0; j < (shared && c == 1 ? 0 : p); ++j)
            {
                // The taps fill the first half and the second stays zero, as overlap-save needs; a
                // short last partition is zero-padded too.
                loaderScratch.zero();
                const int64_t first = (int64_t)level.offset + (int64_t)j * level.partSize;
                const int64_t available = std::min<int64_t> (level.partSize, length - first);
                for (int64_t k = 0; k < available; ++k)
                    loaderScratch[(size_t)k] = ir[first + k];
                level.loaderPlan.forward (loaderScratch.data(),
                                          path.spectra[l].data() + (size_t)j * (size_t)level.fftSize);
            }
            path.partitions[l] = p;
        }
    }

    // Must be last: the release store publishes the finished set to the acquire load in process.
    swapState.store (Requested, std::memory_order_release);
    return true;
}

void PartitionedConvolver::push (float const* x) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        // A NaN or infinity would enter the FFT blocks and spoil whole periods of output, so it
        // becomes 0.
        const float v = std::isfinite (x[c]) ? x[c] : 0.0f;
        const int pos = (headPos[c] + 1) & headMask;
        headPos[c] = pos;
        headRing[c][pos] = v;
        // The second copy makes the latest 128 samples contiguous from headPos + 1, wherever the
        // ring has wrapped.
        headRing[c][pos + headLength] = v;
        for (int l = 0; l < levelCount; ++l)
        {
            auto& level = levels[l];
            level.input[c][(size_t)(level.fill + level.partSize)] = v;
        }
    }
}

// Sums the head and the block each level finished earlier, read at its current fill. Must run
// after push, which supplies the newest head sample, and before advanceLevels moves fill.
void PartitionedConvolver::renderSample (int set, float* y) const noexcept
{
    const IrSet& s = irSets[set];
    for (int c = 0; c < channels; ++c)
    {
        float sum = dot128 (headRing[c] + headPos[c] + 1, s.paths[c].headReversed);
        for (int l = 0; l < levelCount; ++l)
            sum += s.levelOut[l][c][(size_t)levels[l].fill];
        y[c] = sum;
    }
}

// Overlap-save: the first half of the circular result is wrapped around, so levelOut holds just
// partSize samples, played from fill 0 during the next period.
void PartitionedConvolver::writeLevelBlock (int set, int l, int c, const float* spectrum) noexcept
{
    auto& level = levels[l];
    level.audioPlan.inverseTail (spectrum, irSets[set].levelOut[l][c].data(), level.partSize);
}

const float* PartitionedConvolver::spectrum (int set, int c, int l, int partition) const noexcept
{
    const IrSet& s = irSets[set];
    return s.paths[s.sharedSpectra ? 0 : c].spectra[l].data() + (size_t)partition * (size_t)levels[l].fftSize;
}

// Computes one level's output for the period after block newest. Partition p meets the block p
// periods older: with partCount 3 and newest 0, partitions 0, 1, 2 read slots 0, 2, 1. Products
// are summed as spectra, so one inverse transform per channel is enough.
void PartitionedConvolver::computeLevelOutput (int set, int l, int newest) noexcept
{
    auto& level = levels[l];
    const size_t fft = (size_t)level.fftSize;
    const IrSet& s = irSets[set];
    // Slots not written since the last reset hold no history: their products are zero.
    const int parts0 = std::min (s.paths[0].partitions[l], level.history);
    if (channels == 2 && s.sharedSpectra && parts0 > 0)
    {
        // Both channels against the one set of spectra in one pass: each accumulator gets the same products
        // in the same order as on its own.
        std::memset (accumulator.data(), 0, sizeof (float) * fft);
        std::memset (accumulatorPair.data(), 0, sizeof (float) * fft);
        for (int p = 0; p < parts0; ++p)
        {
            const size_t slot = (size_t)wrap (newest - p, level.partCount) * fft;
            level.audioPlan.multiplyAccumulatePair (level.delayLine[0].data() + slot, level.delayLine[1].data() + slot,
                                                    spectrum (set, 0, l, p), accumulator.data(),
                                                    accumulatorPair.data());
        }
        writeLevelBlock (set, l, 0, accumulator.data());
        writeLevelBlock (set, l, 1, accumulatorPair.data());
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        const int parts = std::min (s.paths[c].partitions[l], level.history);
        if (parts == 0)
        {
            // Must be overwritten, or the previous period's block would play again.
            irSets[set].levelOut[l][c].zero();
            continue;
        }
        std::memset (accumulator.data(), 0, sizeof (float) * fft);
        for (int p = 0; p < parts; ++p)
        {
            const int slot = wrap (newest - p, level.partCount);
            level.audioPlan.multiplyAccumulate (level.delayLine[c].data() + (size_t)slot * fft, spectrum (set, c, l, p),
                                                accumulator.data());
        }
        writeLevelBlock (set, l, c, accumulator.data());
    }
}

void PartitionedConvolver::accumulateBackground (int set, int partition, int slot, AlignedFloats* acc) noexcept
{
    auto& level = levels[backgroundLevel];
    const size_t fft = (size_t)level.fftSize;
    // Slots fill upwards from 0 after a reset, so an index below history means the slot has been
    // written.
    if (slot >= level.history)
        return;
    const IrSet& s = irSets[set];
    if (channels == 2 && s.sharedSpectra)
    {
        if (partition < s.paths[0].partitions[backgroundLevel])
            level.audioPlan.multiplyAccumulatePair (
                level.delayLine[0].data() + (size_t)slot * fft, level.delayLine[1].data() + (size_t)slot * fft,
                spectrum (set, 0, backgroundLevel, partition), acc[0].data(), acc[1].data());
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        const IrPath& path = irSets[set].paths[c];
        if (partition >= path.partitions[backgroundLevel])
            continue;
        level.audioPlan.multiplyAccumulate (level.delayLine[c].data() + (size_t)slot * fft,
                                            spectrum (set, c, backgroundLevel, partition), acc[c].data());
    }
}

// Does the share of partitions 1 to total that falls on these samples. The remainder is carried,
// so a full period adds up to exactly total: total 32 and partSize 2048 give one partition per 64
// samples, whether called for single samples or larger chunks.
void PartitionedConvolver::spreadBackground (int set, int samples) noexcept
{
    const int total = backgroundTotal[set];
    if (backgroundDone[set] >= total)
        return;
    const auto& level = levels[backgroundLevel];
    const int64_t carry = (int64_t)backgroundCarry[set] + (int64_t)total * samples;
    const int k = (int)std::min<int64_t> (total - backgroundDone[set], carry / level.partSize);
    backgroundCarry[set] = (int32_t)(carry % level.partSize);
    for (int i = 0; i < k; ++i)
    {
        const int p = ++backgroundDone[set];
        // writeIndex is the slot the current block will fill, to be met by partition 0; partition
        // p therefore reads p slots back, where the block is finished.
        accumulateBackground (set, p, wrap (level.writeIndex - p, level.partCount), backgroundAcc[set]);
    }
}

void PartitionedConvolver::clearBackground (int set) noexcept
{
    for (int c = 0; c < channels; ++c)
        backgroundAcc[set][c].zero();
    backgroundDone[set] = 0;
    backgroundCarry[set] = 0;
}

// Counts samples and finishes the levels whose block is full. samples must not carry a level past
// its boundary, since fill restarts at 0 and an excess would be lost. Returns true when the
// background level ended a period. bothSets also computes the other set's outputs, as a fade
// needs.
bool PartitionedConvolver::advanceLevels (bool bothSets, int samples) noexcept
{
    bool backgroundBoundary = false;
    const int other = 1 - activeSet;
    for (int l = 0; l < levelCount; ++l)
    {
        auto& level = levels[l];
        level.fill += samples;
        if (level.fill < level.partSize)
            continue;
        level.fill = 0;
        const size_t fft = (size_t)level.fftSize;
        for (int c = 0; c < channels; ++c)
            level.audioPlan.forward (level.input[c].data(), level.delayLine[c].data() + (size_t)level.writeIndex * fft);
        level.history = std::min (level.history + 1, level.partCount);

        if (l != backgroundLevel)
        {
            computeLevelOutput (activeSet, l, level.writeIndex);
            if (bothSets)
                computeLevelOutput (other, l, level.writeIndex);
        }
        else
        {
            for (int s : { activeSet, other })
            {
                if (s == other && ! bothSets)
                    continue;
                if (backgroundTotal[s] < 1)
                {
                    computeLevelOutput (s, l, level.writeIndex);
                    continue;
                }
                // The older partitions are already in the accumulator; just partition 0 had to
                // wait for this block.
                accumulateBackground (s, 0, level.writeIndex, backgroundAcc[s]);
                for (int c = 0; c < channels; ++c)
                    writeLevelBlock (s, l, c, backgroundAcc[s][c].data());
            }
            firstBackgroundPeriod = false;
            backgroundBoundary = true;
        }

        for (int c = 0; c < channels; ++c)
        {
            float* in = level.input[c].data();
            // The newer half becomes the older half of the next overlapped block; the forward
            // transform above had to read it first.
            std::memcpy (in, in + level.partSize, sizeof (float) * (size_t)level.partSize);
        }
        level.writeIndex = (level.writeIndex + 1) % level.partCount;

        if (l == backgroundLevel)
        {
            if (backgroundTotal[activeSet] > 0)
                clearBackground (activeSet);
            if (bothSets && backgroundTotal[other] > 0)
                clearBackground (other);
        }
    }
    return backgroundBoundary;
}

// Number of partitions of this set to spread, or 0 to compute them in one go at the boundary. With
// two paths, 33 partitions give 32 * 2 = 64 and so 32; 32 partitions give 62 and so 0. Path 0
// speaks for both, as loadIR gives them one length.
int PartitionedConvolver::backgroundTotalFor (int set) const noexcept
{
    if (backgroundLevel < 0)
        return 0;
    const int b = irSets[set].paths[0].partitions[backgroundLevel];
    const int p = channels == 1 ? 1 : irSets[set].pathCount;
    return (b >= 2 && (int64_t)(b - 1) * p >= 64) ? b - 1 : 0;
}

// Gets the new set ready to join in the middle of a period. A set that spreads its products
// normally waits one period of the background level first, in which the old set plays alone and
// the new products are spread too. Otherwise the outputs are computed here and the fade starts at
// once.
void PartitionedConvolver::beginSwap() noexcept
{
    const int n = 1 - activeSet;
    swapLength = swapLengthSetting;
    swapPos = 0;
    backgroundTotal[n] = backgroundTotalFor (n);
    prefillPending = prefillArmed = false;

    if (backgroundTotal[n] > 0 && ! firstBackgroundPeriod)
    {
        const auto& level = levels[backgroundLevel];
        prefillPending = true;
        prefillDone = prefillCarry = 0;
        // The slot now being filled. It is completed within the partSize samples of the wait, and
        // the new set's block is built for the period that follows it.
        prefillWriteIndex = level.writeIndex;
        prefillCountdown = level.partSize;
        for (int c = 0; c < channels; ++c)
            prefillAcc[c].zero();
        return;
    }

    for (int l = 0; l < levelCount; ++l)
    {
        // Reached in the first background period, when no block of this level is finished: the new
        // set has nothing to play here yet, and its products count as done until the boundary.
        if (l == backgroundLevel && backgroundTotal[n] > 0)
        {
            for (int c = 0; c < channels; ++c)
                irSets[n].levelOut[l][c].zero();
        }
        else
            computeLevelOutput (n, l, wrap (levels[l].writeIndex - 1, levels[l].partCount));
    }
    if (backgroundTotal[n] > 0)
    {
        clearBackground (n);
        backgroundDone[n] = backgroundTotal[n];
    }
}

// Ends the wait. The background level lacks just partition 0, whose block was completed meanwhile;
// the other levels are computed from their latest blocks. After exactly one period the background
// fill is back where the wait began, so the new block is joined at the right sample.
void PartitionedConvolver::finishPrefill() noexcept
{
    const int n = 1 - activeSet;
    for (int l = 0; l < levelCount; ++l)
    {
        auto& level = levels[l];
        if (l != backgroundLevel)
        {
            computeLevelOutput (n, l, wrap (level.writeIndex - 1, level.partCount));
            continue;
        }
        const size_t fft = (size_t)level.fftSize;
        for (int c = 0; c < channels; ++c)
        {
            const IrPath& path = irSets[n].paths[c];
            if (path.partitions[l] > 0 && prefillWriteIndex < level.history)
                level.audioPlan.multiplyAccumulate (level.delayLine[c].data() + (size_t)prefillWriteIndex * fft,
                                                    spectrum (n, c, l, 0), prefillAcc[c].data());
            writeLevelBlock (n, l, c, prefillAcc[c].data());
        }
    }
    prefillPending = false;
    swapPos = 0;
}

// Processes n samples of one channel, at most 128 and not past a level's boundary, so that input
// block and levelOut are addressed in consecutive pieces.
void PartitionedConvolver::renderRun (int c, const float* in, float* out, int n) noexcept
{
    const IrPath& path = irSets[activeSet].paths[c];
    // The 128 samples before the run, the run, and zeros for the last vectors' unused lanes.
    alignas (64) float window[2 * headLength + 16];
    alignas (64) float head[headLength + 16];
    float* ring = headRing[c];
    const int start = (headPos[c] + 1) & headMask;
    // Copied before the ring is updated: the run overwrites the oldest samples, which its first
    // outputs still need.
    std::memcpy (window, ring + start, sizeof (float) * headLength);
    float* clean = window + headLength;
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        // x - x is 0 exactly for finite x: the rest (infinities, NaN) becomes 0, as std::isfinite decides.
        const Vec4 v = load (in + k);
        const Vec4i keep = (v - v) == Vec4{};
        const Vec4 kept = (Vec4)((Vec4i)v & keep);
        std::memcpy (clean + k, &kept, sizeof (kept));
    }
    for (; k < n; ++k)
        clean[k] = std::isfinite (in[k]) ? in[k] : 0.0f;
    std::memset (clean + n, 0, sizeof (float) * 16);

    // The ring holds every sample twice, at p and p + 128.
    const int first = std::min (n, headLength - start);
    for (float* r : { ring, ring + headLength })
    {
        std::memcpy (r + start, clean, sizeof (float) * (size_t)first);
        std::memcpy (r, clean + first, sizeof (float) * (size_t)(n - first));
    }
    headPos[c] = (headPos[c] + n) & headMask;

    if (useAvx)
        headRunAvx (window, path.headReversed, head, n);
    else
        headRun (window, path.headReversed, head, n);

    const float* add[maxLevels];
    for (int l = 0; l < levelCount; ++l)
    {
        auto& level = levels[l];
        std::memcpy (level.input[c].data() + level.fill + level.partSize, clean, sizeof (float) * (size_t)n);
        add[l] = irSets[activeSet].levelOut[l][c].data() + level.fill;
    }
    // Head first, then the levels from the smallest, as renderSample sums them.
    for (k = 0; k + 4 <= n; k += 4)
    {
        Vec4 y = load (head + k);
        for (int l = 0; l < levelCount; ++l)
            y += load (add[l] + k);
        std::memcpy (out + k, &y, sizeof (y));
    }
    for (; k < n; ++k)
    {
        float y = head[k];
        for (int l = 0; l < levelCount; ++l)
            y += add[l][k];
        out[k] = y;
    }
}

void PartitionedConvolver::processSteady (float* const* data, int start, int end) noexcept
{
    float in[maxChannels][headLength];
    int i = start;
    while (i < end)
    {
        int chunk = end - i;
        if (backgroundTotal[activeSet] > 0)
        {
            const auto& level = levels[backgroundLevel];
            // The chunk stops at the background boundary, so its products belong to one period.
            // They read finished slots, so doing them ahead of the samples changes nothing.
            chunk = std::min (chunk, (int)(level.partSize - level.fill));
            spreadBackground (activeSet, chunk);
        }
        // Runs that end at the latest on the next boundary of any level: sample by sample the same work as
        // push, renderSample and advanceLevels, with each level's slots consecutive within the run.
        for (const int stop = i + chunk; i < stop;)
        {
            int n = std::min (stop - i, headLength);
            for (int l = 0; l < levelCount; ++l)
                n = std::min (n, (int)(levels[l].partSize - levels[l].fill));
            // Inputs are copied for both channels before any output is written, so two channels
            // that share a buffer still read the input.
            for (int c = 0; c < channels; ++c)
                std::memcpy (in[c], data[c] + i, sizeof (float) * (size_t)n);
            for (int c = 0; c < channels; ++c)
                renderRun (c, in[c], data[c] + i, n);
            advanceLevels (false, n);
            i += n;
        }
    }
}

// Runs sample by sample in two stages: the wait set up by beginSwap with the old set alone, then
// the fade with both. Either stage can span several calls; progress is kept in prefillCountdown
// and swapPos.
void PartitionedConvolver::processSwap (float* const* data, int start, int end) noexcept
{
    float x[maxChannels] = {}, y[maxChannels] = {}, yNew[maxChannels] = {};
    const int n = 1 - activeSet;
    int i = start;

    while (i < end && prefillPending)
    {
        if (prefillCountdown == 0)
        {
            finishPrefill();
            break;
        }
        for (int c = 0; c < channels; ++c)
            x[c] = data[c][i];
        push (x);
        renderSample (activeSet, y);
        for (int c = 0; c < channels; ++c)
            data[c][i] = y[c];

        if (backgroundTotal[activeSet] > 0)
            spreadBackground (activeSet, 1);

        const int total = backgroundTotal[n];
        if (prefillDone < total)
        {
            const auto& level = levels[backgroundLevel];
            const int64_t carry = (int64_t)prefillCarry + total;
            const int k = (int)std::min<int64_t> (total - prefillDone, carry / level.partSize);
            prefillCarry = (int32_t)(carry % level.partSize);
            for (int j = 0; j < k; ++j)
            {
                ++prefillDone;
                accumulateBackground (n, prefillDone, wrap (prefillWriteIndex - prefillDone, level.partCount),
                                      prefillAcc);
            }
        }
        // From the boundary on, the new set also gathers products for the next period, beside the
        // prefill for the current one.
        if (prefillArmed)
            spreadBackground (n, 1);

        if (advanceLevels (false))
        {
            clearBackground (n);
            prefillArmed = true;
        }
        --prefillCountdown;
        ++i;
    }

    while (i < end)
    {
        // Runs from 0 to 1 over the fade. For swapLength 5, m is 0, 0.25, 0.5, 0.75, 1 and w is 0,
        // 0.156, 0.5, 0.844, 1, flat at both ends. A length of 1 gives 0: one old sample, then the
        // switch.
        const float m = swapLength >= 2 ? (float)swapPos / (float)(swapLength - 1) : (float)swapPos / 1.0f;
        const float w = (3.0f - 2.0f * m) * m * m;
        for (int c = 0; c < channels; ++c)
            x[c] = data[c][i];
        push (x);
        renderSample (activeSet, y);
        renderSample (n, yNew);
        for (int c = 0; c < channels; ++c)
            data[c][i] = y[c] * (1.0f - w) + yNew[c] * w;
        if (backgroundTotal[activeSet] > 0)
            spreadBackground (activeSet, 1);
        if (backgroundTotal[n] > 0)
            spreadBackground (n, 1);
        advanceLevels (true);
        ++i;
        if (++swapPos >= swapLength)
        {
            // activeSet changes before the release store, which lets loadIR write to the old set.
            // The rest of the block is steady.
            activeSet = n;
            swapState.store (Idle, std::memory_order_release);
            processSteady (data, i, end);
            return;
        }
    }
}

// Processes the channels in place. One null channel leaves the whole block unchanged. A requested
// swap is picked up here, at the start of a block.
void PartitionedConvolver::process (float* const* data, int numSamples) noexcept
{
    if (! ready || data == nullptr || numSamples <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        if (data[c] == nullptr)
            return;

    int32_t state = swapState.load (std::memory_order_acquire);
    if (state == Requested)
    {
        beginSwap();
        state = Crossfading;
        swapState.store (Crossfading, std::memory_order_release);
    }
    if (state == Crossfading)
        processSwap (data, 0, numSamples);
    else
        processSteady (data, 0, numSamples);
}

void PartitionedConvolver::reset() noexcept
{
    std::memset (headRing, 0, sizeof (headRing));
    std::fill (std::begin (headPos), std::end (headPos), 0);
    for (int l = 0; l < levelCount; ++l)
    {
        auto& level = levels[l];
        // The delay lines keep their old spectra: history counts the slots written since, and no other is read.
        for (int c = 0; c < maxChannels; ++c)
            level.input[c].zero();
        level.fill = level.phase;
        level.writeIndex = 0;
        level.history = 0;
    }
    for (int s = 0; s < 2; ++s)
    {
        for (int l = 0; l < levelCount; ++l)
            for (int c = 0; c < maxChannels; ++c)
                irSets[s].levelOut[l][c].zero();
        for (int c = 0; c < maxChannels; ++c)
            backgroundAcc[s][c].zero();
        backgroundDone[s] = backgroundTotal[s];
        backgroundCarry[s] = 0;
    }
    for (int c = 0; c < maxChannels; ++c)
        prefillAcc[c].zero();
    // Without history there is nothing to prefill: a waiting swap goes straight to its fade.
    prefillPending = prefillArmed = false;
    firstBackgroundPeriod = true;
}

// Makes the requested or fading set active without a fade. backgroundTotal is set here because
// beginSwap may not have run yet, and marking the products as done keeps spreadBackground idle
// until the next boundary.
void PartitionedConvolver::completeSwapNow() noexcept
{
    if (swapState.load (std::memory_order_acquire) == Idle)
        return;
    activeSet = 1 - activeSet;
    backgroundTotal[activeSet] = backgroundTotalFor (activeSet);
    backgroundDone[activeSet] = backgroundTotal[activeSet];
    backgroundCarry[activeSet] = 0;
    prefillPending = prefillArmed = false;
    swapPos = 0;
    swapState.store (Idle, std::memory_order_release);
}

} // namespace kestrune
