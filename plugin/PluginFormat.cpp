// The plug-in format name, from JUCE's wrapper type and the CLAP layer's flag.
#include "plugin/PluginFormat.h"

#include <atomic>

namespace kestrune
{
namespace
{
// One flag for the whole process, shared by all processors in it.
std::atomic<bool> clapFlag{ false };
}

void setRunningAsClap (bool runningAsClap) noexcept
{
    clapFlag.store (runningAsClap);
}

bool isRunningAsClap() noexcept
{
    return clapFlag.load();
}

juce::String pluginFormatName (const juce::AudioProcessor& processor)
{
    using P = juce::AudioProcessor;
    // The flag is asked first because it overrides whatever wrapper type the processor reports.
    if (isRunningAsClap())
        return "CLAP";
    const auto type = processor.wrapperType;
    switch (type)
    {
        case P::wrapperType_VST3: return "VST3";
        case P::wrapperType_AudioUnit: return "AU";
        case P::wrapperType_AudioUnitv3: return "AUv3";
        case P::wrapperType_Standalone: return "Standalone";
        case P::wrapperType_VST:
        case P::wrapperType_AAX:
        case P::wrapperType_Unity:
        case P::wrapperType_LV2: return P::getWrapperTypeDescription (type);
        // A processor without a JUCE wrapper is also named CLAP, even when the flag was not set.
        case P::wrapperType_Undefined: return "CLAP";
    }
    // The switch has no default, so a value outside the listed wrapper types ends here as an empty
    // string.
    return {};
}
} // namespace kestrune
