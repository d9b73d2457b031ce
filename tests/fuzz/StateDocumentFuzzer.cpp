// libFuzzer target: every input is read as a preset and as a session; an accepted document writes again,
// and that text reads back to an equal document and writes the same bytes.
#include "state/StateDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrune;

namespace
{

// Reads each input once per document kind. A refused input only has to name its kind of error; an
// accepted one is written, read again, compared field by field and written a second time. A broken
// expectation ends in fault, whose abort makes libFuzzer report the input as a crash.
[[noreturn]] void fault (const char* what)
{
    std::fprintf (stderr, "oracle failed: %s\n", what);
    std::abort();
}

bool sameSound (const SoundCapture& a, const SoundCapture& b)
{
    return a.params.isEquivalentTo (b.params) && a.slots[0] == b.slots[0] && a.slots[1] == b.slots[1];
}

bool sameDocument (const StateDocument& a, const StateDocument& b)
{
    // The entry count and the presence of a session are settled here, because the code below
    // indexes b.irEntries by the size of a's list and dereferences both sessions.
    if (a.name != b.name || a.created != b.created || a.modified != b.modified || a.appVersion != b.appVersion
        || ! sameSound (a.sound, b.sound) || a.irEntries.size() != b.irEntries.size()
        || a.session.has_value() != b.session.has_value())
        return false;
    for (std::size_t i = 0; i < a.irEntries.size(); ++i)
    {
        const auto& x = a.irEntries[i];
        const auto& y = b.irEntries[i];
        if (x.id != y.id || x.file != y.file || x.wav != y.wav)
            return false;
    }
    if (! a.session.has_value())
        return true;
    const auto& s = *a.session;
    const auto& t = *b.session;
    if (s.active != t.active || s.tempo != t.tempo || s.baseline != t.baseline || s.factory != t.factory
        || s.recent != t.recent)
        return false;
    for (std::size_t i = 0; i < s.registers.size(); ++i)
    {
        // Presence has to match first: the next test asks only a's register whether it is filled
        // and then dereferences both.
        if (s.registers[i].has_value() != t.registers[i].has_value())
            return false;
        if (s.registers[i].has_value() && ! sameSound (*s.registers[i], *t.registers[i]))
            return false;
    }
    return true;
}

void checkKind (const std::uint8_t* data, std::size_t size, DocumentKind kind)
{
    const auto first = readStateDocument (data, size, kind);
    if (const auto* e = first.error())
    {
        if (e->kind.isEmpty())
            fault ("error without a kind");
        return;
    }
    const auto text = writeStateDocument (*first.document(), kind);
    // Empty text counts as a failed write.
    if (text.empty())
        fault ("accepted document does not write");
    const auto second = readStateDocument (text.data(), text.size(), kind);
    if (second.document() == nullptr)
        fault ("written document does not read back");
    if (! sameDocument (*first.document(), *second.document()))
        fault ("document read back differs");
    // The field comparison cannot see a change in the layout of the text, so the bytes are
    // compared as well.
    if (writeStateDocument (*second.document(), kind) != text)
        fault ("second write differs from the first");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkKind (data, size, DocumentKind::Preset);
    checkKind (data, size, DocumentKind::Session);
    return 0;
}
