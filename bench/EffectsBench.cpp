// Cost of one second of 48 kHz stereo through the chorus and the tempo delay, beside JUCE peers, and the
// worst block of a delay switched on again at 192 kHz.
#include "RestartWorstBlock.h"
#include "dsp/Chorus.h"
#include "dsp/TempoDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondSamples = 48000;

// One second of noise from a fixed seed, so each benchmark here that builds a Signal hears the
// same samples and the runs stay comparable.
struct Signal
{
    Signal() : left (secondSamples), right (secondSamples)
    {
        uint32_t seed = 3;
        for (int i = 0; i < secondSamples; ++i)
        {
            // A linear congruential step. The unsigned product wraps modulo 2^32, which is well
            // defined and is part of the generator.
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves a 24-bit integer; dividing it by 2^24 gives [0, 1),
            // and the offset centres it to [-0.5, 0.5). A shifted seed of 8388608, for example,
            // gives exactly 0.
            left[(size_t)i] = (float)((seed >> 8) * (1.0 / 16777216.0) - 0.5);
            right[(size_t)i] = 0.5f * left[(size_t)i];
        }
    }
    std::vector<float> left, right;
};

// Runs one second of audio through process(ptrs, n) in blocks, per benchmark iteration.
template <typename Process> void runSeconds (benchmark::State& state, Process&& process)
{
    // The source and both working copies are made ahead of the benchmark loop, so their cost is
    // not timed.
    Signal source;
    std::vector<float> left = source.left, right = source.right;
    for (auto _ : state)
    {
        for (int i = 0; i < secondSamples; i += blockSize)
        {
            float* ptrs[2] = { left.data() + i, right.data() + i };
            // 48000 is not a multiple of 512: after 93 full blocks, 384 samples remain, and the
            // minimum keeps that last block inside the vectors.
            process (ptrs, std::min (blockSize, secondSamples - i));
        }
        // Nothing else reads the processed samples, so without these two calls the optimiser would
        // be free to drop work whose results look unused.
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    // An item is one stereo frame, not one channel sample: 48000 per iteration.
    state.SetItemsProcessed (state.iterations() * secondSamples);
    state.SetLabel ("per second of stereo audio");
}

void ChorusOurs (benchmark::State& state)
{
    kestrune::dsp::Chorus chorus;
    chorus.prepare (rate, blockSize, 2);
    chorus.depthMs = 1.5f;
    chorus.mix = 0.5f;
    chorus.updateParameters();
    chorus.reset();
    runSeconds (state, [&] (float** ptrs, int n) { chorus.process (ptrs, 2, n); });
}

void ChorusJucePeer (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    // The spec is sample rate, largest block and channel count. runSeconds hands over at most
    // blockSize frames, so the promised maximum holds.
    chorus.prepare ({ rate, (juce::uint32)blockSize, 2 });
    chorus.setRate (0.7f);
    chorus.setDepth (0.2f);
    chorus.setCentreDelay (8.0f);
    chorus.setFeedback (0.0f);
    chorus.setMix (0.5f);
    runSeconds (state,
                [&] (float** ptrs, int n)
                {
                    // AudioBlock just refers to the channel pointers, so the replacing context
                    // writes the result straight back into runSeconds' vectors.
                    juce::dsp::AudioBlock<float> block (ptrs, 2, (size_t)n);
                    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}

// Set up as the effects rack does.
void configureLikeTheRack (kestrune::dsp::TempoDelay& delay, double sampleRate, int block)
{
    // Rate and block are arguments because DelayOurs runs at 48 kHz while the restart measurement
    // uses restartRate and restartBlock. Times are given in milliseconds, so the same settings fit
    // both.
    delay.prepare (sampleRate, block, 2);
    delay.setDampingHz (4155.8179f);
    delay.setStereoOffsetMs (10.0f);
    delay.setWetGain (1.0f);
    delay.setTimeMs (350.0f);
    delay.setFeedback (0.35f);
}

void DelayOurs (benchmark::State& state)
{
    kestrune::dsp::TempoDelay delay;
    configureLikeTheRack (delay, rate, blockSize);
    runSeconds (state, [&] (float** ptrs, int n) { delay.process (ptrs, 2, n); });
}

// A delay of the same shape on JUCE's delay line: smoothed time, damped and saturated feedback,
// a second line for the stereo offset.
struct JuceDelayPeer
{
    // The constructor argument is the longest delay in samples. It must stay above the 16800 that
    // prepare sets, as the one below must stay above the 480 of the right channel.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> main{ 292808 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> offset{ 1496 };
    juce::SmoothedValue<float> time;
    float damp[2]{};
    // The one-pole coefficient 1 - exp(-2 pi f / rate) for the 4155.8 Hz damping of
    // configureLikeTheRack at 48 kHz. It has to be worked out again if either number changes.
    float dampCoef = 0.419575f;
    float feedback = 0.35f;

    void prepare()
    {
        main.prepare ({ rate, (juce::uint32)blockSize, 2 });
        offset.prepare ({ rate, (juce::uint32)blockSize, 2 });
        time.reset (rate, 0.15);
        // 350 ms at 48 kHz is 16800 samples, the time DelayOurs uses. Current and target are
        // equal, so no ramp runs, but process still pays for the smoother on each sample.
        time.setCurrentAndTargetValue (16800.0f);
    }

    void process (float** ptrs, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float d = time.getNextValue();
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = ptrs[ch][i];
                // The echo is read before the push because the sample written back depends on it.
                const float echo = main.popSample (ch, d);
                // Input plus scaled echo goes through a one-pole low-pass. damp holds the
                // unsaturated filter state of each channel between blocks.
                damp[ch] += (echo * feedback + x - damp[ch]) * dampCoef;
                // Dividing by the same 1.2 keeps the gain near 1 for quiet signals and bounds what
                // enters the line to about +/-0.83, so the feedback loop cannot grow without
                // limit.
                main.pushSample (ch, std::tanh (1.2f * damp[ch]) / 1.2f);
                offset.pushSample (ch, echo);
                // The echo was pushed just above, so a delay of 0 returns it at once on the left.
                // On the right, 480 samples put it 10 ms later, matching the stereo offset of our
                // delay.
                ptrs[ch][i] = x + offset.popSample (ch, ch == 0 ? 0.0f : 480.0f);
            }
        }
    }
};

void DelayJucePeer (benchmark::State& state)
{
    JuceDelayPeer delay;
    delay.prepare();
    runSeconds (state, [&] (float** ptrs, int n) { delay.process (ptrs, n); });
}

// A tempo delay switched off and on again (a reset inside the block, as the effects rack does).
double delayWorstBlockSeconds (bool restarting)
{
    using namespace kestrune::bench;
    kestrune::dsp::TempoDelay delay;
    configureLikeTheRack (delay, restartRate, restartBlock);
    Signal source;
    std::vector<float> left (restartBlock), right (restartBlock);
    float* ptrs[2] = { left.data(), right.data() };
    // Filling, resetting and processing are handed over as separate callbacks, so the fill and the
    // reset can be told apart from the processing call.
    return worstBlockSeconds (
        restarting,
        [&] (int b)
        {
            for (int i = 0; i < restartBlock; ++i)
            {
                // The modulo wraps the read position around the one-second source, so b may grow
                // past its end: position 48000 reads sample 0 again.
                left[(size_t)i] = source.left[(size_t)((b * restartBlock + i) % secondSamples)];
                right[(size_t)i] = source.right[(size_t)((b * restartBlock + i) % secondSamples)];
            }
        },
        [&] { delay.reset(); },
        [&]
        {
            delay.process (ptrs, 2, restartBlock);
            benchmark::DoNotOptimize (left.data());
        });
}

void DelayRestartWorstBlock192k (benchmark::State& state)
{
    // Each call builds and configures its own delay, so the restarting run and the steady run
    // share no state and may be evaluated in either order.
    for (auto _ : state)
        kestrune::bench::reportRestart (state, delayWorstBlockSeconds (true), delayWorstBlockSeconds (false));
}
} // namespace

BENCHMARK (ChorusOurs)->Unit (benchmark::kMicrosecond);
BENCHMARK (ChorusJucePeer)->Unit (benchmark::kMicrosecond);
BENCHMARK (DelayOurs)->Unit (benchmark::kMicrosecond);
BENCHMARK (DelayJucePeer)->Unit (benchmark::kMicrosecond);
// The count is fixed at three because each iteration already performs two complete worst-block
// searches.
BENCHMARK (DelayRestartWorstBlock192k)->Unit (benchmark::kMillisecond)->Iterations (3);
