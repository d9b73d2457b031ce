// Session and preset documents: golden texts, round trips, writer rules and every refusal of the reader.
#include "state/StateDocument.h"

#include "StateDocumentSupport.h"
#include "state/SoundTrees.h"
#include "state/toml/Value.h"
#include "state/toml/Writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;
using namespace kestrune::testing;

namespace
{
// A preset from an older parameter layout; slot II holds a user IR whose path a preset must not carry.
StateDocument legacyPreset()
{
    StateDocument d;
    d.name = "Old Friend";
    d.modified = "2024-01-05T10:00:00.000-05:00";
    d.appVersion = "0.9.1";

    juce::ValueTree t ("PARAMS");
    auto add = [&t] (const char* id, double v)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", v, nullptr);
        t.appendChild (p, nullptr);
    };
    // These values all sit in PARAM children, whereas currentParams holds ampOn as a root
    // property. With mixAB at NaN as well, writing this preset needs both the migration and the
    // fallback to defaults.
    add ("ampOn", 1);
    add ("ampMode", 1);
    add ("tubeTopo", -1);
    add ("revType", 2);
    add ("revMix", 150);
    add ("revPos", 0);
    add ("mixAB", std::numeric_limits<double>::quiet_NaN());
    add ("lpfFreqA", 20000);
    add ("delayTime", 2.5);
    add ("presence", 7.25);
    t.setProperty ("reverbOn", true, nullptr);
    d.sound.params = t;
    d.sound.slots[0] = bundledSlot ("03-Greenback 2x12.wav", 0.3f);
    // A bundled slot is identified by its file name, so this path must be dropped on writing; the
    // preset reading test checks that it comes back empty.
    d.sound.slots[0].path = "/should/not/appear.wav";
    d.sound.slots[1] = userSlot ("ir-00000000deadbeef", "room.wav", "/home/u/irs/room.wav", 0.5f);

    IrPool pool;
    pool["ir-00000000deadbeef"] = wavBytes (60, 2);
    addIrEntries (d, pool);
    return d;
}

std::string text (const StateDocument& d, DocumentKind kind)
{
    return writeStateDocument (d, kind);
}

StateReadResult read (const std::string& s, DocumentKind kind)
{
    return readStateDocument (s.data(), s.size(), kind);
}

// Same settings and the same 39 values once narrowed to float, as a document keeps them.
::testing::AssertionResult sameSound (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // Walks only the properties of a, so a setting that exists only in b goes unnoticed. For full
    // equality call it both ways round, as the worked session test does.
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto key = a.getPropertyName (i);
        // Narrowing both sides lets 6.3 held as a double in one tree equal 6.3 that passed through
        // a float in the other.
        if ((float)(double)a[key] != (float)(double)b[key])
            return ::testing::AssertionFailure()
                   << key.toString() << ": " << a[key].toString() << " vs " << b[key].toString();
    }
    for (const auto& spec : paramSpecs)
    {
        const auto x = (float)(double)a.getChildWithProperty ("id", spec.id)["value"];
        const auto y = (float)(double)b.getChildWithProperty ("id", spec.id)["value"];
        if (x != y)
            return ::testing::AssertionFailure() << spec.id << ": " << x << " vs " << y;
    }
    return ::testing::AssertionSuccess();
}

// Compares byte for byte. On a mismatch the written text goes to the test temp directory for
// diffing and the failure is non-fatal. The golden file itself is left alone, so updating it is a
// manual step.
void expectGolden (const std::string& actual, const char* file)
{
    const auto expected = readDataFile (file);
    if (actual != expected)
    {
        const auto out = ::testing::TempDir() + file;
        std::ofstream (out, std::ios::binary) << actual;
        ADD_FAILURE() << file << " differs; the written text is in " << out;
    }
}
} // namespace

TEST (StateDocumentGolden, WorkedSessionMatchesGoldenText)
{
    expectGolden (text (workedSession(), DocumentKind::Session), "worked-session.tonvessel");
}

// The preset is handed to the writer in its old layout, so a match shows that migration happens
// inside writing and callers need not do it first.
TEST (StateDocumentGolden, LegacyPresetIsMigratedBeforeWriting)
{
    expectGolden (text (legacyPreset(), DocumentKind::Preset), "legacy-preset.tonvessel");
}

namespace
{
// Each case builds its document through a function pointer. writeKind applies to both writes and
// readKind to the read between them, which lets a preset pass through the session reader.
struct RoundTripCase
{
    const char* name;
    StateDocument (*make)();
    DocumentKind writeKind;
    DocumentKind readKind;
};

class StateDocumentRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};
} // namespace

// The first write may migrate, clamp and round; from then on the text must be stable. Comparing
// texts means that anything written which the reader drops or alters shows up as a byte
// difference.
TEST_P (StateDocumentRoundTrip, WriteReadWriteGivesTheSameBytes)
{
    const auto& c = GetParam();
    const auto first = text (c.make(), c.writeKind);
    // The writer returns an empty string for a document over its limit, so that outcome must stop
    // the test before the read.
    ASSERT_FALSE (first.empty());
    auto result = read (first, c.readKind);
    ASSERT_NE (result.document(), nullptr) << result.error()->kind << " " << result.error()->keyPath;
    EXPECT_EQ (text (*result.document(), c.writeKind), first);
}

