// Fallback faces: the character maps of real font files, runs across faces, and names drawn without boxes.
#include "appkit/chrome/FallbackFaces.h"
#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/FallbackAlert.h"
#include "appkit/chrome/MenuLook.h"
#include "support/ImageProbe.h"
#include "support/WindowAtoms.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit::chrome;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String cyrillic =
    utf8 ("\xd0\x96\xd0\xb8\xd0\xb2\xd0\xb8\xd0\xb9 \xd0\xb7\xd0\xb2\xd1\x83\xd0\xba");         // Живий звук
const juce::String polish = utf8 ("\xc5\x81\xc3\xb3\x64\xc5\xba \xc5\x9a\x77\x69\x74");         // Łódź Świt
const juce::String cjk = utf8 ("\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84\xe9\x9f\xb3\xe7\xae\xb1"); // 明亮的音箱

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName() << " (installed by scripts/install-deps.sh)";
    return data;
}

// The fallback faces added once for the whole program, as the editor adds them.
void addSystemFaces()
{
    static const bool added = []
    {
        for (const auto& file : fallbackFontFiles())
        {
            const auto data = fileBytes (file);
            EXPECT_TRUE (addFallbackFace (data.getData(), data.getSize())) << file.getFullPathName();
        }
        return true;
    }();
    juce::ignoreUnused (added);
}

// A text drawn in white on transparent, tracked as the header draws it.
juce::Image drawn (const juce::String& text, const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 260, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    drawTracked (g, text, image.getBounds().toFloat(), font, 0.06f, juce::Justification::centredLeft);
    return image;
}

// Characters no face here has: each draws as the chrome face's missing-glyph box.
juce::String boxesLike (const juce::String& text)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0xE000), text.length());
}
} // namespace

TEST (FallbackFaces, CharacterMapsOfTheInstalledFilesNameTheirScripts)
{
    const auto files = fallbackFontFiles();
    ASSERT_EQ (files.size(), 2);
    const auto dejavu = fileBytes (files[0]), wqy = fileBytes (files[1]);

    const auto latin = GlyphCoverage::fromFontData (dejavu.getData(), dejavu.getSize());
    for (auto c : { 0x41, 0x142, 0x17a, 0x15f, 0x416, 0x3a9 }) // A ł ź ş Ж Ω
        EXPECT_TRUE (latin.covers ((juce::juce_wchar)c)) << c;
    EXPECT_FALSE (latin.covers (0x660e)); // 明
    EXPECT_FALSE (latin.covers (0xE000));

    // A collection: the first face's map.
    ASSERT_EQ (GlyphCoverage::firstFaceOffset (wqy.getData(), wqy.getSize()).value_or (0) > 0, true);
    const auto han = GlyphCoverage::fromFontData (wqy.getData(), wqy.getSize());
    EXPECT_TRUE (han.covers (0x660e));
    EXPECT_TRUE (han.covers (0x7bb1));

    // Broken or cut bytes give nothing and add nothing.
    EXPECT_TRUE (GlyphCoverage::fromFontData (dejavu.getData(), 40).isEmpty());
    EXPECT_TRUE (GlyphCoverage::fromFontData (nullptr, 0).isEmpty());
    const juce::String junk ("ttcf not a font at all, not at all");
    EXPECT_FALSE (addFallbackFace (junk.toRawUTF8(), junk.getNumBytesAsUTF8()));
    EXPECT_FALSE (addFallbackFace (dejavu.getData(), 2000));
}

