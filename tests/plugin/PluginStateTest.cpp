// The plug-in state as the host sees it, the default sound, the modified mark and the recent-IR list.
#include "plugin/IrPool.h"
#include "plugin/KestruneAudioProcessor.h"
#include "state/SoundTrees.h"
#include "support/OtherProcessLock.h"
#include "support/PresetFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;

namespace
{
// Drives a whole KestruneAudioProcessor the way a host and the editor do, and compares what comes
// out: the saved state as text, the sound fingerprint, the generation counters and the recent-IR
// list. The fixture gives each test a temporary home and one processor; tests that need a restart
// drop it and build another, since live processors share their preferences. Helpers make a sound
// far from the default, so that a value left behind by a load or a reset shows up. The later tests
// bring in other threads and check that notifications and state calls do not block or mix.
constexpr const char* defaultPresetName = "Brambleworth's Top Secret";

// Takes a plain value and goes through the normalised 0 to 1 form, so the stored value may differ
// from the given one in the last digits. An unknown id fails the test but ends only this helper,
// since ASSERT returns from the function it stands in.
void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the plain, not the normalised, value. There is no check for an unknown id, which would
// give a null pointer here.
float paramValue (KestruneAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Builds the string from pointer and length, so states with zero bytes in them, such as the random
// ones below, come through whole.
std::string stateText (KestruneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string ((const char*)block.getData(), block.getSize());
}

// Passes the length without the string's terminator, so the processor sees exactly the bytes that
// were saved.
void setState (KestruneAudioProcessor& p, const std::string& text)
{
    p.setStateInformation (text.data(), (int)text.size());
}

// Line by line equal, except that decimals may differ by what the parameters' normalised form loses.
void expectSameDocument (const juce::String& actual, const juce::String& expected)
{
    const auto a = juce::StringArray::fromLines (actual);
    const auto e = juce::StringArray::fromLines (expected);
    // Must stop here on a mismatch, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ (a.size(), e.size());
    for (int i = 0; i < a.size(); ++i)
    {
        const auto av = a[i].fromFirstOccurrenceOf (" = ", false, false);
        const auto ev = e[i].fromFirstOccurrenceOf (" = ", false, false);
        // Only an expected value made of digits, sign and a decimal point is compared loosely.
        // Integers, quoted strings and lines without " = " (whose value is empty) must match
        // exactly.
        if (ev.containsOnly ("-0123456789.") && ev.contains ("."))
        {
            EXPECT_EQ (a[i].upToFirstOccurrenceOf (" = ", false, false),
                       e[i].upToFirstOccurrenceOf (" = ", false, false));
            // The tolerance is relative: -6.5 may be off by 0.0000065, while an expected 0.0
            // allows no difference at all.
            EXPECT_NEAR (av.getDoubleValue(), ev.getDoubleValue(), 1e-6 * std::abs (ev.getDoubleValue())) << e[i];
        }
        else
        {
            EXPECT_EQ (a[i], e[i]);
        }
    }
}

// A short decaying mono IR as 32-bit WAV bytes; the seed makes different IRs.
juce::MemoryBlock wavBytes (int seed)
{
    juce::AudioBuffer<float> b (1, 1200);
    // This generator treats seed 0 like seed 1, so adding one keeps the IRs for 0 and 1 apart.
    std::minstd_rand random ((unsigned)seed + 1u);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // A full-scale first sample is followed by noise that decays to about 0.000006 of full scale
    // at sample 1199.
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (i == 0 ? 1.0f : noise (random)) * std::exp (-0.01f * (float)i));
    return testsupport::wavFileBytes (b);
}

// What the editor does for a user IR file: bytes into the pool, the slot pointed at them.
juce::String loadUserIr (KestruneAudioProcessor& p, int slot, const juce::MemoryBlock& bytes, const juce::String& name,
                         const juce::String& path)
{
    // The id is worked out from the bytes alone, so the same IR loaded under another name or path
    // shares one pool entry.
    const auto id = irPoolId (bytes);
    p.irPool[id] = bytes;
    SlotSource source;
    source.status = SlotSource::ready;
    source.ref = id;
    source.name = name;
    source.path = path;
    // Differs from the fallback sound's trim of 1.0, so a reset that forgets the trim is noticed.
    source.trim = 0.75f;
    p.loadSlotSource (slot, source);
    return id;
}

// A snapshot of the four generation counters. Equal snapshots from before and after a call show
// that the call has announced no change of any of these kinds, which is how the tests prove that a
// rejected state was left alone.
struct Counters
{
    int ir, history, state, historyState;

