// The processor as a host drives it: queries, layouts, the per-block snapshot, block sizes, bypass and state.
#include "plugin/KestruneAudioProcessor.h"
#include "BareSound.h"
#include "TestPlayHead.h"
#include "plugin/BuiltInResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

using namespace kestrune;

// The factory function is declared here by hand so that the test can call it the way a JUCE
// plug-in wrapper does.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{

constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    // The value is given in the parameter's own units and converted to the 0 to 1 range the host
    // interface expects. A failed ASSERT leaves only this helper, so the calling test goes on.
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float sineAt (int n, int channel)
{
    // The phase offset of 0.7 makes the two channels differ, so a test notices when they are
    // swapped or copied.
    return 0.5f * std::sin (0.01f * (float)n + 0.7f * (float)channel);
}

class Processor : public ::testing::Test
{
protected:
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    void SetUp() override { testsupport::startFromBareSound (*processor); }
    juce::MidiBuffer midi;

    void prepare (double rate = 48000.0, int block = 512)
    {
        // A host announces rate and block size before it prepares, and code that asks the base
        // class for them during prepareToPlay would otherwise see old values.
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    // A block of constant value on both channels, processed; returns it.
    juce::AudioBuffer<float> run (int n, float value = 1.0f, bool bypassedCall = false)
    {
        juce::AudioBuffer<float> buffer (2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);
        if (bypassedCall)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
        return buffer;
    }

    // Runs the start fade to completion.
    void passStartFade() { run (4096); }
};

} // namespace

TEST_F (Processor, AnswersTheHostQueries)
{
    EXPECT_EQ (processor->getName(), "Tonvessel");
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_FALSE (processor->supportsMPE());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getBusCount (true), 1);
    EXPECT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor->parameters.state.getType().toString(), "PARAMS");
}

TEST_F (Processor, BypassIsTheHostsBypassParameter)
{
    auto* bypass = processor->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, processor->parameters.getParameter ("bypass"));
    EXPECT_EQ (processor->getParameters().indexOf (bypass), 1);
}

TEST_F (Processor, SettingsPropertiesStartWithTheirDefaults)
{
    const auto& state = processor->parameters.state;
    const std::pair<const char*, juce::var> cases[]{
        { "ampOn", false },        { "stateVersion", 1 },       { "powerAmpVersion", 2 }, { "headTrim", true },
        { "inputSource", 0 },      { "twoIRs", false },         { "fxOn", false },        { "revDecayPlate", 2.0 },
        { "revDecayHall", 3.5 },   { "revDecayAmbience", 0.8 }, { "revDecayRoom", 1.3 },  { "revDecayModulated", 3.0 },
        { "revDecaySpring", 2.6 },
    };
    for (const auto& [key, value] : cases)
    {
        ASSERT_TRUE (state.hasProperty (key)) << key;
        EXPECT_NEAR ((double)state[key], (double)value, 1e-6) << key;
    }
    // The array is indexed by reverb mode in the order of the properties above: 0 plate, 1 hall, 2
    // ambience, 3 room, 4 modulated, 5 spring.
    EXPECT_EQ (processor->rememberedDecay[1], 3.5f);
    EXPECT_EQ (processor->rememberedDecay[5], 2.6f);
    EXPECT_EQ (processor->handledReverbMode, 0);
}

TEST (ProcessorFactory, CreatesTheProcessorOnAlignedStorage)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (p, nullptr);
    // The object has to start on a 64-byte boundary, so a factory that allocates it some other way
    // must keep that alignment.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p.get()) % 64, 0u);
    EXPECT_NE (dynamic_cast<KestruneAudioProcessor*> (p.get()), nullptr);
    EXPECT_EQ (p->getName(), "Tonvessel");
}

