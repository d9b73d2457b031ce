// The shared per-computer settings file: one instance per process, its place, defaults and persistence.
#include "state/AppPreferences.h"
#include "support/OtherProcessLock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <thread>

using kestrune::AppPreferences;

TEST (AppPreferences, HoldersShareOneInstanceThatEndsWithTheLastOfThem)
{
    // The temporary home comes first in each test, so that the settings opened after it land there
    // and it outlives their last write.
    testsupport::TempHome home;
    auto first = AppPreferences::shared();
    auto second = AppPreferences::shared();
    EXPECT_EQ (first.get(), second.get());

    // A weak pointer does not count as a holder, so it can show when the instance really ends.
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
        // Both names refer to one instance, so the value set through a and those set through b end
        // up in the same file.
        auto* file = b->getUserSettings();
        ASSERT_NE (file, nullptr);
        file->setValue ("zoom", 125);
        file->saveIfNeeded();
        // Left unsaved on purpose: closing the last holder writes pending changes.
        file->setValue ("userIRs", "/irs/a.wav\n/irs/b.wav");
    }

    EXPECT_TRUE (home.settingsFile().existsAsFile()) << home.settingsFile().getFullPathName();

    // Both earlier holders ended with the block above, so this is a new instance and its values
    // can only come from the disk.
    auto next = AppPreferences::shared();
    // The default passed is the opposite of the saved value; a missing key would therefore fail
    // the test. Later checks use the same trick.
    EXPECT_FALSE (next->getBool ("spectrumOn", true));
    auto* file = next->getUserSettings();
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->getIntValue ("zoom", 100), 125);
    EXPECT_EQ (file->getValue ("userIRs"), "/irs/a.wav\n/irs/b.wav");
}

TEST (AppPreferences, DefaultsWithoutAFileAndNoFileUntilSomethingIsWritten)
{
    testsupport::TempHome home;
    // Built directly and not through shared, so the test has an instance of its own. Constructing
    // it must not even create the folder.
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
    // Reading defaults and asking for the settings object must leave the disk untouched.
    EXPECT_FALSE (home.settingsFile().exists());

    // No save call follows, so setBool itself has to write the file.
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
    // The text "0" must read as false and the number 1 as true, each against the opposite default.
    file->setValue ("spectrumOn", "0");
    file->setValue ("windowLow", 1);
    EXPECT_FALSE (prefs.getBool ("spectrumOn", true));
    EXPECT_TRUE (prefs.getBool ("windowLow", false));
}

TEST (AppPreferences, UnusableFolderGivesDefaultsWithoutFailing)
{
    testsupport::TempHome home;
    // An ordinary file takes the place of the home folder, so no settings folder can be created
    // beneath it.
    const auto blocker = home.path().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ::setenv ("HOME", blocker.getFullPathName().toRawUTF8(), 1);

    AppPreferences prefs;
    EXPECT_TRUE (prefs.getBool ("spectrumOn", true));
    // The write has nowhere to go; it must neither throw nor replace the blocking file.
    prefs.setBool ("spectrumOn", false);
    EXPECT_TRUE (blocker.existsAsFile());
}

