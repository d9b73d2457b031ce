// One sound: the parameter state with its settings, and both slots' sources.
#pragma once

#include "plugin/SlotSource.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

struct SoundCapture
{
    juce::ValueTree params; // "PARAMS" with the settings properties; invalid when none
    std::array<SlotSource, 2> slots;

    // The "Sound" tree: "Params" with a deep copy of the state, then slot I ("A") and slot II ("B").
    juce::ValueTree toSoundTree() const;
};
