// Decimals, UTF-8 checks, table insertion order and index, and value moves.
#include "TomlTestSupport.h"

#include "state/toml/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace marrowind::toml;
using tomltest::decimal;

namespace
{

// Checks the value layer under the TOML reader and writer: decimals held as a mantissa and a
// scale, UTF-8 rules, and tables that keep insertion order beside a search tree. Number and byte
// cases sit in local arrays of input and expected result, where Decimal{} stands for a number with
// no valid form. Entries and tree nodes share one numbering that starts at 1, so 0 can mean both a
// missing key and an empty subtree. checkBalanced walks the tree and relies on that shared
// numbering.
struct FromDoubleCase
{
    double x;
    int scale;
    Decimal expected;
};

// A half rounds up: 0.05 at scale 1 is 0.5 tenths and becomes mantissa 1, while 0.04 drops to 0. A
// negative input that rounds to zero keeps its sign in a flag, as -0.04 shows. A scale outside 1
// to 9, NaN, an infinity or too large a mantissa gives Decimal{}: 1e15 at scale 1 would need
// mantissa 1e16.
TEST (Decimal, FromDoubleRoundsHalfUpAndKeepsTheSign)
{
    const FromDoubleCase cases[] = {
        { 0.5, 1, decimal (5, 1) },
        { 0.05, 1, decimal (1, 1) },
        { -0.04, 1, decimal (0, 1, true) },
        { -0.0, 3, decimal (0, 3, true) },
        { 0.0, 1, decimal (0, 1) },
        { -1.25, 2, decimal (-125, 2) },
        { 0.04, 1, decimal (0, 1) },
        { 2.0, 1, decimal (20, 1) },
        { 900719925474099.2, 1, decimal (9007199254740992, 1) },
        { 1e15, 1, Decimal{} },
        { 1.0, 0, Decimal{} },
        { 1.0, 10, Decimal{} },
        { std::numeric_limits<double>::quiet_NaN(), 1, Decimal{} },
        { std::numeric_limits<double>::infinity(), 1, Decimal{} },
        { -std::numeric_limits<double>::infinity(), 1, Decimal{} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.x << " at scale " << c.scale);
        EXPECT_EQ (Decimal::fromDouble (c.x, c.scale), c.expected);
    }
}

// The smallest scale from 1 to 9 that reads back as the input wins, so 2.0 is 20 at scale 1 and
// 0.25 is 25 at scale 2. When none reads back, scale 9 is the fallback, which turns 1e-10 into 0.
// 9.1e14 has no form, since scale 1 already needs mantissa 9.1e15.
TEST (Decimal, ShortestFindsTheSmallestScaleThatReadsBack)
{
    // Widened to double this is about 0.1000000015. Compared as a float, one digit reads back;
    // compared as a double, no scale does, which leaves the nine-digit 0.100000001.
    const float nearTenth = 0.1f;
    const struct
    {
        double x;
        bool asFloat;
        Decimal expected;
    } cases[] = {
        { 2.0, false, decimal (20, 1) },
        { 0.25, false, decimal (25, 2) },
        { 0.1, false, decimal (1, 1) },
        { nearTenth, true, decimal (1, 1) },
        { nearTenth, false, decimal (100000001, 9) },
        { 1e-10, false, decimal (0, 9) },
        { -0.0, false, decimal (0, 1, true) },
        { 7000.0, true, decimal (70000, 1) },
        { 1e15, false, Decimal{} },
        { 9.1e14, false, Decimal{} },
        { std::numeric_limits<double>::quiet_NaN(), false, Decimal{} },
        { std::numeric_limits<double>::infinity(), true, Decimal{} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.x << (c.asFloat ? " as float" : ""));
        EXPECT_EQ (Decimal::shortest (c.x, c.asFloat), c.expected);
    }
}

TEST (Decimal, FromFloatReadsBackAsTheSameFloat)
{
    for (const float f : { 0.46075252f, -0.000000536f, 2.6f, 12000.0f, 0.001f, -24.0f })
    {
        const Value v = Value::fromFloat (f);
        ASSERT_TRUE (v.is (Value::Type::Decimal));
        EXPECT_TRUE (v.asDecimal().isValid());
        EXPECT_EQ (static_cast<float> (v.asDecimal().toDouble()), f);
    }
    EXPECT_EQ (Value::fromFloat (0.46075252f).asDecimal(), decimal (46075252, 8));
}

// The mantissa range is symmetric, the scale runs from 1 to 9, and the negative-zero flag goes
// only with mantissa 0, since any other mantissa carries its own sign.
TEST (Decimal, ValidityRule)
{
    const struct
    {
        Decimal d;
        bool valid;
    } cases[] = {
        { decimal (Decimal::maxMantissa, 1), true },
        { decimal (-Decimal::maxMantissa, 9), true },
        { decimal (Decimal::maxMantissa + 1, 1), false },
        { decimal (-Decimal::maxMantissa - 1, 1), false },
        { decimal (1, 10), false },
        { decimal (1, 0), false },
        { decimal (0, 2, true), true },
        { decimal (5, 1, true), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.d.isValid(), c.valid) << c.d.mantissa << " scale " << int (c.d.scale);
}

// Length 0 means that no well-formed sequence starts at the offset: overlong forms such as C0 80,
// surrogates such as ED A0 80, code points above U+10FFFF, stray or missing continuation bytes,
// and the empty text.
TEST (Utf8, SequenceLengthsAndMalformedForms)
{
    const struct
    {
        std::string bytes;
        int length;
    } cases[] = {
        { "a", 1 },
        { "\xC3\xA9", 2 },
        { "\xE2\x82\xAC", 3 },
        { "\xF0\x9F\x8E\xB8", 4 },
        { "\xF4\x8F\xBF\xBF", 4 },
        { "\xC0\x80", 0 },
        { "\xC1\xBF", 0 },
        { "\xE0\x9F\xBF", 0 },
        { "\xED\xA0\x80", 0 },
        { "\xF0\x8F\xBF\xBF", 0 },
        { "\xF4\x90\x80\x80", 0 },
        { "\xF5\x80\x80\x80", 0 },
        { "\x80", 0 },
        { "\xE2\x82", 0 },
        { "\xC3(", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (utf8SequenceLength (c.bytes, 0), c.length) << testing::PrintToString (c.bytes);
}

TEST (Utf8, WholeStringsAndTheByteLimit)
{
    EXPECT_TRUE (isValidUtf8 ("", 0));
    // The literal is split before the e, which would otherwise be read as one more hex digit of
    // the escape. The text has 5 characters in 7 bytes, so limits 7 and 6 show that bytes are
    // counted.
    EXPECT_TRUE (isValidUtf8 ("Gr\xC3\xBC\xC3\x9F"
                              "e",
                              7));
    EXPECT_FALSE (isValidUtf8 ("Gr\xC3\xBC\xC3\x9F"
                               "e",
                               6));
    EXPECT_FALSE (isValidUtf8 ("ok\xC0\x80", 100));
    EXPECT_FALSE (isValidUtf8 ("\xED\xA0\x80", 100));
    EXPECT_FALSE (isValidUtf8 ("\xF4\x90\x80\x80", 100));
    EXPECT_FALSE (isValidUtf8 ("ab\xE2\x82", 100));
}

// Neither call overwrites: the second insert returns false and set on an existing key does
// nothing, so the first value and its position stay.
TEST (Table, InsertKeepsTheFirstValueAndSetIgnoresDuplicates)
{
    Table t;
    EXPECT_TRUE (t.insert ("a", Value (1), Position{ 3, 4 }));
    EXPECT_FALSE (t.insert ("a", Value (2), Position{ 5, 6 }));
    t.set ("a", Value (3));
    ASSERT_EQ (t.size(), 1u);
    EXPECT_EQ (t.entry (1).value.asInteger(), 1);
    EXPECT_EQ (t.entry (1).position, (Position{ 3, 4 }));
    EXPECT_EQ (t.find ("b"), 0u);
}

// Returns the measured height of the subtree and counts its nodes in visited. The bounds tighten
// on the way down: a left child takes the node's key as its high, a right child as its low. The
// flags tell whether a bound exists, because an empty key is valid and an empty view could not
// mean none.
int checkBalanced (const Table& t, std::uint32_t node, std::string_view low, std::string_view high, bool hasLow,
                   bool hasHigh, std::size_t& visited)
{
    if (node == 0)
        return 0;
    ++visited;
    const auto& n = t.index()[node - 1];
    const std::string& key = t.entry (node).key;
    if (hasLow)
        EXPECT_LT (std::string_view (low), std::string_view (key));
    if (hasHigh)
        EXPECT_LT (std::string_view (key), std::string_view (high));
    const int l = checkBalanced (t, n.left, low, key, hasLow, true, visited);
    const int r = checkBalanced (t, n.right, key, high, true, hasHigh, visited);
    EXPECT_LE (std::abs (l - r), 1);
    // The stored height is compared with the measured one, so a stale height shows even where the
    // tree is balanced.
    EXPECT_EQ (n.height, 1 + std::max (l, r));
    return 1 + std::max (l, r);
}

TEST (Table, KeysAreFoundAfterAnyInsertionOrderAndIterateInThatOrder)
{
    std::vector<std::string> keys{ "a", "ab", "b" };
    // next_permutation stops after the last order, so only a sorted start lets the loop see all
    // six. The four orders that do not begin with ab would leave an unbalanced tree as a chain of
    // three.
    std::sort (keys.begin(), keys.end());
    do
    {
        Table t;
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE (t.insert (keys[i], Value (static_cast<int> (i)), {}));
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            ASSERT_EQ (t.find (keys[i]), i + 1);
            EXPECT_EQ (t.entries()[i].key, keys[i]);
        }
        EXPECT_EQ (t.find ("aa"), 0u);
        EXPECT_EQ (t.find (""), 0u);
    } while (std::next_permutation (keys.begin(), keys.end()));
}

TEST (Table, IndexStaysBalancedAndOrderedOverManyKeys)
{
    std::mt19937 rng (7);
    Table t;
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i)
    {
        std::string key;
        const int length = static_cast<int> (rng() % 6);
        // NUL and 0xFF catch a key comparison that stops at NUL or takes char as signed;
        // string_view, used in checkBalanced, does neither.
        for (int k = 0; k < length; ++k)
            key.push_back (static_cast<char> ("ab\x00\xff"[rng() % 4]));
        key += std::to_string (rng() % 500);
        // Repeats are expected, as about a sixth of the draws are a bare number below 500.
        // Recording only accepted keys keeps keys[i] in step with entry i + 1.
        if (t.insert (key, Value (i), {}))
            keys.push_back (key);
    }
    ASSERT_EQ (t.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        ASSERT_EQ (t.find (keys[i]), i + 1);
        ASSERT_EQ (t.entries()[i].key, keys[i]);
    }
    std::size_t visited = 0;
    checkBalanced (t, t.indexRoot(), {}, {}, false, false, visited);
    EXPECT_EQ (visited, keys.size());
}

TEST (Value, MovesLeaveTheSourceEmpty)
{
    Table inner;
    inner.set ("x", Value (1));
    inner.inlineForm = true;
    Value v (std::move (inner));
    EXPECT_TRUE (inner.empty());
    EXPECT_FALSE (inner.inlineForm);
    v.position = { 2, 3 };

    // Reading v after the move is intended: a moved-from Value must look like a default one, an
    // empty String with its position reset.
    Value moved (std::move (v));
    EXPECT_TRUE (v.is (Value::Type::String));
    EXPECT_TRUE (v.asString().empty());
    EXPECT_EQ (v.position, Position{});
    ASSERT_TRUE (moved.is (Value::Type::Table));
    EXPECT_EQ (moved.asTable().find ("x"), 1u);
    EXPECT_EQ (moved.position, (Position{ 2, 3 }));

    const Value byDefault;
    EXPECT_TRUE (byDefault.is (Value::Type::String));
    EXPECT_FALSE (byDefault.literalBlock);
}

TEST (Value, ConstructorsPickTheExpectedType)
{
    // A literal converts to bool more readily than to std::string in overload resolution, so
    // without an overload for it this would become a Boolean.
    EXPECT_TRUE (Value ("text").is (Value::Type::String));
    EXPECT_TRUE (Value (std::string ("text")).is (Value::Type::String));
    EXPECT_TRUE (Value (true).is (Value::Type::Boolean));
    EXPECT_TRUE (Value (7).is (Value::Type::Integer));
    EXPECT_TRUE (Value (std::int64_t{ -7 }).is (Value::Type::Integer));
    EXPECT_TRUE (Value (decimal (5, 1)).is (Value::Type::Decimal));
    EXPECT_TRUE (Value (Array{}).is (Value::Type::Array));
    EXPECT_TRUE (Value (Table{}).is (Value::Type::Table));
    EXPECT_TRUE (Value (TableArray{}).is (Value::Type::TableArray));
    EXPECT_EQ (static_cast<int> (Value::Type::TableArray), 6);
}

} // namespace
