// The name of the plug-in format the processor runs in, as shown to the user.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrune
{
// Set by the CLAP layer before it creates a processor; JUCE has no wrapper type of its own for CLAP.
void setRunningAsClap (bool runningAsClap) noexcept;
bool isRunningAsClap() noexcept;

// "Standalone", "VST3" or "CLAP" for our deliverables, JUCE's own name for other wrapper types.
juce::String pluginFormatName (const juce::AudioProcessor& processor);
} // namespace kestrune
