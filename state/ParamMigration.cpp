/*
 * Upgrades an older parameter tree in place, filling in newer PARAM children and root properties.
 * Most steps use a root property as their marker: if it exists they return false, otherwise they
 * convert and set it, so a second run changes nothing. migrateLegacyParams fixes the order because
 * later steps read what earlier ones wrote: the ampOn property comes from the PARAM the power amp
 * step rewrites, and the reverb decay from the revMode the effects step stores. A ValueTree is a
 * handle to shared data, so the caller sees edits made through a by-value argument.
 */
#include "state/ParamMigration.h"

#include "plugin/ParamValues.h"

#include <cmath>

namespace kestrune
{

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

juce::ValueTree findParam (const juce::ValueTree& params, const juce::String& id)
{
    for (const auto& child : params)
        if (child.getProperty (idKey).toString() == id)
            return child;
    return {};
}

// The PARAM's value when it exists and is finite as a float, else the fallback.
float readParam (const juce::ValueTree& params, const juce::String& id, float fallback, bool* present = nullptr)
{
    const auto p = findParam (params, id);
    // A missing value must be caught here, since an empty var would convert to 0 and hide the
    // fallback.
    if (p.isValid() && p.hasProperty (valueKey))
    {
        const auto v = (float) (double) p.getProperty (valueKey);
        if (std::isfinite (v))
        {
            if (present != nullptr)
                *present = true;
            return v;
        }
    }
    if (present != nullptr)
        *present = false;
    return fallback;
}

void writeParam (juce::ValueTree& params, const juce::String& id, float value)
{
    auto p = findParam (params, id);
    if (! p.isValid())
    {
        p = juce::ValueTree (paramType);
        p.setProperty (idKey, id, nullptr);
        params.appendChild (p, nullptr);
    }
    // The handle still shares its node with the child in the tree, so this also reaches a PARAM
    // appended just above.
    p.setProperty (valueKey, (double) value, nullptr);
}

float roundHalfAway (float v) { return std::round (v); }
} // namespace

bool migratePowerAmpParams (juce::ValueTree params)
{
    if (params.hasProperty ("powerAmpVersion"))
        return false;

    // The old amp counted as on only with both PARAMs above 0.5; ampOn alone now carries that
    // result.
    const bool on = readParam (params, "ampOn", 0.0f) > 0.5f && readParam (params, "ampMode", 0.0f) > 0.5f;
    const float typeDefault = on ? 0.0f : 1.0f;

    const float type = readParam (params, "tubeType", typeDefault);
    const float topo = readParam (params, "tubeTopo", 0.0f);
    const float drive = readParam (params, "tubeDrive", on ? 10.0f : 18.0f);
    const float depth = readParam (params, "tubeDepth", 50.0f);

    writeParam (params, "ampOn", on ? 1.0f : 0.0f);
    writeParam (params, "tubeType", juce::jlimit (0.0f, 3.0f, std::nearbyint (type)));
    writeParam (params, "tubeTopo", topo > 0.5f ? 1.0f : 0.0f);
    // Rescales 0..36 to 0..10: the fallback 18 becomes 5, and anything above 36 stops at 10.
    writeParam (params, "tubeDrive", juce::jlimit (0.0f, 10.0f, drive / 36.0f * 10.0f));
    writeParam (params, "tubeDepth", juce::jlimit (0.0f, 10.0f, depth / 10.0f));
    params.setProperty ("powerAmpVersion", 2, nullptr);
    return true;
}

bool migrateAmpOnSetting (juce::ValueTree params)
{
    if (params.hasProperty ("ampOn"))
        return false;
    params.setProperty ("ampOn", readParam (params, "ampOn", 0.0f) > 0.5f, nullptr);
    return true;
}

bool migrateTwoIrsSetting (juce::ValueTree params, const SlotSource& slotB)
{
    if (params.hasProperty ("twoIRs"))
        return false;
    // A missing slot still counts as in use, so an IR file that cannot be found does not turn the
    // second slot off.
    params.setProperty ("twoIRs", slotB.status == SlotSource::ready || slotB.status == SlotSource::missing, nullptr);
    return true;
}

