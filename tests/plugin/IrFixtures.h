// IR audio files written at test time with JUCE's own writers, in a temporary folder.
#pragma once

#include "support/UniqueTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace irfixtures
{

// Produces audio files whose samples a test can compute again. A sample function such as burst
// fills a buffer, writeAudioFile encodes it with the JUCE writer chosen by Format, and
// writeFixture joins the two steps and reports a failed write as a test failure. The files live in
// a TempFolder, whose destructor deletes them, so it has to outlive their use.
enum class Format
{
    wav,
    aiff,
    flac
};

// A folder that lives as long as the object.
struct TempFolder
{
    juce::File dir = testsupport::makeUniqueTempFolder ("tonvessel-ir-test");

    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
};

using SampleFunction = std::function<float (int channel, int index)>;

inline juce::AudioBuffer<float> makeBuffer (int channels, int length, const SampleFunction& f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, f (c, i));
    return b;
}

inline std::unique_ptr<juce::AudioFormat> makeFormat (Format format)
{
    switch (format)
    {
        case Format::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case Format::flac: return std::make_unique<juce::FlacAudioFormat>();
        // WAV leaves the switch for the final return, so the function returns a format for any
        // value.
        case Format::wav: break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

// Writes the buffer to the file; bits 16 or 24 (32 for float WAV).
inline bool writeAudioFile (const juce::File& file, Format format, double rate, const juce::AudioBuffer<float>& b,
                            int bits = 24)
{
    // A JUCE file output stream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    auto audioFormat = makeFormat (format);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        audioFormat->createWriterFor (stream.get(), rate, (unsigned int)b.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created. Releasing earlier would leak the stream
    // when creation fails; not releasing would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

inline juce::File writeFixture (const TempFolder& folder, const juce::String& name, Format format, double rate,
                                int channels, int length, const SampleFunction& f, int bits = 24)
{
    const auto file = folder.file (name);
    EXPECT_TRUE (writeAudioFile (file, format, rate, makeBuffer (channels, length, f), bits)) << name;
    return file;
}

// A decaying, deterministic noise burst that starts at the first sample.
inline float burst (int channel, int index)
{
    // A fixed loud first sample gives the onset a known place.
    if (index == 0)
        return 0.8f;
    // The unsigned arithmetic wraps, so equal channel and index give equal noise on each run.
    auto x = (uint32_t)(index * 2654435761u + (uint32_t)channel * 40503u + 12345u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The low 16 bits map 0 to -1 and 65535 to just under 1.
    const float noise = (float)(x & 0xffff) / 32768.0f - 1.0f;
    return 0.8f * noise * std::exp (-(float)index / 2000.0f);
}

} // namespace irfixtures
