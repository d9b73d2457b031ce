// One full repaint of a slot strip with filters, trim and the spectrum running, on JUCE's software renderer,
// at 100 % and 150 % zoom, beside an empty strip and one analyser tick.
#include "editor/KestruneLookAndFeel.h"
#include "editor/SlotComponent.h"
#include "editor/SpectrumAnalyser.h"
#include "plugin/KestruneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

constexpr int stripWidth = 600, stripHeight = 260;

void setPlain (KestruneAudioProcessor& p, const char* id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Fills both spectrum taps with a chord and a little noise.
void fillTaps (KestruneAudioProcessor& p, int seed)
{
    juce::Random random (seed);
    for (auto& tap : p.chain.spectrumTaps)
    {
        for (int i = 0; i < kestrune::SpectrumTap::size; ++i)
        {
            float v = 0.02f * (random.nextFloat() * 2.0f - 1.0f);
            for (const double hz : { 82.4, 164.8, 246.9, 659.3 })
                v += 0.1f * (float)std::sin (2.0 * M_PI * hz * i / 48000.0);
            tap.block[i] = v;
        }
        tap.ready.store (true, std::memory_order_release);
    }
}

struct StripScene
{
    explicit StripScene (bool withIr)
    {
        if (withIr)
        {
            setPlain (processor, "hpfOnA", 1.0f);
            setPlain (processor, "lpfOnA", 1.0f);
            setPlain (processor, "trimOnA", 1.0f);
            processor.slotSources[0].trim = 0.6f;
        }
        else
        {
            processor.loadSlotSource (0, SlotSource{});
        }

        strip.setLookAndFeel (&look);
        strip.display.floorDb = -60.0f;
        strip.rebuildIRList();
        strip.refreshFromSlot();
        strip.syncControls();
        strip.setSize (stripWidth, stripHeight);

        SpectrumAnalyser analyser (processor, {});
        for (int k = 0; k < 20; ++k)
        {
            fillTaps (processor, k);
            analyser.updateCurve (processor, true, analyser.curvePre, 48000.0);
            analyser.updateCurve (processor, false, analyser.curvePost, 48000.0);
        }
        strip.display.spectrumPre = analyser.curvePre;
        strip.display.spectrumPost = analyser.curvePost;
    }

    ~StripScene() { strip.setLookAndFeel (nullptr); }

    // Paints the whole strip into a software image, as a repaint of the strip's area does.
    void paint (juce::Image& image, float scale)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        strip.paintEntireComponent (g, true);
    }

    KestruneAudioProcessor processor;
    KestruneLookAndFeel look;
    SlotComponent strip{ processor, 0 };
};

void repaint (benchmark::State& state, bool withIr)
{
    const juce::ScopedJuceInitialiser_GUI juce; // shut down again before exit, not by a static
    StripScene scene (withIr);
    const float scale = (float)state.range (0) / 100.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (stripWidth * scale), juce::roundToInt (stripHeight * scale),
                       true, juce::SoftwareImageType());
    scene.paint (image, scale); // typefaces and glyphs are cached by the first frame
    for (auto _ : state)
    {
        scene.paint (image, scale);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void StripWithSpectrum (benchmark::State& state)
{
    repaint (state, true);
}

// Peer: the same strip without an IR, so only the buttons and the view's empty state are drawn.
void EmptyStrip (benchmark::State& state)
{
    repaint (state, false);
}

// The timer's analysis of one tick: both mailboxes transformed into their curves.
void AnalyserTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce; // shut down again before exit, not by a static
    KestruneAudioProcessor processor;
    SpectrumAnalyser analyser (processor, {});
    for (auto _ : state)
    {
        state.PauseTiming();
        fillTaps (processor, 3);
        state.ResumeTiming();
        analyser.updateCurve (processor, true, analyser.curvePre, 48000.0);
        analyser.updateCurve (processor, false, analyser.curvePost, 48000.0);
    }
}

} // namespace

BENCHMARK (StripWithSpectrum)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (EmptyStrip)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (AnalyserTick)->Unit (benchmark::kMicrosecond);
