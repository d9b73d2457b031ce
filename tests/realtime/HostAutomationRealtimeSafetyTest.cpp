// Host automation delivered inside the audio call, through the VST3 wrapper's path and the CLAP layer's process,
// under RealtimeSanitizer.
#include "clap/ClapPlugin.h"
#include "host/ClapTestHost.h"
#include "plugin/KestruneAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
// A feature list ends with a null pointer, so this one is empty. It has static storage because the
// descriptor points into it.
const char* const noFeatures[] = { nullptr };
const clapabi::PluginDescriptor descriptor{ clapabi::abiVersion, "test", "test", "", "", "", "", "1", "", noFeatures };

// One automation point. The value is normalised from 0 to 1, and the pointer refers to a parameter
// the processor owns.
struct Change
{
    juce::AudioProcessorParameter* parameter;
    float normalised;
};

// The listener calls JUCE makes under its suppressed listener lock, made here without it so that the
// sanitizer checks them.
void notifyOurListeners (KestruneAudioProcessor& p, const Change& c, juce::AudioProcessorListener* wrapper)
    [[clang::nonblocking]]
{
    // The cast is unchecked, so only parameters derived from RangedAudioParameter may be put in a
    // Change.
    const auto* ranged = static_cast<const juce::RangedAudioParameter*> (c.parameter);
    const auto plain = ranged->convertFrom0to1 (c.normalised);
    // The two listeners take different units: this one gets the value in the parameter's own
    // range, the wrapper below the normalised one.
    static_cast<juce::AudioProcessorValueTreeState::Listener&> (p).parameterChanged (ranged->getParameterID(), plain);
    // The VST3 path passes null here and so calls the processor's listener alone.
    if (wrapper != nullptr)
        wrapper->audioProcessorParameterChanged (&p, c.parameter->getParameterIndex(), c.normalised);
}

// What JUCE's VST3 wrapper does with the host's parameter queue before it renders the block.
void vst3Process (KestruneAudioProcessor& p, const std::vector<Change>& changes, juce::AudioBuffer<float>& buffer,
                  juce::MidiBuffer& midi) [[clang::nonblocking]]
{
    for (const auto& c : changes)
    {
        // An unchanged value is not set again, but the direct listener call below still runs for
        // it.
        if (c.parameter->getValue() != c.normalised)
            c.parameter->setValueNotifyingHost (c.normalised);
        notifyOurListeners (p, c, nullptr);
    }
    // Read after the changes are applied, so a bypass change in this queue already decides how
    // this same block is rendered.
    if (auto* bypass = p.getBypassParameter(); bypass != nullptr && bypass->getValue() >= 0.5f)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
}

int32_t clapProcess (const clapabi::Plugin* plugin, const clapabi::Process& data, KestruneAudioProcessor& p,
                     const std::vector<Change>& changes) [[clang::nonblocking]]
{
    // The plugin handles its events inside this call. The loop afterwards repeats the listener
    // calls for the same changes, this time with the CLAP layer as the second listener.
    const auto status = plugin->process (plugin, &data);
    auto* wrapper = static_cast<kestrune::clap::ClapPlugin*> (plugin->pluginData);
    for (const auto& c : changes)
        notifyOurListeners (p, c, wrapper);
    return status;
}

// An output list that keeps no copies, so that the host's side allocates nothing either.
struct CountingOutput
{
    CountingOutput()
    {
        // The list points back at this object, so a copied or moved instance would still count
        // into the old one.
        out.context = this;
        // The lambda captures nothing, which lets it become a plain function pointer; it finds its
        // object through context. Returning true reports the event as accepted.
        out.tryPush = [] (const clapabi::OutputEvents* l, const clapabi::EventHeader*)
        {
            ++static_cast<CountingOutput*> (l->context)->pushed;
            return true;
        };
    }
    clapabi::OutputEvents out{};
    int pushed = 0;
};

// Random values for a random handful of parameters, as automation lanes give them.
std::vector<Change> automation (juce::AudioProcessor& p, std::mt19937& rng)
{
    const auto& all = p.getParameters();
    // The upper bound is inclusive, hence the minus one, and the processor must have at least one
    // parameter.
    std::uniform_int_distribution<int> pick (0, all.size() - 1);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::vector<Change> changes;
    // Six draws give at most six changes: a draw of bypass is dropped, and the same parameter may
    // come twice, in which case the later value wins.
    for (int k = 0; k < 6; ++k)
    {
        auto* parameter = all[pick (rng)];
        // Bypass is left to its own lane below, so that most blocks run the chain.
        if (parameter != p.getBypassParameter())
            changes.push_back ({ parameter, u (rng) });
    }
    return changes;
}

void noise (juce::AudioBuffer<float>& b, int n, std::mt19937& rng)
{
    std::normal_distribution<float> x (0.0f, 0.3f);
    // Reuses the buffer's memory as long as n fits the size it was made with, 512 or 1024 samples
    // in the tests below.
    b.setSize (2, n, false, false, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, x (rng));
}

