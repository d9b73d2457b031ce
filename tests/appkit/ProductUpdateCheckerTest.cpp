// The product's release-check configuration and its bookkeeping in the shared preferences.
#include "appkit/ProductUpdateChecker.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

using marrowind::appkit::hostOfBase;

// Pins the update settings this product ships with and follows them through a checker into the
// shared preferences. makeUpdateDefaults gives the fixed values, and updateConfig ties them to a
// preferences object that the checker then reads and writes. Tests that touch preferences create a
// TempHome before calling AppPreferences::shared(). Results are checked in memory and, where
// saving matters, again through a separate PropertiesFile on the same path.
TEST (ProductUpdateConfig, DefaultsAskTheMakerSiteForThisProduct)
{
    const auto c = kestrune::makeUpdateDefaults ("1.0.2");
    EXPECT_EQ (c.productName, "tonvessel");
    EXPECT_EQ (c.currentVersion, "1.0.2");
    EXPECT_EQ (c.siteProduct, "brambleworth-tonvessel");
    EXPECT_EQ (c.siteBase, juce::String ("https://") + marrowind::appkit::hosts::makerSite);
    // hostOfBase gives an empty string for a base it refuses, so this fails if the site constant
    // gains a slash, a port or a capital letter.
    EXPECT_TRUE (hostOfBase (c.siteBase).isNotEmpty());
    EXPECT_EQ (c.siteDownloadPage, c.siteBase + "/marrowind/tonvessel");
    EXPECT_TRUE (c.repo.isEmpty());
    EXPECT_TRUE (c.tagPrefix.isEmpty());
    EXPECT_EQ (c.autoCheckKey, "updateAutoCheck");
    // One day: 24 * 60 * 60 * 1000 milliseconds.
    EXPECT_EQ (c.intervalMs, 86400000);
    EXPECT_EQ (c.timeoutMs, 5000);
    EXPECT_FALSE (static_cast<bool> (c.requestFactory));
    EXPECT_TRUE (c.loopbackEndpoint.isEmpty());
}

TEST (ProductUpdateConfig, RequestGoesOverHttpsToTheMakerSite)
{
    testsupport::TempHome home;
    auto prefs = kestrune::AppPreferences::shared();
    auto config = kestrune::updateConfig ("1.0.2", *prefs);
    juce::String url, headers;
    // Records what would be sent and returns a null pointer, so no request object exists to reach
    // the network. The captured strings are declared before the checker and so outlive its copy of
    // this callback.
    config.requestFactory = [&] (const juce::URL& u, const juce::String& h, int)
    {
        // True keeps the query parameters in the text, which the comparison below needs.
        url = u.toString (true);
        headers = h;
        return std::unique_ptr<marrowind::appkit::UpdateChecker::Request>();
    };
    kestrune::UpdateChecker checker (config);
    // The strings are compared right after this call, with no message loop in between, so the test
    // relies on the factory being called before check() returns.
    checker.check();

    EXPECT_EQ (url, juce::String ("https://") + marrowind::appkit::hosts::makerSite +
                        "/api/latest?product=brambleworth-tonvessel&v=1.0.2");
    EXPECT_EQ (headers, "User-Agent: tonvessel-UpdateChecker\r\nAccept: application/json");
    EXPECT_EQ (checker.releasesPageUrl(), config.siteBase + "/marrowind/tonvessel");
}

TEST (ProductUpdateConfig, KeysLiveInTheSharedPreferencesFile)
{
    testsupport::TempHome home;
    auto prefs = kestrune::AppPreferences::shared();
    const auto config = kestrune::updateConfig ("1.0.2", *prefs);
    // Stops the test here if no accessor was set, since the next line calls it.
    ASSERT_TRUE (static_cast<bool> (config.settings));
    // Compares pointers: the checker must work on the very settings object the preferences own,
    // not on a second one for the same file.
    EXPECT_EQ (config.settings(), prefs->getUserSettings());
    EXPECT_EQ (config.lastSeenLatestKey, "lastSeenLatest");
    EXPECT_EQ (config.lastCheckEpochKey, "lastCheckEpoch");
    EXPECT_EQ (config.autoCheckKey, "updateAutoCheck");
}

