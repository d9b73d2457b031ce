// Decoding of the built-in typefaces and the chrome font.
#include "appkit/chrome/ChromeTypeface.h"

#include "appkit/FontOptions.h"
#include "appkit/chrome/ChromeAssets.h"
#include "appkit/chrome/FallbackFaces.h"

#include <array>

namespace marrowind::appkit::chrome
{
namespace
{
// Turns Base64 chunks into JUCE typefaces and refuses damaged data on the way.
// decodeChunkedTypeface joins and decodes the text, has the table directory checked, creates the
// face, tests that it can draw, and only then records its coverage for fallback text.
// chromeTypeface and numberTypeface each keep one result for the process, and fontWithTypeface
// turns a null result into a default font, so a failed decode changes the look but still leaves a
// usable font.
uint32_t readBigEndian32 (const uint8_t* p) noexcept
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

uint16_t readBigEndian16 (const uint8_t* p) noexcept
{
    return uint16_t ((p[0] << 8) | p[1]);
}
} // namespace

bool isTrueTypeFace (const void* data, std::size_t size, std::size_t directory) noexcept
{
    // JUCE's FreeType wrapper dereferences a face that failed to open, so bytes are checked before it sees them.
    constexpr std::size_t headerSize = 12, recordSize = 16;
    // The order matters: size - directory is unsigned and would wrap round if directory were
    // larger than size.
    if (data == nullptr || directory > size || size - directory < headerSize)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto* face = bytes + directory;
    const auto version = readBigEndian32 (face);
    if (version != 0x00010000u && version != 0x74727565u) // 1.0 or 'true'
        return false;

    const std::size_t numTables = readBigEndian16 (face + 4);
    // Guards the record reads below: with 10 tables the directory takes 12 + 160 = 172 bytes from
    // its start.
    if (numTables == 0 || directory + headerSize + numTables * recordSize > size)
        return false;

    constexpr std::array<uint32_t, 7> required{
        0x636d6170u, 0x676c7966u, 0x68656164u, 0x68686561u, 0x686d7478u, 0x6c6f6361u, 0x6d617870u
    }; // cmap glyf head hhea hmtx loca maxp
    std::size_t found = 0;
    for (std::size_t i = 0; i < numTables; ++i)
    {
        const auto* record = face + headerSize + i * recordSize;
        // The sum is taken in 64 bits, since in 32 bits 0xfffffff0 + 0x20 would wrap to 0x10 and
        // pass. Offsets count from the start of the data, not from the face's directory, which
        // matters for collections.
        const uint64_t offset = readBigEndian32 (record + 8), length = readBigEndian32 (record + 12);
        if (offset + length > size)
            return false;
        for (auto tag : required)
            if (readBigEndian32 (record) == tag)
                ++found;
    }
    return found == required.size();
}

bool isTrueTypeData (const void* data, std::size_t size) noexcept
{
    return isTrueTypeFace (data, size, 0);
}

juce::Typeface::Ptr decodeChunkedTypeface (const char* const* chunks)
{
    if (chunks == nullptr)
        return nullptr;

    // The chunks are joined before decoding because a Base64 group of four characters may straddle
    // two of them.
    juce::MemoryOutputStream text (256);
    for (auto* chunk = chunks; *chunk != nullptr; ++chunk)
        text << *chunk;

    juce::MemoryOutputStream decoded (256);
    if (text.getDataSize() == 0 || ! juce::Base64::convertFromBase64 (decoded, text.toString()))
        return nullptr;
    if (! isTrueTypeData (decoded.getData(), decoded.getDataSize()))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (decoded.getData(), decoded.getDataSize());
    // A face that opened without a family name or an outline for a plain letter draws nothing.
    if (typeface == nullptr || typeface->getName().isEmpty() || typeface->getStringWidth ("A") <= 0.0f)
        return nullptr;
    noteCoverage (typeface, GlyphCoverage::fromFontData (decoded.getData(), decoded.getDataSize()));
    return typeface;
}

juce::Typeface::Ptr chromeTypeface()
{
    // A function-local static is initialised once, even with several threads calling. A null
    // result is kept as well, so a failed decode is not tried again.
    static const juce::Typeface::Ptr typeface = decodeChunkedTypeface (assets::michromaChunks);
    return typeface;
}

juce::Typeface::Ptr numberTypeface()
{
    static const juce::Typeface::Ptr typeface = decodeChunkedTypeface (assets::scienceGothicChunks);
    return typeface;
}

juce::Font fontWithTypeface (juce::Typeface::Ptr typeface, float height)
{
    if (typeface != nullptr)
        return FontOptions{}.withTypeface (std::move (typeface)).withHeight (height);
    return FontOptions{ juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold };
}

juce::Font chromeFont (float height)
{
    return fontWithTypeface (chromeTypeface(), height);
}
} // namespace marrowind::appkit::chrome
