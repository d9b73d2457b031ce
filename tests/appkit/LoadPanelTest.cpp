// The DSP report: its rectangles, the exact copied text, RESET and the COPIED label; the badge's colours.
#include "appkit/LoadPanel.h"
#include "appkit/PerfBadge.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include "support/ExternalClipboard.h"

using namespace marrowind::appkit;

namespace
{
// A meter held by the test: what the report reads and what RESET clears.
struct FixedMeter : LoadSource
{
    int stages = 7;
    // Index stageCount() holds the total, after the stages at 0 to stageCount() - 1. Seven stages
    // therefore use eight of the nine entries.
    float means[9]{};
    float worsts[9]{};
    int overrunCount = 0;
    float ring[120]{};
    int pos = 0;
    double rate = 48000.0;
    int block = 512;

    int stageCount() const override { return stages; }
    float mean (int i) const override { return means[i]; }
    float worst (int i) const override { return worsts[i]; }
    int overruns() const override { return overrunCount; }
    int historyLength() const override { return 120; }
    float history (int i) const override { return ring[i]; }
    int historyPos() const override { return pos; }
    double sampleRate() const override { return rate; }
    int blockSize() const override { return block; }
    // Clears the worst values, the overruns and the history, but leaves the means and the history
    // position alone. The reset test relies on exactly this split.
    void resetPeaks() override
    {
        std::fill (std::begin (worsts), std::end (worsts), 0.0f);
        overrunCount = 0;
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    }
};

// The names belong to the meter's stages by position, so their count must match the seven stages
// of FixedMeter.
LoadPanel::Config productConfig()
{
    LoadPanel::Config c;
    c.productName = "Tonvessel";
    c.stages = { "CAB I", "CAB II", "POWER AMP", "CHORUS", "DELAY", "REVERB", "OTHER" };
    return c;
}

class LoadPanelFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    // The test keeps its own pointer to the meter, so it can change the values behind a panel and
    // see what a press did to them.
    std::shared_ptr<FixedMeter> meter = std::make_shared<FixedMeter>();

    void SetUp() override
    {
        // The eighth value is the total. It is 53.5 although the stages add up to 53.0, so a
        // report that summed the stages itself would fail. 3.25 and 0.25 are exact in binary and
        // test how a tie is rounded to one decimal.
        const float m[] = { 3.25f, 2.0f, 40.0f, 0.5f, 0.25f, 6.0f, 1.0f, 53.5f };
        // 100.4 and 100.0 print alike as whole percents, which the colour test needs, while 0.4
        // and 12.6 show rounding down and up.
        const float w[] = { 10.0f, 100.4f, 100.0f, 1.0f, 0.4f, 12.6f, 2.0f, 123.0f };
        std::copy (std::begin (m), std::end (m), meter->means);
        std::copy (std::begin (w), std::end (w), meter->worsts);
        meter->overrunCount = 3;
        meter->pos = 17;
        std::fill (std::begin (meter->ring), std::end (meter->ring), 30.0f);
    }
};
} // namespace

TEST_F (LoadPanelFixture, SevenStagesGiveTheSizeAndRectanglesOfTheReport)
{
    LoadPanel panel (meter, productConfig());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 340, 360));

    const auto l = panel.layout();
    EXPECT_EQ (l.heading, juce::Rectangle<float> (12, 6, 316, 24));
    EXPECT_EQ (l.graph, juce::Rectangle<float> (12, 30, 316, 70));
    EXPECT_EQ (l.rowsTop, 108.0f);
    // Eight rows, seven stages and the total, take 8 * 24 = 192 px, so they end at 108 + 192 =
    // 300, where the overruns line begins.
    EXPECT_EQ (l.rowsTop + 8 * l.rowHeight, 300.0f);
    EXPECT_EQ (l.overruns, juce::Rectangle<float> (12, 300, 316, 26));
    EXPECT_EQ (l.resetButton, juce::Rectangle<float> (12, 328, 90, 26));
    // The copy button ends at the right margin: 340 - 12 - 90 = 238.
    EXPECT_EQ (l.copyButton, juce::Rectangle<float> (238, 328, 90, 26));

    // At 80 px only 80 - 2 * 12 = 56 px lie between the margins, so the buttons shrink to that.
    // With the full 90 px the copy button would start at 80 - 12 - 90 = -22.
    const auto narrow = LoadPanel::layoutFor (80, 360, 7);
    EXPECT_EQ (narrow.resetButton.getWidth(), 56.0f);
    EXPECT_EQ (narrow.copyButton.getX(), 12.0f);
}

TEST_F (LoadPanelFixture, ReportTextIsTheFixedColumnForm)
{
    const auto text = LoadPanel::reportText (*meter, productConfig());
    // Means have one decimal and worst values none, so 12.6 reads 13% and 0.4 reads 0%. The
    // spacing is part of the expected text, because the columns are aligned with blanks alone.
    const juce::String expected = "Tonvessel DSP report  |  48.0 kHz  |  block 512\n"
                                  "STAGE          MEAN    WORST\n"
                                  "CAB I          3.2%      10%\n"
                                  "CAB II         2.0%     100%\n"
                                  "POWER AMP     40.0%     100%\n"
                                  "CHORUS         0.5%       1%\n"
                                  "DELAY          0.2%       0%\n"
                                  "REVERB         6.0%      13%\n"
                                  "OTHER          1.0%       2%\n"
                                  "TOTAL         53.5%     123%\n"
                                  "OVERRUNS 3\n";
    EXPECT_EQ (text, expected);

    meter->rate = 44100.0;
    meter->block = 64;
    auto config = productConfig();
    // The 16-character name is not cut. It pushes the numbers 6 places to the right, as the name
    // column is 10 wide.
    config.stages.set (0, "A-VERY-LONG-NAME");
    const auto lines = juce::StringArray::fromLines (LoadPanel::reportText (*meter, config));
    EXPECT_TRUE (lines[0].endsWith ("44.1 kHz  |  block 64"));
    EXPECT_EQ (lines[2], "A-VERY-LONG-NAME     3.2%      10%");
}

