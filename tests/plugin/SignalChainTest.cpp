// Signal chain: prepared lengths, slot routing, bypass, amp and mono crossfades, splitting and spectrum taps.
#include "plugin/SignalChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace kestrune;

namespace
{

// The lengths expected below are counted in samples at this rate: 5 ms is 240, 20 ms is 960, 30 ms
// is 1440 and 100 ms is 4800.
constexpr double rate = 48000.0;

// A fixed seed makes the samples repeatable. One generator fills channel 0 and then channel 1, so
// the two channels differ, which the mono tests rely on.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float level = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

// Fills the slot's pending fields by hand with a one-channel IR and hands it over at once. The
// slot must be prepared first, because the hand-off needs a ready convolver. The assertion only
// leaves this helper, so a test carries on after a failure here.
void loadIr (IrSlot& slot, const std::vector<float>& ir)
{
    slot.pendingIr = { ir };
    slot.pendingChannels = 1;
    slot.pendingLength = (int32_t)ir.size();
    slot.pendingSwap = true;
    ASSERT_TRUE (slot.applyPendingIR());
}

// A delta of the given gain at the given delay.
std::vector<float> delta (int at, float gain, int length = 64)
{
    // The index must be below the length: nothing checks it, and the vector's operator[] doesn't
    // either.
    std::vector<float> ir ((size_t)length, 0.0f);
    ir[(size_t)at] = gain;
    return ir;
}

// Processes the buffer in blocks of the given size.
void run (SignalChain& chain, juce::AudioBuffer<float>& b, const ChainSettings& s, int block)
{
    // The settings are passed with each block, so a change against the previous call takes effect
    // in the first block. The last block is shorter when the size doesn't divide the buffer: 12000
    // samples in blocks of 333 end with one of 12.
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        const int n = std::min (block, b.getNumSamples() - start);
        // A mono buffer passes null as its second channel, matched by a channel count of 1.
        float* ch[2]{ b.getWritePointer (0) + start, b.getNumChannels() > 1 ? b.getWritePointer (1) + start : nullptr };
        // The last argument marks offline rendering, which the spectrum capture test sets to true.
        chain.process (ch, b.getNumChannels(), n, s, false);
    }
}

std::unique_ptr<SignalChain> preparedChain (const ChainSettings& s, int maxBlock = 512, int channels = 2)
{
    auto chain = std::make_unique<SignalChain>();
    chain->prepare (rate, maxBlock, channels, s);
    return chain;
}

} // namespace

TEST (SignalChain, PrepareDerivesEveryLengthFromTheRate)
{
    ChainSettings s;
    auto chain = preparedChain (s);
    // The three switch fades and the mono fade share 20 ms: 0.02 * 48000 = 960.
    EXPECT_EQ (chain->ampFadeLength, 960);
    EXPECT_EQ (chain->rack.fxFadeLength, 960);
    EXPECT_EQ (chain->rack.restartFadeLength, 960);
    EXPECT_EQ (chain->monoFadeLength, 960);
    // Gains and mixes ramp over 30 ms: 0.03 * 48000 = 1440.
    EXPECT_EQ (chain->outputGainRamp.length, 1440);
    EXPECT_EQ (chain->mixRamp.length, 1440);
    EXPECT_EQ (chain->rack.delayMixRamp.length, 1440);
    // The transport fade is 5 ms and the silence that counts as drained 100 ms.
    EXPECT_EQ (chain->rack.transportFadeLength, 240);
    EXPECT_EQ (chain->rack.drainSilenceLength, 4800);
    EXPECT_TRUE (chain->slots[0].convolverReady);
    EXPECT_TRUE (chain->slots[1].convolverReady);
}

