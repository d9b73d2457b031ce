// Cost of each reverb mode per second of 48 kHz stereo audio, against JUCE's reverb in the same run.
#include "RestartWorstBlock.h"
#include "dsp/ReverbHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int secondOfAudio = 48000;

// Both tables are indexed by the mode number, so their order must agree, and the ranges registered
// at the end must not run past index 5.
const float decays[6] = { 2.0f, 3.5f, 0.8f, 1.3f, 3.0f, 2.6f };
const char* const modeNames[6] = { "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring" };

struct Signal
{
    std::vector<float> left, right;
    Signal() : left (secondOfAudio), right (secondOfAudio)
    {
        // The fixed seed gives every run the same noise; the unsigned multiply wraps modulo 2^32
        // by definition.
        uint32_t x = 1;
        for (int i = 0; i < secondOfAudio; ++i)
        {
            x = x * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly and map to -0.25 up to just under 0.25. The
            // first x is 1015568748, which gives 3967065 after the shift, 0.236 after the division
            // and a sample of about -0.132.
            left[(size_t)i] = ((float)(x >> 8) / 16777216.0f - 0.5f) * 0.5f;
            x = x * 1664525u + 1013904223u;
            right[(size_t)i] = ((float)(x >> 8) / 16777216.0f - 0.5f) * 0.5f;
        }
    }
};

const Signal& signal()
{
    // Built on the first call. The callers that time their work copy from it beforehand, so its
    // construction stays out of the measurements.
    static const Signal s;
    return s;
}

void runPeer (juce::Reverb& reverb, std::vector<float>& l, std::vector<float>& r)
{
    // 48000 is not a multiple of 512: 93 full blocks are followed by one of 384 samples, which the
    // min keeps inside the buffers.
    for (int o = 0; o < secondOfAudio; o += block)
        reverb.processStereo (l.data() + o, r.data() + o, std::min (block, secondOfAudio - o));
}

// The right input comes from inRight, apart from r, so a caller reloads l between runs but need
// not reload r.
void runHost (kestrune::dsp::ReverbHost& host, int mode, std::vector<float>& l, std::vector<float>& r,
              const std::vector<float>& inRight)
{
    for (int o = 0; o < secondOfAudio; o += block)
        host.process (l.data() + o, r.data() + o, inRight.data() + o, std::min (block, secondOfAudio - o), mode,
                      decays[mode]);
}

void setUpPeer (juce::Reverb& reverb)
{
    reverb.setSampleRate (rate);
    juce::Reverb::Parameters p;
    p.roomSize = 0.8f;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    reverb.setParameters (p);
}

// Seconds JUCE's reverb takes for one second of stereo audio, best of several runs.
double peerSeconds()
{
    // Measured once per process and then shared, so every mode is divided by the same figure.
    static const double seconds = []
    {
        juce::Reverb reverb;
        setUpPeer (reverb);
        std::vector<float> l, r;
        double best = 1.0e9;
        for (int run = 0; run < 20; ++run)
        {
            // processStereo overwrites its buffers, so both are reloaded before the clock starts.
            // The reverb itself keeps its state across the runs.
            l = signal().left;
            r = signal().right;
            const auto t0 = std::chrono::steady_clock::now();
            runPeer (reverb, l, r);
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

void juceReverbPerSecond (benchmark::State& state)
{
    juce::Reverb reverb;
    setUpPeer (reverb);
    std::vector<float> l (secondOfAudio), r (secondOfAudio);
    for (auto _ : state)
    {
        state.PauseTiming();
        l = signal().left;
        r = signal().right;
        state.ResumeTiming();
        runPeer (reverb, l, r);
        benchmark::DoNotOptimize (l.data());
    }
    state.SetLabel ("juce::Reverb");
}

void reverbModePerSecond (benchmark::State& state)
{
    const auto mode = (int)state.range (0);
    auto host = std::make_unique<kestrune::dsp::ReverbHost>();
    // Prepared once, so later iterations start with the state left by earlier ones.
    host->prepare (rate, mode, decays[mode]);
    std::vector<float> l (secondOfAudio), r (secondOfAudio);
    double best = 1.0e9;
    for (auto _ : state)
    {
        state.PauseTiming();
        l = signal().left;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        runHost (*host, mode, l, r, signal().right);
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize (l.data());
    }
    // The first peerSeconds() call does its 20 runs here, after the timed loop. Both figures are
    // best wall times for one second of audio: 0.004 s against 0.002 s gives a ratio of 2 and 0.4
    // percent.
    state.counters["xJuceReverb"] = best / peerSeconds();
    state.counters["cpuPercent"] = best * 100.0;
    state.SetLabel (modeNames[mode]);
}

// One reverb mode reset as at a transport start.
double reverbWorstBlockSeconds (int mode, bool restarting)
{
    using namespace kestrune::bench;
    // Each call has its own host, so the restarting and steady runs share no state.
    auto host = std::make_unique<kestrune::dsp::ReverbHost>();
    host->prepare (restartRate, mode, decays[mode]);
    std::vector<float> l (restartBlock), r (restartBlock);
    return worstBlockSeconds (
        restarting,
        [&] (int b)
        {
            for (int i = 0; i < restartBlock; ++i)
            {
                // The one-second signal repeats: block 375 starts at sample 48000, which wraps to
                // 0.
                l[(size_t)i] = signal().left[(size_t)((b * restartBlock + i) % secondOfAudio)];
                r[(size_t)i] = signal().right[(size_t)((b * restartBlock + i) % secondOfAudio)];
            }
        },
        [&] { host->reset(); },
        [&]
        {
            // r is both right input and output here, which works because the fill step reloads it
            // before each block.
            host->process (l.data(), r.data(), r.data(), restartBlock, mode, decays[mode]);
            benchmark::DoNotOptimize (l.data());
        });
}

void ReverbRestartWorstBlock192k (benchmark::State& state)
{
    const auto mode = (int)state.range (0);
    for (auto _ : state)
        kestrune::bench::reportRestart (state, reverbWorstBlockSeconds (mode, true),
                                        reverbWorstBlockSeconds (mode, false));
    state.SetLabel (modeNames[mode]);
}
} // namespace

BENCHMARK (juceReverbPerSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (reverbModePerSecond)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
// One iteration already renders two passes of eight seconds. The reported time covers both, so the
// counters carry the result.
BENCHMARK (ReverbRestartWorstBlock192k)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->Iterations (1);
