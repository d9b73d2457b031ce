// The built CLAP module driven by our own test host: entry, factory, lifecycle, ports, parameters, events,
// state, tail, render mode and thread checks, and its output against the VST3 build's.
#include "ClapInstance.h"
#include "ExpectedParams.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <thread>

namespace
{
using namespace hosttest;

// Has to stay above 100, which is one of the event offsets used with ClapParamEvents.
constexpr uint32_t blockFrames = 256;

// Goes through fillTestSignal so that this input matches, sample for sample, what the VST3 side
// gets. Passing the instance's steadyTime as start continues the signal across blocks; frames must
// not exceed the size the block was built with.
void fillBlock (StereoBlock& block, int64_t start, double rate, uint32_t frames)
{
    juce::AudioBuffer<float> buffer (2, (int)frames);
    fillTestSignal (buffer, (int)start, rate);
    for (uint32_t i = 0; i < frames; ++i)
    {
        block.left[i] = buffer.getSample (0, (int)i);
        block.right[i] = buffer.getSample (1, (int)i);
    }
}

// Counts samples, not frames: a frame with both channels bad adds 2. It reads the separate output
// arrays, which an in-place call doesn't write.
int nonFinite (const StereoBlock& block, uint32_t frames)
{
    int bad = 0;
    for (uint32_t i = 0; i < frames; ++i)
        bad += (std::isfinite (block.outLeft[i]) ? 0 : 1) + (std::isfinite (block.outRight[i]) ? 0 : 1);
    return bad;
}

// Gives -1 for an unknown id. Callers use the result as an index without checking, so their ids
// must be in expectedParams.
int indexOf (std::string_view id)
{
    for (int i = 0; i < expectedParamCount; ++i)
        if (id == expectedParams[i].id)
            return i;
    return -1;
}

// The plain value at host position p, by the same mapping the layout uses.
double plainAt (const ExpectedParam& p, double position)
{
    const auto range = p.maxValue - p.minValue;
    switch (p.mapping)
    {
        case Mapping::Skewed:
        {
            // Chooses the skew that puts the geometric mean at position 0.5. For 100 to 10000 the
            // mean is 1000, (1000 - 100) / 9900 is 0.0909 and the skew 0.289; 0.5 to the power 1 /
            // 0.289 is 0.0909 again, which gives 100 + 900 = 1000. The minimum must be above zero.
            const auto skew = std::log (0.5) / std::log ((std::sqrt (p.minValue * p.maxValue) - p.minValue) / range);
            return p.minValue + range * std::pow (position, 1.0 / skew);
        }
        // Shares the midpoint with the skewed mapping but not the rest of the curve: for 100 to
        // 10000, position 0.25 gives about 316 here and about 182 there.
        case Mapping::Logarithmic: return p.minValue * std::pow (p.maxValue / p.minValue, position);
        case Mapping::Linear: break;
    }
    return p.minValue + range * position;
}

// Each test gets a fresh host whose log is checked at the end. The instances are locals of the
// test body, so they are already destroyed when TearDown runs and messages from their destruction
// count too. A test that provokes such a message on purpose must clear logEntries itself.
class ClapHost : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ (host.countLogs (clapabi::logHostMisbehaving), 0);
        EXPECT_EQ (host.countLogs (clapabi::logPluginMisbehaving), 0);
        EXPECT_EQ (host.countLogs (clapabi::logError), 0);
    }

    ClapTestHost host;
};

