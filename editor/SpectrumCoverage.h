// How much of each pixel of a waveform view's image the spectrum covers: the filled area under the pre curve and
// the post line, each 0..255.
#pragma once

#include <cstddef>
#include <vector>

class SpectrumCoverage
{
public:
    // The line's width in view units.
    static constexpr float lineWidth = 1.3f;

    // Where a curve value (0..1; anything else lies on the bottom) sits in a view of the given height.
    static float yOf (float value, float viewHeight) noexcept;

    // Curves of values 0..1 over a view of the given size drawn into an image of the given size; the pre curve
    // gives an area only when it has as many points as the post curve, and two points or more make a line.
    void set (const std::vector<float>& pre, const std::vector<float>& post, int viewWidth, int viewHeight,
              int imageWidth, int imageHeight);

    // Coverage of image pixel (x, y) by the area under the pre curve and by the post line.
    int area (int x, int y) const noexcept
    {
        if (points < 2 || x < 0 || x >= width)
            return 0;
        const auto& col = columns[(size_t)x];
        return y < col.edgeTop ? 0 : (y >= col.edgeEnd ? 255 : edgeCover[col.edgeAt + (size_t)(y - col.edgeTop)]);
    }
    int line (int x, int y) const noexcept
    {
        return x < 0 || x >= width || y < 0 || y >= height ? 0 : lineCover[(size_t)y * (size_t)width + (size_t)x];
    }

    // The rows of column x where the area's coverage is neither 0 nor 255 (a superset), and where the line's is
    // above 0; empty ranges have end <= start.
    int areaEdgeTop (int x) const noexcept { return x >= 0 && x < width ? columns[(size_t)x].edgeTop : 0; }
    int areaEdgeEnd (int x) const noexcept { return x >= 0 && x < width ? columns[(size_t)x].edgeEnd : 0; }
    int lineTop (int x) const noexcept { return x >= 0 && x < width ? columns[(size_t)x].lineTop : 0; }
    int lineEnd (int x) const noexcept { return x >= 0 && x < width ? columns[(size_t)x].lineEnd : 0; }

private:
    // A pixel column: the pre outline from y0 to y1 with a corner ym at split (0..1, 1 for none), and the rows
    // of the area's edge and of the line.
    struct Column
    {
        float y0 = 0.0f, ym = 0.0f, y1 = 0.0f, split = 1.0f, top = 1.0e9f, bottom = 1.0e9f;
        int edgeTop = 0, edgeEnd = 0, lineTop = 0, lineEnd = 0;
        size_t edgeAt = 0; // where the edge rows' coverages start in edgeCover
    };

    float outlineAt (const std::vector<float>& y, float x) const noexcept;
    float areaPart (const Column&, int row) const noexcept;
    void drawLine (int imageWidth, int imageHeight);

    std::vector<float> preY, postY; // the points in image pixels, point i at x = i * step
    std::vector<Column> columns;
    std::vector<unsigned char> lineCover; // row by row
    std::vector<unsigned char> edgeCover; // the edge rows of each column
    int width = 0, height = 0;
    size_t points = 0;
    float step = 1.0f;
};