bool migrateFxParams (juce::ValueTree params)
{
    if (params.hasProperty ("fxOn"))
        return false;

    struct Value
    {
        const char* id;
        float value;
    };
    // Starting values for a tree without reverbOn; the block below replaces only the three that
    // older reverb settings can supply.
    Value values[] = { { "chorusOn", 0.0f },   { "chorusDepth", 50.0f }, { "delayOn", 0.0f },
                       { "delayTime", 5.0f },  { "delayRepeats", 35.0f }, { "delayMix", 15.0f },
                       { "revOn", 1.0f },      { "revMode", 0.0f },       { "revMix", 20.0f },
                       { "fxPos", 1.0f } };
    auto set = [&] (const char* id, float v)
    {
        for (auto& e : values)
            if (juce::String (e.id) == id)
                e.value = v;
    };

    bool on = false;
    if (params.hasProperty ("reverbOn"))
    {
        on = (bool) params.getProperty ("reverbOn");
        params.removeProperty ("reverbOn", nullptr);

        static const char* const olderTypes[] = { "Ambience", "Room", "Hall", "Plate", "Spring", "Modulated" };
        // Clamping keeps the index inside olderTypes: a stored 7 becomes 5, "Modulated", and an
        // absent revType gives 3, "Plate".
        const auto t = (int) juce::jlimit (0.0f, 5.0f, roundHalfAway (readParam (params, "revType", 3.0f)));
        const int mode = reverbModeNames().indexOf (olderTypes[t]);
        // The old position is matched by name because the mode list has its own order; an unknown
        // name (-1) or a mode above 3 becomes 0.
        set ("revMode", mode >= 0 && mode <= 3 ? (float) mode : 0.0f);
        set ("revMix", juce::jlimit (0.0f, 100.0f, readParam (params, "revMix", 20.0f)));
        set ("fxPos", readParam (params, "revPos", 1.0f) > 0.5f ? 1.0f : 0.0f);
    }

    params.setProperty ("fxOn", on, nullptr);
    // Overwrites PARAMs that already exist, so the old revMix had to be read before this loop.
    for (const auto& e : values)
        writeParam (params, e.id, e.value);
    return true;
}

bool migrateReverbDecay (juce::ValueTree params)
{
    if (params.hasProperty ("revDecayPlate"))
        return false;

    const int m = reverbModeIndex (readParam (params, "revMode", 0.0f, nullptr));
    // Must stay in the order of reverbDecayDefaults, as both are indexed by reverb mode.
    static const char* const keys[] = { "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                        "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
    for (int i = 0; i < numReverbModes; ++i)
        params.setProperty (keys[i], (double) reverbDecayDefaults[(size_t) i], nullptr);
    // The live decay takes the current mode's default, matching the property just stored for that
    // mode.
    writeParam (params, "revDecay", reverbDecayDefaults[(size_t) m]);
    return true;
}

bool addSlopeParams (juce::ValueTree params)
{
    bool changed = false;
    for (const char* id : { "hpfSlopeA", "lpfSlopeA", "hpfSlopeB", "lpfSlopeB" })
    {
        if (! findParam (params, id).isValid())
        {
            // Only absent slopes are filled in, so a stored choice survives.
            writeParam (params, id, 1.0f);
            changed = true;
        }
    }
    return changed;
}

bool migrateLegacyParams (juce::ValueTree params, const SlotSource& slotB)
{
    if (! params.isValid())
        return false;
    bool changed = false;
    changed |= migratePowerAmpParams (params);
    changed |= migrateAmpOnSetting (params);
    changed |= migrateTwoIrsSetting (params, slotB);
    changed |= migrateFxParams (params);
    changed |= migrateReverbDecay (params);
    changed |= addSlopeParams (params);
    return changed;
}

} // namespace kestrune
