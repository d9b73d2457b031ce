// Bounds on the values of a sound's parameter tree, shared by every path that applies or accepts a sound.
#include "state/SoundLimits.h"

#include "plugin/ParamTable.h"
#include "plugin/ParamValues.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kestrune
{

namespace
{
const juce::Identifier paramType{ "PARAM" };
const juce::Identifier idKey{ "id" };
const juce::Identifier valueKey{ "value" };

// Indexed by reverb mode together with reverbDecayDefaults, so the order must match
// reverbModeNames.
constexpr const char* decayKeys[numReverbModes] = { "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                                    "revDecayRoom",  "revDecayModulated", "revDecaySpring" };

// Sets the property to its clamped value, or to the fallback when it is not a finite number; true in that case.
bool limitProperty (juce::ValueTree& tree, const juce::Identifier& key, double lo, double hi, double fallback)
{
    const auto number = finiteNumber (tree.getProperty (key));
    if (! number.has_value())
    {
        tree.setProperty (key, fallback, nullptr);
        return true;
    }
    // Only an out-of-range number is written back, so an in-range text such as "0.5" stays a text.
    // With a range of 0 to 2, -3 becomes 0, and this does not count as a fallback.
    if (*number < lo || *number > hi)
        tree.setProperty (key, juce::jlimit (lo, hi, *number), nullptr);
    return false;
}

// These two texts are valid switch values, but finiteNumber refuses them, so without this test
// limitSoundValues would reset them to the default.
bool isBooleanText (const juce::var& value)
{
    return value.isString() && (value.toString().trim() == "true" || value.toString().trim() == "false");
}
} // namespace

std::optional<double> finiteNumber (const juce::var& value)
{
    double d = 0.0;
    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble())
    {
        d = (double)value;
    }
    else if (value.isString())
    {
        // JUCE's own readers also take "nan", "inf" and overlong digit runs; only plain decimals pass here.
        auto text = value.toString().trim();
        // from_chars takes no leading plus, so it is dropped here: " +1.5 " reads as 1.5.
        if (text.startsWithChar ('+'))
            text = text.substring (1);
        if (! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
            return {};
        const auto s = text.toStdString();
        // The parse must use the whole text: "1.5-2" stops after 1.5 and is refused. "1e999" fails
        // as out of range.
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), d);
        if (error != std::errc() || end != s.data() + s.size())
            return {};
    }
    else
    {
        return {};
    }

    // Texts have passed the character filter, but a property stored as a double can still be NaN
    // or infinite.
    if (! std::isfinite (d))
        return {};
    return d;
}

int limitSoundValues (juce::ValueTree params)
{
    int notFinite = 0;
    for (auto child : params)
    {
        if (! child.hasType (paramType) || ! child.hasProperty (valueKey))
            continue;
        const auto id = child.getProperty (idKey).toString();
        // A "PARAM" whose id is in no spec matches nothing here and stays as it is.
        for (const auto& spec : paramSpecs)
            if (id == spec.id)
                notFinite += limitProperty (child, valueKey, spec.minValue, spec.maxValue, spec.defaultValue) ? 1 : 0;
    }

    // Settings are limited only when present, so none is added to a tree that lacks it. A number
    // such as 5 becomes 1, and only headTrim falls back to 1 instead of 0.
    for (const auto* key : { "ampOn", "fxOn", "twoIRs", "headTrim" })
    {
        const juce::Identifier id (key);
        if (params.hasProperty (id) && ! isBooleanText (params.getProperty (id)))
            notFinite += limitProperty (params, id, 0.0, 1.0, id == juce::Identifier ("headTrim") ? 1.0 : 0.0) ? 1 : 0;
    }
    if (params.hasProperty ("inputSource"))
        notFinite += limitProperty (params, "inputSource", 0.0, 2.0, 0.0) ? 1 : 0;
    for (int m = 0; m < numReverbModes; ++m)
        if (params.hasProperty (decayKeys[m]))
            notFinite +=
                limitProperty (params, decayKeys[m], minDecay, maxDecay, reverbDecayDefaults[(size_t)m]) ? 1 : 0;
    // Clamped numbers are not in this count, so soundTreeFromClipboardText can refuse a sound for
    // broken values yet accept one that is merely out of range.
    return notFinite;
}

} // namespace kestrune
