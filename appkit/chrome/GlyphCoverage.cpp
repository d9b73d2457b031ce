// Reading a font's character map (formats 4 and 12) into ranges of characters.
#include "appkit/chrome/GlyphCoverage.h"

#include <algorithm>

namespace marrowind::appkit::chrome
{
namespace
{
// Bounds-checked big-endian reads; out of range reads 0 and marks the reader failed.
struct Reader
{
    // Borrowed, not copied: the font bytes must outlive the reader.
    const uint8_t* bytes;
    std::size_t size;
    // Stays set once a read fails, so callers can make several reads and test it once afterwards.
    bool failed = false;

    uint32_t u16 (std::size_t at)
    {
        // Testing at against size first keeps the unsigned subtraction from wrapping, and at + 2
        // is never formed. With size 10, offset 8 is readable and 9 is not.
        if (at > size || size - at < 2)
            return fail();
        return uint32_t ((bytes[at] << 8) | bytes[at + 1]);
    }

    uint32_t u32 (std::size_t at)
    {
        if (at > size || size - at < 4)
            return fail();
        return (uint32_t (bytes[at]) << 24) | (uint32_t (bytes[at + 1]) << 16) | (uint32_t (bytes[at + 2]) << 8) |
               uint32_t (bytes[at + 3]);
    }

    uint32_t fail()
    {
        failed = true;
        return 0;
    }
};

// The array of five holds four letters and the closing null, which is ignored; "cmap" becomes
// 0x636d6170, matching a big-endian u32 read.
constexpr uint32_t tag (const char (&t)[5])
{
    return (uint32_t (uint8_t (t[0])) << 24) | (uint32_t (uint8_t (t[1])) << 16) | (uint32_t (uint8_t (t[2])) << 8) |
           uint32_t (uint8_t (t[3]));
}
} // namespace

std::optional<std::size_t> GlyphCoverage::firstFaceOffset (const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;

    Reader r{ static_cast<const uint8_t*> (data), size };
    const auto version = r.u32 (0);

    if (r.failed)
        return std::nullopt;
    if (version == 0x00010000u || version == tag ("true") || version == tag ("OTTO"))
        return std::size_t (0);
    // In a collection the face count is at byte 8 and the first face's offset at byte 12. A failed
    // read of the count gives 0 and ends here as well.
    if (version != tag ("ttcf") || r.u32 (8) == 0)
        return std::nullopt;

    const std::size_t first = r.u32 (12);
    return r.failed || first >= size ? std::nullopt : std::optional<std::size_t> (first);
}

// Goes from the table directory to the cmap table, picks one subtable, collects its characters and
// then normalises the ranges. One failed read along the way discards everything, so a truncated
// font yields empty coverage, not a partial one.
GlyphCoverage GlyphCoverage::fromFontData (const void* data, std::size_t size)
{
    GlyphCoverage coverage;
    const auto face = firstFaceOffset (data, size);

    if (! face)
        return coverage;

    Reader r{ static_cast<const uint8_t*> (data), size };
    const auto numTables = r.u16 (*face + 4);
    std::size_t cmap = 0;

    // Records of 16 bytes follow a 12-byte header, with the tag first and the offset at byte 8.
    // That offset counts from the start of the data, even in a collection, so face is not added to
    // it.
    for (uint32_t i = 0; i < numTables && ! r.failed; ++i)
        if (r.u32 (*face + 12 + 16 * i) == tag ("cmap"))
            cmap = r.u32 (*face + 12 + 16 * i + 8);

    if (cmap == 0 || r.failed)
        return coverage;

    // The full-repertoire map (3,10 or 0,4+ in format 12) wins over a BMP one (format 4).
    std::size_t best = 0;
    int bestRank = 0;

    for (uint32_t i = 0, n = r.u16 (cmap + 2); i < n && ! r.failed; ++i)
    {
        const auto platform = r.u16 (cmap + 4 + 8 * i), encoding = r.u16 (cmap + 4 + 8 * i + 2);
        // Unlike table offsets, this one is relative to the cmap table.
        const std::size_t at = cmap + r.u32 (cmap + 4 + 8 * i + 4);
        const auto format = r.u16 (at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const int rank = ! unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;

        // The strict comparison keeps the first of several subtables with equal rank.
        if (rank > bestRank)
        {
            best = at;
            bestRank = rank;
        }
    }

    if (bestRank == 2)
    {
        const auto groups = r.u32 (best + 12);

        // The group count comes from the file and may be far too large; the failed flag ends the
        // loop at the first read past the data.
        for (uint32_t g = 0; g < groups && ! r.failed; ++g)
            coverage.add (r.u32 (best + 16 + 12 * g), r.u32 (best + 16 + 12 * g + 4));
    }
    else if (bestRank == 1)
    {
        // The file stores twice the segment count: a stored 8 means 4 segments, with ends at +14,
        // starts at +24 after a 2-byte pad, deltas at +32 and offsets at +40.
        const auto segments = r.u16 (best + 6) / 2;
        const auto ends = best + 14, starts = ends + 2 * segments + 2;
        const auto deltas = starts + 2 * segments, offsets = deltas + 2 * segments;

        for (uint32_t s = 0; s < segments && ! r.failed; ++s)
        {
            const auto first = r.u16 (starts + 2 * s), last = r.u16 (ends + 2 * s);
            const auto delta = r.u16 (deltas + 2 * s), offset = r.u16 (offsets + 2 * s);

            if (first > last || first == 0xffff)
                continue;

            // Here the glyph is c + delta modulo 65536: 0x41 with delta 0xffc4 gives glyph 5.
            if (offset == 0)
            {
                // Glyph 0 is the missing glyph: a character whose delta lands there is not covered.
                for (auto c = first; c <= last; ++c)
                    if (((c + delta) & 0xffff) != 0)
                        coverage.add (c, c);
                continue;
            }

            // The offset counts from its own position in the offsets array. Since c has 32 bits,
            // the loop still ends when last is 0xffff.
            for (auto c = first; c <= last && ! r.failed; ++c)
                if (r.u16 (offsets + 2 * s + offset + 2 * (c - first)) != 0)
                    coverage.add (c, c);
        }
    }

    if (r.failed)
        return {};

    // covers searches by bisection, so the ranges must be sorted and disjoint; add only joins
    // neighbours that arrive in order.
    std::sort (coverage.ranges.begin(), coverage.ranges.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;

    // Overlapping and touching ranges join: 65-70, 68-80 and 81-90 become 65-90.
    for (const auto& range : coverage.ranges)
        if (! merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max (merged.back().second, range.second);
        else
            merged.push_back (range);

    coverage.ranges = std::move (merged);
    return coverage;
}

void GlyphCoverage::add (uint32_t first, uint32_t last)
{
    if (first > last)
        return;
    if (! ranges.empty() && ranges.back().second + 1 == first)
        ranges.back().second = last;
    else
        ranges.emplace_back (first, last);
}

bool GlyphCoverage::covers (juce::juce_wchar c) const noexcept
{
    const auto code = (uint32_t)c;
    // Finds the first range starting after code, so only the one before it can hold code. With
    // 65-90 and 97-122, 95 lands on the second, and the first ends too early.
    auto it = std::upper_bound (ranges.begin(), ranges.end(), code,
                                [] (uint32_t v, const std::pair<uint32_t, uint32_t>& r) { return v < r.first; });
    return it != ranges.begin() && code <= std::prev (it)->second;
}
} // namespace marrowind::appkit::chrome
