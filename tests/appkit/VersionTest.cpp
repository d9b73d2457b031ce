// The strict version form, lenient parsing, comparison and tag prefixes.
#include "appkit/Version.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit;

namespace
{
// One text with two expected answers: `strict` when a leading v is allowed, `strictWithoutPrefix`
// when it is not.
struct StrictCase
{
    const char* text;
    bool strict;
    bool strictWithoutPrefix;
};

class StrictVersionForm : public ::testing::TestWithParam<StrictCase>
{
};
} // namespace

// Each row goes through isStrictVersion twice, so a row with true and false is a text whose only
// departure from the strict form is its v.
TEST_P (StrictVersionForm, AcceptsOnlyThreeShortDigitRuns)
{
    const auto& c = GetParam();
    EXPECT_EQ (isStrictVersion (c.text, true), c.strict) << c.text;
    EXPECT_EQ (isStrictVersion (c.text, false), c.strictWithoutPrefix) << c.text;
}

// A part may have up to six digits: 123456.0.0 passes and 1234567.0.0 fails. One v or V is
// allowed, not two. Spaces are not trimmed, so a caller with untidy text has to trim it first.
INSTANTIATE_TEST_SUITE_P (
    Table, StrictVersionForm,
    ::testing::Values (StrictCase{ "1.2.3", true, true }, StrictCase{ "v1.2.3", true, false },
                       StrictCase{ "V0.0.1", true, false }, StrictCase{ "v", false, false },
                       StrictCase{ "", false, false }, StrictCase{ "1.2", false, false },
                       StrictCase{ "1.2.3.4", false, false }, StrictCase{ "1..2.3", false, false },
                       StrictCase{ ".1.2", false, false }, StrictCase{ "1.2.", false, false },
                       StrictCase{ "1.2.3-beta", false, false }, StrictCase{ "1234567.0.0", false, false },
                       StrictCase{ "123456.0.0", true, true }, StrictCase{ "vv1.2.3", false, false },
                       StrictCase{ " 1.2.3", false, false }, StrictCase{ "1.2.3 ", false, false }));

namespace
{
// The expected text always has three numbers, also where the input has fewer or none.
struct ParseCase
{
    const char* text;
    const char* normalised;
};

class VersionParsing : public ::testing::TestWithParam<ParseCase>
{
};
} // namespace

TEST_P (VersionParsing, NormalisesToThreeNumbers)
{
    EXPECT_EQ (normaliseVersion (GetParam().text), juce::String (GetParam().normalised)) << GetParam().text;
}

// Missing parts become zero (v1.2 gives 1.2.0), a fourth part is dropped, and reading stops at a
// suffix, so 1.2-beta gives 1.2.0. A part that is too long spoils the whole version, not just
// itself: 1.2.3456789 gives 0.0.0. Leading zeros go, as in 007.
INSTANTIATE_TEST_SUITE_P (Table, VersionParsing,
                          ::testing::Values (ParseCase{ "", "0.0.0" }, ParseCase{ "v", "0.0.0" },
                                             ParseCase{ "v1.2", "1.2.0" }, ParseCase{ "1.2.3.4", "1.2.3" },
                                             ParseCase{ "1.2.3456789", "0.0.0" }, ParseCase{ "1.2-beta", "1.2.0" },
                                             ParseCase{ "v7", "7.0.0" }, ParseCase{ "V10.20.30", "10.20.30" },
                                             ParseCase{ "007.1.2", "7.1.2" }, ParseCase{ "1.0.2", "1.0.2" },
                                             ParseCase{ "x1.2.3", "0.0.0" }));

// The parameterised tests are registered under Table/VersionParsing, so this plain suite does not
// clash with them.
TEST (VersionParsing, ReadsPartsAsNumbers)
{
    const auto v = parseVersion ("12.345.6");
    EXPECT_EQ (v.major, 12);
    EXPECT_EQ (v.minor, 345);
    EXPECT_EQ (v.patch, 6);
}

namespace
{
// `newer` says whether the candidate should be offered to someone running `current`. The two sides
// are not treated alike, so swapping them is not the same as negating the answer.
struct NewerCase
{
    const char* current;
    const char* candidate;
    bool newer;
};

class NewerVersion : public ::testing::TestWithParam<NewerCase>
{
};
} // namespace

// Numeric comparison matters for rows such as 1.0.2 against 1.0.10, where comparing text would put
// 1.0.10 first.
TEST_P (NewerVersion, ComparesNumbersNotText)
{
    const auto& c = GetParam();
    EXPECT_EQ (isNewerVersion (c.current, c.candidate), c.newer) << c.current << " vs " << c.candidate;
}

// The candidate must be a strict version, with or without v: 1.2 and 1.0.3-beta are refused
// although their numbers are higher than or near the current ones. A current text that is not
// strict counts as 0.0.0, so 1.0 is older than 0.0.1 here, even though lenient parsing would read
// 1.0.0. Equal versions are not newer, which is why an empty current text against 0.0.0 gives
// false.
INSTANTIATE_TEST_SUITE_P (Table, NewerVersion,
                          ::testing::Values (NewerCase{ "1.0.2", "1.0.3", true }, NewerCase{ "1.0.2", "v1.0.2", false },
                                             NewerCase{ "1.0.2", "1.0.10", true }, NewerCase{ "1.0.2", "0.0.0", false },
                                             NewerCase{ "1.0.2", "1.2", false },
                                             NewerCase{ "1.0.2", "1.0.1234567", false },
                                             NewerCase{ "1.0.2", "1.0.1", false }, NewerCase{ "1.0.2", "2.0.0", true },
                                             NewerCase{ "1.0.2", "1.1.0", true }, NewerCase{ "1.9.9", "1.10.0", true },
                                             NewerCase{ "2.0.0", "1.99.99", false }, NewerCase{ "", "1.0.0", true },
                                             NewerCase{ "v", "0.0.1", true }, NewerCase{ "1.0", "0.0.1", true },
                                             NewerCase{ "garbage", "0.0.1", true }, NewerCase{ "", "0.0.0", false },
                                             NewerCase{ "v1.0.2", "1.0.3", true }, NewerCase{ "1.0.2", "", false },
                                             NewerCase{ "1.0.2", "1.0.3-beta", false }));

namespace
{
// The expected text is also free of outer white space, whether or not a prefix was dropped.
struct StripCase
{
    const char* text;
    const char* stripped;
};

class VersionPrefix : public ::testing::TestWithParam<StripCase>
{
};
} // namespace

TEST_P (VersionPrefix, DropsOneLeadingVOnlyBeforeAStrictVersion)
{
    EXPECT_EQ (stripVersionPrefix (GetParam().text), juce::String (GetParam().stripped)) << GetParam().text;
}

// Trimming comes first, so the padded V2.0.1 is seen as strict and loses its V. In v2.0 and
// vv1.2.3 the rest after one v is not strict, so the letter stays; this also keeps words such as
// version whole.
INSTANTIATE_TEST_SUITE_P (Table, VersionPrefix,
                          ::testing::Values (StripCase{ "  V2.0.1 ", "2.0.1" }, StripCase{ "v1.2.3", "1.2.3" },
                                             StripCase{ " v ", "v" }, StripCase{ "v2.0", "v2.0" },
                                             StripCase{ "1.2.3", "1.2.3" }, StripCase{ "vv1.2.3", "vv1.2.3" },
                                             StripCase{ "\tversion\n", "version" }));
