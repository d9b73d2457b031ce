// Conversions of parameter values shared by the snapshot, the layout and the editor.
#include "plugin/ParamValues.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kestrune
{

const juce::StringArray& reverbModeNames()
{
    static const juce::StringArray names{ "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring" };
    return names;
}

bool isFiniteValue (float v) noexcept
{
    // Tested on the bits so that fast-math builds cannot drop the check.
    return (std::bit_cast<uint32_t> (v) & 0x7f800000u) != 0x7f800000u;
}

int32_t choiceIndex (float v, int32_t maxIndex, int32_t fallback) noexcept
{
    if (! isFiniteValue (v))
        return fallback;

    // Clamping first keeps lroundf away from values it cannot represent.
    return (int32_t)std::lroundf (std::clamp (v, 0.0f, (float)maxIndex));
}

int reverbModeIndex (float value) noexcept
{
    return choiceIndex (value, numReverbModes - 1, 0);
}

float clampDecay (float value, float fallback) noexcept
{
    if (! isFiniteValue (value))
        return fallback;

    return std::clamp (value, minDecay, maxDecay);
}

float noteToMs (int index, double bpm) noexcept
{
    const auto i = std::clamp (index, 0, numNoteValues - 1);
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = 120.0;

    return (float)((double)noteValues[(size_t)i].beats * 60000.0 / bpm);
}

} // namespace kestrune
