// Property: random tables write, read back to the same types, values and order, and write the same bytes again.
#include "TomlTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace marrowind::toml;
using namespace tomltest;

namespace
{

// Generates pseudo-random tables from a seed and uses them to test the writer and parser against
// each other. root() builds nested sections, filling them with scalars, arrays and inline tables,
// and keeps to shapes whose type and order survive a trip through text. The first test writes a
// table, parses the text, compares both trees through the mutually recursive expectSame functions
// and writes again; the second uses the length of the written text as the size limit. All draws
// come from one generator, so adding, removing or reordering a draw changes the documents of the
// existing seeds.
class RandomDocument
{
public:
    explicit RandomDocument (std::uint64_t seed) : rng (seed) {}

    Table root() { return sectionTable (0); }

private:
    // The standard fixes this engine's output sequence, and below() reduces it by plain modulo
    // rather than through a library distribution, whose results may differ between platforms. A
    // failing seed therefore reproduces elsewhere.
    std::mt19937_64 rng;

    // Returns 0 to n - 1; n must be positive, since zero would divide by zero.
    int below (int n) { return static_cast<int> (rng() % static_cast<std::uint64_t> (n)); }
    bool chance (int percent) { return below (100) < percent; }

    // Joins 0 to maxPieces fragments. Multi-byte characters are whole fragments, so the result
    // stays valid UTF-8, while quote fragments can combine into longer runs such as ''' from ''
    // and '.
    std::string text (int maxPieces)
    {
        static const char* const pieces[] = { "a",      "Z",   "7",   " ",        "\t",           "\n",
                                              "\r",     "\"",  "\\",  "'",        "''",           "'''",
                                              "#",      "=",   "[",   "{",        "\x01",         "\x1F",
                                              "\x7F",   "\b",  "\f",  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB8",
                                              "\"\"\"", "x y", "\x00" };
        std::string s;
        const int count = below (maxPieces + 1);
        for (int i = 0; i < count; ++i)
        {
            const int which = below (static_cast<int> (std::size (pieces)));
            // A std::string made from a C string would stop at the NUL and come out empty, so the
            // last fragment is built by length. The NUL must therefore remain the last entry of
            // pieces.
            s += which == static_cast<int> (std::size (pieces)) - 1 ? std::string (1, '\0')
                                                                    : std::string (pieces[which]);
        }
        return s;
    }

    // Draws until the key is new to the given table, because TOML forbids duplicates. The other 30
    // percent come from text() and may be empty or hold characters that need quoting.
    std::string key (const Table& into)
    {
        for (;;)
        {
            std::string k;
            if (chance (70))
            {
                static const char bare[] = "abcXYZ019_-";
                const int n = 1 + below (8);
                // The subtraction leaves out the terminating NUL of the array.
                for (int i = 0; i < n; ++i)
                    k.push_back (bare[below (static_cast<int> (sizeof (bare) - 1))]);
            }
            else
            {
                k = text (4);
            }
            if (into.find (k) == 0)
                return k;
        }
    }

    // A literal block has no escapes, so it can hold neither its own delimiter nor control
    // characters other than tab and line feed. Carriage return is among those refused.
    static bool blockEligible (const std::string& s)
    {
        if (s.find ("'''") != std::string::npos)
            return false;
        for (const char c : s)
        {
            // Where char is signed, UTF-8 bytes would be negative and pass for control characters
            // without this cast.
            const auto b = static_cast<unsigned char> (c);
            if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F)
                return false;
        }
        return true;
    }

