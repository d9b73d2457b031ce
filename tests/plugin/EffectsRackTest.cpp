// Effects rack: reverb mix law, draining, transport clearing, on/off and position crossfades, idle chorus.
#include "plugin/EffectsRack.h"
#include "plugin/SignalChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace kestrune;

namespace
{

// Drives the effects rack, alone or inside a signal chain, with seeded noise, silence or a single
// impulse, and reads both the sound and the rack's own counters. The helpers build settings,
// prepare a rack with them and feed it a buffer in blocks, in place. A rack must be prepared
// before it is run, and its fades and restarts carry over from one call to the next, so the order
// and lengths of the runs decide the counter values expected. Several tests run a second rack on
// the same input as a reference.
constexpr double rate = 48000.0;

// The same seed gives the same samples, so tests can be repeated exactly. The two channels are
// drawn one after the other and therefore differ.
juce::AudioBuffer<float> noise (int samples, unsigned seed, float level = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> b (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

juce::AudioBuffer<float> silence (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();
    return b;
}

// Rack on with only the reverb, decay and mix as given.
ChainSettings reverbOnly (float mix, float decay = 0.5f)
{
    ChainSettings s;
    s.fx.on = true;
    s.fx.chorusOn = false;
    s.fx.delayOn = false;
    s.fx.reverbOn = true;
    s.fx.reverbMode = 3;
    s.fx.reverbDecay = decay;
    s.fx.reverbMix = mix;
    return s;
}

// Tests pass the settings they will run with, so the rack starts in that state instead of fading
// towards it.
std::unique_ptr<EffectsRack> preparedRack (const ChainSettings& s, int maxBlock = 512)
{
    auto rack = std::make_unique<EffectsRack>();
    rack->prepare (rate, maxBlock, 2, s, 1440);
    return rack;
}

// Overwrites the buffer block by block, with a shorter last block where needed: 4800 samples in
// blocks of 512 make nine full blocks and one of 192.
void run (EffectsRack& rack, juce::AudioBuffer<float>& b, const FxSettings& f, bool targetOn = true, int block = 512)
{
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        const int n = std::min (block, b.getNumSamples() - start);
        float* ch[2]{ b.getWritePointer (0) + start, b.getWritePointer (1) + start };
        rack.process (ch, 2, n, f, targetOn);
    }
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    return std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples()));
}

} // namespace

TEST (EffectsRack, RaisedCosineRunsFromZeroToOne)
{
    // Positions outside the range are held at the ends, and halfway along the curve the gain is
    // one half.
    EXPECT_EQ (EffectsRack::raisedCosine (0, 240), 0.0f);
    EXPECT_EQ (EffectsRack::raisedCosine (-3, 240), 0.0f);
    EXPECT_FLOAT_EQ (EffectsRack::raisedCosine (120, 240), 0.5f);
    EXPECT_EQ (EffectsRack::raisedCosine (240, 240), 1.0f);
    EXPECT_EQ (EffectsRack::raisedCosine (500, 240), 1.0f);
}

// One mix setting with the gains it should give the dry input and the fully wet signal.
struct MixLawCase
{
    float mix, dryGain, wetGain;
};

class ReverbMixLaw : public ::testing::TestWithParam<MixLawCase>
{
};

