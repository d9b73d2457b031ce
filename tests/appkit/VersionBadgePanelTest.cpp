// The About panel: build stamp, size, links, every release-check state against a local server, and its overlay.
#include "appkit/VersionBadgePanel.h"
#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadge.h"
#include "appkit/VersionBadgeAboutOverlay.h"
#include "appkit/VersionText.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include "support/ExternalClipboard.h"

using namespace marrowind::appkit;
using testsupport::CannedReply;
using testsupport::LocalHttpServer;
using testsupport::pumpUntil;

namespace
{
constexpr int waitLimitMs = 30000;
// C2 B7 is the UTF-8 form of the middle dot. The CharPointer_UTF8 wrapper is needed because a
// plain literal is expected to be ASCII.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// An empty url leaves the field out entirely instead of sending an empty one. The "outdated" flag
// stays false even for a newer version, so a panel that then offers the update shows that the
// versions themselves were compared.
CannedReply answer (const std::string& latest, const std::string& url = "")
{
    CannedReply r;
    r.headers = { "Content-Type: application/json" };
    r.body = R"({"schema":1,"latest":")" + latest + R"(","outdated":false)" +
             (url.empty() ? std::string() : R"(,"url":")" + url + "\"") + "}";
    return r;
}

VersionBadge::Config productLikeConfig()
{
    VersionBadge::Config c;
    c.brand = chrome::BrandInfo{
        "Brambleworth",           "Tonvessel", "tonvessel", "https://brambleworth.com/marrowind/tonvessel",
        "brambleworth-tonvessel", "tonvessel", "",          0xff7c4dff
    };
    // The build stamp shows this address without its query, which is why the two differ in the
    // expected text.
    c.productUrl = "https://brambleworth.com/marrowind/tonvessel?utm_source=tonvessel&utm_medium=plugin";
    c.commit = "cd38ed3";
    c.buildTime = 20261206094529;
    c.os = "Linux";
    c.arch = "x86_64";
    c.builder = "gitea-ci";
    c.distribution = "Freeware";
    c.credits = { { "marrowind-core", "v0.70.0", {}, {}, {} }, { "JUCE", "v7.0.5", {}, {}, {} } };
    return c;
}

// The badge holds a reference to the checker, and the checker reads the settings. The declaration
// order makes them go in the reverse order: badge, checker, settings.
class PanelFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile settingsPath{ ".settings" };
    juce::PropertiesFile settings{ settingsPath.getFile(), juce::PropertiesFile::Options() };
    std::unique_ptr<UpdateChecker> checker;
    std::unique_ptr<VersionBadge> badge;

    // Values a test wants remembered from the start must be in the settings before this call,
    // because the checker's constructor looks at them.
    void make (const juce::String& endpoint, const juce::String& version = "1.0.2",
               VersionBadge::Config config = productLikeConfig())
    {
        UpdateChecker::Config c;
        c.productName = "tonvessel";
        c.currentVersion = version;
        c.settings = [this] { return &settings; };
        c.lastSeenLatestKey = "lastSeenLatest";
        c.lastCheckEpochKey = "lastCheckEpoch";
        c.timeoutMs = 5000;
        c.siteProduct = "brambleworth-tonvessel";
        c.siteBase = "https://maker.test";
        c.siteDownloadPage = "https://maker.test/marrowind/tonvessel";
        c.loopbackEndpoint = endpoint;
        checker = std::make_unique<UpdateChecker> (c);
        badge = std::make_unique<VersionBadge> (*checker, std::move (config), "VST3");
    }

    // Nothing listens on this port, so a check fails without waiting for a slow server and no
    // outside network is needed.
    static juce::String closedEndpoint() { return "http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()); }

    // Runs the check button and waits until the button is enabled again, which the result does.
    static void check (VersionBadge::Panel& panel)
    {
        panel.getCheckButton().onClick();
        // The button has to be disabled at once. If it weren't, the wait below would end
        // immediately and the result would be read before it had arrived.
        EXPECT_FALSE (panel.getCheckButton().isEnabled());
        pumpUntil ([&panel] { return panel.getCheckButton().isEnabled(); }, waitLimitMs);
        // A failed assertion leaves only this helper, so the calling test carries on with its own
        // checks.
        ASSERT_TRUE (panel.getCheckButton().isEnabled());
    }
};

} // namespace

