// What the sound's fingerprint is made from, kept to tell cheaply whether the fingerprint could have changed.
#pragma once

#include "plugin/SlotSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace kestrune
{
class SoundInputs
{
public:
    // Takes the parameter values, the settings on the parameter tree, the two slots and the baseline;
    // true when any of them differs from what was taken last (and on the first call).
    bool take (const juce::AudioProcessor& processor, const juce::ValueTree& state, const SlotSource (&slots)[2],
               const juce::String& baseline);

private:
    bool taken = false;
    std::vector<float> values;
    juce::NamedValueSet settings;
    std::array<SlotSource, 2> slotSources;
    juce::String baselineText;
};
} // namespace kestrune
