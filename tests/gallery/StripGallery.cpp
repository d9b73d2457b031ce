// Gallery pages of the slot strip: filters and trim on, two IRs with the spectrum running, cut and refused files,
// IR names in other scripts, the settings panel.
#include "gallery/Gallery.h"

#include "editor/FallbackFonts.h"
#include "editor/SettingsPanel.h"
#include "editor/SlotComponent.h"
#include "editor/SpectrumAnalyser.h"
#include "plugin/KestruneAudioProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace
{

void setPlain (KestruneAudioProcessor& p, const char* id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A strip as the editor prepares it: lists, slot, controls and the editor's decibel floor.
void prepareStrip (SlotComponent& strip, int width, int height)
{
    strip.setLookAndFeel (&gallery::productLook());
    strip.display.floorDb = -60.0f;
    strip.rebuildIRList();
    strip.refreshFromSlot();
    strip.syncControls();
    strip.setSize (width, height);
}

// Both strips, slot I above slot II, in one component.
struct StripPair
{
    explicit StripPair (KestruneAudioProcessor& processor) : first (processor, 0), second (processor, 1)
    {
        pair.setSize (560, 500);
        prepareStrip (first, 560, 250);
        prepareStrip (second, 560, 250);
        second.setTopLeftPosition (0, 250);
        pair.addAndMakeVisible (first);
        pair.addAndMakeVisible (second);
    }
    ~StripPair()
    {
        first.setLookAndFeel (nullptr);
        second.setLookAndFeel (nullptr);
    }

    juce::Component pair;
    SlotComponent first, second;
};

// Plays a few blocks of a decaying chord with some noise, so both spectrum taps fill.
void playSignal (KestruneAudioProcessor& p, SpectrumAnalyser& analyser, int ticks)
{
    gallery::playChord (p, { 82.4, 164.8, 246.9, 329.6, 659.3 }, 0.12f, 7, ticks, 5, [&] { analyser.tick(); });
}

GALLERY_PAGE ("strip-filters-trim")
{
    KestruneAudioProcessor processor;
    setPlain (processor, "hpfOnA", 1.0f);
    setPlain (processor, "hpfFreqA", 120.0f);
    setPlain (processor, "hpfSlopeA", 2.0f);
    setPlain (processor, "lpfOnA", 1.0f);
    setPlain (processor, "lpfFreqA", 5500.0f);
    setPlain (processor, "lpfSlopeA", 1.0f);
    setPlain (processor, "trimOnA", 1.0f);
    processor.slotSources[0].trim = 0.55f;

    SlotComponent strip (processor, 0);
    prepareStrip (strip, 560, 250);
    strip.display.hoverTarget = WaveformDisplay::Target::HighPassSlope;
    auto image = gallery::snapshot (strip);
    strip.setLookAndFeel (nullptr);
    return image;
}

GALLERY_PAGE ("strip-two-irs-spectrum")
{
    KestruneAudioProcessor processor;
    processor.setTwoIRs (true);
    setPlain (processor, "lpfOnB", 1.0f);
    setPlain (processor, "lpfFreqB", 8000.0f);
    processor.prepareToPlay (48000.0, 512);

    StripPair strips (processor);
    auto& [pair, first, second] = strips;

    // Shown on the desktop, so the analyser switches the capture on.
    pair.addToDesktop (0);
    pair.setVisible (true);
    SpectrumAnalyser analyser (processor, { &first.display, &second.display });
    analyser.tick();
    playSignal (processor, analyser, 40);

    auto image = gallery::snapshot (pair);
    pair.removeFromDesktop();
    processor.releaseResources();
    return image;
}

// A 500 ms mono WAV of a decaying, ringing IR, 24-bit at 48 kHz.
juce::MemoryBlock decayingWav()
{
    juce::AudioBuffer<float> ir (1, 24000);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, (i % 7 < 3 ? 0.9f : -0.6f) * std::exp (-(float)i / 400.0f));
    juce::MemoryBlock wav;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (wav, false), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    writer.reset();
    return wav;
}

// Slot I after a cut WAV (only its frames there, said on the line); slot II after a refused pipe, with its reason.
GALLERY_PAGE ("strip-cut-and-refused-files")
{
    KestruneAudioProcessor processor;
    processor.setTwoIRs (true);
    const auto folder = juce::File::createTempFile ("strip-files");
    folder.createDirectory();

    const auto wav = decayingWav();
    const auto cut = folder.getChildFile ("Cut Cab.wav");
    cut.replaceWithData (wav.getData(), wav.getSize() / 8);
    const auto pipe = folder.getChildFile ("pipe.wav");
    ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600);

    StripPair strips (processor);
    auto& [pair, first, second] = strips;
    first.loadUserFile (cut);
    second.loadUserFile (pipe);

    auto image = gallery::snapshot (pair);
    folder.deleteRecursively();
    return image;
}

// IRs named in Cyrillic, Polish and Han, one strip each; the last after a refused file of a Han name too.
GALLERY_PAGE ("strip-names-other-scripts")
{
    kestrune::loadFallbackFonts();
    const auto folder = juce::File::createTempFile ("strip-names");
    folder.createDirectory();
    const auto wav = decayingWav();
    const char* const names[] = { "\xd0\x96\xd0\xb8\xd0\xb2\xd0\xb8\xd0\xb9 \xd0\xb7\xd0\xb2\xd1\x83\xd0\xba",
                                  "\xc5\x81\xc3\xb3\x64\xc5\xba \xc5\x9a\x77\x69\x74 4x12",
                                  "\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84\xe9\x9f\xb3\xe7\xae\xb1" };
    constexpr int stripHeight = 200;
    juce::Component column;
    column.setSize (560, 3 * stripHeight);
    std::vector<std::unique_ptr<KestruneAudioProcessor>> processors;
    std::vector<std::unique_ptr<SlotComponent>> strips;

    for (int i = 0; i < 3; ++i)
    {
        const auto name = juce::String::fromUTF8 (names[i]);
        const auto file = folder.getChildFile (name + ".wav");
        file.replaceWithData (wav.getData(), wav.getSize());
        auto& processor = *processors.emplace_back (std::make_unique<KestruneAudioProcessor>());
        auto& strip = *strips.emplace_back (std::make_unique<SlotComponent> (processor, 0));
        prepareStrip (strip, 560, stripHeight);
        strip.loadUserFile (file);
        if (i == 2)
        {
            const auto refused = folder.getChildFile (name + " 2.wav");
            refused.replaceWithText ("RIFF this is not audio");
            strip.loadUserFile (refused);
        }
        strip.setTopLeftPosition (0, i * stripHeight);
        column.addAndMakeVisible (strip);
    }

    auto image = gallery::snapshot (column);
    for (auto& strip : strips)
        strip->setLookAndFeel (nullptr);
    folder.deleteRecursively();
    return image;
}

GALLERY_PAGE ("settings-panel")
{
    SettingsPanel::ZoomSteps steps;
    steps.current = { false, true, false, false, false };
    steps.fits = { true, true, true, true, false };
    SettingsPanel panel (true, 1, true, {}, {}, {}, steps);
    panel.setLookAndFeel (&gallery::productLook());
    auto image = gallery::snapshot (panel, 2.0f, juce::Colour (0xff1b1b1f));
    panel.setLookAndFeel (nullptr);
    return image;
}

} // namespace
