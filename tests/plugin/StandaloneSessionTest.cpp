// The standalone application's settings file and the user settings on a full or broken disk.
#include "plugin/StandaloneSession.h"
#include "plugin/KestruneAudioProcessor.h"
#include "state/AppPreferences.h"
#include "support/TempHome.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using kestrune::AppPreferences;
using kestrune::StandaloneSession;

namespace
{
// Gives the UTF-8 bytes, without a terminator, in the encoding of juce::MemoryBlock, which puts
// the byte count before the data. The saved processor state further down is encoded the same way.
juce::String base64Of (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding();
}

juce::String bulk (int bytes)
{
    return juce::String (std::string ((size_t)bytes, 'x'));
}

// A real file system of 256 KB of its own (needs the right to mount; the tests skip without it).
class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root check comes first, so nothing is mounted on an empty path. The mount covers the
        // folder just made, and every path below root then lands on the small file system.
        mounted =
            root != juce::File() && ::mount ("tmpfs", root.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k") == 0;
        // The skip leaves SetUp before HOME is changed. TearDown still runs afterwards and relies
        // on mounted being false.
        if (! mounted)
            GTEST_SKIP() << "cannot mount a small file system here";
        previousHome = std::getenv ("HOME");
        ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // HOME and the mount are only put back if SetUp changed them; after a skip previousHome is
        // empty and must not be written to HOME.
        if (mounted)
        {
            ::setenv ("HOME", previousHome.c_str(), 1);
            ::umount2 (root.getFullPathName().toRawUTF8(), MNT_DETACH);
        }
        // Comes after the unmount, since a folder that is still a mount point cannot be removed.
        root.deleteRecursively();
    }

    // Takes every free byte but about leaveBytes; the file system stays so until release.
    void fill (juce::int64 leaveBytes = 0)
    {
        {
            // The inner scope closes the stream before the size of the file is read and its end
            // cut off.
            juce::FileOutputStream out (filler);
            const std::string chunk (4096, 'f');
            // Flushing after each chunk sends it to the disk at once, so a full disk shows within
            // a chunk or so and not only when the stream's buffer overflows.
            while (out.write (chunk.data(), chunk.size()))
                out.flush();
            out.flush();
        }
        // The cut below needs a length above zero. A failed assertion here only leaves fill, not
        // the test that called it.
        ASSERT_GT (filler.getSize(), leaveBytes);
        // Shortening the file gives its tail back as free room: 16384 frees four of the 4096-byte
        // chunks.
        ASSERT_EQ (::truncate (filler.getFullPathName().toRawUTF8(), filler.getSize() - leaveBytes), 0);
    }

    void release() { filler.deleteFile(); }

    // Must be declared before filler, whose initialiser uses it.
    juce::File root = testsupport::makeUniqueTempFolder ("tonvessel-disk");
    juce::File filler = root.getChildFile ("filler");
    bool mounted = false;
    std::string previousHome;
};

// A file that cannot be read gives an empty block, so comparing with an earlier non-empty content
// also catches a file that has vanished.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace

TEST_F (FullDisk, ASessionThatCannotBeWrittenLeavesThePreviousFileAsItWas)
{
    const auto file = root.getChildFile (".config/Tonvessel.settings");
    StandaloneSession session (file);
    session.settings().setValue ("filterState", base64Of ("first session"));
    ASSERT_TRUE (session.save());
    const auto before = contentOf (file);

    // Full, and nearly full: a session larger than the room left is cut short on the way to the disk.
    for (const juce::int64 room : { 0, 16384 })
    {
        fill (room);
        for (const int size : { 100, 100000 })
        {
            // With 16384 bytes free the 100-byte session would fit and the save would rightly
            // succeed, so that pair is left out. The other size grows to about 133,000 characters
            // in base64 and fits in neither case.
            if (room > size)
                continue;
            session.settings().setValue ("filterState", base64Of (bulk (size)));
            EXPECT_FALSE (session.save()) << size << " into " << room;
            EXPECT_EQ (contentOf (file), before) << size << " into " << room;
            // The one entry is the settings file; a leftover temporary file would make it two. The
            // filler lies in root, outside this folder, and is not counted.
            EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
                << "nothing left behind";
        }
        // Each round has to start with the space free again, or the next fill would find a disk
        // that is already full.
        release();
    }

    // No value is set again: the session still holds the large one from the last failed attempt,
    // and that is what gets written now.
    EXPECT_TRUE (session.save());
    StandaloneSession next (file);
    ASSERT_TRUE (next.load());
}

