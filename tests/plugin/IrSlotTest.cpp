// IR slot: copy, filters and convolution in order, IR hand-off with retry, clear flags and history.
#include "plugin/IrSlot.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kestrune;

namespace
{

constexpr double rate = 48000.0;

void prepareSlot (IrSlot& slot, int channels, int maxLength = 6000, int swapLength = 64)
{
    slot.channels = channels;
    // The result of setup is what lets applyPendingIR proceed: until convolverReady is true a
    // pending IR stays pending.
    slot.convolverReady = slot.convolver.setup (128, maxLength, swapLength, channels);
    slot.hpf.prepare (rate, channels, true);
    slot.lpf.prepare (rate, channels, false);
}

juce::AudioBuffer<float> noiseBuffer (int channels, int samples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

std::vector<float> decayingIr (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v ((size_t) n);
    // The envelope falls in a straight line from 1 to 1 / n, so the response ends near zero
    // without an abrupt step.
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = dist (rng) * (1.0f - (float) i / (float) n);
    return v;
}

void hand (IrSlot& slot, std::vector<std::vector<float>> ir, int length)
{
    // The channel count has to be read before the move on the next line empties ir. The flag is
    // raised last, once the data it announces is complete.
    slot.pendingChannels = (int) ir.size();
    slot.pendingIr = std::move (ir);
    slot.pendingLength = length;
    slot.pendingSwap = true;
}

// Runs the slot over src in blocks; filters off unless asked.
juce::AudioBuffer<float> runSlot (IrSlot& slot, const juce::AudioBuffer<float>& src, int channels, bool hpfOn = false)
{
    juce::AudioBuffer<float> out (src.getNumChannels(), src.getNumSamples());
    out.clear();
    const int block = 256;
    juce::AudioBuffer<float> in (src.getNumChannels(), block), dst (src.getNumChannels(), block);
    for (int start = 0; start < src.getNumSamples(); start += block)
    {
        // The last block may be short: 3000 samples make eleven blocks of 256 and one of 184. Only
        // n samples are copied out, so what an earlier block left in dst does not reach the
        // result.
        const int n = std::min (block, src.getNumSamples() - start);
        for (int c = 0; c < src.getNumChannels(); ++c)
            in.copyFrom (c, 0, src, c, start, n);
        slot.process (dst, in, channels, n, hpfOn, 120.0f, 2, false, 8000.0f, 1);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, start, dst, c, 0, n);
    }
    return out;
}

} // namespace

TEST (IrSlot, HandOffWaitsForReadyConvolverAndRetriesAfterSwap)
{
    IrSlot slot;
    EXPECT_TRUE (slot.applyPendingIR()) << "nothing pending";

    hand (slot, { decayingIr (3000, 1) }, 3000);
    EXPECT_FALSE (slot.applyPendingIR()) << "convolver not set up";
    EXPECT_TRUE (slot.pendingSwap);

    prepareSlot (slot, 2);
    EXPECT_TRUE (slot.applyPendingIR());
    EXPECT_FALSE (slot.pendingSwap);

    // The first IR has been accepted but no audio has run, so its swap is still in the requested
    // state. The second hand-off has to be refused without losing its data, which is why
    // pendingSwap stays true and a later call can succeed.
    hand (slot, { decayingIr (2000, 2), decayingIr (2000, 3) }, 2000);
    EXPECT_FALSE (slot.applyPendingIR()) << "first swap still requested";
    EXPECT_TRUE (slot.pendingSwap);

    const auto src = noiseBuffer (2, 512, 4);
    runSlot (slot, src, 2); // 64-sample crossfade ends inside this run
    EXPECT_TRUE (slot.applyPendingIR());
    EXPECT_FALSE (slot.pendingSwap);
    EXPECT_EQ (slot.convolver.getSwapState(), PartitionedConvolver::Requested);
}

TEST (IrSlot, MonoIrFeedsBothChannelsOfStereoConvolver)
{
    IrSlot slot;
    prepareSlot (slot, 2);
    const auto ir = decayingIr (2500, 5);
    hand (slot, { ir }, 2500);
    ASSERT_TRUE (slot.applyPendingIR());
    // Finishing the swap at once skips the crossfade, so the output can be compared with the IR
    // from its first sample.
    slot.convolver.completeSwapNow();

    juce::AudioBuffer<float> src (2, 3000);
    src.clear();
    src.setSample (0, 0, 1.0f);
    // The second impulse comes 10 samples later, so the right output must be the same IR shifted
    // by 10. Crossed or summed channels would show up as a wrong offset.
    src.setSample (1, 10, 1.0f);
    const auto out = runSlot (slot, src, 2);
    for (int i = 0; i < 2500; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), ir[(size_t) i], 2.0e-6f) << i;
        if (i >= 10)
            ASSERT_NEAR (out.getSample (1, i), ir[(size_t) (i - 10)], 2.0e-6f) << i;
    }
}

