// Typed-number parsing shared by the editor's faders and knobs.
#include "editor/TypedNumber.h"

namespace kestrune
{
double parseTypedNumber (const juce::String& text)
{
    static const juce::String decimalKeys = juce::String::fromUTF8 (",\xd0\xb1\xd0\x91\xd1\x8e\xd0\xae");
    juce::String kept;
    for (auto c : text)
    {
        if (juce::CharacterFunctions::isDigit (c) || c == '.' || c == '-')
            kept << juce::String::charToString (c);
        else if (decimalKeys.containsChar (c))
            kept << ".";
    }
    return kept.getDoubleValue();
}
} // namespace kestrune
