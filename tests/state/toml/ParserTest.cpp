// Document reader: every error kind with its position, accepted forms, positions of values and the limits.
#include "TomlTestSupport.h"

#include <gtest/gtest.h>

using namespace marrowind::toml;
using namespace tomltest;

namespace
{

// Pins down the TOML reader with two tables of cases: texts that must fail with a given kind and
// position, and texts that must be accepted and written in one canonical form. Each row becomes a
// named test run by a parameterised body. The tests after them check what a row cannot hold: the
// shape and positions of the parsed tree, and the size, string and depth limits just under, at and
// over their value. Parsing yields an ok flag, an error and a root table, and write turns the root
// back into text.
struct ErrorCase
{
    // Becomes part of the test name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // A std::string, because one row holds a NUL byte and keeps it only through the explicit
    // length of 7.
    std::string text;
    ErrorKind kind;
    // Lines and columns start at 1; a line of 0 would skip the position check for the row.
    std::uint32_t line;
    // Counts code points, not bytes: in the last row a two-byte and a three-byte character take
    // one column each, so the x after them is at column 10 although it is the 13th byte.
    std::uint32_t column;
    // The first number bounds, in bytes, both the input and its canonical text; the second bounds
    // the content of a string. That is why a=1 fails under a limit of 5: it has 3 bytes, but its
    // canonical line, with spaces and a line end, has 6.
    ParseLimits limits = roomy;
};

std::string repeat (const std::string& s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Joins single letters with dots, so 3 gives a.b.c and segment n starts at column 2n - 1. The
// depth row relies on this: its 17th segment is at column 33. The letters run out after 26
// segments.
std::string keyPathOf (int segments)
{
    std::string path;
    for (int i = 0; i < segments; ++i)
        path += (i > 0 ? "." : "") + std::string (1, static_cast<char> ('a' + i));
    return path;
}

// A limit is reported at the first unit that does not fit. Keys may have 256 bytes, so 257 bare
// k's fail at column 257; behind an opening quote, 255 k's and an escape for a two-byte character
// fail at the backslash, also column 257, because the unescaped bytes count. A malformed number is
// reported where it begins, but a tenth decimal digit at that digit, column 16 for a number that
// starts at column 5.
std::vector<ErrorCase> errorCases()
{
    using K = ErrorKind;
    return {
        { "DocumentLimitAtTheLimitOffset", "a = 1\nb = 2\n", K::DocumentLimit, 2, 6, { 11, 100 } },
        { "CanonicalLimitAtTheEnd", "a=1", K::CanonicalLimit, 1, 4, { 5, 100 } },
        { "CanonicalLimitWhenEscapesGrow", "a=['''\n\\\\\\\\\\\\\\\\''']", K::CanonicalLimit, 2, 13, { 24, 100 } },
        { "CanonicalLimitAfterLines", "a=1\nb=2\n", K::CanonicalLimit, 3, 1, { 11, 100 } },
        { "BomAlone", "\xEF\xBB\xBF", K::Bom, 1, 1 },
        { "BomWhateverFollows", "\xEF\xBB\xBF\x01 = ]", K::Bom, 1, 1 },
        { "InvalidUtf8Overlong", "a = \"\xC0\x80\"", K::InvalidUtf8, 1, 6 },
        { "InvalidUtf8Surrogate", "# \xED\xA0\x80\n", K::InvalidUtf8, 1, 3 },
        { "InvalidUtf8AboveMaximum", "a = 1\nb = \"\xF4\x90\x80\x80\"", K::InvalidUtf8, 2, 6 },
        { "InvalidUtf8CutAtTheEnd", "a = \"\xE2\x82", K::InvalidUtf8, 1, 6 },
        { "InvalidControlByte", "a = 1\x01", K::InvalidControl, 1, 6 },
        { "InvalidControlDelete", "# \x7F", K::InvalidControl, 1, 3 },
        { "InvalidControlNul", std::string ("a = \"\0\"", 7), K::InvalidControl, 1, 6 },
        { "InvalidControlFormFeed", "a = 1\n\x0C", K::InvalidControl, 2, 1 },
        { "BareCarriageReturnAfterValue", "a = 1\r", K::BareCarriageReturn, 1, 6 },
        { "BareCarriageReturnInComment", "# x\ry\n", K::BareCarriageReturn, 1, 4 },
        { "ExpectedKeyAtEquals", "= 1", K::ExpectedKey, 1, 1 },
        { "ExpectedKeyAfterDot", "a. = 1", K::ExpectedKey, 1, 4 },
        { "ExpectedKeyApostropheQuoted", "'a' = 1", K::ExpectedKey, 1, 1 },
        { "ExpectedKeyTrailingCommaInInlineTable", "x = { a = 1, }", K::ExpectedKey, 1, 14 },
        { "ExpectedKeyAtTheEndOfAHeader", "[a.", K::ExpectedKey, 1, 4 },
        { "KeyLimitBare", repeat ("k", 257) + " = 1", K::KeyLimit, 1, 257 },
        { "KeyLimitQuoted", "\"" + repeat ("k", 257) + "\" = 1", K::KeyLimit, 1, 258 },
        { "KeyLimitQuotedAfterUnescaping", "\"" + repeat ("k", 255) + "\\u00e9\" = 1", K::KeyLimit, 1, 257 },
        { "DepthLimitKeyPath", keyPathOf (17) + " = 1", K::DepthLimit, 1, 33 },
        { "DepthLimitUnderAHeader", "[" + keyPathOf (16) + "]\nq = 1", K::DepthLimit, 2, 1 },
        { "DepthLimitInsideInlineTable", keyPathOf (15) + " = { x = { y = 1 } }", K::DepthLimit, 1, 41 },
        { "ExpectedEqualsAfterKey", "a 1", K::ExpectedEquals, 1, 3 },
        { "ExpectedEqualsAtTheEnd", "a", K::ExpectedEquals, 1, 2 },
        { "ExpectedEqualsInInlineTable", "x = { a 1 }", K::ExpectedEquals, 1, 9 },
        { "ExpectedValueAtTheEnd", "a =", K::ExpectedValue, 1, 4 },
        { "ExpectedValueAtAComment", "a = # c", K::ExpectedValue, 1, 5 },
        { "ExpectedValueAtTheLineEnd", "a = \nb = 1", K::ExpectedValue, 1, 5 },
        { "ExpectedValueAtABracket", "a = ]", K::ExpectedValue, 1, 5 },
        { "ExpectedValueBetweenCommas", "a = [1,,2]", K::ExpectedValue, 1, 8 },
        { "ExpectedValueInInlineTable", "x = { a = , b = 1 }", K::ExpectedValue, 1, 11 },
        { "UnsupportedValueInf", "a = inf", K::UnsupportedValue, 1, 5 },
        { "UnsupportedValueApostropheString", "a = 'abc'", K::UnsupportedValue, 1, 5 },
        { "UnsupportedValueLiteralWithoutLineEnd", "a = '''abc'''", K::UnsupportedValue, 1, 5 },
        { "UnsupportedValueNestedArray", "a = [[1]]", K::UnsupportedValue, 1, 6 },
        { "UnsupportedValueOtherCharacter", "a = @", K::UnsupportedValue, 1, 5 },
        { "UnterminatedStringAtTheLineEnd", "a = \"abc\nb = 1", K::UnterminatedString, 1, 9 },
        { "UnterminatedStringAtTheEnd", "a = \"abc", K::UnterminatedString, 1, 9 },
        { "UnterminatedStringBackslashAtTheEnd", "a = \"ab\\", K::UnterminatedString, 1, 9 },
        { "UnterminatedMultiLine", "a = \"\"\"abc\n", K::UnterminatedString, 2, 1 },
        { "UnterminatedLiteralBlock", "a = '''\nabc''", K::UnterminatedString, 2, 6 },
        { "UnterminatedUnicodeEscape", "a = \"\\u12", K::UnterminatedString, 1, 10 },
        { "UnterminatedQuotedKey", "\"ab", K::UnterminatedString, 1, 4 },
        { "StringLimitAtTheExceedingByte", "a = \"abcd\"", K::StringLimit, 1, 9, { 100, 3 } },
        { "StringLimitInsideAnEscape", "a = \"ab\\u20AC\"", K::StringLimit, 1, 8, { 100, 4 } },
        { "StringLimitInLiteralBlock", "a = '''\nabcd'''", K::StringLimit, 2, 4, { 100, 3 } },
        { "StringLimitInMultiLine", "a = \"\"\"\nab\r\nc\"\"\"", K::StringLimit, 3, 1, { 100, 3 } },
        { "StringLimitOnContentQuotes", "a = \"\"\"ab\"\"\"\"\"", K::StringLimit, 1, 11, { 100, 3 } },
        { "InvalidEscapeLetter", "a = \"\\q\"", K::InvalidEscape, 1, 7 },
        { "InvalidEscapeSpaceInBasicString", "a = \"\\ \"", K::InvalidEscape, 1, 7 },
        { "InvalidEscapeBackslashSpaceText", "a = \"\"\"\\  x\"\"\"", K::InvalidEscape, 1, 9 },
        { "InvalidUnicodeEscapeTooFewDigits", "a = \"\\u12G4\"", K::InvalidUnicodeEscape, 1, 10 },
        { "InvalidUnicodeEscapeShort", "a = \"\\u12\"", K::InvalidUnicodeEscape, 1, 10 },
        { "InvalidUnicodeEscapeSurrogate", "a = \"\\uD800\"", K::InvalidUnicodeEscape, 1, 6 },
        { "InvalidUnicodeEscapeAboveMaximum", "a = \"\\U00110000\"", K::InvalidUnicodeEscape, 1, 6 },
        { "InvalidNumberDate", "a = 1979-05-27", K::InvalidNumber, 1, 5 },
        { "InvalidNumberExponent", "a = 1e5", K::InvalidNumber, 1, 5 },
        { "InvalidNumberHex", "a = 0x1F", K::InvalidNumber, 1, 5 },
        { "InvalidNumberLeadingZero", "a = 01", K::InvalidNumber, 1, 5 },
        { "InvalidNumberLeadingZeroWithUnderscore", "a = 0_1", K::InvalidNumber, 1, 5 },
        { "InvalidNumberDoubleUnderscore", "a = 1__2", K::InvalidNumber, 1, 5 },
        { "InvalidNumberTrailingUnderscore", "a = 1_", K::InvalidNumber, 1, 5 },
        { "InvalidNumberLeadingUnderscoreInFraction", "a = 1._5", K::InvalidNumber, 1, 5 },
        { "InvalidNumberPlusInf", "a = +inf", K::InvalidNumber, 1, 5 },
        { "InvalidNumberSecondSign", "a = --1", K::InvalidNumber, 1, 5 },
        { "InvalidNumberNoFractionDigit", "a = 1.", K::InvalidNumber, 1, 5 },
        { "InvalidNumberTwoPoints", "a = 1.5.2", K::InvalidNumber, 1, 5 },
        { "InvalidNumberTru", "a = tru", K::InvalidNumber, 1, 5 },
        { "InvalidNumberTrueWithSuffix", "a = [truex]", K::InvalidNumber, 1, 6 },
        { "InvalidNumberTime", "a = 07:32:00", K::InvalidNumber, 1, 5 },
        { "IntegerRangeAboveMaximum", "a = 9223372036854775808", K::IntegerRange, 1, 5 },
        { "IntegerRangeBelowMinimum", "a = -9223372036854775809", K::IntegerRange, 1, 5 },
        { "IntegerRangeManyDigits", "a = " + repeat ("9", 40), K::IntegerRange, 1, 5 },
        { "DecimalScaleAtTheTenthDigit", "a = 0.1234567890", K::DecimalScale, 1, 16 },
        { "DecimalRangeSpecExample", "a = 9007199254740993.0", K::DecimalRange, 1, 5 },
        { "DecimalRangeJustAbove", "a = -900719925474099.3", K::DecimalRange, 1, 5 },
        { "ExpectedArraySeparator", "a = [1 2]", K::ExpectedArraySeparator, 1, 8 },
        { "ExpectedArraySeparatorOnNextLine", "a = [1\n# c\n; 2]", K::ExpectedArraySeparator, 3, 1 },
        { "UnterminatedArrayAfterComma", "a = [1,", K::UnterminatedArray, 1, 8 },
        { "UnterminatedArrayOverLines", "a = [\n1,\n2", K::UnterminatedArray, 3, 2 },
        { "UnterminatedArrayEmpty", "a = [", K::UnterminatedArray, 1, 6 },
        { "MixedArrayIntegerAndDecimal", "a = [1, 2.5]", K::MixedArray, 1, 9 },
        { "MixedArrayScalarThenTable", "a = [1, { a = 1 }]", K::MixedArray, 1, 9 },
        { "MixedArrayTableThenScalar", "a = [{ a = 1 }, 1]", K::MixedArray, 1, 17 },
        { "MixedArrayStringForms", "a = [\"x\", true]", K::MixedArray, 1, 11 },
        { "ArrayLimitAtTheExtraElement", "a = [" + repeat ("0,", 65536) + "0]", K::ArrayLimit, 1, 131078 },
        { "ExpectedHeaderEndAtTheEnd", "[a", K::ExpectedHeaderEnd, 1, 3 },
        { "ExpectedHeaderEndBeforeText", "[a b]", K::ExpectedHeaderEnd, 1, 4 },
        { "ExpectedHeaderEndSecondBracket", "[[a] ]", K::ExpectedHeaderEnd, 1, 5 },
        { "TrailingCharactersAfterValue", "a = 1 2", K::TrailingCharacters, 1, 7 },
        { "TrailingCharactersAfterHeader", "[a] x", K::TrailingCharacters, 1, 5 },
        { "TrailingCharactersSixthQuote", "a = \"\"\"x\"\"\"\"\"\"", K::TrailingCharacters, 1, 14 },
        { "TrailingCharactersAfterDecimal", "a = 1.5 x = 2", K::TrailingCharacters, 1, 9 },
        { "DuplicateKeySpecExample", "a = 1\na = 2", K::DuplicateKey, 2, 1 },
        { "DuplicateKeyInInlineTable", "x = { a = 1, a = 2 }", K::DuplicateKey, 1, 14 },
        { "DuplicateKeyDotted", "a.b = 1\na.b = 2", K::DuplicateKey, 2, 3 },
        { "DuplicateKeyOverInlineTable", "a = {}\na = 1", K::DuplicateKey, 2, 1 },
        { "RedefinedTableHeaderTwice", "[a]\n[a]", K::RedefinedTable, 2, 2 },
        { "RedefinedTableDottedThenHeader", "[x]\na.b = 1\n[x.a]", K::RedefinedTable, 3, 4 },
        { "RedefinedTableImplicitTakenTwice", "[a.b]\n[a]\n[a]", K::RedefinedTable, 3, 2 },
        { "RedefinedTableDottedIntoHeader", "[a.b]\n[a]\nb.c = 1", K::RedefinedTable, 3, 1 },
        { "TableValueConflictHeaderOverInline", "a = {}\n[a]", K::TableValueConflict, 2, 2 },
        { "TableValueConflictDottedIntoInline", "a = {}\na.b = 1", K::TableValueConflict, 2, 1 },
        { "TableValueConflictArrayHeaderOverInline", "a = [{ x = 1 }]\n[[a]]", K::TableValueConflict, 2, 3 },
        { "TableValueConflictHeaderThroughValue", "a = 1\n[a.b]", K::TableValueConflict, 2, 2 },
        { "TableValueConflictKeyReplacesTable", "[a.b]\n[a]\nb = 1", K::TableValueConflict, 3, 1 },
        { "TableValueConflictHeaderOverTableArray", "[[a]]\n[a]", K::TableValueConflict, 2, 2 },
        { "TableValueConflictArrayHeaderOverTable", "[a]\n[[a]]", K::TableValueConflict, 2, 3 },
        { "TableValueConflictDottedThroughTableArray", "[[x.a]]\n[x]\na.b = 1", K::TableValueConflict, 3, 1 },
        { "EntryLimitAtTheKey", "a = [" + repeat ("{},", 65536) + "]", K::EntryLimit, 1, 1 },
        { "EntryLimitAtTheElement", "b = 0\na = [" + repeat ("{},", 65536) + "]", K::EntryLimit, 2, 5 + 65535 * 3 + 1 },
        { "UnterminatedInlineTableAtTheEnd", "a = {", K::UnterminatedInlineTable, 1, 6 },
        { "UnterminatedInlineTableAtTheLineEnd", "a = { b = 1\n}", K::UnterminatedInlineTable, 1, 12 },
        { "UnterminatedInlineTableAtAComment", "a = { # c\n}", K::UnterminatedInlineTable, 1, 7 },
        { "UnterminatedInlineTableBeforeEquals", "a = { b", K::UnterminatedInlineTable, 1, 8 },
        { "UnterminatedInlineTableBeforeValue", "a = { b = \n1 }", K::UnterminatedInlineTable, 1, 11 },
        { "UnterminatedInlineTableAfterComma", "a = { b = 1, ", K::UnterminatedInlineTable, 1, 14 },
        { "ExpectedInlineTableSeparator", "a = { b = 1 c = 2 }", K::ExpectedInlineTableSeparator, 1, 13 },
        { "ParserErrorBeforeAMalformedByte", "a = = 1\n\x01", K::UnsupportedValue, 1, 5 },
        { "MalformedByteWhereTheParserStops", "a = \"x\x01\"", K::InvalidControl, 1, 7 },
        { "MalformedByteAfterAValidPrefix", "a = 1\n\xFF = 2", K::InvalidUtf8, 2, 1 },
        { "ColumnsCountCodePoints", "s = \"\xC3\xA9\xE2\x82\xAC\" x", K::TrailingCharacters, 1, 10 },
    };
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failure would print the struct as raw bytes.
void PrintTo (const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// The failure is asserted before the error is read, and the root must come back empty, so nothing
// parsed ahead of the problem is handed out as if it were a document.
TEST_P (ParseErrors, ReportTheKindAndPositionOfTheFirstProblem)
{
    const auto& c = GetParam();
    const auto result = parse (c.text, c.limits);
    ASSERT_FALSE (result.ok);
    // Comparing names instead of enum values keeps a mismatch readable in the output.
    EXPECT_STREQ (errorKindName (result.error.kind), errorKindName (c.kind));
    if (c.line != 0)
    {
        EXPECT_EQ (result.error.line, c.line);
        EXPECT_EQ (result.error.column, c.column);
    }
    EXPECT_TRUE (result.root.empty());
}

// The lambda names each test after its row, where GoogleTest would otherwise use a running number.
INSTANTIATE_TEST_SUITE_P (Toml, ParseErrors, ::testing::ValuesIn (errorCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

// The two numbers fix the order of the enum: a kind inserted ahead of either one shifts it and
// fails here. 32 lies just past ExpectedInlineTableSeparator and must give Unknown, so a kind
// appended at the end needs a change to that check.
TEST (ParseErrorNames, AreTheInterfaceNamesInOrder)
{
    EXPECT_STREQ (errorKindName (ErrorKind::DocumentLimit), "DocumentLimit");
    EXPECT_STREQ (errorKindName (ErrorKind::TableValueConflict), "TableValueConflict");
    EXPECT_STREQ (errorKindName (ErrorKind::ExpectedInlineTableSeparator), "ExpectedInlineTableSeparator");
    EXPECT_EQ (static_cast<int> (ErrorKind::ExpectedInlineTableSeparator), 31);
    EXPECT_EQ (static_cast<int> (ErrorKind::EntryLimit), 29);
    EXPECT_STREQ (errorKindName (static_cast<ErrorKind> (32)), "Unknown");
}

// A text that must parse, paired with the exact text that write has to produce from the result.
struct AcceptCase
{
    const char* name;
    std::string text;
    std::string canonical;
    // False for the two rows with 16 segments, which leave canonical empty; they still go through
    // the second parse and write.
    bool checkCanonical = true;
};

// The expected texts show what the canonical form keeps and what it evens out. Comments, blank
// lines, underscores, plus signs and trailing commas go, and -0 becomes 0 as an integer. A decimal
// keeps its digits, so +1.50 is written 1.50 and -0.0 keeps its sign. A dotted key a.b at the root
// turns into a header [a] with b under it, and a table first seen through [a.b] is written ahead
// of its child.
std::vector<AcceptCase> acceptCases()
{
    // String rows turn on the line ends and the delimiters. The line end right after an opening
    // delimiter is dropped, and CRLF inside becomes LF. A backslash at the end of a line swallows
    // the blanks and line ends up to the next text but not the space before it, which gives a b.
    // Four closing quotes leave one in the string and five leave two; the same goes for a fourth
    // apostrophe in a literal block.
    return {
        { "EmptyText", "", "" },
        { "OnlyCommentsAndBlanks", "  \t\n# one\n\r\n   # two\n", "" },
        { "ImplicitTableThenHeader", "[a.b]\n[a]\nx = 1", "[a]\nx = 1\n\n[a.b]\n" },
        { "DottedThenDeeperHeader", "[x]\na.b = 1\n[x.a.c]", "[x]\n\n[x.a]\nb = 1\n\n[x.a.c]\n" },
        { "TableArrayHeaderTwice", "[[a]]\nx = 1\n[[a]]\nx = 2", "[[a]]\nx = 1\n\n[[a]]\nx = 2\n" },
        { "HeaderIntoLastTableArrayElement", "[[a]]\n[[a]]\n[a.b]\nc = 1", "[[a]]\n\n[[a]]\n\n[a.b]\nc = 1\n" },
        { "DottedKeyAtRootBecomesAHeader", "a.b = 1", "[a]\nb = 1\n" },
        { "IntegerBounds", "a = -9223372036854775808\nb = +9223372036854775807\nc = -0\nd = 1_000",
          "a = -9223372036854775808\nb = 9223372036854775807\nc = 0\nd = 1000\n" },
        { "DecimalForms", "a = -0.0\nb = +1.50\nc = 900719925474099.2\nd = 1_0.0_1\ne = 0.123456789",
          "a = -0.0\nb = 1.50\nc = 900719925474099.2\nd = 10.01\ne = 0.123456789\n" },
        { "TrailingCommaAndCommentsInArray", "a = [\n  1, # one\n  2,\n]\n", "a = [1, 2]\n" },
        { "TrailingComma", "a = [1, 2, ]", "a = [1, 2]\n" },
        { "EmptyArray", "a = [ ]", "a = []\n" },
        { "ArrayOfInlineTables", "a = [{ x = 1 }, {}]", "a = [\n    { x = 1 },\n    {},\n]\n" },
        { "InlineTableDottedKeys", "t = { a.b = 1, a.c = 2 }", "t = { a = { b = 1, c = 2 } }\n" },
        { "QuotedKeys", "\"\" = 1\n\"a b\" = 2\n\"bare\" = 3", "\"\" = 1\n\"a b\" = 2\nbare = 3\n" },
        { "SpacesAroundDotsAndHeaders", "[ a . \"b\" ]\nc . d = 1", "[a]\n\n[a.b]\n\n[a.b.c]\nd = 1\n" },
        { "BasicStringEscapes", "s = \"\\b\\t\\n\\f\\r\\\"\\\\\\u00e9\\U0001F3B8\\u0000\"",
          "s = \"\"\"\n\\b\t\n\\f\\r\"\\\\\xC3\xA9\xF0\x9F\x8E\xB8\\u0000\"\"\"\n" },
        { "MultiLineDropsFirstLineEndAndJoinsCrLf", "s = \"\"\"\r\none\r\ntwo\"\"\"", "s = \"\"\"\none\ntwo\"\"\"\n" },
        { "MultiLineLineEndingBackslash", "s = \"\"\"a \\  \n   \n  b\"\"\"", "s = \"a b\"\n" },
        { "MultiLineFourAndFiveQuotes", "a = \"\"\"x\"\"\"\"\nb = \"\"\"y\"\"\"\"\"",
          "a = \"x\\\"\"\nb = \"y\\\"\\\"\"\n" },
        { "LiteralBlockKeepsBytes", "w = '''\r\nAB\\C\"D\r\n'''", "w = '''\nAB\\C\"D\n'''\n" },
        { "LiteralBlockClosingApostrophes", "w = '''\nx''''", "w = '''\nx''''\n" },
        { "CommentsAfterValuesAndHeaders", "a = 1 # one\n[t] # t\nb = true\t# two", "a = 1\n\n[t]\nb = true\n" },
        { "CarriageReturnLineFeedLines", "a = 1\r\nb = 2\r\n", "a = 1\nb = 2\n" },
        { "BareKeyOf256Bytes", std::string (256, 'k') + " = 1", std::string (256, 'k') + " = 1\n" },
        { "KeyPathOf16Segments", keyPathOf (16) + " = 1", "", false },
        { "HeaderOf16Segments", "[" + keyPathOf (16) + "]", "", false },
    };
}

void PrintTo (const AcceptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseAccepts : public ::testing::TestWithParam<AcceptCase>
{
};

// Parses, writes, then parses and writes again. Both written texts must agree, so the canonical
// form has to be stable under its own reader, and this holds the rows without a compared canonical
// text to a rule as well.
TEST_P (ParseAccepts, AndWriteTheCanonicalText)
{
    const auto& c = GetParam();
    const auto result = parse (c.text, roomy);
    ASSERT_TRUE (result.ok) << errorKindName (result.error.kind) << " at " << result.error.line << ":"
                            << result.error.column;
    const auto written = write (result.root, roomy);
    ASSERT_TRUE (written.ok);
    if (c.checkCanonical)
        EXPECT_EQ (written.text, c.canonical);
    const auto again = parse (written.text, roomy);
    ASSERT_TRUE (again.ok);
    EXPECT_EQ (write (again.root, roomy).text, written.text);
}

INSTANTIATE_TEST_SUITE_P (Toml, ParseAccepts, ::testing::ValuesIn (acceptCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

// The header [a.b] goes into the newest element of a, so the second element has b and the first
// does not.
TEST (ParseStructure, TableArrayHeadersAndDefinitions)
{
    const auto result = parse ("[[a]]\nx = 1\n[[a]]\n[a.b]\nc = 1\n[t]\nd.e = 2\n", roomy);
    ASSERT_TRUE (result.ok);
    const auto& a = at (result.root, "a");
    ASSERT_TRUE (a.is (Value::Type::TableArray));
    ASSERT_EQ (a.asTableArray().size(), 2u);
    EXPECT_EQ (a.asTableArray()[0].find ("b"), 0u);
    const auto& b = at (a.asTableArray()[1], "b");
    ASSERT_TRUE (b.is (Value::Type::Table));
    EXPECT_EQ (b.asTable().definition, Table::Definition::Header);
    EXPECT_EQ (at (b.asTable(), "c").asInteger(), 1);
    const auto& t = at (result.root, "t").asTable();
    EXPECT_EQ (t.definition, Table::Definition::Header);
    // d exists only through the dotted key d.e. The difference from a header table matters to the
    // reader: the error rows refuse a header such as [x.a] for a table that a dotted key under [x]
    // has made.
    EXPECT_EQ (at (t, "d").asTable().definition, Table::Definition::Dotted);
    EXPECT_FALSE (at (t, "d").asTable().inlineForm);
}

TEST (ParseStructure, InlineTablesAreSealedAndMarkedInline)
{
    const auto result = parse ("t = { a = 1 }\narr = [{ b = 2 }]", roomy);
    ASSERT_TRUE (result.ok);
    const auto& t = at (result.root, "t").asTable();
    EXPECT_TRUE (t.inlineForm);
    // An inline table is closed once it is read: in the error rows, a header or dotted key that
    // reaches into a = {} is a TableValueConflict.
    EXPECT_EQ (t.definition, Table::Definition::Inline);
    const auto& arr = at (result.root, "arr");
    // An array of inline tables has the same type as a run of [[a]] headers; here the elements
    // themselves carry the inline mark.
    ASSERT_TRUE (arr.is (Value::Type::TableArray));
    EXPECT_TRUE (arr.asTableArray()[0].inlineForm);
    EXPECT_EQ (arr.asTableArray()[0].definition, Table::Definition::Inline);
}

TEST (ParseStructure, LiteralBlocksSetTheFlagAndBasicStringsDoNot)
{
    const auto result = parse ("a = '''\nxyz\n'''\nb = \"xyz\"\nc = \"\"\"\nxyz\"\"\"", roomy);
    ASSERT_TRUE (result.ok);
    EXPECT_TRUE (at (result.root, "a").literalBlock);
    // The line end after the opening apostrophes is dropped, the one before the closing ones is
    // content.
    EXPECT_EQ (at (result.root, "a").asString(), "xyz\n");
    EXPECT_FALSE (at (result.root, "b").literalBlock);
    EXPECT_FALSE (at (result.root, "c").literalBlock);
}

// The scale is the number of digits written after the point, trailing zeros included, so 12.50 is
// 1250 at scale 2. A mantissa of 0 has no sign, so -0.000 needs the separate flag.
TEST (ParseStructure, DecimalMantissaScaleAndNegativeZero)
{
    const auto result = parse ("a = -0.000\nb = 12.50\nc = -3.2", roomy);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (at (result.root, "a").asDecimal(), decimal (0, 3, true));
    EXPECT_EQ (at (result.root, "b").asDecimal(), decimal (1250, 2));
    EXPECT_EQ (at (result.root, "c").asDecimal(), decimal (-32, 1));
}

TEST (ParsePositions, ValuesEntriesAndTablesRecordWhereTheyStart)
{
    const std::string text = "# head\nname = \"\xC3\xA9x\"\n\n[sound]\n  \"\xC3\xA9\" = 1\n  list = [ 1,\n 2 ]\n"
                             "t = { k = true }\n[[ir]]\nid = 'nope'";
    // A single-apostrophe string is not supported, so the whole text fails on its last line at the
    // opening apostrophe. The good parse below uses the same text without that line, which leaves
    // the other positions unchanged.
    const auto bad = parse (text, roomy);
    ASSERT_FALSE (bad.ok);
    EXPECT_EQ (bad.error.line, 10u);
    EXPECT_EQ (bad.error.column, 6u);

    const auto result = parse (text.substr (0, text.rfind ("\nid")), roomy);
    ASSERT_TRUE (result.ok);
    const auto& root = result.root;
    EXPECT_EQ (root.position, (Position{ 1, 1 }));
    EXPECT_EQ (root.entry (root.find ("name")).position, (Position{ 2, 1 }));
    EXPECT_EQ (at (root, "name").position, (Position{ 2, 8 }));

    const auto& soundEntry = root.entry (root.find ("sound"));
    // The entry points at the key inside the header, the table at the bracket that opens it.
    EXPECT_EQ (soundEntry.position, (Position{ 4, 2 }));
    const auto& sound = soundEntry.value.asTable();
    EXPECT_EQ (sound.position, (Position{ 4, 1 }));
    EXPECT_EQ (sound.entry (sound.find ("list")).position, (Position{ 6, 3 }));
    const auto& list = at (sound, "list").asArray();
    EXPECT_EQ (at (sound, "list").position, (Position{ 6, 10 }));
    EXPECT_EQ (list[1].position, (Position{ 7, 2 }));
    EXPECT_EQ (sound.entry (sound.find ("\xC3\xA9")).position, (Position{ 5, 3 }));
    // The quoted key is one character of two bytes; counting bytes would put the value at column
    // 10.
    EXPECT_EQ (at (sound, "\xC3\xA9").position, (Position{ 5, 9 }));

    // t comes after the [sound] header, so it belongs to sound and not to the root.
    const auto& t = at (sound, "t");
    EXPECT_EQ (t.position, (Position{ 8, 5 }));
    EXPECT_EQ (t.asTable().position, (Position{ 8, 5 }));
    EXPECT_EQ (at (t.asTable(), "k").position, (Position{ 8, 11 }));

    const auto& ir = at (root, "ir").asTableArray();
    ASSERT_EQ (ir.size(), 1u);
    EXPECT_EQ (ir[0].position, (Position{ 9, 1 }));
}

TEST (ParseLimitsTest, DocumentSizeAtUnderAndOverTheLimit)
{
    const std::string text = "a = \"" + std::string (90, 'x') + "\"\n"; // 97 bytes, canonical the same
    // At 96 the canonical text is over the limit too, yet the input size is what gets reported.
    // The byte that does not fit is the line end, the 97th, and the string limit of 1000 plays no
    // part.
    for (const auto& [limit, ok] : { std::pair{ 98u, true }, { 97u, true }, { 96u, false } })
    {
        const auto result = parse (text, { limit, 1000 });
        EXPECT_EQ (result.ok, ok) << limit;
        if (! ok)
        {
            EXPECT_EQ (result.error.kind, ErrorKind::DocumentLimit);
            EXPECT_EQ (result.error.column, 97u);
        }
    }
}

TEST (ParseLimitsTest, CanonicalSizeAtUnderAndOverTheLimit)
{
    const std::string text = "a=\"\"\"x\ny\"\"\"\n";
    const std::string canonical = "a = \"\"\"\nx\ny\"\"\"\n";
    ASSERT_EQ (write (parse (text, roomy).root, roomy).text, canonical);
    const auto n = static_cast<std::uint64_t> (canonical.size());
    for (const auto& [limit, ok] : { std::pair{ n + 1, true }, { n, true }, { n - 1, false } })
    {
        const auto result = parse (text, { limit, 1000 });
        EXPECT_EQ (result.ok, ok) << limit;
        if (! ok)
        {
            EXPECT_EQ (result.error.kind, ErrorKind::CanonicalLimit);
            EXPECT_EQ (result.error.line, 3u);
            EXPECT_EQ (result.error.column, 1u);
        }
    }
}

TEST (ParseLimitsTest, StringSizeAtUnderAndOverTheLimit)
{
    const std::string text = "a = \"" + std::string (10, 'x') + "\"";
    for (const auto& [limit, ok] : { std::pair{ 11u, true }, { 10u, true }, { 9u, false } })
    {
        const auto result = parse (text, { 1000, limit });
        EXPECT_EQ (result.ok, ok) << limit;
        if (! ok)
        {
            EXPECT_EQ (result.error.kind, ErrorKind::StringLimit);
            // The content starts at column 6, so the first byte over the limit is at 6 + limit:
            // column 15 for a limit of 9.
            EXPECT_EQ (result.error.column, 6u + limit);
        }
    }
    // A string limit of 0 still admits the empty string.
    const auto zero = parse ("a = \"\"", { 1000, 0 });
    EXPECT_TRUE (zero.ok);
}

// Three ways to the same depth must meet the same limit of 16: a dotted key, a header one segment
// shorter with a key z under it, and nested inline tables, where the outer a counts as the first
// level.
TEST (ParseLimitsTest, DepthAtUnderAndOverTheLimit)
{
    for (const auto& [segments, ok] : { std::pair{ 15, true }, { 16, true }, { 17, false } })
    {
        const auto keyLine = parse (keyPathOf (segments) + " = 1", roomy);
        EXPECT_EQ (keyLine.ok, ok) << segments;
        const auto header = parse ("[" + keyPathOf (segments - 1) + "]\nz = 1", roomy);
        EXPECT_EQ (header.ok, ok) << segments;
        const auto inlined =
            parse ("a = " + repeat ("{ a = ", segments - 1) + "1" + repeat (" }", segments - 1), roomy);
        EXPECT_EQ (inlined.ok, ok) << segments;
        if (! ok)
            EXPECT_EQ (header.error.kind, ErrorKind::DepthLimit);
    }
}

TEST (ParseLimitsTest, ArrayAndEntryCountsAtTheLimit)
{
    // Plain values do not count as entries, or the 65536 zeros and the key a would exceed the
    // entry limit. In the next check inline tables do count, so 65535 of them and the key fill it
    // exactly.
    EXPECT_TRUE (parse ("a = [" + repeat ("0,", 65536) + "]", roomy).ok);
    EXPECT_TRUE (parse ("a = [" + repeat ("{},", 65535) + "]", roomy).ok);
    std::string keys;
    for (int i = 0; i < 65536; ++i)
        keys += "k" + std::to_string (i) + "=0\n";
    EXPECT_TRUE (parse (keys, roomy).ok);
    const auto over = parse (keys + "z=0", roomy);
    ASSERT_FALSE (over.ok);
    EXPECT_EQ (over.error.kind, ErrorKind::EntryLimit);
    EXPECT_EQ (over.error.line, 65537u);
}

TEST (ParseLimitsTest, SizeCheckIsClampedButTheCanonicalCheckIsNot)
{
    // The largest value of the type must work as a limit: one more than it would wrap to 0 and
    // turn away even this short text.
    const ParseLimits huge{ std::numeric_limits<std::uint64_t>::max(), 100 };
    EXPECT_TRUE (parse ("a = 1", huge).ok);
    const auto none = parse ("", { 0, 0 });
    EXPECT_TRUE (none.ok);
    // The size is judged ahead of the grammar: under a roomy limit a lone a would fail for its
    // missing equals sign instead.
    const auto tiny = parse ("a", { 0, 0 });
    ASSERT_FALSE (tiny.ok);
    EXPECT_EQ (tiny.error.kind, ErrorKind::DocumentLimit);
    EXPECT_EQ (tiny.error.column, 1u);
}

} // namespace
