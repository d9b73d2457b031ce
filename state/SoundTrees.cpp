// Conversions between sounds, "Slot", "Sound" and "Workspace" trees.
#include "state/SoundTrees.h"

#include "state/LegacyXml.h"
#include "state/ParamMigration.h"
#include "state/SoundLimits.h"
#include "state/StateDocument.h"

#include <algorithm>
#include <cmath>

namespace kestrune
{

namespace
{
const juce::Identifier soundType { "Sound" };
const juce::Identifier paramsType { "Params" };
const juce::Identifier slotType { "Slot" };

// Any status other than ready and missing is written as "empty". statusFromText is the inverse,
// and the two must keep the same words.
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
    // Whole numbers are clamped as 64-bit values before narrowing, so 4294967296 gives hi instead
    // of wrapping to 0.
    if (v.isInt() || v.isInt64() || v.isBool())
        return (int) std::clamp ((juce::int64) v, (juce::int64) lo, (juce::int64) hi);
    const auto d = (double) v;
    // A NaN passes through clamp unchanged, and converting it to int is undefined, so it is caught
    // first. The fallback is clamped as well, which keeps the result in range on every path.
    if (! std::isfinite (d))
        return std::clamp (fallback, lo, hi);
    return (int) std::clamp (d, (double) lo, (double) hi);
}

// Only what a sound holds: one "Params" with one parameter tree of "PARAM" leaves, at most two leaf "Slot"s, and a
// bounded number of properties on each.
bool hasSoundShape (const juce::ValueTree& sound)
{
    constexpr int maxProperties = 32, maxParamChildren = 64;
    // Refusing children on a leaf bounds the depth of the tree as well as its size.
    const auto leaf = [] (const juce::ValueTree& t)
    { return t.getNumChildren() == 0 && t.getNumProperties() <= maxProperties; };

    int paramsChildren = 0, slots = 0;
    for (const auto& child : sound)
    {
        if (child.hasType (paramsType))
            ++paramsChildren;
        else if (child.hasType (slotType) && leaf (child))
            ++slots;
        else
            return false;
    }
    // A missing "Params" gives an invalid tree, which JUCE lets us query as one with no children,
    // so the test below needs no separate check.
    const auto params = sound.getChildWithName (paramsType);
    if (paramsChildren != 1 || slots > 2 || sound.getNumProperties() > maxProperties || params.getNumChildren() != 1 ||
        params.getNumProperties() > maxProperties)
        return false;

    const auto state = params.getChild (0);
    if (state.getNumChildren() > maxParamChildren || state.getNumProperties() > maxProperties)
        return false;
    for (const auto& p : state)
        if (! p.hasType ("PARAM") || ! leaf (p))
            return false;
    return true;
}

// Unknown or damaged text counts as empty, and soundFromTree then ignores the slot's other
// properties.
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
    // An empty slot is written with its side, its status and a trim of 1 only, so leftovers in the
    // struct do not reach the tree.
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
    // Only a user IR carries a path, and only when it has one; soundFromTree reads an absent path
    // as empty text.
    if (known && ! s.bundled && s.path.isNotEmpty())
        t.setProperty ("path", s.path, nullptr);
    return t;
}

SoundCapture soundFromTree (const juce::ValueTree& tree)
{
    SoundCapture capture;
    if (! tree.isValid())
        return capture;

    // A ValueTree is a handle to shared data, so without the copy a later change to the capture
    // would also change the source tree.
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
            // A slot that claims an IR but has no ref is reset as a whole to an empty one, so its
            // name, path and trim do not linger.
            if (s.ref.isEmpty())
                s = SlotSource {};
        }

        // Only the exact text "B" selects the second slot; a missing or different side goes to the
        // first. When two slots name the same side, the later one wins.
        const bool slotB = child.getProperty ("side").toString() == "B";
        capture.slots[slotB ? 1 : 0] = s;
    }
    return capture;
}

