// Gallery pages of the chrome assets, the kit's icon buttons and the product look-and-feel.
#include "gallery/Gallery.h"

#include "appkit/IconButton.h"
#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/Colours.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/Logo.h"
#include "editor/BlockSwitch.h"
#include "editor/CentreUnitSlider.h"
#include "editor/IconButton.h"
#include "editor/KestruneLookAndFeel.h"
#include "editor/LevelMeter.h"
#include "editor/NoteBox.h"
#include "editor/TempoField.h"
#include "editor/TubeClassButton.h"
#include "editor/TubeDisplay.h"

using namespace marrowind::appkit;

namespace
{
// Clears the pixels to transparent, then covers them with the background of a default theme. The
// temporary Graphics ends with its statement, so drawing is over before the image is returned.
juce::Image blank (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colour (chrome::ChromeTheme{}.background));
    return image;
}

// Forces the look of a button state without a mouse. The state is set after enablement because
// JUCE works a button's state out again when its enablement changes, which would undo a hover or
// down state set earlier.
juce::Image iconButton (marrowind::appkit::IconButton::Icon icon, juce::Button::ButtonState state, bool enabled)
{
    marrowind::appkit::IconButton button (icon);
    button.setSize (30, 30);
    button.setEnabled (enabled);
    button.setState (state);
    return gallery::snapshot (button, 4.0f);
}

// Lends the product look to a component for one snapshot. Callers finish setting values, colours
// and properties first, since the picture is taken in here and later changes would not show.
template <typename C> juce::Image withLook (C& component, int w, int h, float scale = 2.0f)
{
    // Children without a look of their own take their parent's, so a row of buttons needs this
    // call on the row only.
    component.setLookAndFeel (&gallery::productLook());
    component.setSize (w, h);
    // Runs after the size is set, so that anything the component builds from its look is built
    // again at the final size. It reaches this component alone; children were told by
    // setLookAndFeel.
    component.lookAndFeelChanged();
    auto image = gallery::snapshot (component, scale);
    // The caller still owns the component, so it must not keep a reference to the look when it is
    // destroyed at the end of the page.
    component.setLookAndFeel (nullptr);
    return image;
}
} // namespace