    static Counters of (const KestruneAudioProcessor& p)
    {
        return { p.irGeneration.load(), p.historyGeneration.load(), p.stateGeneration.load(),
                 p.historyStateGeneration.load() };
    }
    bool operator== (const Counters& o) const
    {
        return ir == o.ir && history == o.history && state == o.state && historyState == o.historyState;
    }
};

class PluginState : public ::testing::Test
{
protected:
    testsupport::TempHome home; // before any processor, so the preferences live in a temporary folder
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    // The list is a function static so that the returned reference stays valid after the call. The
    // name must match exactly; a missing preset throws, as there would be nothing to refer to.
    const BuiltInFile& defaultPreset()
    {
        static const auto presets = builtInPresets();
        for (const auto& p : presets)
            if (p.name == defaultPresetName)
                return p;
        throw std::runtime_error ("no default preset");
    }
};

// A sound far from the default: user IRs in both slots, other settings and parameters.
void makeUnusualSound (KestruneAudioProcessor& p)
{
    // Different seeds give different bytes and so two pool ids, which lets a test tell the slots
    // apart.
    loadUserIr (p, 0, wavBytes (1), "Room 1.wav", "/irs/Room 1.wav");
    loadUserIr (p, 1, wavBytes (2), "Room 2.wav", "/irs/Room 2.wav");
    setParam (p, "gain", -6.5f);
    setParam (p, "lpfFreqB", 4321.0f);
    setParam (p, "revMode", 3.0f);
    p.setAmpOn (true);
    p.setFxOn (true);
}
} // namespace

TEST_F (PluginState, NewInstanceIsTheUnmodifiedFactoryDefaultSound)
{
    EXPECT_EQ (processor->presetMetadata.name, "Default");
    EXPECT_TRUE (processor->isFactorySound);
    EXPECT_TRUE (processor->soundFingerprintText.isNotEmpty());
    EXPECT_FALSE (processor->isSoundModified());
    EXPECT_EQ (processor->getLatencySamples(), 0);

    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_TRUE (processor->slotReady[slot]);
        EXPECT_TRUE (processor->slotSources[slot].bundled);
    }
    EXPECT_EQ (processor->slotSources[0].ref, fallbackIrName);

    // The live sound is the factory preset itself; only the name and the writing version differ.
    juce::MemoryBlock preset;
    // The text is compared with a tolerance because the live values have been through the
    // normalised parameter form since the preset was read.
    processor->writePresetData (preset);
    const auto factory = juce::String::fromUTF8 ((const char*)defaultPreset().data, defaultPreset().size);
    expectSameDocument (preset.toString(),
                        factory.replace ("name = \"Brambleworth's Top Secret\"", "name = \"Default\"")
                            .replace ("appVersion = \"1.0.0\"", "appVersion = \"1.0.2\""));

    // Loading the default sound during construction must not fill a register or leave a step that
    // the user could undo.
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE (processor->history.registerSound (r).isValid());
    EXPECT_FALSE (processor->history.canUndo());
}

TEST_F (PluginState, ProcessorsShareOnePreferencesObjectWhileAnyIsAlive)
{
    auto second = std::make_unique<KestruneAudioProcessor>();
    EXPECT_EQ (processor->preferences.get(), second->preferences.get());

    // A weak pointer watches the object without keeping it alive, so expiry shows the moment the
    // last processor lets go.
    std::weak_ptr<AppPreferences> watch = processor->preferences;
    processor.reset();
    EXPECT_FALSE (watch.expired());
    second.reset();
    EXPECT_TRUE (watch.expired());

    // A processor made after the last one has gone builds a new preferences object; the old one is
    // not revived.
    KestruneAudioProcessor third;
    EXPECT_NE (third.preferences, nullptr);
    EXPECT_TRUE (watch.expired());
}

