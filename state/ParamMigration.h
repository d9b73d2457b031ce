// Brings parameter trees saved by earlier versions to the current layout, in place.
#pragma once

#include "plugin/SlotSource.h"

#include <juce_data_structures/juce_data_structures.h>

namespace kestrune
{

// Runs every step below in order; true when any changed the tree. An invalid tree is left alone.
bool migrateLegacyParams (juce::ValueTree params, const SlotSource& slotB);

bool migratePowerAmpParams (juce::ValueTree params);
bool migrateAmpOnSetting (juce::ValueTree params);
bool migrateTwoIrsSetting (juce::ValueTree params, const SlotSource& slotB);
bool migrateFxParams (juce::ValueTree params);
bool migrateReverbDecay (juce::ValueTree params);
bool addSlopeParams (juce::ValueTree params);

} // namespace kestrune