TEST_F (Processor, SupportsMatchingMonoOrStereoBusesOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[]{
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // Here the list of input buses is empty, unlike the cases above where a bus exists but is
    // disabled. The check must not read a first input bus that is not there.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor->checkBusesLayoutSupported (noInputBus));
}

class ProcessorBlockSizes : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (ProcessorBlockSizes, AnyBlockSizeGivesTheInputBackAtUnityGains)
{
    const auto [rate, blockSize] = GetParam();
    KestruneAudioProcessor processor;
    testsupport::startFromBareSound (processor);
    // The processor is prepared for 512 samples, yet the suite also sends 1024 and 4096 at once.
    // Blocks above the announced size must work like the others.
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    juce::MidiBuffer midi;

    // The start fade lasts 30 ms: 1323 samples at 44.1 kHz, 1440 at 48 kHz and 2880 at 96 kHz. Two
    // more samples leave room for where the fade begins.
    const int fadeEnd = (int)std::ceil (rate * 0.03) + 2;
    int position = 0;
    // Both conditions matter: large blocks need six rounds to alternate the two calls several
    // times, while a block size of 1 needs thousands of rounds to get past the fade.
    for (int b = 0; b < 6 || position < 2 * fadeEnd; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, sineAt (position + i, c));

        // With unity gains the normal and the bypassed call must both return the input, so
        // switching between them on every block may leave neither a delay nor a step.
        if (b % 2 == 0)
            processor.processBlock (buffer, midi);
        else
            processor.processBlockBypassed (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (y)) << "block " << b << " sample " << i;
                // During the fade the samples only have to be finite; afterwards they must equal
                // the input within float rounding.
                if (position + i > fadeEnd)
                    ASSERT_FLOAT_EQ (y, sineAt (position + i, c)) << "block " << b << " sample " << i;
            }
        position += blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndSizes, ProcessorBlockSizes,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 7, 128, 1024, 4096)));

TEST_F (Processor, InputGainRampsAcrossTheBlockAndOutputGainOver30ms)
{
    prepare (48000.0, 512);
    passStartFade();

    setParam (*processor, "inputGain", -6.0f);
    const auto g = std::pow (10.0f, -0.3f);
    const auto first = run (512);
    // The input ramp starts from the old gain: sample 0 is still 1, sample 256 is halfway at about
    // 0.751, and sample 511 is one step short of g = 0.501. The next block then begins exactly at
    // g.
    for (int k : { 0, 128, 256, 511 })
        EXPECT_NEAR (first.getSample (0, k), 1.0f + (float)k * (g - 1.0f) / 512.0f, 1e-6f) << k;
    EXPECT_NEAR (run (64).getSample (1, 0), g, 1e-6f);

    setParam (*processor, "inputGain", 0.0f);
    // This block carries the input gain back to 1, so that the next measurement sees only the
    // output gain.
    run (512);
    setParam (*processor, "gain", 6.0f);
    const auto h = std::pow (10.0f, 0.3f);
    const auto rising = run (2048);
    // The output ramp takes 1440 samples whatever the block size, and it steps before its first
    // sample. Sample 719 has therefore taken 720 steps and is halfway between 1 and 1.995, at
    // about 1.498, and sample 1439 has arrived at h.
    EXPECT_NEAR (rising.getSample (0, 719), 1.0f + 720.0f * (h - 1.0f) / 1440.0f, 1e-4f);
    EXPECT_NEAR (rising.getSample (0, 1439), h, 1e-5f);
    EXPECT_NEAR (rising.getSample (1, 2047), h, 1e-6f);
}