TEST_F (LoadPanelFixture, CopyPutsExactlyTheReportOnTheClipboardAfterAnotherOwner)
{
    testsupport::ExternalClipboard other;
    ASSERT_TRUE (other.available());
    LoadPanel panel (meter, productConfig());
    const auto expected = LoadPanel::reportText (*meter, productConfig());

    // The second round shows that the panel can take the clipboard back after another program has
    // claimed it in between.
    for (int round = 0; round < 2; ++round)
    {
        other.takeOwnership();
        ASSERT_TRUE (other.ownsClipboard());
        panel.mouseDown (testsupport::mouseEvent (panel, panel.layout().copyButton.getCentre()));

        // The claim has reached the server before any message is handled.
        EXPECT_FALSE (other.ownsClipboard());
        // This reads through the other client, so it checks what a foreign program receives. The
        // JUCE read further down checks this process's own view.
        const auto seen = other.read (10000);
        ASSERT_TRUE (seen.has_value());
        EXPECT_EQ (juce::String::fromUTF8 (seen->c_str()), expected);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), expected);
    }
}

TEST_F (LoadPanelFixture, CopiedLabelRunsTwentyFourTicksFromTheLatestPress)
{
    LoadPanel panel (meter, productConfig());
    const auto copy = panel.layout().copyButton.getCentre();
    panel.mouseDown (testsupport::mouseEvent (panel, copy));

    for (int i = 0; i < 10; ++i)
        panel.tick();

    // Ten of the 24 ticks are used up, leaving 14. The next press restarts at 24 instead of adding
    // to the rest, which would give 38.
    EXPECT_EQ (panel.getCopiedTicks(), 14);
    panel.mouseDown (testsupport::mouseEvent (panel, copy));
    EXPECT_EQ (panel.getCopiedTicks(), 24);

    for (int i = 0; i < 24; ++i)
        panel.tick();

    EXPECT_EQ (panel.getCopiedTicks(), 0);
}

TEST_F (LoadPanelFixture, ResetClearsWorstOverrunsAndHistoryButKeepsMeans)
{
    LoadPanel panel (meter, productConfig());
    panel.mouseDown (testsupport::mouseEvent (panel, panel.layout().resetButton.getCentre()));

    // Index 7 is included because the total's worst value must be cleared along with the stages.
    for (int i = 0; i <= 7; ++i)
        EXPECT_EQ (meter->worsts[i], 0.0f);

    EXPECT_EQ (meter->overrunCount, 0);
    EXPECT_EQ (meter->ring[50], 0.0f);
    EXPECT_EQ (meter->means[2], 40.0f);
    EXPECT_EQ (meter->pos, 17);

    // A press between the buttons changes nothing.
    meter->overrunCount = 5;
    // x = 170 lies between the reset button's right edge at 102 and the copy button's left edge at
    // 238, while y = 340 is level with both.
    panel.mouseDown (testsupport::mouseEvent (panel, { 170.0f, 340.0f }));
    EXPECT_EQ (meter->overrunCount, 5);
}

TEST_F (LoadPanelFixture, WorstColourFollowsTheUnroundedValue)
{
    LoadPanel panel (meter, productConfig());
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto config = productConfig();

    // Row 1 (CAB II, worst 100.4) and row 2 (POWER AMP, worst 100.0) both read "100 %".
    const auto hasColour = [&image] (int row, juce::Colour c)
    {
        // Uses the row geometry of the seven-stage layout, which starts at 108 with rows of 24 px,
        // so row 1 covers y = 132 to 155.
        const auto top = 108 + 24 * row;

        // Only the last 52 px before the right margin at 328 are searched, where the worst value
        // stands.
        for (int y = top; y < top + 24; ++y)
            for (int x = 276; x < 328; ++x)
            {
                const auto p = image.getPixelAt (x, y);

                // One matching pixel is enough. Antialiased glyph edges blend with the background,
                // so only the core of a stroke comes within 6 steps of the pure colour in each
                // channel.
                if (std::abs (p.getRed() - c.getRed()) < 6 && std::abs (p.getGreen() - c.getGreen()) < 6 &&
                    std::abs (p.getBlue() - c.getBlue()) < 6 && p.getAlpha() > 200)
                    return true;
            }

        return false;
    };

    EXPECT_TRUE (hasColour (1, config.warning));
    EXPECT_FALSE (hasColour (2, config.warning));
}

TEST (PerfBadge, TextAndColourFollowTheLoad)
{
    EXPECT_EQ (PerfBadge::badgeText (31, 12.5f), "31 smp  12.5%");
    // The limits of 50 and 80 belong to the higher band: 49.9 is still grey and 50.0 already
    // yellow, 79.9 still yellow and 80.0 red.
    EXPECT_EQ (PerfBadge::colourForLoad (49.9f), juce::Colour (0xff70707a));
    EXPECT_EQ (PerfBadge::colourForLoad (50.0f), juce::Colour (0xffe0b020));
    EXPECT_EQ (PerfBadge::colourForLoad (79.9f), juce::Colour (0xffe0b020));
    EXPECT_EQ (PerfBadge::colourForLoad (80.0f), juce::Colour (0xffe06060));
}
