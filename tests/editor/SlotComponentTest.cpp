// The slot strip: folder choice and the recent list, stepping, loads and failed loads, menu actions,
// parameter callbacks with their gestures, control sync and layout.
#include "editor/SlotComponent.h"
#include "editor/FallbackFonts.h"
#include "editor/KestruneLookAndFeel.h"
#include "editor/StripTestSupport.h"
#include "plugin/IrFixtures.h"
#include "plugin/KestruneAudioProcessor.h"
#include "support/ImageProbe.h"
#include "support/OddFiles.h"
#include "support/PresetFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{

using irfixtures::Format;

// Drives the slot strip against a real processor and checks both what the strip shows and what the
// processor holds afterwards. Tests write short WAV files into a temporary folder and hand them to
// the strip through useChosenFile, loadIR or a menu id. Strip and processor share the recent list,
// the slot sources, the IR pool and the generation counters, so a test that edits userIRs itself
// calls rebuildIRList before it looks up an index. refreshFromSlot then brings the name, index and
// view in line with the slot. No editor runs here, so tests that need the strip's callbacks
// install their own.
float decay (int channel, int index)
{
    // The first sample stands out at 0.9 and the rest fall off from 0.3, slower on higher
    // channels. On channel 0, sample 300 is 0.3 * e^-1, about 0.11.
    return (index == 0 ? 0.9f : 0.3f) * std::exp (-(float)index / (300.0f + 50.0f * (float)channel));
}

// gtest builds a new fixture for each test, so no slot, recent list or settings file carries over
// from one test to the next.
class SlotComponentTest : public ::testing::Test
{
protected:
    // The default sound fills both slots; these tests start with slot II empty.
    void SetUp() override { processor->clearSlotB(); }

    // Writes a mono 24-bit WAV at 48 kHz whatever the name's extension says, so "notes.txt" also
    // holds valid audio. The default 2400 samples last 50 ms, and a null folder means the
    // fixture's own temporary one.
    juce::File writeIr (const juce::String& name, int length = 2400, const juce::File* folder = nullptr)
    {
        const auto file = (folder != nullptr ? *folder : irs.dir).getChildFile (name);
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only stand in a function
        // that returns void.
        EXPECT_TRUE (
            irfixtures::writeAudioFile (file, Format::wav, 48000.0, irfixtures::makeBuffer (1, length, decay)));
        return file;
    }

    juce::StringArray recent() const { return processor->userIRs; }

    // The recent list as the settings file on disk holds it.
    juce::String savedRecentList() const
    {
        const auto xml = juce::XmlDocument::parse (home.settingsFile());
        // A marker instead of an empty string, so that a missing or unparsable settings file can't
        // pass for a saved but empty list.
        if (xml == nullptr)
            return "<no file>";
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "userIRs")
                return value->getStringAttribute ("val");
        // An absent entry reads the same as an empty one, so comparing with "" accepts both.
        return {};
    }

    // Gives the position in the strip's whole list, built-in entries included, which is what
    // loadIR takes. The list must have been rebuilt since userIRs last changed, otherwise a new
    // file yields -1.
    int userIndexOf (SlotComponent& strip, const juce::File& file) const
    {
        for (int i = 0; i < (int)strip.irList.size(); ++i)
            if (! strip.irList[(size_t)i].builtIn && strip.irList[(size_t)i].path == file.getFullPathName())
                return i;
        return -1;
    }

    // What the editor's list callback does for one strip, counted.
    static void rebuildOnListChange (SlotComponent& strip, int& count)
    {
        // Both captures are references, so the strip and the counter must outlive the callback.
        // The tests declare the counter beside the strip for this.
        strip.onListsChanged = [&strip, &count]
        {
            ++count;
            // The rebuild comes first because the refresh looks up the current entry's index in
            // the list, and an old list would give an old position.
            strip.rebuildIRList();
            strip.refreshFromSlot();
        };
    }

    // Returns the plain value, such as 80 for a frequency, not the host's 0 to 1 value. The id
    // must exist, since the pointer is dereferenced without a check.
    float raw (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    testsupport::TempHome home; // before the processor, so the preferences live in a temporary folder
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();
    irfixtures::TempFolder irs;
    // Built-in entries come first in the strip's list, so this is also the index of the first
    // recent file.
    const int factoryCount = (int)kestrune::factoryIrCatalogue().size();
};

// The two orders run against each other. By name the files are a2, A10, b, ignoring case and
// reading digits as numbers, while the recent list holds them reversed.
TEST_F (SlotComponentTest, ChoosingAFolderListsItsFilesNewestFirstAndLoadsTheFirstByName)
{
    const auto b = writeIr ("b.wav"), a10 = writeIr ("A10.WAV"), a2 = writeIr ("a2.wav");
    // This file and the next hold real WAV data but lack an audio extension, so they show that the
    // folder scan goes by extension. A bare "wav" without a dot doesn't count.
    writeIr ("notes.txt");
    writeIr ("wav");
    SlotComponent strip (*processor, 1);
    int listsChanged = 0;
    rebuildOnListChange (strip, listsChanged);

    strip.useChosenFile (irs.dir);

    const juce::StringArray expected{ b.getFullPathName(), a10.getFullPathName(), a2.getFullPathName() };
    EXPECT_EQ (recent(), expected);
    // The settings file keeps the list as one string with a newline between paths, in the same
    // order as in memory.
    EXPECT_EQ (savedRecentList(), expected.joinIntoString ("\n"));
    // One callback for the whole folder, not one for each of its three files.
    EXPECT_EQ (listsChanged, 1);
    EXPECT_EQ (strip.lastFolder, irs.dir.getFullPathName());

    const auto& source = processor->slotSources[1];
    EXPECT_EQ (source.status, SlotSource::ready);
    EXPECT_EQ (source.name, "a2.wav");
    EXPECT_EQ (source.path, a2.getFullPathName());
    // The ref is the key under which the pool holds the decoded IR, so the next line can look it
    // up there.
    EXPECT_TRUE (source.ref.startsWith ("ir-"));
    EXPECT_EQ (processor->irPool.count (source.ref), 1u);
    EXPECT_TRUE (processor->slotReady[1].load());
    EXPECT_EQ (strip.nameButton.getButtonText(), "a2.wav");
    EXPECT_EQ (strip.currentIndex, userIndexOf (strip, a2));
    // 2400 samples at 48000 per second make the 50 ms.
    EXPECT_EQ (strip.display.infoText, "50ms  |  48.0kHz  |  24-bit  |  mono");
}

