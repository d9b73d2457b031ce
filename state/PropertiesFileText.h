// The XML form of JUCE's properties files, read as a bounded regular file and written as one block.
#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{

struct PropertiesOnDisk
{
    juce::StringPairArray values{ false };
    bool unreadable = false; // something is there that cannot be read as a properties file
};

// A PROPERTIES root of VALUE elements, as juce::PropertiesFile writes it; an XML value comes back as its text.
// Nothing there gives no values; a file that is not a regular file of at most maxBytes, or does not parse
// within the bounds of the other XML readers, gives no values and unreadable.
PropertiesOnDisk readPropertiesFile (const juce::File& file, juce::int64 maxBytes);

// The text of such a file holding the values.
juce::MemoryBlock propertiesFileBytes (const juce::StringPairArray& values);

// Moves an unreadable file aside under a name of its own beside it ("<name>.unreadable"), so that nothing the
// user had is overwritten; false when it could not be moved.
bool setAsideUnreadable (const juce::File& file);

} // namespace kestrune
