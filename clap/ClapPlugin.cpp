// The CLAP plug-in instance: lifecycle, audio ports, parameters, state, latency, tail and render mode.
#include "clap/ClapPlugin.h"

#include "clap/ClapEditorHost.h"
#include "plugin/KestruneAudioProcessor.h"
#include "plugin/MessageThread.h"
#include "plugin/PluginFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace kestrune::clap
{
namespace
{
// Input and output share this id; the host tells them apart by direction. Using it again as
// inPlacePair links the two for in-place processing.
constexpr clapabi::Id mainPortId = 0;

void copyText (char* dest, size_t capacity, const juce::String& text)
{
    // With no room at all, capacity - 1 below would wrap round and write far outside the buffer.
    if (capacity == 0)
        return;
    text.copyToUTF8 (dest, capacity);
    dest[capacity - 1] = 0;
}
} // namespace

// The C function tables the host calls, each forwarding to its instance.
struct ClapCallbacks
{
    static bool init (const clapabi::Plugin* p) { return ClapPlugin::self (p).init(); }
    // The table passed in as p is a member of the instance, so p itself is dead once this returns.
    static void destroy (const clapabi::Plugin* p) { delete &ClapPlugin::self (p); }
    static bool activate (const clapabi::Plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        return ClapPlugin::self (p).activate (rate, minFrames, maxFrames);
    }
    static void deactivate (const clapabi::Plugin* p) { ClapPlugin::self (p).deactivate(); }
    static bool startProcessing (const clapabi::Plugin* p) { return ClapPlugin::self (p).startProcessing(); }
    static void stopProcessing (const clapabi::Plugin* p) { ClapPlugin::self (p).stopProcessing(); }
    static void reset (const clapabi::Plugin* p) { ClapPlugin::self (p).reset(); }
    static int32_t process (const clapabi::Plugin* p, const clapabi::Process* data)
    {
        return data != nullptr ? ClapPlugin::self (p).process (*data) : clapabi::processError;
    }
    static const void* getExtension (const clapabi::Plugin* p, const char* id)
    {
        return id != nullptr ? ClapPlugin::self (p).getExtension (id) : nullptr;
    }
    static void onMainThread (const clapabi::Plugin* p) { ClapPlugin::self (p).onMainThread(); }

    static uint32_t portCount (const clapabi::Plugin*, bool) { return 1; }
    static bool portGet (const clapabi::Plugin*, uint32_t index, bool isInput, clapabi::AudioPortInfo* info)
    {
        if (index != 0 || info == nullptr)
            return false;
        *info = {};
        info->id = mainPortId;
        copyText (info->name, sizeof (info->name), isInput ? "Input" : "Output");
        info->flags = clapabi::portIsMain;
        info->channelCount = 2;
        info->portType = clapabi::portStereo;
        // Lets the host pass the same buffers for input and output. process is ready for it: it
        // skips the copy when the pointers are equal.
        info->inPlacePair = mainPortId;
        return true;
    }

    static uint32_t paramCount (const clapabi::Plugin* p) { return (uint32_t)ClapPlugin::self (p).params.size(); }
    static bool paramInfo (const clapabi::Plugin* p, uint32_t index, clapabi::ParamInfo* info)
    {
        return info != nullptr && ClapPlugin::self (p).getParamInfo (index, *info);
    }
    static bool paramValue (const clapabi::Plugin* p, clapabi::Id id, double* value)
    {
        return value != nullptr && ClapPlugin::self (p).getParamValue (id, *value);
    }
    static bool paramValueToText (const clapabi::Plugin* p, clapabi::Id id, double value, char* text, uint32_t cap)
    {
        return text != nullptr && ClapPlugin::self (p).valueToText (id, value, text, cap);
    }
    static bool paramTextToValue (const clapabi::Plugin* p, clapabi::Id id, const char* text, double* value)
    {
        return text != nullptr && value != nullptr && ClapPlugin::self (p).textToValue (id, text, *value);
    }
    static void paramFlush (const clapabi::Plugin* p, const clapabi::InputEvents* in, const clapabi::OutputEvents* out)
    {
        ClapPlugin::self (p).flush (in, out);
    }

    static bool stateSave (const clapabi::Plugin* p, const clapabi::OutputStream* s)
    {
        return s != nullptr && s->write != nullptr && ClapPlugin::self (p).saveState (*s);
    }
    static bool stateLoad (const clapabi::Plugin* p, const clapabi::InputStream* s)
    {
        return s != nullptr && s->read != nullptr && ClapPlugin::self (p).loadState (*s);
    }

    static uint32_t latency (const clapabi::Plugin* p) { return ClapPlugin::self (p).latency(); }
    static uint32_t tail (const clapabi::Plugin* p) { return ClapPlugin::self (p).tail(); }

    // Without a hard realtime requirement the host may choose offline rendering, which
    // setRenderMode passes to the processor.
    static bool hardRealtime (const clapabi::Plugin*) { return false; }
    static bool setRender (const clapabi::Plugin* p, int32_t mode) { return ClapPlugin::self (p).setRenderMode (mode); }

    static void onTimer (const clapabi::Plugin* p, clapabi::Id id)
    {
        // The pump is created in init, so a callback without one is ignored.
        if (auto& pump = ClapPlugin::self (p).messagePump)
            pump->onTimer (id);
    }
    static void onFd (const clapabi::Plugin* p, int fd, uint32_t)
    {
        if (auto& pump = ClapPlugin::self (p).messagePump)
            pump->onFd (fd);
    }

    // The tables have static storage because getExtension hands out their addresses and the host
    // keeps them.
    static constexpr clapabi::PluginAudioPorts audioPorts{ portCount, portGet };
    static constexpr clapabi::PluginParams params{ paramCount,       paramInfo,        paramValue,
                                                   paramValueToText, paramTextToValue, paramFlush };
    static constexpr clapabi::PluginState state{ stateSave, stateLoad };
    static constexpr clapabi::PluginLatency latencyExt{ latency };
    static constexpr clapabi::PluginTail tailExt{ tail };
    static constexpr clapabi::PluginRender render{ hardRealtime, setRender };
    static constexpr clapabi::PluginTimerSupport timerSupport{ onTimer };
    static constexpr clapabi::PluginPosixFdSupport fdSupport{ onFd };
};

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlugin::PlayHead::getPosition() const
{
    // Without a transport event in the last block there is no position at all, rather than a stale
    // one.
    if (! valid)
        return {};
    return info;
}

void ClapPlugin::PlayHead::update (const clapabi::TransportEvent* t, int64_t steadyTime, double rate) noexcept
{
    valid = t != nullptr;
    if (! valid)
        return;
    // Everything is cleared for each block, so that a field whose flag is now missing does not
    // keep its value from the block before.
    info = {};
    if ((t->flags & clapabi::transportHasTempo) != 0)
        info.setBpm (t->tempo);
    if ((t->flags & clapabi::transportHasTimeSignature) != 0)
        info.setTimeSignature (
            juce::AudioPlayHead::TimeSignature{ t->timeSignatureNumerator, t->timeSignatureDenominator });
    if ((t->flags & clapabi::transportHasBeatsTimeline) != 0)
    {
        // Beat and second positions arrive as fixed-point integers; dividing by the factor gives
        // beats and seconds as doubles.
        info.setPpqPosition ((double)t->songPosBeats / clapabi::fixedPointFactor);
        info.setPpqPositionOfLastBarStart ((double)t->barStart / clapabi::fixedPointFactor);
        info.setBarCount (t->barNumber);
    }
    if ((t->flags & clapabi::transportHasSecondsTimeline) != 0)
    {
        const auto seconds = (double)t->songPosSeconds / clapabi::fixedPointFactor;
        info.setTimeInSeconds (seconds);
        // Derived from the song position at the activated rate: 2.5 seconds at 48000 Hz is sample
        // 120000. The fraction of a sample is cut off.
        info.setTimeInSamples ((int64_t)(seconds * rate));
    }
    else if (steadyTime >= 0)
    {
        // With no seconds timeline the running sample counter stands in. A negative counter means
        // the host has none, and the sample time stays unset.
        info.setTimeInSamples (steadyTime);
    }
    info.setIsPlaying ((t->flags & clapabi::transportIsPlaying) != 0);
    info.setIsRecording ((t->flags & clapabi::transportIsRecording) != 0);
    info.setIsLooping ((t->flags & clapabi::transportIsLoopActive) != 0);
    // The loop points are given in beats, so an active loop alone is not enough; the beats
    // timeline must be valid too.
    if ((t->flags & clapabi::transportIsLoopActive) != 0 && (t->flags & clapabi::transportHasBeatsTimeline) != 0)
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints{ (double)t->loopStartBeats / clapabi::fixedPointFactor,
                                                             (double)t->loopEndBeats / clapabi::fixedPointFactor });
}