TEST_F (ClapHost, EntryCountsInitAndOffersOneDescriptor)
{
    auto& module = ClapModule::get();
    ASSERT_NE (module.entry, nullptr) << module.error;
    EXPECT_TRUE (clapabi::isCompatible (module.entry->version));

    // Two inits are paired with the two deinits at the end; the factory and descriptor pointers
    // are used just between them.
    EXPECT_TRUE (module.entry->init (clapModulePath().c_str()));
    EXPECT_TRUE (module.entry->init (clapModulePath().c_str()));
    const auto* factory =
        static_cast<const clapabi::PluginFactory*> (module.entry->getFactory (clapabi::pluginFactoryId));
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (module.entry->getFactory ("clap.other-factory"), nullptr);
    ASSERT_EQ (factory->getPluginCount (factory), 1u);
    // With a count of 1, index 1 is the first one out of range.
    EXPECT_EQ (factory->getPluginDescriptor (factory, 1), nullptr);

    const auto* d = factory->getPluginDescriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clapabi::isCompatible (d->version));
    EXPECT_STREQ (d->id, "com.brambleworth.tonvessel");
    EXPECT_STREQ (d->name, "Tonvessel");
    EXPECT_STREQ (d->vendor, "Brambleworth");
    EXPECT_STREQ (d->versionText, "1.0.2");
    // These texts may be empty but must not be null, so a host can read them without a check.
    for (const char* text : { d->url, d->manualUrl, d->supportUrl, d->description })
        EXPECT_NE (text, nullptr);
    std::vector<std::string> features;
    // The feature list has no count; a null pointer ends it.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string>{ "audio-effect", "guitar", "cabinet" }));

    EXPECT_EQ (factory->createPlugin (factory, host.clapHost(), "com.example.other"), nullptr);
    module.entry->deinit();
    module.entry->deinit();
}

class ClapLifecycle : public ClapHost, public ::testing::WithParamInterface<double>
{
};

// One host serves three instances in turn, each activated twice, so leftovers from an earlier
// round or activation would show up in a later one.
TEST_P (ClapLifecycle, WalksThroughActivateProcessAndDestroyRepeatedly)
{
    const auto rate = GetParam();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ClapInstance clap (host);
        ASSERT_TRUE (clap.ready);
        for (int activation = 0; activation < 2; ++activation)
        {
            ASSERT_TRUE (clap.activate (rate, 512));
            EXPECT_EQ (clap.latency->get (clap.plugin), 0u);
            ASSERT_TRUE (clap.startProcessing());
            StereoBlock block (512);
            // Covers a single frame, an odd size, the full activated maximum and a smaller block
            // after it. Each size runs twice, so one activation processes 2 * (1 + 7 + 512 + 128)
            // = 1296 frames.
            for (const uint32_t frames : { 1u, 7u, 512u, 128u })
            {
                fillBlock (block, clap.steadyTime, rate, frames);
                EXPECT_EQ (clap.process (block, frames), clapabi::processContinue);
                EXPECT_EQ (nonFinite (block, frames), 0);
                // The input is filled again because process moved steadyTime on, and the next
                // stretch of signal is due. The in-place call then overwrites this input with its
                // output.
                fillBlock (block, clap.steadyTime, rate, frames);
                EXPECT_EQ (clap.process (block, frames, nullptr, true), clapabi::processContinue);
            }
            clap.stopProcessing();
            clap.deactivate();
            // Pumped before the counters are read, so that requests put off to the main thread are
            // counted. The counters belong to the shared host, so zero covers the earlier rounds
            // as well.
            host.pump (clap.plugin);
            EXPECT_EQ (host.tailChanges, 0);
            EXPECT_EQ (host.restartRequests, 0);
        }
    }
}

// The cast to int keeps the decimal point out of the name, since test names allow just letters,
// digits and underscores; 44100.0 becomes Rate44100.
INSTANTIATE_TEST_SUITE_P (Rates, ClapLifecycle, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return "Rate" + std::to_string ((int)info.param); });

TEST_F (ClapHost, ProcessBeforeActivateIsRefused)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    StereoBlock block (blockFrames);
    // The block itself is valid, so the missing activation is the one reason left for an error.
    EXPECT_EQ (clap.process (block, blockFrames), clapabi::processError);
    // A zero rate and a zero block length are refused one at a time. ClapInstance then keeps
    // active false, so its destructor doesn't deactivate.
    EXPECT_FALSE (clap.activate (0.0, 512));
    EXPECT_FALSE (clap.activate (48000.0, 0));
}