// Counts the writes that land on one file of a folder: a close after writing, or a rename onto it.
class FileWrites
{
public:
    // Watches the parent folder, not the file: a save that renames a new file into place would
    // leave a watch on the old file behind.
    explicit FileWrites (const juce::File& file) : name (file.getFileName())
    {
        // Non-blocking, so that the read in count() fails once the queue is empty instead of
        // waiting for another event.
        fd = ::inotify_init1 (IN_NONBLOCK);
        if (fd >= 0)
            ::inotify_add_watch (fd, file.getParentDirectory().getFullPathName().toRawUTF8(),
                                 IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWrites()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool watching() const { return fd >= 0; }

    // Drains the queued events and returns the total since construction, so a second call adds to
    // the first and doesn't start from zero.
    int count()
    {
        // The bytes are read as inotify_event records below, so the buffer needs that type's
        // alignment.
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            // An empty queue gives -1 here, and this is the normal way out of the outer loop.
            if (got <= 0)
                return writes;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                // The length is zero when an event carries no file name. Events for other files in
                // the folder are skipped by the name comparison.
                if (event->len > 0 && name == event->name)
                    ++writes;
                // Records vary in size: the fixed header is followed by len bytes of name, padding
                // included. Stepping by the header alone would land inside the name.
                at += (ssize_t)sizeof (inotify_event) + event->len;
            }
        }
    }

private:
    juce::String name;
    int fd = -1;
    int writes = 0;
};

