// A header toggle drawn as a short text.
#include "editor/ui/TextToggle.h"

#include "appkit/chrome/ChromeTypeface.h"

#include <cmath>

namespace kestrune::ui
{
// The title is what accessibility clients read; the label is what gets drawn and measured.
TextToggle::TextToggle (const juce::String& title, const juce::String& label) : shownText (label)
{
    setTitle (title);
    setButtonText (label);
}

juce::Font TextToggle::font() const
{
    if (typeface != nullptr)
        return marrowind::appkit::chrome::fontWithTypeface (typeface, 11.0f).withExtraKerningFactor (0.06f);

    return juce::Font (11.0f, juce::Font::bold);
}

float TextToggle::textWidth() const
{
    return font().getStringWidthFloat (shownText);
}

// The largest of three wins: the text with 10 px of padding, the toolbar's shared width, or
// slightly more than the height. A text of 23.4 px at height 24 with no shared width gives max
// (34, 0, 26) = 34.
float TextToggle::getIdealWidth (float height) const
{
    return juce::jmax (std::ceil (textWidth()) + 10.0f, sharedWidth, height + 2.0f);
}

void TextToggle::drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool)
{
    g.setColour (colour);
    g.setFont (font());
    g.drawText (shownText, area, juce::Justification::centred, false);
}
} // namespace kestrune::ui
