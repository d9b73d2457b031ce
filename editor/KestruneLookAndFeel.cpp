// The product's look-and-feel.
#include "editor/KestruneLookAndFeel.h"

#include "appkit/FontOptions.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/FallbackFaces.h"

namespace
{
// Draws and lays out buttons, tick boxes, knobs, faders and call-outs over the LookAndFeel_V4
// defaults, using one palette that the constructor installs. Differences between widgets come from
// properties and colours set on the components, which are read again at each call, so this class
// keeps no record of individual widgets. A slider's look is split over several calls that must
// agree: getSliderLayout places the value box, createSliderTextBox styles it, and the draw methods
// paint in the bounds that result. The arithmetic for a value inside a knob therefore repeats the
// margins used in drawRotarySlider.
int faderWidthOf (const juce::Component& c)
{
    return (int)c.getProperties().getWithDefault ("faderWidth", 0);
}

// A property that was never set reads as false, so a component has to opt in to each variation.
bool flagOf (const juce::Component& c, const juce::Identifier& name)
{
    return (bool)c.getProperties().getWithDefault (name, false);
}

juce::Font boldDefaultFont (float height)
{
    return marrowind::appkit::FontOptions{ juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold };
}

// The size stops at zero when the component is narrower than twice the inset: a width of 10 with
// inset 1 gives 8, and a width of 1 gives 0 rather than -1.
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float inset)
{
    return { r.getX() + inset, r.getY() + inset, juce::jmax (0.0f, r.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, r.getHeight() - 2.0f * inset) };
}
} // namespace

KestruneLookAndFeel::KestruneLookAndFeel()
{
    // These are defaults for the whole look; a colour set on a component itself still wins in
    // findColour.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (windowBackground));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (accent));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (track));
    setColour (juce::Slider::thumbColourId, juce::Colour (accent));
    setColour (juce::Slider::trackColourId, juce::Colour (accent));
    setColour (juce::Slider::backgroundColourId, juce::Colour (sliderBackground));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (text));
    // Transparent, so value boxes get no frame.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, juce::Colour (text));
    setColour (juce::ToggleButton::textColourId, juce::Colour (text));
    setColour (juce::ToggleButton::tickColourId, juce::Colour (accent));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (controlBackground));
    setColour (juce::ComboBox::textColourId, juce::Colour (text));
    setColour (juce::TextButton::buttonColourId, juce::Colour (controlBackground));
    setColour (juce::TextButton::textColourOffId, juce::Colour (text));
}

void KestruneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();

    // isColourSpecified looks at the button's own colours, not at those of the look, so only a
    // button given its own "on" colour takes the custom branch. The stock flag overrides even
    // that.
    if (flagOf (button, "kestStockToggle") || ! button.isColourSpecified (juce::TextButton::buttonOnColourId))
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, highlighted, down);
    }
    else
    {
        const auto on = button.findColour (juce::TextButton::buttonOnColourId);
        // A factor on each alpha below, so a disabled button keeps its contrast between states:
        // the outline goes from 0.75 to 0.3, or from 1.0 to 0.4 under the mouse.
        const auto v = button.isEnabled() ? 1.0f : 0.4f;
        const auto frame = flagOf (button, "kestFrameLine");
        // A stroke is centred on its path, so the inset is half the line width: 0.5 for the 1 px
        // line, 1 for the 2 px line. With less, the outer half would be clipped at the button's
        // edge.
        const auto r = shrunk (bounds, frame ? 0.5f : 1.0f);
        const auto corner = frame ? 6.0f : 4.0f;
        const auto line = frame ? 1.0f : 2.0f;

        if (button.getToggleState())
        {
            g.setColour (on.withAlpha ((down ? 0.85f : 1.0f) * v));
            g.fillRoundedRectangle (r, corner);
        }
        else
        {
            // The faint hover fill goes down first so that the outline stays on top of it.
            if (highlighted)
            {
                g.setColour (on.withAlpha (0.14f * v));
                g.fillRoundedRectangle (r, corner);
            }
            g.setColour (on.withAlpha ((highlighted ? 1.0f : 0.75f) * v));
            g.drawRoundedRectangle (r, corner, line);
        }
    }

    // Runs after either branch, so stock buttons can carry this outline as well.
    if (button.isColourSpecified (accentOutlineColourId))
    {
        g.setColour (button.findColour (accentOutlineColourId).withAlpha (button.isEnabled() ? 0.85f : 0.4f));
        g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, bounds.getWidth() - 1.0f,
                                bounds.getHeight() - 1.0f, 4.0f, 1.0f);
    }
}

void KestruneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // The same font serves the fallback test, the indents and the drawing; a different one in any
    // of them would measure text that is not what appears.
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto& buttonText = button.getButtonText();
    const auto indent = button.getProperties()["kestTextIndent"];
    const auto fallback = marrowind::appkit::chrome::needsFallback (buttonText, font);

    // An absent property is void, which differs from an indent of 0: a 0 is honoured and takes the
    // path below.
    if (indent.isVoid() && ! fallback)
    {
        juce::LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
        return;
    }

    // The base class's text box, or the one of the button's own indent.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    // A connected edge takes a smaller indent. For a button 24 px high and 80 px wide, cornerSize
    // is 12, which gives 2 + 12 / 2 = 8 on a free side and 2 + 12 / 4 = 5 on a connected one,
    // unless 0.6 of the font height is less.
    const auto side = [&] (bool connected)
    {
        return indent.isVoid()
                   ? juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + cornerSize / (connected ? 4 : 2))
                   : (int)indent;
    };
    const auto left = side (button.isConnectedOnLeft());
    const juce::Rectangle<int> area (left, yIndent, button.getWidth() - left - side (button.isConnectedOnRight()),
                                     button.getHeight() - 2 * yIndent);

    // Wide indents on a narrow button can use up the whole width, and then no text is drawn.
    if (area.getWidth() <= 0)
        return;

    // Multiplies the alpha, so a text colour that is already translucent stays in proportion when
    // the button is disabled.
    g.setColour (
        button
            .findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
            .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    if (fallback)
    {
        marrowind::appkit::chrome::drawTrackedFitted (g, buttonText, area.toFloat(), font, 0.0f,
                                                      juce::Justification::centred);
        return;
    }

    g.setFont (font);
    // Text that is too long may wrap to two lines here, unlike in the fallback branch.
    g.drawFittedText (buttonText, area, juce::Justification::centred, 2);
}

void KestruneLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                       float h, bool ticked, bool enabled, bool, bool)
{
    const auto tick = component.findColour (juce::ToggleButton::tickColourId);

    g.setColour (juce::Colour (tickBoxBackground));
    g.fillRoundedRectangle (x, y, w, h, 3.0f);
    g.setColour (tick.withAlpha (enabled ? 0.9f : 0.4f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.2f);

    if (ticked)
    {
        g.setColour (tick.withAlpha (enabled ? 1.0f : 0.5f));
        // All four margins are taken from the width, so they stay equal even if the box is not
        // square. A 20 by 20 box gets margins of 5.4 and a 9.2 px mark; the height is h - 2 * 0.27
        // * w.
        g.fillRoundedRectangle (x + 0.27f * w, y + 0.27f * w, juce::jmax (0.0f, 0.46f * w),
                                juce::jmax (0.0f, h - 0.54f * w), 2.0f);
    }
}

void KestruneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> area{ (float)x + 6.0f, (float)y + 6.0f, juce::jmax (0.0f, (float)width - 12.0f),
                                       juce::jmax (0.0f, (float)height - 12.0f) };
    const auto c = area.getCentre();
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 2.0f;
    const auto line = juce::jmax (r * 0.18f, 3.0f);
    const juce::PathStrokeType stroke (line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Under about 16 px a side r is no longer positive; the arcs are left out, but the text below
    // is still attempted.
    if (r > 0.0f)
    {
        juce::Path trackArc;
        trackArc.addCentredArc (c.x, c.y, r, r, 0.0f, startAngle, endAngle, true);
        g.setColour (juce::Colour (track));
        g.strokePath (trackArc, stroke);

        // Position is the proportion of travel from 0 to 1, so 0.5 ends the arc midway between the
        // two angles.
        const auto valueAngle = startAngle + position * (endAngle - startAngle);
        // At the start of the range only the track is stroked, so no rounded cap can show as a
        // dot.
        if (valueAngle != startAngle)
        {
            juce::Path valueArc;
            valueArc.addCentredArc (c.x, c.y, r, r, 0.0f, startAngle, valueAngle, true);
            g.setColour (slider.isEnabled() ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                                            : juce::Colour (valueDisabled));
            g.strokePath (valueArc, stroke);
        }
    }

    // The "unit" property takes priority; the value itself is shown only when the slider has no
    // text box that would show it already.
    auto centreText = slider.getProperties().getWithDefault ("unit", {}).toString();
    if (centreText.isEmpty() && slider.getTextBoxPosition() == juce::Slider::NoTextBox)
        centreText = slider.getTextFromValue (slider.getValue());
    if (centreText.isEmpty())
        return;

    g.setColour (juce::Colour (slider.isEnabled() ? text : textDisabled));
    // The 11 px floor keeps small knobs legible: r = 22 would give only 10.1 px.
    g.setFont (boldDefaultFont (juce::jmax (r * 0.46f, 11.0f)));
    g.drawText (centreText, area, juce::Justification::centred, false);
}

juce::Label* KestruneLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    if (faderWidthOf (slider) > 0)
    {
        // 13 px so that the widest value ("-24.0 dB") fits the 48 px inside a fader's 50 px box unsquashed.
        label->setFont (marrowind::appkit::FontOptions{ juce::Font::getDefaultSansSerifFontName(), 13.0f,
                                                        juce::Font::plain });
        label->setBorderSize ({ 0, 1, 0, 1 });
    }

    // Comes after the fader settings, so its bold font wins if a slider has both properties.
    if (flagOf (slider, "valueInside"))
    {
        label->setFont (boldDefaultFont (13.0f));
        label->setBorderSize ({ 0, 1, 0, 1 });
        // The label lies over the knob, so mouse events must pass through it for a drag that
        // starts on the number to turn the knob.
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    }
    return label;
}

void KestruneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                            float minPosition, float maxPosition, juce::Slider::SliderStyle style,
                                            juce::Slider& slider)
{
    // The strip is 16 px wide about the centre line and reaches 8 px past both ends, where the
    // thumb can overhang. With x = 0 and width 30 it covers columns 7 to 22. Other styles skip
    // this test.
    if (style == juce::Slider::LinearVertical &&
        ! g.clipRegionIntersects ({ x + width / 2 - 8, y - 8, 16, height + 16 }))
        return;
    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, position, minPosition, maxPosition, style, slider);
}

juce::Slider::SliderLayout KestruneLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto bounds = slider.getLocalBounds();

    // A fader returns from this branch, so "valueInside" has no effect on its layout.
    if (const auto faderWidth = faderWidthOf (slider); faderWidth > 0)
    {
        auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);
        // The value box takes the full component width, while the fader below is narrowed to its
        // own strip.
        layout.textBoxBounds.setX (0);
        layout.textBoxBounds.setWidth (bounds.getWidth());

        auto& fader = layout.sliderBounds;
        if (flagOf (slider, "faderAtRight"))
        {
            // Must be read before setX, which moves the right edge along with the left. In a 50 px
            // slider with a fader width of 20, x becomes 30 and the width 50 - 30 = 20.
            const auto right = fader.getRight();
            fader.setX (bounds.getWidth() - faderWidth);
            fader.setWidth (juce::jmax (0, right - fader.getX()));
        }
        else
        {
            fader.setWidth (faderWidth);
        }
        return layout;
    }

    if (flagOf (slider, "valueInside"))
    {
        juce::Slider::SliderLayout layout;
        layout.sliderBounds = bounds;
        // The 8 is the 6 px margin plus the 2 px that drawRotarySlider takes off, so the bracket
        // is the knob's radius. A 60 px knob gives 22 * 1.6 = 35.2, hence a box 35 px wide; tiny
        // knobs give 0.
        const auto e = juce::jmax (
            0, juce::roundToInt ((juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f - 8.0f) * 1.6f));
        layout.textBoxBounds = { bounds.getWidth() / 2 + bounds.getX() - e / 2,
                                 bounds.getY() + bounds.getHeight() / 2 - 8, e, 16 };
        return layout;
    }

    return juce::LookAndFeel_V4::getSliderLayout (slider);
}

void KestruneLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                                    juce::Image& cachedImage)
{
    // The blurred shadow is rendered only while the caller's image is null and is reused by later
    // paints, since blurring is costly.
    if (cachedImage.isNull())
    {
        cachedImage = { juce::Image::ARGB, box.getWidth(), box.getHeight(), true };
        juce::Graphics shadow (cachedImage);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 8, { 0, 2 }).drawForPath (shadow, path);
    }
    // drawImageAt uses the current opacity, so an opaque colour has to be set before it.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);
    g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::UIColour::widgetBackground).withAlpha (1.0f));
    g.fillPath (path);
    g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::UIColour::outline));
    g.strokePath (path, juce::PathStrokeType (2.0f));
}
