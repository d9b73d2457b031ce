// The parameter table and the layout the host sees: ids, kinds, ranges, defaults, names, skews, texts.
#include "plugin/ParamSpecs.h"
#include "plugin/KestruneAudioProcessor.h"
#include "BareSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kestrune;

namespace
{

// The expected values are written out again here and not read from paramSpecs, so a change to a
// shipped range, default or id fails a test instead of passing unnoticed.
struct Row
{
    const char* id;
    ParamKind kind;
    // All four are in real units, not 0 to 1. A step of 0 stands for a continuous range. For a
    // Choice the values are list indices, so maxValue is the number of entries less one: tubeType
    // has four tubes and runs 0 to 3.
    float minValue, maxValue, step, defaultValue;
    const char* name;
    const char* label;
};

constexpr auto F = ParamKind::Float;
constexpr auto B = ParamKind::Bool;
constexpr auto C = ParamKind::Choice;

// Rows are matched by position with paramSpecs and with the processor's parameter list, so the
// order is part of what is tested. A row put in the middle shifts the ones after it and makes them
// fail as well; SCOPED_TRACE then shows the id of the expected row.
const Row expectedRows[]{
    { "inputGain", F, -24, 24, 0.01f, 0, "Input", "dB" },
    { "bypass", B, 0, 1, 1, 0, "Bypass", "" },
    { "mixAB", F, 0, 100, 0.1f, 0, "I/II Mix", "%" },
    { "gain", F, -24, 24, 0.01f, 0, "Output", "dB" },
    { "tubeDrive", F, 0, 10, 0, 5, "Power Amp Volume", "" },
    { "tubeType", C, 0, 3, 1, 1, "Power Amp Tube", "" },
    { "tubeTopo", C, 0, 1, 1, 0, "Power Amp Class", "" },
    { "tubeDepth", F, 0, 10, 0, 5, "Power Amp Depth", "" },
    { "presence", F, 0, 10, 0, 5, "Power Amp Presence", "" },
    { "tight", F, 0, 10, 0, 5, "Power Amp Tight", "" },
    { "hpfOnA", B, 0, 1, 1, 0, "HPF I", "" },
    { "hpfFreqA", F, 30, 800, 0, 80, "HPF Freq I", "Hz" },
    { "lpfOnA", B, 0, 1, 1, 0, "LPF I", "" },
    { "lpfFreqA", F, 1000, 12000, 0, 7000, "LPF Freq I", "Hz" },
    { "phaseA", B, 0, 1, 1, 0, "Phase I", "" },
    { "trimOnA", B, 0, 1, 1, 0, "Trim I", "" },
    { "muteA", B, 0, 1, 1, 0, "Mute I", "" },
    { "hpfOnB", B, 0, 1, 1, 0, "HPF II", "" },
    { "hpfFreqB", F, 30, 800, 0, 80, "HPF Freq II", "Hz" },
    { "lpfOnB", B, 0, 1, 1, 0, "LPF II", "" },
    { "lpfFreqB", F, 1000, 12000, 0, 7000, "LPF Freq II", "Hz" },
    { "phaseB", B, 0, 1, 1, 0, "Phase II", "" },
    { "trimOnB", B, 0, 1, 1, 0, "Trim II", "" },
    { "muteB", B, 0, 1, 1, 0, "Mute II", "" },
    { "chorusOn", B, 0, 1, 1, 0, "Chorus On", "" },
    { "chorusDepth", F, 0, 100, 0.1f, 50, "Chorus Depth", "%" },
    { "delayOn", B, 0, 1, 1, 0, "Delay On", "" },
    { "delayTime", C, 0, 12, 1, 5, "Delay Time", "" },
    { "delayRepeats", F, 0, 100, 0.1f, 35, "Delay Repeats", "%" },
    { "delayMix", F, 0, 100, 0.1f, 15, "Delay Mix", "%" },
    { "revOn", B, 0, 1, 1, 1, "Reverb On", "" },
    { "revMode", C, 0, 5, 1, 0, "Reverb Mode", "" },
    { "revMix", F, 0, 100, 0.1f, 20, "Reverb Mix", "%" },
    { "fxPos", C, 0, 1, 1, 1, "FX Position", "" },
    { "revDecay", F, 0.25f, 10, 0, 2, "Reverb Decay", "s" },
    { "hpfSlopeA", C, 0, 3, 1, 1, "HPF Slope I", "" },
    { "lpfSlopeA", C, 0, 3, 1, 1, "LPF Slope I", "" },
    { "hpfSlopeB", C, 0, 3, 1, 1, "HPF Slope II", "" },
    { "lpfSlopeB", C, 0, 3, 1, 1, "LPF Slope II", "" },
};

class ParameterLayout : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so each one gets its own processor and
    // a value changed in one test cannot leak into the next.
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    // Runs before each test body. The tests that read current values, such as
    // FreshTreeHoldsTheDefaultsAsTexts, depend on the state this call leaves behind.
    void SetUp() override { testsupport::startFromBareSound (*processor); }

