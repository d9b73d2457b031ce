// Mouse events and IR readers for the strip tests.
#pragma once

#include "support/SyntheticMouse.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace striptest
{

// Builds the input for strip tests: mouse events at a given point, and IRs that pass through WAV
// data in memory without touching the disk. makeIr fills a buffer from a function of channel and
// sample, wavBytes encodes it, and readerOf opens the bytes for reading.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                                 int clicks = 1)
{
    return testsupport::SyntheticMouse{ c, p, mods }.event (p, clicks, false);
}

inline juce::ModifierKeys leftButton (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

// A WAV of the buffer in memory, and a reader over it.
inline juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& b, double rate, int bits)
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)b.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return {};
    // The writer owns the stream from here on; had its creation failed, the unique_ptr would still
    // have freed it.
    stream.release();
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    // Destroying the writer completes the header and the block, so it must happen before the
    // return.
    writer.reset();
    return block;
}

inline juce::AudioFormatReader* readerOf (const juce::MemoryBlock& bytes)
{
    juce::WavAudioFormat wav;
    // The stream copies the bytes, so the reader may outlive them. The caller owns the reader.
    return wav.createReaderFor (new juce::MemoryInputStream (bytes, true), true);
}

inline juce::AudioBuffer<float> makeIr (int channels, int length, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, f (c, i));
    return b;
}

} // namespace striptest
