// The undo and redo arrows: an open arc with a filled head, mirrored for undo.
#include "appkit/chrome/HistoryArrowButton.h"

#include <cmath>

namespace marrowind::appkit::chrome::detail
{
// Paints an arrow sized from the button's shorter side, over a rounded backdrop while hovered or
// pressed and enabled. The shape is built once as redo and flipped for undo, so both stay
// symmetrical. The button text is set but not painted.
HistoryArrowButton::HistoryArrowButton (ChromeTheme t, bool isRedo)
    : juce::TextButton (isRedo ? "Redo" : "Undo"), theme (std::move (t)), redo (isRedo)
{
}

void HistoryArrowButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto b = getLocalBounds().toFloat();

    if ((over || down) && isEnabled())
    {
        g.setColour (theme.text.withAlpha (down ? 0.16f : 0.08f));
        g.fillRoundedRectangle (b.reduced (1.0f), 4.0f);
    }

    const auto c = b.getCentre();
    const auto r = 0.26f * juce::jmin (b.getWidth(), b.getHeight());
    const auto s1 = std::sin (1.0f), c1 = std::cos (1.0f);

    juce::Path arc;
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, -2.4f, 1.0f, true);

    // The arc's end at 1 radian, measured clockwise from the top, hence sine for x and minus
    // cosine for y.
    const juce::Point<float> p{ c.x + r * s1, c.y - r * c1 };
    juce::Path head;
    // (c1, s1) is the direction of travel there and (-s1, c1) is at right angles to it: the tip
    // lies 0.85 r ahead and the base is 1.1 r wide.
    head.addTriangle (p + juce::Point<float> (c1, s1) * (0.85f * r), p + juce::Point<float> (-s1, c1) * (0.55f * r),
                      p - juce::Point<float> (-s1, c1) * (0.55f * r));

    if (! redo)
    {
        const auto mirror = juce::AffineTransform::scale (-1.0f, 1.0f, c.x, c.y);
        arc.applyTransform (mirror);
        head.applyTransform (mirror);
    }

    g.setColour ((over ? theme.text : theme.textDim).withAlpha (isEnabled() ? 1.0f : 0.35f));
    g.strokePath (arc, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillPath (head);
}
} // namespace marrowind::appkit::chrome::detail
