// Cost of the power-amp stage per second of 48 kHz stereo, against a JUCE 16x oversampled tanh floor.
#include "dsp/PowerAmp.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int blocksPerSecond = (int)rate / block;

struct Signal
{
    std::vector<float> source[2], work[2];

    Signal()
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            source[ch].resize (block * (size_t)blocksPerSecond);
            for (size_t i = 0; i < source[ch].size(); ++i)
                source[ch][i] = 0.5f * (float)std::sin (2.0 * M_PI * (110.0 + 7.0 * ch) * (double)i / rate);
            work[ch].resize (block);
        }
    }

    float* const* load (int b, float** ptrs)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy_n (source[ch].data() + (size_t)b * block, block, work[ch].data());
            ptrs[ch] = work[ch].data();
        }
        return ptrs;
    }
};

class TanhFloor
{
public:
    TanhFloor() : oversampling (2, 4, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true)
    {
        oversampling.initProcessing (block);
    }

    void process (float* const* channels)
    {
        juce::dsp::AudioBlock<float> io (channels, 2, (size_t)block);
        auto up = oversampling.processSamplesUp (io);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            float* x = up.getChannelPointer (ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                x[i] = std::tanh (2.0f * x[i]);
        }
        oversampling.processSamplesDown (io);
    }

private:
    juce::dsp::Oversampling<float> oversampling;
};

// One iteration renders one second; the reported time is the stage's, the floor runs beside it.
void stageAgainstFloor (benchmark::State& state, int quality)
{
    Signal signal;
    kestrune::dsp::PowerAmp amp;
    amp.prepare (rate, block, 2);
    TanhFloor floorReference;
    kestrune::dsp::PowerAmpSettings settings;
    settings.drive = 7.0f;
    settings.presence = 5.0f;
    settings.tight = 3.0f;
    settings.quality = quality;

    float* ptrs[2] = {};
    using clock = std::chrono::steady_clock;
    double stageSeconds = 0.0, floorSeconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (int b = 0; b < blocksPerSecond; ++b)
            amp.process (signal.load (b, ptrs), 2, block, settings);
        const auto t1 = clock::now();
        for (int b = 0; b < blocksPerSecond; ++b)
            floorReference.process (signal.load (b, ptrs));
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (signal.work[0].data());

        const double stage = std::chrono::duration<double> (t1 - t0).count();
        stageSeconds += stage;
        floorSeconds += std::chrono::duration<double> (t2 - t1).count();
        state.SetIterationTime (stage);
    }
    const auto seconds = (double)state.iterations();
    state.counters["core_percent"] = 100.0 * stageSeconds / seconds;
    state.counters["floor_core_percent"] = 100.0 * floorSeconds / seconds;
    state.counters["ratio_to_floor"] = stageSeconds / floorSeconds;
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

BENCHMARK (PowerAmp16x)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (PowerAmp32x)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
