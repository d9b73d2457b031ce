// The CLAP layer in process: edits made inside the plug-in, latency changes and render mode as the host sees them.
#include "clap/ClapPlugin.h"
#include "host/ClapTestHost.h"
#include "plugin/KestruneAudioProcessor.h"
#include "plugin/PluginFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
using hosttest::ClapTestHost;
using hosttest::EventList;

// Runs the plug-in's CLAP wrapper inside the test process against a test host that counts the
// requests it gets. SetUp creates and initialises the wrapper, then takes from it the audio
// processor and the parameter extension; the tests change one side and read the other. Edits on
// the processor come out as events, which seen() decodes, or as host requests, and events sent in
// must arrive at the processor. TearDown deactivates before it destroys, and fails the test if the
// host has logged misbehaviour.
const char* const noFeatures[] = { nullptr };
const clapabi::PluginDescriptor testDescriptor{
    clapabi::abiVersion, "test", "test", "", "", "", "", "1", "", noFeatures
};

// One stereo block processed in place, with its event lists.
struct InPlaceBlock
{
    explicit InPlaceBlock (uint32_t frames) : left (frames), right (frames)
    {
        data = hosttest::processCall (frames, &audio, &audio, &events.in, &events.out);
    }

    // The order of these members matters: channels points into the two vectors and audio points to
    // channels, so each must exist before the next. A copy of the block would still point into the
    // first one's members.
    std::vector<float> left, right;
    float* channels[2] = { left.data(), right.data() };
    clapabi::AudioBuffer audio{ channels, nullptr, 2, 0, 0 };
    EventList events;
    clapabi::Process data{};
};

class ClapPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No test deletes the wrapper: it is created with new, and the destroy call in TearDown
        // ends its life.
        plugin = (new kestrune::clap::ClapPlugin (host.clapHost(), &testDescriptor))->clapPlugin();
        ASSERT_TRUE (host.initPlugin (plugin));
        wrapper = static_cast<kestrune::clap::ClapPlugin*> (plugin->pluginData);
        processor = wrapper->audioProcessor();
        ASSERT_NE (processor, nullptr);
        params = static_cast<const clapabi::PluginParams*> (plugin->getExtension (plugin, clapabi::extParams));
        ASSERT_NE (params, nullptr);
    }

    void TearDown() override
    {
        // CLAP requires a plug-in to be deactivated before it is destroyed, and deactivate may
        // only follow a successful activate, hence the flag.
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
        // Checked after destroy, so that complaints logged during the shutdown count too.
        EXPECT_EQ (host.countLogs (clapabi::logHostMisbehaving), 0);
    }

    bool activate()
    {
        // The flag is up only during the call, so the host can tell a latency change reported
        // inside activate from one reported outside it.
        host.inActivate = true;
        active = plugin->activate (plugin, 48000.0, 1, 256);
        host.inActivate = false;
        return active;
    }

    void deactivate()
    {
        plugin->deactivate (plugin);
        active = false;
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged->getParameterID() == id)
                return *ranged;
        // A reference has to be returned even for an unknown id, so the failure is recorded and
        // the first parameter stands in.
        ADD_FAILURE() << id;
        return *dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[0]);
    }

    // Edits the parameter the way an editor's slider drag does.
    static void dragTo (juce::RangedAudioParameter& p, float plainValue)
    {
        p.beginChangeGesture();
        // The parameter takes values from 0 to 1, so the plain value, such as -6 for the gain, is
        // converted first.
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
        p.endChangeGesture();
    }

    struct Seen
    {
        uint16_t type;
        uint32_t time;
        clapabi::Id id;
        double value;
    };

    static std::vector<Seen> seen (const EventList& list)
    {
        std::vector<Seen> result;
        for (const auto& bytes : list.pushed)
        {
            // Each event is kept as raw bytes. The header is copied out first to learn the type,
            // and only then is the full structure for that type read.
            clapabi::EventHeader h{};
            std::memcpy (&h, bytes.data(), sizeof (h));
            EXPECT_EQ (h.spaceId, clapabi::coreEventSpace);
            EXPECT_EQ (h.size, bytes.size());
            Seen s{ h.type, h.time, clapabi::invalidId, 0.0 };
            if (h.type == clapabi::eventParamValue)
            {
                clapabi::ParamValueEvent e{};
                std::memcpy (&e, bytes.data(), sizeof (e));
                s.id = e.paramId;
                s.value = e.value;
                // A note id of -1 is CLAP's wildcard: the value belongs to the parameter as a
                // whole and not to one note.
                EXPECT_EQ (e.noteId, -1);
            }
            else
            {
                // Whatever is not a value event is read as a gesture, which has an id but no
                // value, so the value stays at 0.
                clapabi::ParamGestureEvent e{};
                std::memcpy (&e, bytes.data(), sizeof (e));
                s.id = e.paramId;
            }
            result.push_back (s);
        }
        return result;
    }

    ClapTestHost host;
    const clapabi::Plugin* plugin = nullptr;
    kestrune::clap::ClapPlugin* wrapper = nullptr;
    juce::AudioProcessor* processor = nullptr;
    const clapabi::PluginParams* params = nullptr;
    bool active = false;
};

