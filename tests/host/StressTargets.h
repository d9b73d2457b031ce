// One interface over the built VST3 bundle and the built CLAP module for the stress and bad-input tests.
#pragma once

#include "ClapInstance.h"
#include "ExpectedParams.h"
#include "HostedPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace hosttest
{
// Lets one test body drive a plug-in in either format: makeTarget builds the implementation and
// the test can work through StressTarget alone. Check isReady first, since process and the
// parameter and state calls assume a loaded plug-in, then start, send parameter changes, process,
// and stop at the end. Changes travel differently: Vst3Target sets the hosted parameters directly,
// while ClapTarget collects them in events, which the next process hands over and empties. State
// bytes are the plug-in's own on both sides, so Vst3Target unwraps and rewraps the host format
// around them.
enum class Format
{
    vst3,
    clap
};

// The text becomes part of GoogleTest case names, which allow letters, digits and underscores but
// no spaces or punctuation.
inline const char* formatName (Format f)
{
    return f == Format::vst3 ? "Vst3" : "Clap";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Format
// to give readable parameter values in failures.
inline void PrintTo (Format f, std::ostream* os)
{
    *os << formatName (f);
}

class StressTarget
{
public:
    virtual ~StressTarget() = default;

    virtual bool isReady() const = 0;
    virtual std::string loadError() const = 0;

    // Prepare (VST3, again without a release when running) or activate and start processing (CLAP, stopped first).
    virtual bool start (double rate, int maxBlock) = 0;
    // Has no effect when nothing is running, so a test may stop a target that is not started or
    // already stopped.
    virtual void stop() = 0;

    // Largest block process may be given under the current start: CLAP splits longer blocks itself.
    virtual int largestBlock() const = 0;

    // Runs one block in place; frames never exceeds largestBlock().
    virtual void process (float* left, float* right, int frames) = 0;

    // Normalised values for some parameters, applied from the next block on, at sample offsets where the format
    // carries them.
    virtual void automate (std::mt19937& random, int frames) = 0;

    // Every parameter to its default value.
    virtual void setDefaults() = 0;

    virtual std::vector<double> normalisedValues() const = 0;

    // One parameter found by its name: set to a normalised value from the next block on, or read normalised.
    virtual void setParameter (const juce::String& name, double normalised) = 0;
    // An unknown name gives NaN, which compares equal to nothing, so a misspelt name cannot pass
    // for a real value.
    virtual double parameterValue (const juce::String& name) const = 0;

    virtual std::vector<uint8_t> saveState() = 0;
    virtual void loadState (const std::vector<uint8_t>& bytes) = 0;

    // Lets the plug-in's main-thread work run.
    virtual void idle() = 0;
};

class Vst3Target : public StressTarget
{
public:
    // A failed load leaves plugin null and the reason in error; the constructor does not throw, so
    // the caller has to ask isReady.
    explicit Vst3Target (double rate = 48000.0) { plugin = loadVst3 (rate, 512, error); }

    // A test that leaves early through a failed ASSERT or a skip still gets its resources released
    // here, while plugin is alive.
    ~Vst3Target() override
    {
        if (plugin != nullptr && running)
            plugin->releaseResources();
    }

    bool isReady() const override { return plugin != nullptr && plugin->getParameters().size() > 0; }
    std::string loadError() const override { return error.toStdString(); }

    bool start (double rate, int maxBlock) override
    {
        // JUCE's host skips a prepare of a running plug-in whose recorded rate and size already match, so the new
        // size is recorded only by the prepare itself.
        if (! running)
            plugin->setPlayConfigDetails (2, 2, rate, maxBlock);
        plugin->prepareToPlay (rate, maxBlock);
        prepared = maxBlock;
        // The last argument keeps the existing allocation where it is large enough, so the smaller
        // setSize calls in process need no new memory after this one.
        buffer.setSize (2, maxBlock, false, false, true);
        running = true;
        return true;
    }

    void stop() override
    {
        if (running)
            plugin->releaseResources();
        running = false;
    }

    int largestBlock() const override { return prepared; }

    void process (float* left, float* right, int frames) override
    {
        // processBlock takes its length from the buffer, so the buffer must be exactly frames
        // long; a leftover longer size would make the plug-in run on stale samples.
        buffer.setSize (2, frames, false, false, true);
        buffer.copyFrom (0, 0, left, frames);
        buffer.copyFrom (1, 0, right, frames);
        plugin->processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), frames, left);
        std::copy_n (buffer.getReadPointer (1), frames, right);
    }

    void automate (std::mt19937& random, int) override
    {
        const auto& params = plugin->getParameters();
        std::uniform_int_distribution<int> count (0, 4);
        // Needs at least one parameter, which isReady checks; with none the upper bound would be
        // -1. The same index may be drawn twice, and then the later value stands.
        std::uniform_int_distribution<int> index (0, params.size() - 1);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (int n = count (random); n > 0; --n)
            params[index (random)]->setValue (value (random));
    }

    void setDefaults() override
    {
        // setValue does not call the parameter listeners, unlike setValueNotifyingHost.
        for (auto* p : plugin->getParameters())
            p->setValue (p->getDefaultValue());
    }

    std::vector<double> normalisedValues() const override
    {
        std::vector<double> values;
        for (auto* p : plugin->getParameters())
            values.push_back (p->getValue());
        return values;
    }

    void setParameter (const juce::String& name, double normalised) override
    {
        if (auto* p = find (name))
            p->setValue ((float)normalised);
    }

    double parameterValue (const juce::String& name) const override
    {
        const auto* p = find (name);
        return p != nullptr ? p->getValue() : std::numeric_limits<double>::quiet_NaN();
    }

    // The plug-in's own state bytes: the component state inside the host's wrapping, without the trailer JUCE's
    // plug-in side appends.
    std::vector<uint8_t> saveState() override
    {
        juce::MemoryBlock wrapped;
        plugin->getStateInformation (wrapped);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int)wrapped.getSize());
        if (xml == nullptr)
            return {};
        // Remembered for loadState, which takes component bytes alone and has to supply the
        // controller part itself. A later load therefore uses the controller text of the latest
        // save that had one, not necessarily that of the state being loaded.
        if (const auto* controller = xml->getChildByName ("IEditController"))
            controllerState = controller->getAllSubText();
        juce::MemoryBlock component;
        // MemoryBlock's text form is JUCE's own, not standard base 64, so it must be read and
        // written with this pair of methods.
        if (const auto* c = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (c->getAllSubText());
        return withoutJuceTrailer (component);
    }

    // Hands the bytes to the plug-in as its component state, wrapped as JUCE's host stores it.
    void loadState (const std::vector<uint8_t>& bytes) override
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")
            ->addTextElement (juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding());
        // Before the first save there is no controller text, and the state then goes out with the
        // component alone.
        if (controllerState.isNotEmpty())
            state.createNewChildElement ("IEditController")->addTextElement (controllerState);
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (state, wrapped);
        plugin->setStateInformation (wrapped.getData(), (int)wrapped.getSize());
    }

    // Dispatches messages for about a millisecond, so it has to be called on the message thread.
    void idle() override { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;

private:
    // Names are asked for at 64 characters at most, and the first match wins if two parameters
    // share a name.
    juce::AudioProcessorParameter* find (const juce::String& name) const
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }

    // Reads the trailer from the end: the id text, before it an 8-byte length, before that the
    // private data and 8 more bytes. With a length of 40, a block of 1000 bytes loses 40 + 15 + 16
    // = 71 and 929 remain. A block without the id comes back whole.
    static std::vector<uint8_t> withoutJuceTrailer (const juce::MemoryBlock& block)
    {
        static constexpr char id[] = "JUCEPrivateData";
        // Leaves out the terminating zero, which gives 15.
        constexpr size_t idLength = sizeof (id) - 1;
        const auto* bytes = static_cast<const uint8_t*> (block.getData());
        auto size = block.getSize();
        // The size test comes first: below 31 bytes the unsigned subtractions that follow could
        // wrap round and read outside the block.
        if (size >= idLength + 16 && std::memcmp (bytes + size - idLength, id, idLength) == 0)
        {
            uint64_t privateSize = 0;
            std::memcpy (&privateSize, bytes + size - idLength - 8, 8);
            // A length larger than the bytes in front of it cannot belong to a real trailer, so
            // the block is then left whole.
            if (privateSize <= size - idLength - 16)
                size -= (size_t)privateSize + idLength + 16;
        }
        return { bytes, bytes + size };
    }

    juce::String error;
    juce::String controllerState;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int prepared = 0;
    bool running = false;
};

