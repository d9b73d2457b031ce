// The bypass toggle of the header toolbar, drawn as a power symbol.
#pragma once

#include "editor/ui/HeaderToggle.h"

namespace kestrune::ui
{
class BypassButton : public HeaderToggle
{
public:
    void drawGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool on) override;
};
} // namespace kestrune::ui
