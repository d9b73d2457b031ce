// Host-thread prepare, release, blocks and state calls against the message thread's timer, IR loads, sound
// restores, decay edits and the editor's snapshot commands.
#include "editor/KestruneAudioProcessorEditor.h"
#include "editor/PerfMeterSource.h"
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kestrune;

namespace
{

void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A host's state save; counts the saves that came back empty.
juce::MemoryBlock hostSave (KestruneAudioProcessor& p, std::atomic<int>& empty)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    if (state.isEmpty())
        ++empty;
    return state;
}

// A host that saves the state and restores the one pick (round, saved) names, 24 times, then raises done.
template <typename Pick>
std::thread hostSavesAndLoads (KestruneAudioProcessor& p, std::atomic<bool>& done, std::atomic<int>& empty, Pick pick)
{
    return std::thread (
        [&p, &done, &empty, pick]
        {
            for (int i = 0; i < 24; ++i)
            {
                const auto state = hostSave (p, empty);
                const juce::MemoryBlock& restored = pick (i, state);
                p.setStateInformation (restored.getData(), (int)restored.getSize());
            }
            done = true;
        });
}

} // namespace

// Meant to be run under ThreadSanitizer as well; without it, it still catches crashes and lost slots.
TEST (ProcessorConcurrency, HostPrepareAndTimerSlotWorkAreSerialised)
{
    KestruneAudioProcessor p;
    const auto catalogue = factoryIrCatalogue();
    ASSERT_GE (catalogue.size(), 4u);
    ASSERT_TRUE (p.loadBuiltInIR (catalogue[0].data, catalogue[0].size, true, catalogue[0].fileName));
    ASSERT_TRUE (p.loadBuiltInIR (catalogue[1].data, catalogue[1].size, false, catalogue[1].fileName));
    p.setTwoIRs (true);
    setParam (p, "mixAB", 50.0f);
    p.editorOpen = true;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    std::atomic<bool> done{ false };
    std::thread host (
        [&]
        {
            juce::MidiBuffer midi;
            for (int i = 0; i < 40; ++i)
            {
                const double rate = i % 2 == 0 ? 44100.0 : 48000.0;
                const int block = i % 3 == 0 ? 256 : 512;
                p.setRateAndBufferSizeDetails (rate, block);
                p.prepareToPlay (rate, block);
                juce::AudioBuffer<float> b (2, block);
                for (int k = 0; k < 4; ++k)
                {
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < block; ++s)
                            b.setSample (c, s, 0.1f * std::sin (0.05f * (float)(s + k * block)));
                    p.processBlock (b, midi);
                }
                setParam (p, "trimOnA", (float)(i % 2));
                if (i % 5 == 4)
                {
                    p.releaseResources();
                    p.reset();
                }
            }
            done = true;
        });

    int round = 0;
    while (! done)
    {
        p.displayDirty = true;
        p.setHeadTrim (round % 2 == 0);
        for (int t = 0; t < 3; ++t)
            p.timerCallback();
        const auto& ir = catalogue[(size_t)(2 + round % 2)];
        p.loadBuiltInIR (ir.data, ir.size, false, ir.fileName);
        if (round % 4 == 0)
            p.applySound (p.captureSound());
        p.autoSetPhaseB();
        ++round;
    }
    host.join();
    EXPECT_GT (round, 0);

    // Afterwards the slots are whole: a prepare, a few ticks and blocks give a finite, audible output.
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    for (int t = 0; t < 4; ++t)
        p.timerCallback();
    EXPECT_TRUE (p.slotReady[0]);
    EXPECT_TRUE (p.slotReady[1]);
    EXPECT_TRUE (p.chain.slots[0].convolverReady);
    EXPECT_FALSE (p.chain.slots[0].pendingSwap);
    EXPECT_FALSE (p.chain.slots[1].pendingSwap);

    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        juce::AudioBuffer<float> b (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                b.setSample (c, s, 0.1f * std::sin (0.05f * (float)(s + k * 512)));
        p.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                ASSERT_TRUE (std::isfinite (b.getSample (c, s)));
        peak = std::max (peak, b.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 1.0e-3f);
}