// A second rack at full mix supplies the wet signal alone. With the same input and otherwise equal
// settings, each mixed sample must be the weighted sum of the input and that signal.
TEST_P (ReverbMixLaw, DryStaysWholeUpToHalfAndWetFromHalf)
{
    const auto c = GetParam();
    const auto sMix = reverbOnly (c.mix);
    const auto sWet = reverbOnly (1.0f);
    auto mixed = preparedRack (sMix);
    auto wetOnly = preparedRack (sWet);

    const auto input = noise (4800, 3);
    auto a = input;
    auto w = input;
    run (*mixed, a, sMix.fx);
    run (*wetOnly, w, sWet.fx);
    // With a silent reverb the wet gain would not be tested at all.
    EXPECT_GT (peakOf (w), 1.0e-3f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_NEAR (a.getSample (ch, i), c.dryGain * input.getSample (ch, i) + c.wetGain * w.getSample (ch, i),
                         1e-6f)
                << "mix " << c.mix << " sample " << i;
}

// Neither part is turned down at 0.5. Below it only the wet part falls, to a third at 0.25, and
// above it only the dry part does.
INSTANTIATE_TEST_SUITE_P (Mixes, ReverbMixLaw,
                          ::testing::Values (MixLawCase{ 0.25f, 1.0f, 1.0f / 3.0f }, MixLawCase{ 0.5f, 1.0f, 1.0f },
                                             MixLawCase{ 0.75f, 1.0f / 3.0f, 1.0f }, MixLawCase{ 0.0f, 1.0f, 0.0f }));

TEST (EffectsRack, TransportClearingFadesToDryResetsAndFadesBackIn)
{
    const auto s = reverbOnly (1.0f);
    auto cleared = preparedRack (s);
    // The twin gets the same input but is never cleared, so it shows what the wet output would
    // have been.
    auto twin = preparedRack (s);
    auto warm = noise (4800, 1);
    auto warmTwin = warm;
    run (*cleared, warm, s.fx);
    run (*twin, warmTwin, s.fx);

    cleared->startTransportClearing();
    // 240 samples are 5 ms at this rate.
    EXPECT_EQ (cleared->transportFadeOut, 240);
    EXPECT_EQ (cleared->transportFadeIn, 240);

    const auto input = noise (240, 2);
    auto a = input;
    auto b = input;
    run (*cleared, a, s.fx);
    run (*twin, b, s.fx);
    // Along the raised cosine from the wet output to the dry input, reached on the last sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 240; ++j)
        {
            const auto dry = input.getSample (ch, j);
            // Runs backwards from position 239 to 0, so the last sample has no wet part and can be
            // compared exactly below.
            const auto o = EffectsRack::raisedCosine (239 - j, 240);
            ASSERT_NEAR (a.getSample (ch, j), dry + o * (b.getSample (ch, j) - dry), 1e-6f) << j;
        }
    EXPECT_EQ (a.getSample (0, 239), input.getSample (0, 239));
    // The reset is only marked at the end of the fade-out; the next process call carries it out,
    // as the checks after the silent run show.
    EXPECT_TRUE (cleared->transportResetPending);

    // The effects were reset: silence in gives silence out, while the twin's tail rings on.
    auto quiet = silence (480);
    auto quietTwin = silence (480);
    run (*cleared, quiet, s.fx);
    run (*twin, quietTwin, s.fx);
    EXPECT_EQ (peakOf (quiet), 0.0f);
    EXPECT_GT (peakOf (quietTwin), 1.0e-4f);
    EXPECT_FALSE (cleared->transportResetPending);
    // The 480 silent samples cover the whole 240-sample fade-in but only half of the input's
    // opening.
    EXPECT_EQ (cleared->transportFadeIn, 240);
    EXPECT_EQ (cleared->reverbRestartPosition, 480) << "inputs open over 960 samples";
    EXPECT_FALSE (cleared->transportClearingUnderWay());
}

TEST (EffectsRack, TransportStartWhileFadingInTurnsIntoAFadeOutFromThatLevel)
{
    const auto s = reverbOnly (0.5f);
    auto rack = preparedRack (s);
    rack->startTransportClearing();
    // These 240 samples use up the fade-out, so the next 100 belong to the fade-in.
    auto b = noise (240, 1);
    run (*rack, b, s.fx);
    auto c = noise (100, 2);
    run (*rack, c, s.fx);
    EXPECT_EQ (rack->transportFadeIn, 100);

    rack->startTransportClearing();
    // The new fade-out has only the 100 samples already gained to give back, so the level turns
    // round without a jump.
    EXPECT_EQ (rack->transportFadeOut, 100);
    EXPECT_EQ (rack->transportFadeIn, 240);

    // A rack fully off clears at once.
    ChainSettings off;
    auto idle = preparedRack (off);
    // Set by hand to imitate an unfinished fade-in, which clearing has to end without any audio
    // being processed.
    idle->transportFadeIn = 10;
    idle->startTransportClearing();
    EXPECT_FALSE (idle->transportClearingUnderWay());
    EXPECT_EQ (idle->reverbRestartPosition, 0);
}

TEST (SignalChainRack, TransportFadeOutEndsExactlyAtASubBlockBoundary)
{
    const auto s = reverbOnly (0.5f);
    auto chain = std::make_unique<SignalChain>();
    chain->prepare (rate, 512, 2, s);
    auto b = noise (1024, 1);
    float* ch[2]{ b.getWritePointer (0), b.getWritePointer (1) };
    // The call is longer than the prepared maximum of 512, so the chain has to split it.
    chain->process (ch, 2, 1024, s, false);

    chain->rack.startTransportClearing();
    chain->process (ch, 2, 300, s, false);
    // 240 samples of fade-out, then the reset and 60 samples of fade-in.
    EXPECT_EQ (chain->rack.transportFadeIn, 60);
    // Both counters stand at 60 only if the reset took place inside the call, right after sample
    // 240, and not at its end.
    EXPECT_EQ (chain->rack.reverbRestartPosition, 60);
}

TEST (EffectsRack, SwitchedOffReverbDrainsUnheardUntilQuiet)
{
    auto s = reverbOnly (1.0f, 0.25f);
    auto rack = preparedRack (s);
    auto b = noise (4800, 4);
    run (*rack, b, s.fx);
    EXPECT_TRUE (rack->reverbDraining);

    s.fx.reverbOn = false;
    const auto input = noise (960, 5);
    b = input;
    // Two blocks of 480 make up the full 960-sample fade, which leaves the reverb unheard but
    // still holding its tail.
    run (*rack, b, s.fx, true, 480);
    EXPECT_EQ (rack->reverbFadePosition, 0);
    EXPECT_TRUE (rack->reverbDraining);

    // The rack passes the input untouched while the tail drains on silence.
    int drained = 0;
    // The limit of 20 seconds makes a tail that never dies fail the test instead of hanging it.
    while (rack->reverbDraining && drained < 20 * 48000)
    {
        // The running count serves as the seed, so each round gets different noise.
        const auto in = noise (512, (unsigned)drained);
        auto block = in;
        float* ch[2]{ block.getWritePointer (0), block.getWritePointer (1) };
        rack->drain (512, s.fx);
        rack->process (ch, 2, 512, s.fx, true);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (0, i), in.getSample (0, i));
        drained += 512;
    }
    EXPECT_FALSE (rack->reverbDraining);
    // Draining stops after a long enough stretch of quiet, not at the first quiet block.
    EXPECT_GE (rack->drainSilentSamples, rack->drainSilenceLength);
}

