// Reading session and preset documents, refusing them with the first problem found.
#include "state/StateDocument.h"

#include "plugin/ParamTable.h"
#include "plugin/ParamValues.h"
#include "state/toml/Parser.h"
#include "state/toml/Value.h"

#include <cstdlib>
#include <string_view>

namespace kestrune
{

using marrowind::toml::IssueKind;
using marrowind::toml::Reader;
using marrowind::toml::Value;

namespace
{
// Turns TOML text into a StateDocument, or into the first problem found. readStateDocument parses
// under the limits of the kind, gathers the ids of the [[ir]] tables, then lets readDocumentTop
// walk the tree through nested Readers that are handed the same issue list. Reading goes on after
// a problem, with fallbacks in place of bad values, and only at the end does a non-advisory issue
// become the error. DocumentReadState links the parts: slots record the ids they use, so the
// sounds must be read before the [[ir]] tables checked against those ids. User slots get their
// names last, from the entries' files.
constexpr const char* decayKeys[numReverbModes] = { "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                                    "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
// The position is the register index, so registerC fills registers[2]. The writer holds the same
// list, and the two must stay in step.
constexpr const char* registerKeys[numRegisters] = { "registerA", "registerB", "registerC", "registerD" };

// Integers up to this magnitude still fit a Decimal at scale 1.
constexpr std::int64_t maxIntegerAsDecimal = 900719925474099;

juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int)s.size());
}

// Reports at the value's own line and column with detail 0. Problems that need a number go through
// r.refuse instead.
void issueAt (Reader& r, IssueKind kind, std::string_view key, const Value& v)
{
    r.addIssue (kind, r.keyPath (key), v.position.line, v.position.column, 0);
}

// A Decimal, or an Integer taken at scale 1, within lo..hi; absent values give false (Missing unless optional).
bool readNumber (Reader& r, std::string_view key, double lo, double hi, bool optional, double& out)
{
    const Value* v = r.find (key, optional);
    if (v == nullptr)
        return false;

    double x = 0.0;
    if (v->is (Value::Type::Integer))
    {
        const auto i = v->asInteger();
        // Checked before the conversion: within this magnitude a double holds the integer exactly,
        // so the range test below compares the number as written.
        if (i < -maxIntegerAsDecimal || i > maxIntegerAsDecimal)
        {
            issueAt (r, IssueKind::OutOfRange, key, *v);
            return false;
        }
        x = (double)i;
    }
    else if (v->is (Value::Type::Decimal))
    {
        if (! v->asDecimal().isValid())
        {
            issueAt (r, IssueKind::OutOfRange, key, *v);
            return false;
        }
        x = v->asDecimal().toDouble();
    }
    else
    {
        issueAt (r, IssueKind::WrongType, key, *v);
        return false;
    }

    // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (! (x >= lo && x <= hi))
    {
        issueAt (r, IssueKind::OutOfRange, key, *v);
        return false;
    }
    // The output is set only on success, so a caller's fallback survives a failed read.
    out = x;
    return true;
}

bool readInteger (Reader& r, std::string_view key, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    const Value* v = r.find (key, false);
    if (v == nullptr)
        return false;
    // No widening here: a Decimal such as 2.0 is a WrongType, while readNumber takes both number
    // types.
    if (! v->is (Value::Type::Integer))
    {
        issueAt (r, IssueKind::WrongType, key, *v);
        return false;
    }
    if (v->asInteger() < lo || v->asInteger() > hi)
    {
        issueAt (r, IssueKind::OutOfRange, key, *v);
        return false;
    }
    out = v->asInteger();
    return true;
}

// The sub-table at key, or null: Missing when required and absent, WrongType when not a table.
const marrowind::toml::Table* findTable (Reader& r, std::string_view key, bool optional)
{
    const Value* v = r.find (key, optional);
    if (v == nullptr)
        return nullptr;
    if (! v->is (Value::Type::Table))
    {
        issueAt (r, IssueKind::WrongType, key, *v);
        return nullptr;
    }
    // The pointer leads into the parsed tree, which readStateDocument keeps alive until reading is
    // over.
    return &v->asTable();
}

