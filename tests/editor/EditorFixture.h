// A processor and its editor for one test, with HOME (and so the preferences file) in a fresh folder.
#pragma once

#include "editor/KestruneAudioProcessorEditor.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace editortest
{
// Owns the processor, editor and window of one test. A test calls open(), which makes a VST3
// processor if there is none, or makeProcessor() first to choose the wrapper or prepare settings.
class EditorFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The window shows an editor it does not own, and the editor refers to the processor, so
        // they go in this order. The wrapper type is static in JUCE and would otherwise carry over
        // to the next test.
        window.reset();
        editor.reset();
        processor.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    KestruneAudioProcessor&
    makeProcessor (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
    {
        // Must come before construction, because the AudioProcessor constructor reads it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        processor = std::make_unique<KestruneAudioProcessor>();
        return *processor;
    }

    KestruneAudioProcessorEditor& open()
    {
        if (processor == nullptr)
            makeProcessor();
        editor = std::make_unique<KestruneAudioProcessorEditor> (*processor);
        return *editor;
    }

    juce::PropertiesFile& settings()
    {
        if (processor == nullptr)
            makeProcessor();
        auto* file = processor->preferences->getUserSettings();
        EXPECT_NE (file, nullptr);
        return *file;
    }

    void setParameter (const juce::String& id, float normalised)
    {
        auto* parameter = processor->parameters.getParameter (id);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (normalised);
    }

    void tick (int count = 1)
    {
        // Calls the timer's code directly, so a test need not wait for the timer. An editor must
        // be open.
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    // Puts the editor on the test display inside a window of its own and lets the message loop settle.
    juce::DocumentWindow& showInWindow()
    {
        window = std::make_unique<juce::DocumentWindow> ("test", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        settle();
        return *window;
    }

    static void settle (int ms = 100)
    {
        // The condition never holds, so the time limit alone ends the wait.
        testsupport::pumpUntil ([] { return false; }, ms);
    }

    // Declared first and so destroyed last, after the processor that uses the preferences in it.
    testsupport::TempHome home;
    std::unique_ptr<KestruneAudioProcessor> processor;
    std::unique_ptr<KestruneAudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace editortest
