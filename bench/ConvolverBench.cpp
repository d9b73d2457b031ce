// Stereo IR convolution cost in 128-sample blocks at 48 kHz: ours against JUCE and zita-convolver.
#include "BlockStats.h"
#include "plugin/PartitionedConvolver.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#if TONVESSEL_HAVE_ZITA
#include <zita-convolver.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Measures what several convolvers cost on the same noise input and decaying-noise impulse
// responses. Each benchmark sets up its engine, wraps it in a callback that processes one block in
// place, hands that to measure and passes the Result to report. signals() caches the test data per
// IR length, so the engines get identical samples. ours() holds our figures per IR length for the
// ratios, so ourConvolver has to run before the peers at the same length.
constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr int warmSeconds = 1;
constexpr int measuredSeconds = 8;

// Both members hold one vector per channel, left then right.
struct Signals
{
    std::vector<std::vector<float>> ir, input;
};

// Built on the first request for a length and reused after that. The returned reference stays
// valid when other lengths are added, since a std::map does not move its entries.
const Signals& signals (int irLength)
{
    static std::map<int, Signals> cache;
    auto& s = cache[irLength];
    if (s.ir.empty())
    {
        // The fixed seed repeats the same sequence on each run, so figures from separate runs rest
        // on the same data.
        std::mt19937 rng (1234);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        const size_t total = (size_t)(rate * (warmSeconds + measuredSeconds));
        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> ir ((size_t)irLength);
            // The envelope falls to exp (-6.9), about 0.001 or -60 dB, at the end of the IR
            // whatever its length.
            for (int i = 0; i < irLength; ++i)
                ir[(size_t)i] = 0.3f * dist (rng) * (float)std::exp (-6.9 * i / irLength);
            s.ir.push_back (std::move (ir));
            std::vector<float> x (total);
            for (auto& v : x)
                v = 0.5f * dist (rng);
            s.input.push_back (std::move (x));
        }
    }
    return s;
}

double cpuSeconds (clockid_t clock)
{
    timespec ts{};
    clock_gettime (clock, &ts);
    return (double)ts.tv_sec + 1.0e-9 * (double)ts.tv_nsec;
}

struct Result
{
    double meanPercent = 0.0;             // CPU time of all threads over audio time, both channels
    kestrune::bench::BlockSummary blocks; // the calling thread's CPU time per block
};

// A length has no entry until ourConvolver has measured it; report looks it up with find, which
// adds none.
std::map<int, Result>& ours()
{
    static std::map<int, Result> results;
    return results;
}

// Runs processBlock over the input in 128-sample blocks. The mean counts the CPU time of all threads; the
// block figures count the calling thread's CPU time, so that preemption on a busy machine does not count
// (the worst wall-clock block is reported beside it).
Result measure (int irLength, const std::function<void (float* const*, int)>& processBlock)
{
    const auto& s = signals (irLength);
    std::vector<float> left (block), right (block);
    float* chans[] = { left.data(), right.data() };
    const size_t warm = (size_t)rate * warmSeconds;
    const size_t total = s.input[0].size();
    // A block lasts 128 / 48000 s, about 2.67 ms, and the cycle is 2048 / 128 = 16 blocks.
    kestrune::bench::BlockStats stats (block / rate, 2048 / block);

    double cpuStart = 0.0;
    // The input is 9 s or 432000 samples, which gives 3375 blocks: 375 to warm up and 3000
    // measured. A tail shorter than a block would be left out.
    for (size_t pos = 0; pos + block <= total; pos += block)
    {
        // The warm-up must be a whole number of blocks, as 48000 / 128 = 375 is. Otherwise pos
        // would step over warm, cpuStart would stay 0 and the mean would include CPU time spent
        // before the loop.
        if (pos == warm)
            cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        // The callback overwrites its buffers, so fresh input is copied in for each block. The
        // copy lies outside the per-block timing but inside the process CPU time behind the mean.
        std::copy_n (s.input[0].data() + pos, block, left.data());
        std::copy_n (s.input[1].data() + pos, block, right.data());
        if (pos >= warm)
            stats.time ([&] { processBlock (chans, block); });
        else
            processBlock (chans, block);
        benchmark::DoNotOptimize (left.data());
    }
    const double cpu = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const double audio = (double)(total - warm) / rate;
    return { 100.0 * cpu / audio, stats.summarise() };
}

void report (benchmark::State& state, const char* who, int irLength, const Result& r)
{
    state.counters["mean_rt_pct"] = r.meanPercent;
    state.counters["per_channel_pct"] = r.meanPercent / 2.0;
    state.counters["worst_block_pct"] = r.blocks.worstPercent;
    state.counters["worst_wall_pct"] = r.blocks.worstWallPercent;
    state.counters["p999_block_pct"] = r.blocks.p999Percent;
    state.counters["structural_pct"] = r.blocks.structuralPercent;
    const auto it = ours().find (irLength);
    // Our own row and lengths without a result of ours get no ratio; the check above zero also
    // keeps the division for the mean valid.
    const bool compared = it != ours().end() && it->second.meanPercent > 0.0 && std::string (who) != "ours";
    if (compared)
    {
        state.counters["mean_vs_ours"] = r.meanPercent / it->second.meanPercent;
        state.counters["p999_vs_ours"] = r.blocks.p999Percent / it->second.blocks.p999Percent;
    }
    std::printf ("convolver %-16s %.1f s stereo IR: mean %.2f %% of a core (%.2f %% per channel); blocks: worst %.1f "
                 "%% (wall %.1f %%), 99.9th %.1f %%, structural %.1f %%",
                 who, irLength / rate, r.meanPercent, r.meanPercent / 2.0, r.blocks.worstPercent,
                 r.blocks.worstWallPercent, r.blocks.p999Percent, r.blocks.structuralPercent);
    if (compared)
        std::printf ("; mean %.2f x ours", r.meanPercent / it->second.meanPercent);
    std::printf ("\n");
    std::fflush (stdout);
}

