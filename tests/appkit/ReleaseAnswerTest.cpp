// Reading the maker-site and release-service answers, link rules and the release pick, without a network.
#include "appkit/LinkLauncher.h"
#include "appkit/UpdateChecker.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit;

namespace
{
// Feeds fixed strings to the parsing and link functions and checks what they accept, refuse or
// replace. The free functions readSiteAnswer, isLinkOnHost, hostOfBase, pickBestRelease and
// isOpenableLink are tested first or alone. UpdateChecker objects then show the rules combined: an
// answer is parsed, its link is tested against the expected host, and its notes are cleaned. The
// two configuration builders choose between the maker site and the release service. No check is
// started, so no order of calls matters.
const std::string goodAnswer =
    R"({"schema":1,"latest":"1.0.3","outdated":true,"notes":"Fixes","url":"https://maker.test/dl"})";

// Adds the braces and nothing else, so rows can pass members that are not valid JSON, such as a
// trailing comma.
std::string answerWith (const std::string& members)
{
    return "{" + members + "}";
}

struct SiteRefusal
{
    const char* name;
    // A std::string, because the nulByte row ends in a zero byte that a C string would lose.
    std::string body;
};

class SiteAnswerRefusal : public ::testing::TestWithParam<SiteRefusal>
{
};

// Builds an answer with 3 + extra members. The names x0, x1 and so on differ, so the duplicate-key
// rule does not interfere with the count.
std::string membersPlus (int extra)
{
    std::string s = R"("schema":1,"latest":"1.0.3","outdated":false)";

    for (int i = 0; i < extra; ++i)
        s += ",\"x" + std::to_string (i) + "\":" + std::to_string (i);

    return answerWith (s);
}
} // namespace

TEST_P (SiteAnswerRefusal, IsRefused)
{
    // Prints the body on failure, which shows the exact text that was wrongly accepted.
    EXPECT_FALSE (readSiteAnswer (GetParam().body).ok) << GetParam().body;
}