// Five files join the list in a single write of the settings file. Saving after each one would
// make the count five.
TEST_F (SlotComponentTest, ChoosingAFolderSavesThePreferencesOnce)
{
    for (const char* name : { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav" })
        writeIr (name);
    processor->userIRs = { "/elsewhere/old.wav" };
    // Saving before the watch starts puts the settings file and its folder in place, and keeps
    // this write out of the count.
    processor->saveUserIrList();
    ASSERT_TRUE (home.settingsFile().existsAsFile());

    FileWrites writes (home.settingsFile());
    ASSERT_TRUE (writes.watching());
    SlotComponent strip (*processor, 1);
    strip.useChosenFile (irs.dir);
    // The five new files plus the old entry.
    EXPECT_EQ (recent().size(), 6);
    EXPECT_EQ (writes.count(), 1);
}

// The recent list starts full with 50 entries: 49 old ones and a2 at position 20. Choosing b puts
// b and a2 in front and removes the earlier a2, which makes 51, so the last one, old48, drops out.
TEST_F (SlotComponentTest, ChoosingAKnownFileMovesItsFolderToTheFrontWithoutRepeatsAndAtMostFifty)
{
    const auto b = writeIr ("b.wav"), a2 = writeIr ("a2.wav");
    juce::StringArray older;
    for (int i = 0; i < 49; ++i)
        older.add ("/elsewhere/old" + juce::String (i) + ".wav");
    older.insert (20, a2.getFullPathName());
    processor->userIRs = older;

    SlotComponent strip (*processor, 0);
    const int stateBefore = processor->stateGeneration.load();
    strip.useChosenFile (b);

    const auto list = recent();
    ASSERT_EQ (list.size(), 50);
    EXPECT_EQ (list[0], b.getFullPathName());
    EXPECT_EQ (list[1], a2.getFullPathName());
    // The search starts at index 2, behind the new front entries, and so finds a2 only if its
    // earlier place was kept.
    EXPECT_EQ (list.indexOf (a2.getFullPathName(), false, 2), -1);
    EXPECT_EQ (list[2], "/elsewhere/old0.wav");
    // A single step for the whole choice, although two files moved and a slot was loaded.
    EXPECT_EQ (processor->stateGeneration.load(), stateBefore + 1);
    EXPECT_EQ (processor->slotSources[0].path, b.getFullPathName());
}

// An empty folder still updates lastFolder and fires the list callback, but the slot's generation
// stays put because nothing was loaded.
TEST_F (SlotComponentTest, FolderWithoutAudioFilesAddsAndLoadsNothingButIsRemembered)
{
    const auto empty = irs.dir.getChildFile ("empty");
    empty.createDirectory();
    SlotComponent strip (*processor, 1);
    int listsChanged = 0;
    strip.onListsChanged = [&] { ++listsChanged; };
    const auto generation = processor->irGeneration.load();

    strip.useChosenFile (empty);
    EXPECT_TRUE (recent().isEmpty());
    EXPECT_EQ (strip.lastFolder, empty.getFullPathName());
    EXPECT_EQ (listsChanged, 1);
    EXPECT_EQ (processor->irGeneration.load(), generation);
    EXPECT_EQ (processor->slotSources[1].status, SlotSource::empty);

    // A cancelled chooser changes nothing at all.
    strip.useChosenFile (juce::File());
    EXPECT_EQ (listsChanged, 1);
}

// Stepping treats "no entry" (-1) like index 0. Forward from it gives 1 and backward gives n - 1,
// so neither direction can leave the list.
TEST_F (SlotComponentTest, ArrowsWrapAroundTheList)
{
    const auto f0 = writeIr ("f0.wav"), f1 = writeIr ("f1.wav"), f2 = writeIr ("f2.wav");
    processor->userIRs = { f0.getFullPathName(), f1.getFullPathName(), f2.getFullPathName() };
    SlotComponent strip (*processor, 1);
    strip.rebuildIRList();
    strip.refreshFromSlot();
    const int n = (int)strip.irList.size();
    ASSERT_EQ (n, factoryCount + 3);
    ASSERT_EQ (strip.currentIndex, -1);
    // The arrows depend on the list having entries, not on the slot being filled.
    EXPECT_TRUE (strip.nextButton.isEnabled());

    strip.step (1);
    // The modulo keeps the expected value right even for a list of one entry, where 1 wraps to 0.
    EXPECT_EQ (strip.currentIndex, 1 % n);
    strip.refreshFromSlot();
    // Set by hand to step backward from "no entry", although slot II is loaded by now.
    strip.currentIndex = -1;
    strip.step (-1);
    EXPECT_EQ (strip.currentIndex, n - 1);
    EXPECT_EQ (processor->slotSources[1].path, f2.getFullPathName());
    // The refresh finds the index again from the slot's source, which shows that the step and the
    // lookup agree on the last entry.
    strip.refreshFromSlot();
    EXPECT_EQ (strip.currentIndex, n - 1);
    strip.step (1);
    EXPECT_EQ (strip.currentIndex, 0);
}

// A refused load must leave no trace except the info line. Source, samples, generation, name and
// index are compared with the values taken after the good load.
TEST_F (SlotComponentTest, UnreadableFileLeavesTheSlotAsItWasAndSaysSo)
{
    const auto good = writeIr ("good.wav", 4800);
    const auto broken = irs.file ("broken.wav");
    // Starts like a WAV file but has no valid structure, so the refusal must come from trying to
    // read it, not from the name.
    broken.replaceWithText ("RIFF this is not audio at all");
    const auto gone = irs.file ("gone.wav");
    processor->userIRs = { good.getFullPathName(), broken.getFullPathName(), gone.getFullPathName() };

    SlotComponent strip (*processor, 0);
    strip.rebuildIRList();
    strip.loadIR (userIndexOf (strip, good));
    const auto info = strip.display.infoText;
    strip.refreshFromSlot();
    // A copy, not a reference, so that a later change to the slot shows up in the comparison.
    const SlotSource before = processor->slotSources[0];
    const auto samplesBefore = processor->chain.slots[0].rawIr.samples.getNumSamples();
    const auto generation = processor->irGeneration.load();

    const std::pair<juce::File, juce::String> refusals[] = { { broken, "not an audio file this program reads" },
                                                             { gone, "the file does not exist" } };
    for (const auto& [bad, reason] : refusals)
    {
        strip.loadIR (userIndexOf (strip, bad));
        EXPECT_EQ (processor->slotSources[0], before) << bad.getFileName();
        EXPECT_EQ (processor->chain.slots[0].rawIr.samples.getNumSamples(), samplesBefore);
        EXPECT_EQ (processor->irGeneration.load(), generation);
        EXPECT_EQ (strip.nameButton.getButtonText(), "good.wav");
        EXPECT_EQ (strip.currentIndex, userIndexOf (strip, good));
        EXPECT_EQ (strip.display.infoText,
                   "Cannot read " + bad.getFileName() + ": " + reason + " - the slot is unchanged");
        // The good file's 4800 samples at 48 kHz are 100 ms.
        EXPECT_EQ (strip.display.lengthMs, 100.0); // the view still shows the slot's IR
        EXPECT_FALSE (strip.display.peaks.empty());
    }

    // The next good load shows its own info line again.
    strip.loadIR (userIndexOf (strip, good));
    EXPECT_EQ (strip.display.infoText, info);
}

// onSlotBFilled is the strip's request to move the mix, so it may fire only after a load that
// worked. A refused file leaves the count at 0.
TEST_F (SlotComponentTest, UnreadableChoiceIntoEmptySlotIIKeepsItEmptyAndTheMix)
{
    const auto broken = irs.file ("broken.flac");
    broken.replaceWithText ("fLaC and nothing more");
    SlotComponent strip (*processor, 1);
    int filled = 0;
    strip.onSlotBFilled = [&] { ++filled; };

    strip.useChosenFile (broken);
    EXPECT_EQ (processor->slotSources[1].status, SlotSource::empty);
    EXPECT_FALSE (processor->slotReady[1].load());
    EXPECT_EQ (filled, 0);
    EXPECT_EQ (strip.nameButton.getButtonText(), "No IR / Bypass");
    EXPECT_TRUE (strip.display.peaks.empty());
    EXPECT_EQ (strip.display.infoText,
               "Cannot read broken.flac: not an audio file this program reads - the slot is unchanged");

    // The empty view still prints the message.
    strip.setBounds (0, 0, 400, 200);
    strip.display.setBounds (0, 0, 400, 160);
    const auto image = strip.display.createComponentSnapshot (strip.display.getLocalBounds(), true, 1.0f);
    bool textPixel = false;
    // Looks through a band near the bottom left of the 160 pixel high view, where the info line is
    // drawn, and stops at the first pixel brighter than 0.4.
    for (int x = 8; x < 200 && ! textPixel; ++x)
        for (int y = 140; y < 152 && ! textPixel; ++y)
            textPixel = image.getPixelAt (x, y).getBrightness() > 0.4f;
    EXPECT_TRUE (textPixel);
}

// The file's first bytes up to where its sample data starts.
juce::MemoryBlock wavHeaderOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    // The search starts behind the 12 bytes of RIFF id, size and WAVE id. The i + 8 bound leaves
    // room for the chunk's id and its 4-byte size, both of which belong to the returned header.
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
            return juce::MemoryBlock (data, i + 8);
    // An empty block means no data chunk was found, or the file could not be read. Callers check
    // the size before they use it.
    return {};
}

// Sends six kinds of bad file through both ways in, the chooser and the list index. Each must give
// its own reason on the info line and leave the slot as it was.
TEST_F (SlotComponentTest, RefusedFilesSayWhyStayOutOfTheRecentListAndAreNeverWaitedOn)
{
    const auto good = writeIr ("good.wav", 4800);
    // A folder of its own, so that choosing good.wav does not pull the bad files into the scan.
    const auto odd = irs.dir.getChildFile ("odd");
    ASSERT_TRUE (odd.createDirectory());
    // Opening a pipe for reading waits until something opens it for writing, so a strip that tried
    // would hang. /dev/zero has the opposite problem: it never reaches an end.
    const auto fifo = testsupport::makeFifo (odd, "fifo.wav");
    const auto zero = testsupport::linkToDevZero (odd, "zero.wav");
    ASSERT_TRUE (fifo.exists() && zero.exists());
    const auto noise = testsupport::randomBytes (8192, 5);
    ASSERT_TRUE (odd.getChildFile ("garbage.wav").replaceWithData (noise.getData(), noise.getSize()));
    ASSERT_TRUE (odd.getChildFile ("empty.wav").replaceWithText ({}));
    const auto header = wavHeaderOf (good);
    ASSERT_GT (header.getSize(), 0u);
    // The header still announces 4800 samples but none follow, so the file opens as a WAV and
    // fails only for lack of audio.
    ASSERT_TRUE (odd.getChildFile ("header.wav").replaceWithData (header.getData(), header.getSize()));
    juce::MemoryBlock whole;
    good.loadFileAsData (whole);
    // The file begins with a valid WAV and is one byte over the limit, so its size is the only
    // ground for refusal.
    ASSERT_NE (testsupport::sparseFile (odd, "huge.wav", whole, kestrune::maxIrFileBytes + 1), juce::File());

    SlotComponent strip (*processor, 0);
    int listsChanged = 0;
    rebuildOnListChange (strip, listsChanged);
    strip.useChosenFile (good);
    ASSERT_EQ (processor->slotSources[0].path, good.getFullPathName());
    const SlotSource before = processor->slotSources[0];
    const auto recentBefore = recent();

    const std::pair<const char*, const char*> cases[] = {
        { "fifo.wav", "not a regular file" },
        { "zero.wav", "not a regular file" },
        { "empty.wav", "not an audio file this program reads" },
        { "garbage.wav", "not an audio file this program reads" },
        { "header.wav", "the file holds no audio" },
        { "huge.wav", "the file is too large" },
    };
    for (const auto& [name, reason] : cases)
    {
        const auto file = odd.getChildFile (name);
        const auto line = juce::String ("Cannot read ") + name + ": " + reason + " - the slot is unchanged";

        // Chosen in the chooser; none of the folder's files can be read.
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (fifo, [&] { strip.useChosenFile (file); })) << name;
        EXPECT_EQ (processor->slotSources[0], before) << name;
        EXPECT_EQ (recent(), recentBefore) << name;
        EXPECT_EQ (strip.display.infoText, line);
        // The editor's refresh after the list change keeps the reason on the line.
        strip.rebuildIRList();
        // The slot still holds the good IR, so a refresh would normally print that IR's info. The
        // reason must survive until a load succeeds.
        strip.refreshFromSlot();
        EXPECT_EQ (strip.display.infoText, line);

        // Stepped onto from a recent list that an older settings file still holds.
        processor->userIRs = recentBefore;
        // Placed in the list by hand, because the chooser path above keeps refused files out and
        // would give no index to load.
        processor->userIRs.add (file.getFullPathName());
        strip.rebuildIRList();
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (fifo, [&] { strip.loadIR (userIndexOf (strip, file)); }))
            << name;
        EXPECT_EQ (processor->slotSources[0], before) << name;
        EXPECT_EQ (strip.display.infoText, line);
        // Puts the list back, so that the next case starts without this file.
        processor->userIRs = recentBefore;
        strip.rebuildIRList();
    }

    // The whole folder: its first file by name says why, and nothing joins the list.
    EXPECT_TRUE (testsupport::returnsWithoutAWriter (fifo, [&] { strip.useChosenFile (odd); }));
    EXPECT_EQ (recent(), recentBefore);
    // By name the folder runs empty, fifo, garbage, header, huge, zero, so the message names the
    // first file tried, not the last.
    EXPECT_EQ (strip.display.infoText,
               "Cannot read empty.wav: not an audio file this program reads - the slot is unchanged");

    // A good load takes the line back; a restored sound naming the pipe, without its pool entry, shows no wait.
    strip.loadIR (userIndexOf (strip, good));
    EXPECT_EQ (strip.display.infoText, "100ms  |  48.0kHz  |  24-bit  |  mono");
    auto piped = before;
    // A ref the pool doesn't hold takes away the decoded copy, leaving the refresh with only a
    // path that leads to the pipe.
    piped.ref = "ir-0";
    piped.path = fifo.getFullPathName();
    processor->slotSources[0] = piped;
    EXPECT_TRUE (testsupport::returnsWithoutAWriter (fifo, [&] { strip.refreshFromSlot(); }));
    EXPECT_TRUE (strip.display.peaks.empty());
}

