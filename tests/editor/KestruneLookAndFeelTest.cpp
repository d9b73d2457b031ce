// The product look-and-feel: fader and knob layouts, the knob's value arc, tick boxes and the button fills.
#include "editor/KestruneLookAndFeel.h"
#include "editor/FallbackFonts.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

using testsupport::samePixels;

namespace
{
// Measures the look-and-feel on real JUCE controls in three ways: it asks for slider layouts,
// calls drawing methods straight onto an image, and takes component snapshots. The fixture owns
// one KestruneLookAndFeel, which make() attaches to a control before sizing it. Controls carry
// options as named properties, such as faderWidth or valueInside, so a test sets them before the
// layout or paint that depends on them. Where the result should equal the stock look,
// LookAndFeel_V4 supplies the reference instead of fixed numbers.
class LookAndFeelTest : public ::testing::Test
{
protected:
    // Passes no ownership: the component refers to the fixture's look and comes back by the same
    // reference, with its concrete type kept.
    template <typename C> C& make (C& c, int w, int h)
    {
        c.setLookAndFeel (&look);
        c.setSize (w, h);
        return c;
    }

    // At scale 1 an image pixel equals a component unit, so probes use component coordinates.
    // Parts that a non-opaque component leaves unpainted stay transparent, which the alpha checks
    // rely on.
    static juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    // Declared before the components of each test, so it outlives them.
    KestruneLookAndFeel look;
};

// Asks through the slider's own look, so it also proves that make() attached one. The layout is
// computed anew on each call and follows properties changed since the last.
juce::Slider::SliderLayout layoutOf (juce::Slider& s)
{
    return s.getLookAndFeel().getSliderLayout (s);
}
} // namespace

TEST_F (LookAndFeelTest, FaderTakesItsWidthAtTheChosenEdgeAndTheTextBoxTheFullWidth)
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 18);
    make (fader, 60, 200);
    fader.getProperties().set ("faderWidth", 24);

    // The qualified name skips the virtual override and gives the stock layout of the same slider,
    // so the checks can show that just x and width differ.
    const auto base = look.juce::LookAndFeel_V4::getSliderLayout (fader);
    auto layout = layoutOf (fader);
    // The box was asked to be 40 wide but gets the fader's full 60; its y and height stay stock.
    EXPECT_EQ (layout.textBoxBounds, base.textBoxBounds.withX (0).withWidth (60));
    EXPECT_EQ (layout.sliderBounds, base.sliderBounds.withWidth (24));

    fader.getProperties().set ("faderAtRight", true);
    layout = layoutOf (fader);
    // 60 - 24 = 36: the strip moves to the right edge and keeps its width.
    EXPECT_EQ (layout.sliderBounds.getX(), 36);
    EXPECT_EQ (layout.sliderBounds.getRight(), base.sliderBounds.getRight());
    EXPECT_EQ (layout.sliderBounds.getY(), base.sliderBounds.getY());
    EXPECT_EQ (layout.sliderBounds.getHeight(), base.sliderBounds.getHeight());
}

// One case: the knob's size and the text box rectangle expected for it.
struct KnobBox
{
    int w, h;
    juce::Rectangle<int> textBox;
};

// Uses WithParamInterface and not TestWithParam, because LookAndFeelTest already derives from
// ::testing::Test and a second copy of that base would clash.
class KnobTextBox : public LookAndFeelTest, public ::testing::WithParamInterface<KnobBox>
{
};

TEST_P (KnobTextBox, SitsInTheMiddleOfTheKnob)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    make (knob, GetParam().w, GetParam().h);
    knob.getProperties().set ("valueInside", true);
    const auto layout = layoutOf (knob);
    // With valueInside the box lies over the knob, so the knob gives up no strip for it.
    EXPECT_EQ (layout.sliderBounds, knob.getLocalBounds());
    EXPECT_EQ (layout.textBoxBounds, GetParam().textBox);
}

// The widths fit a radius of half the shorter side less 12, minus 2: 60 gives 22, 56 gives 20 and
// 12 gives -2, where the width stops at 0 instead of going negative. The height stays 16, centred:
// (60 - 16) / 2 = 22, and (12 - 16) / 2 = -2 puts the smallest box above the knob.
INSTANTIATE_TEST_SUITE_P (Sizes, KnobTextBox,
                          ::testing::Values (KnobBox{ 60, 60, { 13, 22, 35, 16 } }, // round (22 * 1.6) = 35
                                             KnobBox{ 80, 56, { 24, 20, 32, 16 } }, // round (20 * 1.6) = 32
                                             KnobBox{ 12, 12, { 6, -2, 0, 16 } })); // too small: no width

