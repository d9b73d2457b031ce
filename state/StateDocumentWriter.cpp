// Writing session and preset documents and the table of one sound.
#include "state/StateDocument.h"

#include "plugin/ParamTable.h"
#include "plugin/ParamValues.h"
#include "state/ParamMigration.h"
#include "state/toml/Base64.h"
#include "state/toml/Utf8.h"
#include "state/toml/Value.h"
#include "state/toml/Writer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

namespace kestrune
{

using marrowind::toml::Table;
using marrowind::toml::Value;

namespace
{
// Builds a Table from a StateDocument and hands it to the TOML writer under the limits of the
// kind. Values are clamped or replaced by defaults on the way, to suit the ranges the reader
// checks. writeStateDocument gives empty text when the writer refuses, and
// writeStateDocumentKeepingSound then tries again with less. Neither adds missing IR entries, so
// addIrEntries has to run on the document first; the reader refuses a user slot whose id has no
// [[ir]] table.
constexpr const char* decayKeys[numReverbModes] = { "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                                    "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
// Indexed like the registers array and spelled as in the reader, which finds a register by this
// key alone.
constexpr const char* registerKeys[numRegisters] = { "registerA", "registerB", "registerC", "registerD" };

std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}

// The property as a float; absent or not a number reads as the fallback.
float floatProperty (const juce::ValueTree& tree, const char* name, float fallback)
{
    if (! tree.hasProperty (name))
        return fallback;
    return (float)(double)tree.getProperty (name);
}

int intProperty (const juce::ValueTree& tree, const char* name, int lo, int hi)
{
    const auto v = (double)tree.getProperty (name, 0);
    if (! std::isfinite (v))
        return lo;
    // Clamped while still a double, because converting a double outside the range of int is
    // undefined. With 0..2, a 7 becomes 2 and 1.9 becomes 1.
    return (int)std::clamp (v, (double)lo, (double)hi);
}

// The "value" of the first "PARAM" whose "id" matches, when it is a finite float.
std::optional<float> paramValue (const juce::ValueTree& tree, const char* id)
{
    for (const auto& child : tree)
    {
        // The first child with the id decides. When its value is missing or not finite, later
        // children with the same id are not tried.
        if (child.getProperty ("id").toString() != id)
            continue;
        if (! child.hasProperty ("value"))
            return std::nullopt;
        const auto v = (float)(double)child.getProperty ("value");
        if (! isFiniteValue (v))
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

Value paramEntry (const ParamSpec& spec, const juce::ValueTree& tree)
{
    // Falls back to the default, so each parameter gets an entry; the reader requires them all.
    const auto v = paramValue (tree, spec.id).value_or (spec.defaultValue);
    switch (spec.kind)
    {
        // The tree holds switches as numbers: 1.0 is on, and exactly 0.5 is still off.
        case ParamKind::Bool: return Value (v > 0.5f);
        case ParamKind::Choice: return Value (choiceIndex (v, (int32_t)spec.maxValue, (int32_t)spec.defaultValue));
        case ParamKind::Float: break;
    }
    return Value::fromFloat (std::clamp (v, spec.minValue, spec.maxValue));
}

Table slotTable (const SlotSource& slot, DocumentKind kind)
{
    Table t;
    // Writes one of the two keys and never both, since the reader refuses a slot with both or
    // neither.
    if (slot.bundled)
        t.set ("bundled", utf8 (slot.ref));
    else
        t.set ("user", utf8 (slot.ref));
    // A trim that is not a number would make the whole document unwritable.
    const float trim = isFiniteValue (slot.trim) ? std::clamp (slot.trim, 0.0f, 1.0f) : 1.0f;
    t.set ("trim", Value::fromFloat (trim));
    if (kind == DocumentKind::Session && ! slot.bundled && slot.path.isNotEmpty())
        t.set ("path", utf8 (slot.path));
    return t;
}

Table sessionTable (const StateDocument::Session& session, DocumentKind kind)
{
    static constexpr const char* activeNames[numRegisters] = { "A", "B", "C", "D" };
    Table t;
    // An index outside the registers is pulled to the nearest end: -1 is written as "A" and 7 as
    // "D".
    t.set ("active", activeNames[std::clamp (session.active, 0, numRegisters - 1)]);
    t.set ("baseline", utf8 (session.baseline));
    t.set ("factory", session.factory);

    marrowind::toml::Array recent;
    for (const auto& path : session.recent)
        recent.emplace_back (utf8 (path));
    // Set even when the list is empty, because the reader requires the key.
    t.set ("recent", Value (std::move (recent)));

    // Kept to what the reader accepts, so that a saved session always loads again.
    if (session.tempo.has_value() && std::isfinite (*session.tempo))
        t.set ("tempo", marrowind::toml::Decimal::shortest (std::clamp (*session.tempo, 1.0, 1000.0), false));

    for (int i = 0; i < numRegisters; ++i)
        if (const auto& r = session.registers[(size_t)i]; r.has_value())
            t.set (registerKeys[i], writeSoundTable (*r, kind));
    return t;
}

Table irTable (const StateDocument::IrEntry& entry)
{
    Table t;
    t.set ("id", utf8 (entry.id));
    t.set ("file", utf8 (entry.file));
    // An entry without bytes, or with more than the limit, is written without "wav", which the
    // reader accepts. At 4194305 bytes only the audio is lost, while id and file stay and the slot
    // still resolves.
    if (entry.wav.getSize() >= 1 && entry.wav.getSize() <= maxEmbeddedWavBytes)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (entry.wav.getData());
        Value wav (marrowind::toml::encodeBase64 (std::span (bytes, entry.wav.getSize())));
        wav.literalBlock = true;
        t.set ("wav", std::move (wav));
    }
    return t;
}
} // namespace

// Writing and reading both take their limits from here, so changing them for one side changes them
// for the other.
marrowind::toml::ParseLimits documentLimits (DocumentKind kind) noexcept
{
    if (kind == DocumentKind::Session)
        return { 57718746, 5665993 };
    return { 12382610, 5665993 };
}

marrowind::toml::ParseLimits fingerprintLimits() noexcept
{
    return { 1048576, 65536 };
}

Table writeSoundTable (const SoundCapture& sound, DocumentKind kind)
{
    // A ValueTree is a handle to shared data, so migrating it directly would change the caller's
    // sound despite the const reference. An invalid tree is written as a sound with defaults.
    auto tree = sound.params.isValid() ? sound.params.createCopy() : juce::ValueTree ("PARAMS");
    // Has to come before any property is read below, so that the table holds the migrated values;
    // it carries no version of its own.
    migrateLegacyParams (tree, sound.slots[1]);

    Table t;
    t.set ("ampOn", (bool)tree.getProperty ("ampOn", false));
    t.set ("fxOn", (bool)tree.getProperty ("fxOn", false));
    t.set ("twoIRs", (bool)tree.getProperty ("twoIRs", false));
    t.set ("headTrim", (bool)tree.getProperty ("headTrim", true));
    t.set ("inputSource", intProperty (tree, "inputSource", 0, 2));
    for (int m = 0; m < numReverbModes; ++m)
    {
        const auto d = clampDecay (floatProperty (tree, decayKeys[m], 0.0f), reverbDecayDefaults[(size_t)m]);
        t.set (decayKeys[m], Value::fromFloat (d));
    }

    Table params;
    // Driven by paramSpecs and not by the tree, so children with other ids are left out.
    for (const auto& spec : paramSpecs)
        params.set (spec.id, paramEntry (spec, tree));
    t.set ("params", std::move (params));

    static constexpr const char* slotKeys[2] = { "slotA", "slotB" };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& slot = sound.slots[i];
        // A slot without a ref could never be read back; it is written as empty.
        if (slot.status != SlotSource::empty && slot.ref.isNotEmpty())
            t.set (slotKeys[i], slotTable (slot, kind));
    }
    return t;
}

std::string writeStateDocument (const StateDocument& document, DocumentKind kind)
{
    Table root;
    // The only format number the reader takes.
    root.set ("format", 1);
    root.set ("name", utf8 (document.name));
    root.set ("created", utf8 (document.created));
    root.set ("modified", utf8 (document.modified));
    root.set ("appVersion", utf8 (document.appVersion));
    root.set ("sound", writeSoundTable (document.sound, kind));
    // A session held by the document is left out of a preset without notice.
    if (kind == DocumentKind::Session && document.session.has_value())
        root.set ("session", sessionTable (*document.session, kind));

    if (! document.irEntries.empty())
    {
        marrowind::toml::TableArray entries;
        for (const auto& e : document.irEntries)
            entries.push_back (irTable (e));
        root.set ("ir", Value (std::move (entries)));
    }

    auto written = marrowind::toml::write (root, documentLimits (kind));
    // Empty text can stand for failure, because a written document holds at least the format key.
    return written.ok ? std::move (written.text) : std::string{};
}

namespace
{
bool writable (const juce::String& s, const marrowind::toml::ParseLimits& limits)
{
    // Measures the UTF-8 form, so an "é" counts as two bytes against the limit.
    return marrowind::toml::isValidUtf8 (utf8 (s), limits.maxStringBytes);
}

void dropUnwritableSlots (SoundCapture& sound, const marrowind::toml::ParseLimits& limits)
{
    // The whole slot is emptied and not just the offending text, since a shortened ref would no
    // longer name the same IR. The name is tested too, as addIrEntries uses it as the entry's
    // file.
    for (auto& slot : sound.slots)
        if (! writable (slot.ref, limits) || ! writable (slot.name, limits) || ! writable (slot.path, limits))
            slot = SlotSource{};
}

// Keeps the IR entries that a slot of the document still refers to.
void dropUnusedIrEntries (StateDocument& document)
{
    std::set<juce::String> used;
    const auto use = [&used] (const SoundCapture& sound)
    {
        for (const auto& slot : sound.slots)
            if (slot.status != SlotSource::empty && ! slot.bundled)
                used.insert (slot.ref);
    };
    use (document.sound);
    if (document.session.has_value())
        for (const auto& r : document.session->registers)
            if (r.has_value())
                use (*r);
    // The reader refuses an entry that no slot uses, so one left behind would make the text
    // unreadable. Uses by the live sound and by the registers both count.
    std::erase_if (document.irEntries, [&used] (const auto& e) { return used.count (e.id) == 0; });
}
} // namespace

std::string writeStateDocumentKeepingSound (const StateDocument& document, DocumentKind kind)
{
    if (auto text = writeStateDocument (document, kind); ! text.empty())
        return text;

    const auto limits = documentLimits (kind);
    // Copied only after the full document has failed, because the copy includes the WAV bytes. The
    // caller's document stays whole.
    auto reduced = document;
    for (auto* s : { &reduced.name, &reduced.created, &reduced.modified, &reduced.appVersion })
        if (! writable (*s, limits))
            s->clear();
    dropUnwritableSlots (reduced.sound, limits);
    for (auto& entry : reduced.irEntries)
        if (! writable (entry.file, limits))
            entry.file.clear();
    if (auto& session = reduced.session; session.has_value())
    {
        if (! writable (session->baseline, limits))
            session->baseline.clear();
        // Runs backwards because a removal shifts what follows: after removing item 2 of 5, the
        // old items 3 and 4 move down, and both were already tested.
        for (int i = session->recent.size(); --i >= 0;)
            if (! writable (session->recent[i], limits))
                session->recent.remove (i);
        for (auto& r : session->registers)
            if (r.has_value())
                dropUnwritableSlots (*r, limits);
    }
    // Comes after the slots of all sounds were thinned out, since only then is it known which ids
    // are still used.
    dropUnusedIrEntries (reduced);
    if (auto text = writeStateDocument (reduced, kind); ! text.empty())
        return text;

    if (reduced.session.has_value())
    {
        // The last step gives up the stored registers, and with them the entries only they used.
        // The active index and the other session values stay.
        reduced.session->registers = {};
        dropUnusedIrEntries (reduced);
    }
    return writeStateDocument (reduced, kind);
}

SoundSet soundSetOf (const StateDocument& document)
{
    SoundSet set;
    set.live = document.sound;
    // Without a session, active and registers keep the values a new SoundSet starts with.
    if (document.session.has_value())
    {
        set.active = document.session->active;
        set.registers = document.session->registers;
    }
    return set;
}

void addIrEntries (StateDocument& document, const IrPool& pool)
{
    auto add = [&document, &pool] (const SoundCapture& sound)
    {
        for (const auto& slot : sound.slots)
        {
            // Skips the same slots slotTable is never called for, plus the bundled ones, so no
            // entry is added that the reader would find unused.
            if (slot.status == SlotSource::empty || slot.bundled || slot.ref.isEmpty())
                continue;
            // Looks through all entries, including those present before the call, so a second call
            // adds nothing.
            const bool known = std::any_of (document.irEntries.begin(), document.irEntries.end(),
                                            [&slot] (const auto& e) { return e.id == slot.ref; });
            if (known)
                continue;
            // The slot's name travels as the entry's file, and the reader turns it back into the
            // slot's name.
            StateDocument::IrEntry entry{ slot.ref, slot.name, {} };
            if (const auto found = pool.find (slot.ref); found != pool.end())
                entry.wav = found->second;
            document.irEntries.push_back (std::move (entry));
        }
    };

    // The order matters for shared ids: if the live sound calls an IR "a.wav" and a register calls
    // it "b.wav", the entry's file is "a.wav".
    add (document.sound);
    if (document.session.has_value())
        for (const auto& r : document.session->registers)
            if (r.has_value())
                add (*r);
}

} // namespace kestrune
