// The strict flat JSON reader: what it reads and what it refuses.
#include "appkit/FlatJsonReader.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit;
using Kind = FlatJsonReader::Kind;

namespace
{
// The name becomes the suffix of the generated test's name, so it must be unique in its table and
// hold only letters and digits.
struct RefusalCase
{
    const char* name;
    std::string text;
};

class FlatJsonRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

// Builds a valid object with distinct keys, so that only the member count can be a reason for
// refusal. objectOf (2) gives {"k0":0,"k1":1}, and objectOf (0) gives {}.
std::string objectOf (int members)
{
    std::string text = "{";

    // The comma goes before each member except the first, which avoids a trailing comma, itself a
    // ground for refusal.
    for (int i = 0; i < members; ++i)
        text += (i > 0 ? "," : "") + std::string ("\"k") + std::to_string (i) + "\":" + std::to_string (i);

    return text + "}";
}
} // namespace

TEST_P (FlatJsonRefusal, RefusesTheWholeObject)
{
    // The stale member shows that a refusal also empties the caller's vector, even when the text
    // fails at its first character or only after some members were read.
    std::vector<FlatJsonReader::Member> members{ FlatJsonReader::Member{ "stale" } };
    EXPECT_FALSE (FlatJsonReader::parseObject (GetParam().text, members)) << GetParam().text;
    EXPECT_TRUE (members.empty());
}

