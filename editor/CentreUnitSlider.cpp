// Clicks on the knob's value text and its computed reset value.
#include "editor/CentreUnitSlider.h"

// Separates clicks on a slider's value text from those on its knob. mouseDown notes where the
// press began, mouseUp opens the text editor if it also ended there, and mouseDoubleClick resets
// only outside the text. The reset value is refreshed before the base class handles the click.
juce::Rectangle<int> CentreUnitSlider::valueTextArea()
{
    return getLookAndFeel().getSliderLayout (*this).textBoxBounds;
}

void CentreUnitSlider::refreshResetValue()
{
    if (defaultValue)
        setDoubleClickReturnValue (true, defaultValue(), juce::ModifierKeys::altModifier);
}

void CentreUnitSlider::mouseDown (const juce::MouseEvent& e)
{
    pressedOnValueText = valueTextArea().contains (e.getEventRelativeTo (this).getPosition()) && ! e.mods.isAltDown() &&
                         ! e.mods.isRightButtonDown();
    if (e.mods.isAltDown())
        refreshResetValue();
    juce::Slider::mouseDown (e);
}

void CentreUnitSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    // Requiring a single click without a drag keeps knob turns and the second release of a
    // double-click from opening the editor.
    const auto openEditor = pressedOnValueText && isEnabled() && e.getNumberOfClicks() == 1 &&
                            ! e.mouseWasDraggedSinceMouseDown() &&
                            valueTextArea().contains (e.getEventRelativeTo (this).getPosition());
    pressedOnValueText = false;
    if (! openEditor)
        return;

    // The last argument discards unconfirmed typing when the label loses focus.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setEditable (true, false, true);
    showTextBox();
}

void CentreUnitSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (valueTextArea().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    refreshResetValue();
    juce::Slider::mouseDoubleClick (e);
}
