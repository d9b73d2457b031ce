// The small buttons: block switch words, tube-class pictures, and the settings cog with its hole.
#include "editor/BlockSwitch.h"
#include "editor/IconButton.h"
#include "editor/KestruneLookAndFeel.h"
#include "editor/TubeClassButton.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

using testsupport::inkOf;
using testsupport::maxAlpha;

namespace
{
// Paints small buttons off screen and checks the result through single pixels or through the
// bounds of the inked area. Each test sets size, colours and state first, then takes a snapshot at
// scale 1, so one image pixel is one component unit and the expected positions can be worked out
// from the layout. A snapshot holds only the state at the moment it is taken, so a fresh one
// follows each change of toggle or enablement.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (BlockSwitch, WordColourFollowsStateHoverAndEnablement)
{
    // Off, the word is grey and the tick colour plays no part; on, the tick colour replaces it.
    // The brightening differs too: 0.45 on the grey, 0.15 on the tick colour.
    BlockSwitch s;
    s.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff4dd0e1u));
    EXPECT_EQ (s.wordColour (false, false).getARGB(), 0xff6c6c76u);
    EXPECT_EQ (s.wordColour (true, false), juce::Colour (0xff6c6c76u).brighter (0.45f));
    s.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (s.wordColour (false, false).getARGB(), 0xff4dd0e1u);
    EXPECT_EQ (s.wordColour (false, true), juce::Colour (0xff4dd0e1u).brighter (0.15f));
    s.setEnabled (false);
    // 0x80 is 128 of 255, half opacity. The switch is still on here, so disabling fades the word
    // without needing it to be off.
    EXPECT_EQ (s.wordColour (false, false).getAlpha(), 0x80);
    EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (BlockSwitch, DrawsOnlyItsWordFlushLeft)
{
    BlockSwitch s;
    s.setButtonText ("DELAY");
    s.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff62d2a2u));
    s.setToggleState (true, juce::dontSendNotification);
    s.setSize (120, 24);
    const auto image = snapshot (s);
    const auto ink = inkOf (image);
    EXPECT_LE (ink.left, 2);
    EXPECT_NEAR (ink.centreY(), 12.0f, 2.0f);
    // Has to match the face, height and weight the switch draws with, or the measured width would
    // not fit the ink.
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::bold);
    EXPECT_NEAR (ink.width(), font.getStringWidthFloat ("DELAY"), 3.0f);
    EXPECT_EQ (image.getPixelAt (ink.right + 3, 12).getAlpha(), 0) << "no tick box";
}

TEST (TubeClassButton, DrawsItsTubesSideBySideCentred)
{
    // Declared before the buttons, so it is destroyed after them.
    KestruneLookAndFeel look;
    kestrune::ui::TubeClassButton one, two;
    one.tubeCount = 1;
    two.tubeCount = 2;
    for (auto* b : { &one, &two })
    {
        b->setLookAndFeel (&look);
        b->setSize (100, 66); // t = 0.5: each tube 32 px wide, 60 px high
        // Background and outline are made transparent so that the ink bounds measure the tubes
        // alone; a filled background would stretch them to the whole button.
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    }
    const auto inkOne = inkOf (snapshot (one)), inkTwo = inkOf (snapshot (two));
    // Envelope from x = 9.5 to 54.5 design units, pins to y = 120, top at 12: stroke 2 px around.
    EXPECT_NEAR (inkOne.centreX(), 50.0f, 1.5f);
    // 22.5 px of envelope plus 2 px of stroke gives 24.5 px.
    EXPECT_NEAR (inkOne.width(), 45.0f * 0.5f + 2.0f, 2.0f);
    // A 60 px tube in 66 px leaves 3 px above; 6 px down to the envelope, less 1 px of stroke,
    // puts the top at 8.
    EXPECT_NEAR (inkOne.top, 3.0f + 12.0f * 0.5f - 1.0f, 1.0f);
    EXPECT_NEAR (inkOne.bottom, 3.0f + 60.0f, 1.5f);
    EXPECT_NEAR (inkTwo.centreX(), 50.0f, 1.5f);
    // The second tube sits one 64-unit cell further right, which is 32 px: 32 + 22.5 + 2 = 56.5 px
    // in all.
    EXPECT_NEAR (inkTwo.width(), 64.0f * 0.5f + 45.0f * 0.5f + 2.0f, 2.0f);

    one.tubeCount = 0;
    EXPECT_TRUE (inkOf (snapshot (one)).empty());
    one.setLookAndFeel (nullptr);
    two.setLookAndFeel (nullptr);
}

