// The centre-unit knob: a single click on its value text opens typing, drags and double clicks do not,
// typed numbers set the value, and Alt+click or double-click reset to the default of that moment.
#include "editor/CentreUnitSlider.h"
#include "editor/KestruneLookAndFeel.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
// Holds one 60 by 60 knob with its value text in the middle and a synthetic mouse that acts on it.
// Each test gets a fresh knob at 5 in the range 0 to 10.
class CentreUnitSliderTest : public ::testing::Test
{
protected:
    CentreUnitSliderTest()
    {
        knob.setLookAndFeel (&look);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 16);
        knob.getProperties().set ("valueInside", true);
        // Setting a property notifies nobody, so the knob is told explicitly to rebuild its value
        // box with valueInside in effect.
        knob.lookAndFeelChanged();
        knob.setRange (0.0, 10.0, 0.01);
        knob.setValue (5.0, juce::dontSendNotification);
        knob.setSize (60, 60);
    }

    // Detaches the look-and-feel while both objects are alive. Members die in reverse order, so
    // look must stay declared before knob.
    ~CentreUnitSliderTest() override { knob.setLookAndFeel (nullptr); }

    // Searches the children on every call instead of keeping a pointer, because a Slider can
    // replace its label when its look changes. Throwing makes the test fail at once.
    juce::Label& valueBox()
    {
        for (auto* child : knob.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                return *l;
        throw std::runtime_error ("no value box");
    }

    KestruneLookAndFeel look;
    CentreUnitSlider knob;
    testsupport::SyntheticMouse mouse{ knob };
    // The text covers x 13 to 48 and y 22 to 38, so the first point is inside it and the second is
    // above it but still on the knob.
    const juce::Point<float> onText{ 30.0f, 30.0f }, offText{ 30.0f, 5.0f };
};
} // namespace

TEST_F (CentreUnitSliderTest, ValueTextAreaIsTheLookAndFeelsTextBox)
{
    // The width is 35, not the 60 given to setTextBoxStyle: the look-and-feel's layout decides.
    EXPECT_EQ (knob.valueTextArea(), juce::Rectangle<int> (13, 22, 35, 16));
    EXPECT_EQ (valueBox().getBounds(), knob.valueTextArea());
}

TEST_F (CentreUnitSliderTest, SingleClickOnTheValueTextOpensTheEditorAndTypedNumbersApply)
{
    mouse.click (onText);
    ASSERT_TRUE (valueBox().isBeingEdited());
    EXPECT_FALSE (knob.pressedOnValueText);

    auto* editor = valueBox().getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("7.25");
    // Passing false commits the typed text and true discards it. The text editor exists only
    // during an edit, so it is fetched again after each click.
    valueBox().hideEditor (false);
    EXPECT_DOUBLE_EQ (knob.getValue(), 7.25);

    mouse.click (onText);
    valueBox().getCurrentTextEditor()->setText ("42");
    valueBox().hideEditor (false);
    EXPECT_DOUBLE_EQ (knob.getValue(), 10.0) << "clamped to the range";

    mouse.click (onText);
    valueBox().getCurrentTextEditor()->setText ("3");
    valueBox().hideEditor (true);
    EXPECT_DOUBLE_EQ (knob.getValue(), 10.0) << "a discarded edit changes nothing";
}

TEST_F (CentreUnitSliderTest, ClicksThatMustNotOpenTheEditor)
{
    mouse.click (offText);
    EXPECT_FALSE (valueBox().isBeingEdited()) << "outside the text";

    mouse.doubleClick (onText);
    valueBox().hideEditor (true); // the double click's first click opened it
    // Sends the second click alone, with the editor already closed, so an open editor could only
    // come from this press.
    mouse.press (onText, 2);
    mouse.release (onText, 2);
    EXPECT_FALSE (valueBox().isBeingEdited()) << "a second click of a double click";

    const auto before = knob.getValue();
    // The drag starts on the text, so the movement has to rule out the edit. Going up 40 pixels
    // raises the value.
    mouse.press (onText);
    mouse.drag (onText.translated (0.0f, -40.0f));
    mouse.release (onText.translated (0.0f, -40.0f), 1, true);
    EXPECT_FALSE (valueBox().isBeingEdited()) << "a drag";
    EXPECT_GT (knob.getValue(), before) << "the drag moved the knob";

    // Comes last because the knob stays disabled.
    knob.setEnabled (false);
    mouse.click (onText);
    EXPECT_FALSE (valueBox().isBeingEdited()) << "disabled";
}

TEST_F (CentreUnitSliderTest, ResetsToTheDefaultOfTheMoment)
{
    double modeDefault = 2.0;
    // Captures by reference, so changing modeDefault changes what the next reset reads. A default
    // stored at the first reset would give 2 again instead of 6.5.
    knob.defaultValue = [&] { return modeDefault; };

    mouse.mods = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    mouse.click (offText);
    EXPECT_DOUBLE_EQ (knob.getValue(), 2.0) << "Alt+click";

    modeDefault = 6.5;
    mouse.mods = juce::ModifierKeys::leftButtonModifier;
    mouse.doubleClick (offText);
    EXPECT_DOUBLE_EQ (knob.getValue(), 6.5) << "double-click reads the default again";

    // Moves the value away from 6.5 so that an unwanted reset would show.
    knob.setValue (1.0);
    mouse.doubleClick (onText);
    // The first click of the pair opened the editor; discarding it keeps its text out of the
    // value.
    valueBox().hideEditor (true);
    EXPECT_DOUBLE_EQ (knob.getValue(), 1.0) << "a double click on the text does not reset";

    mouse.mods = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    mouse.click (onText);
    EXPECT_DOUBLE_EQ (knob.getValue(), 6.5) << "Alt+click on the text resets too";
    EXPECT_FALSE (valueBox().isBeingEdited());
}

TEST_F (CentreUnitSliderTest, WithoutADefaultFunctionTheAttachmentsValueStays)
{
    // With defaultValue unset, the Slider's own double-click value applies, taking the knob from 9
    // to 4.
    knob.setDoubleClickReturnValue (true, 4.0);
    knob.setValue (9.0);
    mouse.doubleClick (offText);
    EXPECT_DOUBLE_EQ (knob.getValue(), 4.0);
}
