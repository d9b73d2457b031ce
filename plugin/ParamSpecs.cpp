// The host parameter table and the parameter layout built from it.
#include "plugin/ParamSpecs.h"

#include "plugin/ParamValues.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kestrune
{

namespace paramtext
{

// Turns the rows of paramSpecs into the JUCE parameter layout and formats parameter values as
// text. createParameterLayout calls the add helpers in table order; these look up their row by id,
// take range and default from it, and hand the text functions to JUCE as callbacks. The order of
// the calls is the order the host sees, so a new parameter needs its call at the same place as its
// table row. Nothing here keeps state between calls.
juce::String oneDecimal (double v)
{
    // printf rounds the exact binary value, halves to even, and keeps the sign of -0.
    char text[64];
    std::snprintf (text, sizeof (text), "%.1f", v);
    return text;
}

static juce::String wholeNumber (float v)
{
    // nearbyint rounds halves to even; adding 0 turns -0 into +0.
    char text[64];
    std::snprintf (text, sizeof (text), "%.0f", std::nearbyint ((double)v) + 0.0);
    return text;
}

juce::String decibels (float v)
{
    // Rounding to tenths first sends halves away from zero, unlike oneDecimal alone: 0.25 gives
    // 0.3 dB here, while knob prints 0.2.
    auto x = std::round ((double)v * 10.0) / 10.0;
    // -0.04 rounds to -0, which compares equal to 0 and is replaced, so the text reads 0.0 dB and
    // not -0.0 dB.
    if (x == 0.0)
        x = 0.0;
    return oneDecimal (x) + " dB";
}

juce::String percent (float v)
{
    return wholeNumber (v) + " %";
}
juce::String knob (float v)
{
    return oneDecimal (v);
}
juce::String highPassHz (float v)
{
    return wholeNumber (v) + " Hz";
}
juce::String lowPassKHz (float v)
{
    return oneDecimal (v / 1000.0f) + " kHz";
}
juce::String decaySeconds (float v)
{
    return oneDecimal (v) + " s";
}

// A k anywhere in the text marks kHz: "7 kHz" and "7k" give 7000, and "7000 Hz" stays 7000.
float lowPassFromText (const juce::String& text)
{
    const auto v = text.getFloatValue();
    return text.containsChar ('k') || text.containsChar ('K') ? v * 1000.0f : v;
}

} // namespace paramtext

namespace
{

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using TextFromValue = juce::String (*) (float);

// Compares the text of the ids, since addSlot passes strings built on the fly. An unknown id
// asserts in debug builds and otherwise yields the first row.
const ParamSpec& specOf (const char* id)
{
    for (const auto& s : paramSpecs)
        if (std::strcmp (s.id, id) == 0)
            return s;

    jassertfalse;
    return paramSpecs[0];
}

juce::ParameterID idOf (const ParamSpec& s)
{
    return { s.id, 1 };
}

// Skew that puts the geometric mean of the range at mid-travel.
float geometricSkew (float lo, float hi)
{
    // JUCE raises the linear proportion to the skew. For 30 to 800 the geometric mean is 154.9, at
    // proportion 0.162, and log 0.5 / log 0.162 gives 0.381, which maps it to 0.5. Needs 0 < lo <
    // hi.
    return std::log (0.5f) / std::log ((std::sqrt (lo * hi) - lo) / (hi - lo));
}

// Equal travel multiplies the decay by an equal factor: from 0.25 to 10, position 0.5 is 0.25 *
// sqrt (40), about 1.58 s, and toPosition leads back to 0.5.
juce::NormalisableRange<float> decayRange (const ParamSpec& s)
{
    auto fromPosition = [] (float start, float end, float p) { return start * std::pow (end / start, p); };
    auto toPosition = [] (float start, float end, float v)
    {
        // Written as a negation so that NaN also ends at position 0, as does a value at or below
        // start.
        if (! (v > start))
            return 0.0f;
        return std::log (std::fmin (v, end) / start) / std::log (end / start);
    };
    return { s.minValue, s.maxValue, fromPosition, toPosition };
}

void addFloat (Layout& layout, const char* id, const juce::String& name, juce::NormalisableRange<float> range,
               const char* label, TextFromValue toText, float (*fromText) (const juce::String&) = nullptr)
{
    const auto& s = specOf (id);
    auto attributes = juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (
        [toText] (float v, int) { return toText (v); });
    // Without a fromText JUCE's own parsing stays in place; the low-pass needs one because its
    // text is in kHz and its value in Hz.
    if (fromText != nullptr)
        attributes =
            attributes.withValueFromStringFunction ([fromText] (const juce::String& t) { return fromText (t); });

    layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (s), name, range, s.defaultValue, attributes));
}

void addLinear (Layout& layout, const char* id, const juce::String& name, const char* label, TextFromValue toText)
{
    const auto& s = specOf (id);
    addFloat (layout, id, name, { s.minValue, s.maxValue, s.step }, label, toText);
}