TEST (IrSlot, ClaimedLengthBeyondStoredSamplesIsCut)
{
    IrSlot slot;
    prepareSlot (slot, 1);
    const auto ir = decayingIr (1000, 6);
    // The slot is told 5000 samples but holds 1000. The output must follow the IR up to sample 999
    // and be silent from there on, with nothing read past the stored data.
    hand (slot, { ir }, 5000);
    ASSERT_TRUE (slot.applyPendingIR());
    slot.convolver.completeSwapNow();
    juce::AudioBuffer<float> src (1, 2000);
    src.clear();
    src.setSample (0, 0, 1.0f);
    const auto out = runSlot (slot, src, 1);
    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR (out.getSample (0, i), i < 1000 ? ir[(size_t) i] : 0.0f, 2.0e-6f) << i;
}

TEST (IrSlot, ChannelMismatchPassesFilteredSignal)
{
    IrSlot slot;
    prepareSlot (slot, 2);
    hand (slot, { decayingIr (2000, 7), decayingIr (2000, 8) }, 2000);
    ASSERT_TRUE (slot.applyPendingIR());
    slot.convolver.completeSwapNow();

    // The slot is set up for two channels but receives one, so the convolver cannot be used. The
    // high-pass filter is still applied, and its output has to pass through bit for bit.
    const auto src = noiseBuffer (1, 2000, 9);
    const auto out = runSlot (slot, src, 1, true);

    SlopeFilter reference;
    reference.prepare (rate, 2, true);
    auto expected = src;
    // The reference filter gets the same blocks of 256 as runSlot uses, the last one 208 samples
    // long, so work done once per block falls on the same samples.
    for (int start = 0; start < 2000; start += 256)
    {
        float* p = expected.getWritePointer (0) + start;
        reference.process (&p, 1, std::min (256, 2000 - start), true, 120.0f, 2);
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << i;
}

TEST (IrSlot, ClearSourceGivesSilenceAndMarksDestinationUsed)
{
    IrSlot slot;
    prepareSlot (slot, 2);
    // The destination starts full of noise, so silence proves that it was written. Its cleared
    // flag must stay down as well, because JUCE skips work on a buffer that carries that flag.
    juce::AudioBuffer<float> src (2, 128), dst = noiseBuffer (2, 128, 10);
    src.clear();
    slot.process (dst, src, 2, 128, false, 100.0f, 1, false, 8000.0f, 1);
    EXPECT_FALSE (dst.hasBeenCleared());
    EXPECT_EQ (dst.getMagnitude (0, 128), 0.0f);
}

// Requests beyond the buffers process exactly the buffers; negative ones process nothing.
TEST (IrSlot, OversizedRequestsAreLimitedToTheBuffers)
{
    IrSlot slot, reference;
    for (IrSlot* s : { &slot, &reference })
    {
        prepareSlot (*s, 2);
        hand (*s, { decayingIr (400, 3), decayingIr (400, 4) }, 400);
        ASSERT_TRUE (s->applyPendingIR());
    }
    const auto src = noiseBuffer (2, 64, 11);
    juce::AudioBuffer<float> dst (2, 64), expected (2, 64);
    // Twenty blocks of 64 are 1280 samples, well past the 64-sample crossfade and the 400-sample
    // IR. Both slots start in the same state, so a single extra or missing sample in one of them
    // would upset the later blocks too.
    for (int block = 0; block < 20; ++block) // through the swap onto the IR
    {
        slot.process (dst, src, 5, 1000, true, 100.0f, 1, false, 8000.0f, 1);
        reference.process (expected, src, 2, 64, true, 100.0f, 1, false, 8000.0f, 1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (dst.getSample (c, i), expected.getSample (c, i)) << block << " " << c << " " << i;
    }

    // Negative counts must leave the destination as it was, noise included, instead of clearing
    // it.
    auto untouched = noiseBuffer (2, 64, 12);
    const auto before = untouched;
    slot.process (untouched, src, -1, -5, true, 100.0f, 1, false, 8000.0f, 1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (untouched.getSample (c, i), before.getSample (c, i));
}

TEST (IrSlot, ClearHistoryForgetsPastInput)
{
    const auto ir = decayingIr (4000, 12);
    IrSlot slot, fresh;
    for (IrSlot* s : { &slot, &fresh })
    {
        prepareSlot (*s, 1);
        hand (*s, { ir }, 4000);
        ASSERT_TRUE (s->applyPendingIR());
        s->convolver.completeSwapNow();
    }
    // The noise fills both the filter memory and the convolver history, and the 4000-sample IR
    // would carry it far into the next run. After clearHistory the slot must match one that never
    // heard it, bit for bit, which also shows that the loaded IR survives the clearing.
    runSlot (slot, noiseBuffer (1, 3000, 13), 1, true);
    slot.clearHistory();

    const auto src = noiseBuffer (1, 3000, 14);
    const auto a = runSlot (slot, src, 1, true), b = runSlot (fresh, src, 1, true);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}
