// Processor settings, listener and timer: decay memory, trim and display scheduling, counters, sound capture and apply.
#include "BareSound.h"
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"
#include "state/LegacyState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace kestrune;

namespace
{

constexpr double rate = 48000.0;

// The parameter's listeners run on the calling thread. That is why some tests below call this from
// a std::thread: it makes the same edit arrive off the message thread.
void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the value in the parameter's own units, not the 0 to 1 form. The id must exist, because an
// unknown one gives a null pointer here.
float paramValue (KestruneAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Counts property changes of the state tree.
struct PropertyCounter : juce::ValueTree::Listener
{
    // The listener is registered on the member, not on the constructor's argument: JUCE ties
    // listeners to one ValueTree object, and the argument is gone once the constructor returns.
    explicit PropertyCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~PropertyCounter() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        // The filter leaves out other settings and the parameters' own "value" properties.
        // ValueTree sends no callback for a write that changes nothing, so this counts real
        // changes of the decay memory.
        if (id.toString().startsWith ("revDecay"))
            ++count;
    }
    juce::ValueTree tree;
    int count = 0;
};

// The edits a host is told about, played back into the parameters at the host's next state call, as a host that
// queues the plug-in's edits does. Edits made while the plug-in restores a state are not sent.
struct QueuingHost : juce::AudioProcessorListener
{
    explicit QueuingHost (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~QueuingHost() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (! quiet)
            queued.emplace_back (index, value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void flush()
    {
        // Setting a value notifies this same listener, so without the quiet flag each played-back
        // edit would be queued again.
        const juce::ScopedValueSetter<bool> echo (quiet, true);
        // The queue is emptied before the first value is applied, and the loop walks over the list
        // taken out. Edits go back in the order they came, so the last one for a parameter wins.
        for (const auto& [index, value] : std::exchange (queued, {}))
            processor.getParameters()[index]->setValueNotifyingHost (value);
    }

    // The flush comes first, so the saved state holds the edits the host was still queuing.
    std::string save()
    {
        flush();
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block.toString().toStdString();
    }

    // The order matters: the queue is flushed, then the callback runs, then the state is read. The
    // callback lets a test place a timer tick between the flush and the restore.
    void load (const std::string& text, const std::function<void()>& beforeThePlugInReadsIt)
    {
        flush();
        beforeThePlugInReadsIt();
        const juce::ScopedValueSetter<bool> restoring (quiet, true);
        processor.setStateInformation (text.data(), (int)text.size());
    }

    // Looks only at edits still in the queue, so it must be asked before the next flush, save or
    // load.
    bool toldAbout (int index) const
    {
        return std::any_of (queued.begin(), queued.end(), [index] (const auto& e) { return e.first == index; });
    }

    juce::AudioProcessor& processor;
    // Parameter index and normalised value, oldest first.
    std::vector<std::pair<int, float>> queued;
    bool quiet = false;
};

// Each test gets a new processor with the bare sound, in reverb mode 0 with a decay of 2.0, and
// calls timerCallback by hand, so the number of ticks between two steps is exact.
class ProcessorSettings : public ::testing::Test
{
protected:
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    void SetUp() override { testsupport::startFromBareSound (*processor); }
    std::vector<FactoryIr> catalogue = factoryIrCatalogue();

    void prepare()
    {
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
    }

    void loadFactory (int slot, int index)
    {
        const auto& ir = catalogue[(size_t)index];
        ASSERT_TRUE (processor->loadBuiltInIR (ir.data, ir.size, slot == 0, ir.fileName));
    }

    // Both slots loaded with two IRs in use at half mix: the display has something to show.
    void readyForDisplay()
    {
        loadFactory (0, 0);
        loadFactory (1, 3);
        processor->setTwoIRs (true);
        setParam (*processor, "mixAB", 50.0f);
        processor->editorOpen = true;
        prepare();
        // The display work is spread over several ticks, so four of them let it finish before a
        // test takes its starting generation.
        for (int i = 0; i < 4; ++i)
            processor->timerCallback();
    }
};

} // namespace

TEST_F (ProcessorSettings, ModeChangeRecallsEachModesRememberedDecay)
{
    processor->parameters.state.setProperty ("revDecayHall", 5.0, nullptr);
    // On the message thread the recall happens inside this call, so no tick is needed before the
    // checks.
    setParam (*processor, "revMode", 1.0f);
    EXPECT_NEAR (paramValue (*processor, "revDecay"), 5.0f, 1e-5f);
    EXPECT_EQ (processor->handledReverbMode.load(), 1);
    EXPECT_DOUBLE_EQ ((double)processor->parameters.state.getProperty ("revDecayHall"), 5.0) << "memory untouched";

    // Plate still recalls 2.0 although 5.0 was in use until now: the decay recalled for Hall must
    // not be stored as Plate's.
    setParam (*processor, "revMode", 0.0f);
    EXPECT_NEAR (paramValue (*processor, "revDecay"), 2.0f, 1e-5f);
    EXPECT_DOUBLE_EQ ((double)processor->parameters.state.getProperty ("revDecayPlate"), 2.0);
}

TEST_F (ProcessorSettings, MovedDecayIsRememberedForItsModeOnce)
{
    // The mode is changed before the counter is attached, so that only the decay edit is counted.
    setParam (*processor, "revMode", 3.0f);
    PropertyCounter counter (processor->parameters.state);
    setParam (*processor, "revDecay", 4.0f);
    EXPECT_NEAR ((double)processor->parameters.state.getProperty ("revDecayRoom"), 4.0, 1e-5);
    EXPECT_NEAR (processor->rememberedDecay[3].load(), 4.0f, 1e-5f);
    EXPECT_EQ (counter.count, 1);

    // Neither setting the same decay again nor an explicit sync may touch the tree, and the
    // memories of the other modes stay as they were.
    setParam (*processor, "revDecay", 4.0f);
    processor->syncReverbDecay();
    EXPECT_EQ (counter.count, 1) << "the stored value is not written again";
    EXPECT_DOUBLE_EQ ((double)processor->parameters.state.getProperty ("revDecayHall"), 3.5);
}

TEST_F (ProcessorSettings, ModeChangeOffTheMessageThreadWaitsForTheTimer)
{
    processor->parameters.state.setProperty ("revDecayHall", 6.0, nullptr);
    // The join makes the edit complete before the checks. Off the message thread it only raises
    // the pending flag: the handled mode stays 0 and the decay stays 2.0 until the timer does the
    // recall.
    std::thread host ([this] { setParam (*processor, "revMode", 1.0f); });
    host.join();
    EXPECT_TRUE (processor->decayCheckPending.load());
    EXPECT_EQ (processor->handledReverbMode.load(), 0);
    EXPECT_NEAR (paramValue (*processor, "revDecay"), 2.0f, 1e-5f);

    processor->timerCallback();
    EXPECT_FALSE (processor->decayCheckPending.load());
    EXPECT_EQ (processor->handledReverbMode.load(), 1);
    EXPECT_NEAR (paramValue (*processor, "revDecay"), 6.0f, 1e-5f);
}

// How a decay reaches the processor together with a host's mode change (Hall remembers 5.0).
enum class DecayArrival
{
    inTheSameHostCall,    // mode and decay automated in one block
    fromTheHostAfterward, // a later block moves the decay before the timer ticks
    fromTheEditorAfterward
};

class DecayWithModeChange : public ProcessorSettings, public ::testing::WithParamInterface<DecayArrival>
{
};

// The names are picked by the enum's numeric value, so they must stay in the order of
// DecayArrival.
static std::string arrivalName (const ::testing::TestParamInfo<DecayArrival>& info)
{
    const char* const names[]{ "InTheSameHostCall", "FromTheHostAfterward", "FromTheEditorAfterward" };
    return names[(int)info.param];
}

TEST_P (DecayWithModeChange, KeepsTheArrivedDecayOnTheAudioAndTimerPathsAndRemembersIt)
{
    // The remembered decay is held twice, as a property of the state tree and as an atomic, and
    // the test seeds both so that they agree on 5.0.
    processor->parameters.state.setProperty ("revDecayHall", 5.0, nullptr);
    processor->rememberedDecay[1] = 5.0f;
    const auto arrival = GetParam();
    std::thread automation (
        [&]
        {
            // In the first case both values arrive before any check or tick. In the other two only
            // the mode changes here, and the decay follows after the join.
            setParam (*processor, "revMode", 1.0f);
            if (arrival == DecayArrival::inTheSameHostCall)
                setParam (*processor, "revDecay", 7.0f);
        });
    automation.join();
    if (arrival == DecayArrival::fromTheHostAfterward)
    {
        // The parameter itself still holds 2.0 here. The audio path already answers with Hall's
        // remembered 5.0, without waiting for the timer.
        EXPECT_EQ (processor->blockReverbDecay (1, processor->snapshotSettings().fx.reverbDecay), 5.0f)
            << "the mode change alone plays the remembered decay";
        std::thread later ([&] { setParam (*processor, "revDecay", 7.0f); });
        later.join();
    }
    if (arrival == DecayArrival::fromTheEditorAfterward)
        setParam (*processor, "revDecay", 7.0f);

    // 7.0 goes through the 0 to 1 range and back and may return slightly different, so the exact
    // comparisons below use the value read back.
    const auto decay = paramValue (*processor, "revDecay");
    ASSERT_NEAR (decay, 7.0f, 1e-4f);
    EXPECT_EQ (processor->blockReverbDecay (1, processor->snapshotSettings().fx.reverbDecay), decay)
        << "the audio path plays the arrived decay before the timer has run";

    // The listener is attached only now, so the edits made above are not in its queue and anything
    // found there comes from the timer tick.
    QueuingHost host (*processor);
    processor->timerCallback();
    EXPECT_EQ (paramValue (*processor, "revDecay"), decay) << "the timer rewrote the host's decay";
    EXPECT_EQ (processor->handledReverbMode.load(), 1);
    EXPECT_FALSE (host.toldAbout (param::revDecay)) << "the host's automation lane was written";
    EXPECT_NEAR ((double)processor->parameters.state.getProperty ("revDecayHall"), decay, 1e-6);
    EXPECT_EQ (processor->blockReverbDecay (1, processor->snapshotSettings().fx.reverbDecay), decay);
}

INSTANTIATE_TEST_SUITE_P (Arrivals, DecayWithModeChange,
                          ::testing::Values (DecayArrival::inTheSameHostCall, DecayArrival::fromTheHostAfterward,
                                             DecayArrival::fromTheEditorAfterward),
                          arrivalName);

// A host's batch outside processing (a CLAP flush) on the message thread: Hall remembers 5.0.
enum class BatchContent
{
    decayThenMode,
    modeThenDecay,
    modeAlone
};

// Checks that values set inside one ParameterBatch are judged together at its end. On its own, a
// decay moved while Plate is the handled mode would be remembered for Plate, even if the change to
// Hall came right after it.
class ModeAndDecayInOneBatch : public ProcessorSettings, public ::testing::WithParamInterface<BatchContent>
{
protected:
    // As a plug-in wrapper applies a host's value: the listeners hear of it, the host is not told.
    void setFromHost (const char* id, float value)
    {
        auto* param = processor->parameters.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        const auto normalised = param->convertTo0to1 (value);
        // Setting the value and sending the message are separate steps here, in place of
        // setValueNotifyingHost, which the helper above uses for edits made by the plug-in.
        param->setValue (normalised);
        param->sendValueChangedMessageToListeners (normalised);
    }
};

static std::string batchName (const ::testing::TestParamInfo<BatchContent>& info)
{
    const char* const names[]{ "DecayThenMode", "ModeThenDecay", "ModeAlone" };
    return names[(int)info.param];
}

TEST_P (ModeAndDecayInOneBatch, IsOneChangeWhateverTheOrder)
{
    const int oldMode = processor->handledReverbMode.load();
    // The batch must bring a real mode change, so the starting mode may not already be Hall.
    ASSERT_NE (oldMode, 1);
    // The keys are listed by mode number, so keys[1] is Hall and keys[oldMode] the memory that
    // must not move.
    const char* const keys[]{ "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                              "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
    const auto oldMemory = processor->parameters.state.getProperty (keys[oldMode]);
    processor->parameters.state.setProperty ("revDecayHall", 5.0, nullptr);
    processor->rememberedDecay[1] = 5.0f;
    const auto content = GetParam();

    QueuingHost host (*processor);
    {
        // The batch lasts as long as this object, so the inner scope matters: the checks below run
        // after its destructor.
        const KestruneAudioProcessor::ParameterBatch batch (*processor);
        if (content == BatchContent::decayThenMode)
            setFromHost ("revDecay", 7.0f);
        setFromHost ("revMode", 1.0f);
        if (content == BatchContent::modeThenDecay)
            setFromHost ("revDecay", 7.0f);
    }

    // A decay sent by the host wins over the memory in either order, giving 7.0. With the mode
    // alone, Hall's remembered 5.0 is recalled.
    const float expected = content == BatchContent::modeAlone ? 5.0f : 7.0f;
    EXPECT_NEAR (paramValue (*processor, "revDecay"), expected, 1e-4f);
    EXPECT_NEAR ((double)processor->parameters.state.getProperty ("revDecayHall"), expected, 1e-6);
    EXPECT_EQ (processor->parameters.state.getProperty (keys[oldMode]), oldMemory) << "the old mode's memory moved";
    // The listeners of the host's own values tell the host as well; a decay other than its own is the plug-in's.
    const auto* decay = processor->parameters.getParameter ("revDecay");
    // The queue holds normalised values, so each is converted back before it is compared with 7.0.
    // A recall to 5.0 differs by far more than the tolerance, while the host's own value differs
    // only by rounding.
    const bool toldAnother = std::any_of (host.queued.begin(), host.queued.end(),
                                          [decay] (const auto& e)
                                          {
                                              return e.first == param::revDecay &&
                                                     std::abs (decay->convertFrom0to1 (e.second) - 7.0f) > 1e-4f;
                                          });
    EXPECT_EQ (toldAnother, content == BatchContent::modeAlone) << "only a recalled decay is the plug-in's own edit";

    // The batch has to leave nothing for the timer, so a tick must change neither the parameter
    // nor the decay the audio path uses.
    processor->timerCallback();
    EXPECT_NEAR (paramValue (*processor, "revDecay"), expected, 1e-4f) << "the timer changed the batch's result";
    EXPECT_NEAR (processor->blockReverbDecay (1, processor->snapshotSettings().fx.reverbDecay), expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Contents, ModeAndDecayInOneBatch,
                          ::testing::Values (BatchContent::decayThenMode, BatchContent::modeThenDecay,
                                             BatchContent::modeAlone),
                          batchName);

// When the timer runs while a host saves and restores a state it has just taken (Hall remembers 5.0).
enum class TickAt
{
    betweenSaveAndRestore,
    insideTheHostsRestore, // after the host flushed its queue, before the plug-in reads the state
    afterTheRestore
};

class DecayRoundTrip : public ProcessorSettings, public ::testing::WithParamInterface<TickAt>
{
};

static std::string tickName (const ::testing::TestParamInfo<TickAt>& info)
{
    const char* const names[]{ "BetweenSaveAndRestore", "InsideTheHostsRestore", "AfterTheRestore" };
    return names[(int)info.param];
}

// The state is saved while the parameter still holds 2.0 and Hall's 5.0 waits to be recalled.
// Wherever the tick falls, the restored processor has to end with the same bytes and a decay of
// 5.0.
TEST_P (DecayRoundTrip, SaveRestoreSaveIsByteIdenticalWithAModeChangeWaitingForTheTimer)
{
    processor->parameters.state.setProperty ("revDecayHall", 5.0, nullptr);
    std::thread automation ([&] { setParam (*processor, "revMode", 1.0f); });
    automation.join();
    ASSERT_TRUE (processor->decayCheckPending.load());

    QueuingHost host (*processor);
    // Runs the timer only at the moment this case is about, so the steps below read the same for
    // all three cases.
    const auto tickAt = [this, at = GetParam()] (TickAt when)
    {
        if (at == when)
            processor->timerCallback();
    };

    const auto saved = host.save();
    tickAt (TickAt::betweenSaveAndRestore);
    host.load (saved, [&] { tickAt (TickAt::insideTheHostsRestore); });
    tickAt (TickAt::afterTheRestore);
    // This extra tick runs in each case, so work left over by the restore would show in the second
    // save.
    processor->timerCallback();
    EXPECT_EQ (host.save(), saved);
    EXPECT_NEAR (paramValue (*processor, "revDecay"), 5.0f, 1e-4f) << "the decay the saved sound played";
}

INSTANTIATE_TEST_SUITE_P (Ticks, DecayRoundTrip,
                          ::testing::Values (TickAt::betweenSaveAndRestore, TickAt::insideTheHostsRestore,
                                             TickAt::afterTheRestore),
                          tickName);

TEST_F (ProcessorSettings, RememberedDecayFallsBackAndClamps)
{
    auto& state = processor->parameters.state;
    // Mode 5 holds NaN and mode 2 has no entry, so they fall back to their own defaults, 2.6 and
    // 0.8. Mode 3 holds a real number out of range, so 40 is clamped to 10 and not replaced. A
    // mode number below 0 is read as mode 0.
    state.setProperty ("revDecaySpring", std::numeric_limits<double>::quiet_NaN(), nullptr);
    state.setProperty ("revDecayRoom", 40.0, nullptr);
    state.removeProperty ("revDecayAmbience", nullptr);
    EXPECT_FLOAT_EQ (processor->rememberedDecayOf (5), 2.6f);
    EXPECT_FLOAT_EQ (processor->rememberedDecayOf (3), 10.0f);
    EXPECT_FLOAT_EQ (processor->rememberedDecayOf (2), 0.8f);
    EXPECT_FLOAT_EQ (processor->rememberedDecayOf (-4), processor->rememberedDecayOf (0));
}

TEST_F (ProcessorSettings, FilterChangesAreShownTwoTicksAfterTheLastOne)
{
    readyForDisplay();
    const int before = processor->irResponseGeneration;
    ASSERT_FALSE (processor->irResponse.empty());

    // Each change restarts the wait, and both slots share it. The tick after the last change sees
    // it, the next one still waits, and the one after that updates the curve, so three edits cost
    // one update.
    setParam (*processor, "hpfOnA", 1.0f);
    processor->timerCallback();
    setParam (*processor, "hpfFreqA", 120.0f);
    processor->timerCallback();
    setParam (*processor, "lpfOnB", 1.0f);
    processor->timerCallback();
    EXPECT_EQ (processor->irResponseGeneration.load(), before);
    processor->timerCallback();
    EXPECT_EQ (processor->irResponseGeneration.load(), before);
    processor->timerCallback();
    EXPECT_EQ (processor->irResponseGeneration.load(), before + 1);
    // Further ticks without a change must not compute the curve again.
    for (int i = 0; i < 5; ++i)
        processor->timerCallback();
    EXPECT_EQ (processor->irResponseGeneration.load(), before + 1);
}

TEST_F (ProcessorSettings, ClosedEditorClearsTheCurveOnceAndThenStaysQuiet)
{
    readyForDisplay();
    const int before = processor->irResponseGeneration;
    // Closing the editor empties the curve, which counts as one generation so that readers notice.
    // The later filter edit finds it already empty and must not count again.
    processor->editorOpen = false;
    setParam (*processor, "lpfOnA", 1.0f);
    for (int i = 0; i < 3; ++i)
        processor->timerCallback();
    EXPECT_TRUE (processor->irResponse.empty());
    EXPECT_EQ (processor->irResponseGeneration.load(), before + 1);

    setParam (*processor, "lpfFreqA", 5000.0f);
    for (int i = 0; i < 3; ++i)
        processor->timerCallback();
    EXPECT_EQ (processor->irResponseGeneration.load(), before + 1);
}

TEST_F (ProcessorSettings, HeadTrimReprepareWaitsForThePrepareAndThenTheNextTick)
{
    loadFactory (0, 0);
    // The head trim applies to both slots, so both are marked, although only the first holds an
    // IR.
    processor->setHeadTrim (false);
    EXPECT_FALSE (processor->isHeadTrim());
    processor->timerCallback();
    EXPECT_TRUE (processor->trimDirty[0].load()) << "nothing happens before the first prepare";
    EXPECT_TRUE (processor->trimDirty[1].load());

    prepare();
    // The prepare already uses the new setting, so the start is 0. The flags are still up at this
    // point and are lowered by the tick that follows.
    const auto onsetTrimmed = processor->chain.slots[0].rawIr.cachedStart;
    EXPECT_EQ (onsetTrimmed, 0) << "prepared without the head trim";
    processor->timerCallback();
    EXPECT_FALSE (processor->trimDirty[0].load());
    EXPECT_FALSE (processor->trimDirty[1].load());

    // Unlike the head trim, this switch belongs to one slot and may mark only that one.
    setParam (*processor, "trimOnA", 1.0f);
    EXPECT_TRUE (processor->trimDirty[0].load());
    EXPECT_FALSE (processor->trimDirty[1].load());
}

TEST_F (ProcessorSettings, SettersUpdateMirrorsLatencyAndFlags)
{
    // The flag is lowered first, so that finding it raised below can only come from the setter.
    processor->displayDirty = false;
    processor->setTwoIRs (true);
    EXPECT_TRUE (processor->twoIRs.load());
    EXPECT_TRUE (processor->isTwoIRs());
    EXPECT_TRUE (processor->displayDirty.load());

    // The latency follows the amp switch both ways without a prepare in between.
    EXPECT_EQ (processor->getLatencySamples(), 0);
    processor->setAmpOn (true);
    EXPECT_TRUE (processor->ampOn.load());
    EXPECT_EQ (processor->getLatencySamples(), 31);
    processor->setAmpOn (false);
    EXPECT_EQ (processor->getLatencySamples(), 0);

    processor->setFxOn (true);
    EXPECT_TRUE (processor->fxOn.load());
    EXPECT_TRUE (processor->isFxOn());
}

TEST_F (ProcessorSettings, AccessorsClampAndFallBack)
{
    auto& state = processor->parameters.state;
    // The property is written straight into the tree, past any setter, so the getter has to do the
    // limiting: 7 becomes 2 and -1 becomes 0.
    for (const auto [stored, expected] : { std::pair{ 7, 2 }, std::pair{ -1, 0 }, std::pair{ 1, 1 } })
    {
        state.setProperty ("inputSource", stored, nullptr);
        EXPECT_EQ (processor->getInputSource(), expected) << stored;
    }
    // With the properties gone, as in a state that lacks them, the head trim reads as on and the
    // other switches as off.
    for (const auto* key : { "inputSource", "headTrim", "twoIRs", "ampOn", "fxOn" })
        state.removeProperty (key, nullptr);
    EXPECT_EQ (processor->getInputSource(), 0);
    EXPECT_TRUE (processor->isHeadTrim());
    EXPECT_FALSE (processor->isTwoIRs());
    EXPECT_FALSE (processor->isAmpOn());
    EXPECT_FALSE (processor->isFxOn());
}

TEST_F (ProcessorSettings, StandaloneTempoIsClampedAndOnlyTheApplicationPlaysIt)
{
    // 300 and 10 are pulled to the limits 240 and 40. NaN compares false with both limits and so
    // needs its own rule, which gives 120.
    for (const auto [bpm, expected] : { std::pair{ 300.0, 240.0 }, std::pair{ 10.0, 40.0 },
                                        std::pair{ std::nan (""), 120.0 }, std::pair{ 97.5, 97.5 } })
    {
        processor->setStandaloneTempo (bpm);
        EXPECT_EQ (processor->standaloneTempo.load(), expected) << bpm;
        EXPECT_EQ (processor->effectiveTempo.load(), 120.0) << "a plug-in keeps the host's tempo";
    }
    // Only the flag is changed on the same processor, which shows that it alone decides whether
    // the tempo takes effect.
    processor->isStandalone = true;
    processor->setStandaloneTempo (90.0);
    EXPECT_EQ (processor->effectiveTempo.load(), 90.0);
}

TEST_F (ProcessorSettings, ClearingSlotIIEmptiesItAndCountsAsAnIrChange)
{
    loadFactory (1, 2);
    ASSERT_TRUE (processor->slotReady[1]);
    const int before = processor->irGeneration;
    // Clearing has to undo all that loading set up: the ready flag, the source, the raw samples
    // and the tail. A tail left behind would still be counted for a slot that plays nothing.
    processor->clearSlotB();
    EXPECT_FALSE (processor->slotReady[1]);
    EXPECT_TRUE (processor->slotSources[1].isEmpty());
    EXPECT_FALSE (processor->chain.slots[1].rawIr.holdsSamples());
    EXPECT_EQ (processor->chain.slotTailSeconds (1), 0.0);
    EXPECT_EQ (processor->irGeneration.load(), before + 1);
    EXPECT_TRUE (processor->displayDirty.load());
}

TEST_F (ProcessorSettings, CapturedSoundAppliesBackWithItsSettingsAndSlots)
{
    loadFactory (0, 1);
    processor->setAmpOn (true);
    processor->setTwoIRs (true);
    // These two are written to the tree directly, so the capture must read them from there.
    processor->parameters.state.setProperty ("inputSource", 2, nullptr);
    processor->parameters.state.setProperty ("revDecayHall", 7.0, nullptr);
    setParam (*processor, "gain", -6.0f);
    const auto sound = processor->captureSound();
    EXPECT_TRUE (sound.slots[0].isReady());
    EXPECT_TRUE (sound.slots[1].isEmpty());

    // A second processor starts from its own defaults, so the values checked below can only have
    // come with the sound. Its atomics and latency must follow as well, not just the tree.
    KestruneAudioProcessor other;
    other.applySound (sound);
    EXPECT_TRUE (other.ampOn.load());
    EXPECT_TRUE (other.twoIRs.load());
    EXPECT_EQ (other.inputSource.load(), 2);
    EXPECT_EQ (other.getLatencySamples(), 31);
    EXPECT_NEAR (other.rememberedDecay[1].load(), 7.0f, 1e-6f);
    EXPECT_NEAR (paramValue (other, "gain"), -6.0f, 1e-4f);
    EXPECT_TRUE (other.slotReady[0]);
    EXPECT_EQ (other.slotSources[0], sound.slots[0]);
    EXPECT_TRUE (other.legacyBaseline.isEmpty()) << "a current sound is no legacy baseline";

    // Turning the amp off by a restore reports latency 0 again.
    auto off = sound;
    // Copies of a ValueTree share their data, so without createCopy the edit below would also
    // change the first sound.
    off.params = sound.params.createCopy();
    off.params.setProperty ("ampOn", false, nullptr);
    other.applySound (off);
    EXPECT_EQ (other.getLatencySamples(), 0);
}

TEST_F (ProcessorSettings, UnknownParametersAreDroppedAndTheFirstLegacyBaselineKept)
{
    auto sound = processor->captureSound();
    juce::ValueTree stray ("PARAM");
    stray.setProperty ("id", "noSuchThing", nullptr);
    stray.setProperty ("value", 1.0, nullptr);
    // The stray entry goes into the capture, not into the processor. applySound must drop it from
    // its own copy and leave the caller's tree whole.
    sound.params.appendChild (stray, nullptr);

    processor->applySound (sound);
    EXPECT_FALSE (processor->parameters.state.getChildWithProperty ("id", "noSuchThing").isValid());
    EXPECT_TRUE (sound.params.getChildWithProperty ("id", "noSuchThing").isValid()) << "the capture is not altered";
    const auto baseline = processor->legacyBaseline;
    // The hash covers the sound with the unknown entry still in it, so it has to be taken before
    // the entry is dropped.
    EXPECT_EQ (baseline, legacySoundHash (sound)) << "the legacy hash of the sound before the removal";

    auto second = processor->captureSound();
    // A ValueTree node can have only one parent, and stray already sits in the first sound, so the
    // second needs a node of its own.
    auto another = stray.createCopy();
    another.setProperty ("id", "alsoUnknown", nullptr);
    second.params.appendChild (another, nullptr);
    processor->applySound (second);
    // The second sound has an unknown entry too and would hash differently, but a baseline that is
    // already set stays.
    EXPECT_EQ (processor->legacyBaseline, baseline);
}

// Every value the host is told.
struct HostValues : juce::AudioProcessorListener
{
    explicit HostValues (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostValues() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override { told.push_back (value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::AudioProcessor& processor;
    std::vector<float> told;
};

TEST_F (ProcessorSettings, ValuesThatAreNotNumbersTakeTheirDefaultsAndNeverReachTheHost)
{
    // Both start away from their default of 0, so a value that was merely left alone would fail
    // the checks below.
    setParam (*processor, "gain", -6.0f);
    setParam (*processor, "mixAB", 40.0f);
    auto sound = processor->captureSound();
    // The values are text, as read from a stored state, and "1e999" overflows to infinity when
    // parsed. The last entry is the contrast: 5000 is a real number beyond the range, so it is
    // clamped to 800 and not reset to a default.
    const std::pair<const char*, const char*> values[] = { { "gain", "nan" },      { "mixAB", "-nan" },
                                                           { "tubeDrive", "inf" }, { "lpfFreqA", "1e999" },
                                                           { "revMode", "nan" },   { "hpfOnA", "nan" },
                                                           { "hpfFreqA", "5000" } };
    for (const auto& [id, text] : values)
        sound.params.getChildWithProperty ("id", id).setProperty ("value", text, nullptr);
    // The decay memory and the input source are properties of the tree itself, not parameters, and
    // need the same care: they become 3.5 and 0.
    sound.params.setProperty ("revDecayHall", "nan", nullptr);
    sound.params.setProperty ("inputSource", std::numeric_limits<double>::quiet_NaN(), nullptr);

    // The listener is attached after the setup, so it records only what applySound sends.
    HostValues host (*processor);
    processor->applySound (sound);
    for (const auto v : host.told)
        EXPECT_TRUE (std::isfinite (v));
    // This covers the parameters without a check of their own below, such as revMode and hpfOnA.
    for (auto* p : processor->getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue())) << p->getName (40);
    EXPECT_FLOAT_EQ (paramValue (*processor, "gain"), 0.0f);
    EXPECT_FLOAT_EQ (paramValue (*processor, "mixAB"), 0.0f);
    EXPECT_FLOAT_EQ (paramValue (*processor, "tubeDrive"), 5.0f);
    EXPECT_FLOAT_EQ (paramValue (*processor, "lpfFreqA"), 7000.0f);
    EXPECT_FLOAT_EQ (paramValue (*processor, "hpfFreqA"), 800.0f);
    EXPECT_FLOAT_EQ (processor->rememberedDecayOf (1), 3.5f);
    EXPECT_EQ (processor->getInputSource(), 0);
}

TEST_F (ProcessorSettings, ApplyingASoundDoesNotRunTheDecayMemory)
{
    auto sound = processor->captureSound();
    sound.params.setProperty ("revDecayHall", 9.0, nullptr);
    // This handle shares its data with the captured sound, so setting its value edits the sound.
    auto mode = sound.params.getChildWithProperty ("id", "revMode");
    ASSERT_TRUE (mode.isValid());
    mode.setProperty ("value", 1.0, nullptr);
    // Stands for a mode change still waiting for the timer. Applying a sound must cancel it, or
    // the next tick could replace the sound's decay of 2.0 with the 9.0 remembered for Hall.
    processor->decayCheckPending = true;

    processor->applySound (sound);
    EXPECT_FALSE (processor->decayCheckPending.load());
    EXPECT_EQ (processor->handledReverbMode.load(), 1);
    EXPECT_NEAR (paramValue (*processor, "revDecay"), 2.0f, 1e-5f) << "the sound's own decay stays";
    EXPECT_NEAR (processor->rememberedDecay[1].load(), 9.0f, 1e-6f);
}

TEST_F (ProcessorSettings, TimerHandsOverAnIrThatArrivedDuringASwap)
{
    // The prepare comes first here, so the IRs arrive while the convolver is already set up and
    // must go in through a swap.
    prepare();
    loadFactory (0, 0);
    ASSERT_EQ (processor->chain.slots[0].convolver.getSwapState(), PartitionedConvolver::Requested);
    // The convolver takes one swap at a time. The first IR still waits for a block, so the second
    // is kept in the slot and marked as pending.
    loadFactory (0, 1);
    EXPECT_TRUE (processor->chain.slots[0].pendingSwap) << "refused while the first swap waits";

    processor->timerCallback();
    EXPECT_TRUE (processor->chain.slots[0].pendingSwap) << "still refused: no block has run the swap";

    juce::MidiBuffer midi;
    // Only processed blocks advance a swap. These 20 blocks are 10240 samples, about 213 ms, which
    // is well beyond its 50 ms.
    for (int i = 0; i < 20; ++i)
    {
        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        processor->processBlock (b, midi);
    }
    ASSERT_EQ (processor->chain.slots[0].convolver.getSwapState(), PartitionedConvolver::Idle);
    // Now that the convolver is idle, the tick hands over the second IR. The slot's mark goes
    // down, and the convolver again waits for a block.
    processor->timerCallback();
    EXPECT_FALSE (processor->chain.slots[0].pendingSwap);
    EXPECT_EQ (processor->chain.slots[0].convolver.getSwapState(), PartitionedConvolver::Requested);
}