TEST (AppPreferences, ConcurrentFirstCallsGetTheSameInstance)
{
    testsupport::TempHome home;
    constexpr int numThreads = 8;
    std::atomic<int> ready{ 0 };
    std::atomic<bool> go{ false };
    // Sized before the threads start, so each thread writes only its own element and the vector
    // needs no lock.
    std::vector<std::shared_ptr<AppPreferences>> got (numThreads);
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                // Each thread reports in and then spins until go, so the first calls to shared
                // come as close together as possible.
                ++ready;
                while (! go.load())
                    std::this_thread::yield();
                got[static_cast<size_t> (i)] = AppPreferences::shared();
            });

    // Without this wait, early threads could finish their call before the later ones exist, and
    // the calls would not compete.
    while (ready.load() < numThreads)
        std::this_thread::yield();

    go = true;

    // After the joins the results can be read without a lock. The vector still holds every
    // pointer, so equal addresses do mean one instance.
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
    // Two directly built instances share nothing but the file, which makes them behave like two
    // processes.
    AppPreferences host, standalone;
    auto* a = host.getUserSettings();
    auto* b = standalone.getUserSettings();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    a->setValue ("userIRs", "/irs/a.wav\n/irs/b.wav");
    a->saveIfNeeded();
    // This holder was created before the other one saved userIRs, so a plain rewrite of its own
    // values would lose that key.
    b->setValue ("zoom", 125);
    b->saveIfNeeded();
    b->setValue ("lastSeenLatest", "1.1.0");
    a->setValue ("spectrumOn", false);
    // The key is set and removed again by this holder; the other holder's save on the next line
    // must not bring it back.
    b->removeValue ("lastSeenLatest");
    a->saveIfNeeded();

    // A fresh PropertiesFile loads from the disk and so shows what was really written, not what a
    // holder has in memory.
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
            // A plain PropertiesFile plays the other process. It knows nothing of the holder's
            // merging and simply saves what it has.
            juce::PropertiesFile other (home.settingsFile(), juce::PropertiesFile::Options());
            other.setValue ("zoom", 75);
            other.setValue ("windowLow", true);
            ASSERT_TRUE (other.saveIfNeeded());
        }
        // Only this key changed after the other process saved, so zoom must stay at 75 and not
        // return to 150 when the holder writes.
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
    // The creation function passed in throws, and the exception must reach the caller.
    EXPECT_THROW (AppPreferences::shared ([]() -> std::shared_ptr<AppPreferences> { throw std::bad_alloc(); }),
                  std::bad_alloc);

    std::shared_ptr<AppPreferences> got;
    // Called from another thread on purpose: a lock or mark left behind by the failed attempt
    // would block this call, while the thread that failed might still pass.
    std::thread next ([&] { got = AppPreferences::shared(); });
    next.join();
    EXPECT_NE (got, nullptr);
    // got still holds the instance, so the second call must return that one and not create
    // another.
    EXPECT_EQ (AppPreferences::shared().get(), got.get());
}

namespace
{
// Appends in a std::string and converts once at the end, which keeps 200,000 repeats quick.
juce::String repeated (const char* piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return juce::String (text);
}

// Finds entries named after the settings file plus ".unreadable" and any ending. Folders are
// included because the thing set aside can itself be a folder.
juce::Array<juce::File> setAsideFiles (const juce::File& settings)
{
    return settings.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                         settings.getFileName() + ".unreadable*");
}

// One kind of unusable settings file. The function receives a path whose folder exists but where
// nothing lies yet, and creates the broken item there.
struct BrokenFile
{
    const char* what;
    std::function<void (const juce::File&)> make;
};

// A failed assertion returns from this helper only; the lambda that called it continues.
void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text));
}

// The cases fail in different ways: deep nesting strains a recursive parser, opening a pipe can
// wait for a writer that never comes, and /dev/zero never reaches an end. The remaining ones are
// readable but hold no complete settings document.
const BrokenFile brokenFiles[]{
    { "nesting 50,000 deep", [] (const juce::File& f) { writeText (f, "<PROPERTIES>" + repeated ("<a>", 50000)); } },
    { "nesting 200,000 deep", [] (const juce::File& f) { writeText (f, "<PROPERTIES>" + repeated ("<a>", 200000)); } },
    { "50,000 line breaks in a value",
      [] (const juce::File& f) {
          writeText (f, "<PROPERTIES><VALUE name=\"userIRs\" val=\"" + repeated ("&#10;", 50000) + "\"/></PROPERTIES>");
      } },
    { "200,000 line breaks in a value",
      [] (const juce::File& f) {
          // Each break is written as five characters, so this value alone takes a million
          // characters in the file.
          writeText (f,
                     "<PROPERTIES><VALUE name=\"userIRs\" val=\"" + repeated ("&#10;", 200000) + "\"/></PROPERTIES>");
      } },
    { "a pipe", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
    { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); } },
    { "a link to a device",
      [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); } },
    { "an empty file", [] (const juce::File& f) { ASSERT_TRUE (f.create()); } },
    { "not XML", [] (const juce::File& f) { writeText (f, "zoom = 150\n"); } },
    { "another root",
      [] (const juce::File& f) { writeText (f, "<OTHER><VALUE name=\"zoom\" val=\"150\"/></OTHER>"); } },
    { "cut off", [] (const juce::File& f) { writeText (f, "<PROPERTIES><VALUE name=\"zoom\" val=\"15"); } },
};
} // namespace

