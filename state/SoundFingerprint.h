// The fingerprint of a sound: a hash of its preset-form table and the names of its user IRs.
#pragma once

#include "plugin/SoundCapture.h"

namespace kestrune
{

// "[sound]" and its sub-tables as a preset writes them, then "|" and the name of each user IR slot.
juce::String fingerprintText (const SoundCapture& sound);

// The 64-bit string hash of the text (code points, multiplier 101) as signed decimal text.
juce::String fingerprintHash (const juce::String& text);

juce::String soundFingerprint (const SoundCapture& sound);

} // namespace kestrune