TEST (SignalChain, UnusableRateOrChannelCountLeavesTheConvolversNotReady)
{
    ChainSettings s;
    // Each case spoils one argument and keeps the other usable: a rate of zero, a rate of 4 MHz,
    // or no channels. The refusal shows only in the slots' flags, as prepare's result isn't looked
    // at.
    for (const auto [r, channels] : { std::pair{ 0.0, 2 }, std::pair{ 4.0e6, 2 }, std::pair{ 48000.0, 0 } })
    {
        SignalChain chain;
        chain.prepare (r, 256, channels, s);
        EXPECT_FALSE (chain.slots[0].convolverReady) << r << " " << channels;
        EXPECT_FALSE (chain.slots[1].convolverReady) << r << " " << channels;
    }
}

TEST (SignalChain, UnpreparedOrEmptyCallsLeaveTheBufferAlone)
{
    ChainSettings s;
    SignalChain chain;
    auto b = noise (2, 64, 1);
    const auto copy = b;
    float* ch[2]{ b.getWritePointer (0), b.getWritePointer (1) };
    // Without a prepare there are no lengths or buffers to work with, so process has to return
    // before it touches a sample; the second call also has no channel array to read.
    chain.process (ch, 2, 64, s, false);
    chain.process (nullptr, 2, 64, s, false);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (b.getSample (1, i), copy.getSample (1, i));
}

// The ready flags go into the settings only. The test loads both IRs in each case, so an empty
// slot here means a loaded one whose flag is false, and its IR must stay unheard.
struct RoutingCase
{
    const char* name;
    bool readyI, readyII, twoIRs, invertI, muteI, invertII, muteII;
    float mix;
    float pre, slotI, slotII; // expected weights of the pre-cabinet signal and the two cabinets
};

class SignalChainRouting : public ::testing::TestWithParam<RoutingCase>
{
};