// Appends one PARAM child per entry of paramSpecs, in that order, even when a value could not be
// read, so the tree is complete whatever the table held.
void readParams (Reader& r, juce::ValueTree& tree)
{
    for (const auto& spec : paramSpecs)
    {
        float value = spec.defaultValue;
        switch (spec.kind)
        {
            case ParamKind::Float:
            {
                double x = 0.0;
                if (readNumber (r, spec.id, spec.minValue, spec.maxValue, false, x))
                    value = (float)x;
                break;
            }
            case ParamKind::Bool:
            {
                bool b = false;
                if (r.requireBool (spec.id, b))
                    value = b ? 1.0f : 0.0f;
                break;
            }
            case ParamKind::Choice:
            {
                std::int64_t i = 0;
                // Both ends are allowed: with a maxValue of 3 the indices 0, 1, 2 and 3 pass and 4
                // is OutOfRange.
                if (readInteger (r, spec.id, 0, (std::int64_t)spec.maxValue, i))
                    value = (float)i;
                break;
            }
        }
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", spec.id, nullptr);
        param.setProperty ("value", (double)value, nullptr);
        tree.appendChild (param, nullptr);
    }
}

// A slot names exactly one source, bundled or user. A refused slot comes back as a default
// SlotSource, and a user slot comes back without its name, because the [[ir]] tables have not been
// read yet.
SlotSource readSlot (Reader& r, DocumentReadState& state)
{
    std::string bundled, user;
    const bool hasBundled = r.optionalString ("bundled", bundled);
    const bool hasUser = r.optionalString ("user", user);

    double trim = 1.0;
    // The key is required although there is a fallback; 1.0 only lets reading go on after the
    // issue is recorded.
    if (! readNumber (r, "trim", 0.0, 1.0, false, trim))
        trim = 1.0;

    std::string path;
    // Only a session carries the path, so in a preset slot.path stays empty.
    if (state.kind == DocumentKind::Session)
        r.optionalString ("path", path);

    SlotSource slot;
    if (hasBundled && hasUser)
    {
        r.refuse ("user", refusal::bundledAndUser);
        return slot;
    }
    if (! hasBundled && ! hasUser)
    {
        r.refuse ("bundled", refusal::neitherBundledNorUser);
        return slot;
    }

    slot.status = SlotSource::ready;
    slot.trim = (float)trim;
    if (hasBundled)
    {
        slot.bundled = true;
        // A bundled IR has no [[ir]] table to take a name from, so its ref serves as the name too.
        slot.ref = slot.name = fromUtf8 (bundled);
        return slot;
    }

    slot.ref = fromUtf8 (user);
    slot.path = fromUtf8 (path);
    // Tested against the ids collected up front, since the [[ir]] tables themselves are read after
    // every slot.
    if (state.irIds.count (slot.ref) == 0)
        r.refuse ("user", refusal::unknownIrId);
    state.usedIds.insert (slot.ref);
    return slot;
}
} // namespace