//==============================================================================
ClapPlugin::ClapPlugin (const clapabi::Host* h, const clapabi::PluginDescriptor* descriptor) : host (h)
{
    plugin.desc = descriptor;
    // The way back from the C table to this object: each callback that needs the instance recovers
    // it from this pointer. Only the table is filled here, and the host's extensions are looked up
    // in init.
    plugin.pluginData = this;
    plugin.init = ClapCallbacks::init;
    plugin.destroy = ClapCallbacks::destroy;
    plugin.activate = ClapCallbacks::activate;
    plugin.deactivate = ClapCallbacks::deactivate;
    plugin.startProcessing = ClapCallbacks::startProcessing;
    plugin.stopProcessing = ClapCallbacks::stopProcessing;
    plugin.reset = ClapCallbacks::reset;
    plugin.process = ClapCallbacks::process;
    plugin.getExtension = ClapCallbacks::getExtension;
    plugin.onMainThread = ClapCallbacks::onMainThread;
}

ClapPlugin::~ClapPlugin()
{
    // The order matters. The editor host's destructor still calls the processor, so it goes first.
    // The pump and JUCE itself go last, because the processor's destructor may still use the
    // message loop.
    editorHost.reset();
    if (processor != nullptr)
    {
        if (active)
            processor->releaseResources();
        // The processor holds raw pointers to this object as listener and to its play head, and
        // both are withdrawn before the processor is destroyed.
        processor->removeListener (this);
        processor->setPlayHead (nullptr);
        processor.reset();
    }
    messagePump.reset();
    juceSystem.reset();
}

