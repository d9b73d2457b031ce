// Release-notes sanitiser.
#include "appkit/NotesSanitiser.h"
#include "appkit/Utf8.h"

#include <cstdint>

namespace marrowind::appkit
{
namespace
{
// Decodes the text one code point at a time, turns tabs and carriage returns into spaces, drops
// controls and invisible or direction marks, and trims the ends. isDropped sees a code point only
// after newline, tab and return have been dealt with, since it would drop them too.
bool isDropped (std::uint32_t cp) noexcept
{
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200b || cp == 0x200e || cp == 0x200f ||
           (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0xfeff || (cp >= 0xe0000 && cp <= 0xe007f);
}

bool isTrimmed (char c) noexcept
{
    return c == ' ' || c == '\n';
}
} // namespace

std::string sanitiseNotes (std::string_view text)
{
    std::string out;
    out.reserve (text.size() < 4096 ? text.size() : 4096);
    int kept = 0;
    std::size_t pos = 0;

    // Only kept code points count towards the limit; dropped ones use none of it.
    while (pos < text.size() && kept < maxNoteCodePoints)
    {
        std::uint32_t cp = 0;
        const int length = decodeUtf8 (text.substr (pos), cp);

        // A length of 0 would never advance pos, so the text ends here with what was kept so far.
        if (length == 0)
            break;

        if (cp == '\n')
            out.push_back ('\n'), ++kept;
        else if (cp == '\t' || cp == '\r')
            out.push_back (' '), ++kept;
        else if (! isDropped (cp))
            out.append (text.substr (pos, static_cast<std::size_t> (length))), ++kept;

        pos += static_cast<std::size_t> (length);
    }

    std::size_t first = 0, last = out.size();

    while (first < last && isTrimmed (out[first]))
        ++first;

    while (last > first && isTrimmed (out[last - 1]))
        --last;

    return out.substr (first, last - first);
}
} // namespace marrowind::appkit
