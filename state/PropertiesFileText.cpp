// The XML form of JUCE's properties files, read as a bounded regular file and written as one block.
#include "state/PropertiesFileText.h"

#include "plugin/RegularFile.h"
#include "state/LegacyXml.h"

#include <limits>

namespace kestrune
{

namespace
{
// JUCE's parser slows down with the square of the entities in a text, so their number is bounded as well.
constexpr int maxEntities = 2048;
} // namespace

PropertiesOnDisk readPropertiesFile (const juce::File& file, juce::int64 maxBytes)
{
    PropertiesOnDisk result;
    const auto content = readRegularFile (file, maxBytes);
    // Only a missing file counts as readable and empty; callers can tell it from a damaged one by
    // the flag set below.
    if (content.failure == FileReadFailure::missing)
        return result;

    // Set before any check, so every early return from here on reports unreadable. Only the end of
    // the function clears it.
    result.unreadable = true;
    // The int limit matters because fromUTF8 below takes its length as an int.
    if (! content.ok() || content.data.getSize() > (size_t)std::numeric_limits<int>::max())
        return result;

    const auto* bytes = static_cast<const char*> (content.data.getData());
    const auto size = content.data.getSize();
    int entities = 0;
    // Each '&' byte counts as one entity before the parser sees the text: 2048 pass, the next one
    // refuses the file.
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] == '&' && ++entities > maxEntities)
            return result;

    const auto xml = boundedXmlFromText (juce::String::fromUTF8 (bytes, (int)size));
    if (xml == nullptr || xml->getTagName() != "PROPERTIES")
        return result;

    for (const auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        // A nested element is flattened to one line without an XML header, so it fits the same
        // string map as plain values.
        if (const auto* child = e->getFirstChildElement())
            result.values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            result.values.set (name, e->getStringAttribute ("val"));
    }
    result.unreadable = false;
    return result;
}

juce::MemoryBlock propertiesFileBytes (const juce::StringPairArray& values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        // XML values are written as escaped attribute text, not as nested elements;
        // readPropertiesFile returns the same string for them.
        e->setAttribute ("val", values.getAllValues()[i]);
    }
    const auto text = doc.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

bool setAsideUnreadable (const juce::File& file)
{
    // moveFileTo replaces whatever is at its target, so a free name is found first and a file set
    // aside earlier is kept.
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (false);
    return file.moveFileTo (aside);
}

} // namespace kestrune