clapabi::Id ClapPlugin::paramIdFor (const juce::String& parameterId) noexcept
{
    // FNV-1a over the UTF-8 id: stable across builds and sessions.
    uint32_t hash = 2166136261u;
    for (auto* c = parameterId.toRawUTF8(); *c != 0; ++c)
    {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash. As a check, the one-letter id "a" gives 3826002220.
        hash ^= (uint8_t)*c;
        hash *= 16777619u;
    }
    // The invalid id is reserved, so a hash that lands on it moves down by one. Should that meet
    // another parameter's id, attachProcessor finds the duplicate and init fails. Hosts store
    // these ids, so changing the calculation breaks saved automation.
    return hash == clapabi::invalidId ? hash - 1 : hash;
}

bool ClapPlugin::init()
{
    // A repeated init after a success changes nothing. After a failure the processor is null, so
    // init can be tried afresh.
    if (processor != nullptr)
        return true;

    // Each extension is optional and stays null when the host lacks it, so every use tests both
    // the table and the function. This comes first in init because checkMainThread and log depend
    // on it.
    if (host->getExtension != nullptr)
    {
        auto ext = [this] (const char* id) { return host->getExtension (host, id); };
        hostParams = static_cast<const clapabi::HostParams*> (ext (clapabi::extParams));
        hostLatency = static_cast<const clapabi::HostLatency*> (ext (clapabi::extLatency));
        hostTail = static_cast<const clapabi::HostTail*> (ext (clapabi::extTail));
        hostState = static_cast<const clapabi::HostState*> (ext (clapabi::extState));
        hostGui = static_cast<const clapabi::HostGui*> (ext (clapabi::extGui));
        threadCheck = static_cast<const clapabi::HostThreadCheck*> (ext (clapabi::extThreadCheck));
        hostLog = static_cast<const clapabi::HostLog*> (ext (clapabi::extLog));
    }
    checkMainThread ("init");

    // JUCE must be running and this thread must be its message thread before the processor is
    // built, since its constructor may create timers or other message-thread objects.
    juceSystem = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    messagePump = std::make_unique<ClapMessagePump> (*host);

    // Both settings have to be in place before createPluginFilter, so that the processor's
    // constructor can already see them. JUCE's wrapper type is set to undefined.
    kestrune::setRunningAsClap (true);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // An exception from building the processor becomes an ordinary failure of init and does not
    // unwind into the host's C code.
    try
    {
        processor.reset (createPluginFilter());
    }
    catch (...)
    {
        processor.reset();
    }
    if (processor == nullptr || ! attachProcessor())
    {
        log (clapabi::logError, "the processor could not be created");
        // attachProcessor may have stopped half way. The entries in params point into the
        // processor, so they must not outlive it.
        processor.reset();
        params.clear();
        idToIndex.clear();
        return false;
    }

    // Attached only when params is complete, because the listener callbacks use JUCE's parameter
    // index straight into that list.
    processor->addListener (this);
    // The host timer and fds are registered from the first main-thread callback, once the host has
    // taken in this plug-in's extensions.
    if (host->requestCallback != nullptr)
        host->requestCallback (host);
    return true;
}

void ClapPlugin::startMessagePump()
{
    if (messagePump != nullptr)
        messagePump->start();
}

