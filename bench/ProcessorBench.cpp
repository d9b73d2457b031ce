// Cost of the whole processor on 60 s of 48 kHz stereo guitar-like input in 128-sample blocks, beside a JUCE peer.
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr int seconds = 60;
constexpr int totalSamples = (int)rate * seconds;
constexpr double blockPeriod = block / rate;

using Clock = std::chrono::steady_clock;

// Plucked notes (a damped delay-line string) every 0.3 to 0.8 s, a little different per channel.
const juce::AudioBuffer<float>& guitarInput()
{
    static const juce::AudioBuffer<float> input = []
    {
        juce::AudioBuffer<float> b (2, totalSamples);
        b.clear();
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> note (40, 64);
        std::uniform_int_distribution<int> gap ((int)(0.3 * rate), (int)(0.8 * rate));
        std::vector<float> line;
        for (int start = 0; start < totalSamples; start += gap (rng))
        {
            const double hz = 440.0 * std::pow (2.0, (note (rng) - 69) / 12.0);
            line.assign ((size_t)std::max (2.0, rate / hz), 0.0f);
            for (auto& v : line)
                v = unit (rng);
            const int length = std::min (totalSamples - start, (int)(1.5 * rate));
            size_t k = 0;
            for (int i = 0; i < length; ++i)
            {
                const auto next = (k + 1) % line.size();
                const float y = line[k];
                line[k] = 0.996f * 0.5f * (line[k] + line[next]);
                k = next;
                b.addSample (0, start + i, 0.3f * y);
                b.addSample (1, start + i, 0.28f * y);
            }
        }
        return b;
    }();
    return input;
}

std::vector<float> syntheticIr (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> ir ((size_t)length);
    for (int i = 0; i < length; ++i)
        ir[(size_t)i] = unit (rng) * std::exp (-6.0f * (float)i / (float)length);
    ir[0] = 1.0f;
    return ir;
}

// Loads an IR into a slot as the editor's file load does: read, record the source, prepare.
void loadUserIr (KestruneAudioProcessor& p, int slot, const std::vector<float>& ir)
{
    juce::MemoryBlock wav;
    {
        juce::AudioBuffer<float> b (1, (int)ir.size());
        b.copyFrom (0, 0, ir.data(), (int)ir.size());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), rate, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    auto* reader = p.formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (wav, false));
    if (! p.loadIRFromReader (reader, slot))
        std::fprintf (stderr, "IR load failed\n");
    SlotSource source;
    source.status = SlotSource::ready;
    source.name = slot == 0 ? "bench I" : "bench II";
    p.slotSources[slot] = source;
    p.slotReady[slot] = true;
    p.prepareSlotIR (slot == 0);
}

void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

enum class Sound
{
    defaultSound,
    twoShortIrsAmp,
    twoLongIrsAmpEffects
};

std::unique_ptr<KestruneAudioProcessor> makeProcessor (Sound sound)
{
    auto p = std::make_unique<KestruneAudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    if (sound == Sound::defaultSound)
    {
        // The factory default: slot I's fallback IR with its high-pass, amp and effects off.
        p->loadFallbackDefaultIR();
        setParam (*p, "hpfOnA", 1.0f);
        return p;
    }

    const int length = sound == Sound::twoShortIrsAmp ? (int)(0.5 * rate) : (int)(4.0 * rate);
    loadUserIr (*p, 0, syntheticIr (length, 1));
    loadUserIr (*p, 1, syntheticIr (length, 2));
    p->setTwoIRs (true);
    setParam (*p, "mixAB", 50.0f);
    p->setAmpOn (true);
    if (sound == Sound::twoLongIrsAmpEffects)
    {
        p->setFxOn (true);
        for (const auto* id : { "chorusOn", "delayOn", "revOn" })
            setParam (*p, id, 1.0f);
    }
    return p;
}

// A peer of the same IR work: JUCE's convolution, one stereo convolver per IR, summed.
struct JucePeer
{
    juce::dsp::Convolution convolutions[2]{ juce::dsp::Convolution (juce::dsp::Convolution::NonUniform{ block }),
                                            juce::dsp::Convolution (juce::dsp::Convolution::NonUniform{ block }) };
    juce::AudioBuffer<float> second{ 2, block };
    int count = 2;

