// Canonical writer: golden texts, whole-document refusals and the limits, with the measuring twin in step.
#include "TomlTestSupport.h"

#include "state/toml/Base64.h"

#include <gtest/gtest.h>

#include <functional>

using namespace marrowind::toml;
using namespace tomltest;

namespace
{

// The document limit tests build on this table as well as the golden test: its text must stay
// longer than 30 bytes for the refusal case, and its strings within 100.
Table sectionDocument()
{
    Table sound;
    sound.set ("ampOn", Value (true));
    Table root;
    root.set ("name", Value ("x"));
    root.set ("sound", tableValue (std::move (sound)));
    return root;
}

// Tables with different reasons to need a header or not: sound and t hold a sub-table but no keys
// of their own, empty holds nothing, and the key "a b" has to be quoted.
Table headersDocument()
{
    Table params;
    params.set ("gain", Value (1));
    Table sound;
    sound.set ("params", tableValue (std::move (params)));
    Table spaced;
    spaced.set ("x", Value (1));
    Table t;
    t.set ("a b", tableValue (std::move (spaced)));
    Table root;
    root.set ("sound", tableValue (std::move (sound)));
    root.set ("t", tableValue (std::move (t)));
    root.set ("empty", tableValue (Table{}));
    return root;
}

// Two unflagged elements with the ids a and b. The key order test spells out their text, so a
// change here has to reach that string as well as the golden files.
TableArray irElements()
{
    TableArray ir;
    for (const char* id : { "a", "b" })
    {
        Table element;
        element.set ("id", Value (id));
        ir.push_back (std::move (element));
    }
    return ir;
}

// format is set after ir on purpose: plain keys are written ahead of table arrays, so the order of
// the text differs from the order of insertion.
Table tableArraysDocument()
{
    Table root;
    root.set ("ir", Value (irElements()));
    root.set ("format", Value (1));
    return root;
}

// With no plain key in front of the array, the text begins directly with a header, the case where
// no blank line may come before it.
Table tableArraysFirstDocument()
{
    Table root;
    root.set ("ir", Value (irElements()));
    return root;
}

// Both elements carry the inline flag, the empty one included. A single unflagged element would
// send the whole array to headers, as MixedInlineElementsGoToHeaders shows.
Table inlineTableArrayDocument()
{
    Table point;
    point.set ("x", Value (1));
    point.set ("y", Value (2));
    TableArray points;
    points.push_back (inlineTable (std::move (point)));
    points.push_back (inlineTable (Table{}));
    Table root;
    root.set ("points", Value (std::move (points)));
    root.set ("after", Value (true));
    return root;
}

Table stringsDocument()
{
    Table root;
    root.set ("plain", Value ("tab\there \"q\" back\\slash"));
    root.set ("lines", Value ("one\ntwo \"quoted\"\n"));
    root.set ("endQuote", Value ("a\nb\""));
    // The space after \x07 and \x7F ends the escape. A C++ hex escape takes in as many hex digits
    // as follow it, so a letter from a to f placed there would change the character.
    root.set ("controls", Value (std::string ("bell\x07 del\x7F cr\r")));
    root.set ("block", literalBlock ("AAAA\nBBBB\n"));
    // This value and the next two ask for a literal block with content that is awkward for one:
    // TOML literal strings have no escapes, so a lone carriage return cannot be spelled in them,
    // and three apostrophes would close the block early.
    root.set ("crlf", literalBlock ("x\r\ny"));
    root.set ("crOnly", literalBlock ("x\ry"));
    root.set ("apostrophes", literalBlock ("it'''s\n"));
    root.set ("", Value ("empty key"));
    root.set ("a b", Value ("spaced"));
    root.set ("list", Value (Array{ Value ("x\ny"), literalBlock ("z") }));
    // The literal is split because the e after \x9F is itself a hex digit and would be read as
    // part of the escape. Joined, the bytes are the UTF-8 text "Grüße €".
    root.set ("utf8", Value ("Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC"));
    return root;
}

Table numbersDocument()
{
    Table root;
    root.set ("zero", Value (0));
    root.set ("negative", Value (-42));
    // The smallest 64-bit integer has no positive counterpart, so code that negates a number
    // before printing its digits would overflow on this value.
    root.set ("min", Value (std::numeric_limits<std::int64_t>::min()));
    root.set ("max", Value (std::numeric_limits<std::int64_t>::max()));
    // A decimal is its mantissa divided by ten to the power of the scale: 5 with scale 3 is 0.005,
    // 20 with scale 1 is 2.0 and -125 with scale 2 is -1.25. An integer mantissa cannot hold the
    // sign of zero, hence the separate flag for negZero.
    root.set ("small", Value (decimal (5, 3)));
    root.set ("two", Value (decimal (20, 1)));
    root.set ("negZero", Value (decimal (0, 1, true)));
    root.set ("negative_decimal", Value (decimal (-125, 2)));
    root.set ("big", Value (decimal (Decimal::maxMantissa, 3)));
    root.set ("flags", Value (Array{ Value (true), Value (false) }));
    root.set ("empty", Value (Array{}));
    return root;
}

Table inlineNestingDocument()
{
    Table nested; // not marked inline: written inline because its parent is
    nested.set ("deep", Value (true));
    TableArray list;
    Table a;
    a.set ("a", Value (1));
    Table b;
    b.set ("b", Value (2));
    // The elements are left unflagged, like nested. They sit inside point, which is flagged, and
    // an inline table cannot contain headers, so they have to follow its form.
    list.push_back (std::move (a));
    list.push_back (std::move (b));
    Table point;
    point.set ("x", Value (1));
    point.set ("nested", tableValue (std::move (nested)));
    point.set ("list", Value (std::move (list)));

    Table plain;
    plain.set ("y", Value (2));
    Table section;
    section.set ("plain", tableValue (std::move (plain)));

    Table root;
    root.set ("point", tableValue (inlineTable (std::move (point))));
    root.set ("section", tableValue (std::move (section)));
    return root;
}

Table presetDocument()
{
    // Sixty bytes divide evenly by three, so they encode to 80 Base64 characters without padding.
    std::vector<std::uint8_t> wav;
    for (std::uint8_t i = 0; i < 60; ++i)
        wav.push_back (i);

    Table sound;
    sound.set ("ampOn", Value (true));
    sound.set ("revDecayPlate", Value::fromFloat (2.0f));
    Table params;
    params.set ("inputGain", Value::fromFloat (-3.5f));
    params.set ("tubeType", Value (2));
    sound.set ("params", tableValue (std::move (params)));
    Table slot;
    slot.set ("user", Value ("ir-00ff"));
    slot.set ("trim", Value::fromFloat (0.46075252f));
    sound.set ("slotA", tableValue (std::move (slot)));

    Table entry;
    entry.set ("id", Value ("ir-00ff"));
    entry.set ("file", Value ("Room 1.wav"));
    entry.set ("wav", literalBlock (encodeBase64 (wav)));
    TableArray ir;
    ir.push_back (std::move (entry));

    Table root;
    root.set ("format", Value (1));
    root.set ("name", Value ("Crunch"));
    root.set ("created", Value ("2026-06-22T20:03:41.536+02:00"));
    root.set ("sound", tableValue (std::move (sound)));
    root.set ("ir", Value (std::move (ir)));
    return root;
}

struct GoldenCase
{
    const char* file;
    // Called inside the test body, so the table is built when the test runs and not while the
    // static case list is initialised.
    std::function<Table()> build;
};

const GoldenCase goldenCases[] = {
    { "section.toml", sectionDocument },
    { "headers.toml", headersDocument },
    { "table-arrays.toml", tableArraysDocument },
    { "table-arrays-first.toml", tableArraysFirstDocument },
    { "inline-table-array.toml", inlineTableArrayDocument },
    { "strings.toml", stringsDocument },
    { "numbers.toml", numbersDocument },
    { "inline-nesting.toml", inlineNestingDocument },
    { "preset.toml", presetDocument },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoldenCase. Without it a failing case would be shown as raw bytes.
void PrintTo (const GoldenCase& c, std::ostream* os)
{
    *os << c.file;
}

class WriterGolden : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (WriterGolden, WritesExactlyTheGoldenText)
{
    const auto golden = readGolden (GetParam().file);
    // readGolden gives an empty string when the file cannot be opened, so this stops the test with
    // a clear cause before the texts are compared.
    ASSERT_FALSE (golden.empty());
    const Table table = GetParam().build();
    const auto result = write (table, roomy);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.text, golden);
    // The measuring function has to reach the same verdict as the writer. The second write below
    // checks that the same table gives the same text again.
    EXPECT_TRUE (fitsCanonical (table, roomy));
    EXPECT_EQ (write (table, roomy).text, result.text);
}

// Compares text with text, so the parser must keep all that the writer's choices depend on, such
// as insertion order and the inline flags. A loss of either would show as a difference from the
// golden file.
TEST_P (WriterGolden, GoldenTextReadsBackToItself)
{
    const auto golden = readGolden (GetParam().file);
    const auto parsed = parse (golden, roomy);
    ASSERT_TRUE (parsed.ok) << errorKindName (parsed.error.kind) << " at " << parsed.error.line << ":"
                            << parsed.error.column;
    EXPECT_EQ (write (parsed.root, roomy).text, golden);
}

INSTANTIATE_TEST_SUITE_P (Toml, WriterGolden, ::testing::ValuesIn (goldenCases),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so table-arrays-first.toml becomes tablearraysfirst. File
                              // names must still differ once the hyphens and the extension are
                              // gone.
                              std::string name = info.param.file;
                              name = name.substr (0, name.find ('.'));
                              std::erase (name, '-');
                              return name;
                          });