// Buses, play head and the map from CLAP ids to the processor's parameters.
bool ClapPlugin::attachProcessor()
{
    processor->enableAllBuses();
    // Stereo in and out with provisional values; activate sets the real rate and block size.
    processor->setPlayConfigDetails (2, 2, sampleRate, 512);
    processor->setPlayHead (&playHead);

    const auto& all = processor->getParameters();
    params.reserve ((size_t)all.size());
    for (auto* p : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // CLAP values are plain, not normalised, and the conversion needs the parameter's range. A
        // single parameter without one makes the whole init fail.
        if (ranged == nullptr)
            return false;
        ParamEntry entry;
        entry.parameter = ranged;
        entry.id = paramIdFor (ranged->getParameterID());
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr;
        const bool isBool = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        if (p->isAutomatable())
            entry.flags |= clapabi::paramIsAutomatable;
        if (isChoice || isBool || p->isDiscrete())
            entry.flags |= clapabi::paramIsStepped;
        if (isChoice || isBool)
            entry.flags |= clapabi::paramIsEnum;
        // Compared by pointer, as the bypass is one of the processor's own parameters. It is
        // marked stepped whatever its type.
        if (p == processor->getBypassParameter())
            entry.flags |= clapabi::paramIsBypass | clapabi::paramIsStepped;
        // Every parameter is entered in the processor's order, so a position in params equals
        // JUCE's parameter index. The listener callbacks and OutEvent::index rely on this;
        // skipping a parameter here would shift them all.
        idToIndex.emplace_back (entry.id, (int)params.size());
        params.push_back (entry);
    }
    // Sorting by id allows the binary search in indexForId and also puts equal ids side by side,
    // where adjacent_find sees them. With a shared id, the host's events for one parameter could
    // land on the other.
    std::sort (idToIndex.begin(), idToIndex.end());
    if (std::adjacent_find (idToIndex.begin(), idToIndex.end(), [] (auto& a, auto& b) { return a.first == b.first; }) !=
        idToIndex.end())
    {
        log (clapabi::logError, "two parameters share one CLAP id");
        return false;
    }

    return true;
}

bool ClapPlugin::activate (double rate, uint32_t, uint32_t maximumFrames)
{
    checkMainThread ("activate");
    // The negated comparison rejects NaN along with zero and negative rates. A second activate
    // without deactivate is refused.
    if (processor == nullptr || active || ! (rate > 0.0) || maximumFrames == 0)
        return false;
    startMessagePump();

    sampleRate = rate;
    maxFrames = maximumFrames;
    // Allocated here so that process does not have to. Its length is also the limit for blocks in
    // which the host leaves out an output channel.
    scratch.setSize (2, (int)maxFrames);
    scratch.clear();
    midi.ensureSize (256);

    processor->setPlayConfigDetails (2, 2, rate, (int)maxFrames);
    // A latency change reported from in here finds active still false, so it only sets
    // latencyChanged and asks for no restart. The exchange further down then tells the host within
    // this same activation.
    processor->prepareToPlay (rate, (int)maxFrames);
    // The starting point for process, which reports the tail only when it differs from this value.
    lastTail = tail();
    active = true;

    // The host learns of a latency change only while we are being activated.
    if (latencyChanged.exchange (false) && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (host);
    // Allows the next latency change to ask for a restart again; until now repeated changes were
    // folded into one request.
    restartRequested = false;
    return true;
}

void ClapPlugin::deactivate()
{
    checkMainThread ("deactivate");
    // Keeps releaseResources paired with prepareToPlay: without an activation there is nothing to
    // release.
    if (! active)
        return;
    processor->releaseResources();
    active = false;
}

bool ClapPlugin::startProcessing()
{
    processing = true;
    return true;
}

void ClapPlugin::stopProcessing()
{
    processing = false;
}

void ClapPlugin::reset()
{
    if (processor != nullptr)
        processor->reset();
}

void ClapPlugin::processSubBlock (float* const* outputs, uint32_t start, uint32_t length) noexcept
{
    // The view points into the output buffers and copies nothing, so the processor works in place
    // on the piece from start to start + length.
    float* channels[2] = { outputs[0] + start, outputs[1] + start };
    blockView.setDataToReferTo (channels, 2, (int)length);
    // A suspended processor must not be called; the piece is silenced instead, or the input copied
    // there by process would pass through.
    if (processor->isSuspended())
        blockView.clear();
    else
        processor->processBlock (blockView, midi);
    // Anything the processor wrote is discarded, so the next piece starts with an empty MIDI
    // buffer.
    midi.clear();
}

int32_t ClapPlugin::process (const clapabi::Process& data)
{
    if (! active || processor == nullptr)
        return clapabi::processError;
    // Lets pushOutEvent recognise changes made from within this call and put them on the queue
    // that needs no lock. It is stored for every block because hosts may move processing between
    // threads.
    processThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);

    playHead.update (data.transport, data.steadyTime, sampleRate);

    // Output channel pointers; channels the host does not give are rendered into scratch space.
    float* outs[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    uint32_t hostChannels = 0;
    // Missing outputs are tolerated: any channel the host does not supply keeps its scratch
    // pointer, so the processor still sees two channels.
    if (data.audioOutputsCount > 0 && data.audioOutputs != nullptr && data.audioOutputs[0].data32 != nullptr)
        hostChannels = std::min<uint32_t> (2, data.audioOutputs[0].channelCount);
    for (uint32_t ch = 0; ch < hostChannels; ++ch)
        outs[ch] = data.audioOutputs[0].data32[ch];

    // A block longer than the activated maximum runs in pieces; scratch space holds only the maximum.
    const auto frames = hostChannels == 2 ? data.framesCount : std::min (data.framesCount, maxFrames);

    const float* ins[2] = { nullptr, nullptr };
    if (data.audioInputsCount > 0 && data.audioInputs != nullptr && data.audioInputs[0].data32 != nullptr)
    {
        const auto& in = data.audioInputs[0];
        for (uint32_t ch = 0; ch < std::min<uint32_t> (2, in.channelCount); ++ch)
            ins[ch] = in.data32[ch];
        // A mono input feeds both sides.
        if (in.channelCount == 1)
            ins[1] = ins[0];
    }
    // The processor works in place, so the input is first brought into the output buffers. A
    // missing input becomes silence, a shared buffer is left alone, and memmove is used because
    // the two may overlap.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ins[ch] == nullptr)
            std::fill (outs[ch], outs[ch] + frames, 0.0f);
        else if (ins[ch] != outs[ch])
            std::memmove (outs[ch], ins[ch], frames * sizeof (float));
    }

    // Parameter events take effect at their sample offsets: the block is split at each event time.
    const auto* events = data.inEvents;
    // An event list without its functions counts as empty, and the block then runs without splits.
    const uint32_t eventCount =
        events != nullptr && events->size != nullptr && events->get != nullptr ? events->size (events) : 0;
    uint32_t next = 0;
    uint32_t position = 0;
    while (position < frames)
    {
        // Applies everything due at or before the current position, so several events at one
        // sample all act before the next piece. The first later event ends the loop and stays for
        // the next round; null entries are skipped.
        while (next < eventCount)
        {
            const auto* e = events->get (events, next);
            if (e != nullptr && e->time > position)
                break;
            if (e != nullptr)
                applyEvent (*e);
            ++next;
        }
        uint32_t end = frames;
        // The next event ends the piece. With 512 frames and events at 0 and 100, the first is
        // applied at once, samples 0 to 99 are rendered, the second is applied, and samples 100 to
        // 511 follow. Taking at least position + 1 guarantees progress.
        if (next < eventCount)
            if (const auto* e = events->get (events, next))
                end = std::min (frames, std::max (e->time, position + 1));
        // No piece may exceed the size given to prepareToPlay. With a maximum of 512, a block of
        // 1200 frames without events runs as 512, 512 and 176.
        end = std::min (end, position + maxFrames);
        processSubBlock (outs, position, end - position);
        position = end;
    }
    // Events timed at or after the end of the block still count and shape the next one. A block of
    // zero frames skips the loop above, so all its events are applied here.
    for (; next < eventCount; ++next)
        if (const auto* e = events->get (events, next))
            applyEvent (*e);

    // Comes after rendering, so that changes the processor made during this block leave with it.
    writeOutEvents (data.outEvents);

    // The tail can change with the parameters, so it is compared after every block and the host is
    // called only on a difference.
    if (hostTail != nullptr && hostTail->changed != nullptr)
        if (const auto t = tail(); t != lastTail)
        {
            lastTail = t;
            hostTail->changed (host);
        }
    return clapabi::processContinue;
}