TEST (EffectsRack, ReverbOnAgainWhileDrainingContinuesTheTailAfterwardsStartsAfresh)
{
    // The first pass switches the reverb on again while its tail still rings, the second after the
    // tail has drained.
    for (const bool waitForDrain : { false, true })
    {
        auto s = reverbOnly (1.0f, 0.25f);
        auto rack = preparedRack (s);
        auto b = noise (4800, 4);
        run (*rack, b, s.fx);

        s.fx.reverbOn = false;
        auto q = silence (960);
        run (*rack, q, s.fx, true, 480);
        int drained = 0;
        while (waitForDrain && rack->reverbDraining && drained < 20 * 48000)
        {
            rack->drain (512, s.fx);
            drained += 512;
        }
        EXPECT_EQ (rack->reverbDraining, ! waitForDrain);

        s.fx.reverbOn = true;
        // With silence going in, sound coming out can only be what the reverb still held.
        auto on = silence (960);
        run (*rack, on, s.fx);
        if (waitForDrain)
            EXPECT_EQ (peakOf (on), 0.0f) << "a fresh start on silence is silent";
        else
            EXPECT_GT (peakOf (on), 1.0e-5f) << "the old tail continues";
    }
}

TEST (EffectsRack, IdleChorusAtDepthZeroIsNotProcessed)
{
    ChainSettings s;
    s.fx.on = true;
    s.fx.chorusOn = false;
    s.fx.delayOn = false;
    s.fx.reverbOn = false;
    s.fx.delayTimeMs = 250.0f;
    auto rack = preparedRack (s);
    const auto input = noise (2048, 9);
    auto b = input;
    run (*rack, b, s.fx);
    // Exactly zero time means the stage did not run, which a comparison of the sound alone could
    // not show.
    EXPECT_EQ (rack->stageSeconds[EffectsRack::chorusStage], 0.0);
    EXPECT_EQ (rack->stageSeconds[EffectsRack::delayStage], 0.0);
    EXPECT_EQ (rack->stageSeconds[EffectsRack::reverbStage], 0.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (b.getSample (ch, i), input.getSample (ch, i));
    // A delay that is off still takes its time and feedback.
    EXPECT_EQ (rack->delay.getTimeMs(), 250.0f);
}

TEST (EffectsRack, DelayFadesInWithItsEchoAndOutToDry)
{
    ChainSettings s;
    s.fx.on = true;
    s.fx.reverbOn = false;
    // 10 ms are 480 samples, so the impulse at 1000 should return near 1480.
    s.fx.delayTimeMs = 10.0f;
    s.fx.delayMix = 1.0f;
    s.fx.delayRepeats = 0.0f;
    auto rack = preparedRack (s);

    s.fx.delayOn = true;
    juce::AudioBuffer<float> b = silence (4800);
    b.setSample (0, 1000, 1.0f); // after the input has opened over 960 samples
    run (*rack, b, s.fx);
    EXPECT_EQ (rack->delayFadePosition, rack->fxFadeLength);
    // The echo lands about 10 ms after the input sample.
    int loudest = 1001;
    // The search starts just after the impulse, so that the impulse itself is not taken for the
    // echo.
    for (int i = 1001; i < 4800; ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, loudest)))
            loudest = i;
    EXPECT_GT (std::abs (b.getSample (0, loudest)), 1.0e-3f);
    EXPECT_NEAR (loudest, 1480, 8);

    s.fx.delayOn = false;
    // Long enough for the delay to fade out completely before the exact comparison with the dry
    // input.
    auto fade = noise (960, 1);
    run (*rack, fade, s.fx);
    EXPECT_EQ (rack->delayFadePosition, 0);
    const auto input = noise (1024, 2);
    b = input;
    run (*rack, b, s.fx);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i));
}

