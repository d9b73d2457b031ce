// Cost of the slot filters and the power-amp tone banks, against the channel-by-channel scalar loops in the same
// rounds.
#include "BlockSignal.h"
#include "BlockStats.h"
#include "dsp/PowerAmpEngine.h"
#include "plugin/SlopeFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

using kestrune::SlopeFilter;
using kestrune::bench::BlockStats;
using kestrune::dsp::PowerAmpEngine;

constexpr double rate = 48000.0;
constexpr int block = 128;
// The cast applies to rate before the division: 48000 / 128 = 375 with no remainder, so a round is
// exactly one second of audio.
constexpr int blocksPerRound = (int)rate / block;

// Two sines per channel with a peak of at most 0.5. The low one is 110 Hz on channel 0 and 117 Hz
// on channel 1, so the channels carry different samples; the 2345 Hz one is common to both.
kestrune::bench::BlockSignal testSignal()
{
    return kestrune::bench::BlockSignal (block, blocksPerRound,
                                         [] (int ch, size_t i)
                                         {
                                             const double t = (double)i / rate;
                                             return (float)(0.4 * std::sin (2.0 * M_PI * (110.0 + 7.0 * ch) * t) +
                                                            0.1 * std::sin (2.0 * M_PI * 2345.0 * t));
                                         });
}

// Both ratios are ours divided by the peer, so a value below 1 means the tested code is cheaper.
// The percentages are relative to one block period.
void report (const char* what, const char* peer, const BlockStats& oursStats, const BlockStats& peerStats)
{
    const auto s = oursStats.summarise(), p = peerStats.summarise();
    std::printf ("%s, 48 kHz stereo, %d-sample blocks, thread CPU:\n"
                 "  ours mean %.3f %% of a core, worst %.2f %%, 99.9th %.2f %% of the period\n"
                 "  %s mean %.3f %%, worst %.2f %%, 99.9th %.2f %%\n"
                 "  ratio: mean %.2f, 99.9th %.2f\n",
                 what, block, s.meanPercent, s.worstPercent, s.p999Percent, peer, p.meanPercent, p.worstPercent,
                 p.p999Percent, s.meanPercent / p.meanPercent, s.p999Percent / p.p999Percent);
    // stdout may be buffered, so flush to show this report before the next benchmark starts.
    std::fflush (stdout);
}

// Interleaved rounds of one second each: Subject::process, then Subject::processByChannel on a second subject.
template <typename Subject> void oursAgainstChannelByChannel (benchmark::State& state, const char* what)
{
    auto signal = testSignal();
    // Two separate subjects, each with its own filter state that carries on through all rounds.
    // Neither run disturbs the other's history.
    Subject ours, peer;
    float* ptrs[2] = {};
    // The time budget of one block, 128 / 48000 = 2.67 ms, against which the block costs are
    // expressed.
    const double period = block / rate;
    BlockStats oursStats (period, 1), peerStats (period, 1);
    for (auto _ : state)
    {
        // A fresh record per iteration, because the library wants the time of this round alone;
        // append then adds it to the totals that report prints.
        BlockStats round (period, 1);
        // signal.load runs inside the timed lambda here and in the peer's loop below, so its cost
        // is in both figures.
        for (int b = 0; b < blocksPerRound; ++b)
            round.time ([&] { ours.process (signal.load (b, ptrs)); });
        oursStats.append (round);
        for (int b = 0; b < blocksPerRound; ++b)
            peerStats.time ([&] { peer.processByChannel (signal.load (b, ptrs)); });
        benchmark::DoNotOptimize (signal.work[0].data());
        // A round is one second of audio, so the mean share of a core equals the CPU seconds it
        // used: 0.5 % becomes 0.005 s. The peer's time appears just in the printed report.
        state.SetIterationTime (round.summarise().meanPercent / 100.0);
    }
    report (what, "channel by channel", oursStats, peerStats);
}

// The four slot filters of two slots: high-pass and low-pass at 12 dB/oct.
struct SlotFilters
{
    // Even indices are high-pass and odd ones low-pass. Entries 0 and 1 form the first slot, 2 and
    // 3 the second, and hz follows the same order.
    SlopeFilter filters[4];
    static constexpr float hz[4] = { 90.0f, 9500.0f, 75.0f, 8000.0f };

    SlotFilters()
    {
        // The last argument of prepare is true for the high-pass filters, so the parity of k must
        // agree with the layout of hz.
        for (int k = 0; k < 4; ++k)
            filters[k].prepare (rate, 2, k % 2 == 0);
    }

    // As a slot runs them: its high-pass and low-pass in series.
    void process (float* const* io)
    {
        // Steps by two to take a high-pass and low-pass pair: 90 and 9500 Hz, then 75 and 8000 Hz.
        // Both pairs work on the same buffers, so the second slot filters the first one's output.
        for (int k = 0; k < 4; k += 2)
            SlopeFilter::processInSeries (filters[k], filters[k + 1], io, 2, block, true, hz[k], 1, true, hz[k + 1], 1);
    }

    // The same stages run channel by channel, each section over the whole block.
    void processByChannel (float* const* io)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Just section 0 is run, since a 12 dB/oct slope is second order and needs a single
            // biquad. A steeper slope would need a loop over the sections.
            auto& stage = filters[k].stages[filters[k].active];
            stage.design (hz[k]);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    io[c][i] = stage.sections[0].processSample (c, io[c][i]);
            // Both channels use this stage, so it is flushed after the second has finished the
            // block.
            stage.flush();
        }
    }
};

