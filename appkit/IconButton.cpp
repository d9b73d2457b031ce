// The kit's glyph button and its full-screen glyphs.
#include "appkit/IconButton.h"

#include <array>

namespace marrowind::appkit
{
// Draws a button whose face is a line glyph instead of text. paintButton passes the button's
// bounds, colour and state to a static painter, which takes any path drawn in a 24-unit square.
// glyphPath supplies such paths for the two icons.
IconButton::IconButton (Icon i) : juce::Button ("icon"), icon (i)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Path IconButton::glyphPath (Icon i)
{
    using Leg = std::array<juce::Point<float>, 3>;
    // Each leg runs from one arm's end through the corner to the other arm's end. Here the corners
    // lie at 4 and 20, pointing outwards.
    const std::array<Leg, 4> outward{ Leg{ { { 4.0f, 8.5f }, { 4.0f, 4.0f }, { 8.5f, 4.0f } } },
                                      Leg{ { { 4.0f, 15.5f }, { 4.0f, 20.0f }, { 8.5f, 20.0f } } },
                                      Leg{ { { 20.0f, 8.5f }, { 20.0f, 4.0f }, { 15.5f, 4.0f } } },
                                      Leg{ { { 20.0f, 15.5f }, { 20.0f, 20.0f }, { 15.5f, 20.0f } } } };
    // The corners move in to 8.5 and 15.5 and the arms reach out to 4 and 20.
    const std::array<Leg, 4> inward{ Leg{ { { 8.5f, 4.0f }, { 8.5f, 8.5f }, { 4.0f, 8.5f } } },
                                     Leg{ { { 8.5f, 20.0f }, { 8.5f, 15.5f }, { 4.0f, 15.5f } } },
                                     Leg{ { { 15.5f, 4.0f }, { 15.5f, 8.5f }, { 20.0f, 8.5f } } },
                                     Leg{ { { 15.5f, 20.0f }, { 15.5f, 15.5f }, { 20.0f, 15.5f } } } };

    juce::Path path;
    for (const auto& leg : i == Icon::FullScreen ? outward : inward)
    {
        path.startNewSubPath (leg[0]);
        path.lineTo (leg[1]);
        path.lineTo (leg[2]);
    }
    return path;
}

void IconButton::paintGlyphButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::Path& glyph,
                                   juce::Colour colour, bool enabled, bool highlighted, bool down, bool filled)
{
    if (highlighted || down)
    {
        // Leaves a one-pixel margin; the clamps keep the size from going negative in very small
        // bounds.
        const juce::Rectangle<float> fill{ bounds.getX() + 1.0f, bounds.getY() + 1.0f,
                                           juce::jmax (0.0f, bounds.getWidth() - 2.0f),
                                           juce::jmax (0.0f, bounds.getHeight() - 2.0f) };
        if (! fill.isEmpty())
        {
            // Hover is tested first, so a button both hovered and pressed gets the stronger hover
            // fill.
            g.setColour (juce::Colour (highlighted ? 0x1effffffu : 0x14ffffffu));
            g.fillRoundedRectangle (fill, 4.0f);
        }
    }

    // In bounds of 30 x 20 the inset is 4, the area 22 x 12 and the scale 12 / 24 = 0.5, so a
    // 2-unit stroke comes out one pixel wide.
    const auto inset = 0.2f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto area = bounds.reduced (juce::jmax (0.0f, inset));
    if (area.isEmpty())
        return;

    // Disabled is tested first, so such a button stays dim under the mouse.
    const auto alpha = ! enabled ? 0.35f : (highlighted ? 1.0f : 0.82f);
    g.setColour (colour.withMultipliedAlpha (alpha));

    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit ({ 0.0f, 0.0f, 24.0f, 24.0f }, area);
    if (filled)
    {
        g.fillPath (glyph, transform);
        return;
    }
    // Stroked in glyph units, so the line width scales with the button.
    juce::Path stroke;
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (stroke, glyph);
    g.fillPath (stroke, transform);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintGlyphButton (g, getLocalBounds().toFloat(), glyphPath (icon), glyphColour, isEnabled(), highlighted, down,
                      false);
}
} // namespace marrowind::appkit
