// Preset files: names and extensions, listing order, safe replacement, and loads and saves through a processor.
#include "state/PresetStore.h"
#include "plugin/IrPool.h"
#include "plugin/KestruneAudioProcessor.h"
#include "support/PresetFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrune;

namespace
{
// Checks preset file handling in two layers: first the free functions for names, listing and
// replacing files, then PresetStore working with a live processor. The PresetFolder fixture gives
// each test its own folder under a temporary home, and PresetFiles adds a processor and a store
// bound to that folder. Presets to be loaded mostly come from a second, short-lived processor, so
// a change in the fixture's processor can only come from the load under test. Refused operations
// are checked for what they leave alone as well as for their result.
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

    // Runs after all members are constructed, including those of derived fixtures, so the folder
    // doesn't exist yet while they are being built.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Returns the file so that a test can go on using it; a failed write is reported but doesn't
    // stop the test.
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
        // juce::File expects an absolute path, so the bare names are checked only as text and
        // their last column isn't used.
        if (juce::File::isAbsolutePath (c.path))
            EXPECT_EQ (isCurrentPresetFile (juce::File (c.path)), c.current) << c.path;
    }
    EXPECT_FALSE (isCurrentPresetFile (juce::File()));
    EXPECT_EQ (presetFilePatterns(), "*.tonvessel;*.kestrune");
}