// Each row departs from an acceptable answer in one way, so a failure points at one rule. Types
// are strict: schema 1.0 and "1" are refused although both look like 1. Unknown names are allowed,
// as the member-count test shows, so the rows with "x" are refused for their object or array
// value. The last row has 3 + 30 = 33 members, one above the limit.
INSTANTIATE_TEST_SUITE_P (
    Table, SiteAnswerRefusal,
    ::testing::Values (
        SiteRefusal{ "leadingZeroMinor", answerWith (R"("schema":1,"latest":"1.02.0","outdated":false)") },
        SiteRefusal{ "leadingZeroMajor", answerWith (R"("schema":1,"latest":"01.2.0","outdated":false)") },
        SiteRefusal{ "zeroVersion", answerWith (R"("schema":1,"latest":"0.0.0","outdated":false)") },
        SiteRefusal{ "prefixedVersion", answerWith (R"("schema":1,"latest":"v1.0.3","outdated":false)") },
        SiteRefusal{ "emptyVersion", answerWith (R"("schema":1,"latest":"","outdated":false)") },
        SiteRefusal{ "twoPartVersion", answerWith (R"("schema":1,"latest":"1.0","outdated":false)") },
        SiteRefusal{ "numericVersion", answerWith (R"("schema":1,"latest":103,"outdated":false)") },
        SiteRefusal{ "missingVersion", answerWith (R"("schema":1,"outdated":false)") },
        SiteRefusal{ "schemaTwo", answerWith (R"("schema":2,"latest":"1.0.3","outdated":false)") },
        SiteRefusal{ "schemaReal", answerWith (R"("schema":1.0,"latest":"1.0.3","outdated":false)") },
        SiteRefusal{ "schemaText", answerWith (R"("schema":"1","latest":"1.0.3","outdated":false)") },
        SiteRefusal{ "schemaMissing", answerWith (R"("latest":"1.0.3","outdated":false)") },
        SiteRefusal{ "outdatedMissing", answerWith (R"("schema":1,"latest":"1.0.3")") },
        SiteRefusal{ "outdatedText", answerWith (R"("schema":1,"latest":"1.0.3","outdated":"yes")") },
        SiteRefusal{ "notesNumber", answerWith (R"("schema":1,"latest":"1.0.3","outdated":false,"notes":3)") },
        SiteRefusal{ "notesBool", answerWith (R"("schema":1,"latest":"1.0.3","outdated":false,"notes":true)") },
        SiteRefusal{ "objectValue", answerWith (R"("schema":1,"latest":"1.0.3","outdated":false,"x":{})") },
        SiteRefusal{ "arrayValue", answerWith (R"("schema":1,"latest":"1.0.3","outdated":false,"x":[])") },
        SiteRefusal{ "duplicateKey", answerWith (R"("schema":1,"latest":"1.0.3","latest":"1.0.4","outdated":false)") },
        SiteRefusal{ "trailingComma", answerWith (R"("schema":1,"latest":"1.0.3","outdated":false,)") },
        SiteRefusal{ "textAfterBrace", goodAnswer + " x" },
        SiteRefusal{ "nulByte", goodAnswer + std::string (1, '\0') },
        SiteRefusal{ "thirtyThreeMembers", membersPlus (30) }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SiteAnswer, ReadsRequiredAndOptionalMembers)
{
    const auto a = readSiteAnswer (goodAnswer);
    ASSERT_TRUE (a.ok);
    EXPECT_EQ (a.latest, "1.0.3");
    EXPECT_TRUE (a.outdated);
    EXPECT_EQ (a.notes, "Fixes");
    EXPECT_EQ (a.url, "https://maker.test/dl");
}

TEST (SiteAnswer, AcceptsThirtyTwoMembersNullNotesAndIgnoresANonTextUrl)
{
    // 3 + 29 = 32 members, the largest count accepted.
    EXPECT_TRUE (readSiteAnswer (membersPlus (29)).ok);

    // The optional members differ in strictness: a number as url is ignored and leaves it empty,
    // while a number as notes refuses the whole answer. Null notes count as absent.
    const auto a = readSiteAnswer (answerWith (R"("schema":1,"latest":"1.0.0","outdated":false,"notes":null,"url":5)"));
    ASSERT_TRUE (a.ok);
    EXPECT_EQ (a.latest, "1.0.0");
    EXPECT_TRUE (a.notes.empty());
    EXPECT_TRUE (a.url.empty());
}

namespace
{
// A link and whether it counts as being on maker.test.
struct LinkCase
{
    const char* url;
    bool onHost;
};

class LinkRule : public ::testing::TestWithParam<LinkCase>
{
};
} // namespace

TEST_P (LinkRule, AcceptsHttpsLinksOnTheConfiguredHostOnly)
{
    EXPECT_EQ (isLinkOnHost (GetParam().url, "maker.test"), GetParam().onHost) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P (
    Table, LinkRule,
    ::testing::Values (LinkCase{ "https://maker.test", true }, LinkCase{ "https://maker.test/", true },
                       LinkCase{ "https://maker.test/dl/v1.0.3?os=linux#top", true },
                       LinkCase{ "https://maker.test?x=1", true }, LinkCase{ "https://maker.test#a", true },
                       LinkCase{ "https://MAKER.test/dl", true }, LinkCase{ "https://other.test/dl", false },
                       LinkCase{ "https://maker.test.evil.test/dl", false },
                       LinkCase{ "https://maker.testing/dl", false }, LinkCase{ "https://maker.test:8443/dl", false },
                       LinkCase{ "http://maker.test/dl", false }, LinkCase{ "https://maker.test@evil.test/", false },
                       LinkCase{ "https://evil.test/maker.test", false }, LinkCase{ "https://maker.test/a b", false },
                       LinkCase{ "https://maker.test/\"x", false }, LinkCase{ "https://maker.test/$(x)", false },
                       LinkCase{ "https://maker.test/`x`", false }, LinkCase{ "https://maker.test/;x", false },
                       LinkCase{ "https://maker.test/'x'", false }, LinkCase{ "https://maker.tes", false },
                       LinkCase{ "", false }, LinkCase{ "javascript:alert(1)", false }));

TEST (LinkRule, RefusesLinksLongerThan2048Bytes)
{
    const std::string base = "https://maker.test/";
    // The base is 19 bytes long, so 2029 letters bring the link to exactly 2048; the next line
    // adds one more.
    EXPECT_TRUE (isLinkOnHost (base + std::string (2048 - base.size(), 'a'), "maker.test"));
    EXPECT_FALSE (isLinkOnHost (base + std::string (2049 - base.size(), 'a'), "maker.test"));
}

namespace
{
// A configured base address and the host expected from it, where an empty host means the base is
// refused.
struct BaseCase
{
    const char* base;
    const char* host;
};

class HostRule : public ::testing::TestWithParam<BaseCase>
{
};
} // namespace

TEST_P (HostRule, TakesTheHostOfAPlainHttpsBase)
{
    EXPECT_EQ (hostOfBase (GetParam().base), juce::String (GetParam().host)) << GetParam().base;
}

// The rule for a base is stricter than the one for links: a capital letter or a trailing slash
// refuses it, though a link may have both. Nothing may follow the host, not even the usual port
// 443, and it may not start with a hyphen or a dot, nor end with a dot.
INSTANTIATE_TEST_SUITE_P (
    Table, HostRule,
    ::testing::Values (BaseCase{ "https://maker.test", "maker.test" }, BaseCase{ "https://a-1.b2.test", "a-1.b2.test" },
                       BaseCase{ "https://Maker.test", "" }, BaseCase{ "http://maker.test", "" },
                       BaseCase{ "https://maker.test/", "" }, BaseCase{ "https://maker.test:443", "" },
                       BaseCase{ "https://user@maker.test", "" }, BaseCase{ "https://-maker.test", "" },
                       BaseCase{ "https://.maker.test", "" }, BaseCase{ "https://maker.test.", "" },
                       BaseCase{ "https://", "" }, BaseCase{ "", "" }));

TEST (HostRule, AllowsAtMost253Bytes)
{
    // The limit applies to the host alone; the eight characters of the scheme are not counted.
    EXPECT_EQ (hostOfBase ("https://" + juce::String::repeatedString ("a", 253)).length(), 253);
    EXPECT_TRUE (hostOfBase ("https://" + juce::String::repeatedString ("a", 254)).isEmpty());
}

TEST (ReleasePick, SkipsPrereleasesAndPrefersTheEarlierOfEqualVersions)
{
    // The flag says whether an entry may be picked. Entry 0 has the highest version but is not
    // eligible. Entries 1 and 2 are both 1.1.0, as the v is optional, and the tie goes to the
    // lower index.
    const std::vector<ReleaseTag> tags{ { "app-v1.2.0", false }, { "app-v1.1.0", true }, { "app-1.1.0", true } };
    EXPECT_EQ (pickBestRelease (tags, "app-"), 1);
}

TEST (ReleasePick, NeedsThePrefixAStrictNonZeroVersionAndAnEligibleEntry)
{
    // Each entry fails for its own reason: no version, a zero version, another prefix, two parts
    // in place of three, and not eligible. The result -1 means that nothing can be picked.
    EXPECT_EQ (pickBestRelease ({ { "app-", true },
                                  { "app-v0.0.0", true },
                                  { "other-1.0.0", true },
                                  { "app-1.0", true },
                                  { "app-2.0.0", false } },
                                "app-"),
               -1);
    // Parts compare as numbers: 1.10.0 beats 1.9.0, which a text comparison would rank higher.
    EXPECT_EQ (pickBestRelease ({ { "app-1.9.0", true }, { "app-1.10.0", true }, { "app-1.2.0", true } }, "app-"), 1);
    EXPECT_EQ (pickBestRelease ({}, "app-"), -1);
}

namespace
{
// A checker configuration for the maker site; repo stays unset.
UpdateChecker::Config siteConfig()
{
    UpdateChecker::Config c;
    c.productName = "tonvessel";
    c.currentVersion = "1.0.2";
    c.siteProduct = "brambleworth-tonvessel";
    c.siteBase = "https://maker.test";
    c.siteDownloadPage = "https://maker.test/marrowind/tonvessel";
    return c;
}

// A checker configuration for the release service. An empty prefix goes with reading a single
// latest release, and a set prefix with choosing from a list of releases, which also changes the
// releases page address.
UpdateChecker::Config releaseConfig (juce::String prefix)
{
    UpdateChecker::Config c;
    c.productName = "tonvessel";
    c.currentVersion = "1.0.2";
    c.repo = "maker/tonvessel";
    c.tagPrefix = prefix;
    return c;
}
} // namespace

TEST (SiteAnswer, OffHostLinksFallBackToTheProductPage)
{
    UpdateChecker checker (siteConfig());

    for (const auto* url : { "https://other.test/dl", "https://maker.test.evil.test/", "https://maker.test:8443/",
                             "http://maker.test/dl" })
    {
        // The added quote closes the url value, which is opened inside the raw string.
        const auto body =
            answerWith (R"("schema":1,"latest":"1.0.3","outdated":true,"url":")" + std::string (url) + "\"");
        const auto r = checker.parseSiteAnswer (body);
        // A link on the wrong host does not refuse the answer: the version still counts and just
        // the link is replaced.
        ASSERT_TRUE (r.ok) << url;
        EXPECT_EQ (r.url, "https://maker.test/marrowind/tonvessel") << url;
    }

    const auto r = checker.parseSiteAnswer (goodAnswer);
    EXPECT_EQ (r.url, "https://maker.test/dl");
    EXPECT_TRUE (r.newer);
    EXPECT_EQ (r.latest, "1.0.3");
}

TEST (SiteAnswer, NotesAreSanitised)
{
    UpdateChecker checker (siteConfig());
    const auto r = checker.parseSiteAnswer (
        answerWith (R"("schema":1,"latest":"1.0.2","outdated":false,"notes":"\n  Safe\u202etxt \r\n")"));
    ASSERT_TRUE (r.ok);
    EXPECT_FALSE (r.newer);
    EXPECT_EQ (r.notes, "Safetxt");
}

TEST (ReleaseAnswer, SingleModeReadsTagLinkAndTitle)
{
    UpdateChecker checker (releaseConfig ({}));
    // The tag may have spaces around it and a capital V, and still reads as 1.1.0. The draft flag
    // does not refuse a single release, unlike in a list. The notes come from the release's name.
    const auto r = checker.parseReleaseAnswer (
        R"({"tag_name":" V1.1.0 ","html_url":"https://github.com/maker/tonvessel/releases/tag/v1.1.0","name":"Spring","draft":true})",
        false);
    ASSERT_TRUE (r.ok);
    EXPECT_TRUE (r.newer);
    EXPECT_EQ (r.latest, "1.1.0");
    EXPECT_EQ (r.url, "https://github.com/maker/tonvessel/releases/tag/v1.1.0");
    EXPECT_EQ (r.notes, "Spring");
}

TEST (ReleaseAnswer, LinksOffTheServiceHostFallBackToTheReleasesPage)
{
    UpdateChecker checker (releaseConfig ({}));

    for (const auto* link : { "https://evil.test/x", "http://github.com/maker/tonvessel",
                              "https://github.com.evil.test/", "https://github.com/x\"; rm -rf ~; \"", "" })
    {
        // Builds the answer as an object so that the JSON writer escapes the quotes in one of the
        // links; pasting that link into a string would break the JSON. The Ptr holds a reference,
        // so the object lives until the end of the pass.
        auto release = juce::DynamicObject::Ptr (new juce::DynamicObject());
        release->setProperty ("tag_name", "v1.1.0");
        release->setProperty ("html_url", juce::String (link));
        const auto r = checker.parseReleaseAnswer (juce::JSON::toString (juce::var (release.get())), false);
        ASSERT_TRUE (r.ok) << link;
        // The empty link takes the same fallback as the refused ones, and parsing still succeeds.
        EXPECT_EQ (r.url, "https://github.com/maker/tonvessel/releases/latest") << link;
    }
}

TEST (ReleaseAnswer, ListModePicksTheBestEligibleTag)
{
    UpdateChecker checker (releaseConfig ("app-"));
    // Entry 0 is out as a prerelease and entry 3 as a draft, though both have higher versions. The
    // other two are both 1.1.0, so the earlier one wins and its name becomes the notes.
    const auto r = checker.parseReleaseAnswer (
        R"([{"tag_name":"app-v1.2.0","prerelease":true,"name":"pre"},
            {"tag_name":"app-v1.1.0","name":"chosen","html_url":"https://github.com/maker/tonvessel/releases/tag/app-v1.1.0"},
            {"tag_name":"app-1.1.0","name":"later"},
            {"tag_name":"app-v9.0.0","draft":true}])",
        true);
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.latest, "1.1.0");
    EXPECT_EQ (r.notes, "chosen");
    EXPECT_TRUE (r.newer);
    // With a prefix set, the page is the whole release list, since the latest release of the
    // repository may carry another prefix.
    EXPECT_EQ (checker.releasesPageUrl(), "https://github.com/maker/tonvessel/releases");
}