TEST_F (Processor, BypassReturnsTheInputWhateverTheGains)
{
    prepare (48000.0, 256);
    setParam (*processor, "inputGain", -12.0f);
    setParam (*processor, "gain", -12.0f);
    passStartFade();
    // The two gains add up to -24 dB, which is a factor of 10^-1.2 or about 0.063.
    EXPECT_NEAR (run (16).getSample (0, 0), std::pow (10.0f, -1.2f), 1e-6f);

    setParam (*processor, "bypass", 1.0f);
    // The change to or from bypass may take time, so 2048 samples pass before the level is
    // checked.
    run (2048);
    EXPECT_FLOAT_EQ (run (16, 0.3f).getSample (1, 15), 0.3f);

    setParam (*processor, "bypass", 0.0f);
    run (2048);
    EXPECT_NEAR (run (16).getSample (0, 0), std::pow (10.0f, -1.2f), 1e-6f);

    // The host's own bypass call does the same with the parameter off.
    run (2048, 1.0f, true);
    EXPECT_FLOAT_EQ (run (16, 0.3f, true).getSample (0, 3), 0.3f);
}

TEST_F (Processor, StartFadeSilencesTheFirstSoundAndRisesOver1440Samples)
{
    prepare (48000.0, 4096);
    // Silence does not start the fade. It keeps waiting, so sound that begins long after the
    // prepare call is still faded in.
    EXPECT_FLOAT_EQ (run (512, 0.0f).getSample (0, 100), 0.0f);
    EXPECT_TRUE (processor->startFade.waiting);

    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    // One small sample on the left channel alone has to trigger the fade for both channels. The
    // trigger is sample 100, where the gain is 0.
    buffer.setSample (0, 100, 0.001f);
    for (int i = 101; i < 2048; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 100), 0.0f);
    // After 720 of 1440 samples the gain is 0.5, and 0.5 * 0.5 = 0.25. Sample 2047 lies beyond the
    // end at 1540 and must be exact.
    EXPECT_NEAR (buffer.getSample (1, 100 + 720), 0.25f, 1e-5f);
    EXPECT_EQ (buffer.getSample (0, 2047), 0.5f);

    // Releasing arms the fade again, so the first sample after the next prepare is silent even
    // though the signal starts at full level.
    processor->releaseResources();
    EXPECT_TRUE (processor->startFade.waiting);
    prepare (48000.0, 4096);
    EXPECT_EQ (run (8).getSample (0, 0), 0.0f);
}

TEST_F (Processor, InputSourceCopiesOneChannelToBoth)
{
    prepare();
    passStartFade();
    // Source 0 keeps both channels, 1 plays the left one on both sides and 2 the right one. The
    // levels 0.2 and 0.7 tell them apart.
    for (const auto& [source, left, right] : { std::tuple{ 0, 0.2f, 0.7f }, { 1, 0.2f, 0.2f }, { 2, 0.7f, 0.7f } })
    {
        processor->inputSource = source;
        juce::AudioBuffer<float> buffer (2, 32);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.2f, 32);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.7f, 32);
        processor->processBlock (buffer, midi);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 31), left) << source;
        EXPECT_FLOAT_EQ (buffer.getSample (1, 31), right) << source;
    }
}

// A mono input bus (the layout pairs it with a mono output) has no second channel to copy to: every input
// source plays the one channel as it is.
TEST_F (Processor, InputSourceOnAMonoInputBusCopiesNothing)
{
    // The amp and all three effects are switched on so that the stages that could read a second
    // channel run on the mono buffer.
    processor->setAmpOn (true);
    processor->setFxOn (true);
    for (const auto* id : { "chorusOn", "delayOn", "revOn" })
        processor->parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    std::vector<std::vector<float>> played;
    for (const int source : { 0, 1, 2 })
    {
        processor->inputSource = source;
        // The layout has to change to mono before prepare, and each round prepares and releases
        // again so that all three start from the same state. Otherwise leftover tails would make
        // the results differ.
        processor->setPlayConfigDetails (1, 1, 48000.0, 256);
        ASSERT_EQ (processor->getTotalNumInputChannels(), 1);
        prepare (48000.0, 256);
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            juce::AudioBuffer<float> buffer (1, 256);
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, sineAt (b * 256 + i, 0));
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
        }
        processor->releaseResources();
        played.push_back (std::move (out));
    }
    // Three silent results would also be equal, so the first one must contain real sound before
    // the comparison counts.
    EXPECT_GT (*std::max_element (played[0].begin(), played[0].end()), 0.01f);
    EXPECT_EQ (played[1], played[0]) << "left source";
    EXPECT_EQ (played[2], played[0]) << "right source";
}

