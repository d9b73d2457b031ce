// Runs the processor's audio path under RealtimeSanitizer: any allocation, lock or system call aborts.
#include "plugin/KestruneAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>

// Renders random noise in blocks of random length at three sample rates, with a processor obtained
// from this factory function. Only the render call is marked nonblocking; new parameter values and
// samples are prepared between calls, outside the check. The generator has a fixed seed and runs
// on from one rate to the next, so each run repeats the same sequence while the rates see
// different data.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The audio entry point as a host calls it; the sanitizer checks everything below it.
void renderBlock (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                  bool bypassed) [[clang::nonblocking]]
{
    if (bypassed)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
}

class RealtimeSafety : public ::testing::Test
{
protected:
    // Declared before the processor, so JUCE is initialised first and shut down last.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    std::mt19937 rng { 1234 };

    void setAllParametersRandomly()
    {
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (u (rng));
    }

    void run (int blocks, int maxBlock, bool withBadInput)
    {
        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        std::uniform_int_distribution<int> sizes (1, maxBlock);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        for (int b = 0; b < blocks; ++b)
        {
            if (b % 16 == 0)
                setAllParametersRandomly();

            const int n = sizes (rng);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, noise (rng));
            // One NaN in the left channel at blocks 0, 37, 74 and so on; the blocks between show
            // whether the path stays realtime-safe afterwards.
            if (withBadInput && b % 37 == 0)
                buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());

            renderBlock (*processor, buffer, midi, b % 101 == 0);
        }
    }
};
} // namespace

TEST_F (RealtimeSafety, BlocksOfEverySizeWithParameterChangesStayRealtimeSafe)
{
    ASSERT_NE (processor, nullptr);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        processor->setRateAndBufferSizeDetails (rate, 1024);
        processor->prepareToPlay (rate, 1024);
        // Blocks reach 4096 samples although prepareToPlay announced 1024.
        run (600, 4096, true);
        processor->releaseResources();
    }
}
