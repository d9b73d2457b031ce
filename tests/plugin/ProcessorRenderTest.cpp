// The whole processor rendering: factory IRs against direct convolution, routing, bypass, block splits, DI loop.
#include "IrFixtures.h"
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"
#include "BareSound.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace kestrune;

namespace
{

// The tests count in samples at this rate: the 50 ms swap is 2400 samples and the 30 ms start fade
// 1440, so a check from sample 10000 lies past both.
constexpr double rate = 48000.0;

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that the
// host-facing setter expects. A failed ASSERT returns from this helper only, so the calling test
// runs on with the failure recorded.
void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Channel 0 is filled before channel 1 from one seeded generator, so the two channels differ and a
// channel mix-up shows. The same seed and length give the same buffer again, which lets a test
// repeat its input exactly.
juce::AudioBuffer<float> noise (int samples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    juce::AudioBuffer<float> b (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

// The IR a slot's convolver plays on channel c.
const std::vector<float>& preparedIr (const KestruneAudioProcessor& p, int slot, int channel)
{
    const auto& ir = p.chain.slots[slot].pendingIr;
    // A mono IR has one entry, so channel 1 gives min(1, 0) = 0 and both channels share it. The
    // slot must hold a prepared IR, because an empty list would give index -1.
    return ir[(size_t)std::min (channel, (int)ir.size() - 1)];
}

// Direct convolution of the input channel at sample t.
double convolvedAt (const juce::AudioBuffer<float>& x, int channel, const std::vector<float>& h, int t)
{
    double y = 0.0;
    const auto* in = x.getReadPointer (channel);
    // The bound k <= t keeps the sum from reading before the start of the input: at t = 2 only
    // taps 0, 1 and 2 count, however long the IR is. Summing in double keeps the reference's own
    // rounding well under the tolerances used below.
    for (int k = 0; k < (int)h.size() && k <= t; ++k)
        y += (double)h[(size_t)k] * (double)in[t - k];
    return y;
}

// Renders in place, as a host would call the processor, so a test that needs the input afterwards
// must copy it first. The last block may be shorter: 14000 samples in blocks of 512 make 27 full
// blocks and one of 176. The block size must be positive or the loop never advances.
void render (KestruneAudioProcessor& p, juce::AudioBuffer<float>& b, int block)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        const int n = std::min (block, b.getNumSamples() - start);
        // This buffer refers to the samples of b from start onwards and copies nothing, which is
        // how the output ends up in b.
        juce::AudioBuffer<float> piece (b.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (piece, midi);
    }
}

// GoogleTest builds a new fixture for each test, so no test inherits tails, fades or loaded IRs
// from another. Tests load and set what they need, then call prepare, then render.
class ProcessorRender : public ::testing::Test
{
protected:
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    void SetUp() override { testsupport::startFromBareSound (*processor); }
    std::vector<FactoryIr> catalogue = factoryIrCatalogue();

    void loadFactory (int slot, int index)
    {
        // The cast turns a negative index into a huge one, so this single check refuses both ends
        // of the range.
        ASSERT_LT ((size_t)index, catalogue.size());
        const auto& ir = catalogue[(size_t)index];
        ASSERT_TRUE (processor->loadBuiltInIR (ir.data, ir.size, slot == 0, ir.fileName));
    }

    void prepare (int block = 512)
    {
        // prepareToPlay does not store the rate and block size in the JUCE base class, so they are
        // set first, in the order a host wrapper uses.
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }
};

} // namespace

TEST_F (ProcessorRender, FactoryIrInSlotIEqualsDirectConvolution)
{
    loadFactory (0, 0);
    prepare();
    ASSERT_TRUE (processor->slotReady[0]);
    ASSERT_FALSE (preparedIr (*processor, 0, 0).empty());

    const auto input = noise (14000, 1);
    auto b = input;
    render (*processor, b, 512);

    // After the first swap (50 ms) and the start fade (30 ms).
    for (int c = 0; c < 2; ++c)
    {
        const auto& h = preparedIr (*processor, 0, c);
        // Output and reference are compared at the same t, so this also shows that the path adds
        // no delay while the amp is off. Every third sample is enough, and keeps the cost of
        // direct convolution down.
        for (int t = 10000; t < 14000; t += 3)
            ASSERT_NEAR (b.getSample (c, t), convolvedAt (input, c, h, t), 1e-5) << "channel " << c << " sample " << t;
    }
}

// One row of the routing table: the settings, then the gains expected for the dry input and the
// two slots. The mix is slot II's share in percent, so 25 gives 0.75 and 0.25, and an inverted
// phase flips the sign of its slot's gain.
struct TwoIrCase
{
    const char* name;
    float mix;
    bool phaseA, muteA, phaseB, muteB;
    double dry, slotI, slotII;
};

class ProcessorTwoIRs : public ProcessorRender, public ::testing::WithParamInterface<TwoIrCase>
{
};

TEST_P (ProcessorTwoIRs, MixPolarityAndMutesFollowTheRoutingTable)
{
    const auto& c = GetParam();
    loadFactory (0, 0);
    loadFactory (1, 5);
    processor->setTwoIRs (true);
    setParam (*processor, "mixAB", c.mix);
    setParam (*processor, "phaseA", c.phaseA ? 1.0f : 0.0f);
    setParam (*processor, "muteA", c.muteA ? 1.0f : 0.0f);
    setParam (*processor, "phaseB", c.phaseB ? 1.0f : 0.0f);
    setParam (*processor, "muteB", c.muteB ? 1.0f : 0.0f);
    prepare();

    const auto input = noise (12000, 2);
    auto b = input;
    render (*processor, b, 512);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& hI = preparedIr (*processor, 0, ch);
        const auto& hII = preparedIr (*processor, 1, ch);
        for (int t = 10000; t < 12000; t += 7)
        {
            // The expected output is a plain weighted sum, because the bare sound has nothing else
            // in the path. Both slots convolve the same input, so they run in parallel and not one
            // after the other.
            const auto expected = c.dry * input.getSample (ch, t) + c.slotI * convolvedAt (input, ch, hI, t) +
                                  c.slotII * convolvedAt (input, ch, hII, t);
            ASSERT_NEAR (b.getSample (ch, t), expected, 1e-5) << c.name << " sample " << t;
        }
    }
}