TEST (TubeClassButton, GlowsWhenOnAndHalvesItsInkWhenDisabled)
{
    KestruneLookAndFeel look;
    kestrune::ui::TubeClassButton b;
    b.setLookAndFeel (&look);
    b.setSize (100, 66);
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // The on state has its own background colour, which would otherwise cover the glass and pass
    // for a glow.
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // White in both states, so a red surplus in the lit pixel has to come from the glow and not
    // from the ink.
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // Inside the glass beside the plate, at design (20, 60).
    const auto glass = b.tubeTransform (0);
    const auto p = juce::Point<float> (20.0f, 60.0f).transformedBy (glass).toInt();
    EXPECT_EQ (snapshot (b).getPixelAt (p.x, p.y).getAlpha(), 0);
    b.setToggleState (true, juce::dontSendNotification);
    const auto lit = snapshot (b).getPixelAt (p.x, p.y);
    EXPECT_GT (lit.getAlpha(), 40);
    EXPECT_GT (lit.getRed(), lit.getBlue()) << "warm";

    // Back to off, so that the glow adds nothing to the plate's alpha in the two readings that
    // follow.
    b.setToggleState (false, juce::dontSendNotification);
    const auto plate = juce::Point<float> (32.0f, 60.0f).transformedBy (glass).toInt();
    EXPECT_EQ (snapshot (b).getPixelAt (plate.x, plate.y).getAlpha(), 255);
    b.setEnabled (false);
    EXPECT_NEAR (snapshot (b).getPixelAt (plate.x, plate.y).getAlpha(), 128, 1);
    b.setLookAndFeel (nullptr);
}

TEST (SettingsButton, CogHasAHoleAndDimsWhenDisabled)
{
    IconButton cog;
    cog.glyphColour = juce::Colours::white;
    cog.setSize (40, 40);
    EXPECT_EQ (cog.getName(), "icon");
    auto image = snapshot (cog);
    // Glyph area 24 px at 8, 8: centre (20, 20) is the hole, (20 + 9, 20) lies on the ring.
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    // The glyph colour is opaque, so the alpha read is the button's own factor: 209 when enabled,
    // 89 when disabled.
    EXPECT_NEAR (image.getPixelAt (28, 20).getAlpha(), 0.82 * 255, 2);
    cog.setEnabled (false);
    image = snapshot (cog);
    EXPECT_NEAR (image.getPixelAt (28, 20).getAlpha(), 0.35 * 255, 2);
}

TEST (SettingsButton, CogStaysRoundInAWideButton)
{
    IconButton cog;
    cog.glyphColour = juce::Colours::white;
    cog.setSize (80, 30);
    const auto ink = inkOf (snapshot (cog), 20);
    // Inset 6 px: an 18 px square centred at (40, 15); the teeth reach 10.5 of 12 glyph units.
    EXPECT_NEAR (ink.width(), ink.height(), 1);
    // 21 of 24 units across 18 px is 15.75 px; the 80 px width must not stretch it.
    EXPECT_NEAR (ink.width(), 18.0f * 21.0f / 24.0f, 1.5f);
    EXPECT_NEAR (ink.centreX(), 40.0f, 1.0f);
    EXPECT_NEAR (ink.centreY(), 15.0f, 1.0f);
}
