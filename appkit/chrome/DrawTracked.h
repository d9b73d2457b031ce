// One line of letter-spaced text, placed by its glyph box and its ink band.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marrowind::appkit::chrome
{
// Draws the text with tracking * font height of extra space between glyphs (negative tracking counts as 0):
// the glyph box goes flush right (the right flag wins), flush left or centred in the area, and the band
// between ascent and descent is centred vertically. An empty text draws nothing and leaves the font alone.
void drawTracked (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                  float tracking, juce::Justification justification);

// drawTracked of the text cut, with an ellipsis, to the area's width.
void drawTrackedFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        const juce::Font& font, float tracking, juce::Justification justification);

// The width drawTracked's line takes: the glyph box plus the extra space between glyphs.
float trackedWidth (const juce::String& text, const juce::Font& font, float tracking);
} // namespace marrowind::appkit::chrome
