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

    // One pixel column: the area covers rows [edgeTop, edgeEnd) by the edge values and every row below them
    // whole; the line covers rows [lineTop, lineEnd) by the line values and no other row. Valid until the next
    // set.
    struct Column
    {
        int edgeTop = 0, edgeEnd = 0, lineTop = 0, lineEnd = 0;
        const unsigned char* edge = nullptr;
        const unsigned char* line = nullptr;

        int area (int y) const noexcept { return y < edgeTop ? 0 : (y >= edgeEnd ? 255 : edge[y - edgeTop]); }
        int stroke (int y) const noexcept { return y >= lineTop && y < lineEnd ? line[y - lineTop] : 0; }
    };

    // Column x; outside the image, one that covers nothing.
    Column column (int x) const noexcept;

    // Coverage of image pixel (x, y) by the area under the pre curve and by the post line.
    int area (int x, int y) const noexcept { return y < 0 || y >= height ? 0 : column (x).area (y); }
    int line (int x, int y) const noexcept { return column (x).stroke (y); }

    int imageWidth() const noexcept { return width; }
    int imageHeight() const noexcept { return height; }

private:
    struct Rows
    {
        int edgeTop = 0, edgeEnd = 0, lineTop = 0, lineEnd = 0;
        size_t edgeAt = 0, lineAt = 0; // where the column's values start in edgeCover and lineCover
    };

    // A segment of the line from point i: its start, rise and 1 / length squared, and the columns it reaches.
    struct Segment
    {
        float ax = 0.0f, ay = 0.0f, dy = 0.0f, inverse = 0.0f;
        int left = 0, right = 0;
    };
    // A segment near one column, and the rows it passes within reach of the column's centre.
    struct Near
    {
        size_t index;
        int top, bottom;
    };

    static int floorOf (float) noexcept;
    static unsigned char* take (std::vector<unsigned char>& buffer, size_t& used, size_t count);
    float outlineAt (const std::vector<float>& y, float x) const noexcept;
    float addEdge (Rows&, int px, float y0);
    void addLine (Rows&, int px, size_t firstSegment);

    std::vector<float> preY, postY; // the points in image pixels, point i at x = i * step
    std::vector<Rows> columns;
    std::vector<unsigned char> edgeCover, lineCover; // column by column, the first edgeUsed and lineUsed
    size_t edgeUsed = 0, lineUsed = 0;
    std::vector<Segment> segments;
    std::vector<Near> nearSegments;         // one column's segments
    std::vector<float> nearest;             // its rows' squared distances to the line
    std::vector<unsigned char> columnCover; // and their coverages
    float halfWidth = 0.0f, reach = 0.0f;
    int width = 0, height = 0;
    size_t points = 0;
    float step = 1.0f;
};
