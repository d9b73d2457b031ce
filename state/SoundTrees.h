// Conversions between sounds, "Slot" and "Sound" trees.
#pragma once

#include "plugin/SoundCapture.h"

namespace kestrune
{

juce::ValueTree slotToTree (const SlotSource& source, const juce::String& side);

// Reads a "Sound" tree back; an invalid or foreign tree gives an empty capture.
SoundCapture soundFromTree (const juce::ValueTree& tree);

// True for a "Sound" whose first "Params" child holds a tree of the processor's state type.
bool isSoundTree (const juce::ValueTree& tree, const juce::Identifier& stateType = "PARAMS");

} // namespace kestrune