TEST (ReleaseAnswer, RefusesWrongShapesAndVersions)
{
    // The shape must match the mode: an array is refused for a single release, and an object is
    // refused for a list.
    UpdateChecker single (releaseConfig ({}));
    UpdateChecker list (releaseConfig ("app-"));

    EXPECT_FALSE (single.parseReleaseAnswer ("[]", false).ok);
    EXPECT_FALSE (single.parseReleaseAnswer ("not json", false).ok);
    EXPECT_FALSE (single.parseReleaseAnswer (R"({"tag_name":"v2.0"})", false).ok);
    // No prefix is configured here, so "release-" is not stripped and the tag does not read as a
    // version.
    EXPECT_FALSE (single.parseReleaseAnswer (R"({"tag_name":"release-1.0.3"})", false).ok);
    EXPECT_FALSE (list.parseReleaseAnswer (R"({"tag_name":"app-1.0.3"})", true).ok);
    EXPECT_FALSE (list.parseReleaseAnswer (R"([{"tag_name":"other-1.0.3"}])", true).ok);
    // The prefix and version are fine, but the one entry is a draft, so nothing is left to pick.
    EXPECT_FALSE (list.parseReleaseAnswer (R"([{"tag_name":"app-1.0.3","draft":true}])", true).ok);
}

