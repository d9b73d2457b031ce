// The tube-class button's drawing.
#include "editor/TubeClassButton.h"

namespace kestrune::ui
{
namespace
{
// Draws a row of tubes over the normal button background, each laid out in a fixed design space 64
// wide and 120 high. The painter maps that space to pixels through tubeTransform, which shares its
// scale with the line widths and corner radii. The toggle state picks the colours and adds a glow
// inside the glass.
juce::Path envelope()
{
    juce::Path p;
    p.startNewSubPath (14.0f, 96.0f);
    p.cubicTo (10.0f, 72.0f, 9.0f, 44.0f, 18.0f, 26.0f);
    p.cubicTo (21.0f, 17.0f, 26.0f, 12.0f, 32.0f, 12.0f);
    p.cubicTo (38.0f, 12.0f, 43.0f, 17.0f, 46.0f, 26.0f);
    p.cubicTo (55.0f, 44.0f, 54.0f, 72.0f, 50.0f, 96.0f);
    p.closeSubPath();
    return p;
}

float scaleFor (int height)
{
    // Leaves 3 pixels above and below: a height of 66 gives 60 / 120 = 0.5, and 6 or less gives 0.
    return juce::jmax ((float)height - 6.0f, 0.0f) / 120.0f;
}
} // namespace

juce::AffineTransform TubeClassButton::tubeTransform (int i) const
{
    const auto t = scaleFor (getHeight());
    const auto group = getLocalBounds().toFloat().reduced (3.0f);
    // Centres the whole row: two tubes at scale 0.5 take 64 pixels, so the first starts 32 left of
    // the centre and the second on it.
    const auto left = group.getCentreX() - (float)juce::jmax (tubeCount, 0) * 64.0f * t * 0.5f;
    return juce::AffineTransform::scale (t).translated (left + (float)i * 64.0f * t, 3.0f);
}

void TubeClassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    getLookAndFeel().drawButtonBackground (
        g, *this, findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId), highlighted,
        down);

    auto ink = findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (! isEnabled())
        ink = ink.withMultipliedAlpha (0.5f);
    if (tubeCount <= 0)
        return;

    const auto t = scaleFor (getHeight());
    // Below a height of 36 the scaled width would drop under one pixel, so it is held there.
    const auto line = juce::jmax (4.0f * t, 1.0f);
    const juce::PathStrokeType stroke (line);

    for (int i = 0; i < tubeCount; ++i)
    {
        const auto toPixels = tubeTransform (i);
        const auto point = [&] (float x, float y) { return juce::Point<float> (x, y).transformedBy (toPixels); };
        auto glass = envelope();
        // The outline is transformed before it is stroked, so the stroke width is in pixels and is
        // not scaled twice.
        glass.applyTransform (toPixels);

        if (on)
        {
            // The glow takes the ink's alpha, so a disabled button dims it as well.
            const auto a = ink.getFloatAlpha();
            const auto centre = point (32.0f, 78.0f), edge = point (32.0f, 22.0f);
            juce::ColourGradient glow (juce::Colour (0xfffff2c8u).withAlpha (a), centre.x, centre.y,
                                       juce::Colour (0xffffd27au).withAlpha (0.0f), edge.x, edge.y, true);
            glow.addColour (0.5, juce::Colour (0xffffe39eu).withAlpha (0.8f * a));
            g.setGradientFill (glow);
            g.fillPath (glass);
        }

        g.setColour (ink);
        g.strokePath (glass, stroke);

        const auto plateTop = point (25.0f, 38.0f), plateBottom = point (39.0f, 80.0f);
        // Two mapped corners are enough for a rectangle because the transform only scales and
        // shifts.
        g.fillRoundedRectangle (juce::Rectangle<float> (plateTop, plateBottom), 2.0f * t);
        const auto baseTop = point (14.0f, 96.0f), baseBottom = point (50.0f, 109.0f);
        g.fillRoundedRectangle (juce::Rectangle<float> (baseTop, baseBottom), 3.0f * t);

        for (const auto x : { 21.0f, 32.0f, 43.0f })
        {
            // The pins start one unit above the base's lower edge at 109, so no gap shows between
            // them.
            const auto top = point (x, 108.0f), bottom = point (x, 120.0f);
            g.drawLine (top.x, top.y, bottom.x, bottom.y, line);
        }
    }
}
} // namespace kestrune::ui
