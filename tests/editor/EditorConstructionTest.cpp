// The editor after construction: every control bound to its parameter, rows hidden until the settings show them.
#include "EditorFixture.h"

namespace
{
using editortest::EditorFixture;
using Editor = KestruneAudioProcessorEditor;

// Pairs a parameter ID with a function that finds its control in whichever editor it is given, so
// the table can be built without an editor and keeps no reference to a closed one.
struct Binding
{
    const char* parameterId;
    std::function<juce::Component&(Editor&)> control;
};

// A row needs a control that shownValue can read, and an ID may appear only once, because the test
// below tells rows apart by it.
std::vector<Binding> bindings()
{
    return {
        { "inputGain", [] (Editor& e) -> juce::Component& { return e.inputFader; } },
        { "gain", [] (Editor& e) -> juce::Component& { return e.outputFader; } },
        { "mixAB", [] (Editor& e) -> juce::Component& { return e.mixSlider; } },
        { "bypass", [] (Editor& e) -> juce::Component& { return e.bypassButton; } },
        { "tight", [] (Editor& e) -> juce::Component& { return e.tightKnob; } },
        { "tubeDepth", [] (Editor& e) -> juce::Component& { return e.depthKnob; } },
        { "presence", [] (Editor& e) -> juce::Component& { return e.presenceKnob; } },
        { "tubeDrive", [] (Editor& e) -> juce::Component& { return e.volumeKnob; } },
        { "chorusOn", [] (Editor& e) -> juce::Component& { return e.blockSwitches[0]; } },
        { "delayOn", [] (Editor& e) -> juce::Component& { return e.blockSwitches[1]; } },
        { "revOn", [] (Editor& e) -> juce::Component& { return e.blockSwitches[2]; } },
        { "chorusDepth", [] (Editor& e) -> juce::Component& { return e.fxKnobs[0]; } },
        { "delayRepeats", [] (Editor& e) -> juce::Component& { return e.fxKnobs[1]; } },
        { "delayMix", [] (Editor& e) -> juce::Component& { return e.fxKnobs[2]; } },
        { "revMix", [] (Editor& e) -> juce::Component& { return e.fxKnobs[3]; } },
        { "revDecay", [] (Editor& e) -> juce::Component& { return e.fxKnobs[4]; } },
        { "delayTime", [] (Editor& e) -> juce::Component& { return e.noteBox; } },
        { "revMode", [] (Editor& e) -> juce::Component& { return e.reverbModeBox; } },
    };
}

// What a control shows of its parameter, in the parameter's own units.
double shownValue (juce::Component& control)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        return slider->getValue();
    if (auto* button = dynamic_cast<juce::Button*> (&control))
        return button->getToggleState() ? 1.0 : 0.0;
    // The index counts from zero, like the value of a choice parameter, and is -1 when nothing is
    // selected.
    if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
        return box->getSelectedItemIndex();
    ADD_FAILURE() << "not a bound control";
    return 0.0;
}

class EditorConstruction : public EditorFixture
{
};

TEST_F (EditorConstruction, EveryControlFollowsItsOwnParameterOnly)
{
    auto& editor = open();
    const auto all = bindings();
    for (const auto& binding : all)
    {
        auto* parameter = processor->parameters.getParameter (binding.parameterId);
        ASSERT_NE (parameter, nullptr) << binding.parameterId;
        // Goes to the far end of the range, so the move covers at least half of it. A value of 0.7
        // goes to 0, while 0.5 or less goes to 1.
        const float target = parameter->getValue() > 0.5f ? 0.0f : 1.0f;

        // Taken afresh in each pass, since earlier passes leave their parameters moved.
        std::vector<double> before;
        for (const auto& other : all)
            before.push_back (shownValue (other.control (editor)));

        // The control is read below without settle(), so the change has to reach it before this
        // call returns.
        parameter->setValueNotifyingHost (target);
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        // Back to the units shownValue reports: a choice parameter sent to 1 gives the index of
        // its last entry. Sliders get a tolerance for rounding; indices and switch states are
        // whole numbers and must match exactly.
        const double expected = ranged->convertFrom0to1 (target);
        auto& control = binding.control (editor);
        if (dynamic_cast<juce::Slider*> (&control) != nullptr)
            EXPECT_NEAR (shownValue (control), expected, 1e-3) << binding.parameterId;
        else
            EXPECT_EQ (shownValue (control), expected) << binding.parameterId;

        // The IDs are compared as pointers, which works because both sides come from the same
        // vector, so a row matches only itself.
        for (size_t i = 0; i < all.size(); ++i)
            // A new reverb mode recalls that mode's decay.
            if (all[i].parameterId != binding.parameterId &&
                ! (juce::String (binding.parameterId) == "revMode" && juce::String (all[i].parameterId) == "revDecay"))
                EXPECT_EQ (shownValue (all[i].control (editor)), before[i])
                    << binding.parameterId << " moved " << all[i].parameterId;
    }
}