    // Throws on an unknown id, so callers can use the reference without a null check. GoogleTest
    // reports the exception as a failure of the running test, with the id in the message. An
    // ASSERT macro would not compile here, because it returns without a value.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // Takes a normalised position from 0 to 1, as a host would send it, and gives the value in
    // real units.
    float valueAt (const char* id, float position) { return param (id).convertFrom0to1 (position); }
    float valueForText (const char* id, const char* text)
    {
        auto& p = param (id);
        // getValueForText returns a normalised position, which is mapped back to real units here.
        // The result has therefore passed through the range, so clamping and snapping are part of
        // what the callers compare.
        return p.convertFrom0to1 (p.getValueForText (text));
    }
    juce::String textOf (const char* id, float value)
    {
        auto& p = param (id);
        // The 0 is the text length argument; callers compare with the full, unshortened text.
        return p.getText (p.convertTo0to1 (value), 0);
    }
};

} // namespace

TEST (ParamTable, HoldsTheThirtyNineEntriesInHostOrder)
{
    // Has to be fatal: the loop below uses the indices of paramSpecs to read expectedRows, which
    // would run past its end if the table had grown.
    ASSERT_EQ (std::size (expectedRows), paramSpecs.size());
    for (size_t i = 0; i < paramSpecs.size(); ++i)
    {
        const auto& e = expectedRows[i];
        const auto& s = paramSpecs[i];
        SCOPED_TRACE (e.id);
        // The ids are C strings, so the characters are compared; EXPECT_EQ would compare two
        // pointers.
        EXPECT_STREQ (s.id, e.id);
        EXPECT_EQ (s.kind, e.kind);
        // The float comparisons are exact. The table has to hold the very values of the rows, and
        // no conversion lies between them that would call for a tolerance.
        EXPECT_EQ (s.minValue, e.minValue);
        EXPECT_EQ (s.maxValue, e.maxValue);
        EXPECT_EQ (s.step, e.step);
        EXPECT_EQ (s.defaultValue, e.defaultValue);
    }
}

// Checks the live parameters against the same rows as the table test, and adds name and label,
// which that test leaves out. A fault in building the layout from a correct table therefore shows
// up here.
TEST_F (ParameterLayout, MatchesTheTableInOrderKindRangeDefaultNameAndLabel)
{
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), numParams);

    for (int i = 0; i < numParams; ++i)
    {
        const auto& e = expectedRows[i];
        SCOPED_TRACE (e.id);
        // getParameters() hands out base class pointers; the id, range and conversions used below
        // need the ranged type.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        // JUCE uses the version hint when it orders parameters for Audio Units, so another value
        // could change the order such a host sees.
        EXPECT_EQ (p->getVersionHint(), 1);
        // 100 is the longest text asked for and lies well above the longest name, so no name is
        // cut.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // The range cannot tell a Bool from a Choice with two entries: bypass and fxPos both run
        // from 0 to 1 in steps of 1. The concrete class does.
        switch (e.kind)
        {
            case ParamKind::Float: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
            case ParamKind::Bool: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case ParamKind::Choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
        }

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, e.minValue);
        EXPECT_EQ (range.end, e.maxValue);
        // JUCE's Bool and Choice classes build their own ranges, so the table's step is compared
        // with the interval for Float parameters alone.
        if (e.kind == ParamKind::Float)
            EXPECT_EQ (range.interval, e.step);
        // Default and current value are stored normalised. The way back through the range, skewed
        // for the filter frequencies, costs some rounding, hence the tolerance.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue, 1e-5f);
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), e.defaultValue, 1e-5f);
        EXPECT_NEAR (p->convertFrom0to1 (0.0f), e.minValue, 1e-6f);
        EXPECT_NEAR (p->convertFrom0to1 (1.0f), e.maxValue, 1e-6f);
    }
}

