// Cost of the power-amp stage on 48 kHz stereo, against a JUCE 16x oversampled tanh floor in the same rounds.
#include "BlockSignal.h"
#include "BlockStats.h"
#include "TanhFloor.h"
#include "dsp/PowerAmp.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;
// Integer division turns 187.5 into 187, so a round covers 47872 samples, slightly less than a
// full second.
constexpr int blocksPerSecond = (int)rate / block;

// Interleaved rounds of one second each: the stage, then the floor, timed per block in thread CPU.
void stageAgainstFloor (benchmark::State& state, int quality)
{
    // Half-scale sines, 110 Hz on channel 0 and 117 Hz on channel 1, so the two channels are not
    // copies of each other.
    kestrune::bench::BlockSignal signal (
        block, blocksPerSecond,
        [] (int ch, size_t i) { return 0.5f * (float)std::sin (2.0 * M_PI * (110.0 + 7.0 * ch) * (double)i / rate); });
    kestrune::dsp::PowerAmp amp;
    amp.prepare (rate, block, 2);
    kestrune::bench::TanhFloor floorReference (block);
    // Fields not assigned here keep their defaults. quality comes from the two wrappers below,
    // where 0 is reported as 16x and 3 as 32x.
    kestrune::dsp::PowerAmpSettings settings;
    settings.drive = 7.0f;
    settings.presence = 5.0f;
    settings.tight = 3.0f;
    settings.quality = quality;

    float* ptrs[2] = {};
    const double period = block / rate;
    kestrune::bench::BlockStats stage (period, 1), floor (period, 1);
    for (auto _ : state)
    {
        // Kept apart from the running total because SetIterationTime needs the cost of this round
        // alone.
        kestrune::bench::BlockStats round (period, 1);
        for (int b = 0; b < blocksPerSecond; ++b)
            round.time ([&] { amp.process (signal.load (b, ptrs), 2, block, settings); });
        stage.append (round);
        // The floor is timed straight into its total, as its rounds do not enter the iteration
        // time. The signal load is timed on both sides.
        for (int b = 0; b < blocksPerSecond; ++b)
            floor.time (
                [&]
                { floorReference.process (juce::dsp::AudioBlock<float> (signal.load (b, ptrs), 2, (size_t)block)); });
        benchmark::DoNotOptimize (signal.work[0].data());
        // The mean percentage becomes a fraction of real time, about the CPU seconds per second of
        // audio: 4 % is reported as 0.04 s.
        state.SetIterationTime (round.summarise().meanPercent / 100.0);
    }
    const auto s = stage.summarise(), f = floor.summarise();
    // Set after the loop, so the counters describe all rounds together and not the last one.
    state.counters["core_pct"] = s.meanPercent;
    state.counters["p999_pct"] = s.p999Percent;
    state.counters["floor_core_pct"] = f.meanPercent;
    state.counters["floor_p999_pct"] = f.p999Percent;
    // Above 1 the stage costs more than the plain oversampled tanh, below 1 it costs less.
    state.counters["ratio_to_floor"] = s.meanPercent / f.meanPercent;
    std::printf ("power-amp stage %s, 48 kHz stereo, %d-sample blocks, thread CPU:\n"
                 "  stage mean %.2f %% of a core, worst %.1f %%, 99.9th %.1f %% of the period\n"
                 "  JUCE 16x Oversampling + tanh floor mean %.2f %%, worst %.1f %%, 99.9th %.1f %%\n"
                 "  ratio to the floor: mean %.2f, 99.9th %.2f\n",
                 quality == 0 ? "16x" : "32x", block, s.meanPercent, s.worstPercent, s.p999Percent, f.meanPercent,
                 f.worstPercent, f.p999Percent, s.meanPercent / f.meanPercent, s.p999Percent / f.p999Percent);
    std::fflush (stdout);
}

void PowerAmp16x (benchmark::State& state)
{
    stageAgainstFloor (state, 0);
}
void PowerAmp32x (benchmark::State& state)
{
    stageAgainstFloor (state, 3);
}

} // namespace

// Twelve rounds of 187 blocks give 2244 blocks, the six below 1122, so the 99.9th percentile rests
// on one to three blocks and is noisier than the mean.
BENCHMARK (PowerAmp16x)->UseManualTime()->Iterations (12);
BENCHMARK (PowerAmp32x)->UseManualTime()->Iterations (6);
