// Reads drawn images: the bounds of ink, the strongest alpha in an area, and pixel-for-pixel equality.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace testsupport
{
// Inclusive pixel bounds of the pixels that pass a test; empty() when none does.
struct Ink
{
    int left = -1, right = -1, top = -1, bottom = -1;
    bool empty() const { return left < 0; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
    float centreX() const { return (float)(left + right + 1) * 0.5f; }
    float centreY() const { return (float)(top + bottom + 1) * 0.5f; }
};

inline Ink inkWhere (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    Ink ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                ink.left = ink.left < 0 ? x : std::min (ink.left, x);
                ink.right = std::max (ink.right, x);
                ink.top = ink.top < 0 ? y : ink.top;
                ink.bottom = y;
            }
    return ink;
}

// Pixels more than a little opaque.
inline Ink inkOf (const juce::Image& image, int minAlpha = 100)
{
    return inkWhere (image, [minAlpha] (juce::Colour c) { return c.getAlpha() > minAlpha; });
}

inline int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, (int)image.getPixelAt (x, y).getAlpha());
    return best;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Colours within a tolerance per channel.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace testsupport
