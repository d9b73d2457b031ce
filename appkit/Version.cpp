// The strict version form, version parsing and comparison.
#include "appkit/Version.h"

namespace marrowind::appkit
{
namespace
{
// Strict checking and lenient parsing are kept apart: isStrictVersion only accepts or rejects,
// while parseVersion takes what it can from looser text. isNewerVersion needs both, testing the
// form before it compares the parsed numbers. normaliseVersion goes straight to the lenient read,
// and stripVersionPrefix relies on the strict test alone. The functions share no state.
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isPrefix (char c) noexcept
{
    return c == 'v' || c == 'V';
}

std::string_view viewOf (const juce::String& s) noexcept
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}
} // namespace

bool isStrictVersion (std::string_view text, bool allowPrefix) noexcept
{
    if (allowPrefix && ! text.empty() && isPrefix (text.front()))
        text.remove_prefix (1);

    // Requiring a digit at the end rejects "1.2." here, so the loop only has to check what comes
    // before each dot.
    if (text.empty() || ! isDigit (text.back()))
        return false;

    int dots = 0, run = 0;
    char previous = '\0';

    for (const char c : text)
    {
        if (isDigit (c))
        {
            if (++run > 6)
                return false;
        }
        else if (c == '.')
        {
            // previous starts as a null character, so a leading dot fails in the same way as two
            // dots in a row.
            if (! isDigit (previous))
                return false;

            ++dots;
            run = 0;
        }
        else
        {
            return false;
        }

        previous = c;
    }

    return dots == 2;
}

VersionNumber parseVersion (std::string_view text) noexcept
{
    if (! text.empty() && isPrefix (text.front()))
        text.remove_prefix (1);

    int parts[3] = { 0, 0, 0 };
    int index = 0, run = 0;

    for (const char c : text)
    {
        if (isDigit (c))
        {
            if (++run > 6)
                return {};

            parts[index] = parts[index] * 10 + (c - '0');
        }
        else if (c == '.')
        {
            run = 0;

            if (++index == 3)
                break;
        }
        else
        {
            break;
        }
    }

    return { parts[0], parts[1], parts[2] };
}

juce::String normaliseVersion (std::string_view text)
{
    const auto v = parseVersion (text);
    return juce::String (v.major) + "." + juce::String (v.minor) + "." + juce::String (v.patch);
}

bool isNewerVersion (std::string_view current, std::string_view candidate) noexcept
{
    if (! isStrictVersion (candidate))
        return false;

    const auto next = parseVersion (candidate);

    if (next == VersionNumber{})
        return false;

    // A current version that can't be compared counts as older than a valid candidate.
    if (current.empty() || (current.size() == 1 && isPrefix (current.front())) || ! isStrictVersion (current))
        return true;

    return next > parseVersion (current);
}

juce::String stripVersionPrefix (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The view points into trimmed, which must stay alive while it is used.
    const auto view = viewOf (trimmed);

    if (! view.empty() && isPrefix (view.front()) && isStrictVersion (view.substr (1), false))
        return trimmed.substring (1);

    return trimmed;
}
} // namespace marrowind::appkit
