// Preset times written as local ISO 8601 with their UTC offset.
#include "state/PresetMetadata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace kestrune;

namespace
{
// Switches the process time zone for one test and restores it afterwards.
class TimeZone
{
public:
    explicit TimeZone (const char* zone)
    {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        setenv ("TZ", zone, 1);
        // Makes the C library read TZ again.
        tzset();
    }
    ~TimeZone()
    {
        // An unset TZ and an empty one are different settings, so an unset one is removed again
        // rather than set to "".
        if (previous.has_value())
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};
} // namespace

TEST (PresetTimestamp, LocalTimeWithMillisecondsAndOffset)
{
    struct Case
    {
        const char* zone; // POSIX form: hours west of UTC
        const char* expected;
    };
    // POSIX signs are the reverse of ISO ones: "CET-2" turns 20:03 into 22:03+02:00. The last case
    // keeps its minus sign although the hour is zero.
    const Case cases[] = {
        { "UTC0", "2026-06-22T20:03:41.536Z" },
        { "CET-2", "2026-06-22T22:03:41.536+02:00" },
        { "NST+3:30", "2026-06-22T16:33:41.536-03:30" },
        { "XMT+0:30", "2026-06-22T19:33:41.536-00:30" },
    };
    // Months count from 0, so 5 is June; the final false means the fields are UTC.
    const juce::Time instant (2026, 5, 22, 20, 3, 41, 536, false);
    for (const auto& c : cases)
    {
        TimeZone zone (c.zone);
        EXPECT_EQ (presetTimestamp (instant), c.expected) << c.zone;
    }
}

TEST (PresetTimestamp, StampKeepsCreationAndMovesModification)
{
    TimeZone zone ("UTC0");
    PresetMetadata m;
    stampPresetTimes (m, juce::Time (2026, 0, 2, 3, 4, 5, 6, false));
    EXPECT_EQ (m.createdAt, "2026-01-02T03:04:05.006Z");
    EXPECT_EQ (m.modifiedAt, m.createdAt);

    // createdAt is already filled, so only modifiedAt moves.
    stampPresetTimes (m, juce::Time (2026, 11, 31, 23, 59, 59, 999, false));
    EXPECT_EQ (m.createdAt, "2026-01-02T03:04:05.006Z");
    EXPECT_EQ (m.modifiedAt, "2026-12-31T23:59:59.999Z");

    m.name = "x";
    m.schemaVersion = 3;
    m.clear();
    EXPECT_EQ (m.schemaVersion, 1);
    EXPECT_TRUE (m.name.isEmpty() && m.createdAt.isEmpty());
}
