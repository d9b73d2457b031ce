// Switching the power amp on through a loaded state: restart request, latency 31 after re-activation,
// and the offline render mode reaching the amp (it oversamples 32 times instead of 16).
#include "ClapInstance.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace hosttest;
constexpr uint32_t frames = 256;
constexpr double rate = 48000.0;

// A saved state of a fresh instance with the live sound's power amp switched on.
std::vector<uint8_t> stateWithAmpOn (ClapTestHost& host)
{
    // The state is edited as text, so no parameter has to be set on the instance. An empty result
    // means that saving failed or the switch was not found, and both tests assert against it.
    ClapInstance source (host);
    MemoryStreams saved (size_t{ 1 } << 20);
    if (! source.ready || ! source.state->save (source.plugin, &saved.out))
        return {};
    std::string text (saved.bytes.begin(), saved.bytes.end());
    // Finds the first match only, so the order of sections in the saved text decides which switch
    // is turned on.
    const auto at = text.find ("ampOn = false");
    if (at == std::string::npos)
        return {};
    // 13 is the length of "ampOn = false"; the text becomes one character shorter.
    text.replace (at, 13, "ampOn = true");
    return { text.begin(), text.end() };
}

bool load (ClapInstance& clap, const std::vector<uint8_t>& bytes)
{
    MemoryStreams in (bytes.size());
    in.bytes = bytes;
    return clap.state->load (clap.plugin, &in.in);
}

// Feeds one continuous signal and returns the left output only, 256 samples a block. The instance
// must already be active and processing.
std::vector<float> render (ClapInstance& clap, int blocks)
{
    std::vector<float> out;
    StereoBlock block (frames);
    int64_t time = 0;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, (int)frames);
        fillTestSignal (buffer, (int)time, rate);
        // Moves the signal's position on, so that each block continues where the last one ended.
        time += frames;
        for (uint32_t i = 0; i < frames; ++i)
        {
            block.left[i] = buffer.getSample (0, (int)i);
            block.right[i] = buffer.getSample (1, (int)i);
        }
        clap.process (block, frames);
        out.insert (out.end(), block.outLeft.begin(), block.outLeft.end());
    }
    return out;
}
} // namespace

TEST (ClapAmp, AmpSwitchedOnByAStateAsksForARestartAndReportsLatencyOnReactivation)
{
    ClapTestHost host;
    const auto ampOn = stateWithAmpOn (host);
    ASSERT_FALSE (ampOn.empty()) << "the saved state names no power-amp switch";

    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    ASSERT_TRUE (clap.activate (rate, frames));
    ASSERT_TRUE (clap.startProcessing());
    render (clap, 4);
    // With the amp still off there is no latency, which makes the 31 below a result of the loaded
    // state.
    EXPECT_EQ (clap.latency->get (clap.plugin), 0u);

    const int restartsBefore = host.restartRequests;
    ASSERT_TRUE (load (clap, ampOn));
    EXPECT_GT (host.restartRequests, restartsBefore);

    // CLAP lets the latency change only during activation, so the plug-in is stopped, deactivated
    // and activated again before it is read.
    clap.stopProcessing();
    clap.deactivate();
    ASSERT_TRUE (clap.activate (rate, frames));
    EXPECT_EQ (clap.latency->get (clap.plugin), 31u);
    EXPECT_FALSE (host.latencyChangedOutsideActivate);
}

TEST (ClapAmp, OfflineRenderModeReachesThePowerAmp)
{
    ClapTestHost host;
    const auto ampOn = stateWithAmpOn (host);
    ASSERT_FALSE (ampOn.empty());

    ClapInstance realtime (host), offline (host);
    ASSERT_TRUE (realtime.ready && offline.ready);
    // The mode is set before the state is loaded and the plug-in activated; everything after this
    // is the same for both instances.
    ASSERT_TRUE (offline.render->set (offline.plugin, clapabi::renderOffline));
    for (auto* clap : { &realtime, &offline })
    {
        ASSERT_TRUE (load (*clap, ampOn));
        ASSERT_TRUE (clap->activate (rate, frames));
        ASSERT_TRUE (clap->startProcessing());
    }

    const auto a = render (realtime, 40);
    const auto b = render (offline, 40);
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (a[i]) && std::isfinite (b[i]));
        difference += std::abs ((double)a[i] - b[i]);
        level += std::abs ((double)a[i]);
    }
    // Rules out silence, which would bring the threshold below down to zero.
    EXPECT_GT (level, 0.0);
    // The limit scales with the signal: a summed level of 1000 needs a summed difference above
    // 0.001.
    EXPECT_GT (difference, 1.0e-6 * level) << "offline rendering used the real-time oversampling";
}
