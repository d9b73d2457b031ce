// Reading files that must be regular files (after links), never past a byte limit.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kestrune
{

enum class FileReadFailure
{
    none,
    missing,    // nothing at the path
    notRegular, // a folder, device, pipe or socket, also behind a link
    tooLarge,   // more bytes than the limit
    unreadable  // could not be opened or read
};

// A short English reason for a failure, e.g. "not a regular file"; empty for none.
juce::String describeFileReadFailure (FileReadFailure failure);

// The path leads, through any links, to a regular file.
bool isRegularFile (const juce::File& file);

// A stream over a regular file of at most maxBytes; nullptr, with the reason in failure when given, for
// anything else. Opening never waits (a pipe without a writer is refused, not waited for).
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes,
                                                    FileReadFailure* failure = nullptr);

struct FileContent
{
    juce::MemoryBlock data;
    FileReadFailure failure = FileReadFailure::none;

    bool ok() const noexcept { return failure == FileReadFailure::none; }
};

// The whole content of a regular file of at most maxBytes; reads at most maxBytes + 1 bytes whatever the file.
FileContent readRegularFile (const juce::File& file, juce::int64 maxBytes);

} // namespace kestrune
