// The version stamp: its texts, the dot that follows a remembered release, its width and its click.
#include "appkit/VersionStamp.h"
#include "appkit/UpdateChecker.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/DrawTracked.h"

#include "support/ImageProbe.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit;

namespace
{
// The members are built in declaration order and destroyed in reverse. The JUCE initialiser
// therefore outlives the settings, and the temporary file exists before the settings object takes
// its path. Keep that order when adding members.
class StampFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile settingsPath{ ".settings" };
    juce::PropertiesFile settings{ settingsPath.getFile(), juce::PropertiesFile::Options() };

    // The settings callback captures the fixture, so a checker must not outlive it; the tests hold
    // theirs as locals. The key named here is the one the tests write to and remove from
    // `settings` by hand to set up or forget a remembered release.
    std::unique_ptr<UpdateChecker> makeChecker (const juce::String& version)
    {
        UpdateChecker::Config c;
        c.currentVersion = version;
        c.settings = [this] { return &settings; };
        c.lastSeenLatestKey = "lastSeenLatest";
        return std::make_unique<UpdateChecker> (c);
    }
};

// Counts the layouts the stamp asks of its parent.
struct CountingParent : juce::Component
{
    // The tests never give this parent a size, so the count can only rise when something asks it
    // for a layout by calling resized() itself.
    int layouts = 0;
    void resized() override { ++layouts; }
};

} // namespace

TEST_F (StampFixture, TextsOfTheVersionAndFormat)
{
    auto checker = makeChecker ("1.0.2");
    VersionStamp stamp (*checker, "VST3");
    EXPECT_EQ (stamp.getShortText(), "v1.0.2");
    // The two escaped bytes are the UTF-8 form of the middle dot. CharPointer_UTF8 is needed
    // because a juce::String built from a plain char pointer expects ASCII.
    EXPECT_EQ (stamp.getLongText(), juce::String (juce::CharPointer_UTF8 ("v1.0.2 \xc2\xb7 VST3")));
    EXPECT_FALSE (stamp.isUpdateShown());
    EXPECT_EQ (stamp.getTooltip(), "Version, build stamp and updates");
}

TEST_F (StampFixture, ARememberedReleaseShowsTheDotOnTheNextPollWithoutMovingTheText)
{
    auto checker = makeChecker ("1.0.2");
    CountingParent parent;
    // Declared after the parent, so the stamp is destroyed first and leaves the parent while that
    // still exists.
    VersionStamp stamp (*checker, "Standalone");
    stamp.tracking = 0.06f;
    parent.addAndMakeVisible (stamp);
    // The text width is measured after the tracking is set, since tracking widens it. The extra 15
    // px is the left margin that the dot needs.
    const auto width = (int)std::round (stamp.getIdealWidth (stamp.getLongText())) + 15;
    stamp.setBounds (0, 0, width, 20);
    // Taken after the child is added and placed, so only layouts caused by the polls are counted.
    const auto layoutsBefore = parent.layouts;

    stamp.poll();
    EXPECT_EQ (parent.layouts, layoutsBefore) << "no change, no layout";

    // Writing the setting changes nothing on the stamp by itself; the next poll compares 1.0.3
    // with the running 1.0.2 and shows the dot.
    settings.setValue ("lastSeenLatest", "1.0.3");
    stamp.poll();
    EXPECT_TRUE (stamp.isUpdateShown());
    EXPECT_EQ (stamp.getTooltip(), "A newer release is available. Click for version and updates");
    // The change asks for exactly one layout, and the stamp keeps its width and its long text.
    EXPECT_EQ (parent.layouts, layoutsBefore + 1);
    EXPECT_EQ (stamp.getWidth(), width);
    EXPECT_EQ (stamp.chosenText(), stamp.getLongText());

    // The dot stands 9 px left of the text's left edge, in the 15 px margin.
    const auto textLeft = width - (int)std::round (stamp.getIdealWidth (stamp.getLongText()));
    // The text is right-aligned, so its left edge is at 15 and the dot at 15 - 9 = 6. In a height
    // of 20 the 6 px dot is centred at y = (20 - 6) / 2 = 7.
    EXPECT_EQ (stamp.dotArea(), juce::Rectangle<float> ((float)textLeft - 9.0f, 7.0f, 6.0f, 6.0f));
    EXPECT_GE (stamp.dotArea().getX(), 0.0f);

    // Forgetting the release has to work through poll() as well, and it leaves an empty dot area.
    settings.removeValue ("lastSeenLatest");
    stamp.poll();
    EXPECT_FALSE (stamp.isUpdateShown());
    EXPECT_TRUE (stamp.dotArea().isEmpty());
}