TEST_F (PanelFixture, BuildStampListsRowsDistributionPlatformAndProductPage)
{
    make (closedEndpoint());
    auto panel = VersionBadge::makePanel (*badge);

    // The name column is as wide as the longest name plus two spaces: "marrowind-core" has 14
    // characters, giving 16. "Tonvessel" is therefore followed by 7 spaces and "JUCE" by 12. Only
    // the product row carries the commit, with a g in front, and the build time.
    const auto expected = "Tonvessel       v1.0.2   gcd38ed3  " + buildTimeText (20261206094529) + "\n" +
                          "marrowind-core  v0.70.0\n" + "JUCE            v7.0.5\n" + "Freeware\n" + "VST3" + dot +
                          "Linux x86_64" + dot + "gitea-ci\n" + "https://brambleworth.com/marrowind/tonvessel";
    EXPECT_EQ (panel->getBuildStamp(), expected);
    EXPECT_EQ (panel->getWidth(), 560);
    EXPECT_EQ (panel->getHeight(), 400);
    EXPECT_TRUE (panel->isReleaseBuild());
    // The link takes the platform and format from the configuration in lower case, so "Linux"
    // becomes "linux" and "VST3" becomes "vst3".
    EXPECT_EQ (panel->getDonateLink().getTarget().toString (true),
               "https://brambleworth.com/feed-the-brambleworth?from=tonvessel&platform=linux&format=vst3");
}

TEST_F (PanelFixture, DirtyBuildWithoutGitCommitAndZeroTime)
{
    auto config = productLikeConfig();
    config.dirty = true;
    config.commit = "unknown";
    config.buildTime = 0;
    config.builder = {};
    make (closedEndpoint(), "1.0.2", config);
    auto panel = VersionBadge::makePanel (*badge);
    const auto lines = juce::StringArray::fromLines (panel->getBuildStamp());
    // The word "dirty" takes the place before the commit. The text "unknown" gets no g in front,
    // unlike "gcd38ed3", and a build time of zero is printed as a plain 0.
    EXPECT_EQ (lines[0], "Tonvessel       v1.0.2   dirty  unknown  0");
    EXPECT_EQ (lines[4], "VST3" + dot + "Linux x86_64");
}

