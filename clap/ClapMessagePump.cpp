// JUCE's Linux message loop run from the host's timer and file-descriptor callbacks.
#include "clap/ClapMessagePump.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce
{
// Defined by JUCE's Linux message loop; not in its public headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kestrune::clap
{
namespace
{
constexpr uint32_t timerPeriodMs = 10;
}

// JUCE opens and closes descriptors while it runs, for instance with its X connection. This
// listener keeps the host's set equal to JUCE's.
struct ClapMessagePump::FdListener : juce::LinuxEventLoopInternal::Listener
{
    explicit FdListener (ClapMessagePump& p) : pump (p)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }
    ~FdListener() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

    void fdCallbacksChanged() override
    {
        // The whole set is exchanged: the old descriptors leave before the current ones are added,
        // so none is registered twice.
        pump.unregisterFds();
        pump.registerFds();
    }

    ClapMessagePump& pump;
};

ClapMessagePump::ClapMessagePump (const clapabi::Host& h) : host (h)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void ClapMessagePump::start()
{
    if (started)
        return;
    started = true;

    if (host.getExtension != nullptr)
    {
        timers = static_cast<const clapabi::HostTimerSupport*> (host.getExtension (&host, clapabi::extTimerSupport));
        fds = static_cast<const clapabi::HostPosixFdSupport*> (host.getExtension (&host, clapabi::extPosixFdSupport));
    }

    // A refused timer leaves the id invalid, which tells the destructor that there is nothing to
    // unregister.
    if (timers != nullptr && timers->registerTimer != nullptr)
        if (! timers->registerTimer (&host, timerPeriodMs, &timerId))
            timerId = clapabi::invalidId;

    // Both functions are required, because a descriptor that could be added but not removed would
    // outlive the pump. unregisterFds relies on this and does not test them.
    if (fds != nullptr && fds->registerFd != nullptr && fds->unregisterFd != nullptr)
    {
        fdListener = std::make_unique<FdListener> (*this);
        registerFds();
    }
}

ClapMessagePump::~ClapMessagePump()
{
    // The listener goes before the descriptors; otherwise a late change in JUCE's set could
    // register them again after the cleanup.
    fdListener.reset();
    unregisterFds();
    // A valid id can only have come from registerTimer, so timers is not null when the second test
    // reads it.
    if (timerId != clapabi::invalidId && timers->unregisterTimer != nullptr)
        timers->unregisterTimer (&host, timerId);
}

void ClapMessagePump::registerFds()
{
    if (fds == nullptr)
        return;
    // Only descriptors the host accepted are recorded, so unregisterFds never names one the host
    // does not know.
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (fds->registerFd (&host, fd, clapabi::fdRead | clapabi::fdError))
            registeredFds.push_back (fd);
}

void ClapMessagePump::unregisterFds()
{
    for (const int fd : registeredFds)
        fds->unregisterFd (&host, fd);
    registeredFds.clear();
}

void ClapMessagePump::onTimer (clapabi::Id id)
{
    if (id == timerId)
        dispatchPending();
}

void ClapMessagePump::onFd (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void ClapMessagePump::dispatchPending()
{
    // Bounded, so that a message that posts another cannot hold the host's thread.
    for (int i = 0; i < 256; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}
} // namespace kestrune::clap
