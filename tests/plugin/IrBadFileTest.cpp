// Random bytes and truncated audio files offered to the processor as IR files and as IR pool entries.
#include "IrFixtures.h"
#include "plugin/KestruneAudioProcessor.h"
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using irfixtures::Format;

namespace
{
using testsupport::randomBytes;

// The block is filled with random bytes first, so the characters of the header replace its
// beginning and the size stays as asked.
juce::MemoryBlock headerThenRandom (const char* header, size_t size, uint32_t seed)
{
    auto block = randomBytes (size, seed);
    block.copyFrom (header, 0, std::strlen (header));
    return block;
}

struct RandomFileCase
{
    const char* name;
    const char* fileName;
    // A plain function pointer, which the lambdas below can convert to because they capture
    // nothing. The bytes are built when a case runs, so the megabyte blocks are not all held at
    // once.
    juce::MemoryBlock (*make)();
};

const RandomFileCase randomFiles[] = {
    { "OneByte", "one.wav", [] { return randomBytes (1, 1); } },
    { "HundredBytesAsWav", "noise.wav", [] { return randomBytes (100, 2); } },
    { "MegabyteAsWav", "big.wav", [] { return randomBytes (1u << 20, 3); } },
    { "MegabyteAsFlac", "big.flac", [] { return randomBytes (1u << 20, 4); } },
    { "MegabyteAsAiff", "big.aiff", [] { return randomBytes (1u << 20, 5); } },
    { "WavHeaderOverNoise", "riff.wav", [] { return headerThenRandom ("RIFF\xff\xff\x00\x00WAVEfmt ", 65536, 6); } },
    { "FlacMarkerOverNoise", "marker.flac", [] { return headerThenRandom ("fLaC", 65536, 7); } },
    { "AiffHeaderOverNoise", "form.aiff",
      [] { return headerThenRandom ("FORM\x00\x01\x00\x00\x41IFFCOMM", 65536, 8); } },
};

struct TruncationCase
{
    Format format;
    const char* extension;
    int bits;
};

const TruncationCase truncations[] = {
    { Format::wav, "wav", 24 },
    { Format::wav, "wav", 32 },
    { Format::flac, "flac", 24 },
    { Format::aiff, "aiff", 16 },
};

// Slot 0 starts each test with a good IR, and copies of its samples, rate and onset are kept. The
// tests then offer damaged data and use slotUnchanged() to compare the slot with those copies.
class IrBadFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        good = irfixtures::writeFixture (folder, "good.wav", Format::wav, 48000.0, 2, 4800, irfixtures::burst);
        ASSERT_TRUE (processor.loadIRFromReader (processor.formatManager.createReaderFor (good), 0));
        processor.prepareSlotIR (true);
        // The copies are taken after prepareSlotIR, so they describe the slot as the tests find
        // it. Assigning the buffer copies its samples, so later loads cannot alter kept.
        kept = raw().samples;
        keptRate = raw().fileRate;
        keptOnset = raw().onset;
    }

    // Returns a reference into the processor, so each call sees what the slot holds at that
    // moment.
    kestrune::RawIr& raw() { return processor.chain.slots[0].rawIr; }

    // Replaces a file of the same name, which lets the truncation test reuse one name for all its
    // cuts. It returns a value, so it has to use EXPECT_TRUE; the ASSERT macros need a void
    // function.
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // createReaderFor gives a null pointer when no format recognises the file. That pointer is
    // passed straight on, so loadIRFromReader has to take it and return false.
    bool load (const juce::File& file)
    {
        return processor.loadIRFromReader (processor.formatManager.createReaderFor (file), 0);
    }

    ::testing::AssertionResult slotUnchanged()
    {
        // The shape is compared first because the sample loop indexes both buffers with the
        // dimensions of kept.
        if (raw().samples.getNumChannels() != kept.getNumChannels() ||
            raw().samples.getNumSamples() != kept.getNumSamples())
            return ::testing::AssertionFailure() << "the slot's IR changed shape";
        for (int c = 0; c < kept.getNumChannels(); ++c)
            for (int i = 0; i < kept.getNumSamples(); ++i)
                if (raw().samples.getSample (c, i) != kept.getSample (c, i))
                    return ::testing::AssertionFailure() << "sample " << i << " of channel " << c << " changed";
        if (raw().fileRate != keptRate || raw().onset != keptOnset)
            return ::testing::AssertionFailure() << "rate or onset changed";
        return ::testing::AssertionSuccess();
    }

    // A prepared processor still gives finite, audible output through the slot.
    void expectStillProcesses()
    {
        // The tests fill the slot directly, so the ready flag is set by hand before the processor
        // is prepared.
        processor.slotReady[0] = true;
        processor.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        // Forty blocks of 256 samples are about 213 ms at 48 kHz. The peak is taken over all of
        // them, so quiet blocks at the beginning do not fail the test.
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 256; ++i)
            {
                // The phase counts on across blocks, so the sine has no jump at a block boundary
                // that could pass for output of its own.
                const auto x = 0.3f * std::sin ((float)(b * 256 + i) * 0.05f);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                {
                    // This has to be checked apart from the peak: std::max (peak, NaN) returns
                    // peak, so a NaN would otherwise go unseen.
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                }
        }
        EXPECT_GT (peak, 1.0e-3f);
        processor.releaseResources();
    }

    // Members are destroyed in reverse order, so with the folder declared first the processor is
    // gone before the folder is.
    irfixtures::TempFolder folder;
    KestruneAudioProcessor processor;
    juce::File good;
    juce::AudioBuffer<float> kept;
    double keptRate = 0.0;
    int32_t keptOnset = 0;
};

