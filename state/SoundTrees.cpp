#include "state/SoundTrees.h"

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