TEST_F (ClapHost, BlockLongerThanTheActivatedMaximumIsProcessedWhole)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    // The blocks below have 1000 frames, which is 15 times this maximum plus 40, so the last part
    // is an uneven one.
    ASSERT_TRUE (clap.activate (48000.0, 64));
    ASSERT_TRUE (clap.startProcessing());
    StereoBlock block (1000);
    for (int n = 0; n < 3; ++n)
    {
        fillBlock (block, clap.steadyTime, 48000.0, 1000);
        // With the outputs full of NaN beforehand, a sample that process leaves unwritten is
        // counted by nonFinite. Zeros would hide it.
        std::fill (block.outLeft.begin(), block.outLeft.end(), std::numeric_limits<float>::quiet_NaN());
        std::fill (block.outRight.begin(), block.outRight.end(), std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (clap.process (block, 1000), clapabi::processContinue);
        EXPECT_EQ (nonFinite (block, 1000), 0);
    }
}

TEST_F (ClapHost, HasOneStereoMainPortEachWayThatMayWorkInPlace)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput);
        ASSERT_EQ (clap.ports->count (clap.plugin, isInput), 1u);
        clapabi::AudioPortInfo info{};
        ASSERT_TRUE (clap.ports->get (clap.plugin, 0, isInput, &info));
        EXPECT_EQ (info.channelCount, 2u);
        EXPECT_STREQ (info.portType, clapabi::portStereo);
        EXPECT_NE (info.flags & clapabi::portIsMain, 0u);
        EXPECT_EQ (info.flags & clapabi::portSupports64Bits, 0u);
        // The port names its own id as its in-place partner, which works because the input and the
        // output are expected to share one id.
        EXPECT_EQ (info.inPlacePair, info.id);
        EXPECT_FALSE (clap.ports->get (clap.plugin, 1, isInput, &info));
    }
}

TEST_F (ClapHost, PublishesTheParametersWithStableIdsRangesFlagsAndTexts)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    ASSERT_EQ (clap.params->count (clap.plugin), (uint32_t)expectedParamCount);

    // Collects the ids so that the size check after the loop proves them distinct; a duplicate
    // would leave the set smaller than the table.
    std::set<clapabi::Id> ids;
    for (int i = 0; i < expectedParamCount; ++i)
    {
        const auto& want = expectedParams[i];
        SCOPED_TRACE (want.id);
        clapabi::ParamInfo info{};
        ASSERT_TRUE (clap.params->getInfo (clap.plugin, (uint32_t)i, &info));
        EXPECT_NE (info.id, clapabi::invalidId);
        ids.insert (info.id);
        EXPECT_STREQ (info.name, want.name);
        EXPECT_DOUBLE_EQ (info.minValue, want.minValue);
        EXPECT_DOUBLE_EQ (info.maxValue, want.maxValue);
        // The tolerance scales with the range: a span of 100 allows an error of 0.01.
        EXPECT_NEAR (info.defaultValue, want.defaultValue, 1e-4 * (want.maxValue - want.minValue));

        const bool switchOrChoice = want.kind != Kind::Float;
        EXPECT_NE (info.flags & clapabi::paramIsAutomatable, 0u);
        // Stepped and enum go together: switches and choices must have both flags, floats neither.
        EXPECT_EQ ((info.flags & clapabi::paramIsStepped) != 0, switchOrChoice);
        EXPECT_EQ ((info.flags & clapabi::paramIsEnum) != 0, switchOrChoice);
        EXPECT_EQ ((info.flags & clapabi::paramIsBypass) != 0, std::string_view (want.id) == "bypass");

        // The live value is compared with startValue, apart from the published default above, and
        // a hundred times more tightly.
        EXPECT_NEAR (clap.value (info.id), startValue (want), 1e-6 * (want.maxValue - want.minValue));
        EXPECT_EQ (clap.text (info.id, info.defaultValue), want.defaultText);
        EXPECT_EQ (clap.text (info.id, info.minValue), want.minText);
        EXPECT_EQ (clap.text (info.id, info.maxValue), want.maxText);

        // Text to value and back reproduces the text along the whole range.
        for (const double position : { 0.0, 0.2, 0.5, 0.8, 1.0 })
        {
            // Texts are compared, not values, because shown text is rounded. The parsed value may
            // differ a little from plainAt's result as long as it is displayed the same way.
            const auto shown = clap.text (info.id, plainAt (want, position));
            double parsed = -1.0;
            ASSERT_TRUE (clap.params->textToValue (clap.plugin, info.id, shown.c_str(), &parsed)) << shown;
            EXPECT_EQ (clap.text (info.id, parsed), shown);
        }
    }
    EXPECT_EQ (ids.size(), (size_t)expectedParamCount);

    clapabi::ParamInfo info{};
    EXPECT_FALSE (clap.params->getInfo (clap.plugin, (uint32_t)expectedParamCount, &info));
    double v = 0.0;
    // An id that belongs to no parameter must make the call fail, not yield some value.
    EXPECT_FALSE (clap.params->getValue (clap.plugin, clapabi::invalidId, &v));
    EXPECT_FALSE (clap.params->textToValue (clap.plugin, clapabi::invalidId, "1", &v));
}