class ClapTarget : public StressTarget
{
public:
    ClapTarget() : clap (host)
    {
        if (! clap.ready)
            return;
        for (uint32_t i = 0; i < clap.params->count (clap.plugin); ++i)
        {
            clapabi::ParamInfo info{};
            // A parameter whose info cannot be read is left out, so a position in infos may differ
            // from the plug-in's own index; events and reads go by id instead.
            if (clap.params->getInfo (clap.plugin, i, &info))
                infos.push_back (info);
        }
    }

    bool isReady() const override { return clap.ready && ! infos.empty(); }
    std::string loadError() const override { return ClapModule::get().error; }

    bool start (double rate, int maxBlock) override
    {
        // CLAP allows activation only from the inactive state, so a running plug-in is taken down
        // first.
        stop();
        if (! clap.activate (rate, (uint32_t)maxBlock))
            return false;
        return clap.startProcessing();
    }

    void stop() override
    {
        // The two flags are tested separately so that a plug-in that was activated but did not
        // start processing is still deactivated. Processing has to end before deactivation.
        if (clap.processing)
            clap.stopProcessing();
        if (clap.active)
            clap.deactivate();
    }

    // Independent of the maxBlock given to start, and equal to the initial size of block, so
    // process need not grow its buffers within this limit.
    int largestBlock() const override { return 8192; }