const void* ClapPlugin::getExtension (const char* id) const
{
    // The answers do not depend on init, so the host may ask at any time. An unknown id gives
    // null, which means the extension is not supported.
    if (std::strcmp (id, clapabi::extAudioPorts) == 0)
        return &ClapCallbacks::audioPorts;
    if (std::strcmp (id, clapabi::extParams) == 0)
        return &ClapCallbacks::params;
    if (std::strcmp (id, clapabi::extState) == 0)
        return &ClapCallbacks::state;
    if (std::strcmp (id, clapabi::extLatency) == 0)
        return &ClapCallbacks::latencyExt;
    if (std::strcmp (id, clapabi::extTail) == 0)
        return &ClapCallbacks::tailExt;
    if (std::strcmp (id, clapabi::extRender) == 0)
        return &ClapCallbacks::render;
    if (std::strcmp (id, clapabi::extTimerSupport) == 0)
        return &ClapCallbacks::timerSupport;
    if (std::strcmp (id, clapabi::extPosixFdSupport) == 0)
        return &ClapCallbacks::fdSupport;
    if (std::strcmp (id, clapabi::extGui) == 0)
        return ClapEditorHost::extension();
    return nullptr;
}

void ClapPlugin::onMainThread()
{
    checkMainThread ("on_main_thread");
    // This is normally the callback requested at the end of init, and the first point at which the
    // timer and descriptors may be registered.
    startMessagePump();
    if (hostParams != nullptr && hostParams->rescan != nullptr)
    {
        uint32_t flags = 0;
        // exchange clears the flag before the host is called. A change that arrives meanwhile sets
        // it again and asks for another callback, so it is not lost.
        if (rescanValuesPending.exchange (false))
            flags |= clapabi::paramRescanValues;
        // A change of parameter info may alter names as well as displayed values, so both are
        // rescanned together.
        if (rescanInfoPending.exchange (false))
            flags |= clapabi::paramRescanText | clapabi::paramRescanInfo;
        if (flags != 0)
            hostParams->rescan (host, flags);
    }
    if (markDirtyPending.exchange (false) && hostState != nullptr && hostState->markDirty != nullptr)
        hostState->markDirty (host);
    ClapMessagePump::dispatchPending();
}

