// Reading files that must be regular files (after links), never past a byte limit.
#include "plugin/RegularFile.h"

#include <new>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define TONVESSEL_POSIX_FILES 1
#else
#include <filesystem>
#define TONVESSEL_POSIX_FILES 0
#endif

namespace kestrune
{

namespace
{
#if TONVESSEL_POSIX_FILES
// Reads an open descriptor up to the length it had when it was checked.
class BoundedDescriptorStream final : public juce::InputStream
{
public:
    // Takes over the descriptor, which the destructor closes; the caller must not close it as
    // well.
    BoundedDescriptorStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~BoundedDescriptorStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Positions outside the file are pulled to its start or end rather than refused.
        newPosition = juce::jlimit<juce::int64> (0, length, newPosition);
        if (::lseek (fd, (off_t)newPosition, SEEK_SET) < 0)
            return false;
        // position changes only after the seek succeeded, so it keeps matching the descriptor's
        // own offset, from which read continues.
        position = newPosition;
        return true;
    }

    int read (void* destination, int bytes) override
    {
        // A negative count becomes 0, and the request is cut at length, so bytes appended after
        // the check are never delivered.
        const auto wanted = (size_t)juce::jmin<juce::int64> (juce::jmax (bytes, 0), length - position);
        size_t done = 0;
        while (done < wanted)
        {
            const auto n = ::read (fd, static_cast<char*> (destination) + done, wanted - done);
            // A signal may interrupt the call before it moves any data; the same request is then
            // made again.
            if (n < 0 && errno == EINTR)
                continue;
            // An error or an early end of file stops the loop, and the caller sees a count smaller
            // than it asked for.
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        position += (juce::int64)done;
        return (int)done;
    }

private:
    int fd;
    juce::int64 length;
    juce::int64 position = 0;
};
#endif

// Lets openRegularFile record the reason and return null in one statement.
std::unique_ptr<juce::InputStream> refuse (FileReadFailure reason, FileReadFailure* failure)
{
    if (failure != nullptr)
        *failure = reason;
    return nullptr;
}
} // namespace

juce::String describeFileReadFailure (FileReadFailure failure)
{
    switch (failure)
    {
        case FileReadFailure::none: return {};
        case FileReadFailure::missing: return "the file does not exist";
        case FileReadFailure::notRegular: return "not a regular file";
        case FileReadFailure::tooLarge: return "the file is too large";
        case FileReadFailure::unreadable: break;
    }
    return "the file could not be read";
}

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;
#if TONVESSEL_POSIX_FILES
    struct stat info
    {
    };
    // stat follows links, so a link counts as what it leads to. A path that cannot be examined
    // gives false, the same answer as for a folder.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#else
    std::error_code error;
    // The overload with an error code answers false on failure instead of throwing.
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error);
#endif
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes,
                                                    FileReadFailure* failure)
{
    // Cleared first, so a value left by an earlier call does not survive a success.
    if (failure != nullptr)
        *failure = FileReadFailure::none;
    if (file == juce::File())
        return refuse (FileReadFailure::missing, failure);

#if TONVESSEL_POSIX_FILES
    // Non-blocking, so that a pipe without a writer is opened at once and then refused by its type.
    int fd = -1;
    // The close-on-exec flag keeps the descriptor out of programs that the host may start. An open
    // interrupted by a signal is repeated.
    do
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // ENOTDIR means that a part of the path is a file and not a folder, so nothing can exist
    // there. Other errors, such as missing permission, count as unreadable.
    if (fd < 0)
        return refuse (errno == ENOENT || errno == ENOTDIR ? FileReadFailure::missing : FileReadFailure::unreadable,
                       failure);

    struct stat info
    {
    };
    auto reason = FileReadFailure::none;
    // The checks ask the open descriptor and not the path, so they describe the very file that
    // will be read, even if the path is replaced in between.
    if (::fstat (fd, &info) != 0)
        reason = FileReadFailure::unreadable;
    else if (! S_ISREG (info.st_mode))
        reason = FileReadFailure::notRegular;
    else if ((juce::int64)info.st_size > maxBytes)
        reason = FileReadFailure::tooLarge;
    // No stream owns the descriptor yet, so a refusal has to close it here.
    if (reason != FileReadFailure::none)
    {
        ::close (fd);
        return refuse (reason, failure);
    }
    // From here the stream owns the descriptor. The size just checked becomes its fixed length,
    // which holds the limit even if the file grows.
    return std::make_unique<BoundedDescriptorStream> (fd, (juce::int64)info.st_size);
#else
    if (! file.exists())
        return refuse (FileReadFailure::missing, failure);
    if (! isRegularFile (file))
        return refuse (FileReadFailure::notRegular, failure);
    // Opening the stream alone does not tell whether it worked, so openedOk is asked before its
    // length is used.
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return refuse (FileReadFailure::unreadable, failure);
    const auto size = stream->getTotalLength();
    if (size > maxBytes)
        return refuse (FileReadFailure::tooLarge, failure);
    // The wrapper owns the file stream and ends at the checked size, as the descriptor stream does
    // on the other platforms.
    return std::make_unique<juce::SubregionStream> (stream.release(), 0, size, true);
#endif
}

FileContent readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    FileContent content;
    const auto stream = openRegularFile (file, maxBytes, &content.failure);
    if (stream == nullptr)
        return content;

    const auto size = stream->getTotalLength();
    try
    {
        // The size was held to maxBytes by openRegularFile, so the caller's limit also bounds this
        // allocation. The buffer is full size before any byte arrives, and the loop below fills it
        // in place.
        content.data.setSize ((size_t)size);
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory is reported like a failed read, so callers have one way of
        // handling both.
        content.failure = FileReadFailure::unreadable;
        return content;
    }

    // Read in slices, since one read takes at most an int's worth of bytes.
    juce::int64 done = 0;
    while (done < size)
    {
        // A slice is at most 16777216 bytes: a file of 40000000 bytes takes two full slices and
        // one of 6445568.
        const auto slice = (int)juce::jmin<juce::int64> (size - done, 1 << 24);
        const auto n = stream->read (static_cast<char*> (content.data.getData()) + done, slice);
        if (n <= 0)
            break;
        done += n;
    }
    // A read error or a file cut short meanwhile: half a file is no file.
    if (done < size)
    {
        // data is emptied together with setting the reason, so a caller that looks only at data
        // finds no partial content.
        content.data.reset();
        content.failure = FileReadFailure::unreadable;
    }
    return content;
}

} // namespace kestrune