TEST_F (PluginState, RecentListComesFromThePreferencesWithoutBlankLinesAtMostFifty)
{
    juce::String text;
    // Mixes the three line endings in turn and puts a line of blanks after every seventh path, so
    // the reader has to split on all of them and drop the empties. Of the 60 paths the first 50,
    // numbers 0 to 49, must remain in order.
    for (int i = 0; i < 60; ++i)
        text << "/irs/" << i << ".wav"
             << (i % 3 == 0   ? "\r\n"
                 : i % 3 == 1 ? "\r"
                              : "\n")
             << (i % 7 == 0 ? " \t\n" : "");
    processor->preferences->getUserSettings()->setValue ("userIRs", "\n\n" + text);
    // Dropping the only processor also drops the shared preferences, so the next one has to read
    // what was stored.
    processor.reset();

    KestruneAudioProcessor fresh;
    ASSERT_EQ (fresh.userIRs.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (fresh.userIRs[i], "/irs/" + juce::String (i) + ".wav");
}

// File names may hold line breaks; the recent list keeps them whole across a restart.
TEST_F (PluginState, RecentListKeepsPathsWithLineBreaksAcrossARestart)
{
    // Covers a break inside a name, a plain name between the two, and a break at the very end,
    // which a reader that trims or splits lines would lose.
    const juce::StringArray paths{ "/irs/two\nlines.wav", "/irs/plain.wav", "/irs/ends\r\n" };
    processor->userIRs = paths;
    processor->saveUserIrList();
    processor.reset();

    KestruneAudioProcessor fresh;
    EXPECT_EQ (fresh.userIRs, paths);
}

// Another process holding the settings lock (this account's lock beside the file, or the machine-wide lock of
// another account) holds up neither the processor's construction, nor a change to the recent list; the change
// is in the file once the lock is free and the last processor has gone.
TEST_F (PluginState, ConstructionAndSavingDoNotWaitForAnotherProcessHoldingTheSettingsLock)
{
    // The fixture's processor has to go first, otherwise the ones built below would share its
    // preferences and never open the settings under the held lock.
    processor.reset();
    const auto file = home.settingsFile();
    // The lock file lies beside the settings file, so its folder must exist before the other
    // process can take the lock.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::File locks[]{ file.getSiblingFile (file.getFileName() + ".lock"),
                              testsupport::machineWideLockFile ("Brambleworth.Tonvessel.settings") };
    for (const auto& lockFile : locks)
    {
        SCOPED_TRACE (lockFile.getFullPathName());
        // Each round has its own path, so the second cannot pass on what the first one saved.
        const auto path = "/irs/" + lockFile.getFileName() + ".wav";
        {
            testsupport::OtherProcessLock holder (lockFile);
            ASSERT_TRUE (holder.isHeld());
            processor = std::make_unique<KestruneAudioProcessor>();
            processor->mergeRecentIRs ({ path });
            // The other process still has the lock at this point, so construction and merge have
            // finished without waiting for its release.
            EXPECT_TRUE (holder.stillHeld()) << "the processor waited for the other process";
        }
        // The holder is gone by now, and releasing the last processor is what brings the pending
        // change into the file for the next one to read.
        processor.reset();
        KestruneAudioProcessor next;
        EXPECT_EQ (next.userIRs[0], path);
    }
}

TEST_F (PluginState, SessionRoundTripRestoresTheWholeWorkspaceInASecondInstance)
{
    auto second = std::make_unique<KestruneAudioProcessor>(); // made first: it sees no saved recent list

    makeUnusualSound (*processor);
    processor->history.select (2); // register A keeps the unusual sound, C becomes active
    setParam (*processor, "gain", 3.0f);
    // These are the bytes already in slot A of the unusual sound, under another path, so the id is
    // the same and the saved state needs no further IR entry.
    const auto poolId = loadUserIr (*processor, 1, wavBytes (1), "Room 1.wav", "/irs/copy of Room 1.wav");
    processor->history.copyToRegister (3, processor->captureForHistory(), "copy");
    processor->presetMetadata.name = "My Sound";
    processor->isFactorySound = false;
    // Takes the current sound as the baseline for the modified mark; the drive change after it is
    // what makes the sound count as modified.
    processor->noteSoundChanged();
    setParam (*processor, "tubeDrive", 7.25f);
    ASSERT_TRUE (processor->isSoundModified());
    processor->mergeRecentIRs ({ "/irs/Room 1.wav", "/irs/Room 2.wav" });

    const auto saved = stateText (*processor);
    // Several slots and registers refer to IRs, but only two different sets of bytes exist, and
    // the state must hold each once.
    int entries = 0;
    for (auto at = saved.find ("[[ir]]"); at != std::string::npos; at = saved.find ("[[ir]]", at + 1))
        ++entries;
    EXPECT_EQ (entries, 2) << "one entry per IR id over the live sound and the registers";
    const auto before = Counters::of (*second);
    setState (*second, saved);

    // Saving again right after the restore gives the same text, which covers whatever the state
    // holds beyond the fields checked below.
    EXPECT_EQ (stateText (*second), saved);
    // One restore counts as one change, however many parts of the workspace it replaces.
    EXPECT_EQ (second->stateGeneration.load(), before.state + 1);
    EXPECT_EQ (second->history.getActive(), 2);
    EXPECT_TRUE (second->history.registerSound (0).isValid());
    EXPECT_TRUE (second->history.registerSound (3).isValid());
    // Register B was never filled, and the round trip must not invent a sound for it.
    EXPECT_FALSE (second->history.registerSound (1).isValid());
    EXPECT_EQ (second->presetMetadata.name, "My Sound");
    EXPECT_FALSE (second->isFactorySound);
    EXPECT_TRUE (second->isSoundModified());
    EXPECT_EQ (second->soundFingerprint(), processor->soundFingerprint());
    EXPECT_EQ (second->userIRs, juce::StringArray ({ "/irs/Room 1.wav", "/irs/Room 2.wav" }));
    EXPECT_FLOAT_EQ (paramValue (*second, "tubeDrive"), paramValue (*processor, "tubeDrive"));
    EXPECT_EQ (second->slotSources[1], processor->slotSources[1]);
    EXPECT_EQ (second->slotSources[1].ref, poolId);
    ASSERT_EQ (second->irPool.count (poolId), 1u);
    EXPECT_EQ (second->irPool[poolId], processor->irPool[poolId]);
    EXPECT_TRUE (second->slotReady[1]);
}

