// Links to a device, named pipes and oversized files made in a test folder, and guards that free a reader stuck
// on a pipe.
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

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

// Runs use on the calling thread (the message thread, in the editor tests), which ought to refuse the pipe at once.
// Should it wait on the pipe instead, a watchdog opens the pipe for writing after a long grace time, again until
// use returns, so that the test fails instead of hanging; the result is then false.
template <typename Use> bool returnsHereWithoutAWriter (const juce::File& pipe, Use use)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::atomic<bool> fired{ false };
    std::thread watchdog (
        [&]
        {
            std::unique_lock lock (mutex);
            if (wake.wait_for (lock, std::chrono::seconds (60), [&] { return finished; }))
                return;
            fired = true;
            while (! finished)
            {
                // Succeeds only while a reader has the pipe open, or waits in open() for a writer.
                const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close (fd);
                wake.wait_for (lock, std::chrono::milliseconds (50), [&] { return finished; });
            }
        });
    use();
    {
        const std::lock_guard lock (mutex);
        finished = true;
    }
    wake.notify_all();
    watchdog.join();
    return ! fired;
}

// folder/name holding head and then a hole up to size bytes: a file that large without the disk space.
inline juce::File sparseFile (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& head,
                              juce::int64 size)
{
    const auto file = folder.getChildFile (name);
    if (! file.replaceWithData (head.getData(), head.getSize()))
        return {};
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t)size) == 0 ? file : juce::File();
}

} // namespace testsupport