// Written as a preset, the worked session loses its session part, so that case covers only the
// remaining document. The last case shows that the session reader also takes a preset text.
INSTANTIATE_TEST_SUITE_P (
    Documents, StateDocumentRoundTrip,
    ::testing::Values (
        RoundTripCase{ "WorkedSession", workedSession, DocumentKind::Session, DocumentKind::Session },
        RoundTripCase{ "WorkedSessionAsPreset", workedSession, DocumentKind::Preset, DocumentKind::Preset },
        RoundTripCase{ "LegacyPreset", legacyPreset, DocumentKind::Preset, DocumentKind::Preset },
        RoundTripCase{ "PresetReadAsSession", legacyPreset, DocumentKind::Preset, DocumentKind::Session }),
    [] (const auto& info) { return std::string (info.param.name); });

// Reads the golden file instead of freshly written text, so a mistake made alike by writer and
// reader cannot cancel out.
TEST (StateDocumentRead, WorkedSessionComesBackWhole)
{
    const auto original = workedSession();
    auto result = read (readDataFile ("worked-session.tonvessel"), DocumentKind::Session);
    ASSERT_NE (result.document(), nullptr);
    const auto& d = *result.document();

    EXPECT_EQ (d.name, original.name);
    EXPECT_EQ (d.created, original.created);
    EXPECT_EQ (d.modified, original.modified);
    EXPECT_EQ (d.appVersion, "1.0.2");
    EXPECT_TRUE (sameSound (d.sound.params, original.sound.params));
    EXPECT_TRUE (sameSound (original.sound.params, d.sound.params));
    EXPECT_EQ (d.sound.slots[0], original.sound.slots[0]); // the name comes from the [[ir]] file
    EXPECT_EQ (d.sound.slots[1], SlotSource{});

    ASSERT_TRUE (d.session.has_value());
    EXPECT_EQ (d.session->active, 1);
    EXPECT_EQ (d.session->baseline, original.session->baseline);
    EXPECT_FALSE (d.session->factory);
    EXPECT_EQ (d.session->recent, original.session->recent);
    ASSERT_TRUE (d.session->tempo.has_value());
    EXPECT_EQ (*d.session->tempo, 120.0);
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& expected = original.session->registers[i];
        const auto& actual = d.session->registers[i];
        ASSERT_EQ (actual.has_value(), expected.has_value()) << i;
        if (! expected.has_value())
            continue;
        EXPECT_EQ (actual->slots[0], expected->slots[0]) << i;
        EXPECT_EQ (actual->slots[1], expected->slots[1]) << i;
        EXPECT_TRUE (sameSound (actual->params, expected->params)) << i;
    }

    ASSERT_EQ (d.irEntries.size(), 1u);
    EXPECT_EQ (d.irEntries[0].id, userIrId);
    EXPECT_EQ (d.irEntries[0].file, "Cab 4x12 SM57.wav");
    EXPECT_EQ (d.irEntries[0].wav, wavBytes (100, 1));
}

// Both slots had a path before writing, so the empty paths here mean that the preset text held
// none. The user slot keeps its name because that is the file of its IR entry.
TEST (StateDocumentRead, PresetNeverCarriesPathsOrSession)
{
    auto result = read (readDataFile ("legacy-preset.tonvessel"), DocumentKind::Preset);
    ASSERT_NE (result.document(), nullptr);
    const auto& d = *result.document();
    EXPECT_FALSE (d.session.has_value());
    EXPECT_TRUE (d.sound.slots[0].bundled);
    EXPECT_EQ (d.sound.slots[0].name, "03-Greenback 2x12.wav");
    EXPECT_EQ (d.sound.slots[0].path, "");
    EXPECT_EQ (d.sound.slots[1].name, "room.wav");
    EXPECT_EQ (d.sound.slots[1].path, "");
    EXPECT_FLOAT_EQ (d.sound.slots[1].trim, 0.5f);
}

