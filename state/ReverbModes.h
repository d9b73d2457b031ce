// The reverb mode names, in mode-index order.
#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{

// "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring"; built once, lives until exit.
const juce::StringArray& reverbModeNames();

} // namespace kestrune