// Each case breaks one rule, so a failure names the rule. Raw literals pass backslash escapes to
// the reader undecoded, while the ordinary literals put the actual control character or bytes into
// the text. The limits are probed one step past the last accepted value: 9007199254740992 is 2^53,
// and 33 members are one more than the 32 that are kept.
INSTANTIATE_TEST_SUITE_P (
    Table, FlatJsonRefusal,
    ::testing::Values (
        RefusalCase{ "empty", "" }, RefusalCase{ "onlySpace", "   " }, RefusalCase{ "array", "[1]" },
        RefusalCase{ "nestedObject", R"({"a":{"b":1}})" }, RefusalCase{ "nestedArray", R"({"a":[1]})" },
        RefusalCase{ "duplicateKey", R"({"a":1,"a":2})" }, RefusalCase{ "duplicateEmptyKey", R"({"":1,"":2})" },
        RefusalCase{ "trailingComma", R"({"a":1,})" }, RefusalCase{ "leadingComma", R"({,"a":1})" },
        RefusalCase{ "textAfterBrace", R"({"a":1}x)" }, RefusalCase{ "secondObject", R"({"a":1}{})" },
        RefusalCase{ "unclosed", R"({"a":1)" }, RefusalCase{ "missingColon", R"({"a" 1})" },
        RefusalCase{ "missingValue", R"({"a":})" }, RefusalCase{ "bareKey", R"({a:1})" },
        RefusalCase{ "singleQuotes", R"({'a':1})" }, RefusalCase{ "escapeNul", R"({"a":"\u0000"})" },
        RefusalCase{ "loneLowSurrogate", R"({"a":"\udc00"})" },
        RefusalCase{ "highSurrogateAlone", R"({"a":"\ud83d x"})" },
        RefusalCase{ "highSurrogateThenNonLow", R"({"a":"\ud83d\u0041"})" },
        RefusalCase{ "shortUnicodeEscape", R"({"a":"\u12"})" }, RefusalCase{ "unknownEscape", R"({"a":"\x41"})" },
        RefusalCase{ "rawControlInString", std::string ("{\"a\":\"x\ny\"}") },
        RefusalCase{ "unterminatedString", R"({"a":"abc)" }, RefusalCase{ "leadingZero", R"({"a":01})" },
        RefusalCase{ "loneMinus", R"({"a":-})" }, RefusalCase{ "plusSign", R"({"a":+1})" },
        RefusalCase{ "bareDot", R"({"a":1.})" }, RefusalCase{ "emptyExponent", R"({"a":1e})" },
        RefusalCase{ "integerTooLarge", R"({"a":9007199254740992})" },
        RefusalCase{ "negativeTooLarge", R"({"a":-9007199254740992})" },
        RefusalCase{ "hugeInteger", R"({"a":123456789012345678901234567890})" },
        RefusalCase{ "wrongCaseLiteral", R"({"a":True})" }, RefusalCase{ "nan", R"({"a":NaN})" },
        RefusalCase{ "overlongUtf8", "{\"a\":\"\xC0\xAF\"}" },
        RefusalCase{ "surrogateUtf8", "{\"a\":\"\xED\xA0\x80\"}" }, RefusalCase{ "cutOffUtf8", "{\"a\":\"\xE2\x82\"}" },
        RefusalCase{ "aboveUnicodeUtf8", "{\"a\":\"\xF4\x90\x80\x80\"}" },
        RefusalCase{ "invalidLeadUtf8", "{\"a\":\"\xFF\"}" }, RefusalCase{ "thirtyThreeMembers", objectOf (33) }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (FlatJsonReader, ReadsEveryKindOfValue)
{
    std::vector<FlatJsonReader::Member> m;
    // This is an ordinary literal, so real carriage returns, newlines and tabs stand between the
    // tokens. They are allowed there, while a raw newline inside a string is refused.
    ASSERT_TRUE (FlatJsonReader::parseObject (
        " \r\n\t{ \"s\" : \"text\" , \"i\":-42,\"r\":1.5e-3,\"t\":true,\"f\":false,\"n\":null,\"z\":0 } \n", m));
    // The size is asserted, not just expected, because a shorter vector would make the indexing
    // below undefined.
    ASSERT_EQ (m.size(), 7u);
    EXPECT_EQ (m[0].key, "s");
    EXPECT_EQ (m[0].kind, Kind::String);
    EXPECT_EQ (m[0].text, "text");
    EXPECT_EQ (m[1].kind, Kind::Integer);
    EXPECT_EQ (m[1].integer, -42);
    // A fraction or an exponent makes a number Real. The -42 above has neither and stays an
    // Integer.
    EXPECT_EQ (m[2].kind, Kind::Real);
    EXPECT_EQ (m[3].kind, Kind::Bool);
    EXPECT_TRUE (m[3].flag);
    EXPECT_EQ (m[4].kind, Kind::Bool);
    EXPECT_FALSE (m[4].flag);
    EXPECT_EQ (m[5].kind, Kind::Null);
    EXPECT_EQ (m[6].kind, Kind::Integer);
    EXPECT_EQ (m[6].integer, 0);
}

TEST (FlatJsonReader, ReadsEmptyObject)
{
    std::vector<FlatJsonReader::Member> m;
    // A refusal leaves the vector empty as well, so only the return value tells an empty object
    // from a refused one.
    EXPECT_TRUE (FlatJsonReader::parseObject (" { } ", m));
    EXPECT_TRUE (m.empty());
}

TEST (FlatJsonReader, KeepsThirtyTwoMembers)
{
    std::vector<FlatJsonReader::Member> m;
    ASSERT_TRUE (FlatJsonReader::parseObject (objectOf (32), m));
    ASSERT_EQ (m.size(), 32u);
    // The last key at the last index shows that members keep the order of the text and that the
    // limit of 32 is inclusive.
    EXPECT_EQ (m[31].key, "k31");
    EXPECT_EQ (m[31].integer, 31);
}

TEST (FlatJsonReader, IntegersUpToTwoToTheFiftyThreeMinusOne)
{
    std::vector<FlatJsonReader::Member> m;
    // The Integer range ends at 2^53 - 1 on both sides. The digits 9007199254740992 are refused as
    // an Integer but pass with ".0" behind them, since they are then Real. 1e400 is accepted as
    // Real although it exceeds the range of a double.
    ASSERT_TRUE (FlatJsonReader::parseObject (
        R"({"max":9007199254740991,"min":-9007199254740991,"real":9007199254740992.0,"big":1e400})", m));
    EXPECT_EQ (m[0].kind, Kind::Integer);
    EXPECT_EQ (m[0].integer, 9007199254740991LL);
    EXPECT_EQ (m[1].integer, -9007199254740991LL);
    EXPECT_EQ (m[2].kind, Kind::Real);
    EXPECT_EQ (m[3].kind, Kind::Real);
}

namespace
{
// The json field is what stands between the quotes in the object, still escaped. The text field
// holds the UTF-8 bytes expected after decoding.
struct StringCase
{
    const char* name;
    std::string json;
    std::string text;
};

class FlatJsonString : public ::testing::TestWithParam<StringCase>
{
};
} // namespace

TEST_P (FlatJsonString, DecodesEscapesAndKeepsUtf8)
{
    std::vector<FlatJsonReader::Member> m;
    // The case is pasted between quotes as it is, so a quote inside it must be escaped or it would
    // end the string early.
    ASSERT_TRUE (FlatJsonReader::parseObject ("{\"k\":\"" + GetParam().json + "\"}", m)) << GetParam().json;
    EXPECT_EQ (m[0].text, GetParam().text);
}

// The surrogate pair must join into one code point: 0x10000 + 0x3c * 0x400 + 0x3b8 = 0x1f3b8,
// which is four bytes of UTF-8. Encoding the halves separately would give two three-byte
// sequences, which the reader refuses as raw input. The raw UTF-8 cases must come through byte for
// byte.
INSTANTIATE_TEST_SUITE_P (Table, FlatJsonString,
                          ::testing::Values (StringCase{ "simpleEscapes", R"(\"\/\\\b\f\n\r\t)", "\"/\\\b\f\n\r\t" },
                                             StringCase{ "unicodeEscapeEitherCase", R"(\u00e9\u00C9)",
                                                         "\xC3\xA9\xC3\x89" },
                                             StringCase{ "threeByteEscape", R"(\u20AC)", "\xE2\x82\xAC" },
                                             StringCase{ "surrogatePair", R"(\ud83c\udfb8)", "\xF0\x9F\x8E\xB8" },
                                             StringCase{ "rawUtf8", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xB8",
                                                         "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xB8" },
                                             StringCase{ "highestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF" },
                                             StringCase{ "empty", "", "" }),
                          [] (const auto& info) { return std::string (info.param.name); });
