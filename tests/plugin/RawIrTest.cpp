// Onset search and WAV encoding of a slot's raw IR.
#include "plugin/RawIr.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace kestrune;

namespace
{

// The loud sample is negative, so a search that compared signed values instead of magnitudes would
// miss it.
RawIr rawWithFirstSoundAt (int channels, int length, int index, int channel = 0)
{
    RawIr raw;
    raw.samples.setSize (channels, length);
    raw.samples.clear();
    raw.samples.setNotClear();
    // Everything before index stays at -70 dB of the peak, below the -60 dB threshold.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            raw.samples.setSample (c, i, i % 2 == 0 ? 3.0e-4f : -3.0e-4f);
    if (index < length)
        raw.samples.setSample (channel, index, -1.0f);
    return raw;
}

// The stream refers to block without copying it, so block must outlive the reader. JUCE deletes
// the stream if no reader can be made, and the result is then null.
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::MemoryBlock& block)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (block, false), true));
}

} // namespace

TEST (RawIrOnset, FirstSampleAboveMinus60dBLessTheLeadIn)
{
    // At 48000 Hz the lead-in is 0.2 ms, trunc(9.6) = 9 samples, and a result of 0.5 ms (24
    // samples) or less becomes 0. Sound at 34 therefore gives 25. With a NaN rate no lead-in is
    // taken off.
    struct Case
    {
        int channels, firstSound, channelOfSound;
        double rate;
        int expected;
    };
    const Case cases[] = {
        { 1, 33, 0, 48000.0, 0 }, // 33 - 9 = 24 is not above 24
        { 1, 34, 0, 48000.0, 25 },
        { 1, 480, 0, 48000.0, 471 },
        { 2, 480, 1, 48000.0, 471 },
        { 1, 0, 0, 48000.0, 0 },
        { 1, 441, 0, 44100.0, 433 }, // 441 - trunc(8.82)
        { 1, 100, 0, 96000.0, 81 },
        { 1, 60, 0, 96000.0, 0 }, // 60 - 19 = 41 is not above 48
        { 1, 100, 0, std::numeric_limits<double>::quiet_NaN(), 100 },
    };
    for (const auto& c : cases)
    {
        const auto raw = rawWithFirstSoundAt (c.channels, 4800, c.firstSound, c.channelOfSound);
        EXPECT_EQ (raw.findOnset (4800, c.rate), c.expected) << c.firstSound << " at " << c.rate;
    }
}

TEST (RawIrOnset, EarliestChannelWins)
{
    auto raw = rawWithFirstSoundAt (2, 2000, 900, 0);
    // Half the peak is about -6 dB, well over the threshold, and comes before the louder sound in
    // channel 0. The result is 600 - 9 = 591.
    raw.samples.setSample (1, 600, 0.5f);
    EXPECT_EQ (raw.findOnset (2000, 48000.0), 591);
}

TEST (RawIrOnset, SilentEmptyOrClearIrHasOnsetZero)
{
    RawIr silent;
    silent.samples.setSize (1, 1000);
    silent.samples.clear();
    // Drops the buffer's cleared flag, so the zeros count as real samples. The last check in this
    // test covers a buffer with the flag still set.
    silent.samples.setNotClear();
    EXPECT_EQ (silent.findOnset (1000, 48000.0), 0);

    RawIr none;
    EXPECT_EQ (none.findOnset (1000, 48000.0), 0);

    auto raw = rawWithFirstSoundAt (1, 1000, 500);
    EXPECT_EQ (raw.findOnset (0, 48000.0), 0);
    EXPECT_EQ (raw.findOnset (-5, 48000.0), 0);
    // Only the first numSamples count.
    EXPECT_EQ (raw.findOnset (400, 48000.0), 0);
    raw.samples.clear();
    EXPECT_EQ (raw.findOnset (1000, 48000.0), 0);
}

TEST (RawIrWav, WritesAll32BitFloatChannelsExactly)
{
    RawIr raw;
    raw.samples.setSize (3, 257);
    // The 1.7 gain goes beyond full scale, so clipping would break the exact comparison, and the
    // offset c makes swapped channels show.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 257; ++i)
            raw.samples.setSample (c, i, std::sin (0.1f * (float)i + (float)c) * 1.7f);

    juce::MemoryBlock block;
    // Writing has to replace the old contents; if the WAV were appended, the block would not start
    // with RIFF.
    block.append ("stale bytes", 11);
    ASSERT_TRUE (raw.writeWav (44100.0, block));
    EXPECT_EQ (juce::String::fromUTF8 ((const char*)block.getData(), 4), "RIFF");

    auto reader = readWav (block);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 3u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    ASSERT_EQ (reader->lengthInSamples, 257);

    juce::AudioBuffer<float> back (3, 257);
    ASSERT_TRUE (reader->read (back.getArrayOfWritePointers(), 3, 0, 257));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 257; ++i)
            ASSERT_EQ (back.getSample (c, i), raw.samples.getSample (c, i)) << c << " " << i;
}

TEST (RawIrWav, BadRateBecomes48kAndEmptyIrWritesNothing)
{
    RawIr raw;
    raw.samples.setSize (1, 10);
    raw.samples.clear();
    juce::MemoryBlock block;
    // NaN fails every ordered comparison, so a check for rate <= 0 alone would let it through.
    for (double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        ASSERT_TRUE (raw.writeWav (rate, block)) << rate;
        auto reader = readWav (block);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0) << rate;
    }

    RawIr empty;
    // A refused write must leave the caller's block at its old size.
    juce::MemoryBlock untouched ("abc", 3);
    EXPECT_FALSE (empty.writeWav (48000.0, untouched));
    EXPECT_EQ (untouched.getSize(), 3u);
}