TEST_F (Processor, TempoComesFromThePlayHeadOr120)
{
    prepare();
    run (16);
    EXPECT_EQ (processor->effectiveTempo.load(), 120.0);

    TestPlayHead head;
    processor->setPlayHead (&head);
    // A tempo that is zero, negative or NaN falls back to 120, as does a play head that reports no
    // position. This keeps tempo-based times finite and positive.
    for (const auto& [bpm, tempo] :
         { std::pair{ 90.0, 90.0 }, { 0.0, 120.0 }, { (double)qnan, 120.0 }, { -30.0, 120.0 }, { 174.5, 174.5 } })
    {
        head.bpm = bpm;
        run (16);
        EXPECT_EQ (processor->effectiveTempo.load(), tempo) << bpm;
    }
    head.hasPosition = false;
    run (16);
    EXPECT_EQ (processor->effectiveTempo.load(), 120.0);

    // In standalone mode the processor's own tempo wins even though the play head reports a valid
    // 140.
    processor->standaloneTempo = 77.0;
    processor->isStandalone = true;
    head.hasPosition = true;
    head.bpm = 140.0;
    run (16);
    EXPECT_EQ (processor->effectiveTempo.load(), 77.0);
    // The play head lives on this function's stack and the processor outlives it, so the pointer
    // has to be cleared before the test returns.
    processor->setPlayHead (nullptr);
}

TEST_F (Processor, PrepareForgetsTheTransportSoAPlayingHostIsNoStart)
{
    TestPlayHead head;
    head.playing = true;
    processor->setPlayHead (&head);
    prepare();
    // The value -1 means that no transport state is known yet, while 0 is stopped and 1 is
    // playing. After a prepare, a host that is already playing goes from -1 to 1, which can be
    // told apart from a real start, 0 to 1.
    EXPECT_EQ (processor->lastPlaying, -1);
    run (16);
    EXPECT_EQ (processor->lastPlaying, 1);
    head.playing = false;
    run (16);
    EXPECT_EQ (processor->lastPlaying, 0);
    prepare();
    EXPECT_EQ (processor->lastPlaying, -1);
    processor->setPlayHead (nullptr);
}

