// Which stored paths the IR loader may open.
#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{

// True for an IR file extension: .wav, .aif, .aiff or .flac, in any case.
bool hasIrFileExtension (const juce::String& path);

// True only for an absolute local path naming a regular file with an IR file extension;
// devices, FIFOs, directories and network paths are refused.
bool isLoadableIrPath (const juce::String& path);

} // namespace kestrune