// One typed entry with the plain value it must give; for a choice such as tubeType that is the
// index of the entry.
struct TypedText
{
    const char* id;
    const char* text;
    double value;
};

// Besides units and the k suffix, the table covers entries that end up at another value: 900 gives
// 1000 and 15k gives 12000 for lpfFreqB, and a gain of 99 gives 24. Unreadable text such as
// nonsense still counts as converted and gives 0.
const TypedText typedTexts[] = {
    { "lpfFreqA", "7k", 7000.0 },   { "lpfFreqA", "7.0 kHz", 7000.0 }, { "lpfFreqB", "900", 1000.0 },
    { "lpfFreqB", "15k", 12000.0 }, { "inputGain", "-3.5 dB", -3.5 },  { "gain", "99", 24.0 },
    { "revDecay", "0.1 s", 0.25 },  { "tubeType", "KT88", 3.0 },       { "revMode", "Spring", 5.0 },
    { "delayTime", "1/8T", 9.0 },   { "mixAB", "nonsense", 0.0 },
};

TEST_F (ClapHost, TypedTextsGoThroughTheLayoutsConversions)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    for (const auto& t : typedTexts)
    {
        SCOPED_TRACE (std::string (t.id) + " " + t.text);
        // The start value of -1 matches no expected result, so a call that reports success without
        // writing is noticed.
        double value = -1.0;
        ASSERT_TRUE (clap.params->textToValue (clap.plugin, clap.paramId ((uint32_t)indexOf (t.id)), t.text, &value));
        EXPECT_NEAR (value, t.value, 1e-3);
    }
}