TEST (Checker, ClampsTheTimeOut)
{
    // Values outside 1000 to 30000 move to the nearer end, and one inside stays as given.
    for (const auto& [given, used] : { std::pair{ 100, 1000 }, std::pair{ 60000, 30000 }, std::pair{ 5000, 5000 } })
    {
        auto c = siteConfig();
        c.timeoutMs = given;
        UpdateChecker checker (c);
        EXPECT_EQ (checker.getConfig().timeoutMs, used);
    }
}

TEST (Checker, SiteHostAndReleasesPageFollowTheMode)
{
    UpdateChecker site (siteConfig());
    EXPECT_EQ (site.siteHost(), "maker.test");
    EXPECT_EQ (site.releasesPageUrl(), "https://maker.test/marrowind/tonvessel");

    auto badBase = siteConfig();
    // The trailing slash makes hostOfBase refuse the base, so the site host is empty. With the
    // download page cleared as well, the releases page falls back to the base exactly as written.
    badBase.siteBase = "https://maker.test/";
    badBase.siteDownloadPage = {};
    UpdateChecker bad (badBase);
    EXPECT_EQ (bad.siteHost(), "");
    EXPECT_EQ (bad.releasesPageUrl(), "https://maker.test/");

    UpdateChecker service (releaseConfig ({}));
    EXPECT_EQ (service.siteHost(), "github.com");
    EXPECT_EQ (service.releasesPageUrl(), "https://github.com/maker/tonvessel/releases/latest");
}