TEST_F (FullDisk, SettingsThatCannotBeWrittenAreReportedAndTheFileIsKept)
{
    // Built after SetUp has pointed HOME at the small file system.
    AppPreferences prefs;
    prefs.getUserSettings()->setValue ("zoom", 125);
    // The flag has to start out false, so that a true further down can only come from the full
    // disk.
    ASSERT_FALSE (prefs.lastWriteFailed());
    const auto file = AppPreferences::settingsFolder().getChildFile ("Tonvessel.settings");
    const auto before = contentOf (file);

    fill();
    prefs.getUserSettings()->setValue ("zoom", 150);
    EXPECT_TRUE (prefs.lastWriteFailed());
    EXPECT_EQ (contentOf (file), before);

    release();
    // Changes another key on purpose: the check of zoom below then shows that the earlier value
    // was kept in memory. The successful write also clears the flag.
    prefs.getUserSettings()->setValue ("userIRs", "/irs/a.wav");
    EXPECT_FALSE (prefs.lastWriteFailed());
    // Reads the file through a separate object, so the value comes from the disk and not from the
    // memory of prefs.
    EXPECT_EQ (juce::PropertiesFile (file, juce::PropertiesFile::Options()).getIntValue ("zoom"), 150)
        << "the change that failed is written with the next one";
}

// A file that cannot be read, or a session in it that the processor refuses, is moved aside, so that the next
// save does not overwrite it; a good session restores.
TEST (StandaloneSession, AnUnreadableFileOrSessionIsKeptAsideAndAGoodOneRestores)
{
    testsupport::TempHome home;
    const auto file = home.path().getChildFile (".config/Tonvessel.settings");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto asideOf = [&] { return file.getSiblingFile ("Tonvessel.settings.unreadable"); };

    // The text stops inside an attribute value, so it does not parse as XML.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"filterState\" val=\"AAAA"));
    {
        StandaloneSession session (file);
        EXPECT_FALSE (session.load());
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (asideOf().existsAsFile());
        session.settings().setValue ("windowX", 10);
        EXPECT_TRUE (session.save());
        EXPECT_EQ (asideOf().loadFileAsString(), "<PROPERTIES><VALUE name=\"filterState\" val=\"AAAA");
        // Removed so that the check after the refused session can only see a newly moved file.
        asideOf().deleteFile();
    }

    KestruneAudioProcessor processor;
    {
        StandaloneSession session (file);
        // The encoding is valid and the file loads; only the processor can refuse the decoded
        // content, which is why load succeeds below and restore fails.
        session.settings().setValue ("filterState", base64Of ("not a state"));
        session.settings().setValue ("windowX", 20);
        ASSERT_TRUE (session.save());
    }
    {
        StandaloneSession session (file);
        ASSERT_TRUE (session.load());
        EXPECT_EQ (session.settings().getIntValue ("windowX"), 20);
        EXPECT_FALSE (session.restore (processor));
        EXPECT_TRUE (asideOf().existsAsFile());
        EXPECT_FALSE (file.exists());
    }

    processor.parameters.getParameter ("gain")->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    {
        StandaloneSession session (file);
        session.settings().setValue ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (session.save());
    }
    // A second processor, because the first one already holds the gain of 0.25 and would prove
    // nothing.
    KestruneAudioProcessor next;
    StandaloneSession session (file);
    ASSERT_TRUE (session.load());
    EXPECT_TRUE (session.restore (next));
    EXPECT_FLOAT_EQ (next.parameters.getParameter ("gain")->getValue(), 0.25f);
    // Unlike a refused session, one that restores stays in its place.
    EXPECT_TRUE (file.existsAsFile());
}
