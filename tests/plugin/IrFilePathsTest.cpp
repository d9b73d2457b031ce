// Which stored IR paths the loader may open, and how an IR file opens.
#include "plugin/IrFilePaths.h"
#include "IrFixtures.h"
#include "support/OddFiles.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrune;

// Exercises the two gates a stored IR path meets: isLoadableIrPath, which answers yes or no for a
// path, and openIrFile, which returns either a reader with facts about the file or a refusal text.
// Both tests fill a temporary folder with real files and then walk a table of expected results.
// The second test builds whole and cut audio files with the irfixtures writers, works out from the
// chunk positions how many frames survive a cut, and reads those frames back. Folders, FIFOs and
// device links carry audio extensions, so their names alone cannot get them refused.
TEST (IrFilePaths, OnlyRegularLocalFilesWithAnIrExtension)
{
    irfixtures::TempFolder folder;
    // The content is a single letter, so a true result shows that the path check does not look
    // inside the file.
    for (const auto* name : { "a.wav", "b.AIF", "c.aiff", "d.FlAc" })
        ASSERT_TRUE (folder.file (name).replaceWithText ("x"));
    ASSERT_TRUE (folder.file ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.file ("folder.wav").createDirectory());
    const auto fifo = folder.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // The link's name is fine and its target is a character device, so the check has to follow the
    // link to refuse it.
    const auto deviceLink = folder.file ("zero.wav");
    ASSERT_EQ (symlink ("/dev/zero", deviceLink.getFullPathName().toRawUTF8()), 0);
    // A link to a regular file must pass, so links are judged by their target and not refused
    // outright.
    const auto fileLink = folder.file ("link.wav");
    ASSERT_EQ (symlink (folder.file ("a.wav").getFullPathName().toRawUTF8(), fileLink.getFullPathName().toRawUTF8()),
               0);

    struct Case
    {
        juce::String path;
        bool loadable;
    };
    // The bare "a.wav" fails because it is relative, although a file of that name exists in the
    // folder. "//server/share/a.wav" starts with a slash like a local absolute path, so the
    // network form needs its own refusal.
    const Case cases[] = {
        { folder.file ("a.wav").getFullPathName(), true },
        { folder.file ("b.AIF").getFullPathName(), true },
        { folder.file ("c.aiff").getFullPathName(), true },
        { folder.file ("d.FlAc").getFullPathName(), true },
        { fileLink.getFullPathName(), true },
        { folder.file ("notes.txt").getFullPathName(), false },
        { folder.file ("folder.wav").getFullPathName(), false },
        { fifo.getFullPathName(), false },
        { deviceLink.getFullPathName(), false },
        { folder.file ("gone.wav").getFullPathName(), false },
        { "a.wav", false },
        { "//server/share/a.wav", false },
        { "\\\\server\\share\\a.wav", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isLoadableIrPath (c.path), c.loadable) << c.path;
}

namespace
{
// A file that does not exist gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// A copy of the file's first bytes under another name.
juce::File cutCopy (const juce::File& file, const juce::String& name, size_t bytes)
{
    const auto whole = bytesOf (file);
    const auto cut = file.getSiblingFile (name);
    // The minimum keeps the copy inside the bytes that were read. The header is copied unchanged,
    // so it still announces the full length, which is what makes the copy a truncated file.
    cut.replaceWithData (whole.getData(), std::min (bytes, whole.getSize()));
    return cut;
}

// Where the sample data of a WAV or AIFF written by JUCE starts.
size_t dataStart (const juce::File& file, const char* chunk, size_t extra)
{
    const auto bytes = bytesOf (file);
    const auto* data = static_cast<const char*> (bytes.getData());
    // The scan starts after the 12 bytes of container id, size and form type. A match at i skips
    // the 8 bytes of chunk id and size plus the extra fields: an id at byte 36 with no extra gives
    // 44.
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, chunk, 4) == 0)
            return i + 8 + extra;
    // Zero means not found; a real result is at least 20, since the scan starts at 12.
    return 0;
}
} // namespace

