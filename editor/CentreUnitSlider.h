// A rotary knob whose value text opens for typing on a single click and that can reset to a computed default.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CentreUnitSlider : public juce::Slider
{
public:
    CentreUnitSlider() = default;

    // The value text box's rectangle, as the look-and-feel lays it out.
    juce::Rectangle<int> valueTextArea();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    // When set, the value that Alt+click and double-click reset to, read at the moment of the click.
    std::function<double()> defaultValue;
    bool pressedOnValueText = false;

private:
    void refreshResetValue();
};
