/*
 * Finds embedded resources by identifier and builds lists of presets, impulse response files and
 * catalogue entries from the same table. A lookup hashes the identifier and asks the table for the
 * entry with that hash. The listings walk the table, choose entries by source name and fetch the
 * bytes through that lookup. The results point at the table's data rather than copying it.
 */
#include "plugin/BuiltInResources.h"

#include "resources/ResourceTable.h"

#include <algorithm>

namespace kestrune
{

namespace
{
// keep sees the full source name with its extension, and nameOf turns it into the listed name.
// Entries without data are dropped; the rest stay in table order.
template <typename Keep, typename Name>
std::vector<BuiltInFile> listResources (Keep keep, Name nameOf)
{
    std::vector<BuiltInFile> files;
    for (int i = 0; i < resources::tableSize; ++i)
    {
        const auto& e = resources::table[i];
        const juce::String source = juce::CharPointer_UTF8 (e.sourceName);
        if (! keep (source))
            continue;
        int32_t size = 0;
        if (const auto* data = findResource (e.identifier, size); data != nullptr && size > 0)
            files.push_back ({ nameOf (source), data, size });
    }
    return files;
}
} // namespace

uint32_t resourceHash (const char* identifier) noexcept
{
    uint32_t h = 0;
    // The cast to signed char gives bytes above 127 the same negative value on every platform. The
    // sum wraps as unsigned; "ab" gives 31 * 97 + 98 = 3105.
    for (auto* p = identifier; *p != 0; ++p)
        h = 31u * h + (uint32_t) (int32_t) (signed char) *p;
    return h;
}

const void* findResource (const char* identifier, int32_t& size) noexcept
{
    size = 0;
    if (identifier == nullptr || *identifier == 0)
        return nullptr;
    const auto* e = resources::entryForHash (resourceHash (identifier));
    if (e == nullptr)
        return nullptr;
    size = e->size;
    return e->data;
}

std::vector<BuiltInFile> builtInPresets()
{
    auto files = listResources ([] (const juce::String& n) { return n.endsWithIgnoreCase (".tonvessel"); },
                                [] (const juce::String& n) { return n.upToLastOccurrenceOf (".", false, false).trim(); });
    // Natural order puts "Lead 2" before "Lead 10".
    std::stable_sort (files.begin(), files.end(),
                      [] (const BuiltInFile& a, const BuiltInFile& b) { return a.name.compareNatural (b.name) < 0; });
    return files;
}

std::vector<BuiltInFile> builtInIrFiles()
{
    return listResources ([] (const juce::String& n) { return n.endsWithIgnoreCase (".flac"); },
                          [] (const juce::String& n) { return n; });
}

std::vector<FactoryIr> factoryIrCatalogue()
{
    const auto files = builtInIrFiles();
    std::vector<FactoryIr> out;
    for (int i = 0; i < resources::catalogueSize; ++i)
    {
        const auto& row = resources::catalogue[i];
        const juce::String wanted = juce::CharPointer_UTF8 (row.fileName);
        // Rows name .wav files while the listing holds .flac names, so "Room.flac" matches the row
        // "Room.wav". The comparison is case-sensitive, and a row without a match is left out.
        const auto match = std::find_if (files.begin(), files.end(), [&] (const BuiltInFile& f)
                                         { return f.name.upToLastOccurrenceOf (".", false, false) + ".wav" == wanted; });
        if (match != files.end())
            out.push_back ({ wanted, juce::CharPointer_UTF8 (row.bank), juce::CharPointer_UTF8 (row.label), match->data,
                             match->size });
    }
    return out;
}

} // namespace kestrune
