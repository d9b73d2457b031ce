// Coverage of image pixels by the spectrum's area and line, exact for the area and by distance for the line.
#include "editor/SpectrumCoverage.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// v clamped to 0..1, without branches.
inline float unit (float v) noexcept
{
    // The inner max must keep its argument order: std::max (v, 0.0f) returns v when the two
    // compare equal or unordered.
    return std::min (std::max (v, 0.0f), 1.0f);
}

// The part of a pixel row [row, row + 1) under a straight piece of outline going from ya to yb.
float partBelow (float ya, float yb, float row) noexcept
{
    // This is the antiderivative of a clamp to 0..1. The height covered at a fraction t along the
    // piece is that clamp of a - d * t, so the difference of two integrals over d is its mean.
    // With ya = 0, yb = 1 and row = 0, a and d are 1 and the result is 0.5.
    const auto integral = [] (float v) { return v <= 0.0f ? 0.0f : (v >= 1.0f ? v - 0.5f : 0.5f * v * v); };
    const float a = row + 1.0f - ya, d = yb - ya;
    // A nearly flat piece would divide by almost zero, so its height at ya stands for the whole
    // piece.
    return std::abs (d) < 1.0e-4f ? juce::jlimit (0.0f, 1.0f, a) : (integral (a) - integral (a - d)) / d;
}
} // namespace

float SpectrumCoverage::yOf (float value, float viewHeight) noexcept
{
    // The curve uses the lower 72 % of the view: at height 100, value 0 lies at y = 100, 0.5 at 64
    // and 1 at 28.
    return viewHeight - 0.72f * viewHeight * (std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f);
}

// Works in three stages: the curves become points in image pixels, the post points become segments
// with the columns they reach, and one pass from left to right fills each column's area and line
// values. The pass must go in that order, because the outline height and the first useful segment
// carry over from column to column.
void SpectrumCoverage::set (const std::vector<float>& pre, const std::vector<float>& post, int viewWidth,
                            int viewHeight, int imageWidth, int imageHeight)
{
    width = std::max (0, imageWidth);
    height = std::max (0, imageHeight);
    points = post.size();
    edgeUsed = lineUsed = 0;
    if (points < 2 || viewWidth <= 0 || viewHeight <= 0 || width == 0 || height == 0)
    {
        points = 0;
        // An edge starting at height leaves every image row uncovered, and the equal line bounds
        // give no line rows.
        columns.assign ((size_t)width, Rows{ height, height, 0, 0, 0, 0 });
        return;
    }
    columns.resize ((size_t)width);

    const float sy = (float)imageHeight / (float)viewHeight;
    // The last point falls on the image's right edge: 160 points over 318 pixels lie 2 pixels
    // apart.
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

    // Each segment of the line reaches the columns [left, right].
    const float scale = 0.5f * ((float)width / (float)viewWidth + sy);
    halfWidth = 0.5f * lineWidth * scale;
    reach = halfWidth + 0.5f;
    segments.resize (points - 1);
    for (size_t i = 0; i + 1 < points; ++i)
    {
        auto& segment = segments[i];
        segment.ax = (float)i * step;
        segment.ay = postY[i];
        segment.dy = postY[i + 1] - segment.ay;
        segment.inverse = 1.0f / (step * step + segment.dy * segment.dy);
        segment.left = std::max (0, floorOf (segment.ax - reach));
        segment.right = std::min (width - 1, floorOf (segment.ax + step + reach));
    }
    // One slot per segment is enough for any column, so addLine can fill these without a bounds
    // check.
    nearSegments.resize (segments.size());
    nearest.resize ((size_t)height);
    columnCover.resize ((size_t)height);

    float y0 = outlineAt (preY, 0.0f);
    size_t firstSegment = 0;
    for (int px = 0; px < width; ++px)
    {
        auto& rows = columns[(size_t)px];
        // The height at a column's right edge is reused as the next one's left edge, so
        // neighbouring columns meet exactly.
        y0 = addEdge (rows, px, y0);
        // Both ends of the segments' reaches only move right.
        while (firstSegment < segments.size() && segments[firstSegment].right < px)
            ++firstSegment;
        addLine (rows, px, firstSegment);
    }
}

SpectrumCoverage::Column SpectrumCoverage::column (int x) const noexcept
{
    if (x < 0 || x >= width || (size_t)x >= columns.size())
        return { std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0, 0, nullptr, nullptr };
    const auto& rows = columns[(size_t)x];
    return { rows.edgeTop,
             rows.edgeEnd,
             rows.lineTop,
             rows.lineEnd,
             edgeCover.data() + rows.edgeAt,
             lineCover.data() + rows.lineAt };
}

int SpectrumCoverage::floorOf (float v) noexcept
{
    // The cast rounds towards zero, so negative fractions need one less: -0.5 casts to 0 and
    // becomes -1.
    const int i = (int)v;
    return v < (float)i ? i - 1 : i;
}

unsigned char* SpectrumCoverage::take (std::vector<unsigned char>& buffer, size_t& used, size_t count)
{
    // Growing may move the buffer, which is why Rows keeps offsets and the returned pointer is
    // good only until the next take on the same buffer. Space from earlier sets is reused.
    if (buffer.size() < used + count)
        buffer.resize (std::max (2 * buffer.size(), used + count));
    auto* at = buffer.data() + used;
    used += count;
    return at;
}