TEST_F (Processor, SnapshotFallsBackForNonFiniteAndOutOfRangeValues)
{
    struct Case
    {
        int index;
        float raw;
        std::function<float (const ChainSettings&)> field;
        float expected;
    };
    // A non-finite choice or amount takes its default, while a finite one is rounded and limited:
    // tube type 7.6 ends at 3 and reverb mode 4.6 at 5. A NaN switch reads as off. The delay time
    // is a choice, not milliseconds: at 120 bpm a beat is 500 ms, so entry 0 gives four beats and
    // 99 still gives a sixth of a beat. Mix, filter frequency and output gain pass unlimited, so
    // their users must cope with such values.
    const Case cases[]{
        { param::tubeType, qnan, [] (auto& s) { return (float)s.amp.tubeType; }, 1.0f },
        { param::tubeType, 7.6f, [] (auto& s) { return (float)s.amp.tubeType; }, 3.0f },
        { param::tubeType, -2.0f, [] (auto& s) { return (float)s.amp.tubeType; }, 0.0f },
        { param::tubeTopo, qnan, [] (auto& s) { return (float)s.amp.singleEnded; }, 0.0f },
        { param::tubeTopo, 1.0f, [] (auto& s) { return (float)s.amp.singleEnded; }, 1.0f },
        { param::tubeDrive, qnan, [] (auto& s) { return s.amp.drive; }, 5.0f },
        { param::tubeDrive, 12.0f, [] (auto& s) { return s.amp.drive; }, 10.0f },
        { param::tubeDepth, -inf, [] (auto& s) { return s.amp.depth; }, 5.0f },
        { param::presence, -1.0f, [] (auto& s) { return s.amp.presence; }, 0.0f },
        { param::tight, inf, [] (auto& s) { return s.amp.tight; }, 5.0f },
        { param::chorusDepth, qnan, [] (auto& s) { return s.fx.chorusDepth; }, 50.0f * 0.01f },
        { param::chorusDepth, 150.0f, [] (auto& s) { return s.fx.chorusDepth; }, 100.0f * 0.01f },
        { param::delayRepeats, qnan, [] (auto& s) { return s.fx.delayRepeats; }, 35.0f * 0.01f },
        { param::delayMix, inf, [] (auto& s) { return s.fx.delayMix; }, 15.0f * 0.01f },
        { param::delayMix, -10.0f, [] (auto& s) { return s.fx.delayMix; }, 0.0f },
        { param::revMix, qnan, [] (auto& s) { return s.fx.reverbMix; }, 20.0f * 0.01f },
        { param::delayTime, qnan, [] (auto& s) { return s.fx.delayTimeMs; }, 500.0f },
        { param::delayTime, 0.0f, [] (auto& s) { return s.fx.delayTimeMs; }, 2000.0f },
        { param::delayTime, 99.0f, [] (auto& s) { return s.fx.delayTimeMs; }, 83.333336f },
        { param::revMode, qnan, [] (auto& s) { return (float)s.fx.reverbMode; }, 0.0f },
        { param::revMode, 4.6f, [] (auto& s) { return (float)s.fx.reverbMode; }, 5.0f },
        { param::revDecay, qnan, [] (auto& s) { return s.fx.reverbDecay; }, 2.0f },
        { param::revDecay, 0.1f, [] (auto& s) { return s.fx.reverbDecay; }, 0.25f },
        { param::revDecay, 40.0f, [] (auto& s) { return s.fx.reverbDecay; }, 10.0f },
        { param::hpfSlopeB, qnan, [] (auto& s) { return (float)s.slot[1].hpfSlope; }, 1.0f },
        { param::lpfSlopeA, 3.4f, [] (auto& s) { return (float)s.slot[0].lpfSlope; }, 3.0f },
        { param::bypass, qnan, [] (auto& s) { return (float)s.bypassed; }, 0.0f },
        { param::phaseB, 1.0f, [] (auto& s) { return (float)s.slot[1].invert; }, 1.0f },
        { param::muteA, 0.6f, [] (auto& s) { return (float)s.slot[0].mute; }, 1.0f },
        { param::fxPos, qnan, [] (auto& s) { return (float)s.fx.post; }, 0.0f },
        { param::revOn, qnan, [] (auto& s) { return (float)s.fx.reverbOn; }, 0.0f },
        { param::mixAB, 150.0f, [] (auto& s) { return s.mix; }, 150.0f * 0.01f },
        { param::mixAB, qnan, [] (auto& s) { return s.mix; }, 0.0f },
        { param::lpfFreqB, 50000.0f, [] (auto& s) { return s.slot[1].lpfHz; }, 50000.0f },
        { param::gain, -inf, [] (auto& s) { return s.outputGainDb; }, -inf },
    };
    for (const auto& c : cases)
    {
        // The raw value is written directly because setting the parameter through the host
        // interface would limit it to its range first. It is put back afterwards so that one case
        // cannot affect the next.
        auto* raw = processor->rawValues[(size_t)c.index];
        const auto saved = raw->load();
        raw->store (c.raw);
        EXPECT_EQ (c.field (processor->snapshotSettings()), c.expected)
            << paramSpecs[(size_t)c.index].id << " = " << c.raw;
        raw->store (saved);
    }

    // NaN never equals itself, so this case cannot go through the table's equality check.
    processor->rawValues[param::inputGain]->store (qnan);
    EXPECT_TRUE (std::isnan (processor->snapshotSettings().inputGainDb));
}