// The pipe comes first by name and is passed over, so b is loaded. It stays out of the recent list
// too, which holds only c and b.
TEST_F (SlotComponentTest, FolderLoadsItsFirstReadableFilePastAPipe)
{
    const auto pack = irs.dir.getChildFile ("pack");
    ASSERT_TRUE (pack.createDirectory());
    const auto fifo = testsupport::makeFifo (pack, "a.wav");
    const auto b = writeIr ("b.wav", 2400, &pack), c = writeIr ("c.wav", 2400, &pack);
    SlotComponent strip (*processor, 1);

    EXPECT_TRUE (testsupport::returnsWithoutAWriter (fifo, [&] { strip.useChosenFile (pack); }));
    EXPECT_EQ (processor->slotSources[1].path, b.getFullPathName());
    EXPECT_EQ (recent(), (juce::StringArray{ c.getFullPathName(), b.getFullPathName() }));
}

// A folder of 60 files exceeds the list's 50 places. Newest first, a plain cut would keep Cab 60
// down to Cab 11 and lose Cab 01 and Cab 03, so the loaded file has to be kept on purpose. Cab 59
// covers the end that survives the cut anyway.
TEST_F (SlotComponentTest, PackOfMoreThanFiftyLoadsTheChosenFileAndKeepsItInTheList)
{
    const auto pack = irs.dir.getChildFile ("Big Pack");
    ASSERT_TRUE (pack.createDirectory());
    juce::Array<juce::File> cabs;
    for (int i = 1; i <= 60; ++i)
        cabs.add (writeIr ("Cab " + juce::String (i).paddedLeft ('0', 2) + ".wav", 480, &pack));
    SlotComponent strip (*processor, 0);
    int listsChanged = 0;
    rebuildOnListChange (strip, listsChanged);

    for (const auto& [chosen, loaded] :
         { std::pair{ pack, cabs[0] }, std::pair{ cabs[2], cabs[2] }, std::pair{ cabs[58], cabs[58] } })
    {
        strip.useChosenFile (chosen);
        EXPECT_EQ (processor->slotSources[0].path, loaded.getFullPathName()) << chosen.getFileName();
        EXPECT_EQ (strip.nameButton.getButtonText(), loaded.getFileName());
        EXPECT_EQ (recent().size(), 50);
        EXPECT_EQ (strip.currentIndex, userIndexOf (strip, loaded)) << chosen.getFileName();
        // Rules out -1. If the file were missing from the list, both sides of the line above would
        // be -1 and still match.
        EXPECT_GE (strip.currentIndex, factoryCount);
        EXPECT_FALSE (strip.display.infoText.startsWith ("Cannot read"));
    }
}

