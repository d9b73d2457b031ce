// JUCE's binary XML form of older saved states, read with a bound on how deep the text may nest.
#include "state/LegacyXml.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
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
// (declarations, a "<" inside a tag or a quoted value, unterminated constructs), so that what it accepts cannot
// nest deeper for the parser than it counted.
class XmlDepthScan
{
public:
    XmlDepthScan (const char* t, std::size_t n) : text (t), length (n) {}

    bool within (int maxDepth)
    {
        int depth = 0;
        while (pos < length && at (pos) != 0)
        {
            if (at (pos) != '<')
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
                if (! skipPast (pos + 2, "?>"))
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
            for (++pos; at (pos) != quote; ++pos)
                if (at (pos) == 0 || at (pos) == '<')
                    return false;
            ++pos;
        }
    }

    const char* text;
    std::size_t length;
    std::size_t pos = 0;
};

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

bool jsonTextWithinDepth (const juce::String& text, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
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
    if (! xmlTextWithinDepth (text, textLength, maxLegacyDepth))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, (int)textLength));
}

} // namespace kestrune
