// The parameters the deliverables must publish, in host order, with their ranges and display texts.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iterator>

namespace hosttest
{
// Holds a table of expected parameters and derives from each row the figures a host would report:
// normalised position, starting value and step count. A row's kind decides the step count and its
// mapping decides the curve from plain to normalised value. Plain values are in the parameter's
// own units, or a zero-based index for choices, and normalisedOf() turns them into 0 to 1.
enum class Kind
{
    Float,
    Bool,
    Choice
};

// Selects the curve in normalisedOf(). Skewed and Logarithmic both need a minimum above zero,
// since one takes a geometric mean and the other divides by the minimum.
enum class Mapping
{
    Linear,
    Skewed,
    Logarithmic
};

// Rows are filled by position, so reordering these fields means reordering each row of the table
// too.
struct ExpectedParam
{
    const char* id;
    const char* name;
    const char* label;
    Kind kind;
    Mapping mapping;
    // For a choice these are indices: tubeType runs from 0 to 3 with default 1, which is shown as
    // "EL34".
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

// Row order is part of the expectation, as rows stand in host order. Insert a new parameter at the
// place where the host lists it, not merely at the end of a related group.
inline const ExpectedParam expectedParams[] = {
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

// Written out by hand so that adding or dropping a row stops the build at the assertion below
// until the count is changed on purpose.
inline constexpr int expectedParamCount = 39;
static_assert (std::size (expectedParams) == expectedParamCount);

inline double normalisedOf (const ExpectedParam& p, double plain)
{
    const auto range = p.maxValue - p.minValue;
    switch (p.mapping)
    {
        case Mapping::Skewed:
        {
            // The exponent is chosen so that the geometric mean of the range lands on 0.5. For 30
            // to 800 Hz the mean is about 154.9, a linear share of 0.162, which gives a skew of
            // about 0.381. The default of 80 Hz has a linear share of 0.065 and so comes out near
            // 0.353.
            const auto skew = std::log (0.5) / std::log ((std::sqrt (p.minValue * p.maxValue) - p.minValue) / range);
            return std::pow ((plain - p.minValue) / range, skew);
        }
        // Equal ratios take equal distances: for a range of 0.25 to 10 s, 2 s gives log 8 / log
        // 40, about 0.564.
        case Mapping::Logarithmic: return std::log (plain / p.minValue) / std::log (p.maxValue / p.minValue);
        case Mapping::Linear: break;
    }
    // A gain of 0 dB in the range -24 to 24 gives 24 / 48 = 0.5. The input is not clamped, so a
    // plain value outside the range gives a result outside 0 to 1.
    return (plain - p.minValue) / range;
}

inline double normalisedDefault (const ExpectedParam& p)
{
    // Uses the table's default, which can differ from startValue() where the preset sets the
    // parameter.
    return normalisedOf (p, p.defaultValue);
}

// The value a new instance starts with: the factory default sound's, read from its preset file.
inline double startValue (const ExpectedParam& p)
{
    // Static, so the file is read once per test process and later changes on disk are not seen. An
    // unreadable file yields no lines, and each parameter then falls back to its table default.
    static const auto lines = juce::StringArray::fromLines (
        juce::File (TONVESSEL_PRESETS_DIR).getChildFile ("Brambleworth's Top Secret.tonvessel").loadFileAsString());
    const auto params = lines.indexOf ("[sound.params]");
    // indexOf gives -1 when the section is missing, which the params >= 0 test turns into no
    // search at all. The search ends at the next line starting with "[", so equal keys in other
    // sections are not picked up.
    for (int i = params + 1; params >= 0 && i < lines.size() && ! lines[i].startsWith ("["); ++i)
    {
        // The key must match the id in full, with exactly " = " after it; "gain" does not match a
        // line for "inputGain".
        if (lines[i].upToFirstOccurrenceOf (" = ", false, false) != p.id)
            continue;
        const auto value = lines[i].fromFirstOccurrenceOf (" = ", false, false);
        // Booleans are written as words and become 1 or 0 to match the table's plain values; other
        // text is parsed as a number.
        return value == "true" ? 1.0 : value == "false" ? 0.0 : value.getDoubleValue();
    }
    // Reached when the preset does not mention the parameter.
    return p.defaultValue;
}

// Counts distinct values, not the gaps between them.
inline int expectedSteps (const ExpectedParam& p)
{
    switch (p.kind)
    {
        case Kind::Bool: return 2;
        // The maximum is the last index, so the count is one more: delayTime with a maximum of 12
        // has 13 steps.
        case Kind::Choice: return (int)p.maxValue + 1;
        case Kind::Float: break;
    }
    // Continuous parameters are expected to report JUCE's own default step count, asked for here
    // so the test follows the library.
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}
} // namespace hosttest