TEST (PresetNames, FolderIsInTheApplicationDataFolder)
{
    // Must exist before the first call below, so that the folder is looked up under the temporary
    // home.
    testsupport::TempHome home;
    EXPECT_EQ (userPresetsFolder(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                        .getChildFile ("Brambleworth/Tonvessel/Presets"));
    EXPECT_TRUE (userPresetsFolder().isAChildOf (home.path()));
}

TEST (PresetNames, SortingComparesDigitRunsByValueAndIgnoresCase)
{
    // The parent folders are in the opposite order to the names: sorting by full path would give
    // b10, B2, a1. Plain text order would also put b10 before B2, since '1' sorts before '2'; by
    // value, 2 comes before 10.
    juce::Array<juce::File> files{ juce::File ("/p/b10"), juce::File ("/q/B2"), juce::File ("/r/a1") };
    sortFilesByName (files);
    EXPECT_EQ (namesOf (files).joinIntoString (","), "a1,B2,b10");
}

TEST_F (PresetFolder, ExistenceLooksForEitherExtensionAndOnlyForFiles)
{
    make ("Crunch.tonvessel");
    make ("Old.kestrune");
    // A directory with a preset extension must not count as an existing preset.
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

    // Hidden files are listed, while the text file, the directory named like a preset and the
    // preset inside the subfolder are left out. Extensions match in any letter case.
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
    // Exactly one file remains, so no temporary file is left behind by the two replacements.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (PresetFolder, EmptyDataOrAnUnwritablePlaceFailsAndLeavesFilesAlone)
{
    const auto existing = make ("Keep.tonvessel", "precious");
    // Empty data counts as a failure, not as a request to empty or delete the target.
    EXPECT_FALSE (replaceFileContent (existing, juce::MemoryBlock()));
    EXPECT_EQ (existing.loadFileAsString(), "precious");

    const auto fresh = folder.getChildFile ("Fresh.tonvessel");
    EXPECT_FALSE (replaceFileContent (fresh, juce::MemoryBlock()));
    EXPECT_FALSE (fresh.exists());

    // Missing parent folders aren't created on the way.
    EXPECT_FALSE (replaceFileContent (folder.getChildFile ("no/such/folder/x.tonvessel"), bytesOf ("x")));
    EXPECT_FALSE (replaceFileContent (juce::File(), bytesOf ("x")));
}

namespace
{
using testsupport::makeUserSound;

class PresetFiles : public PresetFolder
{
protected:
    // Declared before processor, so JUCE is initialised before the processor is built and shut
    // down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();
    // Declared last because it is built from *processor, and so it is destroyed first. It is
    // constructed before SetUp creates the folder.
    PresetStore store{ *processor, folder };

    // Saves a user sound under the given name from its own processor and leaves the fixture's
    // processor unchanged. An empty name gives a file called just ".tonvessel".
    juce::File savedPreset (const juce::String& name)
    {
        KestruneAudioProcessor source;
        makeUserSound (source, name);
        PresetStore sourceStore (source, folder);
        const auto file = folder.getChildFile (name + ".tonvessel");
        EXPECT_TRUE (sourceStore.saveFile (file));
        return file;
    }
};
} // namespace

TEST_F (PresetFiles, SavedPresetLoadsIntoAnotherProcessorWithItsEmbeddedIr)
{
    makeUserSound (*processor, "Lead");
    // The name has no extension; the store adds ".tonvessel", as the next lines check.
    ASSERT_TRUE (store.saveFile (folder.getChildFile ("Lead")));
    const auto file = folder.getChildFile ("Lead.tonvessel");
    ASSERT_TRUE (file.existsAsFile());
    // Saving stamps the times into the processor's own metadata, not only into the file. On this
    // first save both times are equal.
    EXPECT_TRUE (processor->presetMetadata.createdAt.isNotEmpty());
    EXPECT_EQ (processor->presetMetadata.modifiedAt, processor->presetMetadata.createdAt);

    KestruneAudioProcessor other;
    PresetStore otherStore (other, folder);
    const auto stateBefore = other.stateGeneration.load();
    ASSERT_TRUE (otherStore.loadFile (file));
    EXPECT_FALSE (otherStore.lastError.has_value());

    EXPECT_EQ (other.presetMetadata.name, "Lead");
    EXPECT_FALSE (other.isFactorySound);
    EXPECT_FALSE (other.isSoundModified());
    // One load counts as exactly one change of state, however many parameters and slots it sets.
    EXPECT_EQ (other.stateGeneration.load(), stateBefore + 1);
    EXPECT_EQ (other.soundFingerprint(), processor->soundFingerprint());
    EXPECT_TRUE (other.slotReady[1].load());
    EXPECT_EQ (other.slotSources[1].name, "My cab.wav");
    EXPECT_TRUE (other.slotSources[1].path.isEmpty()) << "presets carry no paths";
    // Each pool is asked with the reference held by its own processor, so the two references
    // needn't be the same text.
    EXPECT_EQ (other.irPool[other.slotSources[1].ref], processor->irPool[processor->slotSources[1].ref]);
}

TEST_F (PresetFiles, SavingUnderAnotherExtensionWritesItsTonvesselSibling)
{
    const auto text = make ("Lead.txt", "notes");
    // "Lead.txt" is kept as it is and the preset goes to "Lead.tonvessel" beside it.
    ASSERT_TRUE (store.saveFile (text));
    EXPECT_EQ (text.loadFileAsString(), "notes");
    EXPECT_TRUE (folder.getChildFile ("Lead.tonvessel").existsAsFile());
    // An extension in capitals already counts as the current one, so the path is used unchanged.
    ASSERT_TRUE (store.saveFile (folder.getChildFile ("Clean.TONVESSEL")));
    EXPECT_TRUE (folder.getChildFile ("Clean.TONVESSEL").existsAsFile());
    EXPECT_FALSE (store.saveFile (juce::File()));
}

TEST_F (PresetFiles, AnUnwritableDocumentFailsAndKeepsTheOldFile)
{
    const auto file = make ("Huge.tonvessel", "the old preset");
    // A name of six million characters makes the document impossible to write. The save must then
    // fail before it touches the old file.
    processor->presetMetadata.name = juce::String::repeatedString ("n", 6000000);
    EXPECT_FALSE (store.saveFile (file));
    EXPECT_EQ (file.loadFileAsString(), "the old preset");
}

TEST_F (PresetFiles, ExtensionInCapitalsLoadsAndAnEmptyNameTakesTheFileName)
{
    // The preset is stored with an empty name, so the name expected below can only come from the
    // renamed file.
    const auto saved = savedPreset ("");
    const auto capitals = folder.getChildFile ("Clean.TONVESSEL");
    ASSERT_TRUE (saved.moveFileTo (capitals));

    ASSERT_TRUE (store.loadFile (capitals));
    EXPECT_EQ (processor->presetMetadata.name, "Clean");
    // Shows that the sound itself was loaded, not just the name filled in.
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("gain")->load(), -7.0f);
}

TEST_F (PresetFiles, RefusedDocumentKeepsItsErrorUntilTheNextLoad)
{
    const auto good = savedPreset ("Good");
    // Adds one unknown key directly below the table header and leaves the rest of a valid preset
    // as it was, so this key is the only reason for the refusal.
    const auto text = good.loadFileAsString().replace ("[sound.params]\n", "[sound.params]\nhpfon = true\n");
    const auto bad = make ("Bad.tonvessel", text.toRawUTF8());
    const auto fingerprint = processor->soundFingerprint();
    const auto counter = processor->stateGeneration.load();

    EXPECT_FALSE (store.loadFile (bad));
    ASSERT_TRUE (store.lastError.has_value());
    EXPECT_EQ (store.lastError->kind, "UnknownKey");
    EXPECT_EQ (store.lastError->keyPath, "sound.params.hpfon");
    EXPECT_EQ (store.lastError->line, 21);
    EXPECT_EQ (store.lastError->column, 1);
    EXPECT_EQ (processor->soundFingerprint(), fingerprint);
    EXPECT_EQ (processor->stateGeneration.load(), counter);
    // The refused file's name must not reach the processor, which still has the one it started
    // with.
    EXPECT_EQ (processor->presetMetadata.name, "Default");

    EXPECT_TRUE (store.loadFile (good));
    EXPECT_FALSE (store.lastError.has_value());
}

TEST_F (PresetFiles, OlderFilesMustBeBinaryAndUnreadableFilesGiveNoError)
{
    const auto text = savedPreset ("Text").loadFileAsString();
    const auto fingerprint = processor->soundFingerprint();
    // The first file holds valid preset text under the older extension, and the second doesn't
    // exist. Both fail without a document error, so lastError alone can't tell a caller that a
    // load failed.
    for (const auto& file : { make ("Old.kestrune", text.toRawUTF8()), folder.getChildFile ("Missing.tonvessel") })
    {
        EXPECT_FALSE (store.loadFile (file)) << file.getFileName();
        EXPECT_FALSE (store.lastError.has_value());
    }
    EXPECT_EQ (processor->soundFingerprint(), fingerprint);
}

TEST_F (PresetFiles, FilesUpTo256MiBAreRead)
{
    const auto exact = folder.getChildFile ("Exact.tonvessel");
    const auto over = folder.getChildFile ("Over.tonvessel");
    // One file has exactly the largest accepted size and the other is one byte longer, which pins
    // the limit as inclusive.
    for (const auto& [file, size] :
         { std::pair{ exact, PresetStore::maxFileBytes }, std::pair{ over, PresetStore::maxFileBytes + 1 } })
    {
        ASSERT_TRUE (file.create());
        // Grows the empty file to its size without a buffer of that size in memory; the added
        // bytes read as zeros.
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t)size);
    }
    EXPECT_FALSE (store.loadFile (exact));
    EXPECT_TRUE (store.lastError.has_value()) << "read, then refused as a document";
    EXPECT_FALSE (store.loadFile (over));
    // The load before this one left an error, so an empty lastError also shows that each load
    // clears the old one.
    EXPECT_FALSE (store.lastError.has_value()) << "never read";
}

