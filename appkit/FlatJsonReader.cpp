// A strict reader for one flat JSON object.
#include "appkit/FlatJsonReader.h"
#include "appkit/Utf8.h"

namespace marrowind::appkit
{
namespace
{
// Parses one JSON object without nested objects or arrays into a list of members, which can then
// be searched by key. The static entry point builds a reader over the bytes, and its methods share
// one cursor that moves forward as text is consumed. The object loop reads a key, then lets the
// value's first character choose the string, number or literal reader. A false from any of them
// ends the parse, and the entry point then drops the members gathered so far.
constexpr std::uint64_t maxExactInteger = 9007199254740991ull;

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool FlatJsonReader::parseObject (std::string_view bytes, std::vector<Member>& members)
{
    members.clear();
    FlatJsonReader reader (bytes);

    if (reader.readObject (members))
        return true;

    members.clear();
    return false;
}

// Searches in order and returns a pointer into the caller's vector, valid only until that vector
// is changed or destroyed. Null means that no key matches.
const FlatJsonReader::Member* FlatJsonReader::find (const std::vector<Member>& members, std::string_view key) noexcept
{
    for (const auto& m : members)
        if (m.key == key)
            return &m;

    return nullptr;
}

bool FlatJsonReader::readObject (std::vector<Member>& members)
{
    skipWhiteSpace();

    if (peek() != '{')
        return false;

    ++pos;
    skipWhiteSpace();

    if (peek() == '}')
    {
        ++pos;
    }
    else
    {
        for (;;)
        {
            // Tested before each member, so a 33rd one fails the parse. The quote test also
            // refuses a trailing comma, because the closing brace then arrives here.
            if (members.size() >= maxMembers || peek() != '"')
                return false;

            Member member;

            if (! readString (member.key))
                return false;

            for (const auto& earlier : members)
                if (earlier.key == member.key)
                    return false;

            skipWhiteSpace();

            if (peek() != ':')
                return false;

            ++pos;
            skipWhiteSpace();

            if (! readValue (member))
                return false;

            members.push_back (std::move (member));
            skipWhiteSpace();

            if (peek() == ',')
            {
                ++pos;
                skipWhiteSpace();
                continue;
            }

            if (peek() != '}')
                return false;

            ++pos;
            break;
        }
    }

    skipWhiteSpace();
    // Only white space may follow the closing brace.
    return atEnd();
}

// Sets the kind and the field that goes with it. At the end of the data peek gives a zero
// character, which matches no case and fails, as do '{' and '['.
bool FlatJsonReader::readValue (Member& member)
{
    const char c = peek();

    if (c == '"')
    {
        member.kind = Kind::String;
        return readString (member.text);
    }

    if (c == '-' || isDigit (c))
        return readNumber (member);

    if (readLiteral ("true"))
    {
        member.kind = Kind::Bool;
        member.flag = true;
        return true;
    }

    if (readLiteral ("false"))
    {
        member.kind = Kind::Bool;
        member.flag = false;
        return true;
    }

    if (readLiteral ("null"))
    {
        member.kind = Kind::Null;
        return true;
    }

    return false;
}

// Matches a prefix only: "truex" passes here and fails in readObject, which finds the x where a
// comma or brace must stand.
bool FlatJsonReader::readLiteral (std::string_view word)
{
    if (data.substr (pos, word.size()) != word)
        return false;

    pos += word.size();
    return true;
}

bool FlatJsonReader::readHex4 (std::uint32_t& value)
{
    // The subtraction is unsigned, so it relies on pos never being past the end.
    if (data.size() - pos < 4)
        return false;

    value = 0;

    for (int i = 0; i < 4; ++i)
    {
        const int h = hexValue (data[pos++]);

        if (h < 0)
            return false;

        value = (value << 4) | static_cast<std::uint32_t> (h);
    }

    return true;
}

// The cursor must be on the opening quote, which is skipped unchecked; both callers have peeked at
// it.
bool FlatJsonReader::readString (std::string& out)
{
    out.clear();
    ++pos; // opening quote

    while (! atEnd())
    {
        const auto byte = static_cast<unsigned char> (data[pos]);

        if (byte == '"')
        {
            ++pos;
            return true;
        }

        // Control characters must be written as escapes.
        if (byte < 0x20)
            return false;

        if (byte == '\\')
        {
            if (++pos >= data.size())
                return false;

            const char e = data[pos++];

            switch (e)
            {
                case '"': out.push_back ('"'); break;
                case '/': out.push_back ('/'); break;
                case '\\': out.push_back ('\\'); break;
                case 'b': out.push_back ('\b'); break;
                case 'f': out.push_back ('\f'); break;
                case 'n': out.push_back ('\n'); break;
                case 'r': out.push_back ('\r'); break;
                case 't': out.push_back ('\t'); break;
                case 'u':
                {
                    std::uint32_t cp = 0;

                    // Refuses an escaped zero character and a low surrogate that has no high one
                    // before it.
                    if (! readHex4 (cp) || cp == 0 || (cp >= 0xdc00 && cp <= 0xdfff))
                        return false;

                    if (cp >= 0xd800 && cp <= 0xdbff)
                    {
                        std::uint32_t low = 0;

                        if (data.substr (pos, 2) != "\\u")
                            return false;

                        pos += 2;

                        if (! readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                            return false;

                        // Joins the ten low bits of each half: d83d and de00 give 0x10000 + 0xf400
                        // + 0x200 = 0x1f600.
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    }

                    appendUtf8 (out, cp);
                    break;
                }
                default: return false;
            }

            continue;
        }

        if (byte < 0x80)
        {
            out.push_back (static_cast<char> (byte));
            ++pos;
            continue;
        }

        std::uint32_t cp = 0;
        const int length = decodeUtf8 (data.substr (pos), cp);

        if (length == 0)
            return false;

        out.append (data.substr (pos, static_cast<std::size_t> (length)));
        pos += static_cast<std::size_t> (length);
    }

    return false;
}

bool FlatJsonReader::readNumber (Member& member)
{
    bool negative = false;

    if (peek() == '-')
    {
        negative = true;
        ++pos;
    }

    if (! isDigit (peek()))
        return false;

    std::uint64_t magnitude = 0;
    bool tooLarge = false;

    // A leading zero must stand alone: 0 and 0.5 are accepted, 007 is not.
    if (peek() == '0')
    {
        ++pos;

        if (isDigit (peek()))
            return false;
    }
    else
    {
        while (isDigit (peek()))
        {
            if (! tooLarge)
            {
                magnitude = magnitude * 10 + static_cast<std::uint64_t> (peek() - '0');
                // Testing after each digit stops the sum just above 2^53 - 1, far below 64-bit
                // overflow; later digits are only skipped.
                tooLarge = magnitude > maxExactInteger;
            }

            ++pos;
        }
    }

    bool real = false;

    if (peek() == '.')
    {
        ++pos;

        if (! isDigit (peek()))
            return false;

        while (isDigit (peek()))
            ++pos;

        real = true;
    }

    if (peek() == 'e' || peek() == 'E')
    {
        ++pos;

        if (peek() == '+' || peek() == '-')
            ++pos;

        if (! isDigit (peek()))
            return false;

        while (isDigit (peek()))
            ++pos;

        real = true;
    }

    // A fraction or exponent is checked for form but not converted, so the member carries no
    // value. This comes before the size test, which therefore applies to integers alone.
    if (real)
    {
        member.kind = Kind::Real;
        return true;
    }

    if (tooLarge)
        return false;

    member.kind = Kind::Integer;
    member.integer = negative ? -static_cast<std::int64_t> (magnitude) : static_cast<std::int64_t> (magnitude);
    return true;
}

void FlatJsonReader::skipWhiteSpace() noexcept
{
    while (! atEnd() && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n' || data[pos] == '\r'))
        ++pos;
}
} // namespace marrowind::appkit
