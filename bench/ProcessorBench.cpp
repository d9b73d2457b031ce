// Cost of the whole processor on stereo guitar-like input and of its prepare, beside JUCE peers in the same run.
#include "BlockStats.h"
#include "TanhFloor.h"
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr double rate = 48000.0; // of the input and of the user IRs
// 60 s at 48 kHz is 2880000 samples. A 15 s round at 96 kHz takes 1440000 of them, so there is
// room for the higher rate.
constexpr int totalSamples = (int)rate * 60;
constexpr int rounds = 3; // ours and the peer alternate round by round
constexpr double roundSeconds = 15.0;

using kestrune::bench::BlockStats;
using kestrune::bench::BlockSummary;
using kestrune::bench::TanhFloor;

// Plucked notes (a damped delay-line string) every 0.3 to 0.8 s, a little different per channel.
const juce::AudioBuffer<float>& guitarInput()
{
    // A function-local static, so the notes are computed on the first call and later calls return
    // the same buffer.
    static const juce::AudioBuffer<float> input = []
    {
        juce::AudioBuffer<float> b (2, totalSamples);
        b.clear();
        // The fixed seed repeats the same notes on each run with a given standard library, which
        // keeps results comparable.
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> note (40, 64);
        std::uniform_int_distribution<int> gap ((int)(0.3 * rate), (int)(0.8 * rate));
        std::vector<float> line;
        // Notes start 0.3 to 0.8 s apart but ring for up to 1.5 s, so they overlap; that is why
        // samples are added to the buffer and not assigned.
        for (int start = 0; start < totalSamples; start += gap (rng))
        {
            // Equal temperament with note 69 at 440 Hz: note 40 is about 82.4 Hz and note 64 about
            // 329.6 Hz.
            const double hz = 440.0 * std::pow (2.0, (note (rng) - 69) / 12.0);
            // The line holds one period, cut to whole samples: 48000 / 82.4 gives 582. The minimum
            // of 2 keeps each sample and its neighbour distinct.
            line.assign ((size_t)std::max (2.0, rate / hz), 0.0f);
            for (auto& v : line)
                v = unit (rng);
            // Notes near the end are cut short so that no sample is added past the buffer.
            const int length = std::min (totalSamples - start, (int)(1.5 * rate));
            size_t k = 0;
            for (int i = 0; i < length; ++i)
            {
                const auto next = (k + 1) % line.size();
                const float y = line[k];
                // Averaging with the next sample damps high notes of the noise faster than low
                // ones, and 0.996 makes the whole string fade. y is taken first, so the output is
                // the value before damping.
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

// Exponentially fading noise: the envelope ends near exp(-6) = 0.0025, about -52 dB. The length
// must be at least 1, because the first sample is written unconditionally.
std::vector<float> syntheticIr (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> ir ((size_t)length);
    for (int i = 0; i < length; ++i)
        ir[(size_t)i] = unit (rng) * std::exp (-6.0f * (float)i / (float)length);
    // A full-scale first sample acts as the direct sound; the noise after it stays below this
    // level.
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
        // The writer takes ownership of the output stream. Both are destroyed at the end of this
        // scope, which completes the WAV data in the memory block before the reader below opens
        // it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), rate, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    // false means the stream reads the block in place without a copy, so wav has to outlive the
    // use of the reader.
    auto* reader = p.formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (wav, false));
    if (! p.loadIRFromReader (reader, slot))
        std::fprintf (stderr, "IR load failed\n");
    SlotSource source;
    source.status = SlotSource::ready;
    source.name = slot == 0 ? "bench I" : "bench II";
    // The source and the ready flag are in place before prepareSlotIR is called, as the last step
    // of the load.
    p.slotSources[slot] = source;
    p.slotReady[slot] = true;
    // The argument is a flag for the first slot and not an index: slot 0 passes true, slot 1
    // false.
    p.prepareSlotIR (slot == 0);
}

void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    // value is in the parameter's own units, such as 50 for mixAB, and is converted because the
    // host call expects 0 to 1. The id must exist: getParameter returns null for an unknown one,
    // and the result is used without a check.
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// JUCE's GUI runtime for the processor, set up once and left to the process exit: shutting it down from a
// static destructor would run after the statics it deletes are gone.
void initialiseJuce()
{
    // The static makes repeated calls harmless: renderCase and PrepareDefaultSound both call this,
    // and the runtime is created on the first call.
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (runtime);
}

// renderCase gives the peer a tanh floor for each value except defaultSound, so a new sound
// without the amp needs a change there too.
enum class Sound
{
    defaultSound,      // the factory default as constructed: two IRs, amp and effects off
    defaultSoundAmpOn, // the same with the power amp on
    twoShortIrsAmp,
    twoLongIrsAmpEffects
};

struct Case
{
    const char* label;
    Sound sound;
    // The playback rate, separate from the file-level rate, which stays 48 kHz for the input and
    // the synthetic IRs.
    double rate;
    int block;
};

std::unique_ptr<KestruneAudioProcessor> makeProcessor (const Case& c)
{
    auto p = std::make_unique<KestruneAudioProcessor>();
    // In JUCE, prepareToPlay does not itself store the rate and block size in the processor. A
    // host sets them first, and so does this code.
    p->setRateAndBufferSizeDetails (c.rate, c.block);
    p->prepareToPlay (c.rate, c.block);
    if (c.sound == Sound::defaultSound)
        return p;
    if (c.sound == Sound::defaultSoundAmpOn)
    {
        p->setAmpOn (true);
        return p;
    }

    // Lengths are counted at the file-level rate: 0.5 s is 24000 samples and 4 s is 192000.
    const int length = c.sound == Sound::twoShortIrsAmp ? (int)(0.5 * rate) : (int)(4.0 * rate);
    // Different seeds give the slots different IRs, so the two convolutions do not share the same
    // data.
    loadUserIr (*p, 0, syntheticIr (length, 1));
    loadUserIr (*p, 1, syntheticIr (length, 2));
    p->setTwoIRs (true);
    setParam (*p, "mixAB", 50.0f);
    p->setAmpOn (true);
    if (c.sound == Sound::twoLongIrsAmpEffects)
    {
        p->setFxOn (true);
        for (const auto* id : { "chorusOn", "delayOn", "revOn" })
            setParam (*p, id, 1.0f);
    }
    return p;
}

// A peer of the same work: JUCE's convolution of each IR the slots play (one stereo convolver per IR,
// summed) and, with the amp on, the 16x tanh floor in front.
struct JucePeer
{
    // One convolver per IR. amp stays null when the case has the amp off, and process tests for
    // that.
    std::vector<std::unique_ptr<juce::dsp::Convolution>> convolutions;
    std::unique_ptr<TanhFloor> amp;
    // Holds the copy of the input for the second convolver, sized here so that timed blocks need
    // no allocation.
    juce::AudioBuffer<float> second;

    JucePeer (const Case& c, const std::vector<std::vector<float>>& irs, bool ampOn) : second (2, c.block)
    {
        const juce::dsp::ProcessSpec spec{ c.rate, (juce::uint32)c.block, 2 };
        if (ampOn)
            amp = std::make_unique<TanhFloor> (c.block);
        for (const auto& ir : irs)
        {
            // Non-uniform partitioning with a 128-sample head: short partitions at the start of
            // the IR and longer ones after it, which suits IRs of several seconds.
            auto conv = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform{ 128 });
            conv->prepare (spec);
            juce::AudioBuffer<float> b (1, (int)ir.size());
            b.copyFrom (0, 0, ir.data(), (int)ir.size());
            // The IR is labelled with the playback rate, so it is not resampled, and trimming is
            // off, so its length is unchanged. The size test in the wait loop below relies on
            // both. A mono IR is applied to both channels.
            conv->loadImpulseResponse (std::move (b), c.rate, juce::dsp::Convolution::Stereo::no,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
            convolutions.push_back (std::move (conv));
        }
        // The IRs are installed by a background thread; wait for all of them.
        juce::AudioBuffer<float> silent (2, c.block);
        // Bounds the wait at 2000 sleeps of 2 ms, somewhat over 4 s, so that an IR which never
        // arrives cannot hang the run. With no IRs, the first pass ends the loop.
        for (int tries = 0; tries < 2000; ++tries)
        {
            silent.clear();
            juce::dsp::AudioBlock<float> io (silent);
            bool all = true;
            for (size_t k = 0; k < convolutions.size(); ++k)
            {
                // Processing silence is what lets a convolver take over an IR its loader has
                // finished. It stands apart from the && below, so each convolver is processed even
                // after one has been found not ready.
                convolutions[k]->process (juce::dsp::ProcessContextReplacing<float> (io));
                all = all && convolutions[k]->getCurrentIRSize() == (int)irs[k].size();
            }
            if (all)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    void process (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> one (b);
        if (amp != nullptr)
            amp->process (one);
        // With one IR the block can be convolved in place; with none it is left as it is, after
        // the amp.
        if (convolutions.size() < 2)
        {
            for (auto& conv : convolutions)
                conv->process (juce::dsp::ProcessContextReplacing<float> (one));
            return;
        }
        // Copied after the amp but before the first convolver overwrites b, so both convolvers get
        // the same input. true keeps the existing allocation where it is large enough.
        second.makeCopyOf (b, true);
        juce::dsp::AudioBlock<float> two (second);
        convolutions[0]->process (juce::dsp::ProcessContextReplacing<float> (one));
        convolutions[1]->process (juce::dsp::ProcessContextReplacing<float> (two));
        for (int ch = 0; ch < 2; ++ch)
            b.addFrom (ch, 0, second, ch, 0, b.getNumSamples(), 1.0f);
    }
};

// The IRs the slots play, as prepared for the convolvers.
std::vector<std::vector<float>> slotIrs (const KestruneAudioProcessor& p, bool twoIrs)
{
    std::vector<std::vector<float>> irs;
    // Slots whose IR is missing or empty are skipped, so fewer than two entries may come back even
    // with twoIrs set. Just the first channel of each IR is taken.
    for (int s = 0; s < (twoIrs ? 2 : 1); ++s)
        if (! p.chain.slots[s].pendingIr.empty() && ! p.chain.slots[s].pendingIr[0].empty())
            irs.push_back (p.chain.slots[s].pendingIr[0]);
    return irs;
}

// One round: roundSeconds of audio at the case's rate, a whole number of 2048-sample cycles.
template <typename Process> void renderRound (const Case& c, BlockStats& stats, Process&& process)
{
    const auto& input = guitarInput();
    // Blocks per 2048 samples: 16 for a block of 128, 32 for 64. The maximum keeps it at 1 for
    // blocks above 2048, where the division gives 0 and would be used as a divisor below.
    const int cycle = std::max (1, 2048 / c.block);
    // Evaluated left to right in integers: at 48 kHz with 128 samples, 720000 / 128 = 5625 blocks,
    // / 16 = 351 cycles, * 16 = 5616 blocks. Whole cycles keep block positions aligned when rounds
    // are appended to the same statistics.
    const int blocks = std::min ((int)(roundSeconds * c.rate), totalSamples) / c.block / cycle * cycle;
    juce::AudioBuffer<float> b (2, c.block);
    stats.reserve ((size_t)blocks);
    for (int k = 0; k < blocks; ++k)
    {
        // Processing overwrites b, so each block is copied in afresh, outside the timed call. Each
        // round starts at input sample 0, so ours and the peer hear the same audio.
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, input, ch, k * c.block, c.block);
        stats.time ([&] { process (b); });
    }
    benchmark::DoNotOptimize (b.getReadPointer (0));
}

// Prints the CPU share of the worst block beside its wall-clock share; a wall figure far above the
// CPU one points to time spent off the core.
void print (const char* who, const BlockSummary& s)
{
    std::printf ("  %-5s mean %5.2f %% of a core; blocks: worst %5.1f %% (block %zu; wall %5.1f %%), 99.9th %5.1f %%, "
                 "99th %5.1f %%, structural %5.1f %% (cycle position %d)\n",
                 who, s.meanPercent, s.worstPercent, s.worstBlock, s.worstWallPercent, s.p999Percent, s.p99Percent,
                 s.structuralPercent, s.structuralPosition);
}

void renderCase (benchmark::State& state, const Case& c)
{
    initialiseJuce();
    // Called for its side effect: the input is built here and not during the first round.
    guitarInput();
    for (auto _ : state)
    {
        auto processor = makeProcessor (c);
        const bool ampOn = c.sound != Sound::defaultSound;
        const bool twoIrs = processor->isTwoIRs();
        // The IRs are read back from the prepared processor, so the peer convolves the data the
        // slots hold at this rate. That also covers the default sound, whose IRs this file does
        // not create.
        const auto irs = slotIrs (*processor, twoIrs);
        JucePeer peer (c, irs, ampOn);
        juce::MidiBuffer midi;

        const double period = c.block / c.rate;
        const int cycle = std::max (1, 2048 / c.block);
        // One pair of records collects all rounds, so the percentiles cover every block rendered.
        // For 128-sample blocks at 48 kHz the period is 2.67 ms and the cycle 16.
        BlockStats mine (period, cycle), theirs (period, cycle);
        // For a profile of the processor alone: TONVESSEL_BENCH_OURS_ONLY=1.
        const bool oursOnly = std::getenv ("TONVESSEL_BENCH_OURS_ONLY") != nullptr;
        // Alternating the rounds spreads slow changes in machine speed over both sides instead of
        // favouring the one that runs first.
        for (int r = 0; r < rounds; ++r)
        {
            renderRound (c, mine, [&] (juce::AudioBuffer<float>& b) { processor->processBlock (b, midi); });
            if (! oursOnly)
                renderRound (c, theirs, [&] (juce::AudioBuffer<float>& b) { peer.process (b); });
        }
        const auto m = mine.summarise(), t = theirs.summarise();

        state.SetIterationTime (m.meanPercent);
        state.counters["core_pct"] = m.meanPercent;
        state.counters["worst_pct"] = m.worstPercent;
        state.counters["p999_pct"] = m.p999Percent;
        state.counters["structural_pct"] = m.structuralPercent;
        state.counters["peer_core_pct"] = t.meanPercent;
        state.counters["peer_p999_pct"] = t.p999Percent;
        // Above 1 the processor costs more than the JUCE peer.
        state.counters["ratio_to_peer"] = m.meanPercent / t.meanPercent;
        std::printf ("%s, %.0f kHz, %d-sample blocks (%.3f ms period); IRs of", c.label, c.rate / 1000.0, c.block,
                     1000.0 * period);
        // The IR lengths are in samples at the playback rate: 24000 samples at 48 kHz print as 500
        // ms.
        for (const auto& ir : irs)
            std::printf (" %.0f ms", 1000.0 * (double)ir.size() / c.rate);
        std::printf ("; thread CPU, %d interleaved rounds of %.0f s\n", rounds, roundSeconds);
        print ("ours", m);
        print ("peer", t);
        // TONVESSEL_BENCH_POSITIONS=1: our median / 99th percentile block at each cycle position.
        if (std::getenv ("TONVESSEL_BENCH_POSITIONS") != nullptr)
        {
            std::printf ("  ours by cycle position (median / 99th %%):");
            int pos = 0;
            for (const auto& [median, p99] : mine.positions())
                std::printf ("%s %d: %.1f / %.1f", pos % 8 == 0 ? "\n   " : "", pos++, median, p99);
            std::printf ("\n");
        }
        std::printf ("  ratio to the JUCE peer (%s): mean %.2f, 99.9th %.2f\n",
                     ampOn ? "convolution of the same IRs + 16x tanh floor" : "convolution of the same IRs",
                     m.meanPercent / t.meanPercent, m.p999Percent / t.p999Percent);
        std::fflush (stdout);
    }
}

// Defines a benchmark function and registers it under the same name. The final semicolon is part
// of the macro, so uses go without one. A single iteration is enough, as renderCase runs its own
// three rounds of 15 s.
#define TONVESSEL_PROCESSOR_CASE(name, label, sound, caseRate, caseBlock)                                              \
    void name (benchmark::State& state)                                                                                \
    {                                                                                                                  \
        renderCase (state, Case{ label, sound, caseRate, caseBlock });                                                 \
    }                                                                                                                  \
    BENCHMARK (name)->UseManualTime()->Iterations (1);

// The cases vary one thing at a time around 128 samples at 48 kHz. The 64-sample case and the 96
// kHz case have the same 1.33 ms period, reached by a smaller block and by a higher rate.
TONVESSEL_PROCESSOR_CASE (DefaultSound, "default sound", Sound::defaultSound, 48000.0, 128)
TONVESSEL_PROCESSOR_CASE (DefaultSoundAmp64, "default sound, amp on", Sound::defaultSoundAmpOn, 48000.0, 64)
TONVESSEL_PROCESSOR_CASE (DefaultSoundAmp128, "default sound, amp on", Sound::defaultSoundAmpOn, 48000.0, 128)
TONVESSEL_PROCESSOR_CASE (DefaultSoundAmp256, "default sound, amp on", Sound::defaultSoundAmpOn, 48000.0, 256)
TONVESSEL_PROCESSOR_CASE (DefaultSoundAmp96k, "default sound, amp on", Sound::defaultSoundAmpOn, 96000.0, 128)
TONVESSEL_PROCESSOR_CASE (TwoShortIrsAmpOn, "two 500 ms IRs, amp on", Sound::twoShortIrsAmp, 48000.0, 128)
TONVESSEL_PROCESSOR_CASE (TwoLongIrsAmpAndEffectsOn, "two 4 s IRs, amp and all effects on", Sound::twoLongIrsAmpEffects,
                          48000.0, 128)

// prepareToPlay of the default sound at 48 kHz: the first one, repeats at the same rate, and rate changes.
// The peer prepares JUCE's 16x oversampling and two convolutions holding IRs of the same lengths.
void PrepareDefaultSound (benchmark::State& state)
{
    initialiseJuce();
    using Clock = std::chrono::steady_clock;
    const auto ms = [] (Clock::time_point a, Clock::time_point b)
    { return 1000.0 * std::chrono::duration<double> (b - a).count(); };
    // Takes the values by copy, so sorting leaves the caller's list alone. For an even count it
    // picks the upper of the two middle values: of 8 times, the fifth smallest.
    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        // Construction is timed on its own, so the first prepareToPlay below does not include it.
        KestruneAudioProcessor p;
        const double construction = ms (t0, Clock::now());
        p.setRateAndBufferSizeDetails (48000.0, 128);
        t0 = Clock::now();
        p.prepareToPlay (48000.0, 128);
        const double first = ms (t0, Clock::now());

        std::vector<double> same, change, peer;
        for (int k = 0; k < 8; ++k)
        {
            // Resources are released before the clock starts, so the figures hold prepareToPlay
            // alone.
            p.releaseResources();
            t0 = Clock::now();
            p.prepareToPlay (48000.0, 128);
            same.push_back (ms (t0, Clock::now()));

            p.releaseResources();
            // An untimed prepare at 44.1 kHz, so that the timed one below is a real rate change.
            // It returns to 48 kHz, which this processor has prepared before, unlike the rates in
            // the next loop.
            p.prepareToPlay (44100.0, 128);
            p.releaseResources();
            t0 = Clock::now();
            p.prepareToPlay (48000.0, 128);
            change.push_back (ms (t0, Clock::now()));
        }

        // Rates never prepared before: the whole IR preparation runs.
        std::vector<double> fresh;
        // 50, 51, ... 57 kHz: eight different rates, none of them used above, so no pass can reuse
        // an earlier one's result.
        for (int k = 0; k < 8; ++k)
        {
            p.releaseResources();
            t0 = Clock::now();
            p.prepareToPlay (50000.0 + 1000.0 * k, 128);
            fresh.push_back (ms (t0, Clock::now()));
        }

        const Case c{ "", Sound::defaultSound, 48000.0, 128 };
        // The last argument asks for the tanh floor although the case names the default sound; the
        // loop below uses amp without a null test. The constructor waits for the IRs, and that
        // wait is not timed.
        JucePeer jucePeer (c, slotIrs (p, true), true);
        const juce::dsp::ProcessSpec spec{ 48000.0, 128u, 2 };
        for (int k = 0; k < 8; ++k)
        {
            t0 = Clock::now();
            // Sets the oversampler up again for blocks of up to 128 samples, the counterpart of
            // preparing the amp.
            jucePeer.amp->oversampling.initProcessing (128);
            for (auto& conv : jucePeer.convolutions)
                conv->prepare (spec);
            peer.push_back (ms (t0, Clock::now()));
        }

        // The library expects seconds: a first prepare of 20 ms is passed as 0.02. The repeats are
        // reported through the counters.
        state.SetIterationTime (first / 1000.0);
        state.counters["first_ms"] = first;
        state.counters["same_rate_ms"] = median (same);
        state.counters["rate_change_ms"] = median (change);
        state.counters["new_rate_ms"] = median (fresh);
        state.counters["peer_ms"] = median (peer);
        state.counters["construction_ms"] = construction;
        // The maxima are dereferenced directly, which needs non-empty lists; each of the three has
        // eight entries.
        std::printf ("prepareToPlay, default sound at 48 kHz: first %.2f ms; again at 48 kHz median %.2f ms (max "
                     "%.2f); after 44.1 kHz median %.2f ms (max %.2f); at a rate not prepared before median %.2f ms "
                     "(max %.2f); JUCE peer prepare median %.2f ms; construction (message thread) %.1f ms\n",
                     first, median (same), *std::max_element (same.begin(), same.end()), median (change),
                     *std::max_element (change.begin(), change.end()), median (fresh),
                     *std::max_element (fresh.begin(), fresh.end()), median (peer), construction);
        std::fflush (stdout);
    }
}
// One iteration suffices, since it already repeats each kind of prepare eight times after the
// first.
BENCHMARK (PrepareDefaultSound)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace
