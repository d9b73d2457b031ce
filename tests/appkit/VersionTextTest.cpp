// Display forms of versions, the build-stamp fields of a version text, build times and link slugs.
#include "appkit/VersionText.h"
#include "appkit/VersionStamp.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit;

namespace
{
// The same text is shown in three ways, and each has its own rule for suffixes: `label` keeps
// them, `release` drops them and `stamp` replaces them with a plus.
struct LabelCase
{
    const char* text;
    const char* label;
    const char* release;
    const char* stamp;
};

class VersionLabels : public ::testing::TestWithParam<LabelCase>
{
};
} // namespace

TEST_P (VersionLabels, BadgeReleaseAndStampForms)
{
    const auto& c = GetParam();
    EXPECT_EQ (versionLabel (c.text), c.label);
    EXPECT_EQ (releaseVersionLabel (c.text), c.release);
    EXPECT_EQ (VersionStamp::shortTextFor (c.text), c.stamp);
}

// The release form cuts at a dash or a plus, the stamp form at a dash only. So 1.0.3+5 gives
// v1.0.3 as a release but v1.0.3+5+ as a stamp, the last plus being the mark for a text that is
// not strict. With nothing before the dash, as in -rc, the stamp falls back to 0.0.0. Only the
// stamp puts a v before words such as beta.
INSTANTIATE_TEST_SUITE_P (VersionText, VersionLabels,
                          ::testing::Values (LabelCase{ "1.0.2", "v1.0.2", "v1.0.2", "v1.0.2" },
                                             LabelCase{ " V2.0 ", "v2.0", "v2.0", "v2.0+" },
                                             LabelCase{ "beta", "beta", "beta", "vbeta+" },
                                             LabelCase{ "", "", "", "v0.0.0+" },
                                             LabelCase{ "dev", "dev", "dev", "vdev+" },
                                             LabelCase{ "1.0.3-beta", "v1.0.3-beta", "v1.0.3", "v1.0.3+" },
                                             LabelCase{ "1.0.3+5", "v1.0.3+5", "v1.0.3", "v1.0.3+5+" },
                                             LabelCase{ "v1.0.2", "v1.0.2", "v1.0.2", "v1.0.2" },
                                             LabelCase{ "-rc", "-rc", "-rc", "v0.0.0+" }));

TEST (VersionText, StampFieldsOfADescribedVersion)
{
    // The version ends at the first dash, and the commit keeps its leading g. The state lists
    // local before dirty, whatever their order in the text.
    const auto f = parseStampVersion ("1.0.3-4-gabc1234-dirty (local)");
    EXPECT_EQ (f.version, "1.0.3");
    EXPECT_EQ (f.state, "local+dirty");
    EXPECT_EQ (f.commit, "gabc1234");
    EXPECT_EQ (f.time, "");

    // The dirty and local marks are matched without regard to case.
    EXPECT_EQ (parseStampVersion ("2.1.0-DIRTY").state, "dirty");
    EXPECT_EQ (parseStampVersion ("v0.70.0").commit, "");
    EXPECT_EQ (parseStampVersion ("-gabc").commit, "") << "a -g at the start names no commit";
    EXPECT_EQ (parseStampVersion ("1.0 (LOCAL)").state, "local");
}

TEST (VersionText, BuildTimesOutsideTheCalendarStayNumbers)
{
    EXPECT_EQ (buildTimeText (0), "0");
    // The digits run year, month, day, hour, minute, second. This one has month 13, the next has
    // 29 February in a common year, and the third has hour 24 and minute 60.
    EXPECT_EQ (buildTimeText (20261306094529), "20261306094529");
    EXPECT_EQ (buildTimeText (20250229120000), "20250229120000");
    EXPECT_EQ (buildTimeText (20261206246000), "20261206246000");
    EXPECT_EQ (buildTimeText (9999999999999), "9999999999999");
    EXPECT_NE (buildTimeText (20240229120000), "20240229120000") << "2024 is a leap year";
}

TEST (VersionText, BuildTimeIsShownInLocalTimeWithItsZone)
{
    const auto text = buildTimeText (20261206094529);
    // juce::Time counts months from zero, so 11 is December. The last argument says the fields are
    // UTC, while formatted() gives local time, so the test holds in whichever zone it runs.
    const juce::Time instant (2026, 11, 6, 9, 45, 29, 0, false);
    const auto expectedStart = instant.formatted ("%Y-%m-%d %H:%M");
    EXPECT_TRUE (text.startsWith (expectedStart)) << text;
    EXPECT_TRUE (text.contains (" (UTC")) << text;
    EXPECT_TRUE (text.endsWith (")"));
}

TEST (VersionText, LinkSlugs)
{
    EXPECT_EQ (linkSlug ("Tonvessel"), "tonvessel");
    // Apostrophe, spaces and exclamation mark vanish without leaving a dash, a run of dashes
    // becomes one, and dashes at the ends are dropped.
    EXPECT_EQ (linkSlug ("--Brambleworth's  Ton--vessel!-"), "brambleworthston-vessel");
    EXPECT_EQ (linkSlug ("a - b"), "a-b");
    EXPECT_EQ (linkSlug ("!!"), "");
}
