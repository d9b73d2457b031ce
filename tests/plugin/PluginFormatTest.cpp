// The format name shown for each JUCE wrapper type and for the CLAP layer's flag.
#include "plugin/PluginFormat.h"

#include <gtest/gtest.h>

namespace
{
// Checks pluginFormatName against a table of JUCE wrapper types, with the CLAP flag off and then
// on. The processor class exists only to carry a wrapper type: its overrides do the least the
// abstract base asks for, and nameFor builds a new one for each call. The flag belongs to no
// processor and outlives them, so the test switches it off again at the end.
class BareProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

juce::String nameFor (juce::AudioProcessor::WrapperType type)
{
    // The base class constructor takes its wrapper type from this setting, so it must be made
    // before the processor is built. It is undone right after, or processors built later could
    // pick up the same type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    BareProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return kestrune::pluginFormatName (processor);
}

struct FormatCase
{
    juce::AudioProcessor::WrapperType type;
    const char* withoutFlag;
};

using P = juce::AudioProcessor;
// An undefined wrapper type reads as CLAP even with the flag off.
const FormatCase formatCases[] = {
    { P::wrapperType_Undefined, "CLAP" },
    { P::wrapperType_VST3, "VST3" },
    { P::wrapperType_Standalone, "Standalone" },
    { P::wrapperType_AudioUnit, "AU" },
    { P::wrapperType_AudioUnitv3, "AUv3" },
    { P::wrapperType_VST, "VST" },
    { P::wrapperType_AAX, "AAX" },
    { P::wrapperType_Unity, "Unity" },
    { P::wrapperType_LV2, "LV2" },
};

TEST (PluginFormat, NamesFollowTheWrapperTypeUnlessTheClapLayerSaysOtherwise)
{
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (c.withoutFlag);
        kestrune::setRunningAsClap (false);
        EXPECT_EQ (nameFor (c.type), c.withoutFlag);
        kestrune::setRunningAsClap (true);
        EXPECT_EQ (nameFor (c.type), "CLAP");
    }
    kestrune::setRunningAsClap (false);
}
} // namespace
