// The record of the current preset: names, times, version and the fields older saved states carried.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrune
{

struct PresetMetadata
{
    struct IrRef
    {
        juce::String slot;
        juce::String id;
        juce::String name;
        bool bundled = false;
        juce::String fallback;
        juce::var extra; // the entry's other JSON keys, or void
    };

    int schemaVersion = 1;
    juce::String name;
    juce::String description;
    juce::String author;
    juce::StringArray tags;
    std::vector<IrRef> irRefs;
    juce::String createdAt;
    juce::String modifiedAt;
    juce::String appVersion;
    juce::var extra; // every other JSON key, or void

    // Back to a fresh record: schema 1, everything else empty.
    void clear() { *this = PresetMetadata{}; }
};

// Local time as ISO 8601 with dividers, milliseconds and the UTC offset ("Z" when zero).
juce::String presetTimestamp (juce::Time time);

// Sets createdAt when it is empty, and modifiedAt always, to the given time.
void stampPresetTimes (PresetMetadata& metadata, juce::Time now);

} // namespace kestrune
