// Letter-spaced text: tracking, justification, baseline and the empty text, read from the drawn ink.
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit::chrome;

namespace
{
using testsupport::inkOf;
using testsupport::samePixels;

// The area keeps a margin inside the 300 by 60 image, 20 px at the sides and 10 px above and
// below, so ink that strays out of it is still recorded and measured.
const juce::Rectangle<float> area{ 20.0f, 10.0f, 260.0f, 40.0f };

// Each call paints white on a fresh transparent image, so the alpha alone tells where ink fell and
// two results can be compared pixel by pixel.
juce::Image draw (const juce::String& text, float tracking, juce::Justification justification, float height = 20.0f)
{
    juce::Image image (juce::Image::ARGB, 300, 60, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    drawTracked (g, text, area, chromeFont (height), tracking, justification);
    return image;
}

} // namespace

TEST (DrawTracked, EmptyTextDrawsNothingAndKeepsTheFont)
{
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    juce::Graphics g (image);
    // A 31 px italic differs from the 12 px chrome font in both height and style, so a font left
    // behind by the call would show in the comparison.
    const juce::Font before (31.0f, juce::Font::italic);
    g.setFont (before);
    g.setColour (juce::Colours::white);
    drawTracked (g, {}, image.getBounds().toFloat(), chromeFont (12.0f), 0.1f, juce::Justification::centred);
    EXPECT_EQ (g.getCurrentFont(), before);
    EXPECT_TRUE (inkOf (image).empty());
}

TEST (DrawTracked, TrackingWidensEachGapByHeightTimesTracking)
{
    const auto plain = inkOf (draw ("HHHH", 0.0f, juce::Justification::left));
    const auto tracked = inkOf (draw ("HHHH", 0.25f, juce::Justification::left));
    EXPECT_EQ (tracked.left, plain.left) << "the first glyph stays";
    // Four glyphs have three gaps of 20 * 0.25 = 5 px, so the ink grows by 15 px. The pixel of
    // tolerance covers antialiased edges.
    EXPECT_NEAR ((tracked.right - tracked.left) - (plain.right - plain.left), 20.0f * 0.25f * 3.0f, 1.0f);
}

TEST (DrawTracked, NegativeTrackingCountsAsNone)
{
    EXPECT_TRUE (
        samePixels (draw ("HHHH", -0.3f, juce::Justification::left), draw ("HHHH", 0.0f, juce::Justification::left)));
}

// Centring exposes a spacing counted after the last glyph: 20 * 0.8 = 16 px of it would shift a
// lone "H" left by 8 px.
TEST (DrawTracked, SingleGlyphGetsNoSpacing)
{
    EXPECT_TRUE (
        samePixels (draw ("H", 0.8f, juce::Justification::centred), draw ("H", 0.0f, juce::Justification::centred)));
}

TEST (DrawTracked, JustificationPlacesTheGlyphBox)
{
    // "H" has small side bearings: its ink sits within a few pixels of the glyph box.
    const auto left = inkOf (draw ("HH", 0.1f, juce::Justification::left));
    const auto right = inkOf (draw ("HH", 0.1f, juce::Justification::right));
    const auto centred = inkOf (draw ("HH", 0.1f, juce::Justification::centred));
    // The area runs from x = 20 to x = 280, so the flush-left ink must begin in columns 20 to 23
    // and the flush-right ink must end in columns 276 to 279.
    EXPECT_GE (left.left, (int)area.getX());
    EXPECT_LE (left.left, (int)area.getX() + 3);
    EXPECT_LT (right.right, (int)area.getRight());
    EXPECT_GE (right.right, (int)area.getRight() - 4);
    // The ink bounds name the first and last inked columns, so 1 is added to turn the last column
    // into its outer edge before halving.
    EXPECT_NEAR ((centred.left + centred.right + 1) * 0.5f, area.getCentreX(), 2.0f);

    const auto both = draw ("HH", 0.1f, juce::Justification::left | juce::Justification::right);
    EXPECT_TRUE (samePixels (both, draw ("HH", 0.1f, juce::Justification::right))) << "the right flag wins";
}

TEST (DrawTracked, InkBandIsCentredOnTheArea)
{
    for (auto height : { 12.0f, 20.0f, 31.0f })
    {
        const auto font = chromeFont (height);
        // This centres the box of ascent plus descent, not the ink. With an ascent of 15 and a
        // descent of 5, the baseline lies at 30 + 5 = 35 and the box covers 20 to 40.
        const auto baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) * 0.5f;
        const auto ink = inkOf (draw ("H", 0.0f, juce::Justification::centred, height));
        // "H" stands on the baseline: its last inked row is the one just above it.
        EXPECT_NEAR ((float)ink.bottom + 1.0f, baseline, 1.0f) << height;
    }
}

TEST (DrawTracked, WidthIsTheBoxPlusTheGaps)
{
    const auto font = chromeFont (20.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "A V.", 0.0f, 0.0f);
    // The -1 takes in all glyphs and the flag counts white space, so the space in "A V." is part
    // of the width.
    const auto box = glyphs.getBoundingBox (0, -1, true).getWidth();
    // The space counts as a glyph here too: four characters give three gaps of 2 px, 6 px in all.
    EXPECT_FLOAT_EQ (trackedWidth ("A V.", font, 0.1f), box + 20.0f * 0.1f * 3.0f);
    EXPECT_FLOAT_EQ (trackedWidth ("A V.", font, -1.0f), box);
    EXPECT_FLOAT_EQ (trackedWidth ("", font, 0.1f), 0.0f);

    // A line drawn flush right in exactly that width starts where a flush-left one does.
    juce::Image a (juce::Image::ARGB, 300, 40, true), b (juce::Image::ARGB, 300, 40, true);
    // The strip has no slack, so both justifications must agree. If measuring and drawing counted
    // the gaps differently, the flush-right text would start elsewhere.
    const juce::Rectangle<float> strip{ 10.0f, 0.0f, trackedWidth ("TONE", font, 0.3f), 40.0f };
    {
        juce::Graphics g (a);
        g.setColour (juce::Colours::white);
        drawTracked (g, "TONE", strip, font, 0.3f, juce::Justification::left);
    }
    {
        juce::Graphics g (b);
        g.setColour (juce::Colours::white);
        drawTracked (g, "TONE", strip, font, 0.3f, juce::Justification::right);
    }
    EXPECT_EQ (inkOf (a).left, inkOf (b).left);
    EXPECT_EQ (inkOf (a).right, inkOf (b).right);
}
