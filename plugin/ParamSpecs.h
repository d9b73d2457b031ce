// The parameter layout built from the host parameter table.
#pragma once

#include "plugin/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrune
{

// The 39 parameters in table order, with names, units, ranges and text conversions.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Value-to-text and text-to-value functions of the float parameter families.
namespace paramtext
{
juce::String oneDecimal (double v);
juce::String decibels (float v);
juce::String percent (float v);
juce::String knob (float v);
juce::String highPassHz (float v);
juce::String lowPassKHz (float v);
juce::String decaySeconds (float v);
float lowPassFromText (const juce::String& text);
} // namespace paramtext

} // namespace kestrune
