// Letter-spaced text drawing.
#include "appkit/chrome/DrawTracked.h"

#include "appkit/chrome/FallbackFaces.h"
#include "appkit/chrome/FitText.h"

namespace marrowind::appkit::chrome
{
namespace
{
// Lays text out at the origin with fallback faces, spreads the glyphs, then measures the line and
// moves it into the target area. trackedWidth computes the width from the same layout and the same
// clamped tracking without moving glyphs, so the ellipsis cut in drawTrackedFitted agrees with
// what drawTracked draws.
juce::GlyphArrangement trackedLine (const juce::String& text, const juce::Font& font, float tracking)
{
    juce::GlyphArrangement glyphs;
    addLineWithFallback (glyphs, font, text, 0.0f, 0.0f);
    const auto step = font.getHeight() * juce::jmax (tracking, 0.0f);
    // Each glyph moves on its own, so its shift grows with its index: at height 20 and tracking
    // 0.1 the step is 2, and glyph 3 moves by 6.
    for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
        glyphs.moveRangeOfGlyphs (i, 1, step * (float)i, 0.0f);
    return glyphs;
}
} // namespace

void drawTracked (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                  float tracking, juce::Justification justification)
{
    if (text.isEmpty())
        return;

    g.setFont (font);
    auto glyphs = trackedLine (text, font, tracking);
    // The range 0, -1 means all glyphs, and true counts whitespace, so trailing spaces affect
    // alignment.
    const auto box = glyphs.getBoundingBox (0, -1, true);

    float x;
    if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - box.getWidth();
    else if (justification.testFlags (juce::Justification::left))
        x = area.getX();
    else
        x = area.getCentreX() - box.getWidth() * 0.5f;

    // With centre 50, ascent 15 and descent 5 the baseline is 55, and the band runs from 40 to 60,
    // evenly about the centre.
    const auto baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) * 0.5f;
    // The box need not start at 0, so its own x is subtracted to put its left edge exactly at x.
    glyphs.moveRangeOfGlyphs (0, -1, x - box.getX(), baseline);
    glyphs.draw (g);
}

void drawTrackedFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        const juce::Font& font, float tracking, juce::Justification justification)
{
    const auto shown = fitWithEllipsis (
        text, area.getWidth(), [&font, tracking] (const juce::String& s) { return trackedWidth (s, font, tracking); });
    drawTracked (g, shown, area, font, tracking, justification);
}

float trackedWidth (const juce::String& text, const juce::Font& font, float tracking)
{
    juce::GlyphArrangement glyphs;
    addLineWithFallback (glyphs, font, text, 0.0f, 0.0f);
    const auto n = glyphs.getNumGlyphs();
    const auto boxWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    if (n < 2)
        return boxWidth;
    // Five glyphs have four gaps: at height 20 and tracking 0.1 that adds 8.
    return boxWidth + font.getHeight() * juce::jmax (tracking, 0.0f) * (float)(n - 1);
}
} // namespace marrowind::appkit::chrome
