// Drives JUCE's message loop from a CLAP host's main thread through its timer and file-descriptor support.
#pragma once

#include "clap/ClapAbi.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace kestrune::clap
{
class ClapMessagePump
{
public:
    // Makes the calling (host main) thread JUCE's message thread; registers nothing yet.
    ClapMessagePump (const clapabi::Host& host);
    ~ClapMessagePump();

    // Registers the timer and JUCE's file descriptors with the host; later calls do nothing. Hosts ask for the
    // plug-in's timer and fd extensions only after init returns, so this must not run inside init.
    void start();
    bool isStarted() const noexcept { return started; }

    void onTimer (clapabi::Id timerId);
    void onFd (int fd);

    // Runs every message and event callback that is due; the timer does this as well.
    static void dispatchPending();

private:
    void registerFds();
    void unregisterFds();

    struct FdListener;

    const clapabi::Host& host;
    const clapabi::HostTimerSupport* timers = nullptr;
    const clapabi::HostPosixFdSupport* fds = nullptr;
    clapabi::Id timerId = clapabi::invalidId;
    std::vector<int> registeredFds;
    std::unique_ptr<FdListener> fdListener;
    bool started = false;
};
} // namespace kestrune::clap
