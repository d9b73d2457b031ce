// What the preset store loads user presets into and saves them from.
#pragma once

#include "state/StateDocument.h"

#include <juce_core/juce_core.h>

namespace kestrune
{

// The processor's two preset operations; each takes the processor's own locks.
class PresetTarget
{
public:
    virtual ~PresetTarget() = default;

    // Makes a preset document, or an older binary preset, the current user sound: named fileName when it carries
    // no name, not a factory sound, and the clean baseline. False, with nothing changed, when it is refused.
    virtual bool loadUserPreset (const StateDocument& document, const juce::String& fileName) = 0;
    virtual bool loadUserPreset (const juce::XmlElement& olderPreset, const juce::String& fileName) = 0;

    // Stamps the preset times and writes the current sound as preset document bytes (empty when it cannot be
    // written).
    virtual juce::MemoryBlock savePresetData() = 0;
};

} // namespace kestrune