TEST_F (PresetFiles, SavedPresetsAreListedAndDeletedToTheTrash)
{
    // Created beforehand under the temporary home, so the deleted preset can be looked for here at
    // the end.
    const auto trash = home.path().getChildFile (".local/share/Trash/files");
    ASSERT_TRUE (trash.createDirectory());
    for (const auto* name : { "b10", "B2", "a1" })
    {
        processor->presetMetadata.name = name;
        ASSERT_TRUE (store.saveFile (folder.getChildFile (name)));
    }
    EXPECT_EQ (namesOf (listPresetFiles (folder)).joinIntoString (","), "a1.tonvessel,B2.tonvessel,b10.tonvessel");

    const auto outside = home.path().getChildFile ("Outside.tonvessel");
    outside.replaceWithText ("x");
    const auto notAPreset = make ("notes.txt");
    // Three separate reasons for a refusal: a preset outside the store's folder, a file in the
    // folder that isn't a preset, and a preset that doesn't exist.
    EXPECT_FALSE (store.deleteFile (outside));
    EXPECT_FALSE (store.deleteFile (notAPreset));
    EXPECT_FALSE (store.deleteFile (folder.getChildFile ("gone.tonvessel")));
    EXPECT_TRUE (outside.existsAsFile());

    EXPECT_TRUE (store.deleteFile (folder.getChildFile ("B2.tonvessel")));
    EXPECT_EQ (namesOf (listPresetFiles (folder)).joinIntoString (","), "a1.tonvessel,b10.tonvessel");
    EXPECT_TRUE (trash.getChildFile ("B2.tonvessel").existsAsFile());
}
