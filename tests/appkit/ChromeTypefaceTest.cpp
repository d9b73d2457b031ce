// The built-in typefaces: decoding from the chunk table, refusal of broken tables, and the default-face fallback.
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/ChromeAssets.h"
#include "appkit/chrome/DrawTracked.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace marrowind::appkit::chrome;

namespace
{
// Exercises typeface loading from null-terminated lists of base64 chunks. The built-in lists must
// decode, while altered ones, wrapped in ChunkTable, must give a null typeface. joined and
// decodedChromeFont recover the real text and bytes, which the broken cases then cut or overwrite,
// and base64Of turns changed bytes back into text so that they take the same decoding path. The
// remaining tests cover the fallback font and the check on raw font bytes.
std::string joined (const char* const* chunks)
{
    std::string text;
    for (auto* c = chunks; *c != nullptr; ++c)
        text += *c;
    return text;
}

// A chunk table over owned strings, ended by a null pointer.
struct ChunkTable
{
    explicit ChunkTable (std::vector<std::string> pieces) : texts (std::move (pieces))
    {
        // Pointers are taken only after the strings have reached their final place, since moving a
        // short string can change its c_str().
        for (auto& t : texts)
            pointers.push_back (t.c_str());
        pointers.push_back (nullptr);
    }

    // The result is valid only while this object lives. A temporary ChunkTable lasts until the end
    // of the full expression, which covers the decode call it is passed to.
    const char* const* get() const { return pointers.data(); }

    // Must not change after construction, because pointers refers into these strings.
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

std::string base64Of (const juce::MemoryBlock& bytes)
{
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString();
}

juce::MemoryBlock decodedChromeFont()
{
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out, juce::String (joined (assets::michromaChunks)));
    return out.getMemoryBlock();
}

} // namespace

TEST (ChromeTypeface, DecodesTheBuiltInFaces)
{
    auto chrome = chromeTypeface();
    ASSERT_NE (chrome, nullptr);
    EXPECT_EQ (chrome->getName(), "Michroma");
    EXPECT_EQ (chromeTypeface(), chrome) << "one typeface per process";

    auto numbers = numberTypeface();
    ASSERT_NE (numbers, nullptr);
    EXPECT_EQ (numbers->getName(), "Science Gothic");
}

TEST (ChromeTypeface, BuiltInTablesArePlainBase64InBoundedChunks)
{
    for (auto* table : { assets::michromaChunks, assets::scienceGothicChunks })
    {
        int chunks = 0;
        for (auto* c = table; *c != nullptr; ++c, ++chunks)
        {
            const std::string chunk (*c);
            EXPECT_FALSE (chunk.empty());
            EXPECT_LE (chunk.size(), 4000u);
            EXPECT_EQ (chunk.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                       std::string::npos);
        }
        EXPECT_GT (chunks, 1);
        // Base64 writes 3 bytes as 4 characters, so the whole text must be a multiple of 4, though
        // a single chunk need not be.
        EXPECT_EQ (joined (table).size() % 4, 0u);
    }
}

TEST (ChromeTypeface, ChromeFontCarriesTheTypefaceAtTheHeight)
{
    const auto font = chromeFont (12.0f);
    EXPECT_EQ (font.getTypefacePtr(), chromeTypeface());
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    // The fallback font is bold, so a plain one here helps tell the two apart.
    EXPECT_FALSE (font.isBold());
}

TEST (ChromeTypeface, OnlyTheJoinedChunksDecode)
{
    const auto text = joined (assets::michromaChunks);
    std::vector<std::string> pieces;
    // 997 is 4 * 249 + 1, so the first border falls inside a group of four characters and decoding
    // each piece alone could not work.
    for (size_t i = 0; i < text.size(); i += 997)
        pieces.push_back (text.substr (i, 997));
    EXPECT_NE (decodeChunkedTypeface (ChunkTable (pieces).get()), nullptr) << "chunk borders are arbitrary";

    // The characters and the total length stay the same, but the start of the font is no longer at
    // the front.
    std::swap (pieces[0], pieces[1]);
    EXPECT_EQ (decodeChunkedTypeface (ChunkTable (pieces).get()), nullptr) << "chunks out of order";
}