TEST_F (PluginState, UnreadableStatesChangeNothingAndAreHandedBackUntilTheSoundChanges)
{
    const auto good = stateText (*processor);
    juce::MemoryBlock legacy;
    // Puts XML into JUCE's binary wrapping, which is not the text format that the processor reads.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("KestruneState"), legacy);
    // The fixed seed makes the same bytes on every run, and they may include zeros, so keeping
    // them as a terminated string would not do.
    std::string random (3000, '\0');
    std::minstd_rand gen (7);
    for (auto& c : random)
        c = (char)(gen() & 0xff);

    // The four inputs are a good state with a line added to its parameter table, one with another
    // format number, random bytes and binary XML.
    const std::string cases[]{
        juce::String (good).replace ("[sound.params]\n", "[sound.params]\nhpfon = true\n").toStdString(),
        juce::String (good).replace ("format = 1", "format = 2").toStdString(),
        random,
        std::string ((const char*)legacy.getData(), legacy.getSize()),
    };
    for (const auto& bad : cases)
    {
        SCOPED_TRACE (bad.substr (0, 40));
        // A new processor for each case, so bytes kept from the previous one cannot answer for
        // this one.
        auto p = std::make_unique<KestruneAudioProcessor>();
        setParam (*p, "gain", -3.0f);
        const auto counters = Counters::of (*p);
        const auto fingerprint = p->soundFingerprint();

        setState (*p, bad);
        EXPECT_TRUE (Counters::of (*p) == counters);
        EXPECT_EQ (p->soundFingerprint(), fingerprint);
        // The bytes come back exactly, so a host that saves its project again does not lose a
        // state this build could not read.
        EXPECT_EQ (stateText (*p), bad);
        EXPECT_EQ (stateText (*p), bad) << "kept for every later save";

        // A changed parameter ends this: the user now has a sound of their own to save, and the
        // kept bytes would hide it.
        setParam (*p, "gain", -2.0f);
        const auto fresh = stateText (*p);
        EXPECT_NE (fresh, bad);
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the text begins with the format line.
        EXPECT_EQ (fresh.rfind ("format = 1\n", 0), 0u);
    }
}

TEST_F (PluginState, EmptyOrNullStatesAreIgnored)
{
    setParam (*processor, "gain", 4.0f);
    const auto text = stateText (*processor);
    const auto counters = Counters::of (*processor);

    processor->setStateInformation (nullptr, 0);
    // A valid pointer with no length and a null pointer with a length both count as no state.
    // Neither is kept as unread bytes, since the next save still gives the processor's own text.
    processor->setStateInformation (text.data(), 0);
    processor->setStateInformation (nullptr, 12);

    EXPECT_TRUE (Counters::of (*processor) == counters);
    EXPECT_EQ (stateText (*processor), text);
}

TEST_F (PluginState, AReadStateEndsTheKeptUnreadBytes)
{
    KestruneAudioProcessor other;
    setParam (other, "gain", -9.0f);
    const auto otherText = stateText (other);

    // First makes the processor keep unread bytes; the good state after it must replace them as
    // well as the sound.
    setState (*processor, "not a state");
    ASSERT_EQ (stateText (*processor), "not a state");
    setState (*processor, otherText);
    EXPECT_EQ (stateText (*processor), otherText);
}

TEST_F (PluginState, GettingTheStateReplacesWhatTheBlockHeld)
{
    juce::MemoryBlock block;
    // The length of 21 leaves out the terminator. If the state were appended instead of replacing
    // the block, the text would start with these words.
    block.append ("left over from before", 21);
    processor->getStateInformation (block);
    EXPECT_EQ (block.toString().toStdString(), stateText (*processor));
}

