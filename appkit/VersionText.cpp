// Display forms of version texts, build times and link slugs.
#include "appkit/VersionText.h"

#include "appkit/Version.h"

namespace marrowind::appkit
{
// Turns raw version strings, numeric build times and names into display text, using free functions
// that keep no state. Version input is trimmed first, and releaseVersionLabel builds on the label
// made here. Input that can't be interpreted is mostly handed back as text instead of raising an
// error.
juce::String versionLabel (const juce::String& text)
{
    const auto t = text.trim();

    if (t.isEmpty())
        return {};

    if (t[0] == 'v' || t[0] == 'V')
        return "v" + t.substring (1);

    if (t[0] < '0' || t[0] > '9')
        return t;

    return "v" + t;
}

// Cuts at the first "-" or "+", so "1.2.0-rc1+5" is tested as "v1.2.0". If the strict test refuses
// the cut text, the full label is returned and nothing is lost.
juce::String releaseVersionLabel (const juce::String& text)
{
    const auto s = versionLabel (text);
    const auto b = s.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);
    return isStrictVersion (b.toStdString(), true) ? b : s;
}

// "1.0.3-4-gabc1234-dirty (local)" gives version "1.0.3", state "local+dirty" and commit
// "gabc1234", with the leading g kept. The time field is left empty for the caller.
StampFields parseStampVersion (const juce::String& text)
{
    StampFields f;
    const auto t = text.trim();
    const auto word = t.upToFirstOccurrenceOf (" ", false, false);
    f.version = word.upToFirstOccurrenceOf ("-", false, false);

    if (t.containsIgnoreCase ("(local)"))
        f.state = "local";

    if (word.endsWithIgnoreCase ("-dirty"))
        f.state = f.state == "local" ? "local+dirty" : "dirty";

    const auto g = word.lastIndexOf ("-g");

    if (g > 0)
        f.commit = word.substring (g + 1).upToFirstOccurrenceOf ("-", false, false);

    return f;
}

namespace
{
bool isLeapYear (int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth (int y, int m)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && isLeapYear (y) ? 29 : days[m - 1];
}
} // namespace

juce::String buildTimeText (juce::int64 buildTime)
{
    const auto asNumber = juce::String (buildTime);

    // Lets through exactly 14 digits, which the divisions below rely on to split the fields.
    if (buildTime < 10000000000000LL || buildTime > 99999999999999LL)
        return asNumber;

    const auto second = (int)(buildTime % 100);
    const auto minute = (int)(buildTime / 100 % 100);
    const auto hour = (int)(buildTime / 10000 % 100);
    const auto day = (int)(buildTime / 1000000 % 100);
    const auto month = (int)(buildTime / 100000000 % 100);
    const auto year = (int)(buildTime / 10000000000LL);

    // Checked before building a Time, which could roll an impossible date over into another one.
    // The month test must come first because daysInMonth uses the month as an array index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth (year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return asNumber;

    const juce::Time instant (year, month - 1, day, hour, minute, second, 0, false);
    // Reads the local clock fields back as if they were UTC, so the difference is the zone offset
    // at that instant, daylight saving included. 10:00 UTC shown locally as 12:00 gives 120
    // minutes, hence "UTC+2"; -210 gives "UTC-3:30".
    const juce::Time wallAsUtc (instant.getYear(), instant.getMonth(), instant.getDayOfMonth(), instant.getHours(),
                                instant.getMinutes(), instant.getSeconds(), 0, false);
    const auto offset = (int)((wallAsUtc.toMilliseconds() - instant.toMilliseconds()) / 60000);

    auto zone = juce::String ("UTC");

    if (offset != 0)
    {
        const auto a = std::abs (offset);
        zone << (offset > 0 ? "+" : "-") << (a / 60);

        if (a % 60 != 0)
            zone << ":" << juce::String (a % 60).paddedLeft ('0', 2);
    }

    const auto two = [] (int v) { return juce::String (v).paddedLeft ('0', 2); };
    return juce::String (instant.getYear()) + "-" + two (instant.getMonth() + 1) + "-" + two (instant.getDayOfMonth()) +
           " " + two (instant.getHours()) + ":" + two (instant.getMinutes()) + " (" + zone + ")";
}

// "-Foo--Bar!-" becomes "foo-bar": a hyphen is skipped at the start or after another one, other
// characters are dropped without a separator, and the loop at the end removes a trailing hyphen.
// Text with nothing to keep gives an empty string.
juce::String linkSlug (const juce::String& text)
{
    juce::String out;

    for (auto c : text.toLowerCase())
    {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');

        if (keep)
            out << juce::String::charToString (c);
        else if (c == '-' && out.isNotEmpty() && ! out.endsWithChar ('-'))
            out << "-";
    }

    while (out.endsWithChar ('-'))
        out = out.dropLastCharacters (1);

    return out;
}
} // namespace marrowind::appkit