float SpectrumCoverage::addEdge (Rows& rows, int px, float y0)
{
    // The pre outline over the column goes from y0 to y1, with a corner ym at split (0..1, 1 for none).
    const float x0 = (float)px, x1 = x0 + 1.0f;
    const auto corner = (size_t)(x0 / step) + 1;
    const float cornerX = (float)corner * step;
    // With step 2.5, column 2 has its corner at 2.5, so split is 0.5 and each half is weighted by
    // its width.
    const float split = corner < points && cornerX < x1 ? cornerX - x0 : 1.0f;
    const float y1 = outlineAt (preY, x1);
    const float ym = split < 1.0f ? preY[corner] : y1;
    const float top = std::min ({ y0, ym, y1 }), bottom = std::max ({ y0, ym, y1 });

    rows.edgeTop = juce::jlimit (0, height, floorOf (top));
    // Rows from edgeEnd on count as fully covered without a stored value, so the end must lie at
    // or below the outline's lowest point.
    rows.edgeEnd = juce::jlimit (0, height, (int)std::ceil (bottom) + 1);
    rows.edgeAt = edgeUsed;
    auto* cover = take (edgeCover, edgeUsed, (size_t)std::max (0, rows.edgeEnd - rows.edgeTop));
    for (int y = rows.edgeTop; y < rows.edgeEnd; ++y)
    {
        const float row = (float)y;
        float part = 1.0f;
        if (row + 1.0f <= top)
            part = 0.0f;
        else if (row < bottom)
            part = split * partBelow (y0, ym, row) + (1.0f - split) * partBelow (ym, y1, row);
        *cover++ = (unsigned char)juce::jlimit (0, 255, juce::roundToInt (255.0f * part));
    }
    return y1;
}

void SpectrumCoverage::addLine (Rows& rows, int px, size_t firstSegment)
{
    // Each segment near the column covers its pixels by their centres' distance over one pixel of smoothing;
    // where segments meet, the nearer one counts. First the rows each passes within reach of the centre.
    const float cx = (float)px + 0.5f;
    size_t count = 0;
    int top = height, bottom = -1;
    for (size_t k = firstSegment; k < segments.size() && segments[k].left <= px; ++k)
    {
        const auto& segment = segments[k];
        // Only the stretch of the segment within reach of the centre horizontally counts, which
        // keeps the row range short on steep segments.
        const float from = unit ((cx - reach - segment.ax) / step);
        const float to = unit ((cx + reach - segment.ax) / step);
        const float ya = segment.ay + from * segment.dy, yb = segment.ay + to * segment.dy;
        const int t = std::max (0, floorOf (std::min (ya, yb) - reach));
        const int b = std::min (height - 1, floorOf (std::max (ya, yb) + reach));
        if (t > b)
            continue;
        nearSegments[count++] = { k, t, b };
        top = std::min (top, t);
        bottom = std::max (bottom, b);
    }

    rows.lineAt = lineUsed;
    rows.lineTop = rows.lineEnd = 0;
    if (top > bottom)
        return;

    // Rows that no segment touches keep this huge distance and come out with zero coverage.
    std::fill (nearest.begin() + top, nearest.begin() + bottom + 1, std::numeric_limits<float>::max());
    for (size_t n = 0; n < count; ++n)
    {
        const auto& near = nearSegments[n];
        const auto& segment = segments[near.index];
        const float ax = segment.ax, ay = segment.ay, dx = step, dy = segment.dy;
        for (int py = near.top; py <= near.bottom; ++py)
        {
            const float cy = (float)py + 0.5f;
            // Projects the pixel centre onto the segment; the clamp makes the distance beyond an
            // end that to the end point, which rounds the joints.
            const float along = unit (((cx - ax) * dx + (cy - ay) * dy) * segment.inverse);
            const float ex = cx - ax - along * dx, ey = cy - ay - along * dy;
            auto& d = nearest[(size_t)py];
            d = std::min (d, ex * ex + ey * ey);
        }
    }

    // Rows the line does not reach at all are left out at both ends.
    int firstRow = -1, lastRow = -1;
    for (int py = top; py <= bottom; ++py)
    {
        // With halfWidth 1.3, a centre 0.8 or less away is fully covered, one at 1.0 gives 0.8 or
        // 204, and one at 1.8 gives 0.
        const float share = halfWidth + 0.5f - std::sqrt (nearest[(size_t)py]);
        const int cover = std::min (255, juce::roundToInt (255.0f * std::max (share, 0.0f)));
        columnCover[(size_t)py] = (unsigned char)cover;
        if (cover > 0)
        {
            if (firstRow < 0)
                firstRow = py;
            lastRow = py;
        }
    }
    if (firstRow < 0)
        return;
    rows.lineTop = firstRow;
    rows.lineEnd = lastRow + 1;
    auto* cover = take (lineCover, lineUsed, (size_t)(rows.lineEnd - rows.lineTop));
    std::copy (columnCover.begin() + firstRow, columnCover.begin() + lastRow + 1, cover);
}

float SpectrumCoverage::outlineAt (const std::vector<float>& y, float x) const noexcept
{
    const float at = juce::jlimit (0.0f, (float)(points - 1), x / step);
    // Stopping at points - 2 keeps y[i + 1] valid at the right edge, where the fraction becomes 1
    // and gives the last point. This needs at least two points, which set ensures.
    const auto i = std::min ((size_t)at, points - 2);
    return y[i] + (y[i + 1] - y[i]) * (at - (float)i);
}
