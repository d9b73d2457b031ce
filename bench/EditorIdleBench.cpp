// What an open editor at rest costs: audio blocks play in real time on a thread of their own while the message
// loop runs for 10 s, with no editor, with an empty window of the editor's size, then with the editor on screen
// (spectrum off and on) and in a hidden window. The figure is the whole process's CPU time over wall time; the
// editor's cost is its excess over the run with no editor in the same round. The cases are interleaved over a few
// rounds and the medians printed, since one 10 s run on a shared machine is noisy. The empty window shows what
// JUCE's own window costs here (its repaint timer), which no editor can go below.
//
// TONVESSEL_IDLE_CASE=none|empty|off|on|hidden runs one case once, for a profiler.
#include "editor/KestruneAudioProcessorEditor.h"
#include "support/WindowAtoms.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own step of the message loop; runDispatchLoopUntil is compiled out without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int runMs = 10000;
constexpr int rounds = 3;

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// A guitar-like signal: a plucked chord every half second over faint noise, so meters and spectrum move.
class BlockPlayer
{
public:
    explicit BlockPlayer (KestruneAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~BlockPlayer()
    {
        running.store (false);
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const auto period = std::chrono::nanoseconds ((long long)(1e9 * blockSize / rate));
        auto deadline = std::chrono::steady_clock::now();
        long long sample = 0;
        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const double t = (double)(sample % 24000) / rate;
                const double pluck =
                    std::exp (-6.0 * t) * (std::sin (2.0 * M_PI * 110.0 * t) + 0.5 * std::sin (2.0 * M_PI * 165.0 * t));
                const float v = (float)(0.3 * pluck) + 0.003f * (random.nextFloat() - 0.5f);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            processor.processBlock (block, midi);
            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    }

    KestruneAudioProcessor& processor;
    std::atomic<bool> running{ true };
    std::thread thread;
};

// The message loop for a fixed time; the process's CPU share over it, in percent of one core.
double runMessageLoop (int ms)
{
    const auto cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
    return 100.0 * (processCpuSeconds() - cpu0) / wall;
}

enum class Case
{
    noEditor,
    emptyWindow,
    spectrumOff,
    spectrumOn,
    hidden
};

constexpr const char* caseNames[] = { "none", "empty", "off", "on", "hidden" };
constexpr int numCases = 5;

std::unique_ptr<juce::DocumentWindow> showInWindow (juce::Component& content)
{
    auto window = std::make_unique<juce::DocumentWindow> ("idle", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (&content, true);
    window->setTopLeftPosition (20, 20);
    window->setVisible (true);
    return window;
}

double measure (KestruneAudioProcessor& processor, Case c)
{
    std::unique_ptr<KestruneAudioProcessorEditor> editor;
    juce::Component empty;
    std::unique_ptr<juce::DocumentWindow> window;
    if (c == Case::emptyWindow)
    {
        empty.setOpaque (true);
        empty.setSize (1040, 585);
        window = showInWindow (empty);
        runMessageLoop (1500);
    }
    else if (c != Case::noEditor)
    {
        editor = std::make_unique<KestruneAudioProcessorEditor> (processor);
        editor->spectrum.setOn (c != Case::spectrumOff);
        window = showInWindow (*editor);
        // The first-show fit and the first full paint are not part of the rest.
        runMessageLoop (1500);
        if (c == Case::hidden)
        {
            window->setVisible (false);
            runMessageLoop (300);
        }
    }
    else
    {
        runMessageLoop (300);
    }

    const double share = runMessageLoop (runMs);
    window.reset();
    editor.reset();
    return share;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_EditorIdleCost (benchmark::State& state)
{
    testsupport::makeWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI gui;
    // Preferences the editor writes (the spectrum switch) go to a folder of this run.
    const auto home = juce::File::createTempFile ("tonvessel-bench-home");
    home.createDirectory();
    const juce::String previousHome (std::getenv ("HOME"));
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // shares[case] per round; excess[case] over the same round's run with no editor.
    std::vector<double> shares[numCases], excess[numCases];
    const char* only = std::getenv ("TONVESSEL_IDLE_CASE");
    {
        KestruneAudioProcessor processor;
        processor.prepareToPlay (rate, blockSize);
        {
            const BlockPlayer player (processor);
            for (auto _ : state)
            {
                if (only != nullptr)
                {
                    for (int c = 0; c < numCases; ++c)
                        if (std::strcmp (only, caseNames[c]) == 0)
                            std::printf ("%s: %.2f %% of a core\n", caseNames[c], measure (processor, (Case)c));
                    continue;
                }
                for (int round = 0; round < rounds; ++round)
                {
                    double round0 = 0.0;
                    for (int c = 0; c < numCases; ++c)
                    {
                        const double share = measure (processor, (Case)c);
                        if (c == 0)
                            round0 = share;
                        shares[c].push_back (share);
                        excess[c].push_back (share - round0);
                    }
                }
            }
        }
        processor.releaseResources();
    }
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
    if (only != nullptr)
        return;

    const auto report = [&] (Case c, const char* name, double target)
    {
        const double share = median (shares[(int)c]), over = median (excess[(int)c]);
        std::printf ("  %-26s %6.2f %% of a core, %+6.2f %% over no editor", name, share, over);
        if (target > 0.0)
            std::printf (" (target under %.0f %%): %s", target, over < target ? "met" : "NOT met");
        std::printf ("\n");
        return over;
    };
    std::printf ("\nEditor at rest, medians of %d rounds of %d s, audio %g Hz / %d in real time:\n", rounds,
                 runMs / 1000, rate, blockSize);
    std::printf ("  %-26s %6.2f %% of a core\n", "no editor", median (shares[0]));
    state.counters["empty_window_%"] = report (Case::emptyWindow, "empty window (reference)", 0.0);
    state.counters["spectrum_off_%"] = report (Case::spectrumOff, "editor, spectrum off", 2.0);
    state.counters["spectrum_on_%"] = report (Case::spectrumOn, "editor, spectrum on", 5.0);
    state.counters["hidden_%"] = report (Case::hidden, "editor, window hidden", 1.0);
    state.counters["no_editor_%"] = median (shares[0]);
    std::fflush (stdout);
}
BENCHMARK (BM_EditorIdleCost)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
