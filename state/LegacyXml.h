// JUCE's binary XML form of older saved states, read with a bound on how deep the text may nest.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace kestrune
{

// Element nesting a legacy state may reach, the root counting 1. JUCE's XML and JSON parsers recurse once per
// level, so deeper texts are refused before they are parsed.
inline constexpr int maxLegacyDepth = 32;

// The root element of JUCE's binary XML form (a little-endian magic number, the text's length, the UTF-8 text).
// Null when the bytes are not in that form, when the text is not well-formed UTF-8 or does not parse, or when it is
// not plain XML that stays within maxLegacyDepth (declarations and entity definitions are refused with it).
std::unique_ptr<juce::XmlElement> legacyXmlFromBinary (const void* data, std::size_t size);

// An XML text from outside (such as the clipboard) parsed under the same bounds; null when refused.
std::unique_ptr<juce::XmlElement> boundedXmlFromText (const juce::String& text);

// Whether the XML text, as JUCE's parser would read its first element, nests at most maxDepth elements deep.
// Conservative: a text it cannot follow is refused.
bool xmlTextWithinDepth (const char* text, std::size_t length, int maxDepth);

// Whether the element tree is at most maxDepth levels deep.
bool xmlWithinDepth (const juce::XmlElement& xml, int maxDepth);

// Whether JUCE's number readers (String::getIntValue, getDoubleValue and the var conversions) take the text
// without overflowing an int on the way.
bool numberTextIsSafe (const juce::String& text);

// Whether the JSON text nests arrays and objects at most maxDepth deep and holds only numbers JUCE's JSON reader
// takes without overflowing.
bool jsonTextWithinBounds (const juce::String& text, int maxDepth);

} // namespace kestrune
