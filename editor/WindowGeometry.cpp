// Window size rules of the editor.
#include "editor/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrune
{
// Derives every width from a height, so the window keeps one aspect ratio. A zoom becomes a
// height, constrain clamps it and works out the width, and fitWithin shrinks the result to a
// display area. fittedZoom asks fitsAt first and computes a reduced size only when the answer is
// no.
int WindowGeometry::minHeight() const
{
    return (int)std::lround (baseHeight * minScale);
}

int WindowGeometry::maxHeight() const
{
    return (int)std::lround (baseHeight * maxScale);
}

WindowSize WindowGeometry::constrain (int width, int height) const
{
    const int h = std::clamp (height, minHeight(), maxHeight());
    const long long scaled = (long long)baseWidth * h;
    // Integer ceiling: height 439 at base height 585 gives 456560 / 585, so 781. highest is never
    // below lowest, which leaves one permitted width whatever width was requested.
    const int lowest = (int)((scaled + baseHeight - 1) / baseHeight);
    const int highest = std::max (lowest, (int)(scaled / baseHeight));
    return { std::clamp (width, lowest, highest), h };
}

WindowSize WindowGeometry::sizeForScale (double scale) const
{
    const double s = std::clamp (scale, minScale, maxScale);
    return constrain ((int)std::lround (baseWidth * s), (int)std::lround (baseHeight * s));
}

WindowSize WindowGeometry::fitWithin (WindowSize size, WindowSize available) const
{
    const auto r = constrain (size.width, size.height);
    const int W = available.width, H = available.height;
    if (W <= 0 || H <= 0 || (r.width <= W && r.height <= H))
        return r;

    const double ratio = (double)r.width * baseHeight / r.height;
    const auto widthFor = [&] (int height) { return std::min (W, (int)std::lround (height * ratio / baseHeight)); };

    int e = std::min (r.height, H);
    // With 900 x 800 available, 1040 x 585 is too wide, so the height drops to 506 and the width
    // to 900.
    if (constrain (widthFor (e), e).width > W)
        e = (int)std::floor ((double)W * baseHeight / baseWidth);

    // The minimum height outranks the area, so a very small area gets a window that overhangs it.
    e = std::max (e, minHeight());
    auto fitted = constrain (widthFor (e), e);
    while (fitted.width > W && fitted.height > minHeight())
        fitted = constrain (widthFor (fitted.height - 1), fitted.height - 1);
    return fitted;
}

bool WindowGeometry::fitsAt (double zoom, WindowSize available) const
{
    if (zoom <= minScale || available.width <= 0 || available.height <= 0)
        return true;
    // Has to round as constrain does: zoom 1.5 at base height 585 gives 1561 x 878, which a 1560
    // wide area refuses.
    const int h = std::clamp ((int)std::lround (baseHeight * zoom), minHeight(), maxHeight());
    const int w = (int)(((long long)baseWidth * h + baseHeight - 1) / baseHeight);
    return w <= available.width && h <= available.height;
}

double WindowGeometry::fittedZoom (double zoom, WindowSize available) const
{
    if (fitsAt (zoom, available))
        return zoom;
    return (double)fitWithin (sizeForScale (zoom), available).height / baseHeight;
}

int WindowGeometry::nearestZoomStep (int percent)
{
    int best = zoomStepPercents.front();
    // The strict comparison keeps the earlier, lower step on a tie: 175 gives 150. Widening to
    // long long keeps the subtraction from overflowing.
    for (auto step : zoomStepPercents)
        if (std::abs ((long long)percent - step) < std::abs ((long long)percent - best))
            best = step;
    return best;
}
} // namespace kestrune
