// A lock on a file held by a child process (fcntl locks do not exclude threads of one process) until released.
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
class OtherProcessLock
{
public:
    // Waits until the child holds the lock; it lets go after release() or after holdMs at the latest.
    OtherProcessLock (const juce::File& lockFile, int holdMs = 20000)
    {
        int ready[2], release[2];
        if (::pipe (ready) != 0 || ::pipe (release) != 0)
            return;
        const auto path = lockFile.getFullPathName().toStdString();
        child = ::fork();
        if (child == 0)
        {
            // Only async-signal-safe calls in the child.
            const int fd = ::open (path.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock request = {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            const char ok = (fd >= 0 && ::fcntl (fd, F_SETLKW, &request) == 0) ? 1 : 0;
            (void)! ::write (ready[1], &ok, 1);
            struct pollfd wait = { release[0], POLLIN, 0 };
            ::poll (&wait, 1, holdMs);
            ::_exit (0);
        }
        ::close (ready[1]);
        ::close (release[0]);
        releaseFd = release[1];
        char ok = 0;
        held = child > 0 && ::read (ready[0], &ok, 1) == 1 && ok == 1;
        ::close (ready[0]);
    }

    ~OtherProcessLock() { release(); }

    bool isHeld() const noexcept { return held; }

    // Whether the child still holds the lock (it has not timed out and let go).
    bool stillHeld() const
    {
        int status = 0;
        return held && child > 0 && ::waitpid (child, &status, WNOHANG) == 0;
    }

    void release()
    {
        if (releaseFd >= 0)
        {
            const char go = 1;
            (void)! ::write (releaseFd, &go, 1);
            ::close (releaseFd);
            releaseFd = -1;
        }
        if (child > 0)
        {
            int status = 0;
            ::waitpid (child, &status, 0);
            child = -1;
        }
    }

private:
    pid_t child = -1;
    int releaseFd = -1;
    bool held = false;
};

// The lock JUCE's InterProcessLock takes for a name: one file for the whole machine.
inline juce::File machineWideLockFile (const juce::String& name)
{
    const juce::File varTmp ("/var/tmp");
    return (varTmp.isDirectory() ? varTmp : juce::File ("/tmp")).getChildFile (name);
}
} // namespace testsupport
