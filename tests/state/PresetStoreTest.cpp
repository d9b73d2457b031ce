// Preset files: names and extensions, listing order, safe replacement, and loads and saves through a processor.
#include "state/PresetStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    return names;
}

class PresetFolder : public ::testing::Test
{
protected:
    testsupport::TempHome home;
    juce::File folder = home.path().getChildFile ("presets");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    juce::File make (const juce::String& name, const char* text = "x")
    {
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }
};
} // namespace

TEST (PresetNames, ExtensionsAreRecognisedInAnyLetterCase)
{
    const struct
    {
        const char* path;
        bool preset, current;
    } cases[]{
        { "Clean.tonvessel", true, true },
        { "Clean.TONVESSEL", true, true },
        { "/a/b/Lead.TonVessel", true, true },
        { "old.kestrune", true, false },
        { "old.KeStRuNe", true, false },
        { "x.tonvessel.txt", false, false },
        { "x.txt", false, false },
        { "tonvessel", false, false },
        { "/presets/dir.tonvessel/", false, true }, // a juce::File drops the trailing separator
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isPresetFileName (c.path), c.preset) << c.path;
        if (juce::File::isAbsolutePath (c.path))
            EXPECT_EQ (isCurrentPresetFile (juce::File (c.path)), c.current) << c.path;
    }
    EXPECT_FALSE (isCurrentPresetFile (juce::File()));
    EXPECT_EQ (presetFilePatterns(), "*.tonvessel;*.kestrune");
}

TEST (PresetNames, FolderIsInTheApplicationDataFolder)
{
    testsupport::TempHome home;
    EXPECT_EQ (userPresetsFolder(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                        .getChildFile ("Brambleworth/Tonvessel/Presets"));
    EXPECT_TRUE (userPresetsFolder().isAChildOf (home.path()));
}

TEST (PresetNames, SortingComparesDigitRunsByValueAndIgnoresCase)
{
    juce::Array<juce::File> files{ juce::File ("/p/b10"), juce::File ("/q/B2"), juce::File ("/r/a1") };
    sortFilesByName (files);
    EXPECT_EQ (namesOf (files).joinIntoString (","), "a1,B2,b10");
}

TEST_F (PresetFolder, ExistenceLooksForEitherExtensionAndOnlyForFiles)
{
    make ("Crunch.tonvessel");
    make ("Old.kestrune");
    folder.getChildFile ("Folder.tonvessel").createDirectory();

    EXPECT_TRUE (presetExists ("Crunch", folder));
    EXPECT_TRUE (presetExists ("Old", folder));
    EXPECT_FALSE (presetExists ("Folder", folder));
    EXPECT_FALSE (presetExists ("Lead", folder));
}

TEST_F (PresetFolder, ListingHoldsPresetFilesOfTheFolderOnly)
{
    make ("b10.tonvessel");
    make ("B2.KESTRUNE");
    make (".hidden.tonvessel");
    make ("a1.TONVESSEL");
    make ("notes.txt");
    folder.getChildFile ("d.tonvessel").createDirectory();
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/c.tonvessel").replaceWithText ("x");

    EXPECT_EQ (namesOf (listPresetFiles (folder)).joinIntoString (","),
               ".hidden.tonvessel,a1.TONVESSEL,B2.KESTRUNE,b10.tonvessel");
    EXPECT_TRUE (listPresetFiles (folder.getChildFile ("missing")).isEmpty());
}

TEST_F (PresetFolder, ReplacingWritesTheWholeBlockOverAnOlderFile)
{
    const auto target = folder.getChildFile ("Lead.tonvessel");
    ASSERT_TRUE (replaceFileContent (target, bytesOf ("first")));
    EXPECT_EQ (target.loadFileAsString(), "first");
    ASSERT_TRUE (replaceFileContent (target, bytesOf ("second, longer")));
    EXPECT_EQ (target.loadFileAsString(), "second, longer");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (PresetFolder, EmptyDataOrAnUnwritablePlaceFailsAndLeavesFilesAlone)
{
    const auto existing = make ("Keep.tonvessel", "precious");
    EXPECT_FALSE (replaceFileContent (existing, juce::MemoryBlock()));
    EXPECT_EQ (existing.loadFileAsString(), "precious");

    const auto fresh = folder.getChildFile ("Fresh.tonvessel");
    EXPECT_FALSE (replaceFileContent (fresh, juce::MemoryBlock()));
    EXPECT_FALSE (fresh.exists());

    EXPECT_FALSE (replaceFileContent (folder.getChildFile ("no/such/folder/x.tonvessel"), bytesOf ("x")));
    EXPECT_FALSE (replaceFileContent (juce::File(), bytesOf ("x")));
}