namespace
{
// A link and whether isOpenableLink lets it go to the browser.
struct OpenableCase
{
    const char* url;
    bool openable;
};

class OpenableLink : public ::testing::TestWithParam<OpenableCase>
{
};
} // namespace

TEST_P (OpenableLink, OnlyPlainHttpsLinksAreHandedToTheBrowser)
{
    EXPECT_EQ (isOpenableLink (GetParam().url), GetParam().openable) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P (Table, OpenableLink,
                          ::testing::Values (OpenableCase{ "https://maker.test/marrowind/tonvessel", true },
                                             OpenableCase{ "https://github.com/a/b/releases/tag/v1.0.3?x=1#y", true },
                                             OpenableCase{ "http://maker.test/", false },
                                             OpenableCase{ "file:///etc/passwd", false },
                                             OpenableCase{ "https://", false }, OpenableCase{ "https:///path", false },
                                             OpenableCase{ "https://maker.test/\"; rm -rf ~; \"", false },
                                             OpenableCase{ "https://maker.test/$(touch x)", false },
                                             OpenableCase{ "https://maker.test/`id`", false },
                                             OpenableCase{ "https://maker.test/a|b", false },
                                             OpenableCase{ "https://maker.test/a\nb", false },
                                             OpenableCase{ "--help", false }, OpenableCase{ "", false }));