// Renders noise through two known deltas, so the whole chain reduces to a weighted sum that can be
// written down for each sample.
TEST_P (SignalChainRouting, BlendFollowsMixPolarityAndMutes)
{
    const auto& c = GetParam();
    ChainSettings s;
    s.slotReadyI = c.readyI;
    s.slotReadyII = c.readyII;
    s.twoIRs = c.twoIRs;
    s.slot[0].invert = c.invertI;
    s.slot[0].mute = c.muteI;
    s.slot[1].invert = c.invertII;
    s.slot[1].mute = c.muteII;
    s.mix = c.mix;

    auto chain = preparedChain (s);
    // Slot I plays the signal itself, slot II half of it three samples late.
    loadIr (chain->slots[0], delta (0, 1.0f));
    // The different delay and gain let the check tell the two slots apart; with equal IRs, swapped
    // weights would go unnoticed.
    loadIr (chain->slots[1], delta (3, 0.5f));

    // The first 4800 samples, 100 ms, are left out of the comparison: the IR swaps and ramps are
    // still running there.
    const int length = 9600;
    const auto input = noise (2, length, 7);
    auto b = input;
    run (*chain, b, s, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4800; i < length; ++i)
        {
            const auto x = input.getSample (ch, i);
            // For HalfMix this is 0.5 * x[i] + 0.5 * 0.5 * x[i - 3]; for SlotIIInverted it is 0.75
            // * x[i] - 0.25 * 0.5 * x[i - 3].
            const auto expected = c.pre * x + c.slotI * x + c.slotII * 0.5f * input.getSample (ch, i - 3);
            ASSERT_NEAR (b.getSample (ch, i), expected, 1e-5f) << c.name << " channel " << ch << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SignalChainRouting,
    ::testing::Values (
        RoutingCase{ "OneIrIgnoresSlotISwitches", true, false, false, true, true, false, false, 0.7f, 0, 1, 0 },
        RoutingCase{ "SecondIrUnusedWithoutTwoIRs", true, true, false, false, false, true, false, 0.5f, 0, 1, 0 },
        RoutingCase{ "HalfMix", true, true, true, false, false, false, false, 0.5f, 0, 0.5f, 0.5f },
        RoutingCase{ "SlotIInverted", true, true, true, true, false, false, false, 0.5f, 0, -0.5f, 0.5f },
        RoutingCase{ "SlotIIInverted", true, true, true, false, false, true, false, 0.25f, 0, 0.75f, -0.25f },
        RoutingCase{ "FullMixWithSlotIIMutedGivesSlotI", true, true, true, false, false, false, true, 1.0f, 0, 1, 0 },
        RoutingCase{ "SlotIMutedGivesSlotII", true, true, true, false, true, false, false, 0.3f, 0, 0, 1 },
        RoutingCase{ "BothMutedGivePreCabinet", true, true, true, false, true, false, true, 0.5f, 1, 0, 0 },
        RoutingCase{ "EmptySlotIPassesPreCabinet", false, true, true, false, false, false, false, 0.5f, 0.5f, 0, 0.5f },
        RoutingCase{ "NoSlotPassesTheInput", false, false, false, false, false, false, false, 0.5f, 1, 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The first pair of sizes gives the reference; the others must match it within 1e-5, which fails
// if a filter state, ramp or convolver history isn't carried correctly over a block edge.
TEST (SignalChain, OutputIsTheSameForAnySplitIntoSubBlocks)
{
    ChainSettings s;
    s.slotReadyI = s.slotReadyII = s.twoIRs = true;
    s.mix = 0.4f;
    s.slot[0].hpfOn = true;
    s.slot[1].lpfOn = true;
    s.outputGainDb = -6.0f;

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    // The IRs are longer than some of the blocks and differ in length, so their tails run over
    // many calls. The exponential decay keeps the sum bounded.
    std::vector<float> irI (3000), irII (700);
    for (size_t i = 0; i < irI.size(); ++i)
        irI[i] = dist (rng) * std::exp (-(float)i / 500.0f);
    for (size_t i = 0; i < irII.size(); ++i)
        irII[i] = dist (rng) * std::exp (-(float)i / 100.0f);

    const auto input = noise (2, 12000, 11);
    juce::AudioBuffer<float> reference;
    // Each pair is the prepared maximum and the size of the calls. Three of them call with more
    // than the maximum, such as 333 on 128, which process has to cut up itself.
    for (const auto [maxBlock, block] : { std::pair{ 512, 512 }, std::pair{ 512, 1024 }, std::pair{ 128, 333 },
                                          std::pair{ 64, 17 }, std::pair{ 1024, 4000 } })
    {
        auto chain = preparedChain (s, maxBlock);
        loadIr (chain->slots[0], irI);
        loadIr (chain->slots[1], irII);
        auto b = input;
        run (*chain, b, s, block);
        // An empty reference marks the first pair, whose output is kept instead of compared.
        if (reference.getNumSamples() == 0)
        {
            reference = b;
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_NEAR (b.getSample (ch, i), reference.getSample (ch, i), 1e-5f)
                    << maxBlock << "/" << block << " sample " << i;
    }
}

TEST (SignalChain, SplitBlockReportsTheLargerPeakOfItsPieces)
{
    ChainSettings s;
    auto chain = preparedChain (s, 512);
    juce::AudioBuffer<float> b (2, 1024);
    b.clear();
    // Sample 100 falls into the first piece of 512 and sample 900 into the second. The meter must
    // cover both pieces and both channels and take magnitudes, so -0.75 reads as 0.75.
    b.setSample (0, 100, 0.25f);
    b.setSample (1, 900, -0.75f);
    run (*chain, b, s, 1024);
    EXPECT_FLOAT_EQ (chain->inputPeak.load(), 0.75f);
    EXPECT_FLOAT_EQ (chain->outputPeak.load(), 0.75f);
}

TEST (SignalChain, PeaksAreTheLargestSinceTheyWereLastTaken)
{
    ChainSettings s;
    auto chain = preparedChain (s, 64);
    juce::AudioBuffer<float> b (2, 64 * 25);
    b.clear();
    // The loud sample sits in block 12 of 25, counted from 0. The 12 silent blocks after it must
    // not lower the peak.
    b.setSample (1, 64 * 12 + 5, -0.99f);
    run (*chain, b, s, 64);
    // Taking the peak with an exchange restarts the measurement, so the later 0.25 shows up
    // instead of the old 0.99.
    EXPECT_FLOAT_EQ (chain->inputPeak.exchange (0.0f), 0.99f);
    EXPECT_FLOAT_EQ (chain->outputPeak.exchange (0.0f), 0.99f);

    b.clear();
    b.setSample (0, 3, 0.25f);
    run (*chain, b, s, 64);
    EXPECT_FLOAT_EQ (chain->inputPeak.load(), 0.25f);
}

TEST (SignalChain, InputGainRampsAcrossTheSubBlock)
{
    ChainSettings s;
    // At -100 dB the linear gain is exactly 0, not 0.00001.
    s.inputGainDb = -100.0f;
    juce::AudioBuffer<float> b (1, 4);
    for (int i = 0; i < 4; ++i)
        b.setSample (0, i, 1.0f);
    // Prepared with the default settings, not with s, so the gain starts at 1 and the first call
    // has to ramp.
    auto mono = preparedChain (ChainSettings{}, 512, 1);
    run (*mono, b, s, 4);
    // From 1 towards 0 in steps of a quarter; the output gain stays 1.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), 0.75f);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 0.25f);
    // The ramp's target is stored exactly, so the next block starts at 0 without a leftover step.
    EXPECT_FLOAT_EQ (mono->inputGain, 0.0f);
}

class SignalChainBypass : public ::testing::TestWithParam<bool>
{
};

// The gains and the delayed, quieter IR would be plainly audible in the output, so any part of the
// active path leaking into the bypass breaks the comparison.
TEST_P (SignalChainBypass, SettledBypassReturnsTheInputDelayedByTheAmpLatency)
{
    const bool ampOn = GetParam();
    ChainSettings s;
    s.amp.on = ampOn;
    s.slotReadyI = true;
    s.inputGainDb = 6.0f;
    s.outputGainDb = -12.0f;
    auto chain = preparedChain (s);
    loadIr (chain->slots[0], delta (5, 0.3f));

    auto warm = noise (2, 4800, 5);
    run (*chain, warm, s, 512);

    s.bypassed = true;
    auto fade = noise (2, 1536, 6);
    // The 1536 samples are just more than the 1440 of the longest ramp.
    run (*chain, fade, s, 512); // 30 ms of ramps settle
    const auto input = noise (2, 4096, 8);
    auto b = input;
    // Clears the peaks of the warm-up and the fade, where the input and output levels differed.
    chain->inputPeak.exchange (0.0f);
    chain->outputPeak.exchange (0.0f);
    run (*chain, b, s, 512);
    EXPECT_TRUE (chain->wasBypassed);

    const int latency = ampOn ? chain->powerAmp.getLatencySamples() : 0;
    EXPECT_EQ (latency, ampOn ? 31 : 0);
    // Starting at 1024 keeps i - latency inside the buffer; with the amp on, output 1024 is input
    // 993.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 1024; i < 4096; ++i)
            ASSERT_NEAR (b.getSample (ch, i), input.getSample (ch, i - latency), 1e-6f) << "sample " << i;
    EXPECT_EQ (chain->inputPeak.load(), chain->outputPeak.load());
}

INSTANTIATE_TEST_SUITE_P (AmpOnAndOff, SignalChainBypass, ::testing::Bool());

TEST (SignalChain, AmpSwitchCrossfadesOver20msAndThenStopsTheStage)
{
    ChainSettings s;
    auto chain = preparedChain (s);
    EXPECT_FALSE (chain->ampEngaged);

    s.amp.on = true;
    // 480 samples are half of the 960-sample fade, so both paths are still mixed.
    auto b = noise (2, 480, 1);
    run (*chain, b, s, 480);
    EXPECT_TRUE (chain->ampEngaged);
    EXPECT_EQ (chain->ampFadePosition, 480);
    // Another 960 samples go past the end; the position stops at 960.
    b = noise (2, 960, 2);
    run (*chain, b, s, 480);
    EXPECT_EQ (chain->ampFadePosition, 960);

    s.amp.on = false;
    // One sample short of the full fade: the position is 1, so the amp has to stay engaged. The
    // first sample of the next block ends the fade, which is why the comparison below starts at
    // index 1.
    b = noise (2, 959, 3);
    run (*chain, b, s, 512);
    EXPECT_TRUE (chain->ampEngaged);
    const auto input = noise (2, 512, 4);
    b = input;
    run (*chain, b, s, 512);
    EXPECT_FALSE (chain->ampEngaged);
    // Faded out: the dry signal passes untouched from the sample after the fade ends.
    for (int i = 1; i < 512; ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i));
}

TEST (SignalChain, MonoInputRunsTheAmpOnOneChannelAndCopiesIt)
{
    ChainSettings s;
    s.amp.on = true;
    s.monoInput = true;
    auto chain = preparedChain (s);
    // The noise differs between the channels, so exactly equal outputs prove that the right one is
    // a copy of the left.
    auto b = noise (2, 2048, 9);
    run (*chain, b, s, 512);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (b.getSample (1, i), b.getSample (0, i));
}

// Position 0 of the mono fade means copied channels and 960 fully separate ones. The order matters
// both ways: the channels must be separate while the rack is heard, or its stereo effect would
// collapse in a step.
TEST (SignalChain, MonoInputWithTheRackBeforeTheAmpFadesToStereoAndBack)
{
    ChainSettings s;
    s.monoInput = true;
    s.fx.post = false;
    s.fx.chorusOn = true;
    s.fx.chorusDepth = 1.0f;
    s.fx.reverbOn = false;
    auto chain = preparedChain (s);
    EXPECT_EQ (chain->monoFadePosition, 0);

    // Both channels carry the same samples, so a difference at the output can only come from the
    // chain.
    auto mono = [] (int n, unsigned seed)
    {
        auto b = noise (2, n, seed);
        b.copyFrom (1, 0, b, 0, 0, n);
        return b;
    };

    s.fx.on = true;
    auto b = mono (480, 1);
    run (*chain, b, s, 480);
    EXPECT_EQ (chain->monoFadePosition, 480);
    b = mono (4800, 2);
    run (*chain, b, s, 480);
    EXPECT_EQ (chain->monoFadePosition, 960);
    bool differ = false;
    for (int i = 0; i < 4800; ++i)
        differ = differ || b.getSample (0, i) != b.getSample (1, i);
    EXPECT_TRUE (differ) << "the chorus makes the channels differ";

    // The rack fades out first with the channels still separate, then they fade back to copies.
    s.fx.on = false;
    // These 960 samples take the rack's fade from 960 to 0 while the mono fade waits at 960. Only
    // the next 960 bring that to 0, so switching off takes 40 ms in total.
    b = mono (960, 3);
    run (*chain, b, s, 480);
    EXPECT_EQ (chain->rack.fxFadePosition, 0);
    EXPECT_EQ (chain->monoFadePosition, 960);
    b = mono (960, 4);
    run (*chain, b, s, 480);
    EXPECT_EQ (chain->monoFadePosition, 0);
    b = mono (512, 5);
    run (*chain, b, s, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (b.getSample (1, i), b.getSample (0, i));
}

TEST (SignalChain, SpectrumTapHandsOverOnlyCompleteRunsWhileTheReaderTakesThem)
{
    ChainSettings s;
    auto chain = preparedChain (s);
    chain->spectrumEnabled = true;

    // The counter runs on across calls, so a sample's value is its position in the stream. Floats
    // hold these whole numbers exactly, and a gap or an overlap in a captured run shows as a
    // difference other than 1.
    int counter = 0;
    auto ramp = [&counter] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i, ++counter)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, (float)counter);
        return b;
    };

    auto b = ramp (2048);
    run (*chain, b, s, 512);
    EXPECT_FALSE (chain->spectrumTaps[1].ready.load());
    // A full ring is handed over when the next sample arrives: after 2048 samples nothing is
    // ready, and the 2049th releases the block 0 to 2047 without being part of it.
    b = ramp (1);
    run (*chain, b, s, 512);
    ASSERT_TRUE (chain->spectrumTaps[1].ready.load());
    EXPECT_EQ (chain->spectrumTaps[1].block[0], 0.0f);
    EXPECT_EQ (chain->spectrumTaps[1].block[2047], 2047.0f);

    // The reader does not take it: the ring keeps being overwritten, the block stays.
    b = ramp (5000);
    run (*chain, b, s, 512);
    EXPECT_EQ (chain->spectrumTaps[1].block[2047], 2047.0f);

    // Clearing the flag is how the reader gives the block back. While it is set, the audio side
    // must leave the block alone, or the reader would see a mix of two runs.
    chain->spectrumTaps[1].ready = false;
    b = ramp (4096);
    run (*chain, b, s, 512);
    ASSERT_TRUE (chain->spectrumTaps[1].ready.load());
    const auto* block = chain->spectrumTaps[1].block;
    for (int i = 1; i < SpectrumTap::size; ++i)
        ASSERT_EQ (block[i] - block[i - 1], 1.0f) << i;
    EXPECT_GT (block[0], 2047.0f);
}

TEST (SignalChain, SpectrumCaptureStaysOffOfflineAndWhenDisabled)
{
    ChainSettings s;
    auto chain = preparedChain (s);
    auto b = noise (2, 4096, 1);
    float* ch[2]{ b.getWritePointer (0), b.getWritePointer (1) };
    chain->spectrumEnabled = true;
    // Eight calls of 512 make 4096 samples, twice what a tap holds, so a capture that ran in
    // either loop would have become ready.
    for (int i = 0; i < 8; ++i)
        chain->process (ch, 2, 512, s, true);
    chain->spectrumEnabled = false;
    for (int i = 0; i < 8; ++i)
        chain->process (ch, 2, 512, s, false);
    EXPECT_FALSE (chain->spectrumTaps[0].ready.load());
    EXPECT_FALSE (chain->spectrumTaps[1].ready.load());
}

TEST (SignalChain, NonFiniteGainsGiveSilenceNotNaN)
{
    for (const auto dB : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -100.0f })
    {
        // With true as the second argument the gain is 1 even for these values, so a bad setting
        // can't silence that path.
        EXPECT_EQ (SignalChain::linearGain (dB, false), 0.0f);
        EXPECT_EQ (SignalChain::linearGain (dB, true), 1.0f);
    }
    // The usual conversion: 10^(-6 / 20) = 10^-0.3, about 0.501.
    EXPECT_FLOAT_EQ (SignalChain::linearGain (-6.0f, false), std::pow (10.0f, -0.3f));
}

TEST (SignalChain, StagesAreTimedOnlyWhenTheyRun)
{
    ChainSettings s;
    s.slotReadyI = true;
    auto chain = preparedChain (s);
    loadIr (chain->slots[0], delta (0, 1.0f));
    auto b = noise (2, 512, 1);
    run (*chain, b, s, 512);
    // A stage that was skipped must report exactly 0, not a small time, so the unused ones are
    // compared for equality.
    EXPECT_GT (chain->stageSeconds[SignalChain::irIStage], 0.0);
    EXPECT_EQ (chain->stageSeconds[SignalChain::irIIStage], 0.0);
    EXPECT_EQ (chain->stageSeconds[SignalChain::reverbStage], 0.0);
    EXPECT_EQ (chain->stageSeconds[SignalChain::powerAmpStage], 0.0) << "the amp is off and faded out";
}