GALLERY_PAGE ("chrome-logo")
{
    auto image = blank (425, 433);
    // Without a logo the page is still returned, as plain background.
    if (auto* logo = chrome::logoDrawable())
    {
        juce::Graphics g (image);
        // Centred placement scales the drawing to fit and keeps its proportions, so spare room is
        // left at the sides or at top and bottom rather than stretching it.
        logo->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

GALLERY_PAGE ("chrome-typefaces")
{
    auto image = blank (520, 200);
    juce::Graphics g (image);
    const chrome::ChromeTheme theme;
    // Rows are 30 high at a pitch of 36. Row 4 starts at 10 + 4 * 36 = 154 and ends at 184, inside
    // the 200 high image; a sixth row would need a taller one.
    const auto row = [&] (int i) { return juce::Rectangle<float> (10.0f, 10.0f + 36.0f * (float)i, 500.0f, 30.0f); };

    g.setColour (theme.textBright);
    chrome::drawTracked (g, "BRAMBLEWORTH TONVESSEL", row (0), chrome::chromeFont (16.0f), 0.06f,
                         juce::Justification::left);
    g.setColour (colours::lavender);
    chrome::drawTracked (g, "CENTRED, TRACKING 0.2", row (1), chrome::chromeFont (12.0f), 0.2f,
                         juce::Justification::centred);
    g.setColour (colours::orange);
    chrome::drawTracked (g, "FLUSH RIGHT", row (2), chrome::chromeFont (12.0f), 0.1f, juce::Justification::right);
    g.setColour (theme.text);
    // The null typeface is deliberate: it draws the row through the fallback of fontWithTypeface.
    chrome::drawTracked (g, "FALLBACK FACE (NO TYPEFACE)", row (3), chrome::fontWithTypeface (nullptr, 14.0f), 0.06f,
                         juce::Justification::left);
    g.setColour (colours::violet);
    chrome::drawTracked (g, "Numbers 0123456789 %", row (4), chrome::fontWithTypeface (chrome::numberTypeface(), 15.0f),
                         0.0f, juce::Justification::left);
    return image;
}

GALLERY_PAGE ("icon-fullscreen-normal")
{
    return iconButton (marrowind::appkit::IconButton::Icon::FullScreen, juce::Button::buttonNormal, true);
}
GALLERY_PAGE ("icon-fullscreen-hover")
{
    return iconButton (marrowind::appkit::IconButton::Icon::FullScreen, juce::Button::buttonOver, true);
}
GALLERY_PAGE ("icon-fullscreen-disabled")
{
    return iconButton (marrowind::appkit::IconButton::Icon::FullScreen, juce::Button::buttonNormal, false);
}
GALLERY_PAGE ("icon-exitfullscreen-normal")
{
    return iconButton (marrowind::appkit::IconButton::Icon::ExitFullScreen, juce::Button::buttonNormal, true);
}
GALLERY_PAGE ("icon-exitfullscreen-down")
{
    return iconButton (marrowind::appkit::IconButton::Icon::ExitFullScreen, juce::Button::buttonDown, true);
}

GALLERY_PAGE ("look-knob")
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // Setting a property does not notify or repaint a component, so it goes in before withLook
    // lays out and draws the knob.
    knob.getProperties().set ("valueInside", true);
    knob.setRange (0.0, 10.0, 0.1);
    // 6.5 in a range of 0 to 10 puts the knob at 65 % of its travel.
    knob.setValue (6.5);
    return withLook (knob, 60, 60);
}

GALLERY_PAGE ("look-knob-disabled")
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.getProperties().set ("valueInside", true);
    knob.setRange (0.0, 10.0, 0.1);
    // A value of 3.0, or 30 % of the travel, leaves both a filled and an unfilled part to compare
    // in the disabled drawing.
    knob.setValue (3.0);
    knob.setEnabled (false);
    return withLook (knob, 60, 60);
}

GALLERY_PAGE ("look-fader-left")
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 18);
    fader.getProperties().set ("faderWidth", 24);
    fader.setRange (-24.0, 24.0, 0.1);
    // With the range set to -24 to 24, 4.0 sits at 28 / 48, about 58 % of the way up.
    fader.setValue (4.0);
    return withLook (fader, 56, 200);
}

GALLERY_PAGE ("look-fader-right")
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 18);
    fader.getProperties().set ("faderWidth", 24);
    fader.getProperties().set ("faderAtRight", true);
    // The range must come before the value: a slider starts with 0 to 10 and would hold -6 at 0.
    // Here -6 lands at 18 / 48, or 37.5 % of the travel.
    fader.setRange (-24.0, 24.0, 0.1);
    fader.setValue (-6.0);
    return withLook (fader, 56, 200);
}

GALLERY_PAGE ("look-toggles")
{
    juce::Component row;
    juce::ToggleButton off ("HPF"), on ("LPF"), disabled ("TRIM");
    on.setToggleState (true, juce::dontSendNotification);
    // Switched on as well as disabled, so the page shows a disabled toggle that still carries its
    // on state.
    disabled.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);
    int x = 0;
    for (auto* t : { &off, &on, &disabled })
    {
        row.addAndMakeVisible (*t);
        t->setBounds (x, 0, 70, 24);
        // A 70 wide toggle plus a gap of 4. After three toggles x is 222, which becomes the row's
        // width with the last gap included.
        x += 74;
    }
    return withLook (row, x, 24);
}

