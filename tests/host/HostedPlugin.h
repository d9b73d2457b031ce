// Loading the built VST3 bundle through JUCE's own VST3 hosting.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace hosttest
{
inline juce::File vst3Bundle()
{
    return juce::File (TONVESSEL_VST3_BUNDLE);
}

// Returns the plug-in instance, or null with the reason in error.
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle().getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in found in " + vst3Bundle().getFullPathName();
        return {};
    }
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

// A deterministic stereo test signal: a low sine on the left, a pseudo-random sequence on the right.
inline void fillTestSignal (juce::AudioBuffer<float>& buffer, int startSample, double sampleRate)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto n = (uint32_t)(startSample + i);
        const auto t = (double)n / sampleRate;
        buffer.setSample (0, i, (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)));
        const auto hash = (n * 2654435761u) ^ (n >> 7);
        buffer.setSample (1, i, (float)((double)(hash & 0xffff) / 65535.0 - 0.5) * 0.5f);
    }
}
// Loads instances and runs the test signal through them.
class Vst3Host : public ::testing::Test
{
protected:
    static constexpr int preparedBlock = 512;

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0)
    {
        juce::String error;
        auto instance = loadVst3 (sampleRate, preparedBlock, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
    {
        plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        plugin.prepareToPlay (sampleRate, blockSize);
    }

    // Runs totalSamples of the test signal through the plug-in in blocks of blockSize and returns the output.
    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize,
                                            int totalSamples)
    {
        juce::AudioBuffer<float> out (2, totalSamples);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < totalSamples; start += blockSize)
        {
            const auto n = std::min (blockSize, totalSamples - start);
            block.setSize (2, n, false, false, true);
            fillTestSignal (block, start, sampleRate);
            plugin.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }
        return out;
    }

    static int countNonFinite (const juce::AudioBuffer<float>& buffer)
    {
        int bad = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                bad += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
        return bad;
    }
};
} // namespace hosttest
