// The kept background pictures under often repainted children.
#include "editor/KeptBackdrops.h"

#include "editor/VisibleUpTo.h"

#include <optional>

namespace
{
// Around each area, so that the owner's shapes do not end at the picture's edge.
constexpr int margin = 2;
} // namespace

KeptBackdrops::KeptBackdrops (juce::Component& o, std::function<void (juce::Graphics&)> paint,
                              std::function<juce::int64()> key)
    : owner (o), paintOwner (std::move (paint)), ownerKey (std::move (key))
{
}

void KeptBackdrops::add (juce::Component& child)
{
    Backdrop b;
    b.child = &child;
    backdrops.push_back (std::move (b));
}

juce::Rectangle<int> KeptBackdrops::shownArea (const juce::Component& child) const
{
    return visibleUpTo (child, &owner) ? owner.getLocalArea (&child, child.getLocalBounds()) : juce::Rectangle<int>();
}

void KeptBackdrops::render (Backdrop& b, juce::Rectangle<int> area, float scale, juce::int64 key)
{
    b.image = juce::Image (juce::Image::RGB, juce::roundToInt ((float)(area.getWidth() + 2 * margin) * scale),
                           juce::roundToInt ((float)(area.getHeight() + 2 * margin) * scale), true);
    juce::Graphics g (b.image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (juce::Point<int> (margin, margin) - area.getPosition());
    // The owner's paint, asked for a picture, paints itself in full.
    const juce::ScopedValueSetter<bool> making (rendering, true);
    paintOwner (g);
    b.area = area;
    b.scale = scale;
    b.key = key;
    ++renders;
}

bool KeptBackdrops::drawOver (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! inUse || rendering || scale < 1.0f || scale != std::round (scale))
        return false;

    std::optional<juce::int64> key;
    for (auto& b : backdrops)
    {
        const auto area = shownArea (*b.child);
        if (area.isEmpty() || ! g.clipRegionIntersects (area))
            continue;
        if (! key)
            key = ownerKey != nullptr ? ownerKey() : 0;
        if (! b.image.isValid() || b.area != area || b.scale != scale || b.key != *key)
            render (b, area, scale, *key);

        {
            const juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (area);
            // Only the rows and columns the clip holds: the renderer's cost follows the part it is given.
            const auto shown = g.getClipBounds();
            const auto source = (shown - area.getPosition() + juce::Point<int> (margin, margin)) * (int)scale;
            // Nearest pixels: a rounding error in the transform must not blend the picture's pixels.
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImageTransformed (
                b.image.getClippedImage (source),
                juce::AffineTransform::scale (1.0f / scale).translated (shown.getPosition().toFloat()));
        }
        g.excludeClipRegion (area);
    }
    return g.isClipEmpty();
}
