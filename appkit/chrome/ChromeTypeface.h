// The chrome typeface and the report's number typeface, decoded once from their built-in Base64 chunks.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace marrowind::appkit::chrome
{
// True when the bytes start a TrueType font whose table directory lies inside them and names the tables a face needs.
bool isTrueTypeData (const void* data, std::size_t size) noexcept;
// The same check for the face whose table directory starts at that offset (a face of a collection).
bool isTrueTypeFace (const void* data, std::size_t size, std::size_t directory) noexcept;

// Joins the chunks (ended by a null pointer), decodes the Base64 text and makes a typeface of it;
// null when the text or the font in it is broken, so that callers fall back to the default face.
juce::Typeface::Ptr decodeChunkedTypeface (const char* const* chunks);

// The process-wide chrome typeface (Michroma), or null when it did not decode. Created on first call.
juce::Typeface::Ptr chromeTypeface();

// The process-wide typeface of the DSP report's numbers (Science Gothic), or null when it did not decode.
juce::Typeface::Ptr numberTypeface();

// The typeface at that height, or the default sans-serif face in bold when the typeface is null.
juce::Font fontWithTypeface (juce::Typeface::Ptr typeface, float height);

// fontWithTypeface with the chrome typeface.
juce::Font chromeFont (float height);
} // namespace marrowind::appkit::chrome
