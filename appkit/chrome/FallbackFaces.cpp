// The process-wide fallback faces and the coverage of the typefaces that use them.
#include "appkit/chrome/FallbackFaces.h"

#include "appkit/FontOptions.h"
#include "appkit/chrome/ChromeTypeface.h"

#include <map>
#include <mutex>

namespace marrowind::appkit::chrome
{
namespace
{
// Keeps the fallback faces and the known coverage of other typefaces in one registry for the
// process, and picks from it the face for each character. addFallbackFace and noteCoverage fill
// it; faceRuns cuts text into stretches by face, and coveringFont settles on one font for a whole
// text. Faces are tried in the order they were added, so the best should be added first. A
// typeface whose coverage is unknown gets no fallback, so its coverage has to be recorded before
// text is laid out in it.
struct Face
{
    juce::Typeface::Ptr typeface;
    GlyphCoverage coverage;
};

// The lock guards both containers. The map is keyed by raw pointer, and each entry also holds a
// reference to its typeface, so the address cannot be reused by another typeface while the entry
// exists.
struct Registry
{
    std::mutex lock;
    std::vector<Face> fallbacks;
    std::map<const juce::Typeface*, std::pair<juce::Typeface::Ptr, GlyphCoverage>> known;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// The face that draws c for a font of the given coverage: -1 for the font itself.
int faceFor (juce::juce_wchar c, const GlyphCoverage& own, const std::vector<Face>& fallbacks)
{
    if (own.covers (c))
        return -1;

    for (size_t i = 0; i < fallbacks.size(); ++i)
        if (fallbacks[i].coverage.covers (c))
            return (int)i;

    // No face has the character, so it stays with the font itself and does not split the run.
    return -1;
}

// The characters of the font's own typeface: recorded, or those of a fallback face of the same family (the default
// sans-serif face); null when unknown.
const GlyphCoverage* coverageOf (const juce::Font& font, const Registry& r)
{
    const auto typeface = font.getTypefacePtr();

    if (const auto known = r.known.find (typeface.get()); known != r.known.end())
        return &known->second.second;

    // A default font's typeface may be a different object from the fallback face made of the same
    // family, so names are compared, not pointers.
    for (const auto& face : r.fallbacks)
        if (typeface != nullptr && face.typeface->getName() == typeface->getName())
            return &face.coverage;

    return nullptr;
}

juce::Font inFace (const Face& face, const juce::Font& font)
{
    return juce::Font (FontOptions{}
                           .withTypeface (face.typeface)
                           .withHeight (font.getHeight())
                           .withKerningFactor (font.getExtraKerningFactor()));
}
} // namespace

juce::Array<juce::File> fallbackFontFiles()
{
    return { juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
             juce::File ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc") };
}

bool addFallbackFace (const void* data, std::size_t size)
{
    const auto face = GlyphCoverage::firstFaceOffset (data, size);

    // The empty test comes first because the offset is dereferenced in the second.
    if (! face || ! isTrueTypeFace (data, size, *face))
        return false;

    auto coverage = GlyphCoverage::fromFontData (data, size);

    if (coverage.isEmpty())
        return false;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);

    if (typeface == nullptr || typeface->getName().isEmpty() || typeface->getStringWidth ("A") <= 0.0f)
        return false;

    // Parsing and opening the font are done by now, so the lock is held just for the insertion.
    auto& r = registry();
    const std::scoped_lock guard (r.lock);
    r.fallbacks.push_back ({ std::move (typeface), std::move (coverage) });
    return true;
}

int fallbackFaceCount()
{
    auto& r = registry();
    const std::scoped_lock guard (r.lock);
    return (int)r.fallbacks.size();
}

void noteCoverage (const juce::Typeface::Ptr& typeface, GlyphCoverage coverage)
{
    if (typeface == nullptr)
        return;

    auto& r = registry();
    const std::scoped_lock guard (r.lock);
    // Recording the same typeface again replaces its earlier coverage.
    r.known[typeface.get()] = { typeface, std::move (coverage) };
}

std::vector<FaceRun> faceRuns (const juce::String& text, const juce::Font& font)
{
    std::vector<FaceRun> runs;
    const auto length = text.length();

    if (length == 0)
        return runs;

    auto& r = registry();
    // Held for the whole walk, because ownCoverage points into the registry and another thread's
    // insertion could move the fallbacks. The mutex is not recursive, so nothing called under it
    // may call back into the functions here that lock it.
    const std::scoped_lock guard (r.lock);
    const auto* ownCoverage = coverageOf (font, r);

    if (ownCoverage == nullptr || r.fallbacks.empty())
        return { { 0, length, font } };

    const auto& own = *ownCoverage;
    // -2 is no possible face, so the first character always opens a run and runs.back() below has
    // something to refer to.
    int runFace = -2, index = 0;

    // Index counts characters, not bytes, to match substring. Two own characters, one fallback
    // character and one own give runs (0, 2), (2, 1) and (3, 1).
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const auto face = faceFor (p.getAndAdvance(), own, r.fallbacks);

        if (face == runFace)
        {
            ++runs.back().length;
            continue;
        }

        auto runFont = face < 0 ? font : inFace (r.fallbacks[(size_t)face], font);
        runs.push_back ({ index, 1, std::move (runFont) });
        runFace = face;
    }

    return runs;
}

void addLineWithFallback (juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float x,
                          float y)
{
    for (const auto& run : faceRuns (text, font))
    {
        const auto part = text.substring (run.start, run.start + run.length);
        glyphs.addLineOfText (run.font, part, x, y);
        // The next run starts where this one ends, measured in the run's own font since widths
        // differ between faces.
        x += run.font.getStringWidthFloat (part);
    }
}

bool needsFallback (const juce::String& text, const juce::Font& font)
{
    const auto runs = faceRuns (text, font);
    // A single run can still be a fallback, when the font has none of the characters, so its font
    // is compared too.
    return runs.size() > 1 || (runs.size() == 1 && runs.front().font != font);
}

juce::Font coveringFont (const juce::String& text, const juce::Font& font)
{
    auto& r = registry();
    const std::scoped_lock guard (r.lock);
    const auto* own = coverageOf (font, r);

    if (own == nullptr)
        return font;

    // Control characters (line breaks) are laid out, never drawn.
    const auto missing = [&text] (const GlyphCoverage& coverage)
    {
        int count = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // Counts occurrences, not distinct characters: one missing character used three times
            // weighs 3.
            count += c >= 0x20 && ! coverage.covers (c) ? 1 : 0;
        }
        return count;
    };

    int fewest = missing (*own);
    const Face* best = nullptr;

    for (const auto& face : r.fallbacks)
    {
        if (fewest == 0)
            break;
        // Strictly fewer, so a tie keeps the earlier choice: if the font lacks 3 and two faces
        // lack 1 each, the first face wins; if both lack 3, the font stays.
        if (const int m = missing (face.coverage); m < fewest)
            fewest = m, best = &face;
    }

    return best == nullptr ? font : inFace (*best, font);
}
} // namespace marrowind::appkit::chrome
