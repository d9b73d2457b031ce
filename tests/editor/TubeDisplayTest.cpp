// The tube pictogram: its box, the glow fill only while on, the outline colour, and the flicker's range.
#include "editor/TubeDisplay.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

using testsupport::near;

namespace
{
constexpr juce::uint32 ink = 0xff9fb0c8u;

juce::Image render (TubeDisplay& t)
{
    return t.createComponentSnapshot (t.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (TubeDisplay, BoxIsCappedAndCentred)
{
    TubeDisplay t;
    t.setSize (48, 44);
    EXPECT_EQ (t.pictogramBox(), juce::Rectangle<float> (3.0f, 8.0f, 42.0f, 28.0f));
    t.setSize (100, 100);
    EXPECT_EQ (t.pictogramBox(), juce::Rectangle<float> (29.0f, 36.0f, 42.0f, 28.0f));
    t.setSize (30, 30); // h = 26 - 12, w = 28 - 4
    EXPECT_EQ (t.pictogramBox(), juce::Rectangle<float> (3.0f, 8.0f, 24.0f, 14.0f));
    t.setSize (10, 10);
    EXPECT_TRUE (t.pictogramBox().isEmpty());
    EXPECT_NO_FATAL_FAILURE (render (t));
}

TEST (TubeDisplay, GlowsOnlyWhileOn)
{
    TubeDisplay t;
    t.setSize (48, 44);
    t.glow = 1.0f;
    // Inside the box, clear of every mark: between the small rings and the large one, low down.
    const juce::Point<int> inside{ 3 + juce::roundToInt (0.48f * 42.0f), 8 + juce::roundToInt (0.88f * 28.0f) };

    EXPECT_EQ (render (t).getPixelAt (inside.x, inside.y).getAlpha(), 0) << "off";

    t.on = true;
    const auto lit = render (t).getPixelAt (inside.x, inside.y);
    EXPECT_TRUE (near (lit, juce::Colour (0xffff7a1eu).withAlpha (0.13f), 2));

    t.glow = 0.5f;
    EXPECT_NEAR (render (t).getPixelAt (inside.x, inside.y).getAlpha(), 0.5 * 0.13 * 255, 1.5);
}

TEST (TubeDisplay, DrawsOutlineRingsAndLegsInItsInk)
{
    TubeDisplay t;
    t.setSize (48, 44);
    const auto image = render (t);
    // Outline's left side at x = 3, the large ring's top at y = 8 + 0.5 h - 0.26 h, the legs below the box.
    const auto outline = image.getPixelAt (3, 22);
    EXPECT_GT (outline.getAlpha(), 100);
    EXPECT_TRUE (near (outline.withAlpha ((juce::uint8)255), juce::Colour (ink), 4));
    const auto ringTop = image.getPixelAt (3 + juce::roundToInt (0.66f * 42.0f), (int)(8 + 0.24f * 28.0f));
    EXPECT_GT (ringTop.getAlpha(), 100);
    EXPECT_GT (image.getPixelAt (3 + juce::roundToInt (0.2f * 42.0f), 37).getAlpha(), 100);
    EXPECT_EQ (image.getPixelAt (24, 38).getAlpha(), 0) << "no leg in the middle";
}

TEST (TubeDisplay, FlickerStaysBetweenHalfAndFull)
{
    TubeDisplay t;
    t.random.setSeed (3);
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        t.advanceGlow();
        low = juce::jmin (low, t.glow);
        high = juce::jmax (high, t.glow);
    }
    EXPECT_FLOAT_EQ (t.phase, 2000.0f);
    EXPECT_GE (low, 0.5f);
    EXPECT_LE (high, 1.0f);
    EXPECT_GT (high - low, 0.1f) << "it flickers";
}