// Under ThreadSanitizer this catches a tail length that the audio thread writes as a plain value.
TEST (ProcessorConcurrency, TailQueryFromAnotherThreadWhileProcessingSeesWholeValues)
{
    KestruneAudioProcessor p;
    p.setFxOn (true);
    setParam (p, "delayOn", 1.0f);
    setParam (p, "delayRepeats", 50.0f);
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> done{ false };
    std::thread host (
        [&]
        {
            double lowest = 1.0e9;
            while (! done)
                lowest = std::min (lowest, p.getTailLengthSeconds());
            EXPECT_GT (lowest, 0.5);
        });

    // The host's automation reaches the delay on the audio thread, which moves its tail.
    auto* time = p.parameters.getParameter ("delayTime");
    ASSERT_NE (time, nullptr);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 256);
    for (int k = 0; k < 200; ++k)
    {
        time->setValueNotifyingHost ((float)(k % 10) / 10.0f);
        b.clear();
        b.setSample (0, 0, 0.5f);
        p.processBlock (b, midi);
    }
    done = true;
    host.join();
}

// Under ThreadSanitizer this catches the decay memory written on the message thread while a host saves the state.
TEST (ProcessorConcurrency, HostStateSaveWhileTheMessageThreadEditsModeAndDecay)
{
    KestruneAudioProcessor p;
    std::atomic<bool> done{ false };
    std::atomic<int> empty{ 0 };
    std::thread host (
        [&]
        {
            for (int i = 0; i < 40; ++i)
                hostSave (p, empty);
            done = true;
        });

    for (int i = 0; ! done; ++i)
    {
        setParam (p, "revMode", (float)(i % 6));
        if (i % 3 != 0)
            setParam (p, "revDecay", 1.0f + (float)(i % 7));
        if (i % 4 == 0)
            p.timerCallback();
    }
    host.join();
    EXPECT_EQ (empty.load(), 0);

    // Once settled, the mode in use remembers the decay in use.
    p.timerCallback();
    const int mode = p.handledReverbMode.load();
    EXPECT_NEAR (p.rememberedDecayOf (mode), p.parameters.getRawParameterValue ("revDecay")->load(), 1e-4f);
}