TEST_F (Processor, SnapshotUsesTheModeDefaultForANonFiniteDecay)
{
    processor->rawValues[param::revMode]->store (1.0f);
    processor->rawValues[param::revDecay]->store (qnan);
    // The fallback depends on the mode: 3.5 s for mode 1 and 2.6 s for mode 5, not the 2 s of mode
    // 0 that the table above expects.
    EXPECT_EQ (processor->snapshotSettings().fx.reverbDecay, 3.5f);
    processor->rawValues[param::revMode]->store (5.0f);
    EXPECT_EQ (processor->snapshotSettings().fx.reverbDecay, 2.6f);
}

TEST_F (Processor, SnapshotMirrorsTheProcessorSettings)
{
    processor->ampOn = true;
    processor->fxOn = true;
    processor->twoIRs = true;
    processor->slotReady[1] = true;
    processor->preparedOffline = true;
    // Only the second slot was marked ready, so slotReadyI must stay false. That catches the two
    // flags being swapped or tied together.
    const auto s = processor->snapshotSettings();
    EXPECT_TRUE (s.amp.on && s.fx.on && s.twoIRs && s.slotReadyII && s.amp.offline);
    EXPECT_FALSE (s.slotReadyI);
    EXPECT_FALSE (s.monoInput);
    EXPECT_EQ (s.fx.delayTimeMs, 500.0f);
    EXPECT_TRUE (s.fx.reverbOn);
    EXPECT_TRUE (s.fx.post);
}

