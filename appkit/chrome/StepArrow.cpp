// The preset cell's chevrons.
#include "appkit/chrome/StepArrow.h"

namespace marrowind::appkit::chrome
{
// A button that strokes a three-point path as its arrow; the flag given at construction picks both
// its name and its direction, while click handling stays with the base class.
StepArrow::StepArrow (ChromeTheme t, bool isNextArrow)
    : juce::Button (isNextArrow ? "Next preset" : "Previous preset"), theme (std::move (t)), next (isNextArrow)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
}

void StepArrow::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    // The sign mirrors the shape: 2.6 puts the tip right of the centre, -2.6 left.
    const auto d = next ? 2.6f : -2.6f;
    juce::Path chevron;
    chevron.startNewSubPath (c.x - d, c.y - 4.5f);
    chevron.lineTo (c.x + d, c.y);
    chevron.lineTo (c.x - d, c.y + 4.5f);
    g.setColour (down ? theme.accent : over ? theme.text : theme.textDim);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace marrowind::appkit::chrome