TEST_F (ClapPluginTest, EditorEditsReachTheHostAsGestureAndValueEventsThroughFlushAndProcess)
{
    auto& gain = parameter ("gain");
    const auto gainId = kestrune::clap::ClapPlugin::paramIdFor ("gain");

    dragTo (gain, -6.0f);
    // The plug-in is not active yet, so no process call would collect the edit; it has to ask the
    // host for a flush.
    EXPECT_GE (host.flushRequests, 1);
    EventList flushed;
    params->flush (plugin, &flushed.in, &flushed.out);
    auto events = seen (flushed);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].type, clapabi::eventParamGestureBegin);
    EXPECT_EQ (events[1].type, clapabi::eventParamValue);
    EXPECT_NEAR (events[1].value, -6.0, 1e-6);
    EXPECT_EQ (events[2].type, clapabi::eventParamGestureEnd);
    for (const auto& e : events)
        EXPECT_EQ (e.id, gainId);

    // Once delivered, an edit is not sent again.
    flushed.clear();
    params->flush (plugin, &flushed.in, &flushed.out);
    EXPECT_TRUE (flushed.pushed.empty());

    ASSERT_TRUE (activate());
    // With the plug-in active, the next process call hands over the same three events that flush
    // did before.
    dragTo (gain, 3.0f);
    InPlaceBlock block (256);
    auto& list = block.events;
    host.inAudioCall = true;
    EXPECT_EQ (plugin->process (plugin, &block.data), clapabi::processContinue);
    host.inAudioCall = false;
    events = seen (list);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[1].type, clapabi::eventParamValue);
    EXPECT_NEAR (events[1].value, 3.0, 1e-6);
    // Edits have no position within a block, so they are all stamped with its first frame.
    for (const auto& e : events)
        EXPECT_EQ (e.time, 0u);
}

// An edit made on the thread that runs process, beside edits from the message thread, reaches the host in
// the next block; the audio thread takes no lock for it.
TEST_F (ClapPluginTest, EditsFromTheAudioThreadAndTheMessageThreadBothReachTheHost)
{
    ASSERT_TRUE (activate());
    InPlaceBlock block (64);
    auto& data = block.data;
    auto& list = block.events;

    auto& gain = parameter ("gain");
    auto& mix = parameter ("mixAB");
    std::thread audioThread (
        [&]
        {
            plugin->process (plugin, &data);
            // The edit follows process on the same thread, so it comes too late for that block and
            // must wait for the next one.
            gain.setValueNotifyingHost (gain.convertTo0to1 (-9.0f));
        });
    // Joining before the drag fixes the order, so the gain edit is known to come first.
    audioThread.join();
    dragTo (mix, 25.0f);

    std::thread next ([&] { plugin->process (plugin, &data); });
    next.join();
    const auto events = seen (list);
    // The gain was set without a gesture and gives one event; the mix drag gives begin, value and
    // end. That puts the mix value at index 2. The list is not cleared between the two blocks, so
    // the count covers both.
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].id, kestrune::clap::ClapPlugin::paramIdFor ("gain"));
    EXPECT_NEAR (events[0].value, -9.0, 1e-5);
    EXPECT_EQ (events[2].id, kestrune::clap::ClapPlugin::paramIdFor ("mixAB"));
    EXPECT_NEAR (events[2].value, 25.0, 1e-4);
}

