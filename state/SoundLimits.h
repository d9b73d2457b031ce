// Bounds on the values of a sound's parameter tree, shared by every path that applies or accepts a sound.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace kestrune
{

// The number a property holds: ints, bools, doubles and texts written as plain decimal numbers. Nothing for NaN,
// infinities, numbers beyond a double and any other text.
std::optional<double> finiteNumber (const juce::var& value);

// Brings a parameter state tree ("PARAMS"), in place, to values the processor can take: every parameter's "value"
// and every setting property is clamped to its range, and one that is not a finite number becomes its default.
// Values already in range are left as they are. The result is the number of values that were not finite numbers.
int limitSoundValues (juce::ValueTree params);

} // namespace kestrune
