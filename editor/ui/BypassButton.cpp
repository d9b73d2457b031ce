// The power symbol of the bypass toggle.
#include "editor/ui/BypassButton.h"

namespace kestrune::ui
{
// Strokes an open ring and a vertical stem as one path, sized from the area's height alone; the on
// state does not change the shape.
void BypassButton::drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool)
{
    const auto c = area.getCentre();
    const auto r = 0.26f * area.getHeight();
    juce::Path symbol;
    // Angles run clockwise from the top, so 0.7 radians is left open on each side of the stem.
    symbol.addCentredArc (c.x, c.y, r, r, 0.0f, 0.7f, juce::MathConstants<float>::twoPi - 0.7f, true);
    symbol.startNewSubPath (c.x, c.y - 1.15f * r);
    symbol.lineTo (c.x, c.y - 0.15f * r);
    g.setColour (colour);
    g.strokePath (symbol, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace kestrune::ui