TEST_F (PanelFixture, ClickOnTheBuildStampCopiesExactlyItsText)
{
    testsupport::ExternalClipboard other;
    ASSERT_TRUE (other.available());
    make (closedEndpoint());
    auto panel = VersionBadge::makePanel (*badge);
    // Another clipboard owner takes over first, so its loss of ownership after the click shows
    // that the panel really wrote to the system clipboard.
    other.takeOwnership();

    panel->mouseDown (testsupport::mouseEvent (*panel, panel->getBuildStampBox().getCentre().toFloat(),
                                               juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE (panel->isCopiedShown());
    EXPECT_FALSE (other.ownsClipboard());
    // Read from the other owner's side, because JUCE reading back its own text would not show that
    // other programs receive it.
    const auto seen = other.read (10000);
    ASSERT_TRUE (seen.has_value());
    EXPECT_EQ (juce::String::fromUTF8 (seen->c_str()), panel->getBuildStamp());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), panel->getBuildStamp());

    // Outside the box nothing is copied.
    juce::SystemClipboard::copyTextToClipboard ("other");
    panel->mouseDown (
        testsupport::mouseEvent (*panel, { 3.0f, 3.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "other");
}

TEST_F (PanelFixture, CheckThatFindsNothingNewerSaysUpToDate)
{
    LocalHttpServer server (answer ("1.0.2"));
    make (server.baseUrl());
    auto panel = VersionBadge::makePanel (*badge);
    // The label may be visible as long as it is empty, so the two conditions are tested together.
    EXPECT_FALSE (panel->getStatusLabel().isVisible() && panel->getStatusLabel().getText().isNotEmpty());

    check (*panel);
    EXPECT_EQ (panel->getStatusLabel().getText(), "Up to date");
    EXPECT_EQ (panel->getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xff7be29a));
    EXPECT_FALSE (panel->getDownloadLink().isVisible());
}

// The server never answers, so the panel stays in the state between the click and the result and
// can be examined without a race.
TEST_F (PanelFixture, CheckInFlightShowsCheckingAndDisablesTheButton)
{
    CannedReply held;
    held.holdWithoutAnswer = true;
    LocalHttpServer server (held);
    make (server.baseUrl());
    auto panel = VersionBadge::makePanel (*badge);
    panel->getCheckButton().onClick();
    EXPECT_EQ (panel->getStatusLabel().getText(), "Checking for updates");
    EXPECT_TRUE (panel->getStatusLabel().isVisible());
    EXPECT_FALSE (panel->getCheckButton().isEnabled());
    checker.reset(); // cancels the request in flight
}

TEST_F (PanelFixture, NewerReleaseTurnsTheStatusIntoTheDownloadLink)
{
    LocalHttpServer server (answer ("1.0.3", "https://maker.test/dl/1.0.3"));
    make (server.baseUrl());
    auto panel = VersionBadge::makePanel (*badge);
    check (*panel);
    // Label and link exclude each other: when the link is shown, the status text gives way to it.
    EXPECT_FALSE (panel->getStatusLabel().isVisible());
    ASSERT_TRUE (panel->getDownloadLink().isVisible());
    EXPECT_EQ (panel->getDownloadLink().getButtonText(), "Update available: v1.0.3, download");
    EXPECT_EQ (panel->getDownloadLink().getTarget().toString (true), "https://maker.test/dl/1.0.3");
    EXPECT_TRUE (checker->hasUpdate());
}

TEST_F (PanelFixture, PreReleaseBuildOfferedANewerVersionSaysLatestRelease)
{
    LocalHttpServer server (answer ("1.0.4"));
    // The suffix makes this a build that isn't a release, so the offer is worded as the latest
    // release and not as an update.
    make (server.baseUrl(), "1.0.3-beta");
    auto panel = VersionBadge::makePanel (*badge);
    EXPECT_FALSE (panel->isReleaseBuild());
    check (*panel);
    EXPECT_EQ (panel->getDownloadLink().getButtonText(), "Latest release: v1.0.4, download");
    // This answer carries no url, so the link falls back to the configured download page.
    EXPECT_EQ (panel->getDownloadLink().getTarget().toString (true), "https://maker.test/marrowind/tonvessel");
}

TEST_F (PanelFixture, FailedCheckSaysOffline)
{
    make (closedEndpoint());
    auto panel = VersionBadge::makePanel (*badge);
    check (*panel);
    EXPECT_EQ (panel->getStatusLabel().getText(), "Could not check (offline?)");
    EXPECT_EQ (panel->getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xffb0b0b8));
}

TEST_F (PanelFixture, RememberedUpdateShowsFromTheStartAndSurvivesAFailedCheck)
{
    // 1.0.3 is above the running 1.0.2, so the checker's constructor keeps it and the new panel
    // offers it before any check has run.
    settings.setValue ("lastSeenLatest", "1.0.3");
    make (closedEndpoint());
    auto panel = VersionBadge::makePanel (*badge);
    ASSERT_TRUE (panel->getDownloadLink().isVisible());
    EXPECT_EQ (panel->getDownloadLink().getButtonText(), "Update available: v1.0.3, download");

    // The check fails here. The remembered offer must stay, and the offline text must not replace
    // it.
    check (*panel);
    EXPECT_TRUE (panel->getDownloadLink().isVisible());
    EXPECT_FALSE (panel->getStatusLabel().isVisible());
    EXPECT_EQ (panel->getShownLatest(), "1.0.3");
}

TEST_F (PanelFixture, ResultArrivingAfterThePanelAndBadgeAreGoneIsIgnored)
{
    LocalHttpServer server (answer ("1.0.3"));
    make (server.baseUrl());
    auto panel = VersionBadge::makePanel (*badge);
    panel->getCheckButton().onClick();
    // The panel and badge go while the request is still running. The checker survives and finishes
    // it, so its callback must cope with the panel being gone.
    panel.reset();
    badge.reset();

    // The result is delivered (it is remembered in the settings) and finds nothing to call into.
    pumpUntil ([this] { return settings.getValue ("lastSeenLatest") == "1.0.3"; }, waitLimitMs);
    EXPECT_EQ (settings.getValue ("lastSeenLatest"), "1.0.3");
    // Pumps a little longer, so that a callback delivered just after the settings were written
    // would still run inside this test.
    pumpUntil ([] { return false; }, 50);
}