GALLERY_PAGE ("look-buttons")
{
    juce::Component row;
    juce::TextButton stock ("LOAD"), on ("AMP"), off ("FX"), framePre ("PRE"), framePost ("POST"), accented ("IR");
    // The on colour is set for these four only; "LOAD" and "IR" keep whatever the look gives them.
    for (auto* b : { &on, &off, &framePre, &framePost })
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (KestruneLookAndFeel::accent));
    on.setToggleState (true, juce::dontSendNotification);
    framePre.setToggleState (true, juce::dontSendNotification);
    // The framed pair differs in toggle state only, "PRE" on and "POST" off, so both drawings of
    // the frame line can be compared.
    framePre.getProperties().set ("kestFrameLine", true);
    framePost.getProperties().set ("kestFrameLine", true);
    accented.setColour (KestruneLookAndFeel::accentOutlineColourId, juce::Colour (0xffff8822u));
    int x = 0;
    for (auto* b : { &stock, &on, &off, &framePre, &framePost, &accented })
    {
        row.addAndMakeVisible (*b);
        b->setBounds (x, 0, 56, 24);
        x += 60;
    }
    // Six buttons at a pitch of 60 make x 360, the full width of the row.
    return withLook (row, x, 24);
}

namespace
{
// Turns decibels into linear gain by 10^(dB / 20) and writes it straight into the meter, so no
// audio has to run: -6 dB becomes about 0.501 and 0 dB becomes 1. The product look is not applied
// here.
juce::Image meter (float levelDb, float peakDb, int width = 24)
{
    LevelMeter m;
    m.level = std::pow (10.0f, levelDb / 20.0f);
    m.peak = std::pow (10.0f, peakDb / 20.0f);
    m.setSize (width, 200);
    return gallery::snapshot (m, 2.0f);
}

juce::Image tube (bool on, float glow)
{
    TubeDisplay t;
    t.on = on;
    t.glow = glow;
    t.setSize (48, 44);
    return gallery::snapshot (t, 4.0f);
}

juce::Image tubeClass (int tubes, bool on, bool enabled)
{
    kestrune::ui::TubeClassButton b;
    b.tubeCount = tubes;
    // Makes it a toggle button for clicks too; the state itself is set below without notifying
    // listeners.
    b.setClickingTogglesState (true);
    b.setToggleState (on, juce::dontSendNotification);
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2a2a33u));
    b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffd27au));
    b.setEnabled (enabled);
    return withLook (b, 56, 40, 4.0f);
}

// The colour is ARGB, so callers pass 0xff in the top byte for an opaque one. Hover is forced
// through the button state, independently of the toggle state.
juce::Image blockSwitch (const char* name, juce::uint32 colour, bool on, juce::Button::ButtonState state)
{
    BlockSwitch s;
    s.setButtonText (name);
    s.setColour (juce::ToggleButton::tickColourId, juce::Colour (colour));
    s.setToggleState (on, juce::dontSendNotification);
    s.setState (state);
    return withLook (s, 80, 24);
}

// Applies the look itself instead of through withLook, so the colour, the mode and the value are
// all set with the look already in place. It must therefore also take the look off before the
// field is destroyed.
juce::Image tempoField (double bpm, bool host)
{
    TempoField f;
    f.setLookAndFeel (&gallery::productLook());
    f.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x9962d2a2u));
    if (host)
        f.switchToHostMode();
    // The value follows the mode switch, so it is the last thing to decide what the field shows.
    f.setValue (bpm, juce::dontSendNotification);
    f.setSize (80, 24);
    auto image = gallery::snapshot (f, 3.0f);
    f.setLookAndFeel (nullptr);
    return image;
}
} // namespace

GALLERY_PAGE ("meter-silent")
{
    // -200 dB is a gain of 1e-10, practically silent but not exactly zero.
    return meter (-200.0f, -200.0f);
}
GALLERY_PAGE ("meter-minus60")
{
    return meter (-60.0f, -60.0f);
}
GALLERY_PAGE ("meter-minus18-peak-minus13")
{
    return meter (-18.0f, -13.0f);
}
GALLERY_PAGE ("meter-minus6-peak-minus3")
{
    return meter (-6.0f, -3.0f);
}
GALLERY_PAGE ("meter-0db-peak-0db")
{
    return meter (0.0f, 0.0f);
}
GALLERY_PAGE ("meter-plus6-peak-plus12")
{
    // Both values lie above full scale, with gains of about 2.0 and 3.98, to show how the meter
    // draws an overload.
    return meter (6.0f, 12.0f);
}
GALLERY_PAGE ("meter-narrow-23px")
{
    // One pixel narrower than the default width of 24 that the other meter pages use.
    return meter (-12.0f, -6.0f, 23);
}

