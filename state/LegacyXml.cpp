// JUCE's binary XML form of older saved states, read with a bound on how deep the text may nest.
#include "state/LegacyXml.h"

#include "state/toml/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune
{

namespace
{
constexpr std::uint32_t binaryXmlMagic = 0x21324356;

bool isNameByte (unsigned char c) noexcept
{
    // Bytes of multi-byte characters count as name bytes; where JUCE disagrees it reads less, never more.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.' || c >= 0x80;
}

bool isSpaceByte (unsigned char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Follows the text the way JUCE's parser reads elements, refusing everything JUCE-written XML never holds
// (declarations, processing instructions inside elements, a "<" inside a tag or a quoted value, unterminated
// constructs), so that what it accepts cannot nest deeper for the parser than it counted.
class XmlDepthScan
{
public:
    XmlDepthScan (const char* t, std::size_t n) : text (t), length (n) {}

    bool within (int maxDepth)
    {
        int depth = 0;
        while (pos < length)
        {
            const auto c = at (pos);
            if (c == 0 || (c == '&' && ! skipEntity()))
                return false;
            if (c == '&')
                continue;
            if (c != '<')
            {
                ++pos;
                continue;
            }
            if (startsWith ("<!--"))
            {
                if (! skipPast (pos + 4, "-->"))
                    return false;
                continue;
            }
            if (startsWith ("<![CDATA["))
            {
                if (! skipPast (pos + 9, "]]>"))
                    return false;
                continue;
            }
            const auto next = at (pos + 1);
            if (next == '!')
                return false;
            if (next == '?')
            {
                // Inside an element JUCE's parser loops for ever on a processing instruction followed by text.
                if (depth > 0 || ! skipPast (pos + 2, "?>"))
                    return false;
                continue;
            }
            if (next == '/')
            {
                if (depth == 0 || ! skipPast (pos + 2, ">"))
                    return false;
                if (--depth == 0)
                    return true; // the parser stops after the first element
                continue;
            }
            if (! isNameByte (next) || ++depth > maxDepth)
                return false;

            bool closed = false;
            if (! readTag (closed))
                return false;
            if (closed && --depth == 0)
                return true;
        }
        return true;
    }

private:
    unsigned char at (std::size_t i) const noexcept { return i < length ? (unsigned char)text[i] : 0; }

    bool startsWith (const char* literal) const noexcept
    {
        for (std::size_t j = 0; literal[j] != 0; ++j)
            if (at (pos + j) != (unsigned char)literal[j])
                return false;
        return true;
    }

    bool skipPast (std::size_t from, const char* literal) noexcept
    {
        const auto literalLength = std::char_traits<char>::length (literal);
        for (auto i = from; i + literalLength <= length && at (i) != 0; ++i)
        {
            bool match = true;
            for (std::size_t j = 0; j < literalLength && match; ++j)
                match = at (i + j) == (unsigned char)literal[j];
            if (match)
            {
                pos = i + literalLength;
                return true;
            }
        }
        return false;
    }

    // The entities JUCE writes: the five named ones and character references to real characters. JUCE's parser
    // reads past the end of the text on a broken reference, and writes what it decodes from one past U+10FFFF.
    bool skipEntity() noexcept
    {
        for (const auto* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            if (startsWith (named))
            {
                pos += std::char_traits<char>::length (named);
                return true;
            }
        if (at (pos + 1) != '#')
            return false;

        const bool hex = at (pos + 2) == 'x' || at (pos + 2) == 'X';
        auto i = pos + (hex ? 3 : 2);
        std::uint32_t value = 0;
        int digits = 0;
        for (;; ++i, ++digits)
        {
            const auto d = at (i);
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0 || digits == 8)
                break;
            value = value * (hex ? 16u : 10u) + (std::uint32_t)v;
        }
        if (digits == 0 || at (i) != ';' || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        pos = i + 1;
        return true;
    }

    void skipSpace() noexcept
    {
        while (isSpaceByte (at (pos)))
            ++pos;
    }

    void skipName() noexcept
    {
        while (isNameByte (at (pos)))
            ++pos;
    }

    // From "<name": the attributes and the end of the tag; closed is set for "/>".
    bool readTag (bool& closed) noexcept
    {
        ++pos;
        skipName();
        for (;;)
        {
            skipSpace();
            if (at (pos) == '/' && at (pos + 1) == '>')
            {
                pos += 2;
                closed = true;
                return true;
            }
            if (at (pos) == '>')
            {
                ++pos;
                return true;
            }
            if (! isNameByte (at (pos)))
                return false;
            skipName();
            skipSpace();
            if (at (pos) != '=')
                return false;
            ++pos;
            skipSpace();
            const auto quote = at (pos);
            if (quote != '"' && quote != '\'')
                return false;
            for (++pos; at (pos) != quote;)
            {
                if (at (pos) == 0 || at (pos) == '<')
                    return false;
                if (at (pos) != '&')
                    ++pos;
                else if (! skipEntity())
                    return false;
            }
            ++pos;
        }
    }

    const char* text;
    std::size_t length;
    std::size_t pos = 0;
};

// Well-formed UTF-8 (no stray or missing continuation bytes, overlong forms, surrogates or values past
// U+10FFFF): JUCE's strings read past their end on malformed sequences, so nothing else reaches them.
bool isWellFormedUtf8 (const char* s, std::size_t n) noexcept
{
    return marrowind::toml::isValidUtf8 (std::string_view (s, n), n);
}

std::uint32_t littleEndian32 (const unsigned char* p) noexcept
{
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) | ((std::uint32_t)p[3] << 24);
}
} // namespace

bool xmlTextWithinDepth (const char* text, std::size_t length, int maxDepth)
{
    return text != nullptr && XmlDepthScan (text, length).within (maxDepth);
}

bool xmlWithinDepth (const juce::XmlElement& xml, int maxDepth)
{
    // Walked with an explicit stack, so a tree of any depth is measured safely.
    std::vector<std::pair<const juce::XmlElement*, int>> open{ { &xml, 1 } };
    while (! open.empty())
    {
        const auto [element, depth] = open.back();
        open.pop_back();
        if (depth > maxDepth)
            return false;
        for (const auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            open.emplace_back (child, depth + 1);
    }
    return true;
}

bool numberTextIsSafe (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // JUCE reads the integer part into an int, negating it afterwards; from ten digits on that can overflow.
    int integerDigits = 0;
    for (; p.isDigit(); ++p)
        ++integerDigits;
    if (negative && integerDigits >= 10)
        return false;

    if (*p == '.')
        for (++p; p.isDigit();)
            ++p;
    if (*p != 'e' && *p != 'E')
        return true;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    // The exponent goes into an int as well.
    int exponentDigits = 0;
    for (; p.isDigit(); ++p)
        ++exponentDigits;
    return exponentDigits < 10;
}

bool jsonTextWithinBounds (const juce::String& text, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;
        if (quote == 0 && (c == '-' || juce::CharacterFunctions::isDigit (c)))
        {
            // A minus sign must lead a number; JUCE's reader would otherwise take the digits of what follows.
            if (c == '-' && ! juce::CharacterFunctions::isDigit (p[1]))
                return false;

            // JUCE's JSON reader sums the integer digits in 64 bits, then reads the rest as a double.
            const auto start = p;
            int digits = 0;
            for (; p.isDigit() || *p == '-'; ++p)
                digits += p.isDigit() ? 1 : 0;
            if (digits >= 19)
                return false;
            while (p.isDigit() || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-')
                ++p;
            // Its integers are 64 bits wide, so only the exponent of the rest matters here.
            if (! numberTextIsSafe (juce::String (start, p).trimCharactersAtStart ("-")))
                return false;
            continue;
        }

        ++p;
        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                ++p;
            }
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> legacyXmlFromBinary (const void* data, std::size_t size)
{
    // The same header checks as juce::AudioProcessor::getXmlFromBinary, whose sizes are ints.
    if (data == nullptr || size <= 8 || size > (std::size_t)std::numeric_limits<int>::max())
        return {};
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (littleEndian32 (bytes) != binaryXmlMagic)
        return {};
    const auto stringLength = (int)littleEndian32 (bytes + 4);
    if (stringLength <= 0)
        return {};

    const auto textLength = (std::size_t)std::min ((int)size - 8, stringLength);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    if (! isWellFormedUtf8 (text, textLength) || ! xmlTextWithinDepth (text, textLength, maxLegacyDepth))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, (int)textLength));
}

std::unique_ptr<juce::XmlElement> boundedXmlFromText (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();
    if (length == 0 || ! isWellFormedUtf8 (utf8, length)
        || ! xmlTextWithinDepth (utf8, length, maxLegacyDepth))
        return {};
    return juce::parseXML (text);
}

} // namespace kestrune