// Runs the same input and parameter settings through the CLAP module and the VST3 bundle.
TEST_F (ClapHost, OutputEqualsTheVst3Builds)
{
    constexpr double rate = 48000.0;
    // Positions from 0 to 1, not plain values. The VST3 side takes them as they are, and the CLAP
    // side gets them through plainAt.
    const std::pair<const char*, double> settings[] = {
        { "inputGain", 0.625 }, { "gain", 0.375 },   { "mixAB", 0.3 },  { "tubeDrive", 0.7 },
        { "hpfOnA", 1.0 },      { "hpfFreqA", 0.5 }, { "phaseB", 1.0 }, { "lpfOnB", 1.0 },
    };

    juce::String error;
    auto vst3 = loadVst3 (rate, (int)blockFrames, error);
    ASSERT_NE (vst3, nullptr) << error;
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);

    EventList events;
    for (const auto& [id, position] : settings)
    {
        const auto index = indexOf (id);
        // The index into expectedParams addresses both plug-ins, so their parameter order must
        // match the table. For a linear range of -24 to 24, position 0.375 goes to the VST3 side
        // as 0.375 and to the CLAP side as -24 + 48 * 0.375 = -6.
        vst3->getParameters()[index]->setValueNotifyingHost ((float)position);
        events.addValue (0, clap.paramId ((uint32_t)index), plainAt (expectedParams[index], position));
    }

    // JUCE's VST3 host hands the values to the plug-in at once, so the CLAP side gets them before activation too.
    clap.params->flush (clap.plugin, &events.in, &events.out);
    vst3->setPlayConfigDetails (2, 2, rate, (int)blockFrames);
    vst3->prepareToPlay (rate, (int)blockFrames);
    ASSERT_TRUE (clap.activate (rate, blockFrames));
    ASSERT_TRUE (clap.startProcessing());

    juce::AudioBuffer<float> reference (2, (int)blockFrames);
    juce::MidiBuffer midi;
    StereoBlock block (blockFrames);
    double worst = 0.0;
    double level = 0.0;
    for (int b = 0; b < 100; ++b)
    {
        // processBlock overwrites its buffer with the output, so the input must be written again
        // for each block.
        fillTestSignal (reference, b * (int)blockFrames, rate);
        vst3->processBlock (reference, midi);
        fillBlock (block, b * (int)blockFrames, rate, blockFrames);
        clap.process (block, blockFrames);
        for (uint32_t i = 0; i < blockFrames; ++i)
        {
            // worst keeps the largest difference over both channels and all 100 blocks. level
            // tracks the reference's left channel, so that two silent outputs can't pass as equal.
            worst = std::max ({ worst, (double)std::abs (block.outLeft[i] - reference.getSample (0, (int)i)),
                                (double)std::abs (block.outRight[i] - reference.getSample (1, (int)i)) });
            level = std::max (level, (double)std::abs (reference.getSample (0, (int)i)));
        }
    }
    EXPECT_LE (worst, 1e-6);
    EXPECT_GT (level, 0.0);

    const auto vst3Tail = vst3->getTailLengthSeconds();
    // CLAP reports the tail in samples and VST3 in seconds: 2.5 s at 48000 Hz would be 120000. One
    // sample of rounding is allowed.
    EXPECT_NEAR ((double)clap.tail->get (clap.plugin), vst3Tail * rate, 1.0);
    EXPECT_EQ ((int)clap.latency->get (clap.plugin), vst3->getLatencySamples());
    vst3->releaseResources();
}

// The parameter is the event's frame offset inside its block.
class ClapParamEvents : public ClapHost, public ::testing::WithParamInterface<uint32_t>
{
};

// Feeds two instances the same signal and sends a gain event to one of them in block 10. The first
// frame where the outputs part shows when the event took effect.
TEST_P (ClapParamEvents, ValueEventChangesTheOutputFromItsOffsetOn)
{
    const auto offset = GetParam();
    constexpr double rate = 48000.0;
    ClapInstance plain (host);
    ClapInstance changed (host);
    ASSERT_TRUE (plain.ready && changed.ready);
    const auto gainId = changed.paramId ((uint32_t)indexOf ("gain"));

    for (auto* clap : { &plain, &changed })
    {
        ASSERT_TRUE (clap->activate (rate, blockFrames));
        ASSERT_TRUE (clap->startProcessing());
    }

    StereoBlock a (blockFrames), b (blockFrames);
    EventList events;
    for (int n = 0; n < 12; ++n)
    {
        const bool eventBlock = n == 10;
        events.clear();
        if (eventBlock)
            events.addValue (offset, gainId, -24.0);
        fillBlock (a, plain.steadyTime, rate, blockFrames);
        fillBlock (b, changed.steadyTime, rate, blockFrames);
        plain.process (a, blockFrames);
        changed.process (b, blockFrames, &events);

        // blockFrames stands for no difference, and the loop stops at the first frame where either
        // channel differs.
        uint32_t firstDifference = blockFrames;
        for (uint32_t i = 0; i < blockFrames && firstDifference == blockFrames; ++i)
            if (a.outLeft[i] != b.outLeft[i] || a.outRight[i] != b.outRight[i])
                firstDifference = i;

        if (n < 10)
            EXPECT_EQ (firstDifference, blockFrames) << "block " << n;
        else if (eventBlock)
        {
            // The change must not show before its offset and may come one frame late: 100 or 101
            // for offset 100. For offset 255 the upper limit is 256, the same as no difference,
            // and it is then block 11 that has to differ from its first frame.
            EXPECT_GE (firstDifference, offset);
            EXPECT_LE (firstDifference, offset + 1);
        }
        else
            EXPECT_EQ (firstDifference, 0u);
    }
    EXPECT_DOUBLE_EQ (changed.value (gainId), -24.0);
}

