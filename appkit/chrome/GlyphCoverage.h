// The characters a font file maps to glyphs, read from its character map.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace marrowind::appkit::chrome
{
class GlyphCoverage
{
public:
    GlyphCoverage() = default;

    // The first face of TrueType or OpenType bytes, or of a collection of them; empty when the bytes hold no
    // readable Unicode character map.
    static GlyphCoverage fromFontData (const void* data, std::size_t size);

    // Where the table directory of the file's first face starts: 0 for a single face, the first offset of a
    // collection; none when the bytes are neither.
    static std::optional<std::size_t> firstFaceOffset (const void* data, std::size_t size);

    bool covers (juce::juce_wchar c) const noexcept;
    bool isEmpty() const noexcept { return ranges.empty(); }

private:
    void add (uint32_t first, uint32_t last);

    // Inclusive ranges, sorted and disjoint once built.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};
} // namespace marrowind::appkit::chrome
