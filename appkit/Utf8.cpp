// Strict UTF-8 decoding and encoding.
#include "appkit/Utf8.h"

namespace marrowind::appkit
{
namespace
{
// Converts between code points and UTF-8 bytes, one sequence at a time. Decoding picks the length
// and the allowed range of the second byte from the lead byte, checks the remaining bytes and only
// then writes the code point, so a failed call leaves the output untouched. The whole-text check
// repeats that decoding until the end or a NUL.
bool isContinuation (unsigned char b) noexcept
{
    return b >= 0x80 && b <= 0xbf;
}
} // namespace

int decodeUtf8 (std::string_view bytes, std::uint32_t& codePoint) noexcept
{
    if (bytes.empty())
        return 0;

    const auto at = [&] (std::size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const auto lead = at (0);

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    int length = 0;
    // Narrowed for four lead bytes: e0 needs a0 or more and f0 needs 90 or more against overlong
    // forms, ed stops at 9f before the surrogates, and f4 stops at 8f, which is U+10FFFF.
    unsigned char secondLow = 0x80, secondHigh = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead == 0xe0)
        length = 3, secondLow = 0xa0;
    else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
        length = 3;
    else if (lead == 0xed)
        length = 3, secondHigh = 0x9f;
    else if (lead == 0xf0)
        length = 4, secondLow = 0x90;
    else if (lead >= 0xf1 && lead <= 0xf3)
        length = 4;
    else if (lead == 0xf4)
        length = 4, secondHigh = 0x8f;
    else
        return 0;

    if (bytes.size() < static_cast<std::size_t> (length))
        return 0;

    if (at (1) < secondLow || at (1) > secondHigh)
        return 0;

    for (int i = 2; i < length; ++i)
        if (! isContinuation (at (static_cast<std::size_t> (i))))
            return 0;

    // For e2 82 ac the lead gives 2, the next byte makes 0x82 and the last makes 0x20ac.
    std::uint32_t cp = lead & (length == 2 ? 0x1fu : length == 3 ? 0x0fu : 0x07u);

    for (int i = 1; i < length; ++i)
        cp = (cp << 6) | (at (static_cast<std::size_t> (i)) & 0x3fu);

    codePoint = cp;
    return length;
}

// The value is not range-checked. U+00E9 becomes c3 a9.
void appendUtf8 (std::string& out, std::uint32_t cp)
{
    if (cp < 0x80)
    {
        out.push_back (static_cast<char> (cp));
    }
    else if (cp < 0x800)
    {
        out.push_back (static_cast<char> (0xc0 | (cp >> 6)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3f)));
    }
    else if (cp < 0x10000)
    {
        out.push_back (static_cast<char> (0xe0 | (cp >> 12)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3f)));
    }
    else
    {
        out.push_back (static_cast<char> (0xf0 | (cp >> 18)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 12) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3f)));
    }
}

bool isWellFormedUtf8UpToNul (std::string_view bytes) noexcept
{
    std::size_t pos = 0;

    while (pos < bytes.size() && bytes[pos] != '\0')
    {
        std::uint32_t cp = 0;
        const int length = decodeUtf8 (bytes.substr (pos), cp);

        if (length == 0)
            return false;

        // The length is at least 1 here, so the loop always advances.
        pos += static_cast<std::size_t> (length);
    }

    return true;
}
} // namespace marrowind::appkit