// The checker holds a single callback. The second click replaces the first panel's, so that panel
// keeps its "Checking for updates" text although the shared request has ended.
TEST_F (PanelFixture, ACheckStartedByAnotherPanelDeliversToTheNewestCallbackOnly)
{
    LocalHttpServer server (answer ("1.0.2"));
    make (server.baseUrl());
    auto first = VersionBadge::makePanel (*badge);
    auto second = VersionBadge::makePanel (*badge);
    first->getCheckButton().onClick();
    check (*second);
    EXPECT_EQ (second->getStatusLabel().getText(), "Up to date");
    EXPECT_EQ (first->getStatusLabel().getText(), "Checking for updates");
}

TEST_F (PanelFixture, AutoCheckToggleStoresItsStateInTheSettings)
{
    make (closedEndpoint());
    auto panel = VersionBadge::makePanel (*badge);
    EXPECT_TRUE (panel->getAutoCheckToggle().getToggleState());
    // Setting the state without a notification keeps onClick from running by itself, so the
    // handler runs exactly once, through the call below.
    panel->getAutoCheckToggle().setToggleState (false, juce::dontSendNotification);
    panel->getAutoCheckToggle().onClick();
    // The default is true, so the assertion holds only if false was really stored and not if the
    // key is missing.
    EXPECT_FALSE (settings.getBoolValue ("updateAutoCheck", true));
}

TEST_F (PanelFixture, LinksOpenThroughTheConfiguredOpenerOnly)
{
    settings.setValue ("lastSeenLatest", "1.0.3");
    make (closedEndpoint());
    auto panel = VersionBadge::makePanel (*badge);
    std::vector<juce::String> opened;
    // Replaces the opener, so the click records the address instead of starting a browser.
    panel->openUrl = [&opened] (const juce::URL& u)
    {
        opened.push_back (u.toString (true));
        return true;
    };
    const_cast<marrowind::appkit::VersionBadge::Panel::Link&> (panel->getDownloadLink()).triggerClick();
    // triggerClick posts its click as a message, so nothing has been opened until messages are
    // pumped.
    pumpUntil ([&opened] { return ! opened.empty(); }, waitLimitMs);
    // Only the version was remembered, not a link, so the target is the configured download page.
    EXPECT_EQ (opened, std::vector<juce::String>{ "https://maker.test/marrowind/tonvessel" });
}

TEST_F (PanelFixture, BadgeTooltipAndVersionLabel)
{
    make (closedEndpoint());
    EXPECT_EQ (badge->getTooltip(), "Tonvessel v1.0.2 (VST3). Click for updates");

    auto config = productLikeConfig();
    // A configured name takes precedence over the brand's product name. The version "V2.0" is
    // shown as "v2.0", with a single lower-case v.
    config.name = "Named";
    make (closedEndpoint(), "V2.0", config);
    EXPECT_EQ (badge->getTooltip(), "Named v2.0 (VST3). Click for updates");
}

namespace
{
// Places the badge inside a host that is never put on the desktop. The host belongs to this
// derived class, so it is destroyed before the badge, and JUCE detaches children from a dying
// parent without deleting them.
class OverlayFixture : public PanelFixture
{
protected:
    juce::Component host;

    void SetUp() override
    {
        make (closedEndpoint());
        host.setBounds (0, 0, 900, 600);
        host.addAndMakeVisible (*badge);
        badge->setBounds (10, 10, 60, 30);
    }

    int overlaysOnHost() const
    {
        int n = 0;

        // The badge is a child of the host too, so the cast is needed to count the overlays alone.
        for (auto* c : host.getChildren())
            n += dynamic_cast<VersionBadge::AboutOverlay*> (c) != nullptr ? 1 : 0;

        return n;
    }

    void waitClosed()
    {
        pumpUntil ([this] { return badge->getOverlay() == nullptr; }, waitLimitMs);
    }
};
} // namespace