TEST (IrFilePaths, OpeningTakesRegularFilesByContentWithinTheLimitAndOnlyTheFramesThereAre)
{
    irfixtures::TempFolder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    using irfixtures::Format;
    const auto wav24 = irfixtures::writeFixture (folder, "full.wav", Format::wav, 48000.0, 1, 24000, irfixtures::burst);
    const auto wav16 =
        irfixtures::writeFixture (folder, "stereo.wav", Format::wav, 44100.0, 2, 1000, irfixtures::burst, 16);
    const auto aiff = irfixtures::writeFixture (folder, "aiff.wav", Format::aiff, 48000.0, 1, 4800, irfixtures::burst);
    const auto flac = irfixtures::writeFixture (folder, "flac.aif", Format::flac, 48000.0, 1, 4800, irfixtures::burst);
    const auto cutWav = cutCopy (wav24, "cut.wav", 1000);
    const auto cutAiff = cutCopy (aiff, "cut.aiff", 2000);
    // Cut exactly where the samples begin: the header announces 24000 frames and none follow.
    const auto headerOnly = cutCopy (wav24, "header.wav", dataStart (wav24, "data", 0));
    folder.file ("empty.wav").replaceWithText ({});
    folder.file ("text.wav").replaceWithText ("RIFF this is not audio at all");
    ASSERT_TRUE (folder.file ("folder.wav").createDirectory());
    const auto fifo = testsupport::makeFifo (folder.dir, "pipe.wav");
    const auto zero = testsupport::linkToDevZero (folder.dir, "zero.wav");
    // It starts with the bytes of a readable WAV and is one byte over the limit, so the size is
    // what gets it refused.
    const auto huge = testsupport::sparseFile (folder.dir, "huge.wav", bytesOf (wav16), maxIrFileBytes + 1);
    // The helpers' results are compared with an empty File first, so a special file that could not
    // be made stops the test here.
    ASSERT_NE (fifo, juce::File());
    ASSERT_NE (zero, juce::File());
    ASSERT_NE (huge, juce::File());

    // One mono 24-bit frame takes 3 bytes, and the integer division drops a partial last frame.
    // With a data start of 44, 956 / 3 would give 318 frames.
    const auto cutWavFrames = (juce::int64) ((1000 - dataStart (wav24, "data", 0)) / 3);
    // An SSND chunk has 8 bytes of offset and block size before its samples, hence the extra 8.
    const auto cutAiffFrames = (juce::int64) ((2000 - dataStart (aiff, "SSND", 8)) / 3);
    struct Case
    {
        juce::File file;
        juce::String refusal;
        juce::int64 frames;
        int bits;
        bool truncated;
    };
    const Case cases[] = {
        { wav24, {}, 24000, 24, false },
        { wav16, {}, 1000, 16, false },
        { aiff, {}, 4800, 24, false }, // read by content, whatever the extension says
        { flac, {}, 4800, 24, false },
        { cutWav, {}, cutWavFrames, 24, true },
        { cutAiff, {}, cutAiffFrames, 24, true },
        { headerOnly, "the file holds no audio", 0, 0, false },
        { folder.file ("empty.wav"), "not an audio file this program reads", 0, 0, false },
        { folder.file ("text.wav"), "not an audio file this program reads", 0, 0, false },
        { folder.file ("folder.wav"), "not a regular file", 0, 0, false },
        { fifo, "not a regular file", 0, 0, false },
        { zero, "not a regular file", 0, 0, false },
        { huge, "the file is too large", 0, 0, false },
        { folder.file ("gone.wav"), "the file does not exist", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        IrFileOpening opening;
        // A plain open of a FIFO for reading waits for a writer, so the opening runs inside a
        // helper that must report that it returned.
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (fifo, [&] { opening = openIrFile (c.file, formats); }))
            << c.file.getFileName();
        EXPECT_EQ (opening.refusal, c.refusal) << c.file.getFileName();
        EXPECT_EQ (opening.ok(), c.refusal.isEmpty()) << c.file.getFileName();
        // The checks below use the reader, which a refused file does not provide.
        if (! opening.ok())
            continue;
        EXPECT_EQ (opening.reader->lengthInSamples, c.frames) << c.file.getFileName();
        EXPECT_EQ (opening.facts, (IrFileFacts{ c.bits, c.truncated })) << c.file.getFileName();

        // The frames that are there read as written.
        juce::AudioBuffer<float> read ((int)opening.reader->numChannels, (int)c.frames);
        ASSERT_TRUE (opening.reader->read (&read, 0, (int)c.frames, 0, true, true));
        // The last frame is compared because a wrong length or data start shows there. The
        // tolerance leaves room for 16-bit rounding, about 0.00003.
        EXPECT_NEAR (read.getSample (0, (int)c.frames - 1), irfixtures::burst (0, (int)c.frames - 1), 1.0e-4)
            << c.file.getFileName();
    }
}