TEST_F (ClapPluginTest, HostValuesAreAppliedButNotSentBack)
{
    EventList list;
    list.addValue (0, kestrune::clap::ClapPlugin::paramIdFor ("gain"), -12.0);
    // One list serves both directions: the added value is the input, and pushed collects only what
    // the plug-in sends out.
    params->flush (plugin, &list.in, &list.out);
    EXPECT_TRUE (list.pushed.empty());
    EXPECT_NEAR (parameter ("gain").convertFrom0to1 (parameter ("gain").getValue()), -12.0, 1e-5);
    // A value that came from the host must not count as an edit, or the host would be asked to
    // flush its own change back.
    EXPECT_EQ (host.flushRequests, 0);
}

// A host that sends parameters in id order puts "revDecay" before "revMode"; either order is one change.
class ClapModeAndDecayFlush : public ClapPluginTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (ClapModeAndDecayFlush, KeepsTheHostsDecayAndTheOldModesMemory)
{
    auto* ours = dynamic_cast<KestruneAudioProcessor*> (processor);
    ASSERT_NE (ours, nullptr);
    auto& state = ours->parameters.state;
    const auto& mode = parameter ("revMode");
    const int oldMode = juce::roundToInt (mode.convertFrom0to1 (mode.getValue()));
    // Picks another mode whatever the current one is; the last of the six, 5, wraps to 0.
    const int newMode = (oldMode + 1) % 6;
    // The keys are looked up by mode number, so their order must follow the values of "revMode".
    const char* const keys[]{ "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                              "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
    // The new mode remembers 5 while the host sends 7, so a mode change that loads its memory over
    // the host's decay would show up as 5.
    state.setProperty (keys[newMode], 5.0, nullptr);
    // When the decay arrives first, the old mode is still selected. Comparing with this copy shows
    // whether the 7 was stored under the wrong mode.
    const auto oldMemory = state.getProperty (keys[oldMode]);

    const bool decayFirst = GetParam();
    EventList list;
    const auto decayId = kestrune::clap::ClapPlugin::paramIdFor ("revDecay");
    const auto modeId = kestrune::clap::ClapPlugin::paramIdFor ("revMode");
    if (decayFirst)
        list.addValue (0, decayId, 7.0);
    // Both events have time 0, so their place in the list is the only difference between the two
    // runs.
    list.addValue (0, modeId, (double)newMode);
    if (! decayFirst)
        list.addValue (0, decayId, 7.0);
    params->flush (plugin, &list.in, &list.out);

    auto& decay = parameter ("revDecay");
    EXPECT_NEAR (decay.convertFrom0to1 (decay.getValue()), 7.0, 1e-4);
    EXPECT_NEAR ((double)state.getProperty (keys[newMode]), 7.0, 1e-6);
    EXPECT_EQ (state.getProperty (keys[oldMode]), oldMemory);
    EXPECT_TRUE (list.pushed.empty()) << "the host was sent a decay of its own mode change";

    // The timer's work is run by hand, because a delayed reaction to the mode change could still
    // bring the remembered decay back.
    ours->timerCallback();
    EXPECT_NEAR (decay.convertFrom0to1 (decay.getValue()), 7.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Orders, ClapModeAndDecayFlush, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "DecayFirst" : "ModeFirst"; });

TEST_F (ClapPluginTest, LatencyChangeWhileActiveGoesThroughRestartAndTheNextActivate)
{
    const auto* latency =
        static_cast<const clapabi::PluginLatency*> (plugin->getExtension (plugin, clapabi::extLatency));
    ASSERT_NE (latency, nullptr);
    ASSERT_TRUE (activate());
    EXPECT_EQ (latency->get (plugin), 0u);

    processor->setLatencySamples (31);
    EXPECT_EQ (host.restartRequests, 1);
    // CLAP lets a plug-in report a new latency only during activate, so while it runs it can do no
    // more than ask for a restart.
    EXPECT_EQ (host.latencyChanges, 0);
    // Setting the same latency again is no change and must not lead to a second request.
    processor->setLatencySamples (31);
    EXPECT_EQ (host.restartRequests, 1);

    deactivate();
    ASSERT_TRUE (activate());
    EXPECT_EQ (host.latencyChanges, 1);
    EXPECT_FALSE (host.latencyChangedOutsideActivate);
    EXPECT_EQ (latency->get (plugin), 31u);

    // A change while inactive needs no restart; the next activate reports it.
    deactivate();
    processor->setLatencySamples (0);
    EXPECT_EQ (host.restartRequests, 1);
    ASSERT_TRUE (activate());
    EXPECT_EQ (host.latencyChanges, 2);
    EXPECT_FALSE (host.latencyChangedOutsideActivate);
    EXPECT_EQ (latency->get (plugin), 0u);
}

TEST_F (ClapPluginTest, RenderModeReachesTheProcessor)
{
    const auto* render = static_cast<const clapabi::PluginRender*> (plugin->getExtension (plugin, clapabi::extRender));
    ASSERT_NE (render, nullptr);
    EXPECT_FALSE (processor->isNonRealtime());
    EXPECT_TRUE (render->set (plugin, clapabi::renderOffline));
    EXPECT_TRUE (processor->isNonRealtime());
    EXPECT_TRUE (render->set (plugin, clapabi::renderRealtime));
    EXPECT_FALSE (processor->isNonRealtime());
}

TEST_F (ClapPluginTest, ProcessorKnowsItRunsAsClap)
{
    EXPECT_EQ (kestrune::pluginFormatName (*processor), "CLAP");
    // JUCE's own wrapper type stays undefined here, so the name "CLAP" cannot be derived from it.
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Undefined);
}
TEST_F (ClapPluginTest, HostTimerAndFdCallbacksRunJuceMessages)
{
    EXPECT_TRUE (host.timerPeriods.empty());
    EXPECT_TRUE (host.fdFlags.empty());
    bool delivered = false;
    // The lambda is only queued here. It runs once JUCE's messages are dispatched, which in this
    // test happens through the host's pump.
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    // The limit of 100 rounds makes a message that never arrives fail the test instead of hanging
    // it.
    for (int i = 0; i < 100 && ! delivered; ++i)
        host.pump (plugin);
    EXPECT_TRUE (delivered);
    EXPECT_FALSE (host.timerPeriods.empty());
    EXPECT_FALSE (host.fdFlags.empty());
}