// A refusal also leaves the text empty, so ok is what tells the two apart. The empty text takes no
// bytes and therefore fits even a limit of zero.
TEST (Writer, EmptyRootGivesTheEmptyTextAndOk)
{
    const auto result = write (Table{}, roomy);
    EXPECT_TRUE (result.ok);
    EXPECT_TRUE (result.text.empty());
    EXPECT_TRUE (fitsCanonical (Table{}, { 0, 0 }));
}

// A chain of non-inline tables `depth` levels deep, the deepest holding one key unless empty.
Table nestedTables (int depth, bool leafKey)
{
    Table leaf;
    if (leafKey)
        leaf.set ("k", Value (1));
    // Builds from the inside out: each pass puts the chain so far under t in a new parent, so leaf
    // ends up as the root. Depth 2 with a leaf key gives t, then t, then k = 1.
    for (int i = 0; i < depth; ++i)
    {
        Table parent;
        parent.set ("t", tableValue (std::move (leaf)));
        leaf = std::move (parent);
    }
    return leaf;
}

Table singleEntry (Value v)
{
    Table root;
    root.set ("k", std::move (v));
    return root;
}

struct RefusalCase
{
    const char* name;
    std::function<Table()> build;
    // Roomy by default, so a case that sets no limits of its own is refused for its content or for
    // a fixed bound of the format, not for its document or string size.
    ParseLimits limits = roomy;
};

