// The tube pictogram's drawing.
#include "editor/TubeDisplay.h"

namespace
{
constexpr juce::uint32 glowColour = 0xffff7a1eu;
constexpr juce::uint32 ink = 0xff9fb0c8u;
} // namespace

juce::Rectangle<float> TubeDisplay::pictogramBox() const
{
    const auto bounds = getLocalBounds().toFloat();
    // The 4 px and then the 12 px come off before the cap: a component 40 high gives 24, one 50
    // high would give 34 and stops at 28, and one of 16 or less gives 0, which paint() takes as
    // nothing to draw.
    const auto h = juce::jmax (0.0f, juce::jmin (28.0f, juce::jmax (bounds.getHeight() - 4.0f, 0.0f) - 12.0f));
    const auto w = juce::jmax (0.0f, juce::jmin (42.0f, juce::jmax (bounds.getWidth() - 2.0f, 0.0f) - 4.0f));
    const auto inner = bounds.reduced (1.0f, 2.0f);
    return juce::Rectangle<float> (w, h).withCentre (inner.getCentre());
}

void TubeDisplay::advanceGlow()
{
    phase += 1.0f;
    const auto u = phase * 0.21f;
    const auto r = random.nextFloat();
    // Two sines and a little noise around 0.84 sum to between 0.665 and 1.015, so of the clamp
    // below just the upper limit can bite.
    const auto target = std::sin (u * 2.63f + 1.0f) * 0.05f + std::sin (u) * 0.1f + 0.84f + (r - 0.5f) * 0.05f;
    // Each call closes 30 percent of the gap: from 0.84 towards a target of 1 the glow goes to
    // 0.888.
    glow = glow * 0.7f + juce::jlimit (0.5f, 1.0f, target) * 0.3f;
}

void TubeDisplay::paint (juce::Graphics& g)
{
    const auto box = pictogramBox();
    if (box.isEmpty())
        return;

    const auto strength = on ? glow : 0.0f;
    if (strength > 0.0f)
    {
        g.setColour (juce::Colour (glowColour).withAlpha (juce::jlimit (0.0f, 1.0f, strength * 0.13f)));
        g.fillRoundedRectangle (box, 3.0f);
    }

    const auto w = box.getWidth(), h = box.getHeight();
    const auto at = [&] (float fx, float fy) { return juce::Point<float> (box.getX() + fx * w, box.getY() + fy * h); };

    g.setColour (juce::Colour (ink));
    g.drawRoundedRectangle (box, 3.0f, 1.4f);

    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const auto p = at (0.13f + (float)j * 0.08f, 0.18f + (float)i * 0.17f);
            g.fillEllipse (p.x, p.y, 1.7f, 1.7f);
        }

    const auto ring = [&] (juce::Point<float> c, float r, float thickness)
    { g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, thickness); };
    ring (at (0.16f, 0.64f), 0.12f * h, 1.2f);
    ring (at (0.32f, 0.64f), 0.12f * h, 1.2f);

    const auto big = at (0.66f, 0.5f);
    ring (big, 0.26f * h, 1.4f);
    g.drawLine (big.x, big.y, big.x, big.y - 0.26f * h, 1.2f);

    for (const auto fx : { 0.2f, 0.8f })
    {
        const auto x = box.getX() + fx * w;
        // The box is at least 16 px shorter than the component and centred in it, so pins reaching
        // 3 px below it stay inside.
        g.drawLine (x, box.getBottom(), x, box.getBottom() + 3.0f, 1.4f);
    }
}
