// The built CLAP module loaded with dlopen, and one plug-in instance from its factory with typed access to its
// extensions.
#pragma once

#include "ClapTestHost.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hosttest
{
// The path comes from a macro that the build has to define as a string literal for each target
// that includes this header.
inline std::string clapModulePath()
{
    return TONVESSEL_CLAP_MODULE;
}

// The module stays loaded for the life of the test program: JUCE inside it keeps threads of its own.
class ClapModule
{
public:
    // The local static loads the module on the first call, once per process, and later calls share
    // the result.
    static ClapModule& get()
    {
        static ClapModule module;
        return module;
    }

    // Stays null when loading or the symbol lookup failed, and error then says why.
    const clapabi::PluginEntry* entry = nullptr;
    std::string error;

private:
    ClapModule()
    {
        // RTLD_NOW resolves all functions at once, so a missing symbol is reported here and not at
        // some later call. RTLD_LOCAL keeps the module's symbols from being used to resolve
        // libraries loaded afterwards.
        handle = dlopen (clapModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        // clap_entry is a data symbol, so dlsym gives the address of the struct itself and not of
        // a function.
        entry = static_cast<const clapabi::PluginEntry*> (dlsym (handle, "clap_entry"));
        if (entry == nullptr)
            error = "no clap_entry";
    }

    void* handle = nullptr;
};

// Each successful call has run entry->init once more; ~ClapInstance makes the matching deinit
// after destroying its plug-in.
inline const clapabi::PluginFactory* clapFactory()
{
    auto& module = ClapModule::get();
    if (module.entry == nullptr || ! module.entry->init (clapModulePath().c_str()))
        return nullptr;
    return static_cast<const clapabi::PluginFactory*> (module.entry->getFactory (clapabi::pluginFactoryId));
}

// Planar stereo audio for one process call.
struct StereoBlock
{
    // All four channels get the same length and start as zeros.
    explicit StereoBlock (uint32_t frames) : left (frames), right (frames), outLeft (frames), outRight (frames) {}

    std::vector<float> left, right, outLeft, outRight;
};

// Check ready before anything else, since after a failed step the extension pointers stay null.
// The host is held by reference and must outlive the instance, so declare it first.
class ClapInstance
{
public:
    explicit ClapInstance (ClapTestHost& h, const char* pluginId = "com.brambleworth.tonvessel") : host (h)
    {
        factory = clapFactory();
        if (factory == nullptr)
            return;
        plugin = factory->createPlugin (factory, host.clapHost(), pluginId);
        // If init fails, plugin stays set, so the destructor still destroys it.
        if (plugin == nullptr || ! host.initPlugin (plugin))
            return;
        // Extensions may be asked for only once init has succeeded.
        ports = ext<clapabi::PluginAudioPorts> (clapabi::extAudioPorts);
        params = ext<clapabi::PluginParams> (clapabi::extParams);
        state = ext<clapabi::PluginState> (clapabi::extState);
        latency = ext<clapabi::PluginLatency> (clapabi::extLatency);
        tail = ext<clapabi::PluginTail> (clapabi::extTail);
        render = ext<clapabi::PluginRender> (clapabi::extRender);
        gui = ext<clapabi::PluginGui> (clapabi::extGui);
        ready = ports != nullptr && params != nullptr && state != nullptr && latency != nullptr && tail != nullptr &&
                render != nullptr && gui != nullptr;
    }

    // Undoes the set-up in the order CLAP demands: stop processing, deactivate, destroy, and only
    // then deinit the module.
    ~ClapInstance()
    {
        if (plugin == nullptr)
            return;
        if (processing)
            stopProcessing();
        if (active)
            deactivate();
        plugin->destroy (plugin);
        ClapModule::get().entry->deinit();
    }

    // The cast is unchecked, so T must be the struct that belongs to id.
    template <typename T> const T* ext (const char* id) const
    {
        return static_cast<const T*> (plugin->getExtension (plugin, id));
    }

    bool activate (double rate, uint32_t maxFrames)
    {
        host.inActivate = true;
        // The frame range runs from 1 to maxFrames. A refusal leaves active false, so the
        // destructor won't deactivate.
        active = plugin->activate (plugin, rate, 1, maxFrames);
        host.inActivate = false;
        sampleRate = rate;
        return active;
    }

    void deactivate()
    {
        plugin->deactivate (plugin);
        active = false;
    }

    bool startProcessing()
    {
        // The call runs on the caller's own thread, so this flag is what marks it as an audio call
        // for the host. It must be lowered again right afterwards.
        host.inAudioCall = true;
        processing = plugin->startProcessing (plugin);
        host.inAudioCall = false;
        return processing;
    }

    void stopProcessing()
    {
        host.inAudioCall = true;
        plugin->stopProcessing (plugin);
        host.inAudioCall = false;
        processing = false;
    }

    // Processes one block; inPlace makes the output the input memory.
    int32_t process (StereoBlock& block, uint32_t frames, EventList* events = nullptr, bool inPlace = false)
    {
        float* in[2] = { block.left.data(), block.right.data() };
        float* out[2] = { inPlace ? block.left.data() : block.outLeft.data(),
                          inPlace ? block.right.data() : block.outRight.data() };
        clapabi::AudioBuffer input{ in, nullptr, 2, 0, 0 };
        clapabi::AudioBuffer output{ out, nullptr, 2, 0, 0 };
        EventList none;
        // Without events an empty list is passed, never null. The same object also collects what
        // the plug-in sends back.
        auto& list = events != nullptr ? *events : none;
        const auto data = processCall (frames, &input, &output, &list.in, &list.out, steadyTime);
        host.inAudioCall = true;
        const auto status = plugin->process (plugin, &data);
        host.inAudioCall = false;
        // Moves on by the frames passed whatever the status, so the next block follows without a
        // gap; tests also use it as their signal position.
        steadyTime += frames;
        return status;
    }

    clapabi::Id paramId (uint32_t index) const
    {
        clapabi::ParamInfo info{};
        return params->getInfo (plugin, index, &info) ? info.id : clapabi::invalidId;
    }

    // Compares the displayed name, not the id string, and takes the first match.
    clapabi::Id paramIdNamed (const std::string& name) const
    {
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clapabi::ParamInfo info{};
            if (params->getInfo (plugin, i, &info) && name == info.name)
                return info.id;
        }
        return clapabi::invalidId;
    }

    double value (clapabi::Id id) const
    {
        // An unlikely number that remains if getValue fails without writing, so the failure stands
        // out in a comparison.
        double v = -12345.0;
        params->getValue (plugin, id, &v);
        return v;
    }

    std::string text (clapabi::Id id, double v) const
    {
        char buffer[256]{};
        // The marker keeps a refused conversion apart from an empty text.
        return params->valueToText (plugin, id, v, buffer, sizeof (buffer)) ? std::string (buffer)
                                                                            : std::string ("<none>");
    }

    ClapTestHost& host;
    const clapabi::PluginFactory* factory = nullptr;
    const clapabi::Plugin* plugin = nullptr;
    const clapabi::PluginAudioPorts* ports = nullptr;
    const clapabi::PluginParams* params = nullptr;
    const clapabi::PluginState* state = nullptr;
    const clapabi::PluginLatency* latency = nullptr;
    const clapabi::PluginTail* tail = nullptr;
    const clapabi::PluginRender* render = nullptr;
    const clapabi::PluginGui* gui = nullptr;
    bool ready = false;
    bool active = false;
    bool processing = false;
    double sampleRate = 0.0;
    int64_t steadyTime = 0;
};

// Streams over a byte vector that move at most chunk bytes per call.
struct MemoryStreams
{
    // Both streams hold a pointer to this object, so it must stay where it was built; a copy's
    // callbacks would still work on the original.
    explicit MemoryStreams (size_t chunkSize) : chunk (chunkSize)
    {
        out.context = this;
        out.write = [] (const clapabi::OutputStream* s, const void* data, uint64_t size) -> int64_t
        {
            auto& me = *static_cast<MemoryStreams*> (s->context);
            // Takes less than offered when size exceeds chunk, so the writer must loop: 20 bytes
            // with a chunk of 7 arrive as 7, 7 and 6.
            const auto n = std::min<uint64_t> (size, me.chunk);
            const auto* bytes = static_cast<const uint8_t*> (data);
            me.bytes.insert (me.bytes.end(), bytes, bytes + n);
            ++me.calls;
            return (int64_t)n;
        };
        in.context = this;
        in.read = [] (const clapabi::InputStream* s, void* data, uint64_t size) -> int64_t
        {
            auto& me = *static_cast<MemoryStreams*> (s->context);
            if (me.failReads)
                return -1;
            // Limited by the request, the chunk and what is left: 10 stored bytes with a chunk of
            // 7 are read as 7, 3 and then 0, which means the end of the stream.
            const auto n =
                std::min<uint64_t> ({ size, (uint64_t)me.chunk, (uint64_t)(me.bytes.size() - me.readPosition) });
            // Skips the copy at the end, where an empty vector's data pointer may be null.
            if (n > 0)
                std::memcpy (data, me.bytes.data() + me.readPosition, n);
            me.readPosition += n;
            ++me.calls;
            return (int64_t)n;
        };
    }

    // Must be above zero, or writes would make no progress and reads would look like the end of
    // the stream.
    size_t chunk;
    std::vector<uint8_t> bytes;
    size_t readPosition = 0;
    // Counts reads and writes together, including a last read that returns 0 but not reads failed
    // through failReads.
    int calls = 0;
    bool failReads = false;
    clapabi::OutputStream out{};
    clapabi::InputStream in{};
};
} // namespace hosttest
