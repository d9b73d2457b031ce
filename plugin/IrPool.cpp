// Pool ids of IR WAV bytes.
#include "plugin/IrPool.h"

namespace kestrune
{

juce::String irPoolId (const void* data, size_t size)
{
    const auto text = juce::Base64::toBase64 (data, size);
    return "ir-" + juce::String::toHexString (text.hashCode64());
}

} // namespace kestrune