GALLERY_PAGE ("tube-off")
{
    // Keeps the glow of the first lit page, so the two pictures differ by the on flag alone.
    return tube (false, 0.84f);
}
GALLERY_PAGE ("tube-on-glow084")
{
    return tube (true, 0.84f);
}
GALLERY_PAGE ("tube-on-glow05")
{
    return tube (true, 0.5f);
}

GALLERY_PAGE ("tubeclass-pushpull-on")
{
    return tubeClass (2, true, true);
}
GALLERY_PAGE ("tubeclass-pushpull-off")
{
    return tubeClass (2, false, true);
}
GALLERY_PAGE ("tubeclass-single-on")
{
    return tubeClass (1, true, true);
}
GALLERY_PAGE ("tubeclass-single-disabled")
{
    return tubeClass (1, false, false);
}

GALLERY_PAGE ("blockswitch-chorus-on")
{
    return blockSwitch ("CHORUS", 0xff4dd0e1u, true, juce::Button::buttonNormal);
}
GALLERY_PAGE ("blockswitch-delay-on-hover")
{
    return blockSwitch ("DELAY", 0xff62d2a2u, true, juce::Button::buttonOver);
}
GALLERY_PAGE ("blockswitch-reverb-off")
{
    return blockSwitch ("REVERB", 0xfff06292u, false, juce::Button::buttonNormal);
}
GALLERY_PAGE ("blockswitch-reverb-off-hover")
{
    return blockSwitch ("REVERB", 0xfff06292u, false, juce::Button::buttonOver);
}

GALLERY_PAGE ("tempo-own-120")
{
    return tempoField (120.0, false);
}
GALLERY_PAGE ("tempo-host-12050")
{
    return tempoField (120.5, true);
}

GALLERY_PAGE ("knob-centreunit-decay")
{
    CentreUnitSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 16);
    knob.getProperties().set ("valueInside", true);
    knob.setRange (0.25, 10.0, 0.01);
    knob.setTextValueSuffix (" s");
    // 2.4 in 0.25 to 10 is 2.15 / 9.75, about 22 % of the travel.
    knob.setValue (2.4);
    return withLook (knob, 60, 60, 3.0f);
}

GALLERY_PAGE ("notebox-closed")
{
    NoteBox box;
    // Ids start at 1 because a combo box uses 0 for no selection.
    int id = 1;
    for (auto* n :
         { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" })
        box.addItem (n, id++);
    // Ids follow the order of the list, so 6 is "1/4"; inserting an entry before it would change
    // the selection.
    box.setSelectedId (6, juce::dontSendNotification);
    return withLook (box, 80, 24, 3.0f);
}

// The leading :: picks the editor's own button. Unqualified, the name would be ambiguous with the
// appkit class that the using directive brings in.
GALLERY_PAGE ("icon-settings-normal")
{
    ::IconButton b;
    b.setSize (30, 30);
    return gallery::snapshot (b, 4.0f);
}

GALLERY_PAGE ("icon-settings-hover")
{
    ::IconButton b;
    b.setSize (30, 30);
    b.setState (juce::Button::buttonOver);
    return gallery::snapshot (b, 4.0f);
}

GALLERY_PAGE ("icon-settings-disabled-wide")
{
    ::IconButton b;
    // Twice as wide as high, to show how the icon is placed when the bounds are not square.
    b.setSize (60, 30);
    b.setEnabled (false);
    return gallery::snapshot (b, 4.0f);
}