TEST_F (PluginState, StateLeavesOutOnlyWhatTheWriterCannotTakeAndKeepsTheSound)
{
    makeUnusualSound (*processor);
    processor->history.copyToRegister (1, processor->captureForHistory(), {});
    // Far longer than the writer takes for one value. It goes into a register's slot id and into
    // the sound's name, each beside content that can be saved.
    const juce::String huge = juce::String::repeatedString ("x", 6000000);

    // A register whose slot refers to an over-long id, as a paste into register D left it.
    auto sound = processor->captureForHistory();
    // Only slot A of this register is spoilt, so that slot B next to it can show whether the
    // damage stays local.
    sound.getChildWithProperty ("side", "A").setProperty ("ref", huge, nullptr);
    processor->history.copyToRegister (3, sound, {});
    processor->presetMetadata.name = huge;

    const auto saved = stateText (*processor);
    ASSERT_FALSE (saved.empty());
    KestruneAudioProcessor second;
    setState (second, saved);
    EXPECT_TRUE (second.lastStateLoadSucceeded);
    EXPECT_FLOAT_EQ (paramValue (second, "gain"), -6.5f);
    EXPECT_EQ (second.slotSources[0], processor->slotSources[0]);
    EXPECT_EQ (second.slotSources[1], processor->slotSources[1]);
    // A register that holds nothing unusual must come back in full, although its neighbour could
    // not.
    EXPECT_TRUE (second.history.registerSound (1).isEquivalentTo (processor->history.registerSound (1)));
    const auto kept = soundFromTree (second.history.registerSound (3));
    EXPECT_TRUE (kept.params.isValid());
    // The slot with the over-long id comes back empty rather than with a shortened id that would
    // match no IR, while the parameters and the other slot survive.
    EXPECT_EQ (kept.slots[0].status, SlotSource::empty);
    EXPECT_EQ (kept.slots[1], processor->slotSources[1]);
    EXPECT_TRUE (second.presetMetadata.name.isEmpty());
}

TEST_F (PluginState, PresetDocumentAsStateLoadsWithoutBaselineRegistersOrRecentChange)
{
    processor->mergeRecentIRs ({ "/irs/kept.wav" });
    processor->history.select (1);
    makeUnusualSound (*processor);
    juce::MemoryBlock preset;
    processor->writePresetData (preset);

    // Reads "/irs/kept.wav" from the shared preferences as it is built. That is where the entry in
    // the final list comes from, not from the preset.
    KestruneAudioProcessor target;
    target.history.select (3);
    target.mergeRecentIRs ({ "/irs/mine.wav" });
    target.setStateInformation (preset.getData(), (int)preset.getSize());

    // A preset used as a state brings no baseline. Without one the sound does not count as
    // modified, although it is far from the default.
    EXPECT_TRUE (target.soundFingerprintText.isEmpty());
    EXPECT_FALSE (target.isSoundModified());
    EXPECT_FALSE (target.isFactorySound);
    EXPECT_EQ (target.history.getActive(), 0);
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE (target.history.registerSound (r).isValid());
    EXPECT_EQ (target.userIRs, juce::StringArray ({ "/irs/mine.wav", "/irs/kept.wav" }));
    EXPECT_EQ (target.soundFingerprint(), processor->soundFingerprint());
}

TEST_F (PluginState, SessionTempoAppliesOnlyInTheStandaloneApplicationAndIsClamped)
{
    processor->isStandalone = true;
    processor->setStandaloneTempo (133.0);
    const auto saved = stateText (*processor);
    // Stops here if the line is missing, because the replacement further down would then change
    // nothing.
    ASSERT_NE (saved.find ("\ntempo = 133.0\n"), std::string::npos);

    KestruneAudioProcessor plugin;
    setState (plugin, saved);
    // Outside the standalone application the saved tempo is passed over, so the value stays at its
    // starting 120, and the plug-in's own state has no tempo line.
    EXPECT_EQ (plugin.standaloneTempo.load(), 120.0);
    EXPECT_EQ (stateText (plugin).find ("tempo ="), std::string::npos);

    KestruneAudioProcessor app;
    app.isStandalone = true;
    setState (app, saved);
    EXPECT_EQ (app.standaloneTempo.load(), 133.0);
    setState (app, juce::String (saved).replace ("tempo = 133.0", "tempo = 1000.0").toStdString());
    EXPECT_EQ (app.standaloneTempo.load(), 240.0);
}

TEST_F (PluginState, RecentListsMergeInFrontWithoutRepeatsAndAreSaved)
{
    struct Case
    {
        juce::StringArray current, document, expected;
    };
    juce::StringArray sixty, ten, firstFifty;
    for (int i = 0; i < 60; ++i)
        sixty.add ("/doc/" + juce::String (i));
    for (int i = 0; i < 10; ++i)
        ten.add ("/mine/" + juce::String (i));
    for (int i = 0; i < 50; ++i)
        firstFifty.add (sixty[i]);

    // The document's paths go in front and blank ones are dropped; a current path that the
    // document also names is not added again. Sixty document paths push out all ten current ones
    // and are cut to 50. Repeats inside the document itself stay, as "y", "y", "x" shows.
    const Case cases[]{
        { { "b", "c" }, { "a", "", "b" }, { "a", "b", "c" } },
        { ten, sixty, firstFifty },
        { { "x" }, { "y", "y", " \t" }, { "y", "y", "x" } },
        { { "x", "y" }, {}, { "x", "y" } },
    };
    for (const auto& c : cases)
    {
        processor->userIRs = c.current;
        processor->mergeRecentIRs (c.document);
        EXPECT_EQ (processor->userIRs, c.expected);
        EXPECT_EQ (processor->preferences->getUserSettings()->getValue ("userIRs"), c.expected.joinIntoString ("\n"));
    }
}

