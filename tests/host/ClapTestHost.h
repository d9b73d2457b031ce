// A small CLAP host for tests: the host services a plug-in asks for, with counters for what it was asked.
#pragma once

#include "clap/ClapAbi.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace hosttest
{
// Builds the C function tables a plug-in sees as its host, each entry a capture-free lambda that
// finds the C++ object again through hostData. A plug-in is given clapHost(), asks it for
// extensions by id, and its calls end up as counters, lists and maps that a test reads afterwards.
// initPlugin() must run before timer or descriptor registrations are accepted, and pump() then
// stands in for the host's event loop. processCall() and EventList supply the audio and event
// arguments of a process call.
struct LogEntry
{
    int32_t severity;
    std::string message;
};

class ClapTestHost
{
public:
    ClapTestHost()
    {
        host.version = clapabi::abiVersion;
        // The plug-in gets back to this object only through this address, so the host must not be
        // copied or moved once clapHost() has been handed out.
        host.hostData = this;
        host.name = "Tonvessel test host";
        host.vendor = "tests";
        host.url = "";
        host.versionText = "1";
        host.getExtension = [] (const clapabi::Host* h, const char* id) { return self (h).extension (id); };
        host.requestRestart = [] (const clapabi::Host* h) { ++self (h).restartRequests; };
        host.requestProcess = [] (const clapabi::Host* h) { ++self (h).processRequests; };
        host.requestCallback = [] (const clapabi::Host* h) { ++self (h).callbackRequests; };

        threadCheck.isMainThread = [] (const clapabi::Host* h) { return self (h).onMainThread(); };
        // Goes by the inAudioCall flag rather than by thread identity, so a test can run process
        // on its own thread and still have it count as the audio thread.
        threadCheck.isAudioThread = [] (const clapabi::Host* h) { return self (h).inAudioCall; };
        // A null message is stored as empty text, because constructing a std::string from a null
        // pointer is undefined.
        log.log = [] (const clapabi::Host* h, int32_t severity, const char* message) {
            self (h).logEntries.push_back ({ severity, message != nullptr ? message : "" });
        };
        params.rescan = [] (const clapabi::Host* h, uint32_t flags) { self (h).rescans.push_back (flags); };
        params.clear = [] (const clapabi::Host*, clapabi::Id, uint32_t) {};
        params.requestFlush = [] (const clapabi::Host* h) { ++self (h).flushRequests; };
        latency.changed = [] (const clapabi::Host* h)
        {
            auto& me = self (h);
            ++me.latencyChanges;
            // Latches: one change reported while inActivate is false keeps this true, whatever
            // correct calls follow.
            me.latencyChangedOutsideActivate |= ! me.inActivate;
        };
        state.markDirty = [] (const clapabi::Host* h) { ++self (h).dirtyMarks; };
        tail.changed = [] (const clapabi::Host* h) { ++self (h).tailChanges; };
        gui.resizeHintsChanged = [] (const clapabi::Host*) {};
        // Accepts every size and only records it; a test that wants the resize carried out has to
        // do that itself.
        gui.requestResize = [] (const clapabi::Host* h, uint32_t w, uint32_t hh)
        {
            self (h).resizeRequests.emplace_back (w, hh);
            return true;
        };
        gui.requestShow = [] (const clapabi::Host*) { return false; };
        gui.requestHide = [] (const clapabi::Host*) { return false; };
        gui.closed = [] (const clapabi::Host*, bool) {};
        timers.registerTimer = [] (const clapabi::Host* h, uint32_t period, clapabi::Id* id)
        {
            auto& me = self (h);
            // pluginTimers stays null until initPlugin() has seen init return, so this also
            // catches a registration made too early, not just a missing extension.
            if (me.pluginTimers == nullptr || me.pluginTimers->onTimer == nullptr)
                return me.refuse ("Called register_timer() without providing clap_plugin_timer_support.on_timer()");
            *id = me.nextTimerId++;
            // Ids count up from 1 and are not reused after unregistering. The period is kept for
            // tests to inspect.
            me.timerPeriods[*id] = period;
            return true;
        };
        // erase gives the number of entries removed, so an unknown or already removed id returns
        // false.
        timers.unregisterTimer = [] (const clapabi::Host* h, clapabi::Id id)
        { return self (h).timerPeriods.erase (id) == 1; };
        fds.registerFd = [] (const clapabi::Host* h, int fd, uint32_t flags)
        {
            auto& me = self (h);
            if (me.pluginFds == nullptr || me.pluginFds->onFd == nullptr)
                return me.refuse ("Called register_fd() without providing clap_plugin_posix_fd_support.on_fd()");
            // A second registration of the same descriptor returns false and keeps the first
            // flags. Unlike refuse(), it does not fail the test.
            if (me.fdFlags.count (fd) != 0)
                return false;
            me.fdFlags[fd] = flags;
            return true;
        };
        fds.modifyFd = [] (const clapabi::Host* h, int fd, uint32_t flags)
        {
            auto& me = self (h);
            if (me.fdFlags.count (fd) == 0)
                return false;
            // Replaces the whole mask: a descriptor going from read to read and write must pass
            // both bits.
            me.fdFlags[fd] = flags;
            return true;
        };
        fds.unregisterFd = [] (const clapabi::Host* h, int fd) { return self (h).fdFlags.erase (fd) == 1; };
    }

    const clapabi::Host* clapHost() const { return &host; }

    // Initialises the plug-in as the reference host does: its timer and fd extensions are asked for only after
    // init has returned, so a registration made inside init is refused.
    bool initPlugin (const clapabi::Plugin* plugin)
    {
        // Cleared first so that pointers from an earlier plug-in on this host cannot let
        // registrations through during the new init. They also stay null if init fails.
        pluginTimers = nullptr;
        pluginFds = nullptr;
        if (! plugin->init (plugin))
            return false;
        pluginTimers =
            static_cast<const clapabi::PluginTimerSupport*> (plugin->getExtension (plugin, clapabi::extTimerSupport));
        pluginFds = static_cast<const clapabi::PluginPosixFdSupport*> (
            plugin->getExtension (plugin, clapabi::extPosixFdSupport));
        // Missing extensions do not fail the start; their null pointers just make later
        // registrations be refused.
        return true;
    }

    // Runs the plug-in's timers, ready file descriptors and requested main-thread callback once.
    void pump (const clapabi::Plugin* plugin)
    {
        if (plugin == nullptr)
            return;
        // Asks the plug-in again instead of using the stored pointers, so the requested callback
        // still runs for a plug-in that was not started through initPlugin().
        auto* timerExt =
            static_cast<const clapabi::PluginTimerSupport*> (plugin->getExtension (plugin, clapabi::extTimerSupport));
        auto* fdExt = static_cast<const clapabi::PluginPosixFdSupport*> (
            plugin->getExtension (plugin, clapabi::extPosixFdSupport));
        if (fdExt != nullptr && ! fdFlags.empty())
        {
            // The poll list is a copy of fdFlags, so a handler can register or unregister
            // descriptors without disturbing the loop that calls it.
            std::vector<pollfd> polled;
            for (const auto& [fd, flags] : fdFlags)
                polled.push_back ({ fd,
                                    (short)(((flags & clapabi::fdRead) != 0 ? POLLIN : 0) |
                                            ((flags & clapabi::fdWrite) != 0 ? POLLOUT : 0)),
                                    0 });
            // A timeout of 0 makes poll return at once, so pump never waits for a descriptor.
            // Errors and hang-ups are reported by poll even though they were not asked for, and
            // reach the plug-in as fdError.
            if (poll (polled.data(), polled.size(), 0) > 0)
                for (const auto& p : polled)
                    if (p.revents != 0)
                        fdExt->onFd (plugin, p.fd,
                                     ((p.revents & POLLIN) != 0 ? clapabi::fdRead : 0u) |
                                         ((p.revents & POLLOUT) != 0 ? clapabi::fdWrite : 0u) |
                                         ((p.revents & (POLLERR | POLLHUP)) != 0 ? clapabi::fdError : 0u));
        }
        if (timerExt != nullptr)
        {
            // Ids are copied out first because onTimer may register or unregister timers, which
            // would upset a direct walk over the map.
            std::vector<clapabi::Id> ids;
            for (const auto& [id, period] : timerPeriods)
                ids.push_back (id);
            // Periods are ignored: each listed timer fires once per pump, so tests do not depend
            // on the clock.
            for (const auto id : ids)
                timerExt->onTimer (plugin, id);
        }
        if (callbackRequests > 0)
        {
            // Reset before the call so that a request made inside onMainThread is kept for the
            // next pump. Several requests before one pump lead to a single call.
            callbackRequests = 0;
            plugin->onMainThread (plugin);
        }
    }

    // Main and audio roles exclude each other: on the constructing thread this turns false while
    // inAudioCall is set.
    bool onMainThread() const { return std::this_thread::get_id() == mainThread && ! inAudioCall; }

    int countLogs (int32_t severity) const
    {
        int n = 0;
        for (const auto& e : logEntries)
            n += e.severity == severity ? 1 : 0;
        return n;
    }

    // Nothing in this class sets inAudioCall or inActivate; the test raises them around its
    // process and activate calls and lowers them afterwards.
    bool inAudioCall = false;
    bool inActivate = false;
    int restartRequests = 0;
    int processRequests = 0;
    int callbackRequests = 0;
    int flushRequests = 0;
    int latencyChanges = 0;
    bool latencyChangedOutsideActivate = false;
    int dirtyMarks = 0;
    int tailChanges = 0;
    std::vector<uint32_t> rescans;
    std::vector<LogEntry> logEntries;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::map<clapabi::Id, uint32_t> timerPeriods;
    std::map<int, uint32_t> fdFlags;
    std::vector<std::string> refusals;

private:
    // The plug-in holds a const Host, yet hostData points to the mutable object, which is what
    // lets the callbacks count.
    static ClapTestHost& self (const clapabi::Host* h) { return *static_cast<ClapTestHost*> (h->hostData); }

    // The reference host throws here; this one fails the running test and refuses the call.
    bool refuse (const char* what)
    {
        refusals.emplace_back (what);
        ADD_FAILURE() << what;
        return false;
    }

    const void* extension (const char* id) const
    {
        // Keys are std::string so ids match by content, not by pointer. The values are addresses
        // of members, so an extension pointer is valid only as long as this host.
        const std::map<std::string, const void*> table{
            { clapabi::extThreadCheck, &threadCheck },
            { clapabi::extLog, &log },
            { clapabi::extParams, &params },
            { clapabi::extLatency, &latency },
            { clapabi::extState, &state },
            { clapabi::extGui, &gui },
            { clapabi::extTail, &tail },
            { clapabi::extTimerSupport, &timers },
            { clapabi::extPosixFdSupport, &fds },
        };
        const auto it = table.find (id != nullptr ? id : "");
        return it != table.end() ? it->second : nullptr;
    }

    clapabi::Host host{};
    clapabi::HostThreadCheck threadCheck{};
    clapabi::HostLog log{};
    clapabi::HostParams params{};
    clapabi::HostLatency latency{};
    clapabi::HostState state{};
    clapabi::HostTail tail{};
    clapabi::HostGui gui{};
    clapabi::HostTimerSupport timers{};
    clapabi::HostPosixFdSupport fds{};
    // Taken at construction, so the host must be created on the thread the test treats as main.
    std::thread::id mainThread = std::this_thread::get_id();
    clapabi::Id nextTimerId = 1;
    const clapabi::PluginTimerSupport* pluginTimers = nullptr;
    const clapabi::PluginPosixFdSupport* pluginFds = nullptr;
};

// The record of one process call over one input and one output port.
inline clapabi::Process processCall (uint32_t frames, const clapabi::AudioBuffer* input, clapabi::AudioBuffer* output,
                                     const clapabi::InputEvents* in, const clapabi::OutputEvents* out,
                                     int64_t steadyTime = -1)
{
    // Only pointers are stored: buffers and event lists must outlive the process call. Value
    // initialisation zeroes whatever is not set below, and a steadyTime of -1 tells the plug-in
    // that no steady clock is available.
    clapabi::Process data{};
    data.steadyTime = steadyTime;
    data.framesCount = frames;
    data.transport = nullptr;
    data.audioInputs = input;
    data.audioOutputs = output;
    data.audioInputsCount = data.audioOutputsCount = 1;
    data.inEvents = in;
    data.outEvents = out;
    return data;
}

// An input event list over events the test owns, and an output list that keeps copies of what is pushed.
class EventList
{
public:
    EventList()
    {
        // Both lists point back to this object, so an EventList must stay in place while a plug-in
        // can use in or out.
        in.context = this;
        in.size = [] (const clapabi::InputEvents* l)
        { return (uint32_t) static_cast<EventList*> (l->context)->events.size(); };
        in.get = [] (const clapabi::InputEvents* l, uint32_t i) -> const clapabi::EventHeader*
        {
            auto& me = *static_cast<EventList*> (l->context);
            // An index past the end gives null. The returned header points into the stored bytes
            // and is good until that event is removed.
            return i < me.events.size() ? reinterpret_cast<const clapabi::EventHeader*> (me.events[i].data()) : nullptr;
        };
        out.context = this;
        out.tryPush = [] (const clapabi::OutputEvents* l, const clapabi::EventHeader* e)
        {
            auto& me = *static_cast<EventList*> (l->context);
            // Copies the full size stated in the header, not just the header, so the payload of
            // any event type is kept after the plug-in's own event is gone.
            std::vector<uint8_t> copy (e->size);
            std::memcpy (copy.data(), e, e->size);
            me.pushed.push_back (std::move (copy));
            return true;
        };
    }

    // Events are delivered in the order they were added, with no sorting, so add them by rising
    // time as CLAP expects.
    void addValue (uint32_t time, clapabi::Id id, double value)
    {
        clapabi::ParamValueEvent e{};
        e.header = { sizeof (e), time, clapabi::coreEventSpace, clapabi::eventParamValue, 0 };
        e.paramId = id;
        e.noteId = -1;
        // In CLAP, -1 is a wildcard for note, port, channel and key, so the value applies to the
        // parameter as a whole.
        e.portIndex = e.channel = e.key = -1;
        e.value = value;
        addRaw (&e, sizeof (e));
    }

    // The bytes are copied as they are. They must begin with an EventHeader whose size field
    // agrees with size.
    void addRaw (const void* event, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*> (event);
        events.emplace_back (bytes, bytes + size);
    }

    void clear()
    {
        events.clear();
        pushed.clear();
    }

    clapabi::InputEvents in{};
    clapabi::OutputEvents out{};
    std::vector<std::vector<uint8_t>> events;
    std::vector<std::vector<uint8_t>> pushed;
};
} // namespace hosttest
