// The processor's IR pool: WAV bytes of every user IR under an id derived from the bytes.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace kestrune
{

using IrPool = std::map<juce::String, juce::MemoryBlock>;

// "ir-" and the lower-case hex, without leading zeros, of the unsigned 64-bit text hash
// of the bytes' standard Base64 text.
juce::String irPoolId (const void* data, size_t size);

inline juce::String irPoolId (const juce::MemoryBlock& bytes)
{
    return irPoolId (bytes.getData(), bytes.getSize());
}

} // namespace kestrune
