// Conversions between sounds, "Slot", "Sound" and "Workspace" trees.
#pragma once

#include "plugin/SoundCapture.h"
#include "state/SoundSet.h"

namespace kestrune
{

juce::ValueTree slotToTree (const SlotSource& source, const juce::String& side);

// Reads a "Sound" tree back; an invalid or foreign tree gives an empty capture.
SoundCapture soundFromTree (const juce::ValueTree& tree);

// True for a "Sound" whose first "Params" child holds a tree of the processor's state type.
bool isSoundTree (const juce::ValueTree& tree, const juce::Identifier& stateType = "PARAMS");

// "Workspace" with "active" (clamped to 0..3), "Live" and four "Snap" children holding the present registers.
juce::ValueTree workspaceFromDocument (const SoundSet& sounds);

// The sound set of a "Workspace" tree; an invalid tree gives the empty set.
SoundSet documentFromWorkspace (const juce::ValueTree& workspace);

// The clipboard form of a "Sound" tree: JUCE's XML text of the tree, with the XML declaration.
juce::String soundTreeToClipboardText (const juce::ValueTree& sound);

// Longest clipboard text taken as a sound; a copied sound is a few kilobytes.
inline constexpr int maxClipboardSoundBytes = 65536;

// A "Sound" tree read back from clipboard text, with its values clamped to their ranges. Invalid unless the text is
// at most maxClipboardSoundBytes and parses within bounds, isSoundTree holds, the tree holds nothing a sound does
// not (one parameter tree of at most 64 parameters, two slots), every value is a finite number and the session
// writer can write the sound.
juce::ValueTree soundTreeFromClipboardText (const juce::String& text, const juce::Identifier& stateType = "PARAMS");

} // namespace kestrune
