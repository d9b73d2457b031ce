// Links to a device and named pipes made in a test folder, and a guard that frees a reader stuck on a pipe.
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace testsupport
{

// folder/name -> /dev/zero: endless bytes behind a link whose own size reads 0.
inline juce::File linkToDevZero (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    return ::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()) == 0 ? file : juce::File();
}

// A named pipe without a writer: opening it for reading the ordinary way waits for one.
inline juce::File makeFifo (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0 ? file : juce::File();
}

// Runs use, which ought to refuse the pipe at once. Should it wait on the pipe instead, a writer opens and closes
// the pipe after a long grace time so that it returns; the result is then false.
template <typename Use> bool returnsWithoutAWriter (const juce::File& pipe, Use use)
{
    auto done = std::async (std::launch::async, std::move (use));
    if (done.wait_for (std::chrono::seconds (60)) == std::future_status::ready)
    {
        done.get();
        return true;
    }
    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
    if (fd >= 0)
        ::close (fd);
    done.get();
    return false;
}

} // namespace testsupport
