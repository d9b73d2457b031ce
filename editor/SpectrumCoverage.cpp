// Coverage of image pixels by the spectrum's area and line, exact for the area and by distance for the line.
#include "editor/SpectrumCoverage.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// The part of a pixel row [row, row + 1) under a straight piece of outline going from ya to yb.
float partBelow (float ya, float yb, float row) noexcept
{
    const auto integral = [] (float v) { return v <= 0.0f ? 0.0f : (v >= 1.0f ? v - 0.5f : 0.5f * v * v); };
    const float a = row + 1.0f - ya, d = yb - ya;
    return std::abs (d) < 1.0e-4f ? juce::jlimit (0.0f, 1.0f, a) : (integral (a) - integral (a - d)) / d;
}
} // namespace

float SpectrumCoverage::yOf (float value, float viewHeight) noexcept
{
    return viewHeight - 0.72f * viewHeight * (std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f);
}

void SpectrumCoverage::set (const std::vector<float>& pre, const std::vector<float>& post, int viewWidth,
                            int viewHeight, int imageWidth, int imageHeight)
{
    // The last line's rows go back to 0; the buffer is cleared whole only when the size changes.
    if (width == imageWidth && height == imageHeight && (int)columns.size() == width)
    {
        for (int x = 0; x < width; ++x)
            for (int y = columns[(size_t)x].lineTop; y < columns[(size_t)x].lineEnd; ++y)
                lineCover[(size_t)y * (size_t)width + (size_t)x] = 0;
    }
    else
    {
        width = std::max (0, imageWidth);
        height = std::max (0, imageHeight);
        lineCover.assign ((size_t)width * (size_t)height, 0);
    }
    points = post.size();
    columns.assign ((size_t)width, Column{});
    edgeCover.clear();
    if (points < 2 || viewWidth <= 0 || viewHeight <= 0 || width == 0 || height == 0)
    {
        points = 0;
        return;
    }

    const float sy = (float)imageHeight / (float)viewHeight;
    step = (float)imageWidth / (float)(points - 1);

    // Without a pre curve the area lies below the image.
    const bool hasArea = pre.size() == points;
    preY.resize (points);
    postY.resize (points);
    for (size_t i = 0; i < points; ++i)
    {
        preY[i] = hasArea ? sy * yOf (pre[i], (float)viewHeight) : (float)imageHeight + 2.0f;
        postY[i] = sy * yOf (post[i], (float)viewHeight);
    }

    for (int px = 0; px < imageWidth; ++px)
    {
        auto& col = columns[(size_t)px];
        const float x0 = (float)px, x1 = x0 + 1.0f;
        const auto corner = (size_t)std::floor (x0 / step) + 1;
        const float cornerX = (float)corner * step;
        col.split = corner < points && cornerX < x1 ? cornerX - x0 : 1.0f;
        col.y0 = outlineAt (preY, x0);
        col.y1 = outlineAt (preY, x1);
        col.ym = col.split < 1.0f ? preY[corner] : col.y1;
        col.top = std::min ({ col.y0, col.ym, col.y1 });
        col.bottom = std::max ({ col.y0, col.ym, col.y1 });
        col.edgeTop = juce::jlimit (0, height, (int)std::floor (col.top));
        col.edgeEnd = juce::jlimit (0, height, (int)std::ceil (col.bottom) + 1);
        col.edgeAt = edgeCover.size();
        for (int y = col.edgeTop; y < col.edgeEnd; ++y)
            edgeCover.push_back ((unsigned char)juce::jlimit (0, 255, juce::roundToInt (255.0f * areaPart (col, y))));
        col.lineTop = height;
        col.lineEnd = 0;
    }

    drawLine (viewWidth, viewHeight);
}

void SpectrumCoverage::drawLine (int viewWidth, int viewHeight)
{
    // Each segment covers the pixels near it, by their centres' distance over one pixel of smoothing; where
    // segments meet, the nearer one counts.
    const float scale = 0.5f * ((float)width / (float)viewWidth + (float)height / (float)viewHeight);
    const float halfWidth = 0.5f * lineWidth * scale, reach = halfWidth + 0.5f;
    for (size_t i = 0; i + 1 < points; ++i)
    {
        const float ax = (float)i * step, ay = postY[i], dx = step, dy = postY[i + 1] - ay;
        const float inverse = 1.0f / (dx * dx + dy * dy);
        const int left = std::max (0, (int)std::floor (ax - reach));
        const int right = std::min (width - 1, (int)std::floor (ax + dx + reach));
        for (int px = left; px <= right; ++px)
        {
            const float cx = (float)px + 0.5f;
            // The rows the segment passes within reach of this column's centre.
            const float from = juce::jlimit (0.0f, 1.0f, (cx - reach - ax) / dx);
            const float to = juce::jlimit (0.0f, 1.0f, (cx + reach - ax) / dx);
            const float y0 = ay + from * dy, y1 = ay + to * dy;
            const int top = std::max (0, (int)std::floor (std::min (y0, y1) - reach));
            const int bottom = std::min (height - 1, (int)std::floor (std::max (y0, y1) + reach));
            for (int py = top; py <= bottom; ++py)
            {
                const float cy = (float)py + 0.5f;
                const float along = juce::jlimit (0.0f, 1.0f, ((cx - ax) * dx + (cy - ay) * dy) * inverse);
                const float ex = cx - ax - along * dx, ey = cy - ay - along * dy;
                const float share = halfWidth + 0.5f - std::sqrt (ex * ex + ey * ey);
                if (share <= 0.0f)
                    continue;
                auto& col = columns[(size_t)px];
                col.lineTop = std::min (col.lineTop, py);
                col.lineEnd = std::max (col.lineEnd, py + 1);
                auto& cover = lineCover[(size_t)py * (size_t)width + (size_t)px];
                cover = (unsigned char)std::max ((int)cover, juce::jlimit (0, 255, juce::roundToInt (255.0f * share)));
            }
        }
    }
}

float SpectrumCoverage::outlineAt (const std::vector<float>& y, float x) const noexcept
{
    const float at = juce::jlimit (0.0f, (float)(points - 1), x / step);
    const auto i = std::min ((size_t)at, points - 2);
    return y[i] + (y[i + 1] - y[i]) * (at - (float)i);
}

float SpectrumCoverage::areaPart (const Column& col, int y) const noexcept
{
    const float row = (float)y;
    if (row + 1.0f <= col.top)
        return 0.0f;
    if (row >= col.bottom)
        return 1.0f;
    return col.split * partBelow (col.y0, col.ym, row) + (1.0f - col.split) * partBelow (col.ym, col.y1, row);
}
