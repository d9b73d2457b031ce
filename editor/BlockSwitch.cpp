// The block switch's drawing.
#include "editor/BlockSwitch.h"

#include "appkit/FontOptions.h"

// Shows a toggle button as bare text, without a box or tick: paintButton asks wordColour for a
// colour that reflects the toggle, mouse and enabled states.
BlockSwitch::BlockSwitch()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Colour BlockSwitch::wordColour (bool highlighted, bool down) const
{
    const auto on = getToggleState();
    auto colour = on ? findColour (juce::ToggleButton::tickColourId) : juce::Colour (0xff6c6c76u);
    if (highlighted || down)
        colour = colour.brighter (on ? 0.15f : 0.45f);
    // Applied last, so a disabled switch fades whichever colour the steps above chose.
    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    return colour;
}

void BlockSwitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (wordColour (highlighted, down));
    g.setFont (marrowind::appkit::FontOptions{ juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::bold });
    // The final false cuts off long names without an ellipsis.
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centredLeft, false);
}
