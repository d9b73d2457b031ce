// Zero-latency convolver: 128-tap direct head plus uniformly partitioned FFT levels of 128 to 2048 samples.
#pragma once

#include "plugin/AlignedFloats.h"
#include "plugin/FftPlan.h"

#include <atomic>
#include <cstdint>

namespace kestrune
{

// Two IR sets: the audio thread plays the active one while loadIR (message thread) writes the other and
// raises the swap word; the audio thread then crossfades to it with the weights 3t^2 - 2t^3.
// The last level may spread its spectral products evenly over the samples of its period.
class PartitionedConvolver
{
public:
    enum SwapState : int32_t
    {
        Idle = 0,
        Requested = 1,
        Crossfading = 2
    };

    static constexpr int headLength = 128;
    static constexpr int headMask = headLength - 1;
    static constexpr int maxLevels = 16;
    static constexpr int maxChannels = 2;
    static constexpr int maxIrLengthLimit = 1 << 24;

    struct LevelInfo
    {
        int partSize = 0, partCount = 0, offset = 0;
    };

    PartitionedConvolver() = default;
    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    // Plans and allocates everything the audio thread touches; both IR sets end up empty.
    // The head is 128 taps whatever firstBlock holds. False for channels other than 1 or 2,
    // maxIrLength above 2^24 or a plan that cannot be made. lastLevelPhase offsets the last level's period
    // boundaries, so that two convolvers running side by side do not complete their longest periods together.
    bool setup (int firstBlock, int maxIrLength, int swapLength, int channels, int lastLevelPhase = 0);

    // Message thread: writes the IR into the set not heard and requests the swap. Refuses (false,
    // nothing changed) when not ready, while a swap is requested or running, or on missing channels.
    bool loadIR (const float* const* irChannels, int count, int length);

    // Audio thread: convolves getChannels() buffers in place.
    void process (float* const* channelData, int numSamples) noexcept;

    // Clears all audio history; IR sets, active set and swap state stay.
    void reset() noexcept;
    // Makes a requested or running swap's incoming set active at once.
    void completeSwapNow() noexcept;

    bool isReady() const noexcept { return ready; }
    int getChannels() const noexcept { return channels; }
    int getLevelCount() const noexcept { return levelCount; }
    LevelInfo getLevel (int index) const noexcept;
    int getBackgroundLevel() const noexcept { return backgroundLevel; }
    int getBackgroundTotal() const noexcept { return backgroundTotal[activeSet]; }
    SwapState getSwapState() const noexcept { return (SwapState)swapState.load (std::memory_order_acquire); }
    bool isPrefilling() const noexcept { return prefillPending; }

    bool useAvx = false; // the head runs the 256-bit kernel (set by setup where the CPU has AVX)

private:
    struct Level
    {
        int32_t partSize = 0, partCount = 0, offset = 0, fftSize = 0;
        FftPlan audioPlan, loaderPlan;
        AlignedFloats input[maxChannels];     // last 2 x partSize samples, older half first
        AlignedFloats delayLine[maxChannels]; // partCount spectra, a ring of input spectra
        int32_t phase = 0;                    // fill at setup and reset: where in its period the level starts
        int32_t fill = 0, writeIndex = 0;
        int32_t history = 0; // delay-line slots written since setup or reset (slots 0 .. history - 1)
    };

    struct IrPath
    {
        alignas (64) float headReversed[headLength] = {}; // IR samples 127 .. 0
        AlignedFloats spectra[maxLevels];
        int32_t partitions[maxLevels] = {};
    };

    struct IrSet
    {
        int32_t pathCount = 0;
        bool sharedSpectra = false; // both paths hold the same IR: path 1 reads path 0's spectra
        IrPath paths[maxChannels];
        AlignedFloats levelOut[maxLevels][maxChannels];
    };

    void planLevels (int maxIrLength) noexcept;
    int partitionsFor (const Level& level, int length) const noexcept;
    void push (float const* x) noexcept;
    void renderSample (int set, float* y) const noexcept;
    // Moves every level on by samples, which must not pass any level's next boundary.
    bool advanceLevels (bool bothSets, int samples = 1) noexcept;
    // Steady output of channel c for n samples that pass no level boundary: head, level outputs, level inputs.
    void renderRun (int c, const float* in, float* out, int n) noexcept;
    const float* spectrum (int set, int channel, int level, int partition) const noexcept;
    void computeLevelOutput (int set, int level, int newest) noexcept;
    void writeLevelBlock (int set, int level, int channel, const float* spectrum) noexcept;
    void accumulateBackground (int set, int partition, int slot, AlignedFloats* acc) noexcept;
    void spreadBackground (int set, int samples) noexcept;
    void clearBackground (int set) noexcept;
    int backgroundTotalFor (int set) const noexcept;
    void beginSwap() noexcept;
    void finishPrefill() noexcept;
    void processSteady (float* const* data, int start, int end) noexcept;
    void processSwap (float* const* data, int start, int end) noexcept;

    int32_t channels = 0;
    int32_t levelCount = 0;
    Level levels[maxLevels];
    IrSet irSets[2];
    int32_t activeSet = 0;

    // The newest 128 input samples twice over, so the head window is contiguous.
    alignas (64) float headRing[maxChannels][2 * headLength] = {};
    int32_t headPos[maxChannels] = {};

    AlignedFloats accumulator, accumulatorPair, loaderScratch; // accumulatorPair: channel 1

    std::atomic<int32_t> swapState{ Idle };
    int32_t swapLengthSetting = 1, swapLength = 1, swapPos = 0;

    int32_t backgroundLevel = -1;
    int32_t backgroundTotal[2] = {}, backgroundDone[2] = {}, backgroundCarry[2] = {};
    AlignedFloats backgroundAcc[2][maxChannels];

    bool prefillPending = false, prefillArmed = false;
    int32_t prefillDone = 0, prefillCarry = 0, prefillWriteIndex = 0, prefillCountdown = 0;
    AlignedFloats prefillAcc[maxChannels];

    bool firstBackgroundPeriod = true;
    bool ready = false;
};

} // namespace kestrune
