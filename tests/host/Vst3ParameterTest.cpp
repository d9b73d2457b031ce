// The built VST3 bundle's parameters, bypass, latency and state as JUCE's VST3 host sees them.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace
{
using hosttest::Vst3Host;

enum class Kind
{
    Float,
    Bool,
    Choice
};

enum class Mapping
{
    Linear,
    Skewed,
    Logarithmic
};

struct ExpectedParam
{
    const char* id;
    const char* name;
    const char* label;
    Kind kind;
    Mapping mapping;
    double minValue, maxValue, defaultValue;
    const char* defaultText;
    const char* minText;
    const char* maxText;
};

constexpr auto F = Kind::Float;
constexpr auto B = Kind::Bool;
constexpr auto C = Kind::Choice;
constexpr auto Lin = Mapping::Linear;
constexpr auto Skw = Mapping::Skewed;
constexpr auto Log = Mapping::Logarithmic;

const ExpectedParam expectedParams[] = {
    { "inputGain", "Input", "dB", F, Lin, -24, 24, 0, "0.0 dB", "-24.0 dB", "24.0 dB" },
    { "bypass", "Bypass", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "mixAB", "I/II Mix", "%", F, Lin, 0, 100, 0, "0 %", "0 %", "100 %" },
    { "gain", "Output", "dB", F, Lin, -24, 24, 0, "0.0 dB", "-24.0 dB", "24.0 dB" },
    { "tubeDrive", "Power Amp Volume", "", F, Lin, 0, 10, 5, "5.0", "0.0", "10.0" },
    { "tubeType", "Power Amp Tube", "", C, Lin, 0, 3, 1, "EL34", "6L6", "KT88" },
    { "tubeTopo", "Power Amp Class", "", C, Lin, 0, 1, 0, "Push-Pull", "Push-Pull", "Single-Ended" },
    { "tubeDepth", "Power Amp Depth", "", F, Lin, 0, 10, 5, "5.0", "0.0", "10.0" },
    { "presence", "Power Amp Presence", "", F, Lin, 0, 10, 5, "5.0", "0.0", "10.0" },
    { "tight", "Power Amp Tight", "", F, Lin, 0, 10, 5, "5.0", "0.0", "10.0" },
    { "hpfOnA", "HPF I", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "hpfFreqA", "HPF Freq I", "Hz", F, Skw, 30, 800, 80, "80 Hz", "30 Hz", "800 Hz" },
    { "lpfOnA", "LPF I", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "lpfFreqA", "LPF Freq I", "Hz", F, Skw, 1000, 12000, 7000, "7.0 kHz", "1.0 kHz", "12.0 kHz" },
    { "phaseA", "Phase I", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "trimOnA", "Trim I", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "muteA", "Mute I", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "hpfOnB", "HPF II", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "hpfFreqB", "HPF Freq II", "Hz", F, Skw, 30, 800, 80, "80 Hz", "30 Hz", "800 Hz" },
    { "lpfOnB", "LPF II", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "lpfFreqB", "LPF Freq II", "Hz", F, Skw, 1000, 12000, 7000, "7.0 kHz", "1.0 kHz", "12.0 kHz" },
    { "phaseB", "Phase II", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "trimOnB", "Trim II", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "muteB", "Mute II", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "chorusOn", "Chorus On", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "chorusDepth", "Chorus Depth", "%", F, Lin, 0, 100, 50, "50 %", "0 %", "100 %" },
    { "delayOn", "Delay On", "", B, Lin, 0, 1, 0, "Off", "Off", "On" },
    { "delayTime", "Delay Time", "", C, Lin, 0, 12, 5, "1/4", "1/1", "1/16T" },
    { "delayRepeats", "Delay Repeats", "%", F, Lin, 0, 100, 35, "35 %", "0 %", "100 %" },
    { "delayMix", "Delay Mix", "%", F, Lin, 0, 100, 15, "15 %", "0 %", "100 %" },
    { "revOn", "Reverb On", "", B, Lin, 0, 1, 1, "On", "Off", "On" },
    { "revMode", "Reverb Mode", "", C, Lin, 0, 5, 0, "Plate", "Plate", "Spring" },
    { "revMix", "Reverb Mix", "%", F, Lin, 0, 100, 20, "20 %", "0 %", "100 %" },
    { "fxPos", "FX Position", "", C, Lin, 0, 1, 1, "Post", "Pre", "Post" },
    { "revDecay", "Reverb Decay", "s", F, Log, 0.25, 10, 2, "2.0 s", "0.2 s", "10.0 s" },
    { "hpfSlopeA", "HPF Slope I", "", C, Lin, 0, 3, 1, "12 dB/oct", "6 dB/oct", "48 dB/oct" },
    { "lpfSlopeA", "LPF Slope I", "", C, Lin, 0, 3, 1, "12 dB/oct", "6 dB/oct", "48 dB/oct" },
    { "hpfSlopeB", "HPF Slope II", "", C, Lin, 0, 3, 1, "12 dB/oct", "6 dB/oct", "48 dB/oct" },
    { "lpfSlopeB", "LPF Slope II", "", C, Lin, 0, 3, 1, "12 dB/oct", "6 dB/oct", "48 dB/oct" },
};

constexpr int expectedParamCount = 39;
static_assert (std::size (expectedParams) == expectedParamCount);

double normalisedDefault (const ExpectedParam& p)
{
    const auto range = p.maxValue - p.minValue;
    switch (p.mapping)
    {
        case Mapping::Skewed:
        {
            const auto skew = std::log (0.5) / std::log ((std::sqrt (p.minValue * p.maxValue) - p.minValue) / range);
            return std::pow ((p.defaultValue - p.minValue) / range, skew);
        }
        case Mapping::Logarithmic:
            return std::log (p.defaultValue / p.minValue) / std::log (p.maxValue / p.minValue);
        case Mapping::Linear:
            break;
    }
    return (p.defaultValue - p.minValue) / range;
}

int expectedSteps (const ExpectedParam& p)
{
    switch (p.kind)
    {
        case Kind::Bool:
            return 2;
        case Kind::Choice:
            return (int) p.maxValue + 1;
        case Kind::Float:
            break;
    }
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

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
        EXPECT_NEAR (param->getValue(), normalisedDefault (want), 1e-5);
        EXPECT_EQ (param->getText (param->getDefaultValue(), 1024), want.defaultText);
        EXPECT_EQ (param->getCurrentValueAsText(), want.defaultText);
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
        float target = def < 0.5f ? 0.75f : 0.25f;
        if (steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps())
            target = def < 0.5f ? 1.0f : 0.0f;
        if (std::string_view (expectedParams[i].id) == "bypass" || std::string_view (expectedParams[i].id) == "muteA")
            target = 0.0f;
        param->setValueNotifyingHost (target);
    }

    // One block carries the new values into the processor before its state is taken.
    prepare (*first, rate, preparedBlock);
    render (*first, rate, preparedBlock, preparedBlock);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& restored = second->getParameters();
    ASSERT_EQ (restored.size(), expectedParamCount);
    for (int i = 0; i < expectedParamCount; ++i)
    {
        SCOPED_TRACE (expectedParams[i].id);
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
            worst = std::max (worst, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_LE (worst, 1e-6);
    EXPECT_EQ (countNonFinite (a), 0);

    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    EXPECT_EQ (resaved, state);
    first->releaseResources();
    second->releaseResources();
}
} // namespace