// Muting one slot gives the other full gain whatever the mix, hence 0 and 1 at a mix of 30. With
// both muted the dry input passes at gain 1 instead of silence. The case names become test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, ProcessorTwoIRs,
    ::testing::Values (TwoIrCase{ "HalfMixSlotIIInverted", 50.0f, false, false, true, false, 0, 0.5, -0.5 },
                       TwoIrCase{ "SlotIInvertedAtQuarterMix", 25.0f, true, false, false, false, 0, -0.75, 0.25 },
                       TwoIrCase{ "SlotIMutedLeavesSlotII", 30.0f, false, true, false, false, 0, 0, 1 },
                       TwoIrCase{ "BothMutedPassTheInput", 50.0f, false, true, false, true, 1, 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProcessorRender, BypassReachesTheInputDelayedBy31SamplesWithTheAmpOn)
{
    loadFactory (0, 0);
    processor->setAmpOn (true);
    // The latency is already reported here, before the first prepare, so it follows the amp switch
    // itself.
    EXPECT_EQ (processor->getLatencySamples(), 31);
    prepare();

    // 9600 samples are 200 ms, enough to finish the first swap and the start fade, so that the
    // bypass fade is the only one left to wait for.
    auto warm = noise (9600, 3);
    render (*processor, warm, 512);
    setParam (*processor, "bypass", 1.0f);
    // These 2048 samples, about 43 ms, carry the fade into bypass and are not checked.
    auto fade = noise (2048, 4);
    render (*processor, fade, 512);

    const auto input = noise (4096, 5);
    auto b = input;
    render (*processor, b, 512);
    // The first 31 output samples still belong to the end of the fade buffer, so the comparison
    // starts at t = 31, which must equal input sample 0.
    for (int c = 0; c < 2; ++c)
        for (int t = 31; t < 4096; ++t)
            ASSERT_NEAR (b.getSample (c, t), input.getSample (c, t - 31), 1e-6f) << t;
}

TEST_F (ProcessorRender, OutputIsTheSameForAnySplitIntoBlocks)
{
    juce::AudioBuffer<float> reference;
    // The first size, 512, supplies the reference for the others. 1024 and 4000 are larger than
    // the block size given to prepare, so the processor has to cope with oversized blocks, and 1
    // makes 9000 separate calls.
    for (const int block : { 512, 1024, 100, 1, 4000 })
    {
        // Filters, delay lines and fades carry state from one render to the next, so each block
        // size starts with a new processor and the same noise.
        processor = std::make_unique<KestruneAudioProcessor>();
        loadFactory (0, 2);
        loadFactory (1, 7);
        processor->setTwoIRs (true);
        setParam (*processor, "mixAB", 40.0f);
        setParam (*processor, "hpfOnA", 1.0f);
        setParam (*processor, "lpfOnB", 1.0f);
        processor->setAmpOn (true);
        processor->setFxOn (true);
        setParam (*processor, "revOn", 1.0f);
        setParam (*processor, "delayOn", 1.0f);
        setParam (*processor, "chorusOn", 1.0f);
        prepare (512);
        auto b = noise (9000, 6);
        render (*processor, b, block);
        if (reference.getNumSamples() == 0)
        {
            reference = b;
            continue;
        }
        // The comparison starts at sample 0, so the start fade and the first swap must also
        // advance by samples and not by blocks.
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < b.getNumSamples(); ++t)
                ASSERT_NEAR (b.getSample (c, t), reference.getSample (c, t), 1e-5f) << "block " << block << " at " << t;
    }
}