//==============================================================================
int ClapPlugin::indexForId (clapabi::Id id) const noexcept
{
    // Real indices start at 0, so the pair with -1 sorts just before the entry for that id:
    // looking for (7, -1) lands on (7, 3). When the id is absent, the search lands on a larger id
    // or the end, and -1 is returned.
    const auto it = std::lower_bound (idToIndex.begin(), idToIndex.end(), std::make_pair (id, -1));
    return it != idToIndex.end() && it->first == id ? it->second : -1;
}

bool ClapPlugin::getParamInfo (uint32_t index, clapabi::ParamInfo& info) const
{
    if (index >= params.size())
        return false;
    const auto& entry = params[index];
    const auto& range = entry.parameter->getNormalisableRange();
    info = {};
    info.id = entry.id;
    info.flags = entry.flags;
    // No cookie is offered, because applyEvent finds the parameter by its id.
    info.cookie = nullptr;
    copyText (info.name, sizeof (info.name), entry.parameter->getName ((int)sizeof (info.name) - 1));
    info.minValue = range.start;
    info.maxValue = range.end;
    // JUCE keeps values from 0 to 1 while CLAP wants them in the range reported above. A default
    // of 0.5 in a linear range from -12 to 12 is reported as 0.
    info.defaultValue = entry.parameter->convertFrom0to1 (entry.parameter->getDefaultValue());
    return true;
}

bool ClapPlugin::getParamValue (clapabi::Id id, double& value) const
{
    const auto index = indexForId (id);
    if (index < 0)
        return false;
    const auto* p = params[(size_t)index].parameter;
    value = p->convertFrom0to1 (p->getValue());
    return true;
}

bool ClapPlugin::valueToText (clapabi::Id id, double value, char* text, uint32_t capacity) const
{
    const auto index = indexForId (id);
    // The zero capacity must be caught here, before capacity - 1 is passed on as the maximum
    // length.
    if (index < 0 || capacity == 0 || ! std::isfinite (value))
        return false;
    const auto* p = params[(size_t)index].parameter;
    copyText (text, capacity, p->getText (p->convertTo0to1 ((float)value), (int)capacity - 1));
    return true;
}

bool ClapPlugin::textToValue (clapabi::Id id, const char* text, double& value) const
{
    const auto index = indexForId (id);
    if (index < 0)
        return false;
    const auto* p = params[(size_t)index].parameter;
    value = p->convertFrom0to1 (p->getValueForText (juce::String::fromUTF8 (text)));
    // The value may have been written even when the answer is false; the host is to use it only on
    // true.
    return std::isfinite (value);
}

void ClapPlugin::setFromHost (int index, double plainValue) noexcept
{
    // A NaN or infinity would otherwise reach the sound processing, so such an event is dropped
    // and the parameter keeps its value.
    if (! std::isfinite (plainValue))
        return;
    auto* p = params[(size_t)index].parameter;
    const auto normalised = p->convertTo0to1 ((float)plainValue);
    // The processor listener below must not send this change back to the host.
    applyingHostIndex.store (index);
    // setValue alone informs nobody. The message after it updates the editor and other listeners,
    // among them audioProcessorParameterChanged, which sees its index in applyingHostIndex and
    // stays silent. Other parameters that change in response are still reported.
    p->setValue (normalised);
    p->sendValueChangedMessageToListeners (normalised);
    applyingHostIndex.store (-1);
}

void ClapPlugin::applyEvent (const clapabi::EventHeader& event) noexcept
{
    // The size is checked before the cast below, so a truncated event is not read past its end.
    // Other event spaces and types are ignored.
    if (event.spaceId != clapabi::coreEventSpace || event.type != clapabi::eventParamValue ||
        event.size < sizeof (clapabi::ParamValueEvent))
        return;
    const auto& e = reinterpret_cast<const clapabi::ParamValueEvent&> (event);
    const auto index = indexForId (e.paramId);
    // An unknown id, perhaps from automation of a parameter that no longer exists, is passed over.
    if (index >= 0)
        setFromHost (index, e.value);
}