struct BrokenTable
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // A function rather than a ready list, so the font is decoded and damaged when the case runs,
    // not when it is registered.
    std::vector<std::string> (*pieces)();
};

class ChromeTypefaceBrokenTable : public ::testing::TestWithParam<BrokenTable>
{
};

TEST_P (ChromeTypefaceBrokenTable, GivesNoTypeface)
{
    EXPECT_EQ (decodeChunkedTypeface (ChunkTable (GetParam().pieces()).get()), nullptr);
}

// The cases move from missing text, through text that is not valid base64, to valid base64 whose
// bytes are not a usable font.
INSTANTIATE_TEST_SUITE_P (Table, ChromeTypefaceBrokenTable,
                          ::testing::Values (BrokenTable{ "Empty", [] { return std::vector<std::string>{}; } },
                                             BrokenTable{ "NotBase64",
                                                          [] {
                                                              return std::vector<std::string>{ "AAEAAAAL@#!", "AAAA" };
                                                          } },
                                             BrokenTable{ "CutMidQuantum",
                                                          [] {
                                                              // 4001 is one more than a multiple of 4, and a
                                                              // single leftover character cannot encode a byte.
                                                              return std::vector<std::string>{
                                                                  joined (assets::michromaChunks).substr (0, 4001)
                                                              };
                                                          } },
                                             BrokenTable{ "NoiseBytes",
                                                          []
                                                          {
                                                              juce::MemoryBlock noise (30000);
                                                              // The fixed seed produces the same noise on every
                                                              // run, so a failure can be repeated.
                                                              juce::Random r (7);
                                                              r.fillBitsRandomly (noise.getData(), noise.getSize());
                                                              return std::vector<std::string>{ base64Of (noise) };
                                                          } },
                                             BrokenTable{ "TruncatedFont",
                                                          []
                                                          {
                                                              auto font = decodedChromeFont();
                                                              // The header at the front survives, so looking at
                                                              // the first bytes alone would not expose the damage.
                                                              font.setSize (font.getSize() / 2);
                                                              return std::vector<std::string>{ base64Of (font) };
                                                          } },
                                             BrokenTable{ "TableDirectoryPastTheEnd",
                                                          []
                                                          {
                                                              auto font = decodedChromeFont();
                                                              // This is the high byte of a big-endian count, which
                                                              // becomes at least 0x7f00, or 32512. At 16 bytes a
                                                              // record after a 12-byte header, the directory alone
                                                              // would need over 520000 bytes.
                                                              static_cast<uint8_t*> (font.getData())[4] =
                                                                  0x7f; // numTables
                                                              return std::vector<std::string>{ base64Of (font) };
                                                          } }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ChromeTypeface, FailedDecodeFallsBackToTheDefaultBoldFace)
{
    // Passing null directly tests the fallback apart from decoding; the drawing below joins the
    // two.
    const auto font = fontWithTypeface (nullptr, 12.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);

    // The fallback still writes: a broken table must never leave text invisible.
    ChunkTable broken ({ "not a font" });
    // The image starts out cleared, so any ink found afterwards comes from drawTracked.
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    drawTracked (g, "TONVESSEL", image.getBounds().toFloat(),
                 fontWithTypeface (decodeChunkedTypeface (broken.get()), 12.0f), 0.06f, juce::Justification::centred);
    EXPECT_FALSE (testsupport::inkOf (image).empty());
}

TEST (ChromeTypeface, TrueTypeCheckReadsTheTableDirectory)
{
    const auto font = decodedChromeFont();
    EXPECT_TRUE (isTrueTypeData (font.getData(), font.getSize()));
    // The header is 12 bytes long, so 11 is the largest size that must be refused for length
    // alone.
    EXPECT_FALSE (isTrueTypeData (font.getData(), 11));
    EXPECT_FALSE (isTrueTypeData (nullptr, 0));

    // Works on a copy and changes just the first byte of the version tag, leaving the size and the
    // directory as they were.
    auto otto = font;
    static_cast<uint8_t*> (otto.getData())[0] = 'O';
    EXPECT_FALSE (isTrueTypeData (otto.getData(), otto.getSize()));
}