void SlotFilters12dB (benchmark::State& state)
{
    oursAgainstChannelByChannel<SlotFilters> (state, "four slot filters at 12 dB/oct");
}

// The engine's four tone banks with the amp's default controls, which turn every slot on.
struct ToneBanks
{
    PowerAmpEngine engine;
    // Position of the next block within the 16-sample control interval. It is shared by all banks
    // and changes in endBlock alone.
    int phase = 0;

    ToneBanks()
    {
        engine.prepare (rate, block, 16, 32);
        // Controls and voicing are derived from the same settings object, so the two sets of
        // parameters describe one amp setting.
        kestrune::dsp::PowerAmpSettings settings;
        settings.tubeType = 1;
        settings.presence = 5.0f;
        settings.tight = 5.0f;
        engine.setParameters (kestrune::dsp::deriveControls (settings), kestrune::dsp::deriveVoicing (settings));
    }

    void process (float* const* io)
    {
        // The banks run in series on the same buffers and all receive the same phase, which is why
        // it advances after the last of them. processByChannel has to keep this order to do the
        // same work.
        engine.processInputFilters (io, 2, block, phase);
        engine.processBell (io, 2, block, phase);
        engine.processMidFilters (io, 2, block, phase);
        engine.processOutputFilters (io, 2, block, phase);
        endBlock();
    }

    // The banks sample by sample, each filter over one channel after the other.
    void processByChannel (float* const* io)
    {
        // The order within each list is the order in which the filters are applied in series.
        constexpr int inputBank[] = { PowerAmpEngine::inputTightShelf, PowerAmpEngine::inputPresencePeak,
                                      PowerAmpEngine::inputDepthPeak };
        constexpr int midBank[] = { PowerAmpEngine::voicingShelf, PowerAmpEngine::voicingPeak };
        constexpr int outputBank[] = { PowerAmpEngine::outputShelf, PowerAmpEngine::outputPresencePeak,
                                       PowerAmpEngine::outputTightShelf, PowerAmpEngine::outputDepthPeak };
        // The banks differ in their slots, in the engine method that refreshes them, passed as a
        // member pointer, and in whether the output trim follows.
        auto runBank = [&] (const int* slots, int count, void (PowerAmpEngine::*update)(), bool trim)
        {
            auto& e = engine;
            for (int i = 0; i < block; ++i)
            {
                // The coefficients are refreshed once every 16 samples: with phase 0 and 128
                // samples, at i = 0, 16, ... 112, so 8 times per block.
                if ((phase + i) % 16 == 0)
                    (e.*update)();
                for (int k = 0; k < count; ++k)
                {
                    // An inactive slot is skipped before its advance call, so it costs just this
                    // test.
                    if (e.slotActive[slots[k]] == 0)
                        continue;
                    auto& biquad = e.biquads[slots[k]];
                    // Called once per frame, ahead of the channel loop. Inside that loop it would
                    // step twice per frame and give the two channels different steps.
                    biquad.advance();
                    for (int ch = 0; ch < 2; ++ch)
                        io[ch][i] = biquad.process (ch, io[ch][i]);
                }
                if (trim && e.slotActive[PowerAmpEngine::outputTrim] != 0)
                {
                    // The gain moves by one step per frame before it is used, so both channels get
                    // the same value and the trim ramps without a jump.
                    e.trimGain += e.trimStep;
                    for (int ch = 0; ch < 2; ++ch)
                        io[ch][i] *= e.trimGain;
                }
            }
        };
        runBank (inputBank, 3, &PowerAmpEngine::updateInputFilters, false);
        // The bell has its own filter object outside the biquads array, so runBank cannot drive
        // it; the update interval is the same.
        for (int i = 0; i < block; ++i)
        {
            if ((phase + i) % 16 == 0)
                engine.updateBell();
            if (engine.slotActive[PowerAmpEngine::voicingBell] != 0)
                for (int ch = 0; ch < 2; ++ch)
                    io[ch][i] = engine.bellFilter.processSample (ch, io[ch][i]);
        }
        runBank (midBank, 2, &PowerAmpEngine::updateMidFilters, false);
        runBank (outputBank, 4, &PowerAmpEngine::updateOutputFilters, true);
        endBlock();
    }

    // Ends a block for either path, so flushing and phase keeping weigh equally on both.
    void endBlock()
    {
        kestrune::flushFilterState (engine.bellFilter);
        for (auto& b : engine.biquads)
            b.flush();
        // 128 is a multiple of 16, so phase stays 0 here. A block of 100 would leave 4, and the
        // next refresh would then fall at i = 12.
        phase = (phase + block) % 16;
    }
};

void PowerAmpToneBanks (benchmark::State& state)
{
    oursAgainstChannelByChannel<ToneBanks> (state, "power-amp tone banks (input, bell, voicing, output)");
}

} // namespace

// Manual time makes the library use the value from SetIterationTime, which leaves out the peer's
// half of each round. Twelve rounds give 12 * 375 = 4500 blocks per side, so the 99.9th percentile
// rests on the slowest four or five.
BENCHMARK (SlotFilters12dB)->UseManualTime()->Iterations (12);
BENCHMARK (PowerAmpToneBanks)->UseManualTime()->Iterations (12);