// A light check of the first "Params" only. It assures callers that there is a parameter tree of
// the expected type to fetch; hasSoundShape does the strict count.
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
    // Clamped to 0..3, so an active register of 7 is written as 3.
    workspace.setProperty ("active", std::clamp (sounds.active, 0, numRegisters - 1), nullptr);

    juce::ValueTree live ("Live");
    live.appendChild (sounds.live.toSoundTree(), nullptr);
    workspace.appendChild (live, nullptr);

    juce::ValueTree snaps ("Snaps");
    for (int i = 0; i < numRegisters; ++i)
    {
        juce::ValueTree snap ("Snap");
        snap.setProperty ("i", i, nullptr);
        // Every register gets its "Snap", and an empty one simply has no child.
        // documentFromWorkspace skips those, so empty registers stay empty over a round trip.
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
    // Without a stored live sound the default capture stays in place.
    if (const auto live = workspace.getChildWithName ("Live"); live.getNumChildren() > 0)
        sounds.live = soundFromTree (live.getChild (0));

    for (const auto& snap : workspace.getChildWithName ("Snaps"))
    {
        if (snap.getNumChildren() == 0)
            continue;
        // The index is clamped before it is used on the array, so 9 lands in register 3. A
        // repeated index overwrites the earlier sound.
        const auto i = clampedInt (snap, "i", 0, 0, numRegisters - 1);
        sounds.registers[(size_t) i] = soundFromTree (snap.getChild (0));
    }
    return sounds;
}

juce::String soundTreeToClipboardText (const juce::ValueTree& sound)
{
    // An invalid tree has no XML form, so it gives an empty text.
    const auto xml = sound.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::ValueTree soundTreeFromClipboardText (const juce::String& text, const juce::Identifier& stateType)
{
    // The size is checked before parsing, so an oversized clipboard text costs no parsing work.
    if (text.getNumBytesAsUTF8() > maxClipboardSoundBytes)
        return {};
    const auto xml = boundedXmlFromText (text);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml (*xml);
    // isSoundTree must pass before getChild (0) is used below, since it proves that this child
    // exists.
    if (! isSoundTree (tree, stateType) || ! hasSoundShape (tree))
        return {};

    // The values are checked on the current scales, so an older layout is checked on an updated copy. It is kept as
    // it came: applying it updates and bounds it the same way.
    auto params = tree.getChildWithName (paramsType).getChild (0);
    // migrateLegacyParams and limitSoundValues both work in place, so the trial run needs a
    // separate copy to leave the pasted tree alone.
    auto current = params.createCopy();
    const bool older = migrateLegacyParams (current, soundFromTree (tree).slots[1]);
    // One value that is not a finite number refuses the whole paste, instead of silently putting a
    // default in its place.
    if (limitSoundValues (current) > 0)
        return {};
    // params is a handle into tree, so this clamps the tree that is returned. An older layout is
    // left out because its numbers may be on other scales.
    if (! older)
        limitSoundValues (params);

    // Each slot is a handle too, so setting the property changes the returned tree. A trim of 1.7
    // becomes 1, an absent one stays absent, and one that is not a number refuses the paste.
    for (auto slot : tree)
    {
        if (! slot.hasType (slotType) || ! slot.hasProperty ("trim"))
            continue;
        const auto trim = finiteNumber (slot.getProperty ("trim"));
        if (! trim.has_value())
            return {};
        if (*trim < 0.0 || *trim > 1.0)
            slot.setProperty ("trim", juce::jlimit (0.0, 1.0, *trim), nullptr);
    }

    // A sound the session writer could not write would empty the host's saved state.
    StateDocument document;
    // This comes after the clamping, so the trial write sees the sound as it will be returned. The
    // written text itself is discarded.
    document.sound = soundFromTree (tree);
    if (writeStateDocument (document, DocumentKind::Session).empty())
        return {};
    return tree;
}

} // namespace kestrune

juce::ValueTree SoundCapture::toSoundTree() const
{
    juce::ValueTree sound ("Sound");
    juce::ValueTree p ("Params");
    // A node can have only one parent, so a copy goes into the new tree. The capture keeps its own
    // parameters and can be turned into a tree again.
    if (params.isValid())
        p.appendChild (params.createCopy(), nullptr);
    // "Params" is added even when there are no parameters. soundFromTree accepts that empty node,
    // while isSoundTree refuses it.
    sound.appendChild (p, nullptr);
    sound.appendChild (kestrune::slotToTree (slots[0], "A"), nullptr);
    sound.appendChild (kestrune::slotToTree (slots[1], "B"), nullptr);
    return sound;
}