void ClapPlugin::flush (const clapabi::InputEvents* in, const clapabi::OutputEvents* out)
{
    if (processor == nullptr)
        return;
    if (in != nullptr && in->size != nullptr && in->get != nullptr)
    {
        // The events of one flush are one change, as the events of one block are.
        std::optional<KestruneAudioProcessor::ParameterBatch> batch;
        // The batch ends with this scope, before writeOutEvents runs.
        if (auto* ours = dynamic_cast<KestruneAudioProcessor*> (processor.get()))
            batch.emplace (*ours);
        const auto count = in->size (in);
        for (uint32_t i = 0; i < count; ++i)
            if (const auto* e = in->get (in, i))
                applyEvent (*e);
    }
    // Runs even without input events, since a host answering requestFlush may have come only to
    // collect what waits in the queues.
    writeOutEvents (out);
}

bool ClapPlugin::OutQueue::push (const OutEvent& event) noexcept
{
    // The ring buffer offers one free slot in one of two segments, or none when full. The slot
    // becomes visible to the reader when scope is destroyed, which is after the event has been
    // copied in.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    events[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = event;
    return true;
}

template <typename Send> void ClapPlugin::OutQueue::drain (Send&& send) noexcept
{
    // The number is taken once, so events pushed while draining wait for the next call and the
    // loop cannot run on without end.
    const auto ready = fifo.getNumReady();
    if (ready > 0)
        fifo.read (ready).forEach ([&] (int i) { send (events[(size_t)i]); });
}

void ClapPlugin::pushOutEvent (OutEvent event)
{
    // The thread inside process is never made to wait; the host runs one process call at a time.
    if (juce::Thread::getCurrentThreadId() == processThread.load (std::memory_order_acquire))
    {
        // When this queue is full the event is dropped, since waiting would stall the audio.
        processOut.push (event);
        return;
    }
    {
        // Several threads may push here, but the ring buffer allows only one writer at a time, so
        // the writers take turns. The reader in writeOutEvents takes no lock.
        const juce::SpinLock::ScopedLockType lock (sharedOutLock);
        if (! sharedOut.push (event))
            return;
    }
    // Outside processing the host must be asked to flush; from the audio thread the next block delivers it.
    if (isMessageThread() && hostParams != nullptr && hostParams->requestFlush != nullptr)
        hostParams->requestFlush (host);
}

void ClapPlugin::writeOutEvents (const clapabi::OutputEvents* out) noexcept
{
    if (out == nullptr || out->tryPush == nullptr)
    {
        // Nowhere to deliver: drop what waits, as a full queue would.
        processOut.drain ([] (const OutEvent&) {});
        sharedOut.drain ([] (const OutEvent&) {});
        return;
    }
    auto send = [this, out] (const OutEvent& e)
    {
        // The index comes from pushOutEvent, whose callers have checked it against params.
        const auto& entry = params[(size_t)e.index];
        if (e.kind == OutKind::Value)
        {
            clapabi::ParamValueEvent v{};
            // Time 0 places the event at the start of the block; the queues carry no sample
            // offset.
            v.header = { sizeof (v), 0, clapabi::coreEventSpace, clapabi::eventParamValue, 0 };
            v.paramId = entry.id;
            // In CLAP, -1 is the wildcard for note, port, channel and key, so the value applies to
            // the whole plug-in.
            v.noteId = -1;
            v.portIndex = -1;
            v.channel = -1;
            v.key = -1;
            v.value = e.value;
            out->tryPush (out, &v.header);
        }
        else
        {
            clapabi::ParamGestureEvent g{};
            const auto type =
                e.kind == OutKind::GestureBegin ? clapabi::eventParamGestureBegin : clapabi::eventParamGestureEnd;
            g.header = { sizeof (g), 0, clapabi::coreEventSpace, (uint16_t)type, 0 };
            g.paramId = entry.id;
            out->tryPush (out, &g.header);
        }
    };
    // Order is kept within each queue, so a gesture's begin, values and end stay in sequence when
    // they come from one thread. Between the two queues, events from processing go first.
    processOut.drain (send);
    sharedOut.drain (send);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // Changes that came from the host, by event or by loading a state, must not go back to it as
    // edits.
    if (index < 0 || index >= (int)params.size() || applyingHostIndex.load() == index || loadingState.load())
        return;
    // JUCE reports the value normalised, and the event carries the plain one, as getParamValue
    // does.
    pushOutEvent ({ OutKind::Value, index, (double)params[(size_t)index].parameter->convertFrom0to1 (newValue) });
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // Gestures are sent without the tests above, as they only bracket what the user does in the
    // editor.
    if (index >= 0 && index < (int)params.size())
        pushOutEvent ({ OutKind::GestureBegin, index, 0.0 });
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (index >= 0 && index < (int)params.size())
        pushOutEvent ({ OutKind::GestureEnd, index, 0.0 });
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
    {
        // Set whether active or not: the next activate reports it.
        latencyChanged = true;
        // While active, the new latency reaches the host through a restart and the next activate.
        if (active && ! restartRequested.exchange (true) && host->requestRestart != nullptr)
            host->requestRestart (host);
    }
    bool callback = false;
    // The exchange stands on the left so that it always runs. With callback first, the short
    // circuit would skip setting the flag. The callback is requested only when a flag goes from
    // clear to set, so repeated changes share one call.
    if (details.parameterInfoChanged)
        callback = ! rescanInfoPending.exchange (true) || callback;
    if (details.nonParameterStateChanged)
        callback = ! markDirtyPending.exchange (true) || callback;
    if (callback && host->requestCallback != nullptr)
        host->requestCallback (host);
}