TEST_F (OverlayFixture, CoversTheHostWithThePanelCentredAndFollowsResizing)
{
    badge->showAbout (&host, VersionBadge::Page::main);
    auto* overlay = badge->getOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());
    auto& panel = overlay->getPanel();
    EXPECT_TRUE (panel.framed);
    EXPECT_TRUE (panel.getCloseButton().isVisible());
    // Centred in 900 by 600: (900 - 560) / 2 is 170 and (600 - 400) / 2 is 100.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (170, 100, 560, 400));

    host.setSize (1200, 500);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1200, 500));
    // After resizing to 1200 by 500 the same sums give 320 and 50, without another call to
    // showAbout.
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (320, 50));

    // Asking again while the overlay is open must not stack a second one on the host.
    badge->showAbout (&host, VersionBadge::Page::main);
    EXPECT_EQ (overlaysOnHost(), 1);
}

TEST_F (OverlayFixture, EscapeClosesAfterTheNextMessageAndModifiedEscapeIsPassedOn)
{
    badge->showAbout (&host, VersionBadge::Page::main);
    auto* overlay = badge->getOverlay();
    // Returning false tells JUCE that the key wasn't used, so it is offered to other components,
    // such as those of the host.
    EXPECT_FALSE (
        overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (badge->getOverlay(), overlay);

    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The overlay is still on the call stack while it handles the key, so closing is put off to a
    // later message. From then on the local pointer must not be used.
    EXPECT_EQ (badge->getOverlay(), overlay) << "not destroyed inside its own key handler";
    waitClosed();
    EXPECT_EQ (badge->getOverlay(), nullptr);
    EXPECT_EQ (overlaysOnHost(), 0);
}

TEST_F (OverlayFixture, ClickOnTheDimmedAreaClosesAndClickOnThePanelDoesNot)
{
    badge->showAbout (&host, VersionBadge::Page::main);
    auto* overlay = badge->getOverlay();
    auto& panel = overlay->getPanel();

    // Both clicks use the point 20, 20, each relative to its own component. This one comes from
    // the panel and must be ignored, while the one below comes from the overlay, outside the panel
    // that starts at 170, 100.
    overlay->mouseDown (testsupport::mouseEvent (panel, { 20.0f, 20.0f }));
    // Closing happens through a later message, so the messages must run before it can be said that
    // the overlay stayed open.
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (badge->getOverlay(), overlay);

    overlay->mouseDown (testsupport::mouseEvent (*overlay, { 20.0f, 20.0f }));
    waitClosed();
    EXPECT_EQ (badge->getOverlay(), nullptr);
}

TEST_F (OverlayFixture, CloseCrossClosesAndTheBadgeGoingFirstIsSafe)
{
    badge->showAbout (&host, VersionBadge::Page::main);
    badge->getOverlay()->getPanel().getCloseButton().onClick();
    waitClosed();
    EXPECT_EQ (badge->getOverlay(), nullptr);

    badge->showAbout (&host, VersionBadge::Page::main);
    badge->getOverlay()->getPanel().getCloseButton().onClick();
    // The badge is destroyed while the close message may still be waiting. That message must find
    // nothing left to act on, and the overlay must leave the host along with the badge.
    badge.reset();
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (overlaysOnHost(), 0);
}

TEST_F (PanelFixture, BadgeDrawsItsVersionGreyOrInTheLinkColourWithTheDot)
{
    make (closedEndpoint());
    badge->setSize (80, 40);
    // Looks for one pixel of exactly this colour. Smoothed edges blend with the background, so the
    // match depends on the text or dot having at least one fully covered pixel.
    const auto hasColour = [] (const juce::Image& image, juce::Colour c)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == c)
                    return true;

        return false;
    };

    auto plain = badge->createComponentSnapshot (badge->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (hasColour (plain, juce::Colour (0xff8a8a92)));
    EXPECT_FALSE (hasColour (plain, badge->getConfig().highlightColour));

    // Nothing tells the badge about this change. The next snapshot must differ because painting
    // asks for the current state each time.
    settings.setValue ("lastSeenLatest", "1.0.3");
    auto marked = badge->createComponentSnapshot (badge->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (hasColour (marked, badge->getConfig().linkColour));
    EXPECT_TRUE (hasColour (marked, badge->getConfig().highlightColour));
}