TEST_F (IrBadFile, RandomBytesAreRefusedAndLeaveTheSlotAsItWas)
{
    for (const auto& c : randomFiles)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (load (write (c.fileName, c.make())));
        // Nothing is reloaded between the files, so a change made by one of them would also be
        // seen in the cases that follow.
        EXPECT_TRUE (slotUnchanged());
    }
    expectStillProcesses();
}

// A cut file may be refused, leaving the slot as it was, or give its head; never samples that are not numbers
// or more samples than the whole file holds.
TEST_F (IrBadFile, TruncatedFilesAreRefusedOrGiveOnlyFiniteSamplesOfTheirHead)
{
    for (const auto& t : truncations)
    {
        const auto name = juce::String ("whole.") + t.extension;
        const auto whole =
            irfixtures::writeFixture (folder, name, t.format, 44100.0, 2, 6000, irfixtures::burst, t.bits);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        const auto size = bytes.getSize();

        // The first cut keeps just the four-byte marker and the second a RIFF or FORM header up to
        // its type. The fractions end far inside the file, and the last two lose only a few bytes.
        for (const size_t cut : { size_t{ 4 }, size_t{ 12 }, size_t{ 40 }, size_t{ 44 }, size_t{ 60 }, size / 3,
                                  size / 2, size - 7, size - 1 })
        {
            SCOPED_TRACE (name + " cut at " + juce::String ((int)cut));
            const bool loaded =
                load (write ("cut." + juce::String (t.extension), juce::MemoryBlock (bytes.getData(), cut)));
            if (! loaded)
            {
                EXPECT_TRUE (slotUnchanged());
                continue;
            }
            EXPECT_LE (raw().samples.getNumChannels(), 2);
            EXPECT_LE (raw().samples.getNumSamples(), 6000);
            for (int ch = 0; ch < raw().samples.getNumChannels(); ++ch)
                for (int i = 0; i < raw().samples.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (raw().samples.getSample (ch, i)));
            // An accepted cut has replaced the slot's IR. The good one must go back in, or the
            // next refused cut would be compared with the wrong contents.
            ASSERT_TRUE (load (good));
        }
    }
    ASSERT_TRUE (load (good));
    expectStillProcesses();
}

// A sound naming an IR whose pool bytes and file are both garbage: the slot is marked missing under the names the
// sound gave, and nothing enters the pool.
TEST_F (IrBadFile, SourceWithGarbagePoolBytesAndFileBecomesMissingAndKeepsItsNames)
{
    const auto garbage = write ("garbage.wav", randomBytes (1u << 16, 11));
    processor.irPool["ir-garbage"] = randomBytes (1u << 20, 12);
    processor.irPool["ir-cut"] = juce::MemoryBlock (randomBytes (44, 13));

    // The first two names have garbage in the pool and the third has no entry. For all three the
    // path leads to garbage too, so neither source can supply an IR.
    for (const auto* ref : { "ir-garbage", "ir-cut", "ir-absent" })
    {
        SCOPED_TRACE (ref);
        SlotSource source;
        // The source comes in as ready, so the missing status below must have been set by
        // loadSlotSource.
        source.status = SlotSource::ready;
        source.ref = ref;
        source.name = "Cab.wav";
        source.path = garbage.getFullPathName();
        // Slot 1 is used so that the good IR in slot 0 can be checked afterwards for side effects.
        processor.loadSlotSource (1, source);
        const auto& stored = processor.slotSources[1];
        EXPECT_EQ (stored.status, SlotSource::missing);
        EXPECT_EQ (stored.ref, ref);
        EXPECT_EQ (stored.name, "Cab.wav");
        EXPECT_EQ (stored.path, garbage.getFullPathName());
        EXPECT_FALSE (processor.slotReady[1]);
        // Still the two entries put in above: a failed load neither adds the absent name nor
        // removes the garbage.
        EXPECT_EQ (processor.irPool.size(), 2u);
    }
    EXPECT_TRUE (slotUnchanged());
    expectStillProcesses();
}

} // namespace
