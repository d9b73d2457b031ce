// Cost of the editor on JUCE's software renderer: one full repaint at 100 % and 150 %, beside JUCE's generic
// editor of the same processor, and one timer tick in which nothing changed.
#include "editor/KestruneAudioProcessorEditor.h"
#include "plugin/BuiltInResources.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Times painting and timer ticks on one processor and editor that setup() builds at first use and
// keeps until the program exits. The repaint benchmarks draw a whole component into an off-screen
// image through repaintWhole, while the tick benchmark calls timerCallback directly.
struct EditorBenchSetup
{
    EditorBenchSetup()
    {
        const auto catalogue = kestrune::factoryIrCatalogue();
        const auto& second = catalogue[catalogue.size() / 2];
        processor.loadBuiltInIR (second.data, second.size, false, second.fileName);
        processor.setTwoIRs (true);
        processor.setAmpOn (true);
        processor.setFxOn (true);
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<KestruneAudioProcessorEditor> (processor);
        // Ticks run by hand before any timing, so that work left over from the setup stays out of
        // the quiet-tick figure.
        for (int i = 0; i < 40; ++i)
            editor->timerCallback();
    }

    ~EditorBenchSetup()
    {
        // The editor refers to the processor, so it goes first.
        editor.reset();
        processor.releaseResources();
    }

    // Declared first, so JUCE is initialised before the other members and shut down after them.
    juce::ScopedJuceInitialiser_GUI gui;
    KestruneAudioProcessor processor;
    std::unique_ptr<KestruneAudioProcessorEditor> editor;
};

EditorBenchSetup& setup()
{
    static EditorBenchSetup instance;
    return instance;
}

void repaintWhole (benchmark::State& state, juce::Component& component, float scale)
{
    // A 1040 x 585 component at 1.5 needs an image of 1560 x 878 pixels.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                       juce::roundToInt (component.getHeight() * scale), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        // A new context for each pass keeps the scale from building up.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void BM_EditorFullRepaint (benchmark::State& state)
{
    repaintWhole (state, *setup().editor, (float)state.range (0) / 100.0f);
}
BENCHMARK (BM_EditorFullRepaint)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);

// The peer: JUCE's own generic editor of the same processor, at the same size.
void BM_GenericEditorFullRepaint (benchmark::State& state)
{
    juce::GenericAudioProcessorEditor generic (setup().processor);
    generic.setSize (1040, 585);
    repaintWhole (state, generic, (float)state.range (0) / 100.0f);
}
BENCHMARK (BM_GenericEditorFullRepaint)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);

void BM_EditorQuietTick (benchmark::State& state)
{
    // Fetched before the loop, so building the editor is not timed.
    auto& editor = *setup().editor;
    for (auto _ : state)
        editor.timerCallback();
}
BENCHMARK (BM_EditorQuietTick)->Unit (benchmark::kMicrosecond);
} // namespace