// A settings file that cannot be read gives the defaults at once, and the next write keeps it aside, untouched,
// before it writes a fresh file.
TEST (AppPreferences, UnreadableFileGivesDefaultsAndIsKeptAsideAtTheNextWrite)
{
    for (const auto& broken : brokenFiles)
    {
        SCOPED_TRACE (broken.what);
        // Each case gets a new home, so the count of files set aside below covers this case alone.
        testsupport::TempHome home;
        const auto file = home.settingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        broken.make (file);
        // A folder and a link have no content size worth comparing, so they get -1 and the size
        // check is left out.
        const bool regular = file.existsAsFile() && ! file.isSymbolicLink();
        const auto before = regular ? file.getSize() : -1;

        {
            AppPreferences prefs;
            EXPECT_TRUE (prefs.getBool ("spectrumOn", true));
            EXPECT_EQ (prefs.getUserSettings()->getValue ("userIRs"), "");
            EXPECT_EQ (prefs.getUserSettings()->getIntValue ("zoom", 100), 100);
            // The first write after the failed read; this is the moment the old item has to move
            // aside.
            prefs.setBool ("windowLow", true);
            EXPECT_FALSE (prefs.lastWriteFailed());
        }

        const auto aside = setAsideFiles (file);
        // Exactly one: later writes, including one when the holder closes, must not set the fresh
        // file aside as well.
        ASSERT_EQ (aside.size(), 1);
        if (regular)
            EXPECT_EQ (aside[0].getSize(), before);
        // The old place must now hold an ordinary file, even where a pipe, folder or link was
        // before.
        ASSERT_TRUE (file.existsAsFile());
        AppPreferences next;
        EXPECT_TRUE (next.getBool ("windowLow", false));
    }
}

// The lock is taken with a short wait: a change made while another process of the same user holds it returns
// at once, stays in memory, and reaches the file at the next chance once the lock is free.
TEST (AppPreferences, AChangeMadeWhileAnotherProcessHoldsTheLockIsWrittenOnceItIsFree)
{
    testsupport::TempHome home;
    const auto file = home.settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    {
        juce::PropertiesFile other (file, juce::PropertiesFile::Options());
        other.setValue ("zoom", 150);
        ASSERT_TRUE (other.saveIfNeeded());
    }

    {
        AppPreferences prefs;
        // The lock is a file beside the settings, with ".lock" added to the full name.
        testsupport::OtherProcessLock holder (file.getSiblingFile (file.getFileName() + ".lock"));
        ASSERT_TRUE (holder.isHeld());

        EXPECT_EQ (prefs.getUserSettings()->getIntValue ("zoom"), 150) << "reading takes no lock";
        prefs.setBool ("windowLow", true);
        // If the change had waited until the other process let go, the lock would no longer be
        // held here.
        EXPECT_TRUE (holder.stillHeld()) << "the change waited for the other process";
        EXPECT_TRUE (prefs.getBool ("windowLow", false));
        EXPECT_FALSE (prefs.lastWriteFailed()) << "a busy lock is not a failed write";
        // Read from the disk by a separate object: the change is so far only in the holder's
        // memory.
        EXPECT_FALSE (juce::PropertiesFile (file, juce::PropertiesFile::Options()).containsKey ("windowLow"));

        holder.release();
        // This change finds the lock free, and its write must carry the earlier windowLow along
        // with spectrumOn.
        prefs.setBool ("spectrumOn", false);
        juce::PropertiesFile onDisk (file, juce::PropertiesFile::Options());
        EXPECT_TRUE (onDisk.getBoolValue ("windowLow", false));
        EXPECT_FALSE (onDisk.getBoolValue ("spectrumOn", true));
        EXPECT_EQ (onDisk.getIntValue ("zoom"), 150);

        // Puts false on the disk while the lock is free, so a later true can only come from the
        // change made under the second lock.
        prefs.setBool ("windowLow", false);
        testsupport::OtherProcessLock again (file.getSiblingFile (file.getFileName() + ".lock"), 200);
        ASSERT_TRUE (again.isHeld());
        prefs.setBool ("windowLow", true);
        // Released before the holder goes out of scope, with no further change made, so only the
        // closing write is left to store the value.
        again.release();
    }
    EXPECT_TRUE (juce::PropertiesFile (file, juce::PropertiesFile::Options()).getBoolValue ("windowLow", false))
        << "the last holder writes what is left";
}