// The info line must describe the file on disk, even after a refresh that works from the pooled
// copy.
TEST_F (SlotComponentTest, InfoLineShowsTheFilesOwnDepthAndACutFile)
{
    const auto deep = writeIr ("deep.wav", 24000);
    juce::MemoryBlock whole;
    deep.loadFileAsData (whole);
    const auto cut = irs.file ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (whole.getData(), 1000));
    const auto headerBytes = (int)wavHeaderOf (deep).getSize();
    ASSERT_GT (headerBytes, 0);
    // A mono 24-bit sample takes 3 bytes, and the division drops an incomplete last one. With a
    // 44-byte header, 956 bytes would give 318 samples, shown as 7 ms.
    const int framesThere = (1000 - headerBytes) / 3;

    SlotComponent strip (*processor, 0);
    int listsChanged = 0;
    rebuildOnListChange (strip, listsChanged);
    struct Case
    {
        juce::File file;
        int frames;
        juce::String info;
    };
    const Case cases[] = {
        { deep, 24000, "500ms  |  48.0kHz  |  24-bit  |  mono" },
        { cut, framesThere,
          juce::String (juce::roundToInt (framesThere / 48.0)) + "ms  |  48.0kHz  |  24-bit  |  mono  |  truncated" },
    };
    for (const auto& c : cases)
    {
        strip.useChosenFile (c.file);
        EXPECT_EQ (processor->slotSources[0].path, c.file.getFullPathName());
        EXPECT_EQ (processor->chain.slots[0].rawIr.samples.getNumSamples(), c.frames) << c.file.getFileName();
        EXPECT_EQ (strip.display.infoText, c.info);
        // The timer's refresh reads the pooled copy, which is 32-bit: the line still tells of the file.
        strip.display.clear();
        strip.refreshFromSlot();
        EXPECT_EQ (strip.display.infoText, c.info);
    }
}

// Searches depth first, testing each child before going into it, and returns null when the tree
// holds no file browser.
juce::FileBrowserComponent* browserIn (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
            return browser;
        if (auto* browser = browserIn (*child))
            return browser;
    }
    return nullptr;
}

// Covers the three fallbacks in turn. With no last folder and no recent file the chooser starts in
// the home folder, which here is the temporary one.
TEST_F (SlotComponentTest, ChooserOpensInTheLastFolderElseTheNewestRecentFolderElseHome)
{
    const auto folder = irs.dir.getChildFile ("cabs");
    ASSERT_TRUE (folder.createDirectory());
    const auto ir = writeIr ("x.wav", 480, &folder);
    {
        SlotComponent strip (*processor, 0);
        EXPECT_EQ (strip.chooserStart(), home.path());
        // A remembered folder that no longer exists is passed over instead of being handed to the
        // chooser.
        strip.lastFolder = irs.file ("gone").getFullPathName();
        EXPECT_EQ (strip.chooserStart(), home.path());
        strip.useChosenFile (ir);
        EXPECT_EQ (strip.chooserStart(), folder);

        // The chooser itself opens there.
        strip.chooseIR();
        juce::FileBrowserComponent* browser = nullptr;
        // The chooser is a window of its own, not a child of the strip, so the search has to go
        // through the desktop's top-level components.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && browser == nullptr; ++i)
            browser = browserIn (*juce::Desktop::getInstance().getComponent (i));
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), folder);
        // Closes the chooser before the strip it belongs to goes out of scope.
        strip.chooser.reset();
    }
    // A new strip (the editor opened again) starts in the folder of the newest recent IR.
    SlotComponent strip (*processor, 1);
    // This strip has no last folder, since that lives in the strip and not in the processor, so
    // the answer comes from the shared recent list.
    EXPECT_EQ (strip.chooserStart(), folder);
}

// The request follows the change from empty to filled, not each load: the second file replaces the
// first without asking again.
TEST_F (SlotComponentTest, FirstIrIntoEmptySlotIIAsksForTheMixMiddleOnce)
{
    const auto first = writeIr ("first.wav"), second = writeIr ("second.wav");
    processor->userIRs = { first.getFullPathName(), second.getFullPathName() };
    SlotComponent strip (*processor, 1);
    strip.rebuildIRList();
    int filled = 0;
    strip.onSlotBFilled = [&] { ++filled; };

    strip.loadIR (userIndexOf (strip, first));
    EXPECT_EQ (filled, 1);
    strip.loadIR (userIndexOf (strip, second));
    EXPECT_EQ (filled, 1);

    SlotComponent stripI (*processor, 0);
    stripI.onSlotBFilled = [&] { ++filled; };
    stripI.rebuildIRList();
    stripI.loadIR (userIndexOf (stripI, first));
    EXPECT_EQ (filled, 1);
}

// Menu ids are list positions plus one, with separate ids for the two clear actions.
TEST_F (SlotComponentTest, MenuClearsTheSlotOrTheRecentList)
{
    const auto ir = writeIr ("x.wav");
    processor->userIRs = { ir.getFullPathName() };
    processor->saveUserIrList();
    SlotComponent strip (*processor, 1);
    int listsChanged = 0;
    rebuildOnListChange (strip, listsChanged);
    strip.rebuildIRList();
    // The first recent file sits at index factoryCount, hence the plus one.
    strip.handleMenuResult (factoryCount + 1);
    ASSERT_EQ (processor->slotSources[1].status, SlotSource::ready);

    const float mix = raw ("mixAB");
    const auto generation = processor->irGeneration.load();
    strip.handleMenuResult (SlotComponent::clearSlotItem);
    // Clearing returns the whole source to its default, so no name, path or ref of the old IR is
    // left behind.
    EXPECT_EQ (processor->slotSources[1], SlotSource{});
    EXPECT_FALSE (processor->slotReady[1].load());
    EXPECT_FALSE (processor->chain.slots[1].rawIr.holdsSamples());
    EXPECT_EQ (processor->irGeneration.load(), generation + 1);
    // Clearing slot II leaves the mix where it was. Only filling an empty slot II asks for a
    // change.
    EXPECT_EQ (raw ("mixAB"), mix);
    EXPECT_EQ (strip.nameButton.getButtonText(), "No IR / Bypass");
    EXPECT_EQ (strip.currentIndex, -1);
    // Loading from the menu and clearing the slot fire the list callback once between them.
    EXPECT_EQ (listsChanged, 1);

    const auto state = processor->stateGeneration.load();
    strip.handleMenuResult (SlotComponent::clearRecentItem);
    EXPECT_TRUE (recent().isEmpty());
    EXPECT_EQ (savedRecentList(), "");
    EXPECT_EQ (processor->stateGeneration.load(), state + 1);
    // Only the built-in entries remain, because the callback rebuilt the strip's list from the
    // emptied recent list.
    EXPECT_EQ ((int)strip.irList.size(), factoryCount);

    // A JUCE menu gives 0 when it is dismissed without a choice, so this id must do nothing.
    strip.handleMenuResult (0);
    EXPECT_EQ (listsChanged, 2);
}

