// The processor's side of user preset files: loading a preset as the current sound and writing the sound.
#include "plugin/KestruneAudioProcessor.h"

#include "state/LegacyState.h"

using namespace kestrune;

bool KestruneAudioProcessor::loadUserPreset (const StateDocument& document, const juce::String& fileName)
{
    const juce::ScopedLock lock (slotLock);
    legacyBaseline.clear();
    applyStateDocument (document);
    legacyBaseline.clear();
    bumpStateGeneration();
    markUserPresetLoaded (fileName);
    return true;
}

bool KestruneAudioProcessor::loadUserPreset (const juce::XmlElement& olderPreset, const juce::String& fileName)
{
    const juce::ScopedLock lock (slotLock);
    // A host state of a foreign root still counts as a load; a preset file of one is refused and changes nothing.
    if (! isLegacyStateRoot (olderPreset, parameters.state.getType()) || ! setLegacyState (olderPreset))
        return false;
    markUserPresetLoaded (fileName);
    return true;
}

void KestruneAudioProcessor::markUserPresetLoaded (const juce::String& fileName)
{
    if (presetMetadata.name.isEmpty())
        presetMetadata.name = fileName;
    isFactorySound = false;
    noteSoundChanged();
}

juce::MemoryBlock KestruneAudioProcessor::savePresetData()
{
    const juce::ScopedLock lock (slotLock);
    stampPresetTimes();
    juce::MemoryBlock data;
    writePresetData (data);
    return data;
}
