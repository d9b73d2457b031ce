// Cutting a name to its cell: the same cut as dropping one character at a time, from a few bounded measurements.
#include "appkit/chrome/FitText.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/FlatItem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marrowind::appkit::chrome;

namespace
{
// Checks the ellipsis cut of a name against a slow reference that drops one character at a time.
// Both get the same measuring function, taken from a real button, so a difference in the result
// comes from the search for the cut and not from the text widths. A second test wraps that
// function in counters, to bound how many measurements are made and how long the measured texts
// are.
ChromeTheme headerLikeTheme()
{
    ChromeTheme theme;
    theme.typeface = chromeTypeface();
    theme.tracking = 0.06f;
    return theme;
}

// The cut as the name button made it before: drop the last character, trim, retry until name + "..." fits.
juce::String droppingOneAtATime (juce::String name, float room, const TextMeasure& measure)
{
    // The bare name is measured first, so a name that fits exactly keeps its text and gets no
    // dots.
    if (measure (name) <= room)
        return name;

    while (name.isNotEmpty())
    {
        // Trimming after the drop lets one step remove a character and the blanks before it: "ab
        // c" becomes "ab", so the dots never follow a space.
        name = name.dropLastCharacters (1).trimEnd();

        if (measure (name + "...") <= room)
            break;
    }

    // When not even the dots fit, the loop empties the name and the result is "..." alone, wider
    // than the room.
    return name + "...";
}

juce::String longName (int length)
{
    juce::String name;
    const juce::String words[] = { "Crunch ", "Twin  ", "Plexi", " Lead ", "W" };

    // The last word may overshoot the length; the substring below cuts it to the exact count.
    for (int i = 0; name.length() < length; ++i)
        name << words[i % 5];

    return name.substring (0, length);
}
} // namespace

TEST (FitText, CutsWhereDroppingOneCharacterAtATimeCut)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FlatItem button (headerLikeTheme(), 12.0f, true);
    const TextMeasure measure = [&button] (const juce::String& s) { return button.textWidth (s); };

    const juce::String names[] = { "Default",
                                   "Clean Twin",
                                   "A Preset Name Far Too Long For The Slot",
                                   "ab  c",
                                   "Spaces at the cut        then more words",
                                   "   leading",
                                   juce::String (juce::CharPointer_UTF8 ("\xc3\x9c"
                                                                         "ber Cr\xc3\xbc"
                                                                         "nch M\xc3\xa4"
                                                                         "dchen")),
                                   "W",
                                   longName (300) };
    const float rooms[] = { -1.0f, 0.0f, 8.0f, 20.0f, 48.0f, 57.5f, 90.0f, 160.0f, 400.0f, 5000.0f };

    for (const auto& name : names)
        for (auto room : rooms)
            EXPECT_EQ (fitWithEllipsis (name, room, measure), droppingOneAtATime (name, room, measure))
                << name << " in " << room;

    button.setButtonText (names[2]);
    EXPECT_EQ (button.displayedName (90.0f), droppingOneAtATime (names[2], 90.0f, measure));
    // No text was set on this button, and an empty name gains no dots.
    EXPECT_EQ (FlatItem (headerLikeTheme(), 12.0f, false).displayedName (1.0f), "");
}

TEST (FitText, AVeryLongNameIsFittedFromAFewShortMeasurements)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FlatItem button (headerLikeTheme(), 12.0f, true);
    int calls = 0, longest = 0;
    const TextMeasure counted = [&] (const juce::String& s)
    {
        ++calls;
        longest = juce::jmax (longest, s.length());
        return button.textWidth (s);
    };

    const auto name = longName (20000);
    const auto shown = fitWithEllipsis (name, 180.0f, counted);
    ASSERT_TRUE (shown.endsWith ("...")) << shown;
    // The three dots count as visible. With 30 visible characters, the bounds below allow 2 * 6 +
    // 2 = 14 measurements and texts of at most 68 characters, however long the name is.
    const auto visible = shown.length();
    EXPECT_GT (visible, 10);
    EXPECT_LE (button.textWidth (shown), 180.0f);
    EXPECT_TRUE (name.startsWith (shown.dropLastCharacters (3)));

    // Dropping one character at a time measured about 20,000 texts of up to 20,000 characters.
    EXPECT_LE (calls, 2 * (int)std::ceil (std::log2 (visible + 8.0)) + 2) << "visible " << visible;
    EXPECT_LE (longest, 2 * visible + 8);

    // The cell's painting takes the same cut from the same name.
    button.setButtonText (name);
    EXPECT_EQ (button.displayedName (180.0f), shown);

    // The count starts again, because a name that fits must cost a single measurement.
    calls = 0;
    EXPECT_EQ (fitWithEllipsis ("Short", 180.0f, counted), "Short");
    EXPECT_EQ (calls, 1);
}