TEST_F (ClapPluginTest, EditorResizingItselfAsksTheHostForTheNewSize)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    const auto* gui = static_cast<const clapabi::PluginGui*> (plugin->getExtension (plugin, clapabi::extGui));
    ASSERT_NE (gui, nullptr);
    // The last argument is CLAP's floating flag: false asks for an editor to be embedded in a host
    // window.
    ASSERT_TRUE (gui->create (plugin, clapabi::guiApiX11, false));
    auto* editor = processor->getActiveEditor();
    ASSERT_NE (editor, nullptr);

    // A size the host sets is not echoed back as a request.
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->getSize (plugin, &width, &height));
    gui->setSize (plugin, width, height);
    EXPECT_TRUE (host.resizeRequests.empty());

    editor->setSize (editor->getWidth() + 40, editor->getHeight() + 30);
    ASSERT_EQ (host.resizeRequests.size(), 1u);
    // The expected size is read back from the editor, so the check holds even if the editor
    // adjusts the size it was given.
    EXPECT_EQ (host.resizeRequests[0], std::make_pair ((uint32_t)editor->getWidth(), (uint32_t)editor->getHeight()));
    gui->destroy (plugin);
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
}

// Hosts store automation under these ids, so they must never change.
TEST (ClapParamIds, AreFixedHashesOfTheParameterIds)
{
    // The hashes are written out and not computed, so a change to the hash function fails here.
    const std::pair<const char*, clapabi::Id> pinned[] = {
        { "inputGain", 0xb64adeb4u },
        { "bypass", 0x5dcb1cadu },
        { "lpfSlopeB", 0xb0d86fdeu },
    };
    for (const auto& [id, expected] : pinned)
        EXPECT_EQ (kestrune::clap::ClapPlugin::paramIdFor (id), expected) << id;
}
} // namespace
