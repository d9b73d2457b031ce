// The reverb mode names, in mode-index order.
#include "state/ReverbModes.h"

namespace kestrune
{

const juce::StringArray& reverbModeNames()
{
    static const juce::StringArray names{ "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring" };
    return names;
}

} // namespace kestrune
