// Typed document reader: key paths, issues in reading order, sub-readers and Base64 payloads.
#include "TomlTestSupport.h"

#include "state/toml/Base64.h"
#include "state/toml/Reader.h"

#include <gtest/gtest.h>

using namespace marrowind::toml;
using namespace tomltest;

namespace
{

// Exercises the typed document reader and the Base64 codec beneath it. The reader tests mostly
// parse a small text, run reads through readDocument, then compare the collected issues, in order,
// with a written-out list of kinds, paths and positions. Sub-readers are built on the parent's
// issue list, so the order of finish() calls shows in the expected lists. The Base64 tests first
// pin down the encoded layout and the checker's zero-based positions, then show how readBase64
// turns these into document positions. A parse failure here is a non-fatal EXPECT, because ASSERT
// macros cannot be used in a function that returns a value.
Table parsed (const std::string& text)
{
    auto result = parse (text, roomy);
    EXPECT_TRUE (result.ok) << errorKindName (result.error.kind) << " at " << result.error.line << ":"
                            << result.error.column;
    return std::move (result.root);
}

// One issue as a test expects it. The detail defaults to 0 so that most rows can leave it out; the
// advisory flag is not part of the comparison and is tested separately.
struct Expected
{
    IssueKind kind;
    std::string path;
    std::uint32_t line;
    std::uint32_t column;
    std::int32_t detail = 0;
};

void expectIssues (const std::vector<Issue>& issues, const std::vector<Expected>& expected)
{
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    ASSERT_EQ (issues.size(), expected.size());
    for (std::size_t i = 0; i < issues.size(); ++i)
    {
        SCOPED_TRACE (i);
        // Comparing names rather than enumerators makes a failure print the kind as text.
        EXPECT_STREQ (issueKindName (issues[i].kind), issueKindName (expected[i].kind));
        EXPECT_EQ (issues[i].keyPath, expected[i].path);
        EXPECT_EQ (issues[i].line, expected[i].line);
        EXPECT_EQ (issues[i].column, expected[i].column);
        EXPECT_EQ (issues[i].detail, expected[i].detail);
    }
}

TEST (Reader, KeyPathsQuoteWhatIsNotBare)
{
    Table t;
    std::vector<Issue> issues;
    const Reader root (t, issues, false, "");
    // The prefix is already a path, so its dot stays as it is; only the key appended to it is
    // quoted when needed.
    const Reader nested (t, issues, false, "sound.params");
    EXPECT_EQ (root.keyPath ("mixAB"), "mixAB");
    EXPECT_EQ (nested.keyPath ("mixAB"), "sound.params.mixAB");
    EXPECT_EQ (nested.keyPath ("a b"), "sound.params.\"a b\"");
    // Inside quotes, the quote character and the line feed are escaped. The empty key on the next
    // line still needs a pair of quotes, as nothing would be left to see otherwise.
    EXPECT_EQ (root.keyPath ("q\"\n"), "\"q\\\"\\n\"");
    EXPECT_EQ (root.keyPath (""), "\"\"");
}

TEST (Reader, UnknownKeysAtTheRootAndInSubTables)
{
    const Table doc = parsed ("name = \"x\"\nextra = 1\n[sound.params]\ngain = 1.0\n\"a b\" = 2\n");
    const auto issues = readDocument (
        doc,
        [] (Reader& r)
        {
            std::string name;
            EXPECT_TRUE (r.requireString ("name", name));
            EXPECT_EQ (name, "x");
            const Value* sound = r.find ("sound", false);
            ASSERT_NE (sound, nullptr);
            // A sub-reader gets the parent's issue list and advisory flag, plus a prefix built by
            // the parent's keyPath, so its issues join the same sequence with full paths.
            Reader soundReader (sound->asTable(), r.issues(), r.isAdvisory(), r.keyPath ("sound"));
            const Value* params = soundReader.find ("params", false);
            ASSERT_NE (params, nullptr);
            Reader paramsReader (params->asTable(), r.issues(), r.isAdvisory(), soundReader.keyPath ("params"));
            EXPECT_NE (paramsReader.find ("gain", false), nullptr);
            paramsReader.finish();
            soundReader.finish();
        },
        false);
    expectIssues (
        issues, { { IssueKind::UnknownKey, "sound.params.\"a b\"", 5, 1 }, { IssueKind::UnknownKey, "extra", 2, 1 } });
    EXPECT_FALSE (issues[0].advisory);
}

TEST (Reader, UnknownKeysTakeTheAdvisoryFlagAndOthersStayBinding)
{
    const Table doc = parsed ("extra = 1\nflag = 3\n");
    const auto issues = readDocument (
        doc,
        [] (Reader& r)
        {
            bool b = false;
            // A read of the wrong type still counts the key as known: flag yields one WrongType
            // and no UnknownKey as well.
            EXPECT_FALSE (r.requireBool ("flag", b));
        },
        true);
    ASSERT_EQ (issues.size(), 2u);
    EXPECT_EQ (issues[0].kind, IssueKind::WrongType);
    // The advisory argument passed to readDocument softens unknown keys only; a wrong type stays
    // binding even when it is true.
    EXPECT_FALSE (issues[0].advisory);
    EXPECT_EQ (issues[1].kind, IssueKind::UnknownKey);
    EXPECT_TRUE (issues[1].advisory);
}

TEST (Reader, TypedReadsReportMissingAndWrongTypeWhereTheyPoint)
{
    const Table doc = parsed ("s = 1\nb = \"yes\"\nlist = [\"a\", \"b\"]\nints = [1, 2]\nnotList = 5\n"
                              "ok = true\ntext = \"t\"\nempty = []\n[sub]\nq = 1\n");
    std::string text = "unchanged";
    bool flag = false;
    std::vector<std::string> strings;
    const auto issues = readDocument (
        doc,
        [&] (Reader& r)
        {
            EXPECT_FALSE (r.requireString ("missing", text));
            EXPECT_FALSE (r.requireString ("s", text));
            // An optional read is silent about an absent key but still reports a present one of
            // the wrong type, as the next line shows.
            EXPECT_FALSE (r.optionalString ("absent", text));
            EXPECT_FALSE (r.optionalString ("s", text));
            // Four failed reads have left the caller's variable alone, so a default set beforehand
            // survives.
            EXPECT_EQ (text, "unchanged");
            EXPECT_TRUE (r.optionalString ("text", text));
            EXPECT_EQ (text, "t");
            EXPECT_FALSE (r.requireBool ("nope", flag));
            EXPECT_FALSE (r.requireBool ("b", flag));
            EXPECT_TRUE (r.requireBool ("ok", flag));
            EXPECT_TRUE (flag);
            EXPECT_TRUE (r.requireStringArray ("list", strings));
            EXPECT_EQ (strings, (std::vector<std::string>{ "a", "b" }));
            // The array still holds "a" and "b" from the read above; reading an empty array
            // succeeds and must replace them.
            EXPECT_TRUE (r.requireStringArray ("empty", strings));
            EXPECT_TRUE (strings.empty());
            // Checking goes on past the first bad element, so this one call adds two issues,
            // ints[0] and ints[1].
            EXPECT_FALSE (r.requireStringArray ("ints", strings));
            EXPECT_FALSE (r.requireStringArray ("notList", strings));
            EXPECT_FALSE (r.requireStringArray ("gone", strings));
            // With true as second argument, find accepts an absent key without an issue; with
            // false, as for sub.absent below, it records Missing.
            EXPECT_EQ (r.find ("alsoGone", true), nullptr);
            const Value* sub = r.find ("sub", false);
            ASSERT_NE (sub, nullptr);
            Reader subReader (sub->asTable(), r.issues(), false, r.keyPath ("sub"));
            EXPECT_EQ (subReader.find ("absent", false), nullptr);
            subReader.finish();
        },
        false);
    expectIssues (issues, {
                              { IssueKind::Missing, "missing", 1, 1 },
                              { IssueKind::WrongType, "s", 1, 5 },
                              { IssueKind::WrongType, "s", 1, 5 },
                              { IssueKind::Missing, "nope", 1, 1 },
                              { IssueKind::WrongType, "b", 2, 5 },
                              { IssueKind::WrongType, "ints[0]", 4, 9 },
                              { IssueKind::WrongType, "ints[1]", 4, 12 },
                              { IssueKind::WrongType, "notList", 5, 11 },
                              { IssueKind::Missing, "gone", 1, 1 },
                              { IssueKind::Missing, "sub.absent", 9, 1 },
                              { IssueKind::UnknownKey, "sub.q", 10, 1 },
                          });
}

TEST (Reader, ForEachTableGivesIndexedPrefixes)
{
    const Table doc = parsed ("none = []\nnumber = 3\nscalars = [1]\n[[ir]]\nid = \"a\"\n[[ir]]\nid = \"b\"\nx = 1\n");
    std::vector<std::string> prefixes;
    std::vector<std::string> ids;
    const auto issues = readDocument (
        doc,
        [&] (Reader& r)
        {
            int calls = 0;
            // An empty array is accepted as zero tables and returns true. An absent key returns
            // false without an issue, whereas a number or an array of scalars returns false and is
            // reported.
            EXPECT_TRUE (r.forEachTable ("none", [&] (Reader&) { ++calls; }));
            EXPECT_FALSE (r.forEachTable ("absent", [&] (Reader&) { ++calls; }));
            EXPECT_FALSE (r.forEachTable ("number", [&] (Reader&) { ++calls; }));
            EXPECT_FALSE (r.forEachTable ("scalars", [&] (Reader&) { ++calls; }));
            EXPECT_EQ (calls, 0);
            // Elements are finished by forEachTable itself: the callback calls no finish(), yet
            // the unread x of the second element is reported as ir[1].x. An unknown key does not
            // turn the result false.
            EXPECT_TRUE (r.forEachTable ("ir",
                                         [&] (Reader& element)
                                         {
                                             prefixes.push_back (element.prefix());
                                             std::string id;
                                             element.requireString ("id", id);
                                             ids.push_back (id);
                                         }));
        },
        false);
    EXPECT_EQ (prefixes, (std::vector<std::string>{ "ir[0]", "ir[1]" }));
    EXPECT_EQ (ids, (std::vector<std::string>{ "a", "b" }));
    expectIssues (issues, { { IssueKind::WrongType, "number", 2, 10 },
                            { IssueKind::WrongType, "scalars", 3, 11 },
                            { IssueKind::UnknownKey, "ir[1].x", 8, 1 } });
}

TEST (Reader, RefuseRecordsTheDetailAtTheValueOrTheTable)
{
    const Table doc = parsed ("\n[t]\nformat = 2\n");
    const auto issues = readDocument (
        doc,
        [] (Reader& r)
        {
            const Value* t = r.find ("t", false);
            ASSERT_NE (t, nullptr);
            Reader sub (t->asTable(), r.issues(), false, r.keyPath ("t"));
            // The key exists, so the issue points at its value, 3:10. Refusing also marks the key
            // as known, since no UnknownKey follows for format. The absent key on the next line
            // falls back to the table's header at 2:1.
            sub.refuse ("format", 1);
            sub.refuse ("active", 7);
            sub.finish();
            r.addIssue (IssueKind::OutOfRange, "custom", 9, 8, 0);
        },
        false);
    expectIssues (issues, { { IssueKind::Refused, "t.format", 3, 10, 1 },
                            { IssueKind::Refused, "t.active", 2, 1, 7 },
                            { IssueKind::OutOfRange, "custom", 9, 8 } });
}

TEST (Reader, FinishRunsOnce)
{
    const Table doc = parsed ("a = 1\n");
    std::vector<Issue> issues;
    Reader r (doc, issues, false, "");
    // The first call reports a as unknown; the second must add nothing, so an explicit finish()
    // cannot double the issues.
    r.finish();
    r.finish();
    EXPECT_EQ (issues.size(), 1u);
}

TEST (Reader, IssueKindNames)
{
    // The order here is the numeric order of the enumerators, so inserting or moving a kind breaks
    // this test. The value 6, just past the last one, must give the fallback name.
    const char* names[] = { "Missing", "WrongType", "OutOfRange", "UnknownKey", "Refused", "Malformed" };
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ (issueKindName (static_cast<IssueKind> (i)), names[i]);
    EXPECT_STREQ (issueKindName (static_cast<IssueKind> (6)), "Unknown");
}

// Builds repeatable test bytes. The multiplier 131 is odd, so each run of 256 indexes covers every
// byte value, and the (i >> 8) term shifts the next run: with seed 1, index 0 gives 17, index 1
// gives 148 and index 256 gives 18. For one seed a shorter result is a prefix of a longer one,
// which the encoding test relies on.
std::vector<std::uint8_t> bytesOf (std::size_t n, unsigned seed = 1)
{
    std::vector<std::uint8_t> out (n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t> ((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return out;
}

TEST (Base64, EncodesInLinesOf76Characters)
{
    // Empty input gives no line at all, not even a line feed; any other input ends with one.
    EXPECT_EQ (encodeBase64 ({}), "");
    const std::uint8_t man[] = { 'M', 'a', 'n' };
    EXPECT_EQ (encodeBase64 (man), "TWFu\n");
    const std::uint8_t two[] = { 'M', 'a' };
    EXPECT_EQ (encodeBase64 (two), "TWE=\n");
    const std::uint8_t one[] = { 'M' };
    EXPECT_EQ (encodeBase64 (one), "TQ==\n");

    // 57 bytes are 19 groups of three, hence 19 * 4 = 76 characters plus the line feed.
    const auto full = encodeBase64 (bytesOf (57));
    ASSERT_EQ (full.size(), 77u);
    EXPECT_EQ (full.find ('\n'), 76u);

    // The 58th byte opens a second line of two characters, two pads and a line feed, 5 in all.
    // Offset 79 skips the 77 of the first line and the two data characters.
    const auto more = encodeBase64 (bytesOf (58));
    ASSERT_EQ (more.size(), 77u + 5u);
    EXPECT_EQ (more.substr (0, 77), full);
    EXPECT_EQ (more.substr (79), "==\n");

    const auto many = encodeBase64 (bytesOf (1000));
    std::size_t start = 0;
    while (start < many.size())
    {
        const auto lineEnd = many.find ('\n', start);
        ASSERT_NE (lineEnd, std::string::npos);
        // Only the last line may be shorter than 76 characters, so it is left out of the width
        // check.
        if (lineEnd + 1 < many.size())
            EXPECT_EQ (lineEnd - start, 76u);
        start = lineEnd + 1;
    }
}

TEST (Base64, DecodesWhatItEncodesAndCountsTheSize)
{
    // The sizes lie around the three-byte group and the 57-byte line; 114 fills exactly two lines.
    for (const std::size_t n : { 0u, 1u, 2u, 3u, 4u, 56u, 57u, 58u, 59u, 114u, 1000u })
    {
        SCOPED_TRACE (n);
        const auto bytes = bytesOf (n, static_cast<unsigned> (n));
        const auto text = encodeBase64 (bytes);
        const auto check = checkBase64 (text);
        ASSERT_TRUE (check.ok) << check.line << ":" << check.column;
        EXPECT_EQ (check.decodedSize, n);
        // The buffer starts with leftovers so that a decoder that appends instead of replacing
        // would fail, most plainly for n = 0.
        std::vector<std::uint8_t> out{ 9, 9, 9 };
        decodeBase64 (text, out);
        EXPECT_EQ (out, bytes);
    }
}

TEST (Base64, CheckRefusesEveryOtherLayoutAtItsPosition)
{
    const std::string line76 (76, 'A');
    // The accepted layout is strict: full lines of 76 characters, a shorter or padded line only at
    // the end, and a final line feed. Positions count from zero. A line of wrong length is blamed
    // at its end or at its 77th character, whereas a line that follows a short or padded one is
    // blamed at its own start.
    const struct
    {
        const char* name;
        std::string text;
        std::uint32_t line;
        std::uint32_t column;
    } cases[] = {
        { "empty line", "\n", 0, 0 },
        { "empty line after a full one", line76 + "\n\n", 1, 0 },
        { "length not a multiple of 4", "AAAAA\n", 0, 5 },
        { "overlong line", line76 + "AAAA\n", 0, 76 },
        { "short line followed by another", "AAAA\nAAAA\n", 1, 0 },
        { "padded full line followed by another", std::string (74, 'A') + "A=\nAAAA\n", 1, 0 },
        { "character outside the alphabet", "AA-A\n", 0, 2 },
        { "carriage return", "AAAA\r\n", 0, 4 },
        { "padding in the first position", "=AAA\n", 0, 0 },
        { "padding in the second position", "A===\n", 0, 1 },
        { "text after padding", "AA==AAAA\n", 0, 4 },
        { "single padding then other", "AA=A\n", 0, 3 },
        { "unused bits set before two pads", "AB==\n", 0, 1 },
        { "unused bits set before one pad", "AAB=\n", 0, 2 },
        { "no final line feed", "AAAA", 0, 4 },
        { "no final line feed on a second line", line76 + "\nAAAA", 1, 4 },
        { "72-character line followed by a third", line76 + "\n" + std::string (72, 'A') + "\nAAAA\n", 2, 0 },
        { "75-character line", line76 + "\n" + std::string (75, 'A') + "\n", 1, 75 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto check = checkBase64 (c.text);
        EXPECT_FALSE (check.ok);
        EXPECT_EQ (check.line, c.line);
        EXPECT_EQ (check.column, c.column);
    }
    EXPECT_TRUE (checkBase64 ("").ok);
    // These two are the accepted partners of the "unused bits" cases. Before two pads the last
    // character must have its low four bits clear: Q is 010000, while B is 000001. Before one pad
    // the low two bits must be clear, as in E, 000100.
    EXPECT_TRUE (checkBase64 ("AQ==\n").ok);
    EXPECT_TRUE (checkBase64 ("AAE=\n").ok);
}

std::string documentWithWav (const std::string& base64)
{
    return "name = \"x\"\n\n[[ir]]\nid = \"i\"\nwav = '''\n" + base64 + "'''\n";
}

TEST (Base64, ReadBase64PointsIntoTheBlock)
{
    const std::string line76 (76, 'A');
    // Expected positions are the checker's zero-based ones moved into the document: line + 6 and
    // column + 1. The 75-character line is 1:75 to the checker and so 7:76 here.
    const struct
    {
        const char* name;
        std::string base64;
        std::uint32_t line;
        std::uint32_t column;
    } cases[] = {
        { "third line after a short second", line76 + "\n" + std::string (72, 'A') + "\nAAAA\n", 5 + 3, 1 },
        { "second line of 75 characters", line76 + "\n" + std::string (75, 'A') + "\n", 5 + 2, 76 },
        { "bad first character", "*AAA\n", 5 + 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Table doc = parsed (documentWithWav (c.base64));
        const auto issues = readDocument (
            doc,
            [] (Reader& r)
            {
                // Reading name, and id further down, keeps them from being reported as unknown, so
                // the malformed payload is the only issue left.
                r.find ("name", false);
                r.forEachTable ("ir",
                                [] (Reader& e)
                                {
                                    std::vector<std::uint8_t> out;
                                    e.find ("id", false);
                                    EXPECT_FALSE (e.readBase64 ("wav", out));
                                });
            },
            false);
        expectIssues (issues, { { IssueKind::Malformed, "ir[0].wav", c.line, c.column } });
    }
}

TEST (Base64, ReadBase64TypesAndSizes)
{
    const auto payload = bytesOf (100);
    const std::string text = encodeBase64 (payload);
    // This table is built in code, not parsed, so its values have no source position and the
    // issues carry 0:0, even the malformed block.
    Table root;
    root.set ("basic", Value (text));
    root.set ("block", literalBlock (text));
    root.set ("number", Value (1));
    root.set ("broken", literalBlock ("AAA\n"));
    // The size limit is inclusive: exactly maxBase64Bytes is read, and one byte more is OutOfRange
    // although the text itself is well formed.
    root.set ("exact", literalBlock (encodeBase64 (bytesOf (Reader::maxBase64Bytes))));
    root.set ("over", literalBlock (encodeBase64 (bytesOf (Reader::maxBase64Bytes + 1))));
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> exact;
    const auto issues = readDocument (
        root,
        [&] (Reader& r)
        {
            EXPECT_FALSE (r.readBase64 ("absent", out));
            EXPECT_FALSE (r.readBase64 ("basic", out));
            EXPECT_FALSE (r.readBase64 ("number", out));
            EXPECT_FALSE (r.readBase64 ("broken", out));
            EXPECT_TRUE (r.readBase64 ("block", out));
            EXPECT_TRUE (r.readBase64 ("exact", exact));
            // The target still holds the previous payload, and its size is checked below to show
            // that an oversized read does not replace it.
            EXPECT_FALSE (r.readBase64 ("over", exact));
        },
        false);
    EXPECT_EQ (out, payload);
    EXPECT_EQ (exact.size(), Reader::maxBase64Bytes);
    expectIssues (issues, { { IssueKind::WrongType, "basic", 0, 0 },
                            { IssueKind::WrongType, "number", 0, 0 },
                            { IssueKind::Malformed, "broken", 0, 0 },
                            { IssueKind::OutOfRange, "over", 0, 0 } });
}

TEST (Base64, ABasicStringHoldingValidBase64IsTheWrongType)
{
    // The escape decodes to a line feed, so the content would pass the checker; the string's form
    // alone makes it the wrong type.
    const Table doc = parsed ("wav = \"TWFu\\n\"\n");
    const auto issues = readDocument (
        doc,
        [] (Reader& r)
        {
            std::vector<std::uint8_t> out;
            EXPECT_FALSE (r.readBase64 ("wav", out));
        },
        false);
    expectIssues (issues, { { IssueKind::WrongType, "wav", 1, 7 } });
}

} // namespace