    void process (float* left, float* right, int frames) override
    {
        if ((int)block.left.size() < frames)
            block = StereoBlock ((uint32_t)frames);
        std::copy_n (left, frames, block.left.data());
        std::copy_n (right, frames, block.right.data());
        // Alternate between separate and shared input and output memory.
        const bool inPlace = (blockCount++ % 3) == 0;
        clap.process (block, (uint32_t)frames, &events, inPlace);
        // Without this the same events would be sent again with the next block.
        events.clear();
        // Blocks 0, 3, 6 and so on ran in place and left their result in the input arrays; the two
        // blocks after each of them wrote to the separate output arrays.
        std::copy_n (inPlace ? block.left.data() : block.outLeft.data(), frames, left);
        std::copy_n (inPlace ? block.right.data() : block.outRight.data(), frames, right);
    }

    // Value events at sorted random offsets; now and then a value outside the range or not a number, as a careless
    // host might send.
    void automate (std::mt19937& random, int frames) override
    {
        std::uniform_int_distribution<int> count (0, 6);
        std::uniform_int_distribution<size_t> index (0, infos.size() - 1);
        // The last valid offset is frames - 1; the max keeps an empty block from giving a negative
        // bound.
        std::uniform_int_distribution<uint32_t> offset (0, (uint32_t)std::max (0, frames - 1));
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::vector<uint32_t> times;
        for (int n = count (random); n > 0; --n)
            times.push_back (offset (random));
        // CLAP requires the events of a block in time order.
        std::sort (times.begin(), times.end());
        for (const auto t : times)
        {
            const auto& info = infos[index (random)];
            const auto oddity = unit (random);
            double v = info.minValue + unit (random) * (info.maxValue - info.minValue);
            if ((info.flags & clapabi::paramIsStepped) != 0)
                v = std::round (v);
            // Two draws in a hundred give each kind of odd value: 0.01 gives NaN, 0.03 the maximum
            // plus 1000, 0.05 the minimum minus 1000. This follows the rounding, so it also
            // replaces stepped values.
            if (oddity < 0.02)
                v = std::numeric_limits<double>::quiet_NaN();
            else if (oddity < 0.04)
                v = info.maxValue + 1000.0;
            else if (oddity < 0.06)
                v = info.minValue - 1000.0;
            events.addValue (t, info.id, v);
        }
    }

    // A running plug-in takes the values with the next block, ahead of any automation; an inactive one at once.
    void setDefaults() override
    {
        if (clap.processing)
        {
            std::vector<std::vector<uint8_t>> queued;
            queued.swap (events.events);
            for (const auto& info : infos)
                events.addValue (0, info.id, info.defaultValue);
            // The defaults sit at offset 0, so putting the older events behind them keeps the list
            // sorted: queued offsets 5 and 40 become 0, 0, ..., 5, 40. A queued event at offset 0
            // still comes after the default and overrides it.
            events.events.insert (events.events.end(), queued.begin(), queued.end());
            return;
        }
        EventList list;
        for (const auto& info : infos)
            list.addValue (0, info.id, info.defaultValue);
        clap.params->flush (clap.plugin, &list.in, &list.out);
    }

    std::vector<double> normalisedValues() const override
    {
        std::vector<double> values;
        // Maps the plain range to 0 to 1: in a range of -60 to 12, a value of -24 gives 36 / 72 =
        // 0.5.
        for (const auto& info : infos)
            values.push_back ((clap.value (info.id) - info.minValue) / (info.maxValue - info.minValue));
        return values;
    }

    void setParameter (const juce::String& name, double normalised) override
    {
        if (const auto* info = find (name))
        {
            auto v = info->minValue + normalised * (info->maxValue - info->minValue);
            if ((info->flags & clapabi::paramIsStepped) != 0)
                v = std::round (v);
            // Appended at offset 0, so call this before automate for the same block to keep the
            // list sorted. parameterValue does not see the change until a block has carried it.
            events.addValue (0, info->id, v);
        }
    }

    double parameterValue (const juce::String& name) const override
    {
        const auto* info = find (name);
        return info != nullptr ? (clap.value (info->id) - info->minValue) / (info->maxValue - info->minValue)
                               : std::numeric_limits<double>::quiet_NaN();
    }

    std::vector<uint8_t> saveState() override
    {
        MemoryStreams streams (1u << 16);
        clap.state->save (clap.plugin, &streams.out);
        return streams.bytes;
    }

    void loadState (const std::vector<uint8_t>& bytes) override
    {
        MemoryStreams streams (1u << 16);
        streams.bytes = bytes;
        clap.state->load (clap.plugin, &streams.in);
    }

    void idle() override { host.pump (clap.plugin); }

    // Must be declared before clap, which is constructed from it and destroyed before it.
    ClapTestHost host;
    ClapInstance clap;

private:
    const clapabi::ParamInfo* find (const juce::String& name) const
    {
        for (const auto& info : infos)
            if (name == info.name)
                return &info;
        return nullptr;
    }

    std::vector<clapabi::ParamInfo> infos;
    StereoBlock block{ 8192 };
    EventList events;
    // Runs on across restarts, so the in-place pattern does not begin again with start.
    int blockCount = 0;
};

inline std::unique_ptr<StressTarget> makeTarget (Format f)
{
    if (f == Format::vst3)
        return std::make_unique<Vst3Target>();
    return std::make_unique<ClapTarget>();
}
} // namespace hosttest
