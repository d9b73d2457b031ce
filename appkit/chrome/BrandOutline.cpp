// The brand tab's outline: straight runs and smooth-step shoulders of 30 segments.
#include "appkit/chrome/BrandOutline.h"

namespace marrowind::appkit::chrome
{
// Builds an open polyline of the tab, sampling 3s² - 2s³ on the shoulders so that they meet the
// straight runs without a corner. The right shoulder feeds the curve 1 - s and so climbs as the
// left one falls.
std::vector<juce::Point<float>> brandOutline (float w, float h, float stripHeight, bool leftShoulder)
{
    const auto y0 = stripHeight;
    const auto y1 = h - 1.0f;
    const auto curve = [] (float s) { return 3.0f * s * s - 2.0f * s * s * s; };
    std::vector<juce::Point<float>> points{ { 0.0f, y0 } };

    if (leftShoulder)
    {
        points.push_back ({ 12.0f, y0 });

        // Starts at 1 because s = 0 is the point just added; i = 15 lies halfway down, at x = 27.
        for (int i = 1; i <= 30; ++i)
        {
            const auto s = (float)i / 30.0f;
            points.push_back ({ 12.0f + 30.0f * s, y0 + (y1 - y0) * curve (s) });
        }
    }
    else
    {
        points.push_back ({ 0.0f, y1 });
    }

    points.push_back ({ w - 42.0f, y1 });

    for (int i = 1; i <= 30; ++i)
    {
        const auto s = (float)i / 30.0f;
        points.push_back ({ w - 42.0f + 30.0f * s, y0 + (y1 - y0) * curve (1.0f - s) });
    }

    points.push_back ({ w, y0 });
    return points;
}
} // namespace marrowind::appkit::chrome
