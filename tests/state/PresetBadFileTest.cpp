// Random, empty and cut bytes offered as preset files: refused, with the processor's sound and state kept.
#include "plugin/IrPool.h"
#include "plugin/KestruneAudioProcessor.h"
#include "state/PresetStore.h"
#include "support/OddFiles.h"
#include "support/PresetFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kestrune;

namespace
{
using testsupport::randomBytes;

// Writes damaged and unusual files into a temporary preset folder and checks that PresetStore
// refuses to load them without changing the processor. A table of cases builds its bytes either
// from noise or by cutting the text of a valid preset, which the fixture saves through a second
// processor. The first test loads that valid preset, records the fingerprint and the state block
// as a baseline, and compares both after each refused case. The second test does the same with a
// device link and pipes, and also checks which entries the folder listing shows.
juce::MemoryBlock textBytes (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// The text up to and including the first occurrence of marker: a value, string or block left open.
juce::MemoryBlock cutAfter (const std::string& text, const std::string& marker)
{
    const auto at = text.find (marker);
    EXPECT_NE (at, std::string::npos) << marker;
    // When the marker is missing, EXPECT_NE only records the failure and the function goes on, so
    // that case needs its own length. Adding to npos would wrap: with a 12-character marker, npos
    // + 12 is 11, and an unrelated piece of text would be returned.
    return textBytes (text.substr (0, at == std::string::npos ? 0 : at + marker.size()));
}

struct BadPreset
{
    // Shown through SCOPED_TRACE when an expectation in the loop fails.
    const char* name;
    // The extension is part of the case: similar noise is offered under both the current and the
    // older one.
    const char* fileName;
    // Receives the text of a valid preset, so a case can cut it at a chosen place. Cases made of
    // noise ignore the argument.
    std::function<juce::MemoryBlock (const std::string& valid)> make;
};

const BadPreset badPresets[] = {
    { "Empty", "Empty.tonvessel", [] (const auto&) { return juce::MemoryBlock(); } },
    { "OneByte", "One.tonvessel", [] (const auto&) { return randomBytes (1, 1); } },
    { "RandomMegabyte", "Noise.tonvessel", [] (const auto&) { return randomBytes (1u << 20, 2); } },
    { "RandomMegabyteAsOlderPreset", "Noise.kestrune", [] (const auto&) { return randomBytes (1u << 20, 3); } },
    { "BinaryXmlMagicOverNoise", "Magic.kestrune",
      [] (const auto&)
      {
          auto block = randomBytes (1u << 16, 4);
          const uint8_t magic[] = { 0x56, 0x43, 0x32, 0x21, 0xf8, 0xff, 0x00, 0x00 };
          // Overwrites the start of the noise in place, so the block keeps its 65536 bytes.
          block.copyFrom (magic, 0, sizeof (magic));
          return block;
      } },
    { "ValueLeftOpen", "Open.tonvessel", [] (const auto& v) { return cutAfter (v, "inputGain = "); } },
    { "StringLeftOpen", "String.tonvessel", [] (const auto& v) { return cutAfter (v, "name = \"Cr"); } },
    { "IrDataLeftOpen", "Wav.tonvessel", [] (const auto& v) { return cutAfter (v, "wav = '''\n"); } },
    { "IrTableWithoutItsData", "Table.tonvessel", [] (const auto& v) { return cutAfter (v, "[[ir]]\n"); } },
    { "ValidTextOverNoise", "Tail.tonvessel",
      [] (const auto& v)
      {
          auto block = textBytes (v.substr (0, v.size() / 2));
          // The temporary block lives until the end of this statement, so its data pointer is
          // still valid while append copies from it.
          block.append (randomBytes (4096, 5).getData(), 4096);
          return block;
      } },
};

class PresetBadFile : public ::testing::Test
{
protected:
    // Declared before folder, whose initialiser calls home.path().
    testsupport::TempHome home;
    juce::File folder = home.path().getChildFile ("presets");
    // Declared before processor, so the processor is destroyed while JUCE is still initialised.
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<KestruneAudioProcessor> processor;

    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        // Created after the folder check. If that check fails, processor stays null, but
        // GoogleTest then skips the test body.
        processor = std::make_unique<KestruneAudioProcessor>();
    }

    // A preset named "Crunch" of a sound with a user IR in slot II and its gain moved.
    std::string validPresetText()
    {
        // A separate processor makes the file, so the fixture's own one is still untouched when a
        // test starts. The file stays in the folder and both tests load it later.
        KestruneAudioProcessor source;
        testsupport::makeUserSound (source, "Crunch");
        PresetStore sourceStore (source, folder);
        const auto file = folder.getChildFile ("Crunch.tonvessel");
        // An ASSERT macro can't be used here, because it returns without a value and this function
        // returns a string.
        EXPECT_TRUE (sourceStore.saveFile (file));
        return file.loadFileAsString().toStdString();
    }
};

TEST_F (PresetBadFile, IsRefusedAndLeavesTheSoundAndTheStateAsTheyWere)
{
    const auto valid = validPresetText();
    PresetStore store (*processor, folder);
    // Starts from a loaded preset rather than a new processor, so a refused load that reset the
    // sound to its defaults would show up as a difference.
    ASSERT_TRUE (store.loadFile (folder.getChildFile ("Crunch.tonvessel")));
    const auto fingerprint = processor->soundFingerprint();
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    for (const auto& bad : badPresets)
    {
        SCOPED_TRACE (bad.name);
        const auto file = folder.getChildFile (bad.fileName);
        const auto bytes = bad.make (valid);
        // An empty block would delete the file instead of emptying it.
        ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (file.existsAsFile());
        // EXPECT rather than ASSERT lets the remaining cases run after one fails.
        EXPECT_FALSE (store.loadFile (file));
        EXPECT_EQ (processor->soundFingerprint(), fingerprint);
        juce::MemoryBlock after;
        processor->getStateInformation (after);
        EXPECT_EQ (after, state);
    }
    // The same store must still accept a good file after the whole series of refusals.
    EXPECT_TRUE (store.loadFile (folder.getChildFile ("Crunch.tonvessel")));
}

TEST_F (PresetBadFile, DevicesAndPipesAreNeitherListedNorRead)
{
    // Called only for the file it leaves behind; the text isn't needed.
    validPresetText();
    const auto crunch = folder.getChildFile ("Crunch.tonvessel");
    // The link points at a regular file, so it is expected to be both listed and loadable, unlike
    // the links and pipes below.
    ASSERT_TRUE (crunch.createSymbolicLink (folder.getChildFile ("Linked.tonvessel"), true));
    const auto zero = testsupport::linkToDevZero (folder, "Zero.tonvessel");
    const auto pipes = { testsupport::makeFifo (folder, "Pipe.tonvessel"),
                         testsupport::makeFifo (folder, "Pipe.kestrune") };
    // The listing below would also pass if the device link had never been made, so its creation is
    // checked first.
    ASSERT_NE (zero, juce::File());

    juce::StringArray listed;
    for (const auto& f : listPresetFiles (folder))
        listed.add (f.getFileName());
    EXPECT_EQ (listed.joinIntoString (","), "Crunch.tonvessel,Linked.tonvessel");

    PresetStore store (*processor, folder);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto counter = processor->stateGeneration.load();

    EXPECT_FALSE (store.loadFile (zero));
    EXPECT_EQ (store.lastFileFailure, FileReadFailure::notRegular);
    for (const auto& pipe : pipes)
    {
        ASSERT_NE (pipe, juce::File());
        // Starts as true, so the check below passes only if the lambda ran and loadFile returned
        // false.
        bool loaded = true;
        // On POSIX, a plain open of a pipe for reading waits until someone opens it for writing.
        // The load therefore runs through a helper that reports whether it came back by itself.
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe, [&] { loaded = store.loadFile (pipe); }))
            << pipe.getFileName();
        EXPECT_FALSE (loaded);
        EXPECT_EQ (store.lastFileFailure, FileReadFailure::notRegular);
        // A refusal by file type is reported in lastFileFailure alone; lastError stays empty.
        EXPECT_FALSE (store.lastError.has_value());
    }
    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_EQ (after, state);
    EXPECT_EQ (processor->stateGeneration.load(), counter);

    ASSERT_TRUE (store.loadFile (folder.getChildFile ("Linked.tonvessel")));
    // A successful load clears the notRegular left by the pipes.
    EXPECT_EQ (store.lastFileFailure, FileReadFailure::none);
    EXPECT_EQ (processor->presetMetadata.name, "Crunch");
}
} // namespace