void addSkewed (Layout& layout, const char* id, const juce::String& name, TextFromValue toText,
                float (*fromText) (const juce::String&) = nullptr)
{
    const auto& s = specOf (id);
    addFloat (layout, id, name, { s.minValue, s.maxValue, 0.0f, geometricSkew (s.minValue, s.maxValue) }, "Hz", toText,
              fromText);
}

void addBool (Layout& layout, const char* id, const juce::String& name)
{
    const auto& s = specOf (id);
    layout.add (std::make_unique<juce::AudioParameterBool> (idOf (s), name, s.defaultValue > 0.5f));
}

void addChoice (Layout& layout, const char* id, const juce::String& name, const juce::StringArray& choices)
{
    const auto& s = specOf (id);
    // The choice index runs over the list and the table's range ends at maxValue, so the two must
    // agree: 13 notes for a maximum of 12.
    jassert (choices.size() == (int)s.maxValue + 1);
    layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (s), name, choices, (int)s.defaultValue));
}

void addSlot (Layout& layout, const juce::String& idSuffix, const juce::String& nameSuffix)
{
    // The String returned here is a temporary that lives until the end of the calling statement.
    // That is enough, because idOf takes the id from the table row and not from this pointer.
    auto id = [&idSuffix] (const char* stem) { return juce::String (stem) + idSuffix; };
    addBool (layout, id ("hpfOn").toRawUTF8(), "HPF " + nameSuffix);
    addSkewed (layout, id ("hpfFreq").toRawUTF8(), "HPF Freq " + nameSuffix, paramtext::highPassHz);
    addBool (layout, id ("lpfOn").toRawUTF8(), "LPF " + nameSuffix);
    addSkewed (layout, id ("lpfFreq").toRawUTF8(), "LPF Freq " + nameSuffix, paramtext::lowPassKHz,
               paramtext::lowPassFromText);
    addBool (layout, id ("phase").toRawUTF8(), "Phase " + nameSuffix);
    addBool (layout, id ("trimOn").toRawUTF8(), "Trim " + nameSuffix);
    addBool (layout, id ("mute").toRawUTF8(), "Mute " + nameSuffix);
}

// Kept apart from addSlot because the table places the slopes of both slots at its end.
void addSlopes (Layout& layout, const juce::String& idSuffix, const juce::String& nameSuffix)
{
    const juce::StringArray slopes{ "6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct" };
    addChoice (layout, ("hpfSlope" + idSuffix).toRawUTF8(), "HPF Slope " + nameSuffix, slopes);
    addChoice (layout, ("lpfSlope" + idSuffix).toRawUTF8(), "LPF Slope " + nameSuffix, slopes);
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    addLinear (layout, "inputGain", "Input", "dB", paramtext::decibels);
    addBool (layout, "bypass", "Bypass");
    addLinear (layout, "mixAB", "I/II Mix", "%", paramtext::percent);
    addLinear (layout, "gain", "Output", "dB", paramtext::decibels);

    addLinear (layout, "tubeDrive", "Power Amp Volume", "", paramtext::knob);
    addChoice (layout, "tubeType", "Power Amp Tube", { "6L6", "EL34", "EL84", "KT88" });
    addChoice (layout, "tubeTopo", "Power Amp Class", { "Push-Pull", "Single-Ended" });
    addLinear (layout, "tubeDepth", "Power Amp Depth", "", paramtext::knob);
    addLinear (layout, "presence", "Power Amp Presence", "", paramtext::knob);
    addLinear (layout, "tight", "Power Amp Tight", "", paramtext::knob);

    addSlot (layout, "A", "I");
    addSlot (layout, "B", "II");

    juce::StringArray notes;
    // Names in noteValues order make the chosen index a direct index into noteValues.
    for (const auto& n : noteValues)
        notes.add (n.name);

    addBool (layout, "chorusOn", "Chorus On");
    addLinear (layout, "chorusDepth", "Chorus Depth", "%", paramtext::percent);
    addBool (layout, "delayOn", "Delay On");
    addChoice (layout, "delayTime", "Delay Time", notes);
    addLinear (layout, "delayRepeats", "Delay Repeats", "%", paramtext::percent);
    addLinear (layout, "delayMix", "Delay Mix", "%", paramtext::percent);
    addBool (layout, "revOn", "Reverb On");
    addChoice (layout, "revMode", "Reverb Mode", reverbModeNames());
    addLinear (layout, "revMix", "Reverb Mix", "%", paramtext::percent);
    addChoice (layout, "fxPos", "FX Position", { "Pre", "Post" });
    addFloat (layout, "revDecay", "Reverb Decay", decayRange (specOf ("revDecay")), "s", paramtext::decaySeconds);

    addSlopes (layout, "A", "I");
    addSlopes (layout, "B", "II");

    return layout;
}

} // namespace kestrune