// Two folders share the name V30, so their titles need the parent folder to tell them apart.
// Greenback is unique and keeps its short title.
TEST_F (SlotComponentTest, MenuGroupsRecentFilesByFolderWithShortTitles)
{
    auto folder = [this] (const char* path)
    {
        auto f = irs.dir.getChildFile (path);
        f.createDirectory();
        return f;
    };
    const auto one = folder ("One/V30"), two = folder ("Two/V30"), green = folder ("Greenback");
    const auto a = writeIr ("a.wav", 2400, &one), b = writeIr ("b.wav", 2400, &two),
               c = writeIr ("c.wav", 2400, &green);
    processor->userIRs = { c.getFullPathName(), b.getFullPathName(), a.getFullPathName() };
    SlotComponent strip (*processor, 1);
    strip.rebuildIRList();
    strip.loadIR (userIndexOf (strip, b));

    struct Row
    {
        juce::String text;
        int id;
        bool ticked, separator;
        int children;
    };
    std::vector<Row> rows;
    const auto menu = strip.buildIRMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // -1 marks a row without a submenu, which keeps it apart from a submenu that is empty.
        rows.push_back ({ item.text, item.itemID, item.isTicked, item.isSeparator,
                          item.subMenu != nullptr ? item.subMenu->getNumItems() : -1 });
    }

    ASSERT_GE (rows.size(), 4u);
    EXPECT_EQ (rows[0].text, juce::String::fromUTF8 ("\xe2\x9c\x95  No cabinet (clear)"));
    EXPECT_EQ (rows[0].id, SlotComponent::clearSlotItem);
    EXPECT_TRUE (rows[1].separator);

    // The user part: separator, one submenu per folder in order of first appearance, separator, clear.
    const size_t n = rows.size();
    EXPECT_TRUE (rows[n - 6].separator);
    EXPECT_EQ (rows[n - 5].text, "Greenback");
    EXPECT_EQ (rows[n - 4].text, "Two/V30");
    EXPECT_EQ (rows[n - 3].text, "One/V30");
    EXPECT_FALSE (rows[n - 5].ticked);
    EXPECT_TRUE (rows[n - 4].ticked);
    EXPECT_EQ (rows[n - 4].children, 1);
    EXPECT_TRUE (rows[n - 2].separator);
    EXPECT_EQ (rows[n - 1].id, SlotComponent::clearRecentItem);
    EXPECT_EQ (rows[n - 1].text, "Clear recent list");
    // Between them, one submenu per maker of the factory catalogue.
    for (size_t i = 2; i + 6 < n; ++i)
        EXPECT_GT (rows[i].children, 0) << rows[i].text;

    // The ticked item inside the folder's submenu is the loaded entry.
    juce::PopupMenu::MenuItemIterator it (menu);
    // The first call to next() lands on row 0, so n - 3 calls land on row n - 4, the Two/V30
    // folder.
    for (size_t i = 0; i < n - 3; ++i)
        it.next();
    ASSERT_EQ (it.getItem().text, "Two/V30");
    juce::PopupMenu::MenuItemIterator inside (*it.getItem().subMenu);
    ASSERT_TRUE (inside.next());
    EXPECT_EQ (inside.getItem().itemID, userIndexOf (strip, b) + 1);
    EXPECT_TRUE (inside.getItem().isTicked);
    EXPECT_EQ (inside.getItem().text, "b.wav");
}

// When present, the clear action is the menu's last row, so the id left over from the loop is
// enough to tell.
TEST_F (SlotComponentTest, WithoutRecentFilesTheMenuHasNoUserPart)
{
    SlotComponent strip (*processor, 1);
    strip.rebuildIRList();
    int last = 0;
    const auto menu = strip.buildIRMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        last = it.getItem().itemID;
    EXPECT_NE (last, SlotComponent::clearRecentItem);
}

// Sets the source directly, as a restored sound would, with no load attempted. The warning
// therefore appears in the name and the info line stays empty.
TEST_F (SlotComponentTest, RestoredMissingFileShowsAWarningAndAnEmptyView)
{
    SlotComponent strip (*processor, 1);
    SlotSource missing;
    missing.status = SlotSource::missing;
    missing.name = "Lost.wav";
    missing.path = irs.file ("Lost.wav").getFullPathName();
    processor->slotSources[1] = missing;
    strip.refreshFromSlot();
    EXPECT_EQ (strip.nameButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x9a\xa0  Lost.wav"));
    EXPECT_TRUE (strip.display.peaks.empty());
    EXPECT_TRUE (strip.display.infoText.isEmpty());
}

// Pixels are compared because the button's text would be correct even if its font could not draw
// the letters.
TEST_F (SlotComponentTest, HanFileNamesDrawAsLettersOnTheNameButtonAndTheInfoLine)
{
    kestrune::loadFallbackFonts();
    KestruneLookAndFeel look;
    // The name button after a load and the view after a refused file, for files named with a stem.
    const auto pictures = [&] (const juce::String& stem)
    {
        const auto good = writeIr (stem + ".wav");
        const auto broken = irs.file (stem + " 2.wav");
        broken.replaceWithText ("RIFF this is not audio at all");
        SlotComponent strip (*processor, 0);
        strip.setLookAndFeel (&look);
        strip.setSize (560, 250);
        // The name must be drawn before the refused load, and both pictures before the look and
        // feel is taken off, since they depend on the fonts it chooses.
        EXPECT_TRUE (strip.loadUserFile (good));
        auto name = strip.nameButton.createComponentSnapshot (strip.nameButton.getLocalBounds());
        EXPECT_FALSE (strip.loadUserFile (broken));
        EXPECT_TRUE (strip.display.infoText.contains (stem));
        auto view = strip.display.createComponentSnapshot (strip.display.getLocalBounds());
        strip.setLookAndFeel (nullptr);
        return std::pair{ name, view };
    };
    // Against the same count of characters no face has: the missing-glyph box.
    const auto [hanName, hanView] = pictures (juce::String::fromUTF8 ("\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84"));
    // Three private-use characters match the three in the first stem. If the fallback fonts
    // failed, both runs would draw the same boxes and the pictures would be equal.
    const auto [boxName, boxView] =
        pictures (juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0xE000), 3));
    EXPECT_FALSE (testsupport::samePixels (hanName, boxName));
    EXPECT_FALSE (testsupport::samePixels (hanView, boxView));
}