void ourConvolver (benchmark::State& state)
{
    const int irLength = (int)state.range (0);
    const auto& s = signals (irLength);
    for (auto _ : state)
    {
        kestrune::PartitionedConvolver conv;
        // The second argument comes to 192000 samples, the longest IR registered below, and the
        // third to 2400.
        conv.setup (block, (int)std::ceil (4.0 * rate), (int)std::lround (0.05 * rate), 2);
        const float* ir[] = { s.ir[0].data(), s.ir[1].data() };
        conv.loadIR (ir, 2, irLength);
        const auto r = measure (irLength, [&] (float* const* d, int n) { conv.process (d, n); });
        // Stored before the peers run, as their ratios are read from this entry.
        ours()[irLength] = r;
        report (state, "ours", irLength, r);
    }
}

void juceConvolution (benchmark::State& state, bool nonUniform)
{
    const int irLength = (int)state.range (0);
    const auto& s = signals (irLength);
    for (auto _ : state)
    {
        // The non-uniform head size of 128 equals the block size used here.
        auto conv = nonUniform ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform{ 128 })
                               : std::make_unique<juce::dsp::Convolution>();
        // loadImpulseResponse takes over the buffer it is given, so the cached IR is copied rather
        // than handed out.
        juce::AudioBuffer<float> ir (2, irLength);
        ir.copyFrom (0, 0, s.ir[0].data(), irLength);
        ir.copyFrom (1, 0, s.ir[1].data(), irLength);
        // Trimming or normalising would change the IR's length or gain, and the engines would no
        // longer do the same job.
        conv->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        // prepare comes after the load because JUCE otherwise loads an IR in the background; this
        // order makes it active from the first block.
        conv->prepare ({ rate, (juce::uint32)block, 2 });
        const auto r = measure (irLength,
                                [&] (float* const* d, int n)
                                {
                                    // The block only wraps the channel pointers, so the result
                                    // lands in measure's own buffers.
                                    juce::dsp::AudioBlock<float> b (d, 2, (size_t)n);
                                    conv->process (juce::dsp::ProcessContextReplacing<float> (b));
                                });
        report (state, nonUniform ? "JUCE non-uniform" : "JUCE uniform", irLength, r);
    }
}

void juceUniform (benchmark::State& state)
{
    juceConvolution (state, false);
}

void juceNonUniform128 (benchmark::State& state)
{
    juceConvolution (state, true);
}

#if TONVESSEL_HAVE_ZITA
// zita runs its longer partitions on worker threads; sync mode makes each block wait for work that is due,
// so nothing is dropped while the loop runs faster than real time.
void zitaConvolver (benchmark::State& state)
{
    const int irLength = (int)state.range (0);
    const auto& s = signals (irLength);
    for (auto _ : state)
    {
        Convproc conv;
        if (conv.configure (2, 2, (uint32_t)irLength, block, block, Convproc::MAXPART, 0.5f) != 0)
        {
            // SkipWithError does not leave the function, so the return is needed.
            state.SkipWithError ("zita configure failed");
            return;
        }
        // Input 0 feeds output 0 and input 1 feeds output 1, with no cross paths, which matches
        // the two-channel setup of the other engines. The cast is there because the call takes a
        // non-const pointer.
        conv.impdata_create (0, 0, 1, const_cast<float*> (s.ir[0].data()), 0, irLength);
        conv.impdata_create (1, 1, 1, const_cast<float*> (s.ir[1].data()), 0, irLength);
        if (conv.start_process (0, SCHED_OTHER) != 0)
        {
            state.SkipWithError ("zita start failed");
            return;
        }
        const auto r = measure (irLength,
                                [&] (float* const* d, int n)
                                {
                                    // zita works in buffers of its own, so samples are copied in
                                    // and out; these copies count towards its block times.
                                    std::copy_n (d[0], n, conv.inpdata (0));
                                    std::copy_n (d[1], n, conv.inpdata (1));
                                    conv.process (true);
                                    std::copy_n (conv.outdata (0), n, d[0]);
                                    std::copy_n (conv.outdata (1), n, d[1]);
                                });
        conv.stop_process();
        // stop_process only asks the worker threads to end, so cleanup waits until check_stop
        // reports that they have.
        while (! conv.check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        conv.cleanup();
        report (state, "zita-convolver", irLength, r);
    }
}
#endif

} // namespace

// Ours first: the peers' ratios refer to its figures from the same run.
BENCHMARK (ourConvolver)->Arg (192000)->Arg (24000)->Iterations (1)->Unit (benchmark::kMillisecond);
// One iteration is enough, as a single pass already renders 9 s of audio. The arguments are IRs of
// 4 s and 0.5 s.
BENCHMARK (juceUniform)->Arg (192000)->Arg (24000)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (juceNonUniform128)->Arg (192000)->Arg (24000)->Iterations (1)->Unit (benchmark::kMillisecond);
#if TONVESSEL_HAVE_ZITA
BENCHMARK (zitaConvolver)->Arg (192000)->Arg (24000)->Iterations (1)->Unit (benchmark::kMillisecond);
#endif