// Effects and amp on, so that the automation reaches every stage.
void switchEverythingOn (KestruneAudioProcessor& p)
{
    p.setAmpOn (true);
    p.setFxOn (true);
    // An id that does not exist is passed over here without failing the test.
    for (const auto* id : { "chorusOn", "delayOn", "revOn" })
        if (auto* param = p.parameters.getParameter (id))
            param->setValueNotifyingHost (1.0f);
}
} // namespace

TEST (HostAutomationRealtimeSafety, Vst3ParameterQueueInsideTheAudioCall)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KestruneAudioProcessor p;
    switchEverythingOn (p);
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    std::mt19937 rng (7);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int round = 0; round < 30; ++round)
    {
        // The host's audio thread is not the message thread; the timer runs between its rounds.
        std::thread audio (
            [&]
            {
                // The set-up prepares once, then 30 rounds of 16 blocks follow, 480 in all.
                for (int b = 0; b < 16; ++b)
                {
                    auto changes = automation (p, rng);
                    // Bypass changes only in the last block of a round. Round 1 turns it on there,
                    // and it stays on until the last block of round 2 turns it off.
                    if (b == 15)
                        changes.push_back ({ p.getBypassParameter(), (float)(round % 2) });
                    noise (buffer, 1 + (int)(rng() % 512), rng);
                    vst3Process (p, changes, buffer, midi);
                }
            });
        // The thread uses the generator, the buffer and the processor by reference with no lock of
        // its own, so it must end before the timer's work or the next round touches them.
        audio.join();
        p.timerCallback();
    }
    p.releaseResources();
}

TEST (HostAutomationRealtimeSafety, ClapParameterEventsInsideTheProcessCall)
{
    juce::ScopedJuceInitialiser_GUI gui;
    hosttest::ClapTestHost host;
    // The object is created with new and released through destroy at the end, so no smart pointer
    // may own it.
    const auto* plugin = (new kestrune::clap::ClapPlugin (host.clapHost(), &descriptor))->clapPlugin();
    ASSERT_TRUE (host.initPlugin (plugin));
    // A reference into the plugin, valid only until destroy.
    auto& processor = *static_cast<KestruneAudioProcessor*> (
        static_cast<kestrune::clap::ClapPlugin*> (plugin->pluginData)->audioProcessor());
    switchEverythingOn (processor);
    // The calls follow the CLAP life cycle: init, activate, start processing. The end of the test
    // undoes them in reverse order.
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));
    ASSERT_TRUE (plugin->startProcessing (plugin));

    std::mt19937 rng (11);
    juce::AudioBuffer<float> in (2, 1024), out (2, 1024);
    hosttest::EventList events;
    CountingOutput output;
    for (int round = 0; round < 30; ++round)
    {
        std::thread audio (
            [&]
            {
                for (int b = 0; b < 16; ++b)
                {
                    // Gives 1 to 1024 frames, so a block can be twice the maximum of 512 named at
                    // activation.
                    const auto frames = 1 + (uint32_t)(rng() % 1024);
                    noise (in, (int)frames, rng);
                    out.setSize (2, (int)frames, false, false, true);
                    events.clear();
                    uint32_t time = 0;
                    const auto changes = automation (processor, rng);
                    for (const auto& c : changes)
                    {
                        // CLAP wants events sorted by time and inside the block. With 100 frames
                        // and steps of 70 and 50, the times are 70 and then 99, because 120 is cut
                        // to the last frame.
                        time = std::min (frames - 1, time + (uint32_t)(rng() % 200));
                        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (c.parameter);
                        // CLAP events carry the value in the parameter's own range, while the
                        // change keeps it normalised.
                        events.addValue (time, kestrune::clap::ClapPlugin::paramIdFor (ranged->getParameterID()),
                                         ranged->convertFrom0to1 (c.normalised));
                    }
                    // The pointers are taken after the resize, which could have moved the samples.
                    // The arrays must outlive the process call, since the CLAP buffers only point
                    // at them.
                    float* ins[2] = { in.getWritePointer (0), in.getWritePointer (1) };
                    float* outs[2] = { out.getWritePointer (0), out.getWritePointer (1) };
                    clapabi::AudioBuffer inputs{ ins, nullptr, 2, 0, 0 };
                    clapabi::AudioBuffer outputs{ outs, nullptr, 2, 0, 0 };
                    const auto data = hosttest::processCall (frames, &inputs, &outputs, &events.in, &output.out);
                    EXPECT_EQ (clapProcess (plugin, data, processor, changes), clapabi::processContinue);
                }
            });
        audio.join();
        // The host's and the processor's work outside the audio call runs here, once the audio
        // thread has ended.
        host.pump (plugin);
        processor.timerCallback();
    }
    // Processing must stop before deactivation, and both come before destroy, after which neither
    // plugin nor processor may be used.
    plugin->stopProcessing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
}