TEST (FallbackFaces, TextSplitsIntoRunsOfTheFacesThatHaveItsCharacters)
{
    juce::ScopedJuceInitialiser_GUI juce;
    addSystemFaces();
    const auto font = chromeFont (12.0f);
    ASSERT_NE (font.getTypefacePtr(), nullptr);

    // Latin-1 stays in the chrome face; ł and Ś come from the Latin fallback, Han from the CJK one.
    const auto runs = faceRuns (polish, font);
    std::vector<juce::String> parts, faces;
    for (const auto& run : runs)
    {
        parts.push_back (polish.substring (run.start, run.start + run.length));
        faces.push_back (run.font.getTypefacePtr()->getName());
    }
    const auto chrome = font.getTypefacePtr()->getName();
    EXPECT_EQ (parts, (std::vector<juce::String>{ utf8 ("\xc5\x81"),
                                                  utf8 ("\xc3\xb3"
                                                        "d"),
                                                  utf8 ("\xc5\xba"), " ", utf8 ("\xc5\x9a"), "wit" }));
    EXPECT_EQ (faces,
               (std::vector<juce::String>{ "DejaVu Sans", chrome, "DejaVu Sans", chrome, "DejaVu Sans", chrome }));
    EXPECT_FLOAT_EQ (runs[0].font.getHeight(), 12.0f);

    const auto han = faceRuns (cjk, font);
    ASSERT_EQ (han.size(), 1u);
    EXPECT_EQ (han[0].font.getTypefacePtr()->getName(), "WenQuanYi Micro Hei");

    EXPECT_FALSE (needsFallback ("Clean Twin", font));
    EXPECT_TRUE (needsFallback (cyrillic, font));
    // The default sans-serif face is DejaVu Sans here: its map is the fallback file's, so Han still falls back.
    const juce::Font sans (12.0f);
    ASSERT_EQ (sans.getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_FALSE (needsFallback (cyrillic, sans));
    EXPECT_TRUE (needsFallback (cjk, sans));
    // A face whose map is unknown keeps the whole text.
    EXPECT_EQ (faceRuns (cjk, juce::Font ("Nimbus Sans", 12.0f, juce::Font::plain)).size(), 1u);
}

TEST (FallbackFaces, NamesTheChromeFaceLacksDrawAsLettersNotBoxes)
{
    juce::ScopedJuceInitialiser_GUI juce;
    addSystemFaces();
    const auto font = chromeFont (12.0f);

    for (const auto& name : { cyrillic, polish, cjk })
    {
        const auto text = drawn (name, font);
        const auto boxes = drawn (boxesLike (name), font);
        EXPECT_FALSE (testsupport::samePixels (text, boxes)) << name;
        EXPECT_GT (testsupport::inkOf (text).width(), 40) << name;
        EXPECT_NEAR (trackedWidth (name, font, 0.06f), (float)testsupport::inkOf (text, 20).width(), 4.0f) << name;
    }

    // The header's menus: the entry's text comes from the fallback face too, at the same place as a plain entry.
    ChromeTheme theme;
    theme.typeface = chromeTypeface();
    theme.tracking = 0.06f;
    MenuLook look (theme);
    const auto menuItem = [&look] (const juce::String& text)
    {
        juce::Image image (juce::Image::ARGB, 220, 24, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, image.getBounds(), false, true, false, false, false, text, {}, nullptr, nullptr);
        return image;
    };
    const auto entry = menuItem (cjk);
    EXPECT_FALSE (testsupport::samePixels (entry, menuItem (boxesLike (cjk))));
    EXPECT_NEAR (testsupport::inkOf (entry).left, testsupport::inkOf (menuItem ("Clean Twin")).left, 2);
    int width = 0, height = 0, plainWidth = 0;
    look.getIdealPopupMenuItemSize (cjk, false, 0, width, height);
    look.LookAndFeel_V4::getIdealPopupMenuItemSize (cjk, false, 0, plainWidth, height);
    EXPECT_GT (width, 0);
    EXPECT_NE (width, plainWidth);
}

TEST (FallbackFaces, OneFontForAWholeTextIsTheFaceThatHasAllItsCharacters)
{
    juce::ScopedJuceInitialiser_GUI juce;
    addSystemFaces();
    const juce::Font sans (15.0f);
    ASSERT_EQ (sans.getTypefacePtr()->getName(), "DejaVu Sans");

    struct Case
    {
        juce::String text;
        bool keepsFont;
    };
    const Case cases[] = {
        { "A preset named \"Crunch\" already exists.\nChoose a different name.", true },
        { cyrillic + " / " + polish, true },
        { cjk, false },
        { "Delete \"" + cjk + "\"?  It will be moved to the Trash.", false },
        { boxesLike (cjk), true }, // no face has them: the font stays
        { {}, true },
    };
    for (const auto& c : cases)
    {
        const auto font = coveringFont (c.text, sans);
        EXPECT_EQ (font == sans, c.keepsFont) << c.text;
        EXPECT_FLOAT_EQ (font.getHeight(), sans.getHeight()) << c.text;
        if (! c.keepsFont)
            EXPECT_FALSE (needsFallback (c.text, font)) << c.text << " in " << font.getTypefacePtr()->getName();
    }
}

TEST (FallbackFaces, AlertsDrawTheirTextsInAFaceThatHasThemAndLatinTextAsJuceDoes)
{
    testsupport::makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    addSystemFaces();
    const auto picture = [] (juce::AlertWindow& alert)
    {
        alert.addButton ("OK", 1);
        return alert.createComponentSnapshot (alert.getLocalBounds());
    };
    const auto fallbackPicture = [&picture] (const juce::String& title, const juce::String& message)
    {
        FallbackAlert alert (title, message, juce::MessageBoxIconType::WarningIcon);
        return picture (alert);
    };

    // A Latin alert is JUCE's own, pixel for pixel.
    const juce::String title = "Name already in use", latin = "A preset named \"Crunch\" already exists.\nChoose one.";
    juce::AlertWindow plain (title, latin, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (testsupport::samePixels (fallbackPicture (title, latin), picture (plain)));

    // Han in the message or the title draws as letters, where the default face has the same box for each.
    const auto named = [&] (const juce::String& name) { return "A preset named \"" + name + "\" already exists."; };
    EXPECT_FALSE (testsupport::samePixels (fallbackPicture (title, named (cjk)),
                                           fallbackPicture (title, named (boxesLike (cjk)))));
    EXPECT_FALSE (testsupport::samePixels (fallbackPicture (cjk, latin), fallbackPicture (boxesLike (cjk), latin)));
}
