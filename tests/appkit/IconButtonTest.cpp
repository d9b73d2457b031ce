// The kit's glyph button: glyph alpha per state, the hover fill, the glyph's square placement and its two icons.
#include "appkit/IconButton.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

using marrowind::appkit::IconButton;
using testsupport::maxAlpha;

namespace
{
// JUCE is initialised as a fixture member, so it is up before a test body creates its buttons and
// goes down only after they are destroyed.
class IconButtonPaint : public ::testing::Test
{
protected:
    // Forces the state directly, so hover can be painted without a window or a mouse. The button
    // keeps that state afterwards, and the default argument puts it back to normal on the next
    // call.
    juce::Image snapshot (IconButton& button, juce::Button::ButtonState state = juce::Button::buttonNormal)
    {
        button.setState (state);
        return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (IconButtonPaint, GlyphAlphaFollowsTheState)
{
    IconButton button (IconButton::Icon::FullScreen);
    button.glyphColour = juce::Colours::white;
    button.setSize (40, 40);
    // The glyph area is 24 px, one glyph unit per pixel: the corner mark's leg at x = 8 + 4 is 2 px wide.
    const juce::Rectangle<int> leg{ 11, 14, 2, 6 };

    // At rest the leg has an alpha of about 0.82 * 255 = 209, disabled about 89, and under the
    // mouse the full 255. The tolerance of 2 absorbs rounding.
    EXPECT_NEAR (maxAlpha (snapshot (button), leg), 0.82 * 255, 2);
    EXPECT_EQ (maxAlpha (snapshot (button, juce::Button::buttonOver), leg), 255);
    button.setEnabled (false);
    EXPECT_NEAR (maxAlpha (snapshot (button), leg), 0.35 * 255, 2);

    button.setEnabled (true);
    button.glyphColour = juce::Colours::white.withAlpha (0.5f);
    EXPECT_NEAR (maxAlpha (snapshot (button), leg), 0.5 * 0.82 * 255, 2) << "the colour's own alpha is multiplied";
}

TEST_F (IconButtonPaint, HoverFillsTheInsetRoundedRectangle)
{
    IconButton button (IconButton::Icon::FullScreen);
    // A transparent glyph leaves the hover fill as the only possible ink.
    button.glyphColour = juce::Colours::transparentBlack;
    button.setSize (40, 40);

    EXPECT_EQ (maxAlpha (snapshot (button), button.getLocalBounds()), 0);
    const auto over = snapshot (button, juce::Button::buttonOver);
    // Column 20 is the middle of the top edge, away from the rounded corners, so the fill shows
    // its plain colour: white at alpha 0x1e, or 30 of 255.
    EXPECT_EQ (over.getPixelAt (20, 2).getARGB(), 0x1effffffu);
    EXPECT_EQ (over.getPixelAt (20, 0).getAlpha(), 0) << "inset by 1 px";
    EXPECT_LT (over.getPixelAt (1, 1).getAlpha(), 0x1e) << "rounded corner";

    // An inset of 1 px on each side leaves 2 - 2 = 0 px to fill.
    button.setSize (2, 2);
    EXPECT_EQ (maxAlpha (snapshot (button, juce::Button::buttonOver), button.getLocalBounds()), 0) << "empty fill";
}

TEST_F (IconButtonPaint, GlyphStaysSquareAndCentredInATallButton)
{
    IconButton button (IconButton::Icon::FullScreen);
    button.glyphColour = juce::Colours::white;
    button.setSize (30, 60);
    const auto ink = testsupport::inkOf (snapshot (button), 20);
    // Glyph area 18 x 18 centred at (15, 30); the marks span glyph units 3..21 with the stroke.
    const float scale = 18.0f / 24.0f;
    // The marks cover 21 - 3 = 18 units, so at 0.75 px per unit they measure 13.5 px both ways.
    // The extra height of the button must not stretch them.
    EXPECT_NEAR (ink.width(), 18.0f * scale, 2.0f);
    EXPECT_NEAR (ink.height(), 18.0f * scale, 2.0f);
    EXPECT_NEAR (ink.centreX(), 15.0f, 1.0f);
    EXPECT_NEAR (ink.centreY(), 30.0f, 1.0f);
}

TEST_F (IconButtonPaint, EnterMarksPointOutwardAndExitMarksInward)
{
    IconButton enter (IconButton::Icon::FullScreen), exit (IconButton::Icon::ExitFullScreen);
    for (auto* b : { &enter, &exit })
    {
        b->glyphColour = juce::Colours::white;
        b->setSize (40, 40);
    }
    // Glyph point (4, 4) is pixel (12, 12); (8.5, 8.5) is (16.5, 16.5).
    const juce::Rectangle<int> outerCorner{ 11, 11, 2, 2 }, innerCorner{ 16, 16, 1, 1 };
    // Each icon inks one probe and leaves the other blank, so swapped icons would fail all four
    // checks. The bound of 150 stays well below the resting alpha of about 209 to allow for partly
    // covered pixels.
    EXPECT_GT (maxAlpha (snapshot (enter), outerCorner), 150);
    EXPECT_EQ (maxAlpha (snapshot (enter), innerCorner), 0);
    EXPECT_EQ (maxAlpha (snapshot (exit), outerCorner), 0);
    EXPECT_GT (maxAlpha (snapshot (exit), innerCorner), 150);
}

TEST (IconButtonSetup, IsNamedIconWithAPointingHand)
{
    juce::ScopedJuceInitialiser_GUI juce;
    IconButton button (IconButton::Icon::ExitFullScreen);
    EXPECT_EQ (button.getName(), "icon");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (button.glyphColour, juce::Colour (0xffc0c0c8u));
    // A click alone leaves the toggle state as it was, so the icon cannot be taken to follow
    // clicks by itself.
    EXPECT_FALSE (button.getClickingTogglesState());
}