TEST_F (LookAndFeelTest, InsideTextBoxIsBoldThirteenAndLetsClicksThrough)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // Set before make(), since a slider creates its text box label when its look changes, and
    // font, border and mouse rules are given to the label then.
    knob.getProperties().set ("valueInside", true);
    make (knob, 60, 60);
    // Makes the slider replace its label once more, so the search for the box has to come after
    // this call; a pointer taken earlier would dangle.
    knob.lookAndFeelChanged();

    juce::Label* box = nullptr;
    for (auto* child : knob.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            box = l;
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->getFont().isBold());
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
    EXPECT_EQ (box->getBorderSize(), juce::BorderSize<int> (0, 1, 0, 1));
    // Both start as true so that a label still accepting clicks, or a call that wrote nothing,
    // fails the checks.
    bool self = true, children = true;
    box->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    // The same rectangle as the 60 x 60 case of KnobTextBox, here read from the laid-out child and
    // not from the layout call.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (13, 22, 35, 16));
}

TEST_F (LookAndFeelTest, KnobDrawsTrackAndValueArcs)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // Angles run clockwise from the top. The value 0.5 lies at (1.25 + 2.75) / 2 = 2 pi, so the
    // value arc ends straight up, and the point on the right, at 2.5 pi, still shows the track.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.getProperties().set ("unit", "dB"); // keeps the centre text off the arc's probes
    make (knob, 80, 80);
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);

    // Area 68 x 68 at 6, 6: r = 32 around (40, 40). Half way is straight up; three quarters is to the right.
    auto image = snapshot (knob);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (40, 8), juce::Colours::red));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (72, 40), juce::Colour (KestruneLookAndFeel::track)));

    // The value is unchanged, so the same pixel still lies on the value arc and shows its disabled
    // colour.
    knob.setEnabled (false);
    image = snapshot (knob);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (40, 8), juce::Colour (KestruneLookAndFeel::valueDisabled)));
}

TEST_F (LookAndFeelTest, KnobWithoutTextBoxWritesItsValueInTheCentre)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 10.0, 1.0);
    knob.setValue (7.0);
    make (knob, 80, 80);
    // The crop reaches about 21 px from the centre at its corners, well inside the arc's radius of
    // 32, so no arc stroke gets in. The filter keeps bright, nearly colourless pixels, which is
    // how the value text appears.
    const auto ink = testsupport::inkWhere (snapshot (knob).getClippedImage ({ 25, 25, 30, 30 }), [] (juce::Colour c)
                                            { return c.getBrightness() > 0.7f && c.getSaturation() < 0.1f; });
    EXPECT_FALSE (ink.empty());

    juce::Slider boxed (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    boxed.getProperties().set ("valueInside", true);
    make (boxed, 80, 80);
    boxed.setTextBoxIsEditable (false);
    boxed.setRange (0.0, 10.0, 1.0);
    boxed.setValue (7.0);
    // The text box writes the value; the knob itself does not, so without the box the centre stays clear.
    boxed.getChildComponent (0)->setVisible (false);
    EXPECT_TRUE (testsupport::inkOf (snapshot (boxed).getClippedImage ({ 28, 28, 24, 24 })).empty());
}

TEST_F (LookAndFeelTest, TickBoxFillsItsInsetSquareWhenTicked)
{
    juce::ToggleButton toggle;
    make (toggle, 20, 20);
    // The three passes share this image without clearing it, so each has to cover what the one
    // before it drew.
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        look.drawTickBox (g, toggle, 0.0f, 0.0f, 20.0f, 20.0f, false, true, false, false);
    }
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), KestruneLookAndFeel::tickBoxBackground);
    {
        juce::Graphics g (image);
        look.drawTickBox (g, toggle, 0.0f, 0.0f, 20.0f, 20.0f, true, true, false, false);
    }
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), KestruneLookAndFeel::accent);
    EXPECT_EQ (image.getPixelAt (4, 10).getARGB(), KestruneLookAndFeel::tickBoxBackground) << "inset 0.27 w = 5.4";
    {
        juce::Graphics g (image);
        look.drawTickBox (g, toggle, 0.0f, 0.0f, 20.0f, 20.0f, true, false, false, false);
    }
    // Ticked but disabled: the accent is laid at half strength over a freshly painted background.
    // Had the second pass's accent stayed beneath, half accent over full accent would still be
    // full accent and the check would fail.
    const auto half = juce::Colour (KestruneLookAndFeel::tickBoxBackground)
                          .overlaidWith (juce::Colour (KestruneLookAndFeel::accent).withAlpha (0.5f));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (10, 10), half, 2));
}

