// The number a user typed into a slider's text box, with a comma or a Cyrillic decimal key accepted.
#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{
// Keeps digits, '.', '-' and the decimal keys ",бБюЮ" (read as '.'); the leading number of the rest, 0 when none.
double parseTypedNumber (const juce::String& text);
} // namespace kestrune
