// The preset cell's layout, stepping and modified dot.
#include "appkit/chrome/PresetSlotCell.h"

namespace marrowind::appkit::chrome
{
// Lays out two step arrows, a name button and a dot that marks a modified preset. Clicks go out
// through onMenu and onStep, and the cell does not change model itself. The owner sets model,
// requiredWidth and the allotted width, none of which triggers a layout or repaint on its own.
PresetSlotCell::PresetSlotCell (ChromeTheme t) : theme (t), previous (t, false), next (t, true), name (t, 12.0f, true)
{
    name.setWantsKeyboardFocus (false);
    name.onClick = [this]
    {
        if (onMenu)
            onMenu (name);
    };
    previous.onClick = [this] { step (false); };
    next.onClick = [this] { step (true); };

    addAndMakeVisible (previous);
    addAndMakeVisible (next);
    addAndMakeVisible (name);
}

void PresetSlotCell::step (bool forward)
{
    if (onStep)
        onStep (presetmenu::stepTarget (model, forward));
}

int PresetSlotCell::measureWidth (const juce::String& text, const juce::String& detail) const
{
    // The probe has the same font height and theme as the real name button, so measuring leaves
    // the visible one untouched.
    FlatItem probe (theme, 12.0f, true);
    probe.setButtonText (text);
    probe.setDetail (detail);
    return juce::jmax (0, probe.getIdealWidth()) + 4;
}

void PresetSlotCell::resized()
{
    const auto h = getHeight();
    // Allotted 120 and required 80 give 80: the button then spans 40 to 120 and the dot starts at
    // 121, just after it.
    nameWidth = juce::jmin (juce::jmax (allottedWidth, 0), juce::jmax (requiredWidth, 0));
    previous.setBounds (0, 0, 18, h);
    next.setBounds (18, 0, 18, h);
    // Below a height of 9 the button collapses to zero instead of going negative.
    name.setBounds (40, 4, nameWidth, h < 9 ? 0 : h - 8);
    dotX = nameWidth + 41;
}

void PresetSlotCell::paint (juce::Graphics& g)
{
    if (! model.modified || ! name.isVisible())
        return;

    const auto ascent = juce::Font (12.0f).getAscent();
    const auto y = (float)name.getBounds().getCentreY() - ascent / 2.0f - 1.0f;
    g.setColour (theme.signal.withAlpha (0.95f));
    g.fillEllipse ((float)dotX, y, 4.0f, 4.0f);
}
} // namespace marrowind::appkit::chrome