TEST_F (EditorConstruction, MovingAControlWritesItsParameter)
{
    auto& editor = open();
    const auto range = processor->parameters.getParameterRange ("tubeDrive");
    const float middle = range.convertFrom0to1 (0.37f);
    // Synchronous notification runs the listeners before setValue returns, so the parameter can be
    // read on the next line.
    editor.volumeKnob.setValue (middle, juce::sendNotificationSync);
    EXPECT_NEAR (processor->parameters.getRawParameterValue ("tubeDrive")->load(), middle, 1e-3f);
    editor.reverbModeBox.setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("revMode")->load(), 5.0f);
    editor.blockSwitches[1].setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("delayOn")->load(), 1.0f);
}

TEST_F (EditorConstruction, TubeClassAndPlacementButtonsWriteTheirChoices)
{
    auto& editor = open();
    // triggerClick posts a message instead of clicking at once, so the result can be read only
    // after settle() has run the message loop.
    editor.tubeButtons[2].triggerClick();
    settle (20);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("tubeType")->load(), 2.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (editor.tubeButtons[(size_t)k].getToggleState(), k == 2);

    editor.classButtons[1].triggerClick();
    editor.fxPositionButtons[1].triggerClick();
    settle (20);
    EXPECT_GT (processor->parameters.getRawParameterValue ("tubeTopo")->load(), 0.5f);
    EXPECT_TRUE (editor.classButtons[1].getToggleState());
    EXPECT_FALSE (editor.classButtons[0].getToggleState());
    EXPECT_GT (processor->parameters.getRawParameterValue ("fxPos")->load(), 0.5f);
    EXPECT_TRUE (editor.fxPositionButtons[1].getToggleState());
}

TEST_F (EditorConstruction, RowsShowExactlyWhenTheSettingsSaySo)
{
    // Set before open(), so the first checks cover the rows as construction leaves them; the click
    // further down covers a change while the editor is open.
    auto& p = makeProcessor();
    p.setAmpOn (false);
    p.setFxOn (true);
    p.setTwoIRs (false);
    auto& editor = open();

    EXPECT_FALSE (editor.tubeDisplay.isVisible());
    EXPECT_FALSE (editor.volumeKnob.isVisible());
    EXPECT_TRUE (editor.noteBox.isVisible());
    EXPECT_TRUE (editor.tempoField.isVisible());
    EXPECT_TRUE (editor.fxPositionButtons[0].isVisible());
    EXPECT_FALSE (editor.slots[1].isVisible());
    EXPECT_FALSE (editor.mixSlider.isVisible());
    EXPECT_FALSE (editor.loopPlayButton.isVisible());
    EXPECT_FALSE (editor.loopSourceButton.isVisible());
    EXPECT_TRUE (editor.fxButton.getToggleState());
    EXPECT_FALSE (editor.powerAmpButton.getToggleState());

    editor.powerAmpButton.triggerClick();
    settle (20);
    EXPECT_TRUE (p.isAmpOn());
    EXPECT_EQ (p.getLatencySamples(), 31);
    EXPECT_TRUE (editor.tubeDisplay.isVisible());
    EXPECT_TRUE (editor.powerAmpLabels[3].isVisible());
}

TEST_F (EditorConstruction, EditorMarksTheProcessorWhileItExists)
{
    makeProcessor();
    EXPECT_FALSE (processor->editorOpen.load());
    open();
    EXPECT_TRUE (processor->editorOpen.load());
    EXPECT_TRUE (processor->displayDirty.load());
    showInWindow();
    tick();
    // Asserted so that the check after the reset shows a change from true to false, not a flag
    // that was never set. The playing flag is set by hand for the same reason.
    ASSERT_TRUE (processor->chain.spectrumEnabled.load());
    processor->loopPlayer.playing.store (true);
    // The processor stays alive so that its flags can still be read. The window does not own the
    // editor, and a JUCE component leaves its parent when it is destroyed.
    editor.reset();
    EXPECT_FALSE (processor->editorOpen.load());
    EXPECT_FALSE (processor->chain.spectrumEnabled.load());
    EXPECT_FALSE (processor->loopPlayer.playing.load());
}

