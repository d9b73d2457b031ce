// The full signal path under RealtimeSanitizer: both IR slots, power amp, every effect, spectrum taps, mono input.
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace
{

// The attribute on this function marks what the sanitizer checks. Set-up, parameter changes and
// filling the buffer happen in the callers, where allocating is allowed.
void renderFullBlock (KestruneAudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                      bool bypassed) [[clang::nonblocking]]
{
    if (bypassed)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range the parameter
// expects. A failed assertion leaves only this helper, not the test that called it.
void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

} // namespace

TEST (ChainRealtimeSafety, EveryStageOnWithSwitchesFlippingStaysRealtimeSafe)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KestruneAudioProcessor p;
    const auto catalogue = kestrune::factoryIrCatalogue();
    // Both slots are filled from entries 0 and 1, so the size must be known before they are
    // indexed.
    ASSERT_GE (catalogue.size(), 2u);
    ASSERT_TRUE (p.loadBuiltInIR (catalogue[0].data, catalogue[0].size, true, catalogue[0].fileName));
    ASSERT_TRUE (p.loadBuiltInIR (catalogue[1].data, catalogue[1].size, false, catalogue[1].fileName));
    p.setTwoIRs (true);
    p.setAmpOn (true);
    p.setFxOn (true);
    for (const auto* id : { "chorusOn", "delayOn", "revOn", "hpfOnA", "lpfOnB" })
        setParam (p, id, 1.0f);
    setParam (p, "mixAB", 50.0f);
    p.chain.spectrumEnabled = true;

    // A fixed seed repeats the same block sizes and noise in each run.
    std::mt19937 rng (99);
    // Blocks may be up to 2048 samples long, four times the 512 announced to prepareToPlay, so the
    // chain must cope with more than it was told.
    std::uniform_int_distribution<int> sizes (1, 2048);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;

    // The second pass prepares the same processor again at another rate, with the settings the
    // first pass left behind.
    for (const double rate : { 44100.0, 48000.0 })
    {
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
        for (int b = 0; b < 400; ++b)
        {
            // Settings and switches change between blocks, as the message thread would change them.
            if (b % 40 == 10)
                setParam (p, "fxPos", (float)((b / 40) % 2));
            // The periods differ from switch to switch, so they meet in changing combinations.
            // This one takes the values 0, 1, 2 and 0 again at blocks 20, 70, 120 and 170.
            if (b % 50 == 20)
                p.inputSource = (b / 50) % 3;
            // Goes through modes 0 to 5 at blocks 30 to 330 and is back at 0 at block 390.
            if (b % 60 == 30)
                setParam (p, "revMode", (float)((b / 60) % 6));
            if (b % 70 == 35)
                p.setAmpOn (((b / 70) % 2) == 0);
            if (b % 90 == 45)
                setParam (p, "muteA", (float)((b / 90) % 2));
            // Takes the two taps in turn: tap 0 at block 0, tap 1 at block 25, tap 0 at block 50.
            if (b % 25 == 0)
                p.chain.spectrumTaps[b % 2].ready = false;
            // No message loop runs during the test, so the timer's work is called by hand, outside
            // the checked function.
            if (b % 30 == 0)
                p.timerCallback();

            const int n = sizes (rng);
            // The last argument avoids reallocation: the 4096 samples reserved above are reused
            // for each size.
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, noise (rng));
            // Blocks 0, 97, 194, 291 and 388 take the bypassed path.
            renderFullBlock (p, buffer, midi, b % 97 == 0);
        }
        p.releaseResources();
    }
}

TEST (ChainRealtimeSafety, IrSwapsInFlightAndThePlayingDiLoopStayRealtimeSafe)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KestruneAudioProcessor p;
    p.isStandalone = true;

    // A short DI loop written for the test.
    juce::TemporaryFile loopFile (".wav");
    {
        juce::AudioBuffer<float> loop (1, 4800);
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (0, i, 0.3f * std::sin (0.05f * (float)i));
        juce::WavAudioFormat wav;
        // The writer lives only in this inner scope. Its destructor completes the file, which must
        // happen before loadLoopFile reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (loopFile.getFile()), 44100.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples());
    }
    ASSERT_TRUE (p.loadLoopFile (loopFile.getFile().getFullPathName()));
    // Set before the blocks start, so the loop plays through all 3.2 seconds rendered, 600 blocks
    // of 256 samples at 48 kHz.
    p.loopPlayer.playing = true;

    const auto catalogue = kestrune::factoryIrCatalogue();
    p.setTwoIRs (true);
    p.setAmpOn (true);
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 600; ++b)
    {
        // New IRs arrive while earlier swaps still crossfade; the timer retries refused hand-offs.
        if (b % 7 == 0)
        {
            // Each step takes the next catalogue entry and the other slot: block 0 loads entry 0
            // with true, block 7 entry 1 with false. Seven blocks last about 37 ms.
            const auto& ir = catalogue[(size_t)(b / 7) % catalogue.size()];
            p.loadBuiltInIR (ir.data, ir.size, (b / 7) % 2 == 0, ir.fileName);
        }
        if (b % 3 == 0)
            p.timerCallback();
        buffer.clear();
        renderFullBlock (p, buffer, midi, false);
    }
    p.loopPlayer.stopAndRewind();
    p.releaseResources();
}