TEST (SignalChainRack, PositionChangeFadesOutThenInAtTheNewPlace)
{
    ChainSettings s;
    s.fx.on = true;
    s.fx.post = false;
    auto chain = std::make_unique<SignalChain>();
    chain->prepare (rate, 480, 2, s);
    EXPECT_EQ (chain->rack.fxFadePosition, 960);
    EXPECT_FALSE (chain->rack.fxPost);

    // The move takes three calls of 480 samples: the fade goes from 960 to 480, then to 0, and
    // only the third call switches the place and climbs back to 480. Switching earlier would be
    // heard as a jump.
    s.fx.post = true;
    auto b = noise (480, 1);
    float* ch[2]{ b.getWritePointer (0), b.getWritePointer (1) };
    chain->process (ch, 2, 480, s, false);
    EXPECT_EQ (chain->rack.fxFadePosition, 480);
    EXPECT_FALSE (chain->rack.fxPost);
    chain->process (ch, 2, 480, s, false);
    EXPECT_EQ (chain->rack.fxFadePosition, 0);
    chain->process (ch, 2, 480, s, false);
    EXPECT_TRUE (chain->rack.fxPost);
    EXPECT_EQ (chain->rack.fxFadePosition, 480);
}

TEST (EffectsRack, ResetKeepsOrClosesTheEffectInputs)
{
    const auto s = reverbOnly (0.5f);
    auto rack = preparedRack (s);
    rack->reset (true);
    // Chorus and delay open fully here although these settings have them off; only the reverb's
    // position depends on its switch, as the second rack shows.
    EXPECT_EQ (rack->chorusRestartPosition, 960);
    EXPECT_EQ (rack->delayRestartPosition, 960);
    EXPECT_EQ (rack->reverbRestartPosition, 960);
    rack->reset (false);
    EXPECT_EQ (rack->chorusRestartPosition, 0);
    EXPECT_EQ (rack->delayRestartPosition, 0);
    EXPECT_EQ (rack->reverbRestartPosition, 0);

    ChainSettings noReverb;
    noReverb.fx.on = true;
    noReverb.fx.reverbOn = false;
    auto other = preparedRack (noReverb);
    other->reset (true);
    EXPECT_EQ (other->reverbRestartPosition, 0) << "a reverb that is off keeps its input closed";
}

TEST (EffectsRack, ChorusDepthSetsMixAndSweepAndIgnoresNonFiniteValues)
{
    EffectsRack rack;
    rack.setChorusDepth (0.5f);
    EXPECT_FLOAT_EQ (rack.chorus.mix, 0.5f);
    EXPECT_FLOAT_EQ (rack.chorus.depthMs, 1.5f);
    EXPECT_EQ (rack.appliedChorusDepth, 0.5f);
    // Non-finite depths are dropped and the last good depth stays. Infinity is not treated as a
    // large value, unlike the 7.0 below, which is limited to 1 and gives the full sweep of 3 ms.
    rack.setChorusDepth (std::numeric_limits<float>::quiet_NaN());
    rack.setChorusDepth (std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (rack.chorus.mix, 0.5f);
    EXPECT_EQ (rack.appliedChorusDepth, 0.5f);
    rack.setChorusDepth (7.0f);
    EXPECT_FLOAT_EQ (rack.chorus.mix, 1.0f);
    EXPECT_FLOAT_EQ (rack.chorus.depthMs, 3.0f);
}