TEST_F (EditorConstruction, HostTempoFieldOnlyShowsWhileTheStandaloneOneEdits)
{
    auto& hosted = open();
    EXPECT_TRUE (hosted.tempoField.hostTempo);
    EXPECT_DOUBLE_EQ (hosted.tempoField.getMaximum(), 999.0);
    processor->effectiveTempo.store (97.5);
    tick();
    EXPECT_DOUBLE_EQ (hosted.tempoField.getValue(), 97.5);
    processor->effectiveTempo.store (std::numeric_limits<double>::quiet_NaN());
    tick();
    // NaN is not equal even to itself, so an equality check could not pass here.
    EXPECT_TRUE (std::isnan (hosted.shownTempo));
    // The editor was built on the processor, so it goes first. The processor has to be replaced
    // too, because the wrapper type is taken at construction.
    editor.reset();
    processor.reset();

    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& standalone = open();
    EXPECT_FALSE (standalone.tempoField.hostTempo);
    // 300 is above the standalone limit, so both the stored and the effective tempo become 240,
    // without a timer pass.
    standalone.tempoField.setValue (300.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (processor->standaloneTempo.load(), 240.0);
    EXPECT_DOUBLE_EQ (processor->effectiveTempo.load(), 240.0);
}

TEST_F (EditorConstruction, StandaloneWindowCarriesTheProductTitle)
{
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    open();
    juce::DocumentWindow frame ("untitled", juce::Colours::black, 0, true);
    // Non-owned, so deleting the editor stays with the fixture. The standalone editor renames the
    // frame that holds it; the VST3 one below must leave the host's name alone.
    frame.setContentNonOwned (editor.get(), true);
    EXPECT_EQ (frame.getName(), "Brambleworth Tonvessel");
    frame.clearContentComponent();

    editor.reset();
    processor.reset();
    makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    open();
    juce::DocumentWindow hostFrame ("host window", juce::Colours::black, 0, true);
    hostFrame.setContentNonOwned (editor.get(), true);
    EXPECT_EQ (hostFrame.getName(), "host window");
    hostFrame.clearContentComponent();
}

TEST_F (EditorConstruction, TextFunctionsOfTheRailAndTheDecayKnob)
{
    auto& editor = open();
    auto& mix = editor.mixSlider;
    // The expected texts fit 20 * log10 ((100 - v) / v): 50 gives 0 dB, and 25 gives 75 / 25 = 3,
    // or 9.5 dB. Close to the ends the side's name replaces the number, as 0.3 would otherwise
    // read about 50 dB. Going back, -6 dB is a ratio of about 1.995 towards II, and 1.995 / 2.995
    // is 66.6 %.
    EXPECT_EQ (mix.getTextFromValue (50.0), "0.0 dB");
    EXPECT_EQ (mix.getTextFromValue (0.3), "I");
    EXPECT_EQ (mix.getTextFromValue (99.6), "II");
    EXPECT_EQ (mix.getTextFromValue (25.0), "9.5 dB");
    EXPECT_DOUBLE_EQ (mix.getValueFromText ("II"), 100.0);
    EXPECT_DOUBLE_EQ (mix.getValueFromText (" i "), 0.0);
    EXPECT_DOUBLE_EQ (mix.getValueFromText ("0"), 50.0);
    EXPECT_NEAR (mix.getValueFromText ("-6"), 66.6, 0.1);

    auto& decay = editor.fxKnobs[4];
    EXPECT_EQ (decay.getTextFromValue (2.5), "2.5");
    EXPECT_EQ (decay.getTextFromValue (9.94), "9.9");
    // One decimal is shown until rounding would reach 10.0; from there the decimal is dropped.
    EXPECT_EQ (decay.getTextFromValue (9.95), "10");
    // setParameter takes a normalised value, so mode index 2 is converted first. The knob's
    // default depends on the mode and is therefore asked for after the change.
    setParameter ("revMode", processor->parameters.getParameter ("revMode")->convertTo0to1 (2.0f));
    ASSERT_TRUE (decay.defaultValue != nullptr);
    EXPECT_DOUBLE_EQ (decay.defaultValue(), 0.8);
    EXPECT_EQ (editor.volumeKnob.getTextFromValue (3.26), "3.3");
    EXPECT_EQ (editor.fxKnobs[0].getTextFromValue (42.5), "42");
}
} // namespace