TEST_F (PluginState, ModifiedMarkFollowsTheSoundNotItsPathsOrTheName)
{
    loadUserIr (*processor, 1, wavBytes (3), "Cab.wav", "/one/Cab.wav");
    // Loading an IR would count as a change, so the new sound is made the baseline first.
    processor->noteSoundChanged();
    ASSERT_FALSE (processor->isSoundModified());

    const auto oldDrive = paramValue (*processor, "tubeDrive");
    setParam (*processor, "tubeDrive", 9.0f);
    EXPECT_TRUE (processor->isSoundModified());
    // Putting the old value back clears the mark, because it comes from comparing sounds and not
    // from remembering that an edit took place.
    setParam (*processor, "tubeDrive", oldDrive);
    EXPECT_FALSE (processor->isSoundModified());

    // The path and the preset name stay out of the comparison, so moving an IR file or renaming
    // the sound modifies nothing; the IR's own name does count.
    processor->slotSources[1].path = "/elsewhere/Cab.wav";
    processor->presetMetadata.name = "Renamed";
    EXPECT_FALSE (processor->isSoundModified());
    processor->slotSources[1].name = "Other cab.wav";
    EXPECT_TRUE (processor->isSoundModified());

    processor->soundFingerprintText = {};
    EXPECT_FALSE (processor->isSoundModified());
}

TEST_F (PluginState, MissingOrUnreadableDefaultPresetGivesTheFallbackSound)
{
    const char garbage[] = "format = 1\nthis is not a preset";
    // Three ways to have no usable default: no presets at all, a name that differs only in its
    // capitals, and the right name with bytes that cannot be read.
    const std::vector<BuiltInFile> lists[]{
        {},
        { { "Brambleworth's top secret", defaultPreset().data, defaultPreset().size } },
        { { defaultPresetName, garbage, (int32_t)sizeof (garbage) } },
    };
    for (const auto& presets : lists)
    {
        auto p = std::make_unique<KestruneAudioProcessor>();
        // Starts far from the fallback and in register B, so each check below fails if the reset
        // leaves its part untouched.
        makeUnusualSound (*p);
        p->presetMetadata.name = "Old";
        p->isFactorySound = false;
        p->history.select (1);

        p->resetToDefault (presets);

        EXPECT_EQ (p->presetMetadata.name, "Default");
        EXPECT_TRUE (p->isFactorySound);
        EXPECT_FALSE (p->isSoundModified());
        for (const auto& spec : paramSpecs)
        {
            // The fallback sound is not simply all the defaults: this one parameter is switched
            // on.
            const auto expected = juce::String (spec.id) == "hpfOnA" ? 1.0f : spec.defaultValue;
            EXPECT_NEAR (paramValue (*p, spec.id), expected, 1e-4f) << spec.id;
        }
        EXPECT_TRUE (p->slotSources[1].isEmpty());
        EXPECT_FALSE (p->slotReady[1]);
        EXPECT_TRUE (p->slotSources[0].bundled);
        EXPECT_EQ (p->slotSources[0].ref, fallbackIrName);
        EXPECT_EQ (p->slotSources[0].trim, 1.0f);
        EXPECT_TRUE (p->isHeadTrim());
        EXPECT_FALSE (p->isTwoIRs());
        EXPECT_FALSE (p->isAmpOn());
        EXPECT_FALSE (p->isFxOn());
        EXPECT_EQ (p->getLatencySamples(), 0);
        EXPECT_EQ (p->history.getActive(), 0);
        EXPECT_FALSE (p->history.registerSound (0).isValid());
    }
}

TEST_F (PluginState, UnreadableBuiltInPresetBytesChangeNothing)
{
    setParam (*processor, "gain", 5.0f);
    processor->presetMetadata.name = "Mine";
    processor->isFactorySound = false;
    const auto baseline = processor->soundFingerprintText;
    const auto counters = Counters::of (*processor);

    const char garbage[] = "[sound]\n";
    // Leaves out the terminator, so the text itself has to be refused. The null pointer with a
    // length of 10 must be turned down without being read.
    EXPECT_FALSE (processor->loadStateData (garbage, (int)sizeof (garbage) - 1, "Factory"));
    EXPECT_FALSE (processor->loadStateData (nullptr, 10, "Factory"));

    EXPECT_EQ (processor->presetMetadata.name, "Mine");
    EXPECT_FALSE (processor->isFactorySound);
    EXPECT_EQ (processor->soundFingerprintText, baseline);
    EXPECT_TRUE (Counters::of (*processor) == counters);
    EXPECT_FLOAT_EQ (paramValue (*processor, "gain"), 5.0f);
}