INSTANTIATE_TEST_SUITE_P (Offsets, ClapParamEvents, ::testing::Values (0u, 1u, 100u, blockFrames - 1));

// Sends a note, two parameter events with ids that name no parameter and a gain event from another
// event space to one instance, then demands output identical to that of an instance without
// events.
TEST_F (ClapHost, NoteForeignSpaceAndUnknownEventsAreSkipped)
{
    constexpr double rate = 48000.0;
    ClapInstance plain (host);
    ClapInstance noisy (host);
    ASSERT_TRUE (plain.ready && noisy.ready);
    const auto gainId = noisy.paramId ((uint32_t)indexOf ("gain"));

    EventList events;
    // The header comes first, as in CLAP's own events, so the list can hand the whole struct out
    // as an EventHeader pointer. Its size field tells how many bytes belong to it.
    struct
    {
        clapabi::EventHeader header;
        int32_t noteId;
        int16_t port, channel, key;
        double velocity;
    } note{};
    note.header = { sizeof (note), 0, clapabi::coreEventSpace, clapabi::eventNoteOn, 0 };
    events.addRaw (&note, sizeof (note));
    events.addValue (0, clapabi::invalidId, 1.0);
    events.addValue (3, 12345u, 1.0);
    // Type, parameter and value would set the gain to -24; only the space id 7 marks the event as
    // foreign. Its time of 5 keeps the list in ascending order after 0, 0 and 3.
    clapabi::ParamValueEvent foreign{};
    foreign.header = { sizeof (foreign), 5, 7, clapabi::eventParamValue, 0 };
    foreign.paramId = gainId;
    foreign.value = -24.0;
    events.addRaw (&foreign, sizeof (foreign));

    for (auto* clap : { &plain, &noisy })
    {
        ASSERT_TRUE (clap->activate (rate, blockFrames));
        ASSERT_TRUE (clap->startProcessing());
    }
    StereoBlock a (blockFrames), b (blockFrames);
    for (int n = 0; n < 4; ++n)
    {
        fillBlock (a, plain.steadyTime, rate, blockFrames);
        fillBlock (b, noisy.steadyTime, rate, blockFrames);
        plain.process (a, blockFrames);
        // The events go in with the first block only; the three later blocks would reveal an
        // effect that sets in late.
        noisy.process (b, blockFrames, n == 0 ? &events : nullptr);
        EXPECT_EQ (a.outLeft, b.outLeft);
        EXPECT_EQ (a.outRight, b.outRight);
    }
    EXPECT_DOUBLE_EQ (noisy.value (gainId), 0.0);
}

// The parameter is the largest number of bytes a stream moves per call.
class ClapState : public ClapHost, public ::testing::WithParamInterface<size_t>
{
};