    Value scalar (Value::Type type, bool lineLevel)
    {
        switch (type)
        {
            case Value::Type::String:
            {
                Value v (text (6));
                // Only a value on its own key line may become a block; elements of arrays and
                // inline tables pass lineLevel as false.
                v.literalBlock = lineLevel && chance (40) && blockEligible (v.asString());
                return v;
            }
            case Value::Type::Integer:
            {
                // Both ends of the 64-bit range get a quarter of the draws each, as a uniform draw
                // would hardly ever hit them. The rest are full-range values and small ones from
                // -1000 to 1000.
                switch (below (4))
                {
                    case 0: return Value (std::numeric_limits<std::int64_t>::min());
                    case 1: return Value (std::numeric_limits<std::int64_t>::max());
                    case 2: return Value (static_cast<std::int64_t> (rng()));
                    default: return Value (below (2001) - 1000);
                }
            }
            case Value::Type::Decimal:
            {
                const int scale = 1 + below (9);
                std::int64_t mantissa = 0;
                switch (below (4))
                {
                    case 0: mantissa = 0; break;
                    case 1: mantissa = chance (50) ? Decimal::maxMantissa : -Decimal::maxMantissa; break;
                    case 2:
                        mantissa =
                            static_cast<std::int64_t> (rng() % (2 * Decimal::maxMantissa + 1)) - Decimal::maxMantissa;
                        break;
                    default: mantissa = below (20001) - 10000; break;
                }
                // The flag can be true only for a zero mantissa, where the number itself cannot
                // carry a sign.
                return Value (decimal (mantissa, scale, mantissa == 0 && chance (50)));
            }
            default: return Value (chance (50));
        }
    }

    // Casts 0 to 3 directly, so the scalar types must hold those enumerator values. A type without
    // a case in scalar() would come out as a Boolean.
    Value::Type scalarType() { return static_cast<Value::Type> (below (4)); }

    Value array()
    {
        Array elements;
        // Drawn once before the loop, so all elements of an array share one type.
        const auto type = scalarType();
        const int n = below (5);
        for (int i = 0; i < n; ++i)
            elements.push_back (scalar (type, false));
        return Value (std::move (elements));
    }

    // Any table inside an inline table reads back as inline.
    Table inlineTableAt (int depth)
    {
        Table t;
        t.inlineForm = true;
        const int n = below (4);
        for (int i = 0; i < n; ++i)
        {
            auto k = key (t);
            // From depth 4 on only scalars are drawn, which ends the recursion between this method
            // and anyValue().
            t.set (std::move (k), depth < 4 ? anyValue (depth + 1, false) : scalar (scalarType(), false));
        }
        return t;
    }

    TableArray inlineTableArray (int depth)
    {
        TableArray elements;
        // At least one element is needed: an empty [] in the text would not show that its elements
        // are tables.
        const int n = 1 + below (3);
        for (int i = 0; i < n; ++i)
            elements.push_back (inlineTableAt (depth));
        return elements;
    }

    Value anyValue (int depth, bool lineLevel)
    {
        // Four of the seven outcomes fall to the default, so scalars make up a little over half of
        // the values.
        switch (below (7))
        {
            case 0: return array();
            case 1: return Value (inlineTableAt (depth));
            case 2: return Value (inlineTableArray (depth));
            default: return scalar (scalarType(), lineLevel);
        }
    }

    // A table written with headers: its keys come first, then sub-tables, then table arrays.
    Table sectionTable (int depth)
    {
        Table t;
        const int lines = below (6);
        for (int i = 0; i < lines; ++i)
        {
            // The key is drawn in its own statement because the evaluation order of function
            // arguments is unspecified, and two draws in one call could swap.
            auto k = key (t);
            t.set (std::move (k), anyValue (depth + 1, true));
        }
        // Sections stop nesting at depth 3, and inline values begun there are at depth 4, where
        // they hold scalars only.
        if (depth >= 3)
            return t;
        // In TOML a key line after a header belongs to that header's table, so the plain values
        // had to be set before any sub-table. The comparison is by position and would notice a
        // different order.
        const int tables = below (3);
        for (int i = 0; i < tables; ++i)
        {
            auto k = key (t);
            t.set (std::move (k), Value (sectionTable (depth + 1)));
        }
        if (chance (40))
        {
            TableArray elements;
            // With no elements there would be no [[header]] to write, and the key would vanish
            // from the text.
            const int n = 1 + below (3);
            for (int i = 0; i < n; ++i)
                elements.push_back (sectionTable (depth + 1));
            auto k = key (t);
            t.set (std::move (k), Value (std::move (elements)));
        }
        return t;
    }
};

void expectSameTable (const Table& a, const Table& b, const std::string& path);