namespace
{
// A version left in the settings file and whether it survives the start of a checker running as
// 1.0.2.
struct StaleCase
{
    const char* remembered;
    bool kept;
};

class ProductRememberedVersion : public ::testing::TestWithParam<StaleCase>
{
};
} // namespace

TEST_P (ProductRememberedVersion, ConstructionDropsVersionsNotAbove102)
{
    testsupport::TempHome home;
    {
        // Written by another process: the checker reloads the file before it reads it.
        home.settingsFile().getParentDirectory().createDirectory();
        // Lives in its own scope, so this writer is gone before the preferences and the checker
        // start.
        juce::PropertiesFile other (home.settingsFile(), juce::PropertiesFile::Options());
        other.setValue ("lastSeenLatest", GetParam().remembered);
        // Saves explicitly so that a failed write stops the test, rather than passing for a
        // dropped version in the rows that expect none.
        ASSERT_TRUE (other.saveIfNeeded());
    }

    auto prefs = kestrune::AppPreferences::shared();
    kestrune::UpdateChecker checker (kestrune::updateConfig ("1.0.2", *prefs));

    EXPECT_EQ (checker.hasUpdate(), GetParam().kept);
    EXPECT_EQ (prefs->getUserSettings()->containsKey ("lastSeenLatest"), GetParam().kept);

    // A fresh reader shows that the removal was saved and did not just happen in memory.
    juce::PropertiesFile onDisk (home.settingsFile(), juce::PropertiesFile::Options());
    EXPECT_EQ (onDisk.containsKey ("lastSeenLatest"), GetParam().kept);
}

// The running version itself is the edge: 1.0.2 is dropped because it is no longer an update, and
// 1.0.3 stays.
INSTANTIATE_TEST_SUITE_P (Table, ProductRememberedVersion,
                          ::testing::Values (StaleCase{ "1.0.1", false }, StaleCase{ "1.0.2", false },
                                             StaleCase{ "1.0.3", true }));

TEST (ProductUpdateChecker, CheckFromOneProcessorIsSeenByAnother)
{
    // Declared first so that it is destroyed last: the checkers and the message pump below run
    // while JUCE is initialised.
    juce::ScopedJuceInitialiser_GUI juceInit;
    testsupport::TempHome home;
    testsupport::CannedReply reply;
    reply.body = R"({"schema":1,"latest":"1.0.3","outdated":true})";
    testsupport::LocalHttpServer server (reply);

    auto prefsA = kestrune::AppPreferences::shared();
    auto prefsB = kestrune::AppPreferences::shared();
    auto configA = kestrune::updateConfig ("1.0.2", *prefsA);
    // Points checker a alone at the local server. Checker b keeps the normal configuration and is
    // not asked to check, so what it learns must come through the preferences.
    configA.loopbackEndpoint = server.baseUrl();
    kestrune::UpdateChecker a (configA);
    kestrune::UpdateChecker b (kestrune::updateConfig ("1.0.2", *prefsB));
    // The baseline: without it, a version remembered from before could pass for the result of the
    // check.
    EXPECT_FALSE (b.hasUpdate());

    std::optional<marrowind::appkit::UpdateChecker::Result> result;
    a.checkNow ([&] (auto r) { result = r; });
    // The result arrives through a callback, so the loop has to run until it is filled in; the
    // limit keeps a lost callback from hanging the test.
    testsupport::pumpUntil ([&] { return result.has_value(); }, 30000);

    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->newer);
    // The reply carries no url member, so the result falls back to the configured download page.
    EXPECT_EQ (result->url, configA.siteDownloadPage);
    EXPECT_TRUE (b.hasUpdate());
    EXPECT_TRUE (prefsB->getUserSettings()->containsKey ("lastCheckEpoch"));

    juce::PropertiesFile onDisk (home.settingsFile(), juce::PropertiesFile::Options());
    EXPECT_EQ (onDisk.getValue ("lastSeenLatest"), "1.0.3");
}
