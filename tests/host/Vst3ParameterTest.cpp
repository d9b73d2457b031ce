// The built VST3 bundle's parameters, bypass, latency and state as JUCE's VST3 host sees them.
#include "ExpectedParams.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace
{
using namespace hosttest;

// Each test loads the built plug-in through the fixture and checks it against the expectedParams
// table, whose order is also the order of the host's parameter list. The first test compares
// names, ranges and texts, and the second covers bypass and latency. The third changes one
// instance, passes its saved state to a second, and compares the two by value, by rendered sound
// and by saved bytes. Size checks come before each indexed loop, so a wrong parameter count stops
// the test instead of reading past an array.
TEST_F (Vst3Host, ListsTheParametersInTableOrderWithNamesDefaultsAndRanges)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), expectedParamCount);

    for (int i = 0; i < expectedParamCount; ++i)
    {
        const auto& want = expectedParams[i];
        auto* param = params[i];
        SCOPED_TRACE (juce::String (i) + " " + want.id);
        EXPECT_EQ (param->getName (1024), want.name);
        EXPECT_EQ (param->getLabel(), want.label);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getNumSteps(), expectedSteps (want));
        EXPECT_NEAR (param->getDefaultValue(), normalisedDefault (want), 1e-5);
        // The starting value is checked apart from the default, because a new instance may start
        // with a sound that differs from the parameter defaults.
        EXPECT_NEAR (param->getValue(), normalisedOf (want, startValue (want)), 1e-5);
        EXPECT_EQ (param->getText (param->getDefaultValue(), 1024), want.defaultText);
        EXPECT_EQ (param->getCurrentValueAsText(),
                   param->getText ((float)normalisedOf (want, startValue (want)), 1024));
        EXPECT_EQ (param->getText (0.0f, 1024), want.minText);
        EXPECT_EQ (param->getText (1.0f, 1024), want.maxText);
    }
}

TEST_F (Vst3Host, ReportsBypassParameterAndNoLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterIndex(), 1);
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    // Latency is read again after preparing, since a plug-in may report a new figure once it knows
    // the rate and block size.
    prepare (*plugin, 48000.0, preparedBlock);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    plugin->releaseResources();
}

TEST_F (Vst3Host, SavedStateRestoresIntoSecondInstance)
{
    constexpr double rate = 48000.0;
    auto first = load (rate);
    auto second = load (rate);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Move every parameter away from its default so that a lost value shows.
    const auto& params = first->getParameters();
    ASSERT_EQ (params.size(), expectedParamCount);
    for (int i = 0; i < expectedParamCount; ++i)
    {
        auto* param = params[i];
        const auto steps = param->getNumSteps();
        const auto def = param->getDefaultValue();
        // The target lies across the middle from the default, at least 0.25 away: a default of 0.2
        // gives 0.75, and 0.5 gives 0.25.
        float target = def < 0.5f ? 0.75f : 0.25f;
        // Parameters with a small step count go to an end of their range, which is a valid step
        // whatever the count.
        if (steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps())
            target = def < 0.5f ? 1.0f : 0.0f;
        if (std::string_view (expectedParams[i].id) == "bypass" || std::string_view (expectedParams[i].id) == "muteA")
            target = 0.0f;
        // A reverb mode change makes the plug-in's own timer load that mode's remembered decay a little
        // later, which would race the comparison below.
        if (std::string_view (expectedParams[i].id) == "revMode")
            target = def;
        param->setValueNotifyingHost (target);
    }

    // One block carries the new values into the processor before its state is taken.
    prepare (*first, rate, preparedBlock);
    render (*first, rate, preparedBlock, preparedBlock);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int)state.getSize());

    const auto& restored = second->getParameters();
    ASSERT_EQ (restored.size(), expectedParamCount);
    for (int i = 0; i < expectedParamCount; ++i)
    {
        SCOPED_TRACE (expectedParams[i].id);
        // The first instance's live value is the reference, not the target set above, because a
        // stepped parameter may have rounded it.
        EXPECT_NEAR (restored[i]->getValue(), params[i]->getValue(), 1e-6);
        EXPECT_EQ (restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText());
    }

    // Fresh DSP state on both, then the same input must give the same output.
    first->releaseResources();
    prepare (*first, rate, preparedBlock);
    prepare (*second, rate, preparedBlock);
    const auto a = render (*first, rate, preparedBlock, 24000);
    const auto b = render (*second, rate, preparedBlock, 24000);
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, (double)std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_LE (worst, 1e-6);
    // A NaN difference leaves worst unchanged, because std::max compares with "less than", so
    // non-finite samples need their own count.
    EXPECT_EQ (countNonFinite (a), 0);

    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    // Restoring, preparing and rendering must leave the state the same byte for byte.
    EXPECT_EQ (resaved, state);
    first->releaseResources();
    second->releaseResources();
}
} // namespace
