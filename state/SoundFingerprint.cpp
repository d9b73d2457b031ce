// The fingerprint of a sound.
#include "state/SoundFingerprint.h"

#include "state/StateDocument.h"
#include "state/toml/Value.h"
#include "state/toml/Writer.h"

namespace kestrune
{

juce::String fingerprintText (const SoundCapture& sound)
{
    marrowind::toml::Table root;
    root.set ("sound", writeSoundTable (sound, DocumentKind::Preset));
    const auto written = marrowind::toml::write (root, fingerprintLimits());

    // A sound the writer refuses gives no table text, which leaves only the names added below.
    auto text = written.ok ? juce::String::fromUTF8 (written.text.data(), (int)written.text.size()) : juce::String{};
    // A missing user IR still adds its name, so this part does not change when its file is lost.
    // User IRs "Open" and "Dark" end the text with "|Open|Dark".
    for (const auto& slot : sound.slots)
        if (slot.status != SlotSource::empty && ! slot.bundled)
            text << "|" << slot.name;
    return text;
}

juce::String fingerprintHash (const juce::String& text)
{
    return juce::String (text.hashCode64());
}

juce::String soundFingerprint (const SoundCapture& sound)
{
    return fingerprintHash (fingerprintText (sound));
}

} // namespace kestrune
