// Older binary XML states restored into the processor: live sound, registers, metadata, baseline, pool and files.
#include "BareSound.h"
#include "IrFixtures.h"
#include "plugin/KestruneAudioProcessor.h"
#include "state/LegacyState.h"
#include "state/PresetStore.h"
#include "state/SoundTrees.h"
#include "support/LegacyTrees.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrune;
using namespace testsupport;

namespace
{
// A 24-bit mono WAV file of a short burst, as older versions embedded their IRs.
juce::String wavBase64 (float scale)
{
    // The encoded bytes collect in this block, which is declared outside the inner scope so that
    // it outlives the stream and the writer that fill it.
    juce::MemoryBlock block;
    {
        // The inner scope destroys the writer at its closing brace, which completes the WAV header
        // and flushes the stream into the block. Encoding to Base64 before that point would give
        // an unfinished file.
        auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        // The writer deletes the stream it was given, so the unique_ptr has to let go of it here;
        // otherwise the stream would be deleted twice.
        stream.release();
        const auto buffer =
            irfixtures::makeBuffer (1, 4800, [=] (int c, int i) { return scale * irfixtures::burst (c, i); });
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return juce::Base64::toBase64 (block.getData(), block.getSize());
}

class LegacyStateRestore : public ::testing::Test
{
protected:
    // Declared before the processor, so it is constructed first and destroyed last: the temporary
    // home is there for the processor's whole life.
    testsupport::TempHome home;
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    // The order matters. The bare sound is set first, then the history is reset and the change
    // noted, and the default gain is read last, so the tests of refused states compare against the
    // value the processor really starts from.
    void SetUp() override
    {
        testsupport::startFromBareSound (*processor);
        processor->history.reset();
        processor->noteSoundChanged();
        defaultGain = gain();
    }

    float defaultGain = 0.0f;

    // The processor's own parameter state with another output gain.
    juce::ValueTree paramsWith (float gain) const
    {
        // copyState returns a copy, so changing the gain below leaves the running processor alone
        // until a test hands the tree over as a state.
        auto p = processor->parameters.copyState();
        // A ValueTree is a handle to shared data, so although the loop variable is a copy, setting
        // a property on it changes the child inside p.
        for (auto child : p)
            if (child.getProperty ("id").toString() == "gain")
                child.setProperty ("value", gain, nullptr);
        return p;
    }

    // Builds a complete sound from the current parameters with the given gain and slots. The
    // second slot is empty when left out, and passing {} for the first leaves both empty.
    SoundCapture soundWith (float gain, SlotSource a, SlotSource b = {}) const
    {
        SoundCapture s;
        s.params = paramsWith (gain);
        s.slots = { a, b };
        return s;
    }

    // Handed over as the host hands a saved project's state.
    void restoreAsHostState (const juce::ValueTree& root)
    {
        // This path goes through the binary form and setStateInformation, which returns nothing,
        // so callers judge the result by the processor's members. Tests that need the returned
        // bool call setLegacyState themselves.
        const auto block = binaryOf (root);
        processor->setStateInformation (block.getData(), (int)block.getSize());
    }

    float gain() const { return processor->parameters.getRawParameterValue ("gain")->load(); }

    // Reads the gain out of the sound stored in a history register, not the live parameter, so
    // live and stored values can be checked apart.
    float registerGain (int index) const
    {
        const auto sound = soundFromTree (processor->history.registerSound (index));
        for (const auto& child : sound.params)
            if (child.getProperty ("id").toString() == "gain")
                return (float)child.getProperty ("value");
        // Reached when the register's sound has no gain parameter. The value lies far from the
        // gains used in these tests, so an expectation on a real gain fails instead of passing by
        // chance.
        return -1000.0f;
    }
};
} // namespace

TEST_F (LegacyStateRestore, NewestLayoutRestoresLiveSoundRegistersMetadataAndPool)
{
    // Slot 0 refers to its IR by the old id "old-1" and a path under /gone, so its samples have to
    // come from the pool entry embedded in the state below. Slot 1 uses a factory IR with a stored
    // trim of 0.1.
    const auto live = soundWith (3.0f, userIr ("old-1", "/gone/cab.wav"), factoryIr ("03 Vessel Fat 4x12.wav", 0.1f));
    const auto stored = soundWith (-3.0f, factoryIr ("01 Vessel V30 4x12.wav"));
    const auto before = processor->stateGeneration.load();

    // The baseline hash is taken from the sound as stored, before restoring changes its trim. The
    // workspace arguments make register 0 active and put the other sound into register 1.
    restoreAsHostState (
        tree ("KestruneState", { { "stateVersion", 8 } },
              { tree ("meta", { { "json", R"({"name": "Crunch", "author": "Ann", "tags": ["lead"], "mood": 3})" },
                                { "baselineHash", legacySoundHash (live) },
                                { "factory", true } }),
                tree ("IRPool", {},
                      { tree ("IR", { { "id", "old-1" }, { "path", "/gone/cab.wav" }, { "wav", wavBase64 (1.0f) } }) }),
                workspaceOf (live, 0, 1, stored) }));

    EXPECT_FLOAT_EQ (gain(), 3.0f);
    ASSERT_EQ (processor->irPool.size(), 1u);
    // The pool is keyed by an id computed from the WAV data, so the stored "old-1" must not
    // survive as a key. The slot reference has to follow to the new id, or it would point at
    // nothing in the pool.
    const auto& [id, wav] = *processor->irPool.begin();
    EXPECT_EQ (id, irPoolId (wav));
    EXPECT_EQ (processor->slotSources[0].ref, id);
    EXPECT_EQ (processor->slotSources[0].path, "/gone/cab.wav");
    EXPECT_TRUE (processor->slotReady[0]);
    EXPECT_TRUE (processor->slotSources[1].bundled);
    // The stored trim of 0.1 comes back multiplied by 6.37875, giving 0.637875. This change is why
    // the stored hash no longer describes the restored sound directly.
    EXPECT_FLOAT_EQ (processor->slotSources[1].trim, 0.637875f);
    EXPECT_TRUE (processor->slotReady[1]);

    EXPECT_FLOAT_EQ (registerGain (1), -3.0f);
    // A register that the state does not mention ends up invalid, not filled with a copy of the
    // live sound.
    EXPECT_FALSE (processor->history.registerSound (2).isValid());
    EXPECT_EQ (processor->history.getActive(), 0);
    EXPECT_FALSE (processor->history.canUndo());

    EXPECT_EQ (processor->presetMetadata.name, "Crunch");
    EXPECT_EQ (processor->presetMetadata.author, "Ann");
    EXPECT_EQ (processor->presetMetadata.tags, juce::StringArray ("lead"));
    // A metadata key without a field of its own is kept in extra, so "mood" is not lost on
    // restoring.
    EXPECT_EQ ((int)processor->presetMetadata.extra["mood"], 3);
    EXPECT_TRUE (processor->isFactorySound);

    // The stored baseline described the sound before the trim fix, so it is the restored sound's fingerprint now.
    EXPECT_EQ (processor->soundFingerprintText, processor->soundFingerprint());
    EXPECT_FALSE (processor->isSoundModified());
    // One restore counts as exactly one load, even though it replaces parameters, slots, pool,
    // registers and metadata.
    EXPECT_EQ (processor->stateGeneration.load(), before + 1);
}

// One row of the baseline test. storedMatches selects either the true hash of the stored sound or
// a string that does not match it, and modified is the mark expected after the restore.
struct BaselineCase
{
    const char* label;
    int stateVersion;
    bool storedMatches;
    bool modified;
};

class LegacyBaseline : public LegacyStateRestore, public ::testing::WithParamInterface<BaselineCase>
{
};

TEST_P (LegacyBaseline, StoredBaselineKeepsOrClearsTheModifiedMark)
{
    const auto& c = GetParam();
    const auto live = soundWith (2.0f, factoryIr ("03 Vessel Fat 4x12.wav", 0.1f));
    // The matching hash is computed over the sound with its stored trim of 0.1, the same form in
    // which it goes into the state, so both state versions are given a baseline that fits their
    // own content.
    const auto stored = c.storedMatches ? legacySoundHash (live) : juce::String ("12345");
    restoreAsHostState (tree ("KestruneState", { { "stateVersion", c.stateVersion } },
                              { tree ("meta", { { "baselineHash", stored } }), workspaceOf (live) }));

    EXPECT_EQ (processor->isSoundModified(), c.modified) << c.label;
    // When the sound counts as modified, the stored text "12345" has to remain as the baseline.
    // Replacing it with the restored sound's fingerprint would clear the mark.
    if (c.modified)
        EXPECT_EQ (processor->soundFingerprintText, stored);
}

// GoogleTest accepts letters, digits and underscores in parameter names, so the lambda strips the
// spaces and commas: "fixed trims, matching" becomes "fixedtrimsmatching". Labels must still
// differ in their lowercase letters, since digits and capitals are dropped too.
INSTANTIATE_TEST_SUITE_P (
    Cases, LegacyBaseline,
    testing::Values (BaselineCase{ "fixed trims, matching", 8, true, false },
                     BaselineCase{ "fixed trims, other", 8, false, true },
                     BaselineCase{ "as stored, matching", 9, true, false },
                     BaselineCase{ "as stored, other", 9, false, true }),
    [] (const auto& info)
    { return juce::String (info.param.label).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

TEST_F (LegacyStateRestore, MiddleLayoutRestoresTheLiveSoundAndEmptiesTheRegisters)
{
    // Register 2 is filled beforehand, so the check below shows that the restore empties it and
    // not just that it was empty from the start.
    processor->history.copyToRegister (2, processor->captureForHistory(), "kept");
    const auto live = soundWith (-6.0f, factoryIr ("15 Iron Grille 4x12.wav", 0.05f));
    // In this layout the sound tree hangs directly under the root, without a workspace around it,
    // so there are no registers to restore.
    restoreAsHostState (tree ("KestruneState", { { "stateVersion", 7 } }, { live.toSoundTree() }));

    EXPECT_FLOAT_EQ (gain(), -6.0f);
    // The expected trim repeats the calculation from the stored float widened to double: 61234 *
    // 0.05 / 9600 is about 0.3189. Starting from the double literal 0.05 could round to another
    // float.
    EXPECT_FLOAT_EQ (processor->slotSources[0].trim, (float)(61234 * (double)0.05f / 9600));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (processor->history.registerSound (i).isValid()) << i;
    EXPECT_EQ (processor->presetMetadata.name, "");
    EXPECT_FALSE (processor->isFactorySound);
    EXPECT_FALSE (processor->isSoundModified()); // no baseline
}

TEST_F (LegacyStateRestore, OldestLayoutRestoresAttributeSlotsAndPositionalRegisters)
{
    // Builds one old register: an S node holding a Snap with its own parameters and an IR node
    // whose attributes describe the slots.
    const auto snap = [this] (float g, Props ir) {
        return tree ("S", {}, { tree ("Snap", {}, { paramsWith (g), tree ("IR", ir) }) });
    };
    // Slot data sits in attributes with the prefix a or b. The pool entry has no id and is found
    // by the path that bRef names. Registers count by position, so the empty S in the middle keeps
    // place 1 and the third entry lands in register 2.
    restoreAsHostState (
        tree ("KestruneState", { { "stateVersion", 4 } },
              { paramsWith (1.5f),
                tree ("IR", { { "aRef", "03 Vessel Fat 4x12.wav" },
                              { "aTrim", 0.1 },
                              { "bLoaded", true },
                              { "bRef", "/gone/b.wav" },
                              { "bBundled", false } }),
                tree ("IRPool", {}, { tree ("IR", { { "path", "/gone/b.wav" }, { "wav", wavBase64 (0.5f) } }) }),
                tree ("Snapshots", { { "active", 1 } },
                      { snap (-1.0f, { { "aRef", "01 Vessel V30 4x12.wav" } }), tree ("S"),
                        snap (4.0f, { { "aRef", "02 Vessel Heritage 4x12.wav" }, { "aTrim", 0.1 } }) }) }));

    EXPECT_FLOAT_EQ (gain(), 1.5f);
    EXPECT_FLOAT_EQ (processor->slotSources[0].trim, 0.637875f);
    ASSERT_EQ (processor->irPool.size(), 1u);
    // The path that served as reference is replaced by the pool id, while the path itself is kept
    // and the display name comes from its last part, "b.wav".
    EXPECT_EQ (processor->slotSources[1].ref, processor->irPool.begin()->first);
    EXPECT_EQ (processor->slotSources[1].path, "/gone/b.wav");
    EXPECT_EQ (processor->slotSources[1].name, "b.wav");
    EXPECT_TRUE (processor->slotReady[1]);

    EXPECT_EQ (processor->history.getActive(), 1);
    EXPECT_FLOAT_EQ (registerGain (0), -1.0f);
    EXPECT_FLOAT_EQ (registerGain (2), 4.0f);
    // Registers get the trim correction as well as the live sound, with the factor of their own
    // IR: 53369 * 0.1 / 9600 is about 0.5559.
    EXPECT_FLOAT_EQ (soundFromTree (processor->history.registerSound (2)).slots[0].trim,
                     (float)(53369 * (double)0.1f / 9600));
    EXPECT_FALSE (processor->history.registerSound (3).isValid());

    // The oldest layouts always take the restored sound as their baseline.
    EXPECT_EQ (processor->soundFingerprintText, processor->soundFingerprint());
}

TEST_F (LegacyStateRestore, BareParameterStateRestoresParametersWithEmptySlots)
{
    // The name and the pool entry are planted so that the test can tell clearing from doing
    // nothing. The state below is just the parameter tree, with no slots, pool or metadata that
    // could replace them.
    processor->presetMetadata.name = "Before";
    processor->irPool["ir-1"] = juce::MemoryBlock ("x", 1);
    const auto block = binaryOf (paramsWith (-2.0f));
    processor->setStateInformation (block.getData(), (int)block.getSize());

    EXPECT_FLOAT_EQ (gain(), -2.0f);
    EXPECT_TRUE (processor->slotSources[0].isEmpty());
    EXPECT_TRUE (processor->slotSources[1].isEmpty());
    EXPECT_TRUE (processor->irPool.empty());
    EXPECT_EQ (processor->presetMetadata.name, "");
    EXPECT_FALSE (processor->isFactorySound);
    EXPECT_EQ (processor->soundFingerprintText, processor->soundFingerprint());
}

TEST_F (LegacyStateRestore, ForeignRootChangesNothingButCountsTheLoad)
{
    // A name and a pool entry are set first, so that a partial restore would show as a lost name
    // or an emptied pool.
    processor->presetMetadata.name = "Before";
    processor->irPool["ir-1"] = juce::MemoryBlock ("x", 1);
    const auto baseline = processor->soundFingerprintText;
    const auto before = processor->stateGeneration.load();

    // Called directly to see the return value. The tree holds a complete workspace under the wrong
    // root name, so the root alone decides the refusal. The load is still counted, unlike the
    // refusals in the next test.
    EXPECT_FALSE (processor->setLegacyState (
        *tree ("SomethingElse", {}, { workspaceOf (soundWith (5.0f, factoryIr ("01 Vessel V30 4x12.wav"))) })
             .createXml()));

    EXPECT_FLOAT_EQ (gain(), defaultGain);
    EXPECT_EQ (processor->presetMetadata.name, "Before");
    EXPECT_EQ (processor->irPool.size(), 1u);
    EXPECT_EQ (processor->soundFingerprintText, baseline);
    EXPECT_EQ (processor->stateGeneration.load(), before + 1);
}

TEST_F (LegacyStateRestore, RefusedStateChangesNothingAtAll)
{
    processor->presetMetadata.name = "Before";
    const auto before = processor->stateGeneration.load();

    juce::ValueTree pool ("IRPool");
    // The comparison with <= is deliberate: it makes maxLegacyIrEntries + 1 entries, one more than
    // the limit.
    for (int i = 0; i <= maxLegacyIrEntries; ++i)
        pool.appendChild (tree ("IR", { { "id", "id" + juce::String (i) }, { "wav", "QUJD" } }), nullptr);
    // Wrapping the first node maxLegacyDepth times gives maxLegacyDepth + 1 nested levels, and the
    // root adds one more, so the tree is too deep.
    auto deep = juce::ValueTree ("L");
    for (int i = 0; i < maxLegacyDepth; ++i)
        deep = tree ("L", {}, { deep });

    // The three roots have too many pool entries, too much nesting, and a Live node without a
    // sound. The first two also carry a usable sound with gain 5, so anything applied before the
    // refusal would show in the gain.
    for (const auto& root :
         { tree ("KestruneState", {},
                 { tree ("meta", { { "json", R"({"name": "New"})" } }), pool, workspaceOf (soundWith (5.0f, {})) }),
           tree ("KestruneState", {}, { workspaceOf (soundWith (5.0f, {})), deep }),
           tree ("KestruneState", { { "tempo", 90 } }, { tree ("Workspace", {}, { tree ("Live") }) }) })
    {
        EXPECT_FALSE (processor->setLegacyState (*root.createXml()));
        EXPECT_FLOAT_EQ (gain(), defaultGain);
        EXPECT_EQ (processor->presetMetadata.name, "Before");
        EXPECT_EQ (processor->stateGeneration.load(), before);
    }
}

// A sound whose parameter tree is of another type would rename the processor's parameter state; such a state is
// refused whole, in the live sound, in a register or in the older single-sound layout.
TEST_F (LegacyStateRestore, ParameterTreeOfAnotherTypeIsRefusedWhole)
{
    processor->presetMetadata.name = "Before";
    const auto before = processor->stateGeneration.load();
    auto foreign = soundWith (5.0f, factoryIr ("01 Vessel V30 4x12.wav"));
    // The type of a ValueTree is fixed when it is created, so the parameters are copied into a new
    // tree named FOO. Type aside, the content stays valid, which leaves the name as the one reason
    // for refusal.
    auto renamed = juce::ValueTree ("FOO");
    renamed.copyPropertiesAndChildrenFrom (foreign.params, nullptr);
    foreign.params = renamed;
    const auto good = soundWith (4.0f, {});

    // In the second state the live sound is good and just register 2 is foreign. If the loader
    // applied the live sound before checking the registers, the gain would already be 4.
    for (const auto& root : { tree ("KestruneState", {}, { workspaceOf (foreign) }),
                              tree ("KestruneState", {}, { workspaceOf (good, 0, 2, foreign) }),
                              tree ("KestruneState", {}, { foreign.toSoundTree() }) })
    {
        const auto block = binaryOf (root);
        processor->setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_FALSE (processor->lastStateLoadSucceeded.load());
        // The parameter state must keep its type, because later states are matched against it.
        EXPECT_EQ (processor->parameters.state.getType().toString(), "PARAMS");
        EXPECT_FLOAT_EQ (gain(), defaultGain);
        EXPECT_EQ (processor->presetMetadata.name, "Before");
        EXPECT_EQ (processor->stateGeneration.load(), before);
    }

    // A proper state restores afterwards.
    restoreAsHostState (tree ("KestruneState", {}, { workspaceOf (good) }));
    // The flag was false after the refused states, so this shows that a later success sets it
    // again.
    EXPECT_TRUE (processor->lastStateLoadSucceeded.load());
    EXPECT_FLOAT_EQ (gain(), 4.0f);
}

TEST_F (LegacyStateRestore, TempoAppliesOnlyInTheStandaloneApplication)
{
    // A tempo of 1000 is out of range on purpose: the standalone application takes it as 240,
    // while a plugin keeps its 120 and ignores the value.
    const auto root = tree ("KestruneState", { { "tempo", 1000 } }, { workspaceOf (soundWith (0.0f, {})) });
    restoreAsHostState (root);
    EXPECT_EQ (processor->standaloneTempo.load(), 120.0);

    processor->isStandalone = true;
    restoreAsHostState (root);
    EXPECT_EQ (processor->standaloneTempo.load(), 240.0);
}

TEST_F (LegacyStateRestore, RecentListGoesInFrontOfTheCurrentOne)
{
    // The stored list is split at line breaks and its empty line is dropped. It goes first, and
    // "/b.wav", present in both lists, appears once, which gives a, b, c.
    processor->userIRs = juce::StringArray ("/b.wav", "/c.wav");
    restoreAsHostState (
        tree ("KestruneState", { { "userIRs", "/a.wav\r\n\r\n/b.wav" } }, { workspaceOf (soundWith (0.0f, {})) }));
    EXPECT_EQ (processor->userIRs, juce::StringArray ("/a.wav", "/b.wav", "/c.wav"));
}

TEST_F (LegacyStateRestore, StateWithoutHeadTrimPlaysUntrimmedWithoutAnUndoStep)
{
    // A burst after 10 ms of silence, so that head trimming would cut into the file.
    juce::MemoryBlock block;
    {
        // The file lasts 4800 samples, or 100 ms at 48 kHz. The first 480 samples are the 10 ms of
        // silence, and the burst starts at its own index 0 after them.
        auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        stream.release();
        const auto b = irfixtures::makeBuffer (
            1, 4800, [] (int c, int i) { return i < 480 ? 0.0f : irfixtures::burst (c, i - 480); });
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);

    auto params = paramsWith (0.0f);
    // Removing the property makes this a state from before head trimming existed; a copy of the
    // current parameters would carry it along.
    params.removeProperty ("headTrim", nullptr);
    restoreAsHostState (
        tree ("KestruneState", {},
              { params, tree ("IR", { { "aRef", "old" }, { "aBundled", false } }),
                tree ("IRPool", {},
                      { tree ("IR", { { "id", "old" },
                                      { "wav", juce::Base64::toBase64 (block.getData(), block.getSize()) } }) }) }));

    ASSERT_TRUE (processor->slotReady[0]);
    // An onset above 0 proves that trimming would have something to cut. Without this check, a
    // start of 0 below would also pass for a file that begins at once.
    EXPECT_GT (processor->chain.slots[0].rawIr.onset, 0);
    EXPECT_FALSE (processor->isHeadTrim());
    // The missing property is written into the parameter state with trimming off, so the state
    // restored here says explicitly how it plays.
    EXPECT_TRUE (processor->parameters.state.hasProperty ("headTrim"));
    EXPECT_EQ (processor->chain.slots[0].rawIr.cachedStart, 0);
    EXPECT_FALSE (processor->history.canUndo());
}

TEST_F (LegacyStateRestore, StatesThatAreNotBinaryXmlNeverReachTheLegacyLoader)
{
    const auto before = processor->stateGeneration.load();
    // Plain XML text lacks the binary header, so it is not taken as a legacy state. The unchanged
    // counter tells this apart from a binary state with a foreign root, which is counted.
    const juce::String text ("<KestruneState/>");
    processor->setStateInformation (text.toRawUTF8(), (int)text.getNumBytesAsUTF8());
    EXPECT_EQ (processor->stateGeneration.load(), before);
}

// ---------------------------------------------------------------------------------------------------------------

class OlderPresetFile : public LegacyStateRestore
{
protected:
    irfixtures::TempFolder folder;
    // The processor belongs to the base class, so it is constructed before the store and destroyed
    // after it. The folder is declared above for the same reason.
    std::unique_ptr<PresetStore> store = std::make_unique<PresetStore> (*processor, folder.dir);

    juce::File write (const juce::String& name, const juce::MemoryBlock& content) const
    {
        const auto file = folder.file (name);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns a file.
        EXPECT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
        return file;
    }
};

TEST_F (OlderPresetFile, IsListedBesideCurrentPresets)
{
    // The files are written in reverse order and two of them hold a single byte, so the result
    // shows that the list is sorted by name and chosen by extension, not by content.
    write ("Lead.kestrune", binaryOf (tree ("KestruneState")));
    write ("Clean.tonvessel", juce::MemoryBlock ("x", 1));
    write ("notes.txt", juce::MemoryBlock ("x", 1));
    const auto files = listPresetFiles (folder.dir);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "Clean.tonvessel");
    EXPECT_EQ (files[1].getFileName(), "Lead.kestrune");
}

TEST_F (OlderPresetFile, LoadsAsTheCurrentPresetNamedAfterTheFile)
{
    // The extension is in capitals and the metadata has no name, so the file name without its
    // extension becomes the preset name. The stored factory mark and the unfitting baseline "1"
    // must not carry over to a loaded preset.
    const auto file =
        write ("Old Crunch.KESTRUNE",
               binaryOf (tree ("KestruneState", {},
                               { tree ("meta", { { "baselineHash", "1" }, { "factory", true } }),
                                 workspaceOf (soundWith (4.0f, factoryIr ("01 Vessel V30 4x12.wav"))) })));
    ASSERT_TRUE (store->loadFile (file));
    EXPECT_FLOAT_EQ (gain(), 4.0f);
    EXPECT_EQ (processor->presetMetadata.name, "Old Crunch");
    EXPECT_FALSE (processor->isFactorySound);
    EXPECT_FALSE (processor->isSoundModified());
}

TEST_F (OlderPresetFile, NamedPresetKeepsItsName)
{
    // The stored name wins over the file name; otherwise this preset would be called "file".
    const auto file = write ("file.kestrune", binaryOf (tree ("KestruneState", {},
                                                              { tree ("meta", { { "json", R"({"name": "Inner"})" } }),
                                                                workspaceOf (soundWith (1.0f, {})) })));
    ASSERT_TRUE (store->loadFile (file));
    EXPECT_EQ (processor->presetMetadata.name, "Inner");
}

TEST_F (OlderPresetFile, ForeignRootIsRefusedWithoutCountingALoad)
{
    const auto counter = processor->stateGeneration.load();
    const auto baseline = processor->soundFingerprintText;
    // A refused preset must not leave an undo step behind, so the history counter is compared as
    // well as the load counter. Here the foreign root is turned away before it counts, unlike in a
    // direct call to setLegacyState.
    const auto historySteps = processor->historyGeneration.load();
    EXPECT_FALSE (store->loadFile (
        write ("Other.kestrune", binaryOf (tree ("SomethingElse", {}, { workspaceOf (soundWith (5.0f, {})) })))));
    EXPECT_EQ (processor->stateGeneration.load(), counter);
    EXPECT_EQ (processor->historyGeneration.load(), historySteps);
    EXPECT_EQ (processor->soundFingerprintText, baseline);
    EXPECT_FLOAT_EQ (gain(), defaultGain);
}

TEST_F (OlderPresetFile, ForeignRootOrTextIsReportedAsNotLoaded)
{
    processor->presetMetadata.name = "Before";
    const juce::String text ("<KestruneState/>");
    for (const auto& content : { binaryOf (tree ("SomethingElse", {}, { workspaceOf (soundWith (5.0f, {})) })),
                                 juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) })
    {
        EXPECT_FALSE (store->loadFile (write ("Other.kestrune", content)));
        EXPECT_FLOAT_EQ (gain(), defaultGain);
        EXPECT_EQ (processor->presetMetadata.name, "Before");
        // Refusal is reported by the return value alone; lastError stays empty for both kinds of
        // content.
        EXPECT_FALSE (store->lastError.has_value());
    }
}
