// The header toolbar's pill toggle: the outline and fill; subclasses draw the glyph.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrune::ui
{
class HeaderToggle : public juce::ToggleButton
{
public:
    HeaderToggle();

    juce::Typeface::Ptr typeface;
    juce::Colour text{ 0xffe6e6ea };
    juce::Colour dim{ 0x8cffffff };
    juce::Colour accent{ 0xff9a7cff };

    void paintButton (juce::Graphics&, bool over, bool down) override;
    virtual void drawGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool on) = 0;
    virtual float getIdealWidth (float height) const { return height + 2.0f; }

    // The pill the button paints in its bounds.
    juce::Rectangle<float> pillArea() const;
};
} // namespace kestrune::ui