// JUCE's inter-process lock for a name is one file for the whole machine; another account's process holding it
// holds up nothing here.
TEST (AppPreferences, TheMachineWideLockOfOtherAccountsHoldsUpNothing)
{
    testsupport::TempHome home;
    // This is the lock file JUCE would use for that name, not the one beside the settings.
    testsupport::OtherProcessLock holder (testsupport::machineWideLockFile ("Brambleworth.Tonvessel.settings"));
    ASSERT_TRUE (holder.isHeld());

    AppPreferences prefs;
    prefs.setBool ("windowLow", true);
    prefs.reload();
    // The write and the reload both returned while the lock was still held, so neither waited for
    // its release.
    EXPECT_TRUE (holder.stillHeld());
    EXPECT_TRUE (
        juce::PropertiesFile (home.settingsFile(), juce::PropertiesFile::Options()).getBoolValue ("windowLow", false));
}

TEST (AppPreferences, ReloadTakesInWhatAnotherProcessSavedAndKeepsUnwrittenChanges)
{
    testsupport::TempHome home;
    AppPreferences prefs;
    prefs.setBool ("windowLow", true);
    {
        juce::PropertiesFile other (home.settingsFile(), juce::PropertiesFile::Options());
        other.setValue ("zoom", 75);
        // Reverses a value the holder has already written. That change no longer counts as
        // unwritten, so the reload must take the false from the disk.
        other.setValue ("windowLow", false);
        ASSERT_TRUE (other.saveIfNeeded());
    }
    prefs.reload();
    EXPECT_EQ (prefs.getUserSettings()->getIntValue ("zoom"), 75);
    EXPECT_FALSE (prefs.getBool ("windowLow", true));
}

// Every path a file system can hold comes back from the recent-list text as it went in; older texts with one
// path a line, in any line-end form, still read.
TEST (AppPreferences, RecentListTextKeepsEveryPath)
{
    // The list mixes line breaks of each form, quotes at the start and inside, a backslash before
    // an n, outer spaces and a lone quote. Each could be mistaken for the separators or escapes of
    // the text form.
    const juce::StringArray paths{ "/irs/plain.wav",
                                   "/irs/two\nlines.wav",
                                   "/irs/carriage\rreturn.wav",
                                   "/irs/both\r\n.wav",
                                   "\"/irs/quoted\".wav",
                                   "/irs/back\\slash\\n.wav",
                                   "/irs/\"inner\" quotes\n.wav",
                                   " /irs/spaced .wav ",
                                   "/irs/\n",
                                   "\"" };
    const auto text = AppPreferences::recentIrText (paths);
    EXPECT_EQ (AppPreferences::recentIrsFromText (text), paths);
    // Paths without special characters are written plainly, one to a line.
    EXPECT_EQ (AppPreferences::recentIrText ({ "/a.wav", "/b.wav" }), "/a.wav\n/b.wav") << "the older form stays";

    // The empty first line and the line of blanks give no entry, and all three line ends separate
    // paths. A backslash before n stays two characters in an unquoted line, and a quote that is
    // never closed is part of the path.
    EXPECT_EQ (AppPreferences::recentIrsFromText ("\n/a.wav\r\n/b.wav\r/c\\n.wav\n \t\n\"/d.wav"),
               juce::StringArray ({ "/a.wav", "/b.wav", "/c\\n.wav", "\"/d.wav" }));
}