TEST_F (ParameterLayout, ChoiceListsAndDefaultTexts)
{
    struct Case
    {
        const char* id;
        juce::StringArray choices;
        const char* defaultText;
    };
    const juce::StringArray slopes{ "6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct" };
    // The order of the entries matters as much as their text, because the parameter's value is an
    // index. The delayTime default of 5 picks the sixth entry, "1/4"; a note length put before it
    // would change what a saved index means.
    const Case cases[]{
        { "tubeType", { "6L6", "EL34", "EL84", "KT88" }, "EL34" },
        { "tubeTopo", { "Push-Pull", "Single-Ended" }, "Push-Pull" },
        { "delayTime",
          { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" },
          "1/4" },
        { "revMode", { "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring" }, "Plate" },
        { "fxPos", { "Pre", "Post" }, "Post" },
        { "hpfSlopeA", slopes, "12 dB/oct" },
        { "lpfSlopeA", slopes, "12 dB/oct" },
        { "hpfSlopeB", slopes, "12 dB/oct" },
        { "lpfSlopeB", slopes, "12 dB/oct" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The cast is done on the address, so a parameter of the wrong kind gives nullptr and a
        // plain failure; a cast of the reference would throw.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (c.id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, c.choices);
        EXPECT_EQ (choice->getCurrentChoiceName(), c.defaultText);
    }
}

TEST_F (ParameterLayout, FreshTreeHoldsTheDefaultsAsTexts)
{
    const std::pair<const char*, const char*> cases[]{
        { "delayRepeats", "35 %" }, { "delayMix", "15 %" },    { "revOn", "On" },         { "revMix", "20 %" },
        { "revDecay", "2.0 s" },    { "hpfFreqA", "80 Hz" },   { "hpfOnA", "Off" },       { "lpfFreqB", "7.0 kHz" },
        { "lpfOnB", "Off" },        { "chorusDepth", "50 %" }, { "inputGain", "0.0 dB" }, { "tubeDrive", "5.0" },
    };
    for (const auto& [id, text] : cases)
    {
        auto& p = param (id);
        EXPECT_EQ (p.getCurrentValueAsText(), text) << id;
    }
}

// The middle of the travel is to land on sqrt(min * max), which gives skew = log(0.5) / log((mid -
// min) / (max - min)). For 30 to 800 Hz mid is 154.919, the fraction is 124.919 / 770 = 0.16223,
// and the skew is 0.381118.
TEST (ParamSkew, IsComputedFromTheGeometricMean)
{
    KestruneAudioProcessor processor;
    const auto& hp = processor.parameters.getParameter ("hpfFreqA")->getNormalisableRange();
    const auto& lp = processor.parameters.getParameter ("lpfFreqB")->getNormalisableRange();
    EXPECT_NEAR (hp.skew, 0.381118f, 1e-6f);
    EXPECT_NEAR (lp.skew, 0.463313f, 1e-6f);
}

TEST_F (ParameterLayout, PositionsMapToTheSkewedAndLogarithmicValues)
{
    struct Case
    {
        const char* id;
        float position;
        float value;
        float tolerance;
    };
    // Filter positions follow min + (max - min) * position^(1 / skew): 0.25 on the high-pass gives
    // 30 + 770 * 0.02632 = 50.27. The decay is logarithmic, 0.25 * 40^position, so 0.5 gives
    // 1.5811. A tolerance of 0 demands that the end points come out exactly.
    const Case cases[]{
        { "hpfFreqA", 0.5f, 154.919f, 0.001f },  { "hpfFreqB", 0.25f, 50.27f, 0.01f },
        { "hpfFreqA", 0.75f, 391.97f, 0.01f },   { "lpfFreqA", 0.5f, 3464.10f, 0.01f },
        { "lpfFreqB", 0.25f, 1551.98f, 0.01f },  { "lpfFreqA", 0.75f, 6911.92f, 0.01f },
        { "revDecay", 0.5f, 1.5811388f, 1e-5f }, { "revDecay", 0.0f, 0.25f, 0.0f },
        { "revDecay", 1.0f, 10.0f, 0.0f },       { "hpfFreqA", 0.0f, 30.0f, 0.0f },
        { "hpfFreqA", 1.0f, 800.0f, 0.0f },      { "lpfFreqA", 0.0f, 1000.0f, 0.0f },
        { "lpfFreqA", 1.0f, 12000.0f, 0.0f },    { "inputGain", 0.5f, 0.0f, 1e-6f },
        { "mixAB", 0.123f, 12.3f, 1e-4f },       { "tubeDrive", 0.3f, 3.0f, 1e-6f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (valueAt (c.id, c.position), c.value, c.tolerance) << c.id << " at " << c.position;
        // Inner positions are also mapped back. The tolerance is wider there because the listed
        // values are themselves rounded, such as 50.27.
        if (c.position > 0.0f && c.position < 1.0f)
            EXPECT_NEAR (param (c.id).convertTo0to1 (c.value), c.position, 1e-4f) << c.id;
    }
}

TEST_F (ParameterLayout, MidTravelTexts)
{
    // The texts round what the position test computes: 154.919 becomes 155, 3464.1 Hz becomes 3.5
    // kHz and 1.5811 becomes 1.6.
    EXPECT_EQ (param ("hpfFreqA").getText (0.5f, 0), "155 Hz");
    EXPECT_EQ (param ("lpfFreqA").getText (0.5f, 0), "3.5 kHz");
    EXPECT_EQ (param ("revDecay").getText (0.5f, 0), "1.6 s");
}

TEST_F (ParameterLayout, GridValuesSnapToTheirInterval)
{
    // inputGain has a step of 0.01 and mixAB one of 0.1, so typed digits beyond the step are lost.
    // tubeDrive has step 0 and keeps 3.14159.
    EXPECT_NEAR (valueForText ("inputGain", "3.14159"), 3.14f, 1e-5f);
    EXPECT_NEAR (valueForText ("mixAB", "33.33"), 33.3f, 1e-4f);
    EXPECT_NEAR (valueForText ("tubeDrive", "3.14159"), 3.14159f, 1e-5f);
}

TEST (ParamText, ValueToTextFamilies)
{
    struct Case
    {
        juce::String (*fn) (float);
        float value;
        const char* text;
    };
    // The families treat exact halves differently. Decibels round them away from zero, so 0.25
    // gives 0.3 and -0.25 gives -0.3, and they show no minus sign on zero. The others round halves
    // to even: 50.5 gives 50, 51.5 gives 52, and 0.25 gives 0.2.
    const Case cases[]{
        { paramtext::decibels, -0.04f, "0.0 dB" },
        { paramtext::decibels, 0.25f, "0.3 dB" },
        { paramtext::decibels, -0.25f, "-0.3 dB" },
        { paramtext::decibels, 24.0f, "24.0 dB" },
        { paramtext::decibels, -24.0f, "-24.0 dB" },
        { paramtext::decibels, 0.0f, "0.0 dB" },
        { paramtext::decibels, -0.0f, "0.0 dB" },
        { paramtext::percent, 50.5f, "50 %" },
        { paramtext::percent, 51.5f, "52 %" },
        { paramtext::percent, 100.0f, "100 %" },
        { paramtext::percent, 0.0f, "0 %" },
        { paramtext::percent, 0.4f, "0 %" },
        { paramtext::knob, 5.0f, "5.0" },
        { paramtext::knob, 0.25f, "0.2" },
        { paramtext::knob, 0.35f, "0.3" },
        { paramtext::knob, 9.96f, "10.0" },
        { paramtext::highPassHz, 80.0f, "80 Hz" },
        { paramtext::highPassHz, 154.919f, "155 Hz" },
        { paramtext::highPassHz, 80.5f, "80 Hz" },
        { paramtext::highPassHz, 81.5f, "82 Hz" },
        { paramtext::lowPassKHz, 12000.0f, "12.0 kHz" },
        { paramtext::lowPassKHz, 1000.0f, "1.0 kHz" },
        { paramtext::lowPassKHz, 7000.0f, "7.0 kHz" },
        { paramtext::lowPassKHz, 3464.1f, "3.5 kHz" },
        { paramtext::decaySeconds, 2.0f, "2.0 s" },
        { paramtext::decaySeconds, 0.25f, "0.2 s" },
        { paramtext::decaySeconds, 10.0f, "10.0 s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value), c.text) << c.value;
}

TEST (ParamText, OneDecimalRoundsTheStoredValueAndKeepsTheSign)
{
    EXPECT_EQ (paramtext::oneDecimal (-0.0), "-0.0");
    // The sign survives here, while decibels turns the same -0.04 into "0.0 dB"; the minus is
    // dropped there and not in this helper.
    EXPECT_EQ (paramtext::oneDecimal (-0.04), "-0.0");
    EXPECT_EQ (paramtext::oneDecimal (0.05), "0.1"); // 0.05 is stored just above the half
    // 0.25 is exact in binary, so this is a true tie and goes to the even digit.
    EXPECT_EQ (paramtext::oneDecimal (0.25), "0.2");
    EXPECT_EQ (paramtext::oneDecimal (0.15), "0.1"); // 0.15 is stored just below the half
}

TEST_F (ParameterLayout, ParametersShowTheirFamilyTexts)
{
    // Goes through the parameters instead of the free functions, so it shows that each listed
    // parameter is joined to the right formatter.
    const std::tuple<const char*, float, const char*> cases[]{
        { "inputGain", -0.04f, "0.0 dB" },    { "gain", 24.0f, "24.0 dB" },       { "mixAB", 100.0f, "100 %" },
        { "revMix", 20.0f, "20 %" },          { "presence", 7.5f, "7.5" },        { "hpfFreqB", 800.0f, "800 Hz" },
        { "lpfFreqA", 12000.0f, "12.0 kHz" }, { "lpfFreqB", 1000.0f, "1.0 kHz" }, { "revDecay", 10.0f, "10.0 s" },
        { "tubeType", 3.0f, "KT88" },         { "bypass", 1.0f, "On" },           { "fxPos", 0.0f, "Pre" },
    };
    for (const auto& [id, value, text] : cases)
        EXPECT_EQ (textOf (id, value), text) << id;
}

TEST_F (ParameterLayout, TextToValueForAllFamiliesAndBadText)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Out-of-range numbers clamp to the nearer end. Unreadable text counts as 0 and is then
    // clamped, so "loud" gives 0 dB on gain but "abc" gives 1000 Hz on the low-pass. The k suffix
    // multiplies for the low-pass only: "1k" on the high-pass is read as 1 and ends at 30, where
    // 1000 would have ended at 800. An unknown choice gives index 0.
    const Case cases[]{
        { "lpfFreqA", "7k", 7000.0f },     { "lpfFreqA", "7K", 7000.0f },   { "lpfFreqB", "7 kHz", 7000.0f },
        { "lpfFreqA", "7.0kHz", 7000.0f }, { "lpfFreqA", "7000", 7000.0f }, { "lpfFreqA", "900", 1000.0f },
        { "lpfFreqA", "15k", 12000.0f },   { "lpfFreqA", "abc", 1000.0f },  { "lpfFreqA", "", 1000.0f },
        { "hpfFreqA", " 120 Hz", 120.0f }, { "hpfFreqA", "1k", 30.0f },     { "hpfFreqA", "junk", 30.0f },
        { "inputGain", "-6.5 dB", -6.5f }, { "inputGain", "+3", 3.0f },     { "gain", "100", 24.0f },
        { "gain", "-100 dB", -24.0f },     { "gain", "loud", 0.0f },        { "mixAB", "42.25 %", 42.3f },
        { "delayMix", "-5", 0.0f },        { "tubeDrive", "7.25", 7.25f },  { "tight", "11", 10.0f },
        { "revDecay", "3.5 s", 3.5f },     { "revDecay", "0.1", 0.25f },    { "revDecay", "-4", 0.25f },
        { "revDecay", "99", 10.0f },       { "revDecay", "none", 0.25f },   { "tubeType", "EL84", 2.0f },
        { "revMode", "Spring", 5.0f },     { "delayTime", "1/16T", 12.0f }, { "tubeType", "EL99", 0.0f },
        { "bypass", "On", 1.0f },          { "bypass", "Off", 0.0f },       { "revOn", "0", 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto v = valueForText (c.id, c.text);
        // A decay of "-4" has no logarithm, so it must be clamped before the mapping or the
        // position would not be a number.
        EXPECT_TRUE (std::isfinite (v)) << c.id << " '" << c.text << "'";
        // The tolerance grows with the value because float spacing does: about 0.024 at 12000 Hz,
        // but 0.0001 at 0.
        EXPECT_NEAR (v, c.value, std::abs (c.value) * 2e-6f + 1e-4f) << c.id << " '" << c.text << "'";
    }
}