//==============================================================================
bool ClapPlugin::saveState (const clapabi::OutputStream& stream)
{
    checkMainThread ("state save");
    if (processor == nullptr)
        return false;
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto* bytes = static_cast<const char*> (block.getData());
    uint64_t written = 0;
    // The stream may take fewer bytes than offered, so writing goes on from where it stopped. If
    // it takes 4096 at a time, 10000 bytes go out as 4096, 4096 and 1808. Zero or a negative count
    // fails the save, which also prevents an endless loop.
    while (written < block.getSize())
    {
        const auto n = stream.write (&stream, bytes + written, block.getSize() - written);
        if (n <= 0)
            return false;
        written += (uint64_t)n;
    }
    return true;
}

bool ClapPlugin::loadState (const clapabi::InputStream& stream)
{
    checkMainThread ("state load");
    if (processor == nullptr)
        return false;
    juce::MemoryOutputStream data;
    char chunk[4096];
    for (;;)
    {
        // The length is not known in advance, so chunks are gathered until the stream returns 0
        // for its end. A negative count is an error, and nothing has reached the processor by
        // then.
        const auto n = stream.read (&stream, chunk, sizeof (chunk));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.write (chunk, (size_t)n);
    }
    // setStateInformation takes an int, and a larger size would not survive the conversion.
    if (data.getDataSize() > (size_t)std::numeric_limits<int>::max())
        return false;
    // The host asked for these values; it hears of them through a rescan, not as edits.
    loadingState = true;
    // While loadingState is set, audioProcessorParameterChanged swallows the flood of value
    // changes this call causes.
    processor->setStateInformation (data.getData(), (int)data.getDataSize());
    loadingState = false;
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, clapabi::paramRescanValues);

    // A state the processor refused leaves the sound as it was; the host learns that the load failed.
    if (auto* ours = dynamic_cast<KestruneAudioProcessor*> (processor.get()))
        return ours->lastStateLoadSucceeded.load();
    return true;
}

uint32_t ClapPlugin::latency() const
{
    // Limited at zero before the cast, as a negative latency would turn into a huge unsigned one.
    return processor != nullptr ? (uint32_t)std::max (0, processor->getLatencySamples()) : 0;
}

uint32_t ClapPlugin::tail() const
{
    if (processor == nullptr)
        return 0;
    // Seconds become samples at the activated rate and are rounded up so that the end is not cut:
    // 0.0001 seconds at 44100 Hz is 4.41, reported as 5.
    const auto samples = processor->getTailLengthSeconds() * sampleRate;
    constexpr auto infinite = (double)std::numeric_limits<int32_t>::max();
    // An infinite tail cannot be converted to an integer. CLAP reads the largest int32 value as
    // endless, so infinity, NaN and anything that long are all reported as that.
    if (! std::isfinite (samples) || samples >= infinite)
        return (uint32_t)infinite;
    return samples > 0.0 ? (uint32_t)std::ceil (samples) : 0;
}

bool ClapPlugin::setRenderMode (int32_t mode)
{
    checkMainThread ("render set");
    // An unknown mode is refused and the current one stays in force.
    if (processor == nullptr || (mode != clapabi::renderRealtime && mode != clapabi::renderOffline))
        return false;
    processor->setNonRealtime (mode == clapabi::renderOffline);
    return true;
}

//==============================================================================
bool ClapPlugin::isMainThread() const
{
    // A host without the thread check gets the benefit of the doubt, so checkMainThread never
    // complains there.
    return threadCheck == nullptr || threadCheck->isMainThread == nullptr || threadCheck->isMainThread (host);
}

void ClapPlugin::checkMainThread (const char* call) const
{
    // Only reports: the calling method carries on whichever thread it is on.
    if (! isMainThread())
        log (clapabi::logHostMisbehaving, (juce::String (call) + " called outside the main thread").toRawUTF8());
}

void ClapPlugin::log (clapabi::LogSeverity severity, const char* message) const
{
    if (hostLog != nullptr && hostLog->log != nullptr)
        hostLog->log (host, severity, message);
}
} // namespace kestrune::clap