const RefusalCase refusalCases[] = {
    { "EmptyTableArray", [] { return singleEntry (Value (TableArray{})); } },
    { "ArrayHoldingArray", [] { return singleEntry (Value (Array{ Value (Array{}) })); } },
    { "ArrayHoldingTable", [] { return singleEntry (Value (Array{ Value (Table{}) })); } },
    { "ArrayMixingIntegerAndDecimal",
      [] {
          return singleEntry (Value (Array{ Value (1), Value (decimal (15, 1)) }));
      } },
    { "DecimalOfScaleZero", [] { return singleEntry (Value (decimal (1, 0))); } },
    { "DecimalBeyondTheMantissaRange", [] { return singleEntry (Value (decimal (Decimal::maxMantissa + 1, 1))); } },
    { "InvalidShortestDecimal", [] { return singleEntry (Value (Decimal::shortest (1e300, false))); } },
    { "StringOverTheLimit", [] { return singleEntry (Value (std::string (11, 'x'))); }, { 1000, 10 } },
    { "StringInArrayOverTheLimit",
      [] { return singleEntry (Value (Array{ Value (std::string (11, 'x')) })); },
      { 1000, 10 } },
    { "StringNotUtf8", [] { return singleEntry (Value ("\xC0\x80")); } },
    { "KeyNotUtf8",
      []
      {
          Table t;
          t.set ("\xFF", Value (1));
          return t;
      } },
    { "KeyOf257Bytes",
      []
      {
          Table t;
          // One byte over the longest accepted key; the 256-byte key is in the accepting test. The
          // next case repeats this inside an inline table, so the check must hold on that path
          // too.
          t.set (std::string (257, 'k'), Value (1));
          return t;
      } },
    { "KeyOf257BytesInInlineTable",
      []
      {
          Table t;
          t.set (std::string (257, 'k'), Value (1));
          return singleEntry (tableValue (inlineTable (std::move (t))));
      } },
    { "KeyAtDepth16", [] { return nestedTables (16, true); } },
    { "TableAtDepth17", [] { return nestedTables (17, false); } },
    { "InlineTableTooDeep",
      []
      {
          // The first table is wrapped 16 times, which puts the innermost k at depth 16, the same
          // depth that KeyAtDepth16 refuses for tables with headers.
          Table t = singleEntry (Value (1));
          for (int i = 0; i < 16; ++i)
              t = singleEntry (tableValue (inlineTable (std::move (t))));
          return t;
      } },
    { "TooManyArrayElements", [] { return singleEntry (Value (Array (65537, Value (0)))); } },
    { "TooManyTableArrayElements",
      []
      {
          TableArray ta (65537);
          return singleEntry (Value (std::move (ta)));
      } },
    { "TooManyEntries",
      []
      {
          Table t;
          // Using the counter as the key keeps the keys distinct, so the table really holds 65537
          // entries, one more than is accepted.
          for (int i = 0; i < 65537; ++i)
              t.set (std::to_string (i), Value (0));
          return t;
      } },
    { "TooManyEntriesCountingElements",
      []
      {
          TableArray ta;
          // The array itself is within its bound of 65536 elements, but table elements count as
          // entries too: with the key k the total is 65537. Plain values do not count this way,
          // since 65536 integers under one key are accepted.
          for (int i = 0; i < 65536; ++i)
              ta.push_back (inlineTable (Table{}));
          return singleEntry (Value (std::move (ta)));
      } },
    { "DocumentOverTheLimit", sectionDocument, { 30, 100 } },
};

