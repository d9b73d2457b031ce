// The processor's user-preset loads: one step under slotLock, so that another thread sees the sound before or after.
#include "plugin/KestruneAudioProcessor.h"
#include "support/LegacyTrees.h"
#include "support/PresetFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace kestrune;

namespace
{
// What the observer thread read under the lock. The defaults are values the test rejects, so an
// observer that never ran cannot pass for a good result.
struct Seen
{
    juce::String name;
    int stateGeneration = -1;
    bool factory = true;
    bool modified = true;
};

// Listens to "gain", which every preset below moves. At its first change, on the loading thread, it checks that
// no other thread can take slotLock, and starts an observer that waits for the lock and notes what it then sees.
class LoadProbe : public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit LoadProbe (KestruneAudioProcessor& p) : processor (p)
    {
        processor.parameters.addParameterListener ("gain", this);
    }

    ~LoadProbe() override
    {
        // The listener goes first so that no later change can start a thread, then finish joins
        // the one that may be running. Destroying a joinable std::thread would end the program.
        processor.parameters.removeParameterListener ("gain", this);
        finish();
    }

    void parameterChanged (const juce::String&, float) override
    {
        // One load can change the gain more than once; only the first change is probed, because a
        // second assignment to the running observer would end the program.
        if (fired)
            return;
        fired = true;
        // The try runs on another thread because a juce::CriticalSection is re-entrant: the
        // loading thread could enter it again even while holding it. Waiting for the result here
        // ties the answer to this moment, in the middle of the load.
        lockedWhileApplying = std::async (std::launch::async,
                                          [this]
                                          {
                                              const bool free = processor.slotLock.tryEnter();
                                              if (free)
                                                  processor.slotLock.exit();
                                              return ! free;
                                          })
                                  .get();
        // The observer is started but not joined here. It waits for the lock the loading thread
        // holds, so a join at this point would deadlock.
        observer = std::thread (
            [this]
            {
                // One lock covers all the reads, so they form a single snapshot.
                const juce::ScopedLock lock (processor.slotLock);
                seen = { processor.presetMetadata.name, processor.stateGeneration.load(), processor.isFactorySound,
                         processor.isSoundModified() };
            });
    }

    void finish()
    {
        // The check lets finish run twice, from the test and from the destructor, and also when no
        // change ever started the thread.
        if (observer.joinable())
            observer.join();
    }

    KestruneAudioProcessor& processor;
    bool fired = false;
    bool lockedWhileApplying = false;
    // Written by the observer, so it may be read only after finish has joined it.
    Seen seen;

private:
    std::thread observer;
};

class UserPresetLoad : public ::testing::Test
{
protected:
    // Declared before the processor, so the temporary home exists when the processor is built and
    // is removed after it is gone.
    testsupport::TempHome home;
    KestruneAudioProcessor processor;

    // The load, run with a probe: the observer must find it finished, named after the file, as a clean user sound.
    void expectOneLockedStep (const std::function<bool()>& load)
    {
        // Read before the load, so the later before + 1 demands exactly one new generation: two
        // smaller steps would give before + 2.
        const auto before = processor.stateGeneration.load();
        LoadProbe probe (processor);
        ASSERT_TRUE (load());
        // Joins the observer; without this, the reads of seen below would race with its writes.
        probe.finish();
        ASSERT_TRUE (probe.fired) << "the preset moves the gain";
        EXPECT_TRUE (probe.lockedWhileApplying);
        EXPECT_EQ (probe.seen.name, "From the file");
        EXPECT_EQ (probe.seen.stateGeneration, before + 1);
        EXPECT_FALSE (probe.seen.factory);
        EXPECT_FALSE (probe.seen.modified);
    }
};
} // namespace

TEST_F (UserPresetLoad, DocumentIsAppliedNamedAndMarkedCleanInOneLockedStep)
{
    // A second processor makes the preset, so the one under test still has its initial gain and
    // the load really moves it.
    KestruneAudioProcessor source;
    testsupport::makeUserSound (source, "");
    const auto bytes = source.savePresetData();
    const auto result = readStateDocument (bytes.getData(), bytes.getSize(), DocumentKind::Preset);
    ASSERT_NE (result.document(), nullptr);

    expectOneLockedStep ([&] { return processor.loadUserPreset (*result.document(), "From the file"); });
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("gain")->load(), -7.0f);
}

TEST_F (UserPresetLoad, OlderPresetIsAppliedNamedAndMarkedCleanInOneLockedStep)
{
    auto params = processor.parameters.copyState();
    // This edits a copy of the state, not the live parameters, so the gain of 4 reaches the
    // processor only through the load.
    params.getChildWithProperty ("id", "gain").setProperty ("value", 4.0f, nullptr);
    SoundCapture sound;
    sound.params = params;
    const auto xml = testsupport::tree ("KestruneState", {}, { testsupport::workspaceOf (sound) }).createXml();

    expectOneLockedStep ([&] { return processor.loadUserPreset (*xml, "From the file"); });
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("gain")->load(), 4.0f);
}

TEST_F (UserPresetLoad, SavingStampsTheTimesAndWritesTheSound)
{
    testsupport::makeUserSound (processor, "Lead");
    // Emptied so that a filled time afterwards can only come from the save.
    processor.presetMetadata.createdAt = {};
    const auto bytes = processor.savePresetData();
    EXPECT_TRUE (processor.presetMetadata.createdAt.isNotEmpty());
    const auto result = readStateDocument (bytes.getData(), bytes.getSize(), DocumentKind::Preset);
    ASSERT_NE (result.document(), nullptr);
    EXPECT_EQ (result.document()->name, "Lead");
    EXPECT_EQ (result.document()->created, processor.presetMetadata.createdAt);
}

TEST_F (UserPresetLoad, OlderPresetWhoseRootDiffersOnlyInCaseIsRefusedAndChangesNothing)
{
    testsupport::makeUserSound (processor, "Lead");
    auto params = processor.parameters.copyState();
    params.getChildWithProperty ("id", "gain").setProperty ("value", 4.0f, nullptr);
    SoundCapture sound;
    sound.params = params;

    // Taken after the set-up, so the comparisons below cover the refused loads alone.
    const auto fingerprint = processor.soundFingerprint();
    const auto generation = processor.stateGeneration.load();
    for (const char* root : { "kestrunestate", "KESTRUNESTATE", "params", "Params" })
    {
        // True for the first two roots, which get the full saved form around the sound. The last
        // two wrap nothing and use the bare parameter tree.
        const bool saved = juce::String (root).equalsIgnoreCase ("KestruneState");
        const auto xml = saved ? testsupport::tree (root, {}, { testsupport::workspaceOf (sound) }).createXml()
                               : params.createCopy().createXml();
        // Sets the root to the exact spelling under test while the content stays loadable. The
        // gain of 4 inside would change the fingerprint if any of it were applied.
        xml->setTagName (root);
        EXPECT_FALSE (processor.loadUserPreset (*xml, "From the file")) << root;
        EXPECT_EQ (processor.stateGeneration.load(), generation) << root;
        EXPECT_EQ (processor.soundFingerprint(), fingerprint) << root;
        EXPECT_EQ (processor.presetMetadata.name, "Lead") << root;
    }
}
