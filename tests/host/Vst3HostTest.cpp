// The built VST3 bundle as JUCE's VST3 host sees it: identity and block processing.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
using hosttest::Vst3Host;

TEST_F (Vst3Host, BundleIsBuiltAndScannable)
{
    ASSERT_TRUE (hosttest::vst3Bundle().isDirectory()) << hosttest::vst3Bundle().getFullPathName();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, hosttest::vst3Bundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Tonvessel");
    EXPECT_EQ (types[0]->manufacturerName, "Brambleworth");
    EXPECT_EQ (types[0]->version, "1.0.2");
    EXPECT_FALSE (types[0]->isInstrument);
    EXPECT_EQ (types[0]->numInputChannels, 2);
    EXPECT_EQ (types[0]->numOutputChannels, 2);
}

class Vst3HostBlocks : public Vst3Host, public ::testing::WithParamInterface<double>
{
};

// A VST3 host may not pass more samples than it prepared for (JUCE's own wrapper copies every block into
// scratch space of the prepared size), so each size runs under a prepared maximum at least as large. Running
// the small sizes again after a re-prepare for a smaller maximum catches state sized only at the first prepare.
TEST_P (Vst3HostBlocks, EveryBlockSizeGivesFiniteOutput)
{
    const auto sampleRate = GetParam();
    auto plugin = load (sampleRate);
    ASSERT_NE (plugin, nullptr);

    for (const int preparedMaximum : { 4096, 128 })
    {
        prepare (*plugin, sampleRate, preparedMaximum);
        for (const int blockSize : { 1, 7, 128, 1024, 4096 })
        {
            if (blockSize > preparedMaximum)
                continue;
            SCOPED_TRACE (juce::String (blockSize) + " of " + juce::String (preparedMaximum));
            const auto total = std::max (blockSize * 3, 2048);
            const auto out = render (*plugin, sampleRate, blockSize, total);
            EXPECT_EQ (countNonFinite (out), 0);
        }
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Vst3HostBlocks, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return "Rate" + std::to_string ((int)info.param); });
} // namespace
