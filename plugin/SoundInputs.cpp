// The inputs of the sound's fingerprint, compared field by field.
#include "plugin/SoundInputs.h"

namespace kestrune
{
namespace
{
// The && chain stops at the first difference, so ref, name and path are compared only when status,
// bundled and trim already match.
bool sameSlot (const SlotSource& a, const SlotSource& b)
{
    return a.status == b.status && a.bundled == b.bundled && a.trim == b.trim && a.ref == b.ref && a.name == b.name &&
           a.path == b.path;
}
} // namespace

// Each section runs even after a difference is found, because it also stores the new values.
// Returning early would leave old copies behind and report the same change again on the next call.
bool SoundInputs::take (const juce::AudioProcessor& processor, const juce::ValueTree& state,
                        const SlotSource (&slots)[2], const juce::String& baseline)
{
    bool changed = ! taken;
    taken = true;

    const auto& parameters = processor.getParameters();
    if (values.size() != (size_t)parameters.size())
    {
        values.assign ((size_t)parameters.size(), 0.0f);
        changed = true;
    }
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto v = parameters[i]->getValue();
        // A NaN never equals itself, so a parameter holding one counts as changed on every call.
        if (! (v == values[(size_t)i]))
        {
            values[(size_t)i] = v;
            changed = true;
        }
    }

    // The count catches a removed property: with a and b stored and only a left in the tree, the
    // loop alone would find no difference.
    bool sameSettings = settings.size() == state.getNumProperties();
    for (int i = 0; sameSettings && i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        const auto* shown = settings.getVarPointer (name);
        sameSettings = shown != nullptr && shown->equalsWithSameType (state.getProperty (name));
    }
    if (! sameSettings)
    {
        // set only adds or overwrites, so names gone from the tree must be cleared first.
        settings.clear();
        for (int i = 0; i < state.getNumProperties(); ++i)
            settings.set (state.getPropertyName (i), state.getProperty (state.getPropertyName (i)));
        changed = true;
    }

    for (size_t i = 0; i < 2; ++i)
        if (! sameSlot (slots[i], slotSources[i]))
        {
            slotSources[i] = slots[i];
            changed = true;
        }

    if (baseline != baselineText)
    {
        baselineText = baseline;
        changed = true;
    }
    return changed;
}
} // namespace kestrune