namespace
{
// Replaces lines first..last (from 1, inclusive) by text; first = last + 1 inserts before first.
struct Edit
{
    int first;
    int last;
    std::string text;
};

Edit replaceLine (int n, std::string s)
{
    return { n, n, std::move (s) };
}
Edit insertAfter (int n, std::string s)
{
    return { n + 1, n, std::move (s) };
}
Edit deleteLines (int first, int last)
{
    return { first, last, {} };
}

std::string edited (const std::string& original, const std::vector<Edit>& edits)
{
    std::vector<std::string> lines;
    std::string current;
    // Only text ended by a newline becomes a line, so a base file must end with one or its last
    // line is lost.
    for (char c : original)
    {
        if (c == '\n')
        {
            lines.push_back (current);
            current.clear();
        }
        else
            current.push_back (c);
    }
    for (const auto& e : edits)
    {
        std::vector<std::string> replacement;
        if (! e.text.empty())
            for (std::size_t start = 0;;)
            {
                const auto end = e.text.find ('\n', start);
                // When no newline is left, end is npos and the count is huge; substr cuts it to
                // the rest of the string.
                replacement.push_back (e.text.substr (start, end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        const auto from = lines.begin() + (e.first - 1);
        lines.erase (from, from + (e.last - e.first + 1));
        lines.insert (lines.begin() + (e.first - 1), replacement.begin(), replacement.end());
    }
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

struct RefusalCase
{
    const char* name;
    const char* base; // golden file the edits apply to
    DocumentKind kind;
    std::vector<Edit> edits;
    const char* errorKind; // empty: the document is accepted
    // Dotted path from the root, with array elements counted from 0 as in ir[1].id. It is empty
    // when the text itself cannot be parsed.
    const char* keyPath;
    // Counted from 1. A bad value is reported at its start or at the spot inside it where it
    // breaks, an unknown key at the key, and a missing key at the line that opens its table, such
    // as 1:1 for the root.
    int line;
    int column;
    // Tells the causes of Refused apart, for instance 2 for a slot with both bundled and user and
    // 3 for one with neither. It is 0 for the other kinds.
    int detail;
    void (*accepted) (const StateDocument&) = nullptr; // what an accepted document must hold
};

// Looks for a setting first, then for a PARAM with that id. A key found in neither gives -1, which
// no accepted case expects.
double soundValue (const StateDocument& d, const char* key)
{
    if (d.sound.params.hasProperty (key))
        return (double)d.sound.params.getProperty (key);
    return (double)d.sound.params.getChildWithProperty ("id", key).getProperty ("value", -1.0);
}

// The places in refusalCases are tied to the exact lines of these two files, so a change to a
// golden text means going through the table again.
const char* preset = "legacy-preset.tonvessel";
const char* session = "worked-session.tonvessel";
constexpr auto P = DocumentKind::Preset;
constexpr auto S = DocumentKind::Session;

// The leading newline puts a blank line before the header. It has no tempo and no registers, and
// the session reader still accepts it.
const std::string sessionTableText = "\n[session]\nactive = \"A\"\nbaseline = \"\"\nfactory = false\nrecent = []";

// An integer is accepted where a decimal is expected (tubeDrive = 5), but a decimal is refused for
// a choice (tubeType = 1.0). Some edits are read both as a preset and as a session, because a path
// or session table is an unknown key in one and valid in the other. ReadingOrderBeatsTextOrder has
// two problems and expects the one in the sound, although the unknown root key stands earlier in
// the text. sessionTableText must stay above this table, since both are initialised in order of
// definition.
const std::vector<RefusalCase> refusalCases{
    { "NewerFormat", preset, P, { replaceLine (1, "format = 2") }, "Refused", "format", 1, 10, 1 },
    { "DecimalFormat", preset, P, { replaceLine (1, "format = 1.0") }, "WrongType", "format", 1, 10, 0 },
    { "NoCreated", preset, P, { deleteLines (3, 3) }, "Missing", "created", 1, 1, 0 },
    { "BoolAsInteger", preset, P, { replaceLine (8, "ampOn = 1") }, "WrongType", "sound.ampOn", 8, 9, 0 },
    { "InputSourceThree",
      preset,
      P,
      { replaceLine (12, "inputSource = 3") },
      "OutOfRange",
      "sound.inputSource",
      12,
      15,
      0 },
    { "DecayTooShort",
      preset,
      P,
      { replaceLine (14, "revDecayHall = 0.2") },
      "OutOfRange",
      "sound.revDecayHall",
      14,
      16,
      0 },
    { "DecayAsInteger",
      preset,
      P,
      { replaceLine (14, "revDecayHall = 3") },
      "",
      "",
      0,
      0,
      0,
      [] (const StateDocument& d) { EXPECT_EQ (soundValue (d, "revDecayHall"), 3.0); } },
    { "HugeIntegerDecay",
      preset,
      P,
      { replaceLine (14, "revDecayHall = 900719925474100") },
      "OutOfRange",
      "sound.revDecayHall",
      14,
      16,
      0 },
    { "UnknownParam", preset, P, { insertAfter (20, "foo = 1") }, "UnknownKey", "sound.params.foo", 21, 1, 0 },
    { "MissingParam", preset, P, { deleteLines (23, 23) }, "Missing", "sound.params.mixAB", 20, 1, 0 },
    { "FloatParamAsInteger",
      preset,
      P,
      { replaceLine (25, "tubeDrive = 5") },
      "",
      "",
      0,
      0,
      0,
      [] (const StateDocument& d) { EXPECT_EQ (soundValue (d, "tubeDrive"), 5.0); } },
    { "FloatParamAboveRange",
      preset,
      P,
      { replaceLine (25, "tubeDrive = 10.5") },
      "OutOfRange",
      "sound.params.tubeDrive",
      25,
      13,
      0 },
    { "ChoiceAsDecimal",
      preset,
      P,
      { replaceLine (26, "tubeType = 1.0") },
      "WrongType",
      "sound.params.tubeType",
      26,
      12,
      0 },
    { "ChoiceAboveRange",
      preset,
      P,
      { replaceLine (26, "tubeType = 4") },
      "OutOfRange",
      "sound.params.tubeType",
      26,
      12,
      0 },
    { "TrimAboveOne", preset, P, { replaceLine (67, "trim = 1.5") }, "OutOfRange", "sound.slotB.trim", 67, 8, 0 },
    { "PathInPreset",
      preset,
      P,
      { insertAfter (66, "path = \"/x.wav\"") },
      "UnknownKey",
      "sound.slotB.path",
      67,
      1,
      0 },
    { "PathInPresetReadAsSession", preset, S, { insertAfter (66, "path = \"/x.wav\"") }, "", "", 0, 0, 0 },
    { "SessionInPreset", preset, P, { insertAfter (75, sessionTableText) }, "UnknownKey", "session", 77, 2, 0 },
    { "SessionInPresetReadAsSession", preset, S, { insertAfter (75, sessionTableText) }, "", "", 0, 0, 0 },
    { "BundledAndUser",
      preset,
      P,
      { insertAfter (62, "user = \"ir-00000000deadbeef\"") },
      "Refused",
      "sound.slotA.user",
      63,
      8,
      2 },
    { "NeitherBundledNorUser", preset, P, { deleteLines (62, 62) }, "Refused", "sound.slotA.bundled", 61, 1, 3 },
    { "UserIdWithoutIr",
      preset,
      P,
      { replaceLine (66, "user = \"ir-ffff\"") },
      "Refused",
      "sound.slotB.user",
      66,
      8,
      4 },
    { "IrNoSlotUses", preset, P, { replaceLine (66, "bundled = \"x.wav\"") }, "Refused", "ir[0].id", 70, 6, 6 },
    { "SameIrIdTwice",
      preset,
      P,
      { insertAfter (75, "\n[[ir]]\nid = \"ir-00000000deadbeef\"\nfile = \"b.wav\"") },
      "Refused",
      "ir[1].id",
      78,
      6,
      5 },
    { "WavAsBasicString",
      preset,
      P,
      { deleteLines (73, 75), replaceLine (72, "wav = \"WH2i\\n\"") },
      "WrongType",
      "ir[0].wav",
      72,
      7,
      0 },
    { "WavShortLine", preset, P, { replaceLine (74, "WH2") }, "Malformed", "ir[0].wav", 74, 4, 0 },
    { "EmptyIrArray",
      preset,
      P,
      { replaceLine (66, "bundled = \"x.wav\""), deleteLines (68, 75), insertAfter (5, "ir = []") },
      "",
      "",
      0,
      0,
      0 },
    { "IrNotATableArray",
      preset,
      P,
      { replaceLine (66, "bundled = \"x.wav\""), deleteLines (68, 75), insertAfter (5, "ir = 3") },
      "WrongType",
      "ir",
      6,
      6,
      0 },
    { "UnknownRootKey", preset, P, { insertAfter (5, "extra = 1") }, "UnknownKey", "extra", 6, 1, 0 },
    { "ReadingOrderBeatsTextOrder",
      preset,
      P,
      { replaceLine (67, "trim = 1.5"), insertAfter (5, "extra = 1") },
      "OutOfRange",
      "sound.slotB.trim",
      68,
      8,
      0 },
    { "SyntaxError", preset, P, { replaceLine (8, "ampOn = tru") }, "InvalidNumber", "", 8, 9, 0 },
    { "ActiveE", session, S, { replaceLine (67, "active = \"E\"") }, "Refused", "session.active", 67, 10, 7 },
    { "ActiveLowerCase", session, S, { replaceLine (67, "active = \"b\"") }, "Refused", "session.active", 67, 10, 7 },
    { "TempoTooSlow", session, S, { replaceLine (71, "tempo = 0.5") }, "OutOfRange", "session.tempo", 71, 9, 0 },
    { "NoTempo",
      session,
      S,
      { deleteLines (71, 71) },
      "",
      "",
      0,
      0,
      0,
      [] (const StateDocument& d)
      {
          // A failed ASSERT leaves only this lambda, which is enough to keep the lines below from
          // dereferencing an empty session.
          ASSERT_TRUE (d.session.has_value());
          EXPECT_FALSE (d.session->tempo.has_value());
          EXPECT_EQ (d.session->active, 1) << "the rest of the session is read";
      } },
    { "EmptyRecent",
      session,
      S,
      { replaceLine (70, "recent = []") },
      "",
      "",
      0,
      0,
      0,
      [] (const StateDocument& d)
      {
          ASSERT_TRUE (d.session.has_value());
          EXPECT_TRUE (d.session->recent.isEmpty());
          EXPECT_TRUE (d.session->tempo.has_value());
      } },
    { "RecentOfIntegers",
      session,
      S,
      { replaceLine (70, "recent = [1, 2]") },
      "WrongType",
      "session.recent[0]",
      70,
      11,
      0 },
    { "PathNotAString", session, S, { replaceLine (64, "path = 5") }, "WrongType", "sound.slotA.path", 64, 8, 0 },
    { "UnknownRegister",
      session,
      S,
      { insertAfter (71, "registerE = 1") },
      "UnknownKey",
      "session.registerE",
      72,
      1,
      0 },
    { "IrUsedOnlyByARegister",
      session,
      S,
      { replaceLine (62, "bundled = \"x.wav\""), deleteLines (64, 64) },
      "",
      "",
      0,
      0,
      0 },
    { "RegisterSlotWithoutIr",
      session,
      S,
      { replaceLine (132, "user = \"ir-0\"") },
      "Refused",
      "session.registerA.slotB.user",
      132,
      8,
      4 },
};

class StateDocumentRefusal : public ::testing::TestWithParam<RefusalCase>
{
};
} // namespace

// The kind, place and detail are all compared, so finding the right problem but pointing to the
// wrong spot still fails. When an edit causes several problems, the row must name the one the
// reader meets first.
TEST_P (StateDocumentRefusal, ReportsTheFirstProblemWithItsPlace)
{
    const auto& c = GetParam();
    const auto source = edited (readDataFile (c.base), c.edits);
    const auto result = read (source, c.kind);
    if (std::string (c.errorKind).empty())
    {
        ASSERT_NE (result.document(), nullptr) << result.error()->kind << " at " << result.error()->keyPath << " "
                                               << result.error()->line << ":" << result.error()->column;
        if (c.accepted != nullptr)
            c.accepted (*result.document());
        return;
    }
    ASSERT_NE (result.error(), nullptr);
    const auto& e = *result.error();
    EXPECT_EQ (e.kind, c.errorKind);
    EXPECT_EQ (e.keyPath, c.keyPath);
    EXPECT_EQ (e.line, c.line);
    EXPECT_EQ (e.column, c.column);
    EXPECT_EQ (e.detail, c.detail);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Documents, StateDocumentRefusal, ::testing::ValuesIn (refusalCases),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// Writes a document whose only root key is the sound, so headers read as in a full document but no
// name, date or IR entry can disturb the searches.
std::string soundText (const SoundCapture& sound, DocumentKind kind)
{
    marrowind::toml::Table root;
    root.set ("sound", writeSoundTable (sound, kind));
    return marrowind::toml::write (root, documentLimits (kind)).text;
}

// Both newlines are part of the search, so it matches whole lines: "gain = 0.0" is not found in
// "gain = 0.05". The very first line of a text cannot match, as no newline precedes it.
bool hasLine (const std::string& text, const std::string& line)
{
    return text.find ("\n" + line + "\n") != std::string::npos;
}

struct WriterCase
{
    const char* name;
    const char* key;  // a PARAM id or a setting
    juce::var value;  // void: the PARAM or setting is removed
    const char* line; // expected line of the written sound
};

class SoundTableWriter : public ::testing::TestWithParam<WriterCase>
{
};
} // namespace

TEST_P (SoundTableWriter, WritesClampedRoundedOrDefaultValues)
{
    const auto& c = GetParam();
    SoundCapture sound;
    sound.params = currentParams();
    // Same lookup as in currentParams: a PARAM with that id first, else a root setting. The rest
    // stays at its defaults, so the expected line depends on this one change.
    if (auto p = sound.params.getChildWithProperty ("id", c.key); p.isValid())
    {
        if (c.value.isVoid())
            sound.params.removeChild (p, nullptr);
        else
            p.setProperty ("value", c.value, nullptr);
    }
    else if (c.value.isVoid())
        sound.params.removeProperty (c.key, nullptr);
    else
        sound.params.setProperty (c.key, c.value, nullptr);

    const auto written = soundText (sound, DocumentKind::Preset);
    EXPECT_TRUE (hasLine (written, c.line)) << written;
}

// Non-finite values fall back to the default, while finite ones outside the range move to the
// nearest bound: infinite gain becomes 0.0, but tubeDrive 30.0 becomes 10.0. Choices round halves
// up, so tubeType 2.5 gives 3, whereas a switch is on only above one half, so revOn 0.5 gives
// false. Decays are held to 0.25 to 10.0, and a NaN decay takes its own mode's default, 3.5 for
// Hall. Small numbers are written without an exponent.
INSTANTIATE_TEST_SUITE_P (
    Documents, SoundTableWriter,
    ::testing::Values (
        WriterCase{ "MissingParamTakesDefault", "mixAB", {}, "mixAB = 0.0" },
        WriterCase{ "NaNTakesDefault", "delayMix", std::numeric_limits<double>::quiet_NaN(), "delayMix = 15.0" },
        WriterCase{ "InfinityTakesDefault", "gain", std::numeric_limits<double>::infinity(), "gain = 0.0" },
        WriterCase{ "AboveRangeIsClamped", "tubeDrive", 30.0, "tubeDrive = 10.0" },
        WriterCase{ "BelowRangeIsClamped", "hpfFreqA", 1.0, "hpfFreqA = 30.0" },
        WriterCase{ "FewestDigits", "presence", 0.46075252, "presence = 0.46075252" },
        WriterCase{ "TinyNegative", "inputGain", -0.000000536, "inputGain = -0.000000536" },
        WriterCase{ "ChoiceHalfRoundsUp", "tubeType", 2.5, "tubeType = 3" },
        WriterCase{ "ChoiceBelowZero", "tubeType", -1.0, "tubeType = 0" },
        WriterCase{ "ChoiceAboveMaximum", "revMode", 9.0, "revMode = 5" },
        WriterCase{ "BoolAboveHalf", "bypass", 0.6, "bypass = true" },
        WriterCase{ "BoolAtHalf", "revOn", 0.5, "revOn = false" },
        WriterCase{ "InputSourceClamped", "inputSource", 7, "inputSource = 2" },
        WriterCase{ "NegativeInputSource", "inputSource", -1, "inputSource = 0" },
        WriterCase{ "HeadTrimAbsentIsOn", "headTrim", {}, "headTrim = true" },
        WriterCase{ "DecayNaNTakesModeDefault", "revDecayHall", std::numeric_limits<double>::quiet_NaN(),
                    "revDecayHall = 3.5" },
        WriterCase{ "DecayClampedHigh", "revDecayRoom", 20.0, "revDecayRoom = 10.0" },
        WriterCase{ "DecayClampedLow", "revDecayPlate", 0.1, "revDecayPlate = 0.25" }),
    [] (const auto& info) { return std::string (info.param.name); });

// The PARAM stays in the tree but loses its value, which must count as missing and not as 0. The
// 9000 set first makes a leftover value distinguishable from the default of 7000.
TEST (SoundTableWriter, ValueWithoutPropertyTakesDefault)
{
    SoundCapture sound;
    sound.params = currentParams ({ { "lpfFreqB", 9000 } });
    sound.params.getChildWithProperty ("id", "lpfFreqB").removeProperty ("value", nullptr);
    EXPECT_TRUE (hasLine (soundText (sound, DocumentKind::Preset), "lpfFreqB = 7000.0"));
}

// An untouched SoundCapture must still give a full sound. revDecay and the decays per mode have
// separate defaults: 2.0 for the first, 2.6 for the spring.
TEST (SoundTableWriter, SoundWithoutParametersWritesTheMigratedDefaults)
{
    const auto written = soundText (SoundCapture{}, DocumentKind::Preset);
    for (const char* line : { "ampOn = false", "fxOn = false", "twoIRs = false", "headTrim = true",
                              "revDecaySpring = 2.6", "revOn = true", "revDecay = 2.0", "fxPos = 1" })
        EXPECT_TRUE (hasLine (written, line)) << line;
}

// Copies of a juce::ValueTree share their data, so a migration done on a plain copy would add
// children and settings to the caller's tree. Starting from an empty tree makes any such addition
// visible.
TEST (SoundTableWriter, DoesNotChangeTheSoundItWrites)
{
    SoundCapture sound;
    sound.params = juce::ValueTree ("PARAMS");
    sound.slots[1] = userSlot ("ir-1", "x.wav", "", 1.0f);
    writeSoundTable (sound, DocumentKind::Session);
    EXPECT_EQ (sound.params.getNumChildren(), 0);
    EXPECT_EQ (sound.params.getNumProperties(), 0);
}

// Both slots are marked missing, yet their tables are written, so a sound whose IR cannot be found
// keeps its reference. A path is written only for a user slot in a session.
TEST (SoundTableWriter, SlotTablesFollowStatusFlagAndKind)
{
    SoundCapture sound;
    sound.params = currentParams();
    sound.slots[0] = bundledSlot ("01-A.wav", 0.25f);
    sound.slots[0].status = SlotSource::missing;
    sound.slots[0].path = "/bundled/has/no/path.wav";
    sound.slots[1] = userSlot ("ir-2", "b.wav", "/u/b.wav", 1.0f);
    sound.slots[1].status = SlotSource::missing;

    const auto sessionText = soundText (sound, DocumentKind::Session);
    EXPECT_NE (sessionText.find ("[sound.slotA]\nbundled = \"01-A.wav\"\ntrim = 0.25\n\n"), std::string::npos);
    EXPECT_NE (sessionText.find ("[sound.slotB]\nuser = \"ir-2\"\ntrim = 1.0\npath = \"/u/b.wav\"\n"),
               std::string::npos);

    const auto presetText = soundText (sound, DocumentKind::Preset);
    EXPECT_EQ (presetText.find ("path"), std::string::npos);
    EXPECT_NE (presetText.find ("[sound.slotB]\nuser = \"ir-2\"\ntrim = 1.0\n"), std::string::npos);

    // A default slot counts as empty and leaves no table at all.
    sound.slots[0] = SlotSource{};
    EXPECT_EQ (soundText (sound, DocumentKind::Session).find ("slotA"), std::string::npos);
}

// A NaN trim becomes 1.0 and finite trims are held between 0 and 1; the reader refuses 1.5. A user
// slot without a ref gets no table, since addIrEntries makes no entry for it and the reader
// refuses a user id that has no entry.
TEST (SoundTableWriter, TrimAndRefAlwaysWriteAReadableSlot)
{
    SoundCapture sound;
    sound.params = currentParams();
    sound.slots[0] = bundledSlot ("01-A.wav", std::numeric_limits<float>::quiet_NaN());
    sound.slots[1] = userSlot ("", "nameless.wav", "/u/n.wav", 0.5f);
    const auto written = soundText (sound, DocumentKind::Session);
    EXPECT_NE (written.find ("[sound.slotA]\nbundled = \"01-A.wav\"\ntrim = 1.0\n"), std::string::npos) << written;
    EXPECT_EQ (written.find ("slotB"), std::string::npos);

    sound.slots[0].trim = 3.0f;
    EXPECT_TRUE (hasLine (soundText (sound, DocumentKind::Preset), "trim = 1.0"));
    sound.slots[0].trim = -1.0f;
    EXPECT_TRUE (hasLine (soundText (sound, DocumentKind::Preset), "trim = 0.0"));
}

TEST (StateDocumentWriter, SessionPartOnlyInSessions)
{
    const auto d = workedSession();
    // The search text has no closing bracket, so it also catches subtables such as those of the
    // registers.
    EXPECT_EQ (text (d, DocumentKind::Preset).find ("[session"), std::string::npos);
    EXPECT_NE (text (d, DocumentKind::Session).find ("\n[session]\n"), std::string::npos);

    auto plain = d;
    plain.session.reset();
    EXPECT_EQ (text (plain, DocumentKind::Session).find ("session"), std::string::npos);
}

// The active register is held to 0 to 3, so 7 is written as D and -2 as A. A tempo is held to 1 to
// 1000, while NaN is left out like an unset one. 133.333333333 must keep all its digits, which a
// float could not hold.
TEST (StateDocumentWriter, ActiveIsClampedAndTempoStaysReadable)
{
    struct Case
    {
        int active;
        std::optional<double> tempo;
        const char* activeLine;
        const char* tempoLine; // null: no tempo line
    };
    const Case cases[] = {
        { 7, 96.5, "active = \"D\"", "tempo = 96.5" },
        { -2, std::nullopt, "active = \"A\"", nullptr },
        { 2, std::numeric_limits<double>::quiet_NaN(), "active = \"C\"", nullptr },
        { 0, 5000.0, "active = \"A\"", "tempo = 1000.0" },
        { 0, 0.25, "active = \"A\"", "tempo = 1.0" },
        { 0, 133.333333333, "active = \"A\"", "tempo = 133.333333333" },
    };
    for (const auto& c : cases)
    {
        auto d = workedSession();
        d.session->active = c.active;
        d.session->tempo = c.tempo;
        const auto written = text (d, DocumentKind::Session);
        EXPECT_TRUE (hasLine (written, c.activeLine)) << c.active;
        if (c.tempoLine != nullptr)
            EXPECT_TRUE (hasLine (written, c.tempoLine)) << c.tempoLine;
        else
            EXPECT_EQ (written.find ("tempo"), std::string::npos);
        // Whatever was put in, the reader must accept the outcome, so writer and reader have to
        // agree on these ranges.
        EXPECT_NE (read (written, DocumentKind::Session).document(), nullptr) << c.active;
    }
}

// The sizes lie just below, at the top of and just above the allowed range. An entry whose WAV is
// left out keeps its id and file, because slots still refer to it, and reads back with no bytes
// instead of being refused.
TEST (StateDocumentWriter, WavIsEmbeddedOnlyFromOneByteToFourMebibytes)
{
    for (const std::size_t size : { std::size_t{ 0 }, maxEmbeddedWavBytes, maxEmbeddedWavBytes + 1 })
    {
        auto d = workedSession();
        d.irEntries[0].wav = wavBytes (size, 3);
        const auto written = text (d, DocumentKind::Session);
        ASSERT_FALSE (written.empty());
        const bool embedded = size >= 1 && size <= maxEmbeddedWavBytes;
        EXPECT_EQ (written.find ("wav = '''") != std::string::npos, embedded) << size;

        auto result = read (written, DocumentKind::Session);
        ASSERT_NE (result.document(), nullptr) << size;
        EXPECT_EQ (result.document()->irEntries[0].wav.getSize(), embedded ? size : 0u);
    }
}

TEST (StateDocumentWriter, SessionOverItsLimitIsWrittenAsNothing)
{
    auto d = workedSession();
    const auto big = wavBytes (maxEmbeddedWavBytes, 4);
    // Ten slots of 4 MiB fit a session; eleven do not.
    for (int i = 0; i < 11; ++i)
        d.irEntries.push_back ({ "ir-" + juce::String (i), "big.wav", big });
    // The eleven blocks hold 46,137,344 bytes, less than the session limit of 57,718,746, so it is
    // their longer text form that goes over. The result is then empty rather than a document cut
    // short.
    EXPECT_TRUE (text (d, DocumentKind::Session).empty());

    // The worked session's own small entry comes first, so this leaves it and nine large ones.
    d.irEntries.resize (10);
    EXPECT_FALSE (text (d, DocumentKind::Session).empty());
}

// The live sound is visited before the registers, and only the first sighting of an id makes an
// entry, so "a.wav" wins over "a again.wav". Bundled slots and slots without a ref give none.
TEST (StateDocumentWriter, IrEntriesComeOncePerIdFromLiveSoundThenRegisters)
{
    StateDocument d;
    d.sound.slots[0] = userSlot ("ir-a", "a.wav", "", 1.0f);
    d.sound.slots[1] = userSlot ("ir-a", "a again.wav", "", 1.0f);
    StateDocument::Session s;
    s.registers[1] = SoundCapture{};
    s.registers[1]->slots[0] = bundledSlot ("01-A.wav", 1.0f);
    s.registers[1]->slots[1] = userSlot ("ir-b", "b.wav", "", 1.0f);
    s.registers[3] = SoundCapture{};
    s.registers[3]->slots[0] = userSlot ("ir-a", "a.wav", "", 1.0f);
    s.registers[3]->slots[1] = userSlot ("", "no ref.wav", "", 1.0f);
    d.session = s;

    // Only ir-b has bytes in the pool. ir-a still gets an entry, without WAV data, so that its
    // slots have an id to point to.
    IrPool pool;
    pool["ir-b"] = wavBytes (10, 5);
    addIrEntries (d, pool);
    ASSERT_EQ (d.irEntries.size(), 2u);
    EXPECT_EQ (d.irEntries[0].id, "ir-a");
    EXPECT_EQ (d.irEntries[0].file, "a.wav");
    EXPECT_EQ (d.irEntries[0].wav.getSize(), 0u);
    EXPECT_EQ (d.irEntries[1].id, "ir-b");
    EXPECT_EQ (d.irEntries[1].wav, pool["ir-b"]);

    // With the registers gone only the live sound's ir-a is left, although the pool still holds
    // ir-b: entries come from the slots, not from the pool.
    d.session.reset();
    d.irEntries.clear();
    addIrEntries (d, pool);
    EXPECT_EQ (d.irEntries.size(), 1u);
}

// The null pointer must not be read although the size says 100. The outcome is that of a text
// without any keys: the kind is Missing, reported for format.
TEST (StateDocumentRead, NoDataIsASyntaxErrorNotADocument)
{
    const auto result = readStateDocument (nullptr, 100, DocumentKind::Session);
    ASSERT_NE (result.error(), nullptr);
    EXPECT_EQ (result.error()->kind, "Missing");
    EXPECT_EQ (result.error()->keyPath, "format");
}

TEST (StateDocumentRead, DocumentWithNulInIdsCannotConfuseTwoIrs)
{
    // JUCE strings end at a NUL, so ids that differ only after one must count as the same id.
    auto source = edited (readDataFile ("legacy-preset.tonvessel"),
                          { replaceLine (66, "user = \"ir-0\\u0000a\""), replaceLine (70, "id = \"ir-0\\u0000b\"") });
    // The slot and the entry differ only after the NUL. If the reader compared the full text of
    // both ids, the slot would have no IR and the document would be refused.
    const auto result = read (source, DocumentKind::Preset);
    ASSERT_NE (result.document(), nullptr);
    const auto again = read (text (*result.document(), DocumentKind::Preset), DocumentKind::Preset);
    EXPECT_NE (again.document(), nullptr);
}

// The three numbers differ, so a copy that mixed up line, column and detail would be caught.
TEST (StateLoadError, CopyKeepsAllFiveFields)
{
    const StateLoadError e{ "Refused", "ir[1].id", 78, 6, 5 };
    const auto c = e.copy();
    EXPECT_EQ (c.kind, e.kind);
    EXPECT_EQ (c.keyPath, e.keyPath);
    EXPECT_EQ (c.line, e.line);
    EXPECT_EQ (c.column, e.column);
    EXPECT_EQ (c.detail, e.detail);
}

TEST (StateDocumentRead, EachKindReadsUnderItsOwnLimit)
{
    // A preset may be at most 12,382,610 bytes, a session 57,718,746.
    auto source = readDataFile ("legacy-preset.tonvessel");
    // The # starts a TOML comment, so the padding changes the size and not the content. The x
    // characters alone fill the text up to the preset limit, and the # makes it exactly one byte
    // too long.
    source += "#" + std::string (documentLimits (DocumentKind::Preset).maxDocumentBytes - source.size(), 'x');
    const auto asPreset = read (source, DocumentKind::Preset);
    ASSERT_NE (asPreset.error(), nullptr);
    EXPECT_EQ (asPreset.error()->kind, "DocumentLimit");
    EXPECT_EQ (asPreset.error()->keyPath, "");
    EXPECT_NE (read (source, DocumentKind::Session).document(), nullptr);

    // One byte less brings the text to exactly the limit, which is still allowed.
    source.pop_back();
    EXPECT_NE (read (source, DocumentKind::Preset).document(), nullptr);
}
