// The shared per-computer settings file: one instance per process, its place, defaults and persistence.
#include "state/AppPreferences.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

using kestrune::AppPreferences;

TEST (AppPreferences, HoldersShareOneInstanceThatEndsWithTheLastOfThem)
{
    testsupport::TempHome home;
    auto first = AppPreferences::shared();
    auto second = AppPreferences::shared();
    EXPECT_EQ (first.get(), second.get());

    std::weak_ptr<AppPreferences> watch = first;
    first.reset();
    EXPECT_FALSE (watch.expired());
    second.reset();
    EXPECT_TRUE (watch.expired());
}

TEST (AppPreferences, NextInstanceReadsWhatTheLastOneSaved)
{
    testsupport::TempHome home;
    {
        auto a = AppPreferences::shared();
        auto b = AppPreferences::shared();
        a->setBool ("spectrumOn", false);
        auto* file = b->getUserSettings();
        ASSERT_NE (file, nullptr);
        file->setValue ("zoom", 125);
        file->saveIfNeeded();
        // Left unsaved on purpose: closing the last holder writes pending changes.
        file->setValue ("userIRs", "/irs/a.wav\n/irs/b.wav");
    }

    EXPECT_TRUE (home.settingsFile().existsAsFile()) << home.settingsFile().getFullPathName();

    auto next = AppPreferences::shared();
    EXPECT_FALSE (next->getBool ("spectrumOn", true));
    auto* file = next->getUserSettings();
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->getIntValue ("zoom", 100), 125);
    EXPECT_EQ (file->getValue ("userIRs"), "/irs/a.wav\n/irs/b.wav");
}

TEST (AppPreferences, DefaultsWithoutAFileAndNoFileUntilSomethingIsWritten)
{
    testsupport::TempHome home;
    AppPreferences prefs;
    EXPECT_FALSE (home.settingsFile().getParentDirectory().exists());

    EXPECT_TRUE (prefs.getBool ("spectrumOn", true));
    EXPECT_FALSE (prefs.getBool ("windowLow", false));
    EXPECT_TRUE (prefs.getBool ("updateAutoCheck", true));
    auto* file = prefs.getUserSettings();
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->getIntValue ("zoom", 100), 100);
    EXPECT_EQ (file->getValue ("userIRs"), "");
    EXPECT_FALSE (file->containsKey ("lastCheckEpoch"));
    EXPECT_FALSE (home.settingsFile().exists());

    prefs.setBool ("windowLow", true);
    EXPECT_TRUE (home.settingsFile().existsAsFile());
    EXPECT_EQ (home.settingsFile().getFileName(), "Tonvessel.settings");
    EXPECT_EQ (AppPreferences::settingsFolder(), home.settingsFile().getParentDirectory());
}

TEST (AppPreferences, ValuesOfAnotherTypeAreReadThroughConversions)
{
    testsupport::TempHome home;
    AppPreferences prefs;
    auto* file = prefs.getUserSettings();
    ASSERT_NE (file, nullptr);
    file->setValue ("spectrumOn", "0");
    file->setValue ("windowLow", 1);
    EXPECT_FALSE (prefs.getBool ("spectrumOn", true));
    EXPECT_TRUE (prefs.getBool ("windowLow", false));
}

TEST (AppPreferences, UnusableFolderGivesDefaultsWithoutFailing)
{
    testsupport::TempHome home;
    const auto blocker = home.path().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ::setenv ("HOME", blocker.getFullPathName().toRawUTF8(), 1);

    AppPreferences prefs;
    EXPECT_TRUE (prefs.getBool ("spectrumOn", true));
    prefs.setBool ("spectrumOn", false);
    EXPECT_TRUE (blocker.existsAsFile());
}

TEST (AppPreferences, ConcurrentFirstCallsGetTheSameInstance)
{
    testsupport::TempHome home;
    constexpr int numThreads = 8;
    std::atomic<int> ready{ 0 };
    std::atomic<bool> go{ false };
    std::vector<std::shared_ptr<AppPreferences>> got (numThreads);
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                ++ready;
                while (! go.load())
                    std::this_thread::yield();
                got[static_cast<size_t> (i)] = AppPreferences::shared();
            });

    while (ready.load() < numThreads)
        std::this_thread::yield();

    go = true;

    for (auto& t : threads)
        t.join();

    for (const auto& p : got)
        EXPECT_EQ (p.get(), got[0].get());
}

// Two holders of the file that do not see each other's memory, as a host and the standalone application do:
// each write keeps what the other saved meanwhile, including a removal.
TEST (AppPreferences, HoldersInOtherProcessesKeepEachOthersSavedKeys)
{
    testsupport::TempHome home;
    AppPreferences host, standalone;
    auto* a = host.getUserSettings();
    auto* b = standalone.getUserSettings();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    a->setValue ("userIRs", "/irs/a.wav\n/irs/b.wav");
    a->saveIfNeeded();
    b->setValue ("zoom", 125);
    b->saveIfNeeded();
    b->setValue ("lastSeenLatest", "1.1.0");
    a->setValue ("spectrumOn", false);
    b->removeValue ("lastSeenLatest");
    a->saveIfNeeded();

    juce::PropertiesFile onDisk (home.settingsFile(), juce::PropertiesFile::Options());
    EXPECT_EQ (onDisk.getValue ("userIRs"), "/irs/a.wav\n/irs/b.wav");
    EXPECT_EQ (onDisk.getIntValue ("zoom"), 125);
    EXPECT_FALSE (onDisk.getBoolValue ("spectrumOn", true));
    EXPECT_FALSE (onDisk.containsKey ("lastSeenLatest"));
    EXPECT_EQ (b->getValue ("userIRs"), "/irs/a.wav\n/irs/b.wav") << "a writer takes in what it found on disk";
}

// Another process changes the file between two writes of a holder: the holder's next write keeps the other's
// values for every key the holder did not change since.
TEST (AppPreferences, AWriteKeepsWhatAnotherProcessSavedAfterTheHoldersLastWrite)
{
    testsupport::TempHome home;
    {
        AppPreferences early;
        auto* file = early.getUserSettings();
        file->setValue ("zoom", 150);
        {
            juce::PropertiesFile other (home.settingsFile(), juce::PropertiesFile::Options());
            other.setValue ("zoom", 75);
            other.setValue ("windowLow", true);
            ASSERT_TRUE (other.saveIfNeeded());
        }
        file->setValue ("updateAutoCheck", false);
    }
    juce::PropertiesFile onDisk (home.settingsFile(), juce::PropertiesFile::Options());
    EXPECT_EQ (onDisk.getIntValue ("zoom"), 75) << "the other process saved it after this holder's change";
    EXPECT_TRUE (onDisk.getBoolValue ("windowLow", false));
    EXPECT_FALSE (onDisk.getBoolValue ("updateAutoCheck", true));
}

TEST (AppPreferences, AFailedCreationLeavesTheNextCallerFreeToCreate)
{
    testsupport::TempHome home;
    EXPECT_THROW (AppPreferences::shared ([]() -> std::shared_ptr<AppPreferences> { throw std::bad_alloc(); }),
                  std::bad_alloc);

    std::shared_ptr<AppPreferences> got;
    std::thread next ([&] { got = AppPreferences::shared(); });
    next.join();
    EXPECT_NE (got, nullptr);
    EXPECT_EQ (AppPreferences::shared().get(), got.get());
}
