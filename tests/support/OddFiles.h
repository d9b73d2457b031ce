// Links to a device and named pipes made in a test folder, and a guard that frees a reader stuck on a pipe.
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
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

// Runs use on the calling thread (the message thread, for editor code), which ought to refuse the pipe at once.
// Should it wait on the pipe instead, a watchdog thread opens and closes the pipe as a writer after a long grace
// time, and again until use returns; the result is then false.
template <typename Use> bool returnsWithoutAWriter (const juce::File& pipe, Use use)
{
    const auto path = pipe.getFullPathName().toStdString();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false, freed = false;
    std::thread watchdog (
        [&]
        {
            std::unique_lock lock (mutex);
            if (finished.wait_for (lock, std::chrono::seconds (60), [&] { return done; }))
                return;
            freed = true;
            while (! done)
            {
                lock.unlock();
                // Without a reader a non-blocking open fails at once instead of waiting for one.
                const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close (fd);
                lock.lock();
                finished.wait_for (lock, std::chrono::milliseconds (10), [&] { return done; });
            }
        });
    use();
    {
        const std::lock_guard lock (mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return ! freed;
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