void PrintTo (const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriterRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

// A refusal must leave no partial text behind, and the measuring function must refuse the same
// table under the same limits.
TEST_P (WriterRefusal, FailsTheWholeDocumentWithNoText)
{
    const Table table = GetParam().build();
    const auto result = write (table, GetParam().limits);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.text.empty());
    EXPECT_FALSE (fitsCanonical (table, GetParam().limits));
}

INSTANTIATE_TEST_SUITE_P (Toml, WriterRefusal, ::testing::ValuesIn (refusalCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The counterpart of the refusal list, with values right at the bounds: 256 bytes against 257,
// depth 15 against 16, 65536 against 65537. When a bound moves, both lists have to move with it.
TEST (WriterLimits, AcceptsEverythingJustInsideTheLimits)
{
    const struct
    {
        const char* name;
        std::function<Table()> build;
        ParseLimits limits;
    } cases[] = {
        { "string of exactly the limit", [] { return singleEntry (Value (std::string (10, 'x'))); }, { 1000, 10 } },
        { "key of 256 bytes",
          []
          {
              Table t;
              t.set (std::string (256, 'k'), Value (1));
              return t;
          },
          roomy },
        { "key at depth 15", [] { return nestedTables (15, true); }, roomy },
        { "empty table at depth 16", [] { return nestedTables (16, false); }, roomy },
        { "65536 array elements", [] { return singleEntry (Value (Array (65536, Value (0)))); }, roomy },
        { "65536 entries",
          []
          {
              Table t;
              for (int i = 0; i < 65536; ++i)
                  t.set (std::to_string (i), Value (0));
              return t;
          },
          roomy },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Table table = c.build();
        const auto result = write (table, c.limits);
        EXPECT_TRUE (result.ok);
        EXPECT_TRUE (fitsCanonical (table, c.limits));
        // The parser gets the same limits, so whatever the writer accepts at a bound must also be
        // readable at that bound.
        const auto back = parse (result.text, c.limits);
        EXPECT_TRUE (back.ok) << errorKindName (back.error.kind);
    }
}

TEST (WriterLimits, DocumentOfExactlyTheLimitIsWrittenOneByteMoreFails)
{
    const Table table = sectionDocument();
    // The golden file supplies the exact byte count, which relies on the golden test proving that
    // the writer's text equals it. The limit is inclusive: n passes and n - 1 fails.
    const auto n = static_cast<std::uint64_t> (readGolden ("section.toml").size());
    for (const auto& [limit, ok] : { std::pair{ n + 1, true }, { n, true }, { n - 1, false } })
    {
        SCOPED_TRACE (limit);
        EXPECT_EQ (write (table, { limit, 100 }).ok, ok);
        EXPECT_EQ (fitsCanonical (table, { limit, 100 }), ok);
    }
}

TEST (Writer, InlineFlagDecidesOnlyAtKeyLevel)
{
    Table inner;
    inner.set ("v", Value (1));
    Table holder = inlineTable ({});
    // inner is copied here because it is moved into the root below. The same unflagged table thus
    // appears twice: inline within holder, and under a header of its own at the root.
    holder.set ("inner", tableValue (inner));
    Table root;
    root.set ("holder", tableValue (std::move (holder)));
    root.set ("inner", tableValue (std::move (inner)));
    EXPECT_EQ (write (root, roomy).text, "holder = { inner = { v = 1 } }\n\n[inner]\nv = 1\n");
}

// The flag on the first element is overruled by the unflagged second one, because TOML does not
// allow an inline array to be extended by [[k]] headers. All elements of an array therefore share
// one form.
TEST (Writer, MixedInlineElementsGoToHeaders)
{
    TableArray ta;
    Table first = inlineTable ({});
    first.set ("a", Value (1));
    ta.push_back (std::move (first));
    Table second;
    second.set ("b", Value (2));
    ta.push_back (std::move (second));
    EXPECT_EQ (write (singleEntry (Value (std::move (ta))), roomy).text, "[[k]]\na = 1\n\n[[k]]\nb = 2\n");
}

// In TOML a key that follows a header belongs to that header's table, so the root's own keys must
// come first. Inserted as ta, t1, z, t2, a, the entries are written as z, a, t1, t2, ta.
TEST (Writer, KeysBeforeSubTablesBeforeTableArraysEachInInsertionOrder)
{
    Table root;
    root.set ("ta", Value (irElements()));
    root.set ("t1", tableValue (singleEntry (Value (1))));
    root.set ("z", Value (1));
    root.set ("t2", tableValue (singleEntry (Value (2))));
    root.set ("a", Value (2));
    EXPECT_EQ (write (root, roomy).text,
               "z = 1\na = 2\n\n[t1]\nk = 1\n\n[t2]\nk = 2\n\n[[ta]]\nid = \"a\"\n\n[[ta]]\nid = \"b\"\n");
}

TEST (Writer, FormatKeyQuotesWhatIsNotBare)
{
    EXPECT_EQ (formatKey ("a-b_9Z"), "a-b_9Z");
    // A bare key needs at least one character, so the empty key is written as a pair of quotes.
    EXPECT_EQ (formatKey (""), "\"\"");
    EXPECT_EQ (formatKey ("a b"), "\"a b\"");
    EXPECT_EQ (formatKey ("q\"\\\n\x01\t"), "\"q\\\"\\\\\\n\\u0001\t\"");
    EXPECT_EQ (formatKey ("\xC3\xA9"), "\"\xC3\xA9\"");
}

} // namespace