TEST_F (LookAndFeelTest, ButtonsWithoutAnOnColourOrMarkedStockLookStock)
{
    juce::LookAndFeel_V4 stock;
    juce::TextButton ours ("PRE"), theirs ("PRE");
    make (ours, 60, 24);
    theirs.setSize (60, 24);
    theirs.setLookAndFeel (&stock);
    // Colours set on a component win over those of its look, so fill and text match whatever
    // palette each look brings.
    for (auto* b : { &ours, &theirs })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b1b1fu));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd8d8d8u));
    }
    EXPECT_TRUE (samePixels (snapshot (ours), snapshot (theirs)));

    // An on colour would normally switch ours to its own fill. Both buttons get it, but ours alone
    // is marked with kestStockToggle, which has to bring the stock drawing back.
    for (auto* b : { &ours, &theirs })
    {
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->setToggleState (true, juce::dontSendNotification);
    }
    ours.getProperties().set ("kestStockToggle", true);
    EXPECT_TRUE (samePixels (snapshot (ours), snapshot (theirs)));
    theirs.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, OnColourButtonFillsWhenOnAndOutlinesWhenOff)
{
    juce::TextButton button;
    make (button, 60, 24);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);

    juce::Image image (juce::Image::ARGB, 60, 24, true);
    // Clears first because the fills are translucent: over an earlier pass the alphas would add up
    // and no longer be those of one state. The black argument is a decoy, since the red result
    // shows that the fill comes from buttonOnColourId.
    auto paint = [&] (bool highlighted, bool down)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colours::black, highlighted, down);
    };

    button.setToggleState (true, juce::dontSendNotification);
    paint (false, false);
    EXPECT_EQ (image.getPixelAt (30, 12).getARGB(), 0xffff0000u);
    paint (true, true);
    // 0.85 * 255 = 216.75; the tolerance of 1 takes up the rounding to a whole alpha.
    EXPECT_NEAR (image.getPixelAt (30, 12).getAlpha(), 0.85 * 255, 1);

    button.setToggleState (false, juce::dontSendNotification);
    paint (false, false);
    // Off and not hovered, the middle stays empty and the outline alone is painted. Hovering then
    // adds a faint fill, 0.14 * 255 = 35.7, and makes the outline opaque.
    EXPECT_EQ (image.getPixelAt (30, 12).getAlpha(), 0);
    EXPECT_NEAR (image.getPixelAt (30, 1).getAlpha(), 0.75 * 255, 2) << "2 px outline inset by 1";
    paint (true, false);
    EXPECT_NEAR (image.getPixelAt (30, 12).getAlpha(), 0.14 * 255, 1);
    EXPECT_EQ (image.getPixelAt (30, 1).getAlpha(), 255);

    // A disabled, toggled frame button fills at 0.4.
    button.getProperties().set ("kestFrameLine", true);
    button.setToggleState (true, juce::dontSendNotification);
    button.setEnabled (false);
    paint (false, false);
    EXPECT_NEAR (image.getPixelAt (30, 12).getAlpha(), 0.4 * 255, 1);
}

TEST_F (LookAndFeelTest, AccentOutlineGoesOverAnyBackground)
{
    juce::TextButton button;
    make (button, 60, 24);
    // Only the outline shows: the stock fill and frame are made transparent.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setColour (KestruneLookAndFeel::accentOutlineColourId, juce::Colour (0xff7c4dffu));
    auto image = snapshot (button);
    // Scans row 0 from x = 10 to 49, away from the corners, and takes the strongest alpha, so the
    // check does not hang on a single pixel.
    const auto enabledAlpha = testsupport::maxAlpha (image, { 10, 0, 40, 1 });
    EXPECT_NEAR (enabledAlpha, 0.85 * 255, 2) << "1 px line on the half-pixel row";
    EXPECT_EQ (image.getPixelAt (30, 12).getAlpha(), 0);

    button.setEnabled (false);
    image = snapshot (button);
    // 0.4 * 255 = 102, against 216.75 when enabled.
    EXPECT_NEAR (testsupport::maxAlpha (image, { 10, 0, 40, 1 }), 0.4 * 255, 2);
}

TEST_F (LookAndFeelTest, ConstructorSetsThePalette)
{
    // Compared with literals and not with the class's constants, so an accidental change to a
    // constant shows up here.
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff0e0e10u);
    EXPECT_EQ (look.findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xff7c4dffu);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0x00000000u);
    EXPECT_EQ (look.findColour (juce::ComboBox::backgroundColourId).getARGB(), 0xff1b1b1fu);
    EXPECT_EQ (look.findColour (juce::TextButton::textColourOffId).getARGB(), 0xffd8d8d8u);
}

TEST_F (LookAndFeelTest, MenuEntriesDrawHanNamesFromAFallbackFace)
{
    // Has to run before the first entry is drawn, or the Han text would have no fallback face to
    // draw from.
    kestrune::loadFallbackFonts();
    const auto entry = [this] (const juce::String& text)
    {
        juce::Image image (juce::Image::ARGB, 240, 24, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, image.getBounds(), false, true, false, false, false, text, {}, nullptr, nullptr);
        return image;
    };
    // An IR named in Han characters, against the same count of characters no face has (the missing-glyph box).
    const auto han = juce::String (juce::CharPointer_UTF8 ("\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84.wav"));
    // Without a fallback face both strings would show three identical boxes before the same
    // ending, and the images would match.
    const auto boxes = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0xE000), 3) + ".wav";
    EXPECT_FALSE (samePixels (entry (han), entry (boxes)));
    // Latin names are drawn exactly as the stock look draws them.
    juce::Image stock (juce::Image::ARGB, 240, 24, true);
    {
        // Draws the reference through the base class on the same look object, so fonts and colours
        // are shared and a differing pixel points to the override.
        juce::Graphics g (stock);
        look.juce::LookAndFeel_V4::drawPopupMenuItem (g, stock.getBounds(), false, true, false, false, false,
                                                      "Vessel V30 4x12.wav", {}, nullptr, nullptr);
    }
    EXPECT_TRUE (samePixels (entry ("Vessel V30 4x12.wav"), stock));
}
