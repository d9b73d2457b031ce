// Bytes and sounds the preset, plug-in state and bad-file tests build their files from.
#pragma once

#include "plugin/IrPool.h"
#include "plugin/KestruneAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace testsupport
{

// Bytes of a fixed pseudo-random sequence.
inline juce::MemoryBlock randomBytes (size_t size, std::uint32_t seed)
{
    std::mt19937 random (seed);
    juce::MemoryBlock block (size);
    auto* p = static_cast<std::uint8_t*> (block.getData());
    for (size_t i = 0; i < size; ++i)
        p[i] = (std::uint8_t)random();
    return block;
}

// The buffer as a 32-bit float WAV file.
inline juce::MemoryBlock wavFileBytes (const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
{
    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::MemoryOutputStream (bytes, false), rate, (unsigned)buffer.getNumChannels(), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();
    return bytes;
}

// A short decaying mono IR as WAV bytes.
inline juce::MemoryBlock shortIrWavBytes()
{
    juce::AudioBuffer<float> b (1, 600);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, std::exp (-0.02f * (float)i) * (i % 2 == 0 ? 1.0f : -0.5f));
    return wavFileBytes (b);
}

inline void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A sound of its own, named name: a user IR "My cab.wav" in slot II from the pool, gain -7 dB, mix 60.
inline void makeUserSound (KestruneAudioProcessor& p, const juce::String& name)
{
    const auto bytes = shortIrWavBytes();
    const auto id = kestrune::irPoolId (bytes);
    p.irPool[id] = bytes;
    SlotSource s;
    s.status = SlotSource::ready;
    s.ref = id;
    s.name = "My cab.wav";
    s.path = "/nowhere/My cab.wav";
    p.loadSlotSource (1, s);
    p.setTwoIRs (true);
    setParam (p, "gain", -7.0f);
    setParam (p, "mixAB", 60.0f);
    p.setPresetMetadata ({});
    p.presetMetadata.name = name;
}

} // namespace testsupport