TEST_F (PluginState, FactoryPresetsLoadAsDistinctUnmodifiedFactorySounds)
{
    std::set<juce::String> fingerprints;
    for (const auto& preset : builtInPresets())
    {
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (processor->loadStateData (preset.data, preset.size, preset.name));
        EXPECT_EQ (processor->presetMetadata.name, preset.name);
        EXPECT_TRUE (processor->isFactorySound);
        EXPECT_FALSE (processor->isSoundModified());
        EXPECT_TRUE (processor->slotReady[0].load()) << "every factory preset names a factory IR that loads";
        // The second slot is loaded exactly when the preset uses two IRs, so one left over from
        // the preset before it would show.
        EXPECT_EQ (processor->slotReady[1].load(), processor->isTwoIRs());
        fingerprints.insert (processor->soundFingerprint());
    }
    // A set keeps equal fingerprints once, so the sizes match only if no two presets sound the
    // same to the fingerprint.
    EXPECT_EQ (fingerprints.size(), builtInPresets().size());
}

// A host whose parameter callback has another thread read the state and waits for it, as a host that forwards
// changes to its own worker does: the default sound must not hold the slot lock while it notifies.
struct StateReadingHost : juce::AudioProcessorListener
{
    // Registers itself for its whole lifetime. It must go before the processor does, which the
    // tests get by declaring it later or leaving the processor to the fixture.
    explicit StateReadingHost (KestruneAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~StateReadingHost() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        // The check needs a second thread: a JUCE critical section can be entered again by the
        // thread that already holds it, so trying it from the callback itself would prove nothing.
        std::thread worker (
            [this]
            {
                // A lock held by the notifying thread would make this worker, and the waiting callback, hang.
                if (! processor.slotLock.tryEnter())
                {
                    // Counting and leaving turns what would be a deadlock into a failed
                    // expectation.
                    ++blocked;
                    return;
                }
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.slotLock.exit();
                ++served;
            });
        // Waiting here reproduces the host's behaviour, and it also lets the two counters be plain
        // integers, as one worker has ended before the next starts.
        worker.join();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    KestruneAudioProcessor& processor;
    int served = 0;
    int blocked = 0;
};

TEST_F (PluginState, FallbackDefaultSoundNotifiesTheHostWithoutHoldingTheSlotLock)
{
    makeUnusualSound (*processor);
    // Attached after the unusual sound is set, so only notifications from the reset are counted.
    StateReadingHost host (*processor);
    // An empty preset list leads to the fallback sound instead of the factory preset.
    processor->resetToDefault ({});
    EXPECT_GT (host.served, 30) << "every parameter moves to its default";
    EXPECT_EQ (host.blocked, 0);
    EXPECT_EQ (processor->slotSources[0].ref, fallbackIrName);
}

// The default preset moves the parameters, notifying the host, before the state replacement and its locks; the
// parameters end where the preset's own load puts them, and the sound is the default whatever came before.
TEST_F (PluginState, DefaultPresetNotifiesTheHostWithoutHoldingTheSlotLock)
{
    const auto presets = builtInPresets();
    const auto found = std::find_if (presets.begin(), presets.end(),
                                     [] (const BuiltInFile& p) { return p.name == "Brambleworth's Top Secret"; });
    ASSERT_NE (found, presets.end());
    // The reference loads the preset directly from the same unusual starting point; the fresh
    // processor gives the fingerprint of a default sound with nothing before it.
    KestruneAudioProcessor reference, fresh;
    makeUnusualSound (reference);
    ASSERT_TRUE (reference.loadStateData (found->data, found->size, "Default"));

    makeUnusualSound (*processor);
    StateReadingHost host (*processor);
    processor->resetToDefault();
    EXPECT_GT (host.served, 10);
    EXPECT_EQ (host.blocked, 0);

    // Values are compared exactly, without a tolerance, so moving the parameters ahead of the load
    // must not leave even a rounding difference.
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            EXPECT_EQ (paramValue (*processor, ranged->paramID.toRawUTF8()),
                       paramValue (reference, ranged->paramID.toRawUTF8()))
                << ranged->paramID;
    EXPECT_EQ (processor->soundFingerprint(), fresh.soundFingerprint());
    EXPECT_EQ (processor->presetMetadata.name, "Default");
    EXPECT_TRUE (processor->isFactorySound);
    EXPECT_FALSE (processor->isSoundModified());
}

TEST_F (PluginState, NoteSoundChangedDuringADragLeavesOneNamedStep)
{
    // Notes the present sound before the steps are counted, so that nothing still unrecorded is
    // added to the count for the drag.
    processor->noteSoundChanged();
    auto& history = processor->history;
    const auto steps = history.activeHistory().undo.size();
    const auto gainBefore = paramValue (*processor, "gain");

    history.beginGesture ("Gain");
    setParam (*processor, "gain", 2.0f);
    // Falls in the middle of the drag on purpose: it must not record 2.0 as a step of its own.
    processor->noteSoundChanged();
    setParam (*processor, "gain", 4.0f);
    history.endGesture();

    // The whole drag to 4.0 adds one step, and undoing it goes back to the value before the drag,
    // not to the 2.0 in between.
    ASSERT_EQ (history.activeHistory().undo.size(), steps + 1);
    EXPECT_EQ (history.undoLabel(), "Gain");
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (paramValue (*processor, "gain"), gainBefore, 1e-4f) << "one undo takes the whole drag back";
}

// Two host threads, one saving and one restoring, run at once beside the message thread's timer: every save is
// one of the two sessions whole, never a mix of them.
TEST_F (PluginState, StateCallsFromTwoHostThreadsAtOnceSaveWholeSessions)
{
    makeUnusualSound (*processor);
    auto unusual = stateText (*processor);
    processor->resetToDefault();
    auto standard = stateText (*processor);
    // A restore over other values passes through the parameters' normalised form once; from then on the texts
    // are fixed.
    for (int i = 0; i < 2; ++i)
    {
        setState (*processor, unusual);
        unusual = stateText (*processor);
        setState (*processor, standard);
        standard = stateText (*processor);
    }
    // Confirms that each text now survives a restore unchanged; otherwise rounding alone would
    // make a later save look like a mix.
    setState (*processor, unusual);
    ASSERT_EQ (stateText (*processor), unusual);
    setState (*processor, standard);
    ASSERT_EQ (stateText (*processor), standard);
    ASSERT_NE (unusual, standard);

    std::atomic<int> waiting{ 2 };
    std::atomic<bool> done{ false };
    // A small barrier: each thread counts itself in and yields until the other has arrived, so
    // that saving and restoring start together.
    const auto startTogether = [&waiting]
    {
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
    };

    std::vector<std::string> saves;
    std::thread saver (
        [&]
        {
            startTogether();
            // Goes on until the restorer has finished, but takes at least 20 saves even if that
            // happens early.
            while (! done || saves.size() < 20)
                saves.push_back (stateText (*processor));
        });
    std::thread restorer (
        [&]
        {
            startTogether();
            // Alternates the two sessions. The last round, i = 39, is odd, so the processor must
            // end with the standard session.
            for (int i = 0; i < 40; ++i)
                setState (*processor, i % 2 == 0 ? unusual : standard);
            done = true;
        });
    // This thread plays the message thread, so the timer's work runs between and during the host
    // calls.
    while (! done)
        processor->timerCallback();
    // Only the saver touches the list of saves until it has been joined; the checks may read it
    // after that.
    saver.join();
    restorer.join();

    int mixed = 0;
    for (const auto& s : saves)
        mixed += (s == unusual || s == standard) ? 0 : 1;
    EXPECT_EQ (mixed, 0);
    EXPECT_EQ (stateText (*processor), standard);
}

TEST_F (PluginState, ConcurrentHostStateCallsAndMessageThreadEditsStayWhole)
{
    makeUnusualSound (*processor);
    const auto session = stateText (*processor);
    std::atomic<bool> done{ false };
    std::atomic<int> unreadable{ 0 };

    std::thread host (
        [&]
        {
            for (int i = 0; i < 12; ++i)
            {
                const auto saved = stateText (*processor);
                // A null document means the saved text could not be read back as a session, as a
                // save torn by a concurrent edit might be.
                if (readStateDocument (saved.data(), saved.size(), DocumentKind::Session).document() == nullptr)
                    ++unreadable;
                setState (*processor, session);
            }
            done = true;
        });

    // What the editor does on the message thread, under the same lock.
    for (int i = 0; ! done; ++i)
    {
        {
            // Held over the three calls together, so a host save cannot fall between the parameter
            // change and the noting of it.
            const juce::ScopedLock lock (processor->slotLock);
            // Runs through -5 to 4 again and again, so the gain differs from one pass to the next.
            setParam (*processor, "gain", (float)(i % 10) - 5.0f);
            processor->history.settleTick();
            processor->noteSoundChanged();
        }
        processor->timerCallback();
    }
    host.join();

    EXPECT_EQ (unreadable.load(), 0);
    // Once the other thread has ended, a restore must still give the exact text, so the overlap
    // has left nothing behind in the processor.
    setState (*processor, session);
    EXPECT_EQ (stateText (*processor), session);
}