// With the file deleted, the length of 200 ms (9600 samples at 48 kHz) can only come from the
// pool.
TEST_F (SlotComponentTest, RefreshShowsThePooledIrAndItsTrim)
{
    const auto ir = writeIr ("pooled.wav", 9600);
    processor->userIRs = { ir.getFullPathName() };
    SlotComponent strip (*processor, 0);
    strip.rebuildIRList();
    strip.loadIR (userIndexOf (strip, ir));
    ASSERT_TRUE (ir.deleteFile()); // the pool keeps the IR
    processor->slotSources[0].trim = 0.001f;

    strip.display.clear();
    strip.refreshFromSlot();
    EXPECT_EQ (strip.display.lengthMs, 200.0);
    // The view shows 0.02 for a stored trim of 0.001, so very small trims are raised for display.
    EXPECT_FLOAT_EQ (strip.display.trim, 0.02f);
    EXPECT_EQ (strip.currentIndex, userIndexOf (strip, ir));
}

// Calls the view's callbacks directly, without a mouse. The strip for slot II must turn them into
// parameters ending in B and leave those ending in A alone.
TEST_F (SlotComponentTest, ViewCallbacksSetTheSlotParameters)
{
    SlotComponent strip (*processor, 1);
    auto& view = strip.display;
    const float slotIFrequency = raw ("hpfFreqA");

    view.onHighPassChanged (true, 200.0f);
    // One callback carries the switch and the frequency, so both parameters have to follow.
    EXPECT_EQ (raw ("hpfOnB"), 1.0f);
    EXPECT_NEAR (raw ("hpfFreqB"), 200.0f, 0.5f);
    view.onLowPassChanged (true, 3000.0f);
    EXPECT_EQ (raw ("lpfOnB"), 1.0f);
    EXPECT_NEAR (raw ("lpfFreqB"), 3000.0f, 1.0f);
    view.onHighPassSlopeChanged (3);
    EXPECT_EQ (raw ("hpfSlopeB"), 3.0f);
    view.onLowPassSlopeChanged (0);
    EXPECT_EQ (raw ("lpfSlopeB"), 0.0f);

    // The first argument picks high-pass (true) or low-pass, the second picks slope (true) or
    // frequency. The defaults are slope 1, 80 Hz and 7000 Hz.
    view.onResetParameter (true, true);
    EXPECT_EQ (raw ("hpfSlopeB"), 1.0f);
    view.onResetParameter (true, false);
    EXPECT_NEAR (raw ("hpfFreqB"), 80.0f, 0.01f);
    view.onResetParameter (false, false);
    EXPECT_NEAR (raw ("lpfFreqB"), 7000.0f, 0.1f);
    EXPECT_EQ (raw ("hpfFreqA"), slotIFrequency); // slot I untouched

    // Lowered first, because otherwise the flag might be up already and the last check would prove
    // nothing.
    processor->trimDirty[1] = false;
    view.onTrimChanged (1.7f);
    // A trim beyond the end is limited to 1.0 before it is stored.
    EXPECT_EQ (processor->slotSources[1].trim, 1.0f);
    view.onTrimChanged (0.25f);
    EXPECT_EQ (processor->slotSources[1].trim, 0.25f);
    EXPECT_TRUE (processor->trimDirty[1].load());
}

// Counts the host gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional picks the counter itself, not its value, so the increment lands on begins or
    // ends.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int begins = 0, ends = 0, changes = 0;
};

// A host records automation between the begin and end of a gesture, so a drag across many mouse
// moves must open and close just one for each parameter it touches.
TEST_F (SlotComponentTest, AFilterDragIsOneGesturePerParameter)
{
    const auto ir = writeIr ("drag.wav", 9600);
    processor->userIRs = { ir.getFullPathName() };
    // The filter has to be on before syncControls copies its state, so that the view has an active
    // high-pass handle to drag.
    processor->parameters.getParameter ("hpfOnA")->setValueNotifyingHost (1.0f);

    juce::Component window;
    window.setSize (600, 300);
    SlotComponent strip (*processor, 0);
    strip.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (strip);
    // The events go in through the window's native peer, which exists only once the component is
    // on the desktop.
    window.addToDesktop (0);
    window.setVisible (true);
    strip.rebuildIRList();
    strip.loadIR (userIndexOf (strip, ir));
    strip.syncControls();
    ASSERT_TRUE (strip.display.hpfOn);

    GestureCounter frequency, slope;
    processor->parameters.getParameter ("hpfFreqA")->addListener (&frequency);
    processor->parameters.getParameter ("hpfSlopeA")->addListener (&slope);

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto origin = strip.display.getBounds().getPosition().toFloat();
    // The strip fills the window from its top left corner, so the view's position plus the
    // handle's gives window coordinates.
    const auto handle = origin + strip.display.handlePosition (true);
    auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        // The time is static, so it moves on by 50 ms with each event and never runs backward.
        static juce::int64 t = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, 1.0f, 0.0f, t += 50);
    };
    // A move without a button comes first so that the pointer is over the handle when the press
    // arrives.
    send (handle, {});
    send (handle, striptest::leftButton());
    for (int i = 1; i <= 5; ++i)
        send (handle + juce::Point<float> (10.0f * (float)i, 12.0f * (float)i), striptest::leftButton());
    // Releases at the point of the fifth move, so letting go adds no further movement.
    send (handle + juce::Point<float> (50.0f, 60.0f), {});

    EXPECT_EQ (frequency.begins, 1);
    EXPECT_EQ (frequency.ends, 1);
    EXPECT_GE (frequency.changes, 4);
    EXPECT_EQ (slope.begins, 1);
    EXPECT_EQ (slope.ends, 1);
    // Both parameters start at their defaults, 80 Hz and slope 1. Moving right raises the
    // frequency and moving down raises the slope.
    EXPECT_GT (raw ("hpfFreqA"), 80.0f);
    EXPECT_GT (raw ("hpfSlopeA"), 1.0f);

    // The counters are locals and die before the processor, which would be left with dangling
    // listeners.
    processor->parameters.getParameter ("hpfFreqA")->removeListener (&frequency);
    processor->parameters.getParameter ("hpfSlopeA")->removeListener (&slope);
    window.removeFromDesktop();
}