TEST_F (Processor, NonFiniteParameterValuesNeverReachTheOutput)
{
    prepare (48000.0, 128);
    passStartFade();
    // Every parameter is NaN at once, after the processor has settled. One NaN that entered a
    // filter or delay line could stay there, so each later block checks the earlier ones too.
    for (auto* raw : processor->rawValues)
        raw->store (qnan);
    for (int n : { 1, 7, 128, 1024 })
    {
        const auto out = run (n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << n << " " << i;
    }
    // Infinite gains are a separate case because the snapshot hands a non-finite gain on
    // unchanged, so the limit has to act further down.
    processor->rawValues[param::gain]->store (inf);
    processor->rawValues[param::inputGain]->store (inf);
    const auto out = run (256);
    EXPECT_TRUE (std::isfinite (out.getSample (0, 255)));
}

TEST_F (Processor, NewReverbModePlaysItsRememberedDecayUntilTheDecayMoves)
{
    // Plate is handled; Hall arrives while the decay is still the one the message thread last saw.
    const float seen = processor->handledDecay;
    ASSERT_NEAR (seen, 2.0f, 1e-5f);
    // These calls build on each other through pendingReverbMode. The mode moved from 0 to 1 while
    // the decay stayed at the last handled value, so the remembered 3.5 s plays, and repeating the
    // call must not change that.
    EXPECT_EQ (processor->blockReverbDecay (1, seen), 3.5f);
    EXPECT_EQ (processor->pendingReverbMode, 1);
    EXPECT_EQ (processor->blockReverbDecay (1, seen), 3.5f);
    EXPECT_EQ (processor->blockReverbDecay (1, 1.0f), 1.0f) << "a decay moved after the mode change wins";

    // Another mode before the first was handled: a moved decay still wins, an unmoved one is the mode's memory.
    EXPECT_EQ (processor->blockReverbDecay (3, 1.0f), 1.0f);
    // Going back to the unmoved decay brings up the memory of mode 3, not the one of mode 1 that
    // was pending before.
    EXPECT_EQ (processor->blockReverbDecay (3, seen), 1.3f);

    // Back on the handled mode the parameter's decay plays and nothing is pending.
    EXPECT_EQ (processor->blockReverbDecay (0, 1.0f), 1.0f);
    EXPECT_EQ (processor->pendingReverbMode, -1);

    // A remembered decay that is not a number is ignored and the parameter's own value plays.
    processor->rememberedDecay[4] = qnan;
    EXPECT_EQ (processor->blockReverbDecay (4, seen), seen);
}

// A host that automates the mode and the decay in one block hears its decay from that block on.
TEST_F (Processor, DecayThatComesWithTheModeChangePlaysAtOnce)
{
    // The decay of 6 s already differs from the handled 2 s on the first call with the new mode,
    // so it counts as moved. The second call must not fall back to the remembered 3.5 s.
    EXPECT_EQ (processor->blockReverbDecay (1, 6.0f), 6.0f);
    EXPECT_EQ (processor->blockReverbDecay (1, 6.0f), 6.0f);
}

TEST_F (Processor, TailCountsEffectsOnlyWhileTheRackIsOn)
{
    setParam (*processor, "chorusOn", 1.0f);
    setParam (*processor, "delayOn", 1.0f);
    setParam (*processor, "revDecay", 10.0f);
    processor->chain.rack.delay.tailSeconds = 4.0f;
    // The IR's tail of 1 s plus a fixed 0.5 s is all that counts here, although the effects are
    // switched on, because the rack itself is off.
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 1.0 + 0.5);

    processor->fxOn = true;
    // The parts are simply added: 1.5 s as before, about 0.071 s for the chorus, the delay's 4 s,
    // and for the reverb 2.5 times the decay plus 0.5 s, so 10 s give 25.5. By the same rule the 2
    // s fallback gives 5.5.
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 1.5 + 0.07101265341043472 + 4.0 + 25.5);

    // A delay tail beyond 30 s counts as 30 s; a decay beyond the range as 10 s, one that is not a number as 2 s.
    processor->chain.rack.delay.tailSeconds = 100.0f;
    processor->rawValues[param::revDecay]->store (20.0f);
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 1.5 + 0.07101265341043472 + 30.0 + 25.5);
    processor->rawValues[param::revDecay]->store (qnan);
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 1.5 + 0.07101265341043472 + 30.0 + 5.5);

    processor->rawValues[param::revDecay]->store (40.0f);
    setParam (*processor, "revOn", 0.0f);
    setParam (*processor, "chorusOn", 0.0f);
    processor->irTailSeconds = 3.25;
    processor->chain.rack.delay.tailSeconds = 12.5f;
    // With reverb and chorus off, the stored decay of 40 s adds nothing. What remains is 3.25 +
    // 0.5 from the IR and 12.5 from the delay.
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 3.75 + 12.5);
}

TEST_F (Processor, ResetWorksOnlyWhilePreparedAndEndsATransportClearing)
{
    processor->chain.rack.transportResetPending = true;
    processor->reset();
    // Before prepare the call must do nothing, so the flag is still set.
    EXPECT_TRUE (processor->chain.rack.transportResetPending);

    prepare();
    processor->chain.rack.transportResetPending = true;
    // These values put the rack in the middle of a transport fade. A reset ends it at once:
    // nothing is left to fade out, and the fade-in counter stands at its full length of 240
    // samples, 5 ms at 48 kHz, which means finished.
    processor->chain.rack.transportFadeOut = 100;
    processor->chain.rack.transportFadeIn = 3;
    processor->reset();
    EXPECT_FALSE (processor->chain.rack.transportResetPending);
    EXPECT_EQ (processor->chain.rack.transportFadeOut, 0);
    EXPECT_EQ (processor->chain.rack.transportFadeIn, processor->chain.rack.transportFadeLength);
    EXPECT_EQ (processor->chain.rack.transportFadeLength, 240);
}