// Saves changed settings from one instance, loads them into another, and then compares parameter
// values, a second save and the sound. Short reads and writes must not alter any of them.
TEST_P (ClapState, SavedStateLoadsIntoSecondInstanceWithSameOutputAndResave)
{
    const auto chunk = GetParam();
    constexpr double rate = 48000.0;
    ClapInstance first (host);
    ClapInstance second (host);
    ASSERT_TRUE (first.ready && second.ready);

    // Every parameter away from its default, applied through flush while inactive.
    EventList events;
    for (int i = 0; i < expectedParamCount; ++i)
    {
        const auto& p = expectedParams[i];
        const auto id = std::string_view (p.id);
        // Moves to the far side of the middle: a default at 0.2 goes to 0.75, one at 0.5 or above
        // goes to 0.25. Switches and choices go to an end of their range instead.
        double position = normalisedDefault (p) < 0.5 ? 0.75 : 0.25;
        if (p.kind != Kind::Float)
            position = normalisedDefault (p) < 0.5 ? 1.0 : 0.0;
        // These two are held at their minimum, whatever the rule above chose.
        if (id == "bypass" || id == "muteA")
            position = 0.0;
        events.addValue (0, first.paramId ((uint32_t)i), plainAt (p, position));
    }
    first.params->flush (first.plugin, &events.in, &events.out);

    MemoryStreams saved (chunk);
    ASSERT_TRUE (first.state->save (first.plugin, &saved.out));
    ASSERT_FALSE (saved.bytes.empty());
    // At one byte per call, the number of writes must equal the number of bytes, which proves that
    // the save went on after each short write.
    if (chunk == 1)
        EXPECT_EQ ((size_t)saved.calls, saved.bytes.size());

    ASSERT_TRUE (second.state->load (second.plugin, &saved.in));
    ASSERT_FALSE (host.rescans.empty());
    EXPECT_NE (host.rescans.back() & clapabi::paramRescanValues, 0u);
    // A fresh list, so whatever is pushed here comes from the second instance after the load.
    EventList echoes;
    second.params->flush (second.plugin, &echoes.in, &echoes.out);
    EXPECT_TRUE (echoes.pushed.empty()) << "a loaded state came back to the host as edits";
    for (uint32_t i = 0; i < (uint32_t)expectedParamCount; ++i)
    {
        SCOPED_TRACE (expectedParams[i].id);
        const auto id = first.paramId (i);
        EXPECT_EQ (second.value (id), first.value (id));
    }

    MemoryStreams resaved (chunk);
    ASSERT_TRUE (second.state->save (second.plugin, &resaved.out));
    // Byte equality also requires that saving equal settings gives the same bytes each time.
    EXPECT_EQ (resaved.bytes, saved.bytes);

    for (auto* clap : { &first, &second })
    {
        ASSERT_TRUE (clap->activate (rate, blockFrames));
        ASSERT_TRUE (clap->startProcessing());
    }
    StereoBlock a (blockFrames), b (blockFrames);
    // 50 blocks are 12800 frames, about 0.27 s. Neither instance has processed before, so both
    // start at steadyTime 0 with the same signal.
    for (int n = 0; n < 50; ++n)
    {
        fillBlock (a, first.steadyTime, rate, blockFrames);
        fillBlock (b, second.steadyTime, rate, blockFrames);
        first.process (a, blockFrames);
        second.process (b, blockFrames);
        ASSERT_EQ (a.outLeft, b.outLeft) << "block " << n;
        ASSERT_EQ (a.outRight, b.outRight) << "block " << n;
    }
}

// 1 and 7 bytes force many short transfers, and 7 doesn't line up with powers of two. 1 << 20,
// about a million bytes, lets a smaller state through in a single call.
INSTANTIATE_TEST_SUITE_P (Chunks, ClapState, ::testing::Values (size_t{ 1 }, size_t{ 7 }, size_t{ 1 } << 20),
                          [] (const auto& info) { return "Chunk" + std::to_string (info.param); });

TEST_F (ClapHost, FailingStreamsFailTheStateCalls)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    const auto gainId = clap.paramId ((uint32_t)indexOf ("gain"));
    EventList events;
    // The gain is moved to -6 first, so the check after the failed load can tell an untouched
    // value from a reset one.
    events.addValue (0, gainId, -6.0);
    clap.params->flush (clap.plugin, &events.in, &events.out);

    MemoryStreams broken (16);
    broken.failReads = true;
    EXPECT_FALSE (clap.state->load (clap.plugin, &broken.in));
    EXPECT_DOUBLE_EQ (clap.value (gainId), -6.0);

    MemoryStreams full (16);
    // Replaces the working callback with one that reports an error at the first write; save must
    // pass that on as false.
    full.out.write = [] (const clapabi::OutputStream*, const void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE (clap.state->save (clap.plugin, &full.out));
}

