// Bounded reads of regular files: links to files pass; folders, devices, pipes and oversized files are refused.
#include "plugin/RegularFile.h"
#include "support/OddFiles.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
// GoogleTest builds a new fixture object for each test, so every test gets its own folder, and
// TearDown removes it with all files and links in it.
class RegularFileRead : public ::testing::Test
{
protected:
    juce::File folder = testsupport::makeUniqueTempFolder ("tonvessel-regular-file");

    void TearDown() override { folder.deleteRecursively(); }

    // Uses EXPECT because the ASSERT macros need a function that returns void. The texts passed in
    // are plain ASCII, so their length is also the file size in bytes.
    juce::File write (const juce::String& name, const char* text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // The link is created at name and points to target, which need not exist; the dangling case
    // relies on that.
    juce::File link (const juce::String& name, const juce::File& target)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (target.createSymbolicLink (file, true));
        return file;
    }
};

// The length is passed because the data carries no terminating null.
juce::String textOf (const FileContent& content)
{
    return juce::String::fromUTF8 (static_cast<const char*> (content.data.getData()), (int)content.data.getSize());
}
} // namespace

TEST_F (RegularFileRead, FilesAndLinksToFilesAreReadWhole)
{
    const auto file = write ("a.tonvessel", "four");
    for (const auto& f : { file, link ("b.tonvessel", file) })
    {
        EXPECT_TRUE (isRegularFile (f)) << f.getFileName();
        // The limit equals the file size, which shows that it is inclusive.
        const auto content = readRegularFile (f, 4);
        ASSERT_TRUE (content.ok()) << f.getFileName();
        EXPECT_EQ (textOf (content), "four");
    }
    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    // An empty file is a success without data, so callers must tell failure by ok() and not by
    // empty data.
    const auto nothing = readRegularFile (empty, 4);
    EXPECT_TRUE (nothing.ok());
    EXPECT_TRUE (nothing.data.isEmpty());
}

TEST_F (RegularFileRead, AnythingElseIsRefusedWithItsReason)
{
    const auto sub = folder.getChildFile ("folder.tonvessel");
    ASSERT_TRUE (sub.createDirectory());
    const auto zero = testsupport::linkToDevZero (folder, "Zero.tonvessel");
    // A default File would be reported as missing, not as notRegular, so the setup is checked
    // first.
    ASSERT_NE (zero, juce::File());
    // Links are judged by their target: one to a folder is notRegular, and one to nothing is
    // missing although the link itself exists. The first case has 5 bytes against a limit of 4.
    const struct
    {
        juce::File file;
        juce::int64 limit;
        FileReadFailure reason;
    } cases[]{
        { write ("big", "five!"), 4, FileReadFailure::tooLarge },
        { folder.getChildFile ("missing"), 4, FileReadFailure::missing },
        { link ("dangling", folder.getChildFile ("gone")), 4, FileReadFailure::missing },
        { sub, 1 << 20, FileReadFailure::notRegular },
        { link ("folder link", sub), 1 << 20, FileReadFailure::notRegular },
        { zero, 1 << 20, FileReadFailure::notRegular },
        { juce::File(), 4, FileReadFailure::missing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto content = readRegularFile (c.file, c.limit);
        EXPECT_EQ (content.failure, c.reason);
        EXPECT_TRUE (content.data.isEmpty());
        // The oversized file is still a regular file; only the limit refuses it.
        if (c.reason != FileReadFailure::tooLarge)
            EXPECT_FALSE (isRegularFile (c.file));
    }
    EXPECT_EQ (describeFileReadFailure (FileReadFailure::notRegular), "not a regular file");
    EXPECT_TRUE (describeFileReadFailure (FileReadFailure::none).isEmpty());
}

TEST_F (RegularFileRead, APipeWithoutAWriterIsRefusedAtOnce)
{
    const auto pipe = testsupport::makeFifo (folder, "Pipe.tonvessel");
    ASSERT_NE (pipe, juce::File());
    EXPECT_FALSE (isRegularFile (pipe));

    FileContent content;
    std::unique_ptr<juce::InputStream> stream;
    FileReadFailure reason = FileReadFailure::none;
    // Opening a pipe for reading normally blocks until a writer appears, so both calls run inside
    // the helper, and their results are checked afterwards through the captured variables.
    EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe,
                                                     [&]
                                                     {
                                                         content = readRegularFile (pipe, 1 << 20);
                                                         stream = openRegularFile (pipe, 1 << 20, &reason);
                                                     }));
    EXPECT_EQ (content.failure, FileReadFailure::notRegular);
    EXPECT_EQ (stream, nullptr);
    EXPECT_EQ (reason, FileReadFailure::notRegular);
}

TEST_F (RegularFileRead, StreamEndsAtTheSizeItWasOpenedWith)
{
    const auto file = write ("grows", "12345678");
    // Starts with a failure value, so the check for none proves that a successful open sets it.
    FileReadFailure reason = FileReadFailure::unreadable;
    auto stream = openRegularFile (file, 8, &reason);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (reason, FileReadFailure::none);
    ASSERT_TRUE (file.appendText ("more bytes written after the check"));

    EXPECT_EQ (stream->getTotalLength(), 8);
    char buffer[64] = {};
    // The file now holds 42 bytes and the buffer has room for 64, so only the size fixed at
    // opening can stop the read at 8.
    EXPECT_EQ (stream->read (buffer, (int)sizeof (buffer)), 8);
    EXPECT_TRUE (stream->isExhausted());
    EXPECT_EQ (stream->read (buffer, (int)sizeof (buffer)), 0);
    // Seeking back works after the end was reached, and from position 6 exactly two bytes remain.
    ASSERT_TRUE (stream->setPosition (6));
    EXPECT_EQ (stream->read (buffer, 2), 2);
    EXPECT_EQ (std::string (buffer, 2), "78");
}
