// The editor window's size rules: fixed aspect, five zoom steps, the fit into a display area.
#pragma once

#include <array>

namespace kestrune
{
struct WindowSize
{
    int width = 0;
    int height = 0;

    bool operator== (const WindowSize&) const = default;
};

struct WindowGeometry
{
    static constexpr int baseWidth = 1040;
    static constexpr int tallHeight = 585;
    static constexpr int lowHeight = 492;
    static constexpr double minScale = 0.75;
    static constexpr double maxScale = 2.0;
    static constexpr std::array<int, 5> zoomStepPercents{ 75, 100, 125, 150, 200 };

    static WindowGeometry forWindow (bool low) { return { low ? lowHeight : tallHeight }; }

    int baseHeight = tallHeight;

    // Height clamped to the scale range; the width follows the fixed aspect, rounded up.
    WindowSize constrain (int width, int height) const;
    WindowSize sizeForScale (double scale) const;

    // The largest constrained size no larger than the area (or the smallest size when even that is too big).
    WindowSize fitWithin (WindowSize size, WindowSize available) const;

    // The window at zoom z fits the area; the smallest step and an unknown area always count as fitting.
    bool fitsAt (double zoom, WindowSize available) const;

    // The zoom in force for the chosen zoom on that area.
    double fittedZoom (double zoom, WindowSize available) const;

    int minHeight() const;
    int maxHeight() const;

    // The zoom step nearest to a stored percentage; a tie goes to the lower step.
    static int nearestZoomStep (int percent);
};
} // namespace kestrune