// Serves the live sound and each register alike. It builds a new PARAMS tree and fills the sound
// even when issues were recorded; the caller decides at the end whether the result counts.
void readSoundTable (Reader& r, DocumentReadState& state, SoundCapture& sound)
{
    bool ampOn = false, fxOn = false, twoIRs = false, headTrim = true;
    if (! r.requireBool ("ampOn", ampOn))
        ampOn = false;
    if (! r.requireBool ("fxOn", fxOn))
        fxOn = false;
    if (! r.requireBool ("twoIRs", twoIRs))
        twoIRs = false;
    // The one switch here that falls back to true; the writer uses the same default for an absent
    // property.
    if (! r.requireBool ("headTrim", headTrim))
        headTrim = true;
    std::int64_t inputSource = 0;
    if (! readInteger (r, "inputSource", 0, 2, inputSource))
        inputSource = 0;

    juce::ValueTree tree ("PARAMS");
    tree.setProperty ("ampOn", ampOn, nullptr);
    // The two version properties are not in the document. The writer migrates a sound before
    // writing it, so the tree is stamped with fixed versions here.
    tree.setProperty ("stateVersion", 1, nullptr);
    tree.setProperty ("powerAmpVersion", 2, nullptr);
    tree.setProperty ("headTrim", headTrim, nullptr);
    tree.setProperty ("inputSource", (int)inputSource, nullptr);
    tree.setProperty ("twoIRs", twoIRs, nullptr);
    tree.setProperty ("fxOn", fxOn, nullptr);

    for (int m = 0; m < numReverbModes; ++m)
    {
        double decay = reverbDecayDefaults[(size_t)m];
        if (! readNumber (r, decayKeys[m], minDecay, maxDecay, false, decay))
            decay = reverbDecayDefaults[(size_t)m];
        // Narrowed to float and widened again, so the property holds a value a float can hold: 1.1
        // is stored as about 1.10000002.
        tree.setProperty (decayKeys[m], (double)(float)decay, nullptr);
    }

    if (const auto* params = findTable (r, "params", false))
    {
        // The nested reader gets the same issues and advisory flag and a longer key path, so a
        // problem deep in a register still reaches the one list with its full place. finish()
        // comes after all keys of the table were read.
        Reader sub (*params, r.issues(), r.isAdvisory(), r.keyPath ("params"));
        readParams (sub, tree);
        sub.finish();
    }

    static constexpr const char* slotKeys[2] = { "slotA", "slotB" };
    for (size_t i = 0; i < 2; ++i)
    {
        // An absent slot table means an empty slot, so anything the capture held before is cleared
        // first.
        sound.slots[i] = SlotSource{};
        if (const auto* slot = findTable (r, slotKeys[i], true))
        {
            Reader sub (*slot, r.issues(), r.isAdvisory(), r.keyPath (slotKeys[i]));
            sound.slots[i] = readSlot (sub, state);
            sub.finish();
        }
    }
    sound.params = tree;
}

void readSessionTable (Reader& r, DocumentReadState& state)
{
    StateDocument::Session session;

    std::string active;
    if (r.requireString ("active", active))
    {
        // One capital letter is mapped by its distance from 'A', so "C" gives 2. "c" and "AB" are
        // refused and active stays 0.
        if (active.size() == 1 && active[0] >= 'A' && active[0] <= 'D')
            session.active = active[0] - 'A';
        else
            r.refuse ("active", refusal::active);
    }

    std::string baseline;
    if (r.requireString ("baseline", baseline))
        session.baseline = fromUtf8 (baseline);
    r.requireBool ("factory", session.factory);
    std::vector<std::string> recent;
    if (r.requireStringArray ("recent", recent))
        for (const auto& path : recent)
            session.recent.add (fromUtf8 (path));

    double tempo = 0.0;
    // The bounds are the ones the writer clamps to. An absent tempo leaves the optional empty
    // without an issue.
    if (readNumber (r, "tempo", 1.0, 1000.0, true, tempo))
        session.tempo = tempo;

    for (int i = 0; i < numRegisters; ++i)
    {
        // Gaps are kept: with only registerA and registerC present, registers 0 and 2 are filled
        // and 1 and 3 stay empty.
        if (const auto* reg = findTable (r, registerKeys[i], true))
        {
            Reader sub (*reg, r.issues(), r.isAdvisory(), r.keyPath (registerKeys[i]));
            SoundCapture sound;
            // The shared state is passed on, so an IR used only by a register counts as used.
            readSoundTable (sub, state, sound);
            sub.finish();
            session.registers[(size_t)i] = std::move (sound);
        }
    }
    state.document.session = std::move (session);
}

void readIrEntries (Reader& r, DocumentReadState& state)
{
    std::string id, file;
    const bool hasId = r.requireString ("id", id);
    r.requireString ("file", file);
    std::vector<std::uint8_t> wav;
    r.readBase64 ("wav", wav);
    // Leaves only after file and wav were read, so that their problems are recorded too. The wav
    // result is ignored, because an entry may come without bytes.
    if (! hasId)
        return;

    const auto text = fromUtf8 (id);
    // insert reports false for an id already there: of two tables with the same id the first is
    // taken and the second refused.
    if (! state.seenIds.insert (text).second)
    {
        r.refuse ("id", refusal::duplicateIrId);
        return;
    }
    // Works only because all slots have been read by now; earlier, every entry would look unused.
    if (state.usedIds.count (text) == 0)
    {
        r.refuse ("id", refusal::unusedIrId);
        return;
    }
    state.fileOfId[text] = fromUtf8 (file);
    state.document.irEntries.push_back ({ text, fromUtf8 (file), juce::MemoryBlock (wav.data(), wav.size()) });
}

