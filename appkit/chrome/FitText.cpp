// Cutting a line of text to a width.
#include "appkit/chrome/FitText.h"

namespace marrowind::appkit::chrome
{
namespace
{
// The first count characters, and whether they are the whole text; reads no further than that.
juce::String prefix (const juce::String& text, int count, bool& whole)
{
    auto end = text.getCharPointer();
    int taken = 0;

    while (taken < count && ! end.isEmpty())
    {
        ++end;
        ++taken;
    }

    whole = end.isEmpty();
    return juce::String (text.getCharPointer(), end);
}
} // namespace

juce::String fitWithEllipsis (const juce::String& text, float room, const TextMeasure& measure,
                              const juce::String& ellipsis)
{
    if (text.isEmpty())
        return text;

    // Grow the prefix until it is too wide (or is the whole text): the cut lies below that length.
    int tooLong = 0;

    for (int count = 8;; count *= 2)
    {
        bool whole = false;
        const auto start = prefix (text, count, whole);

        if (measure (start) > room)
        {
            tooLong = start.length();
            break;
        }

        if (whole)
            return text;
    }

    // Largest count below tooLong whose trimmed start with the ellipsis fits; count 0 always does.
    const auto candidate = [&] (int count)
    {
        bool whole = false;
        return prefix (text, count, whole).trimEnd() + ellipsis;
    };

    int fits = 0, fails = tooLong;

    while (fails - fits > 1)
    {
        const auto middle = fits + (fails - fits) / 2;

        if (measure (candidate (middle)) <= room)
            fits = middle;
        else
            fails = middle;
    }

    return candidate (fits);
}
} // namespace marrowind::appkit::chrome
