// Gallery pages of the chrome assets, the kit's icon buttons and the product look-and-feel.
#include "gallery/Gallery.h"

#include "appkit/IconButton.h"
#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/Colours.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/Logo.h"
#include "editor/KestruneLookAndFeel.h"

using namespace marrowind::appkit;

namespace
{
juce::Image blank (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colour (chrome::ChromeTheme{}.background));
    return image;
}

juce::Image iconButton (IconButton::Icon icon, juce::Button::ButtonState state, bool enabled)
{
    IconButton button (icon);
    button.setSize (30, 30);
    button.setEnabled (enabled);
    button.setState (state);
    return gallery::snapshot (button, 4.0f);
}

// A look-and-feel that outlives the components of one page.
KestruneLookAndFeel& look()
{
    static KestruneLookAndFeel instance;
    return instance;
}

template <typename C> juce::Image withLook (C& component, int w, int h, float scale = 2.0f)
{
    component.setLookAndFeel (&look());
    component.setSize (w, h);
    component.lookAndFeelChanged();
    auto image = gallery::snapshot (component, scale);
    component.setLookAndFeel (nullptr);
    return image;
}
} // namespace

GALLERY_PAGE ("chrome-logo")
{
    auto image = blank (425, 433);
    if (auto* logo = chrome::logoDrawable())
    {
        juce::Graphics g (image);
        logo->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

GALLERY_PAGE ("chrome-typefaces")
{
    auto image = blank (520, 200);
    juce::Graphics g (image);
    const chrome::ChromeTheme theme;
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
    chrome::drawTracked (g, "FALLBACK FACE (NO TYPEFACE)", row (3), chrome::fontWithTypeface (nullptr, 14.0f), 0.06f,
                         juce::Justification::left);
    g.setColour (colours::violet);
    chrome::drawTracked (g, "Numbers 0123456789 %", row (4), chrome::fontWithTypeface (chrome::numberTypeface(), 15.0f),
                         0.0f, juce::Justification::left);
    return image;
}

GALLERY_PAGE ("icon-fullscreen-normal")
{
    return iconButton (IconButton::Icon::FullScreen, juce::Button::buttonNormal, true);
}
GALLERY_PAGE ("icon-fullscreen-hover")
{
    return iconButton (IconButton::Icon::FullScreen, juce::Button::buttonOver, true);
}
GALLERY_PAGE ("icon-fullscreen-disabled")
{
    return iconButton (IconButton::Icon::FullScreen, juce::Button::buttonNormal, false);
}
GALLERY_PAGE ("icon-exitfullscreen-normal")
{
    return iconButton (IconButton::Icon::ExitFullScreen, juce::Button::buttonNormal, true);
}
GALLERY_PAGE ("icon-exitfullscreen-down")
{
    return iconButton (IconButton::Icon::ExitFullScreen, juce::Button::buttonDown, true);
}

GALLERY_PAGE ("look-knob")
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.getProperties().set ("valueInside", true);
    knob.setRange (0.0, 10.0, 0.1);
    knob.setValue (6.5);
    return withLook (knob, 60, 60);
}

GALLERY_PAGE ("look-knob-disabled")
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.getProperties().set ("valueInside", true);
    knob.setRange (0.0, 10.0, 0.1);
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
    fader.setValue (4.0);
    return withLook (fader, 56, 200);
}

GALLERY_PAGE ("look-fader-right")
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 18);
    fader.getProperties().set ("faderWidth", 24);
    fader.getProperties().set ("faderAtRight", true);
    fader.setRange (-24.0, 24.0, 0.1);
    fader.setValue (-6.0);
    return withLook (fader, 56, 200);
}

GALLERY_PAGE ("look-toggles")
{
    juce::Component row;
    juce::ToggleButton off ("HPF"), on ("LPF"), disabled ("TRIM");
    on.setToggleState (true, juce::dontSendNotification);
    disabled.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);
    int x = 0;
    for (auto* t : { &off, &on, &disabled })
    {
        row.addAndMakeVisible (*t);
        t->setBounds (x, 0, 70, 24);
        x += 74;
    }
    return withLook (row, x, 24);
}

GALLERY_PAGE ("look-buttons")
{
    juce::Component row;
    juce::TextButton stock ("LOAD"), on ("AMP"), off ("FX"), framePre ("PRE"), framePost ("POST"), accented ("IR");
    for (auto* b : { &on, &off, &framePre, &framePost })
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (KestruneLookAndFeel::accent));
    on.setToggleState (true, juce::dontSendNotification);
    framePre.setToggleState (true, juce::dontSendNotification);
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
    return withLook (row, x, 24);
}
