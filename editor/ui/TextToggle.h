// A header toggle that shows a short text such as POW, FX or 2IR.
#pragma once

#include "editor/ui/HeaderToggle.h"

namespace kestrune::ui
{
class TextToggle : public HeaderToggle
{
public:
    TextToggle (const juce::String& title, const juce::String& label);

    juce::Font font() const;
    float textWidth() const;

    void drawGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool on) override;
    float getIdealWidth (float height) const override;

    // Shared by the toolbar's text toggles so they all come out equally wide.
    float sharedWidth = 0.0f;

private:
    juce::String shownText;
};
} // namespace kestrune::ui
