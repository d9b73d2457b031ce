// Faces that draw the characters a chrome typeface lacks, and text laid out in runs across them.
#pragma once

#include "appkit/chrome/GlyphCoverage.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace marrowind::appkit::chrome
{
// Where the font packages the install script puts on the system keep faces for Latin, Greek, Cyrillic and CJK
// text, best first.
juce::Array<juce::File> fallbackFontFiles();

// The largest font file taken as a fallback face.
inline constexpr juce::int64 maxFallbackFontBytes = 32 * 1024 * 1024;

// Adds a face made of a font file's bytes (TrueType outlines, or the first face of a collection of them);
// false, with nothing added, when the bytes are no usable font.
bool addFallbackFace (const void* data, std::size_t size);

// How many fallback faces have been added.
int fallbackFaceCount();

// Records the characters a typeface draws, so that text in it falls back for the others.
void noteCoverage (const juce::Typeface::Ptr& typeface, GlyphCoverage coverage);

// A stretch of text and the font that draws it.
struct FaceRun
{
    int start = 0, length = 0;
    juce::Font font;
};

// The text cut into runs: the font itself where its typeface has the characters (or when its coverage is not
// known), else the first fallback face that has them at the same height and kerning.
std::vector<FaceRun> faceRuns (const juce::String& text, const juce::Font& font);

// Lays the text out as one line starting at x with its baseline at y, each run in its own font.
void addLineWithFallback (juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float x,
                          float y);

// One font for the whole text, for widgets that draw with a single font: the font itself when its typeface has
// every character (or its coverage is not known), else the fallback face that lacks the fewest, at the same height.
juce::Font coveringFont (const juce::String& text, const juce::Font& font);

// True when some character of the text is drawn by a fallback face.
bool needsFallback (const juce::String& text, const juce::Font& font);
} // namespace marrowind::appkit::chrome
