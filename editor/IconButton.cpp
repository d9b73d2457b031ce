// The settings cog, drawn like the kit's glyph buttons.
#include "editor/IconButton.h"

#include "appkit/IconButton.h"

// Builds a gear outline anew for each paint and hands it to the kit's glyph painter with the
// button's colour and mouse state.
IconButton::IconButton (Icon i) : juce::Button ("icon"), icon (i)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Path IconButton::glyphPath (Icon)
{
    juce::Path cog;
    for (int i = 0; i < 16; ++i)
    {
        const auto angle = (float)i * juce::MathConstants<float>::twoPi / 16.0f;
        // Even points at radius 10.5 and odd ones at 8 make eight teeth; i = 0 lands at (22.5,
        // 12).
        const auto radius = i % 2 == 0 ? 10.5f : 8.0f;
        const juce::Point<float> p{ 12.0f + radius * std::cos (angle), 12.0f + radius * std::sin (angle) };
        if (i == 0)
            cog.startNewSubPath (p);
        else
            cog.lineTo (p);
    }
    cog.closeSubPath();
    // Under the even-odd rule set below, this circle becomes the centre hole.
    cog.addEllipse (8.3f, 8.3f, 7.4f, 7.4f);
    cog.setUsingNonZeroWinding (false);
    return cog;
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    marrowind::appkit::IconButton::paintGlyphButton (g, getLocalBounds().toFloat(), glyphPath (icon), glyphColour,
                                                     isEnabled(), highlighted, down, true);
}