void readDocumentTop (Reader& r, DocumentReadState& state)
{
    if (const Value* format = r.find ("format", false))
    {
        if (! format->is (Value::Type::Integer))
            issueAt (r, IssueKind::WrongType, "format", *format);
        else if (format->asInteger() != 1)
            r.refuse ("format", refusal::format);
    }

    auto& doc = state.document;
    std::string text;
    for (auto [key, field] : { std::pair{ "name", &doc.name }, std::pair{ "created", &doc.created },
                               std::pair{ "modified", &doc.modified }, std::pair{ "appVersion", &doc.appVersion } })
    {
        text.clear();
        if (r.requireString (key, text))
            *field = fromUtf8 (text);
    }

    if (const auto* sound = findTable (r, "sound", false))
    {
        Reader sub (*sound, r.issues(), r.isAdvisory(), r.keyPath ("sound"));
        readSoundTable (sub, state, doc.sound);
        sub.finish();
    }

    if (state.kind == DocumentKind::Session)
    {
        // Optional even in a session document; without it document.session stays empty and
        // soundSetOf takes only the live sound.
        if (const auto* session = findTable (r, "session", true))
        {
            Reader sub (*session, r.issues(), r.isAdvisory(), r.keyPath ("session"));
            readSessionTable (sub, state);
            sub.finish();
        }
    }

    // Has to stay last, after the live sound and the registers have filled usedIds.
    r.forEachTable ("ir", [&state] (Reader& sub) { readIrEntries (sub, state); });
}

StateReadResult readStateDocument (const void* data, std::size_t size, DocumentKind kind)
{
    // A null pointer is read as empty text, whatever size says.
    const std::string_view text (static_cast<const char*> (data), data != nullptr ? size : 0);
    const auto parsed = marrowind::toml::parse (text, documentLimits (kind));
    if (! parsed.ok)
        return StateLoadError{ marrowind::toml::errorKindName (parsed.error.kind),
                               {},
                               (int32_t)parsed.error.line,
                               (int32_t)parsed.error.column,
                               0 };

    DocumentReadState state;
    state.kind = kind;
    // Table::find gives 0 for no match, and otherwise the number that entry() takes.
    if (const auto n = parsed.root.find ("ir"); n != 0)
    {
        const auto& ir = parsed.root.entry (n).value;
        if (ir.is (Value::Type::TableArray))
        {
            for (const auto& table : ir.asTableArray())
            {
                // Entries without a string id are passed over silently here; readIrEntries reports
                // them later.
                if (const auto id = table.find ("id"); id != 0 && table.entry (id).value.is (Value::Type::String))
                    state.irIds.insert (fromUtf8 (table.entry (id).value.asString()));
            }
        }
    }

    const auto issues = marrowind::toml::readDocument (
        parsed.root, [&state] (Reader& r) { readDocumentTop (r, state); }, false);
    for (const auto& issue : issues)
    {
        if (issue.advisory)
            continue;
        const auto detail = issue.kind == IssueKind::Refused ? issue.detail : 0;
        return StateLoadError{ marrowind::toml::issueKindName (issue.kind), fromUtf8 (issue.keyPath),
                               (int32_t)issue.line, (int32_t)issue.column, detail };
    }

    auto& doc = state.document;
    // Gives each user slot the file of its [[ir]] table as its name. Bundled slots already have
    // theirs, and empty slots need none.
    auto name = [&state] (SoundCapture& sound)
    {
        for (auto& slot : sound.slots)
        {
            if (slot.status == SlotSource::empty || slot.bundled)
                continue;
            const auto found = state.fileOfId.find (slot.ref);
            slot.name = found != state.fileOfId.end() ? found->second : juce::String{};
        }
    };
    name (doc.sound);
    if (doc.session.has_value())
        for (auto& r : doc.session->registers)
            if (r.has_value())
                name (*r);
    // doc is a reference, so without the move the whole document would be copied, WAV bytes
    // included.
    return std::move (doc);
}

} // namespace kestrune