namespace
{

// A processor constructed as the standalone application's.
std::unique_ptr<KestruneAudioProcessor> standaloneProcessor()
{
    // The AudioProcessor constructor reads this type, so it has to be set before the processor is
    // made. It is put back right afterwards, or the plug-in instances that the tests build next
    // would also count as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<KestruneAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    testsupport::startFromBareSound (*p);
    return p;
}

// Must exist before the processor is made, because the loop lists are checked straight after
// construction. The home member comes first since the file members are initialised from its path.
struct LoopFolders
{
    testsupport::TempHome home;
    irfixtures::TempFolder scratch;
    juce::File guitarLower = home.path().getChildFile ("samples/Tonvessel/b riff.wav");
    juce::File guitarUpper = home.path().getChildFile ("Samples/Tonvessel/a riff.wav");
    juce::File bass = home.path().getChildFile ("samples/Tonvessel/bass/low.wav");

    LoopFolders()
    {
        for (const auto* f : { &guitarLower, &guitarUpper, &bass })
        {
            f->getParentDirectory().createDirectory();
            // The ramp runs from 0.25 at sample 0 to 0.7495 at sample 999, so each sample has its
            // own value and a wrong play position shows. The 32-bit format keeps it accurate
            // enough for a tolerance of 1e-6.
            EXPECT_TRUE (irfixtures::writeAudioFile (
                *f, irfixtures::Format::wav, 48000.0,
                irfixtures::makeBuffer (1, 1000, [] (int, int i) { return 0.25f + 0.0005f * (float)i; }), 32));
        }
    }
};

} // namespace

TEST (ProcessorLoop, StandaloneListsLoopFoldersInOrderAndPluginsListNone)
{
    LoopFolders folders;
    const auto standalone = standaloneProcessor();
    ASSERT_TRUE (standalone->isStandalone);
    ASSERT_EQ (standalone->loopFiles[0].size(), 2);
    // The riff in "samples" is called b and the one in "Samples" a, so sorting by file name alone
    // would give the opposite order.
    EXPECT_EQ (standalone->loopFiles[0][0], folders.guitarLower) << "\"samples\" comes before \"Samples\"";
    EXPECT_EQ (standalone->loopFiles[0][1], folders.guitarUpper);
    ASSERT_EQ (standalone->loopFiles[1].size(), 1);
    EXPECT_EQ (standalone->loopFiles[1][0], folders.bass);

    KestruneAudioProcessor plugin;
    EXPECT_FALSE (plugin.isStandalone);
    EXPECT_TRUE (plugin.loopFiles[0].isEmpty());
    EXPECT_TRUE (plugin.loopFiles[1].isEmpty());
}