// Sets the processor first and then syncs once, checking that the view takes over values, limits
// and switches without a mouse or timer.
TEST_F (SlotComponentTest, SyncCopiesFilterTrimAndHeadTrimState)
{
    SlotComponent strip (*processor, 0);
    auto set = [&] (const char* id, float plain)
    {
        auto* p = processor->parameters.getParameter (id);
        // The host call takes a value from 0 to 1, so the plain one is converted through the
        // parameter's own range.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    set ("hpfOnA", 1.0f);
    set ("hpfFreqA", 150.0f);
    set ("hpfSlopeA", 3.0f);
    set ("lpfOnA", 0.0f);
    set ("lpfFreqA", 5000.0f);
    set ("trimOnA", 1.0f);
    // Head trim is set on the processor and not through a parameter id, so the sync has to fetch
    // it separately.
    processor->setHeadTrim (false);

    strip.syncControls();
    const auto& v = strip.display;
    EXPECT_TRUE (v.hpfOn);
    EXPECT_NEAR (v.hpfFrequency, 150.0f, 0.5f);
    EXPECT_EQ (v.hpfSlope, 3);
    EXPECT_EQ (v.hpfMinimum, 30.0f);
    EXPECT_EQ (v.hpfMaximum, 800.0f);
    EXPECT_FALSE (v.lpfOn);
    EXPECT_NEAR (v.lpfFrequency, 5000.0f, 1.0f);
    EXPECT_EQ (v.lpfMinimum, 1000.0f);
    EXPECT_EQ (v.lpfMaximum, 12000.0f);
    EXPECT_TRUE (v.trimOn);
    EXPECT_FALSE (v.headTrim);

    // The synchronous notification makes the button update its parameter before the next line
    // reads it.
    strip.muteButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (raw ("muteA"), 1.0f);
    strip.polarityToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (raw ("phaseA"), 1.0f);
}

// At a width of 400 the margins of 8 leave 384 pixels, which the four toggles share at 96 each.
TEST_F (SlotComponentTest, LayoutPlacesTheRowsTheDisplayAndTheToggles)
{
    SlotComponent strip (*processor, 0);
    strip.setBounds (0, 0, 400, 200);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (strip.muteButton.getBounds(), R (8, 6, 30, 30));
    EXPECT_EQ (strip.nameButton.getBounds(), R (46, 6, 226, 30));
    EXPECT_EQ (strip.openButton.getBounds(), R (283, 8, 46, 26));
    EXPECT_EQ (strip.previousButton.getBounds(), R (332, 6, 30, 30));
    EXPECT_EQ (strip.nextButton.getBounds(), R (362, 6, 30, 30));
    EXPECT_EQ (strip.display.getBounds(), R (8, 42, 384, 120));
    EXPECT_EQ (strip.highPassToggle.getBounds(), R (8, 168, 96, 26));
    EXPECT_EQ (strip.lowPassToggle.getBounds(), R (104, 168, 96, 26));
    EXPECT_EQ (strip.trimToggle.getBounds(), R (200, 168, 96, 26));
    EXPECT_EQ (strip.polarityToggle.getBounds(), R (296, 168, 96, 26));

    strip.muteButton.setVisible (false);
    strip.polarityToggle.setVisible (false);
    // The width changes by one because JUCE lays a component out again only when its size changes,
    // and hiding a child doesn't do that.
    strip.setBounds (0, 0, 401, 200);
    EXPECT_EQ (strip.nameButton.getBounds(), R (8, 6, 265, 30));
    EXPECT_EQ (strip.highPassToggle.getBounds(), R (8, 168, 128, 26));
    // 385 pixels over three toggles give 128 each with one left over, which the last one takes so
    // that the row ends at the margin.
    EXPECT_EQ (strip.trimToggle.getBounds(), R (264, 168, 129, 26));

    // Too small for everything: nothing gets a negative size.
    strip.setBounds (0, 0, 10, 10);
    for (auto* c : strip.getChildren())
        EXPECT_GE (c->getWidth(), 0);
}

TEST_F (SlotComponentTest, ConstructionGivesTheControlsTheirTextsColoursAndTooltips)
{
    SlotComponent strip (*processor, 1);
    EXPECT_EQ (strip.muteButton.getButtonText(), "II");
    EXPECT_EQ (strip.muteButton.getTooltip(), "Mute box II");
    EXPECT_TRUE ((bool)strip.muteButton.getProperties()["kestStockToggle"]);
    EXPECT_EQ (strip.muteButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffff8822));
    // Before the first refresh the button reads "No IR". The longer "No IR / Bypass" appears only
    // once the strip has looked at the slot.
    EXPECT_EQ (strip.nameButton.getButtonText(), "No IR");
    EXPECT_EQ (strip.polarityToggle.getButtonText(), juce::String::fromUTF8 ("\xc3\x98"));
    EXPECT_EQ (strip.trimToggle.getTooltip(), "Trim IR tail");
    EXPECT_EQ (strip.highPassToggle.findColour (juce::ToggleButton::tickColourId), juce::Colour (0xffff8822));
    EXPECT_EQ (strip.display.colour, juce::Colour (0xffff8822));
    EXPECT_EQ (strip.openButton.findColour (KestruneLookAndFeel::accentOutlineColourId), juce::Colour (0xffff8822));
    // The temporary strip lives until the end of the statement. It shows that the accent colour
    // depends on the slot number.
    EXPECT_EQ (SlotComponent (*processor, 0).display.colour, juce::Colour (0xff7c4dff));
}

} // namespace
