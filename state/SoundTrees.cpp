// Conversions between sounds, "Slot", "Sound" and "Workspace" trees.
#include "state/SoundTrees.h"

#include "state/LegacyXml.h"

#include <algorithm>
#include <cmath>

namespace kestrune
{

namespace
{
const juce::Identifier soundType { "Sound" };
const juce::Identifier paramsType { "Params" };
const juce::Identifier slotType { "Slot" };

juce::String statusText (int32_t status)
{
    switch (status)
    {
        case SlotSource::ready: return "ready";
        case SlotSource::missing: return "missing";
        default: return "empty";
    }
}

// An int property clamped to lo..hi; a value that is not a finite number gives the fallback.
int clampedInt (const juce::ValueTree& tree, const char* name, int fallback, int lo, int hi)
{
    const auto v = tree.getProperty (name, fallback);
    if (v.isInt() || v.isInt64() || v.isBool())
        return (int) std::clamp ((juce::int64) v, (juce::int64) lo, (juce::int64) hi);
    const auto d = (double) v;
    if (! std::isfinite (d))
        return std::clamp (fallback, lo, hi);
    return (int) std::clamp (d, (double) lo, (double) hi);
}

int32_t statusFromText (const juce::String& text)
{
    if (text == "ready")
        return SlotSource::ready;
    if (text == "missing")
        return SlotSource::missing;
    return SlotSource::empty;
}
} // namespace

juce::ValueTree slotToTree (const SlotSource& s, const juce::String& side)
{
    juce::ValueTree t (slotType);
    const bool known = s.status == SlotSource::ready || s.status == SlotSource::missing;
    t.setProperty ("side", side, nullptr);
    t.setProperty ("status", statusText (s.status), nullptr);
    if (known)
    {
        t.setProperty ("bundled", s.bundled, nullptr);
        t.setProperty ("ref", s.ref, nullptr);
        t.setProperty ("name", s.name, nullptr);
    }
    t.setProperty ("trim", known ? (double) s.trim : 1.0, nullptr);
    if (known && ! s.bundled && s.path.isNotEmpty())
        t.setProperty ("path", s.path, nullptr);
    return t;
}

SoundCapture soundFromTree (const juce::ValueTree& tree)
{
    SoundCapture capture;
    if (! tree.isValid())
        return capture;

    if (const auto params = tree.getChildWithName (paramsType); params.getNumChildren() > 0)
        capture.params = params.getChild (0).createCopy();

    for (const auto& child : tree)
    {
        if (! child.hasType (slotType))
            continue;

        SlotSource s;
        s.status = statusFromText (child.getProperty ("status", "empty").toString());
        if (s.status != SlotSource::empty)
        {
            s.bundled = (bool) child.getProperty ("bundled", false);
            s.ref = child.getProperty ("ref").toString();
            s.name = child.getProperty ("name").toString();
            s.path = child.getProperty ("path").toString();
            s.trim = (float) (double) child.getProperty ("trim", 1.0);
            if (s.ref.isEmpty())
                s = SlotSource {};
        }

        const bool slotB = child.getProperty ("side").toString() == "B";
        capture.slots[slotB ? 1 : 0] = s;
    }
    return capture;
}

bool isSoundTree (const juce::ValueTree& tree, const juce::Identifier& stateType)
{
    if (! tree.hasType (soundType))
        return false;
    const auto params = tree.getChildWithName (paramsType);
    return params.getNumChildren() > 0 && params.getChild (0).hasType (stateType);
}

juce::ValueTree workspaceFromDocument (const SoundSet& sounds)
{
    juce::ValueTree workspace ("Workspace");
    workspace.setProperty ("active", std::clamp (sounds.active, 0, numRegisters - 1), nullptr);

    juce::ValueTree live ("Live");
    live.appendChild (sounds.live.toSoundTree(), nullptr);
    workspace.appendChild (live, nullptr);

    juce::ValueTree snaps ("Snaps");
    for (int i = 0; i < numRegisters; ++i)
    {
        juce::ValueTree snap ("Snap");
        snap.setProperty ("i", i, nullptr);
        if (const auto& r = sounds.registers[(size_t) i]; r.has_value())
            snap.appendChild (r->toSoundTree(), nullptr);
        snaps.appendChild (snap, nullptr);
    }
    workspace.appendChild (snaps, nullptr);
    return workspace;
}

SoundSet documentFromWorkspace (const juce::ValueTree& workspace)
{
    SoundSet sounds;
    if (! workspace.isValid())
        return sounds;

    sounds.active = clampedInt (workspace, "active", 0, 0, numRegisters - 1);
    if (const auto live = workspace.getChildWithName ("Live"); live.getNumChildren() > 0)
        sounds.live = soundFromTree (live.getChild (0));

    for (const auto& snap : workspace.getChildWithName ("Snaps"))
    {
        if (snap.getNumChildren() == 0)
            continue;
        const auto i = clampedInt (snap, "i", 0, 0, numRegisters - 1);
        sounds.registers[(size_t) i] = soundFromTree (snap.getChild (0));
    }
    return sounds;
}

juce::String soundTreeToClipboardText (const juce::ValueTree& sound)
{
    const auto xml = sound.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::ValueTree soundTreeFromClipboardText (const juce::String& text, const juce::Identifier& stateType)
{
    const auto xml = boundedXmlFromText (text);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml (*xml);
    return isSoundTree (tree, stateType) ? tree : juce::ValueTree();
}

} // namespace kestrune

juce::ValueTree SoundCapture::toSoundTree() const
{
    juce::ValueTree sound ("Sound");
    juce::ValueTree p ("Params");
    if (params.isValid())
        p.appendChild (params.createCopy(), nullptr);
    sound.appendChild (p, nullptr);
    sound.appendChild (kestrune::slotToTree (slots[0], "A"), nullptr);
    sound.appendChild (kestrune::slotToTree (slots[1], "B"), nullptr);
    return sound;
}