TEST (ProcessorLoop, PlayingLoopReplacesTheInputOnlyInTheStandaloneApplication)
{
    LoopFolders folders;
    const auto standalone = standaloneProcessor();
    ASSERT_TRUE (standalone->isStandalone);
    KestruneAudioProcessor plugin;
    testsupport::startFromBareSound (plugin);
    juce::MidiBuffer midi;

    for (auto* p : { standalone.get(), &plugin })
    {
        // Relative paths and missing files are refused. A valid file loads in the plug-in as well,
        // so the difference tested below lies in the playback and not in the loading.
        EXPECT_FALSE (p->loadLoopFile ("relative/path.wav"));
        EXPECT_FALSE (p->loadLoopFile (folders.home.path().getChildFile ("missing.wav").getFullPathName()));
        ASSERT_TRUE (p->loadLoopFile (folders.bass.getFullPathName()));
        EXPECT_EQ (p->currentLoopPath, folders.bass.getFullPathName());

        p->setRateAndBufferSizeDetails (rate, 256);
        p->prepareToPlay (rate, 256);
        auto warm = noise (4096, 1);
        p->processBlock (warm, midi); // past the start fade
        p->loopPlayer.playing = true;

        // Playing was switched on only after the warm-up, so this block starts at loop sample 0
        // and expects ramp value i at sample i. Its 256 samples stay well inside the 1000 of the
        // file.
        const auto input = noise (256, 2);
        auto b = input;
        p->processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const auto expected = p->isStandalone ? 0.25f + 0.0005f * (float)i : input.getSample (c, i);
                ASSERT_NEAR (b.getSample (c, i), expected, 1e-6f) << p->isStandalone << " " << i;
            }

        // A loader holding the lock leaves the live input in place.
        p->loopPlayer.lock = 1;
        // The loop is still set to playing, so the lock alone decides that the live input is
        // heard.
        b = input;
        p->processBlock (b, midi);
        p->loopPlayer.lock = 0;
        EXPECT_NEAR (b.getSample (0, 10), input.getSample (0, 10), 1e-6f);
    }
}

namespace
{

// The processor asks for the position while it renders, so a test changes the transport or tempo
// between two blocks just by writing these fields.
struct TransportPlayHead : juce::AudioPlayHead
{
    bool playing = false;
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }
};

} // namespace

TEST_F (ProcessorRender, TransportStartAfterAStopClearsTheEffectTails)
{
    processor->setFxOn (true);
    setParam (*processor, "revOn", 1.0f);
    TransportPlayHead head;
    processor->setPlayHead (&head);
    prepare();
    // A restart position equal to the full fade length means that no restart fade is running.
    const auto full = processor->chain.rack.restartFadeLength;
    ASSERT_EQ (processor->chain.rack.reverbRestartPosition, full);

    // Playing from the first block after the prepare is no start.
    head.playing = true;
    auto b = noise (512, 1);
    render (*processor, b, 512);
    EXPECT_EQ (processor->chain.rack.reverbRestartPosition, full);

    head.playing = false;
    for (int i = 0; i < 2; ++i)
    {
        b = noise (512, 2);
        render (*processor, b, 512);
        EXPECT_EQ (processor->chain.rack.reverbRestartPosition, full);
    }

    // Stopped, stopped, playing: 240 samples fade out, the reset, then the inputs open again.
    head.playing = true;
    b = noise (512, 3);
    render (*processor, b, 512);
    // The reverb's fade-in starts after the 240 samples of fade-out, so 272 of this block's 512
    // samples have counted towards it. The clearing therefore begins and ends within one block.
    EXPECT_EQ (processor->chain.rack.reverbRestartPosition, 512 - 240);
    EXPECT_FALSE (processor->chain.rack.transportClearingUnderWay());
    // The play head is a local that dies before the fixture's processor, which keeps only a
    // pointer to it.
    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorRender, DelayTimeFollowsTheBlocksTempo)
{
    processor->setFxOn (true);
    setParam (*processor, "delayOn", 1.0f);
    setParam (*processor, "delayTime", 5.0f); // "1/4"
    TransportPlayHead head;
    processor->setPlayHead (&head);
    prepare();
    // A quarter note lasts 60000 / BPM milliseconds: 1000 at 60 and 400 at 150. A tempo of 0 has
    // no length and gives 500 ms, the value for 120 BPM, and not the 1000 ms of the block before.
    for (const auto [bpm, ms] : { std::pair{ 60.0, 1000.0f }, std::pair{ 0.0, 500.0f }, std::pair{ 150.0, 400.0f } })
    {
        head.bpm = bpm;
        auto b = noise (128, 1);
        render (*processor, b, 128);
        EXPECT_FLOAT_EQ (processor->chain.rack.delay.getTimeMs(), ms) << bpm;
    }
    processor->setPlayHead (nullptr);
}