TEST_F (ClapHost, RenderModeIsAcceptedForBothModesOnly)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    EXPECT_FALSE (clap.render->hasHardRealtimeRequirement (clap.plugin));
    EXPECT_TRUE (clap.render->set (clap.plugin, clapabi::renderOffline));
    EXPECT_TRUE (clap.render->set (clap.plugin, clapabi::renderRealtime));
    // 7 is neither of the two mode constants, so it has to be refused.
    EXPECT_FALSE (clap.render->set (clap.plugin, 7));
}

TEST_F (ClapHost, MainThreadCallsFromAnotherThreadAreLogged)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    std::thread other ([&] { clap.render->set (clap.plugin, clapabi::renderOffline); });
    // Joined before the count is read, so the call and its log entry are complete.
    other.join();
    EXPECT_EQ (host.countLogs (clapabi::logHostMisbehaving), 1);
    // Without this, TearDown would fail the test over the very message it has just checked for.
    host.logEntries.clear();
}

// The inner scope destroys the instance while the host lives on, so the last two checks see what
// the plug-in has released.
TEST_F (ClapHost, RegistersTimerAndMessageFdsAfterInitAndReleasesThem)
{
    {
        ClapInstance clap (host);
        ASSERT_TRUE (clap.ready);
        // Nothing is registered inside init; the main-thread callback it asked for does it.
        EXPECT_TRUE (host.timerPeriods.empty());
        EXPECT_TRUE (host.fdFlags.empty());
        EXPECT_GT (host.callbackRequests, 0);
        host.pump (clap.plugin);
        EXPECT_TRUE (host.refusals.empty());
        EXPECT_EQ (host.timerPeriods.size(), 1u);
        EXPECT_FALSE (host.fdFlags.empty());
        // Further rounds run with the timer and descriptors in place, so the release is tested
        // after use and not just after registration.
        for (int i = 0; i < 10; ++i)
            host.pump (clap.plugin);
    }
    EXPECT_TRUE (host.timerPeriods.empty());
    EXPECT_TRUE (host.fdFlags.empty());
}
} // namespace

// Stands outside the unnamed namespace but in the same source file, so ClapHost and the hosttest
// names still resolve.
TEST_F (ClapHost, RefusedStateBytesFailTheLoadAndKeepTheSound)
{
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    MemoryStreams good (1u << 16);
    ASSERT_TRUE (clap.state->save (clap.plugin, &good.out));
    std::vector<double> before;
    for (uint32_t i = 0; i < (uint32_t)expectedParamCount; ++i)
        before.push_back (clap.value (clap.paramId (i)));

    // One stray letter, a section header without its closing bracket, and 4096 bytes of 0xff. The
    // order matters: the last entry is what the save further down must return.
    for (const std::string bad :
         { std::string ("x"), std::string ("format = 1\n[sound\n"), std::string (4096, '\xff') })
    {
        // The chunk equals the text's length, so one read can deliver everything and the refusal
        // can't come from short reads.
        MemoryStreams in (bad.size());
        in.bytes.assign (bad.begin(), bad.end());
        EXPECT_FALSE (clap.state->load (clap.plugin, &in.in)) << bad.substr (0, 20);
    }

    // The sound is untouched, and the last refused bytes are kept for the host's next save, so a
    // session that this build cannot read is never overwritten.
    for (uint32_t i = 0; i < (uint32_t)expectedParamCount; ++i)
        EXPECT_EQ (clap.value (clap.paramId (i)), before[i]) << expectedParams[i].id;
    MemoryStreams again (1u << 16);
    ASSERT_TRUE (clap.state->save (clap.plugin, &again.out));
    EXPECT_EQ (again.bytes, std::vector<uint8_t> (4096, 0xff));

    // Refused bytes must not block what follows: a good state still has to load after them.
    MemoryStreams reload (good.bytes.size());
    reload.bytes = good.bytes;
    EXPECT_TRUE (clap.state->load (clap.plugin, &reload.in));
}