// Under ThreadSanitizer this catches history commands that run beside a host's state restore, which resets the
// history on the host's thread.
TEST (ProcessorConcurrency, SnapshotCommandsWhileTheHostLoadsAndSavesState)
{
    const testsupport::TempHome home;
    KestruneAudioProcessor p;
    setParam (p, "gain", -3.0f);
    p.noteSoundChanged();
    juce::MemoryBlock session;
    p.getStateInformation (session);
    KestruneAudioProcessorEditor editor (p);

    std::atomic<bool> done{ false };
    std::atomic<int> empty{ 0 };
    auto host = hostSavesAndLoads (p, done, empty,
                                   [&session] (int i, const juce::MemoryBlock& saved) -> const juce::MemoryBlock&
                                   { return i % 2 == 0 ? session : saved; });

    const juce::KeyPress undo{ 'z', juce::ModifierKeys::commandModifier, 0 };
    const juce::KeyPress redo{ 'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0 };
    for (int i = 0; ! done; ++i)
    {
        setParam (p, "gain", (float)(i % 10) - 5.0f);
        editor.keyPressed (juce::KeyPress ('1' + i % 4, juce::ModifierKeys::noModifiers, 0));
        editor.copyRegister (i % 4, (i + 1) % 4);
        editor.copySnapshotSound (i % 4);
        editor.pasteSnapshotSound ((i + 2) % 4);
        editor.keyPressed (undo);
        editor.keyPressed (redo);
        editor.snapshotMenu (i % 4);
    }
    host.join();
    EXPECT_EQ (empty.load(), 0);

    // The restored session is whole afterwards: saving it again gives a state that restores.
    p.setStateInformation (session.getData(), (int)session.getSize());
    EXPECT_TRUE (p.lastStateLoadSucceeded.load());
    EXPECT_NEAR (p.parameters.getRawParameterValue ("gain")->load(), -3.0f, 1e-4f);
}

// Under ThreadSanitizer this catches the rate and block size that a host's prepare publishes as plain values
// while the editor's timer and the DSP report read them.
TEST (ProcessorConcurrency, HostPrepareWhileTheEditorTimerAndTheDspReportReadTheRate)
{
    const testsupport::TempHome home;
    KestruneAudioProcessor p;
    KestruneAudioProcessorEditor editor (p);
    const kestrune::PerfMeterSource report (p.perfMeter);

    std::atomic<bool> done{ false };
    std::thread host (
        [&]
        {
            for (int i = 0; i < 12; ++i)
            {
                const double rate = i % 2 == 0 ? 44100.0 : 96000.0;
                const int block = i % 2 == 0 ? 256 : 512;
                p.setRateAndBufferSizeDetails (rate, block);
                p.prepareToPlay (rate, block);
            }
            done = true;
        });

    double lastRate = 0.0;
    int lastBlock = 0;
    while (! done)
    {
        editor.timerCallback();
        lastRate = report.sampleRate();
        lastBlock = report.blockSize();
    }
    host.join();
    EXPECT_TRUE (lastRate == 0.0 || lastRate == 44100.0 || lastRate == 96000.0) << lastRate;
    EXPECT_TRUE (lastBlock == 0 || lastBlock == 256 || lastBlock == 512) << lastBlock;
    EXPECT_EQ (report.sampleRate(), 96000.0);
    EXPECT_EQ (report.blockSize(), 512);
}

// Under ThreadSanitizer this catches editor ticks that read the recent list and the settings kept in the state tree
// while a host's state restore replaces them on its own thread.
TEST (ProcessorConcurrency, EditorTimerTicksWhileTheHostLoadsAndSavesState)
{
    const testsupport::TempHome home;
    KestruneAudioProcessor p;
    const auto sessionWith = [&p] (bool on, const juce::StringArray& recent)
    {
        p.setHeadTrim (! on);
        p.setTwoIRs (on);
        p.setAmpOn (on);
        p.setFxOn (on);
        p.noteSoundChanged();
        p.mergeRecentIRs (recent);
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    };
    const auto plain = sessionWith (false, { "/cabs/a/one.wav", "/cabs/a/two.wav" });
    const auto split = sessionWith (true, { "/cabs/b/three.wav" });
    KestruneAudioProcessorEditor editor (p);

    std::atomic<bool> done{ false };
    std::atomic<int> empty{ 0 };
    auto host = hostSavesAndLoads (p, done, empty,
                                   [&plain, &split] (int i, const juce::MemoryBlock&) -> const juce::MemoryBlock&
                                   { return i % 2 == 0 ? plain : split; });

    int ticks = 0;
    for (; ! done; ++ticks)
        editor.timerCallback();
    host.join();
    EXPECT_GT (ticks, 0);
    EXPECT_EQ (empty.load(), 0);

    // The next tick shows the last restore: its settings, and the recent list in the strips' lists.
    editor.timerCallback();
    EXPECT_TRUE (editor.splitButton.getToggleState());
    EXPECT_TRUE (editor.powerAmpButton.getToggleState());
    EXPECT_TRUE (editor.fxButton.getToggleState());
    juce::StringArray listed;
    for (const auto& entry : editor.slots[0].irList)
        if (! entry.builtIn)
            listed.add (entry.path);
    EXPECT_EQ (listed, p.userIRs);
    EXPECT_EQ (listed[0], "/cabs/b/three.wav");
    for (const auto& slot : editor.slots)
        EXPECT_FALSE (slot.display.headTrim);
}