void expectSameValue (const Value& a, const Value& b, const std::string& path)
{
    // Fatal, because the accessors below are chosen from the type of a alone and would not fit a b
    // of another type.
    ASSERT_EQ (a.type(), b.type()) << path;
    switch (a.type())
    {
        case Value::Type::String:
            EXPECT_EQ (a.asString(), b.asString()) << path;
            EXPECT_EQ (a.literalBlock, b.literalBlock) << path;
            break;
        case Value::Type::Integer: EXPECT_EQ (a.asInteger(), b.asInteger()) << path; break;
        case Value::Type::Decimal: EXPECT_EQ (a.asDecimal(), b.asDecimal()) << path; break;
        case Value::Type::Boolean: EXPECT_EQ (a.asBoolean(), b.asBoolean()) << path; break;
        case Value::Type::Array:
            ASSERT_EQ (a.asArray().size(), b.asArray().size()) << path;
            for (std::size_t i = 0; i < a.asArray().size(); ++i)
                expectSameValue (a.asArray()[i], b.asArray()[i], path + "[" + std::to_string (i) + "]");
            break;
        case Value::Type::Table: expectSameTable (a.asTable(), b.asTable(), path); break;
        case Value::Type::TableArray:
            ASSERT_EQ (a.asTableArray().size(), b.asTableArray().size()) << path;
            for (std::size_t i = 0; i < a.asTableArray().size(); ++i)
                expectSameTable (a.asTableArray()[i], b.asTableArray()[i], path + "[" + std::to_string (i) + "]");
            break;
    }
}

// Compares entries index by index, so order counts as well as content. The path grows on the way
// down, such as ".a[0]" for the first element of a, and names the place in a failure message.
void expectSameTable (const Table& a, const Table& b, const std::string& path)
{
    EXPECT_EQ (a.inlineForm, b.inlineForm) << path;
    ASSERT_EQ (a.size(), b.size()) << path;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto& ea = a.entries()[i];
        const auto& eb = b.entries()[i];
        ASSERT_EQ (ea.key, eb.key) << path;
        expectSameValue (ea.value, eb.value, path + "." + formatKey (ea.key));
    }
}

TEST (RoundTrip, RandomTablesReadBackEqualAndWriteTheSameBytes)
{
    for (std::uint64_t seed = 1; seed <= 300; ++seed)
    {
        SCOPED_TRACE (seed);
        const Table original = RandomDocument (seed).root();
        const auto first = write (original, roomy);
        ASSERT_TRUE (first.ok);
        ASSERT_TRUE (fitsCanonical (original, roomy));
        const auto back = parse (first.text, roomy);
        ASSERT_TRUE (back.ok) << errorKindName (back.error.kind) << " at " << back.error.line << ":"
                              << back.error.column << "\n"
                              << first.text;
        expectSameTable (back.root, original, "");
        // Equal trees do not prove equal text, so the bytes are compared too: writing what was
        // read must change nothing.
        EXPECT_EQ (write (back.root, roomy).text, first.text);
        // An ASSERT that fails inside the compare helpers returns only from them. This check stops
        // at the first bad seed and prints its document.
        if (::testing::Test::HasFailure())
            FAIL() << first.text;
    }
}

TEST (RoundTrip, CanonicalLengthLimitMatchesTheWriterOnRandomTables)
{
    for (std::uint64_t seed = 1000; seed < 1100; ++seed)
    {
        const Table original = RandomDocument (seed).root();
        const auto full = write (original, roomy);
        ASSERT_TRUE (full.ok);
        const auto n = static_cast<std::uint64_t> (full.text.size());
        // Tries the exact length and one byte less: for 120 bytes, 120 must pass and 119 must
        // fail. An empty document has nothing below it, so limit 0 is tried twice and must pass
        // both times.
        for (const std::uint64_t limit : { n, n > 0 ? n - 1 : 0 })
        {
            // The string limit stays at the roomy value, so only the document length can decide
            // the outcome.
            const ParseLimits l{ limit, roomy.maxStringBytes };
            EXPECT_EQ (write (original, l).ok, limit >= n) << seed;
            EXPECT_EQ (fitsCanonical (original, l), limit >= n) << seed;
        }
    }
}

} // namespace