TEST_F (Processor, PreparePublishesRateAndBlockSizeToTheMeter)
{
    prepare (96000.0, 256);
    EXPECT_EQ (processor->perfMeter.sampleRate.load(), 96000.0);
    EXPECT_EQ (processor->perfMeter.blockSize.load(), 256);
    EXPECT_TRUE (processor->prepared);
    processor->releaseResources();
    EXPECT_FALSE (processor->prepared);

    // A rate and block size of zero must be accepted. Audio then passes unchanged, without even
    // the start fade, as sample 63 of the first block shows.
    prepare (0.0, 0);
    EXPECT_EQ (processor->perfMeter.sampleRate.load(), 0.0);
    EXPECT_EQ (processor->perfMeter.blockSize.load(), 0);
    const auto out = run (64, 0.5f);
    EXPECT_EQ (out.getSample (0, 63), 0.5f);
}

// Each block hands the meter its stage times and its whole time: a stage never took longer than its block, and
// the cabinet stage that holds an IR took some time.
TEST_F (Processor, BlocksFeedTheMeterEachStageWithinTheWholeBlock)
{
    const auto catalogue = factoryIrCatalogue();
    ASSERT_TRUE (processor->loadBuiltInIR (catalogue[0].data, catalogue[0].size, true, catalogue[0].fileName));
    prepare (48000.0, 480);
    for (int i = 0; i < 10; ++i)
        run (480);

    const auto& meter = processor->perfMeter;
    EXPECT_EQ (meter.historyIndex, 1) << "ten blocks of 10 ms close one window of 100 ms";
    EXPECT_GT (meter.worst[PerfMeter::totalSlot], 0.0f);
    EXPECT_GT (meter.worst[0], 0.0f) << "slot I convolved";
    // The numbered stages come before totalSlot in the same array, so each worst time can be
    // compared with the worst whole block. Every stage runs inside a block, so its maximum cannot
    // exceed the block's.
    for (int stage = 0; stage < PerfMeter::numStages; ++stage)
        EXPECT_LE (meter.worst[stage], meter.worst[PerfMeter::totalSlot]) << stage;
    EXPECT_GT (meter.loadHistory[1], 0.0f);
    EXPECT_LE (meter.loadHistory[1], meter.worst[PerfMeter::totalSlot]);
}

TEST_F (Processor, StateSavedFromOneInstanceRestoresIntoAnother)
{
    setParam (*processor, "inputGain", -7.5f);
    setParam (*processor, "tubeType", 3.0f);
    setParam (*processor, "revMode", 5.0f);
    setParam (*processor, "lpfFreqB", 4321.0f);
    setParam (*processor, "revOn", 0.0f);
    // This setting is a plain property of the state tree and not a parameter, so it shows that the
    // saved data covers more than the parameter values.
    processor->parameters.state.setProperty ("twoIRs", true, nullptr);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    KestruneAudioProcessor second;
    second.setStateInformation (saved.getData(), (int)saved.getSize());
    // The values are compared exactly, so neither saving nor restoring may round them, not even
    // 4321 Hz or -7.5 dB.
    for (int i = 0; i < numParams; ++i)
        EXPECT_EQ (second.rawValues[(size_t)i]->load(), processor->rawValues[(size_t)i]->load())
            << paramSpecs[(size_t)i].id;
    EXPECT_TRUE ((bool)second.parameters.state["twoIRs"]);
}

TEST_F (Processor, BadStateDataChangesNothing)
{
    setParam (*processor, "gain", 3.0f);
    const char junk[] = "not a state at all";
    processor->setStateInformation (junk, (int)sizeof (junk));
    processor->setStateInformation (nullptr, 0);

    juce::MemoryBlock otherTree;
    // Unlike the junk above, this block decodes properly but has the wrong root name. It has to be
    // turned away by comparing the name with that of the parameter tree, since decoding alone
    // succeeds.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMETHING"), otherTree);
    processor->setStateInformation (otherTree.getData(), (int)otherTree.getSize());

    EXPECT_NEAR (processor->rawValues[param::gain]->load(), 3.0f, 1e-6f);
}