TEST_F (StampFixture, BuiltWithARememberedReleaseShowsTheDotFromTheStart)
{
    settings.setValue ("lastSeenLatest", "2.0.0");
    auto checker = makeChecker ("1.0.2-beta");
    // No poll follows, so the stamp must read the remembered release while it is being built.
    VersionStamp stamp (*checker, "CLAP");
    EXPECT_TRUE (stamp.isUpdateShown());
    // The short text is cut at the dash, and the plus marks a version that is more than three
    // plain numbers.
    EXPECT_EQ (stamp.getShortText(), "v1.0.2+");
    EXPECT_EQ (stamp.getTooltip(), "A newer release is available. Click for version and updates");
}

TEST_F (StampFixture, ANarrowStampShowsOnlyTheVersion)
{
    auto checker = makeChecker ("1.0.2");
    VersionStamp stamp (*checker, "VST3");
    // The cast rounds down and one more pixel is taken off, so the long text cannot fit and the
    // short one is chosen.
    stamp.setBounds (0, 0, (int)stamp.getIdealWidth (stamp.getLongText()) - 1, 20);
    EXPECT_EQ (stamp.chosenText(), "v1.0.2");
    // Rounded up, the width is the smallest whole number of pixels that holds the long text.
    stamp.setBounds (0, 0, (int)std::ceil (stamp.getIdealWidth (stamp.getLongText())), 20);
    EXPECT_EQ (stamp.chosenText(), stamp.getLongText());
}

TEST_F (StampFixture, WidthIsTheDrawnTextWithItsTracking)
{
    auto checker = makeChecker ("1.0.2");
    VersionStamp stamp (*checker, "VST3");
    stamp.typeface = chrome::chromeTypeface();
    const auto inkAt = [&stamp] (float tracking)
    {
        // Tracking is set before the snapshot, and 300 px leaves the long text enough room, so the
        // ink belongs to the same text that is measured below.
        stamp.tracking = tracking;
        stamp.setBounds (0, 0, 300, 20);
        return testsupport::inkOf (stamp.createComponentSnapshot (stamp.getLocalBounds(), true, 1.0f), 30);
    };

    // The measured width is the drawn one, within the glyphs' side bearings.
    for (auto tracking : { 0.0f, 0.06f, 0.5f })
        {
        const auto ink = inkAt (tracking);
        EXPECT_NEAR (stamp.getIdealWidth (stamp.getLongText()), (float)ink.width(), 3.0f) << tracking;
    }

    // Tracking 0.5 at 11 px puts 5.5 px into each of the five gaps of v1.0.2.
    stamp.tracking = 0.5f;
    const auto wide = stamp.getIdealWidth ("v1.0.2");
    // A single glyph has no gap after it, so tracking must not change its width. It is measured
    // here at 0.5 and compared below with the width at zero.
    const auto single = stamp.getIdealWidth ("v");
    stamp.tracking = 0.0f;
    EXPECT_NEAR (wide - stamp.getIdealWidth ("v1.0.2"), 27.5f, 0.01f);
    EXPECT_NEAR (single, stamp.getIdealWidth ("v"), 1e-3f);
}

TEST_F (StampFixture, AClickCountsOnlyWhenReleasedInside)
{
    auto checker = makeChecker ("1.0.2");
    VersionStamp stamp (*checker, "VST3");
    stamp.setBounds (0, 0, 100, 20);
    int clicks = 0;
    stamp.onClick = [&clicks] { ++clicks; };
    // x = 120 lies outside the 100 px width. No press is sent before either release, so the place
    // of the release alone decides.
    stamp.mouseUp (testsupport::mouseEvent (stamp, { 120.0f, 5.0f }));
    EXPECT_EQ (clicks, 0);
    stamp.mouseUp (testsupport::mouseEvent (stamp, { 50.0f, 5.0f }));
    EXPECT_EQ (clicks, 1);
}