    JucePeer (int length, int irCount) : count (irCount)
    {
        const juce::dsp::ProcessSpec spec{ rate, (juce::uint32)block, 2 };
        for (int k = 0; k < count; ++k)
        {
            convolutions[k].prepare (spec);
            const auto ir = syntheticIr (length, (unsigned)k + 1);
            juce::AudioBuffer<float> b (1, length);
            b.copyFrom (0, 0, ir.data(), length);
            convolutions[k].loadImpulseResponse (std::move (b), rate, juce::dsp::Convolution::Stereo::no,
                                                 juce::dsp::Convolution::Trim::no,
                                                 juce::dsp::Convolution::Normalise::no);
        }
        // The IRs are installed by a background thread; wait for both.
        juce::AudioBuffer<float> silent (2, block);
        for (int tries = 0; tries < 2000; ++tries)
        {
            silent.clear();
            juce::dsp::AudioBlock<float> io (silent);
            for (auto& c : convolutions)
                c.process (juce::dsp::ProcessContextReplacing<float> (io));
            if (convolutions[0].getCurrentIRSize() == length &&
                (count < 2 || convolutions[1].getCurrentIRSize() == length))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    void process (juce::AudioBuffer<float>& b)
    {
        if (count < 2)
        {
            juce::dsp::AudioBlock<float> io (b);
            convolutions[0].process (juce::dsp::ProcessContextReplacing<float> (io));
            return;
        }
        second.makeCopyOf (b, true);
        juce::dsp::AudioBlock<float> one (b), two (second);
        convolutions[0].process (juce::dsp::ProcessContextReplacing<float> (one));
        convolutions[1].process (juce::dsp::ProcessContextReplacing<float> (two));
        for (int c = 0; c < 2; ++c)
            b.addFrom (c, 0, second, c, 0, b.getNumSamples(), 1.0f);
    }
};

struct RunTimes
{
    double total = 0.0, worst = 0.0, worstAt = 0.0; // worstAt: seconds into the minute
    double p999 = 0.0;                              // 99.9th percentile block, less exposed to preemption
};

template <typename Process> RunTimes renderMinute (Process&& process)
{
    const auto& input = guitarInput();
    juce::AudioBuffer<float> b (2, block);
    RunTimes times;
    std::vector<double> blocks;
    blocks.reserve ((size_t)(totalSamples / block));
    for (int start = 0; start + block <= totalSamples; start += block)
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, input, c, start, block);
        const auto t0 = Clock::now();
        process (b);
        const auto dt = std::chrono::duration<double> (Clock::now() - t0).count();
        times.total += dt;
        blocks.push_back (dt);
        if (dt > times.worst)
        {
            times.worst = dt;
            times.worstAt = start / rate;
        }
    }
    benchmark::DoNotOptimize (b.getReadPointer (0));
    std::sort (blocks.begin(), blocks.end());
    if (! blocks.empty())
        times.p999 = blocks[std::min (blocks.size() - 1, (size_t)(0.999 * (double)blocks.size()))];
    return times;
}

void renderSound (benchmark::State& state, Sound sound, const char* label)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    guitarInput();
    for (auto _ : state)
    {
        auto processor = makeProcessor (sound);
        // The peer convolves what the slots play: the default sound's one prepared IR, or both IRs.
        const bool oneIr = sound == Sound::defaultSound;
        const int length = oneIr ? (int)processor->chain.slots[0].pendingIr[0].size()
                                 : (sound == Sound::twoShortIrsAmp ? (int)(0.5 * rate) : (int)(4.0 * rate));
        juce::MidiBuffer midi;
        const auto mine = renderMinute ([&] (juce::AudioBuffer<float>& b) { processor->processBlock (b, midi); });

        JucePeer peer (length, oneIr ? 1 : 2);
        const auto theirs = renderMinute ([&] (juce::AudioBuffer<float>& b) { peer.process (b); });

        state.SetIterationTime (mine.total);
        state.counters["core_percent"] = 100.0 * mine.total / seconds;
        state.counters["worst_block_percent"] = 100.0 * mine.worst / blockPeriod;
        state.counters["peer_core_percent"] = 100.0 * theirs.total / seconds;
        state.counters["peer_worst_block_percent"] = 100.0 * theirs.worst / blockPeriod;
        state.counters["ratio_to_peer"] = mine.total / theirs.total;
        state.counters["worst_block_at_s"] = mine.worstAt;
        state.counters["p999_block_percent"] = 100.0 * mine.p999 / blockPeriod;
        std::printf ("%s: %.2f %% of one core, worst block %.1f %% of the %.3f ms period (at %.1f s; 99.9th "
                     "percentile %.1f %%); JUCE convolution peer %.2f %% (worst %.1f %%), ratio %.2f\n",
                     label, 100.0 * mine.total / seconds, 100.0 * mine.worst / blockPeriod, 1000.0 * blockPeriod,
                     mine.worstAt, 100.0 * mine.p999 / blockPeriod, 100.0 * theirs.total / seconds,
                     100.0 * theirs.worst / blockPeriod, mine.total / theirs.total);
    }
}

void DefaultSound (benchmark::State& state)
{
    renderSound (state, Sound::defaultSound, "default sound");
}
void TwoShortIrsAmpOn (benchmark::State& state)
{
    renderSound (state, Sound::twoShortIrsAmp, "two 500 ms IRs, amp on");
}
void TwoLongIrsAmpAndEffectsOn (benchmark::State& state)
{
    renderSound (state, Sound::twoLongIrsAmpEffects, "two 4 s IRs, amp and all effects on");
}

} // namespace

BENCHMARK (DefaultSound)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (TwoShortIrsAmpOn)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (TwoLongIrsAmpAndEffectsOn)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
