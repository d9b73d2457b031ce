// The processor's IR loads: reading limits, readers, the pool, slot sources, factory and fallback IRs.
#include "BareSound.h"
#include "IrFixtures.h"
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"
#include "support/OddFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <sys/stat.h>

using namespace kestrune;
using irfixtures::Format;

namespace
{

// A reader with whatever rate, shape and samples a test needs.
class TestReader : public juce::AudioFormatReader
{
public:
    // There is no stream behind the reader, so it can claim a length of 200000 frames without
    // storing any.
    TestReader (double rate, int channels, juce::int64 length, float value = 0.25f, bool fails = false)
        : AudioFormatReader (nullptr, "test"), value (value), fails (fails)
    {
        sampleRate = rate;
        numChannels = (unsigned int)channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        // With this flag set, JUCE treats the integer buffers given to readSamples as holding
        // floats.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < num; ++i)
                {
                    // The position is counted from the start of the reader, so the NaN and the
                    // infinity stay at frames 1 and 2 even if the caller reads in blocks.
                    const auto index = start + i;
                    float v = value;
                    if (index == 1)
                        v = std::numeric_limits<float>::quiet_NaN();
                    if (index == 2)
                        v = -std::numeric_limits<float>::infinity();
                    reinterpret_cast<float*> (dest[c])[offset + i] = v;
                }
        // A failing reader has already filled the buffers, so the caller can learn of the failure
        // from this result alone.
        return ! fails;
    }

private:
    float value;
    bool fails;
};

// A ready source for a user file: ref is the pool id and path the file to fall back on. The
// bundled flag keeps its default.
SlotSource userSource (const juce::String& ref, const juce::String& path)
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.ref = ref;
    s.name = juce::File (path).getFileName();
    s.path = path;
    return s;
}

// A factory IR is found by its catalogue file name, which serves as both ref and name. The path
// stays empty.
SlotSource builtInSource (const juce::String& name)
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.bundled = true;
    s.ref = s.name = name;
    return s;
}

class IrLoading : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so slots, pool and generation counter do not
    // carry over between tests.
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    void SetUp() override { testsupport::startFromBareSound (*processor); }
    irfixtures::TempFolder folder;

    // Returns a reference into the live processor, so values needed after a later load must be
    // copied first.
    RawIr& raw (int slot) { return processor->chain.slots[slot].rawIr; }

    bool loadFile (const juce::File& file, int slot)
    {
        // A file no format recognises gives a null reader, which loadIRFromReader answers with
        // false. The reader is passed on as a raw pointer and not kept here.
        return processor->loadIRFromReader (processor->formatManager.createReaderFor (file), slot);
    }

    // The editor's user-file load: read, encode, pool, record.
    juce::String loadUserFile (const juce::File& file, int slot)
    {
        // On a failed read the pool and the slot's record stay untouched, and the empty id tells
        // the caller.
        if (! loadFile (file, slot))
            return {};
        // Encoding works from the raw IR that loadFile has just put in the slot, so it must come
        // second.
        auto bytes = processor->encodeSlotWav (slot);
        // The id has to be taken before the bytes are moved into the pool.
        const auto id = irPoolId (bytes);
        processor->irPool[id] = std::move (bytes);
        processor->slotSources[slot] = userSource (id, file.getFullPathName());
        // The argument is a flag and not an index: true stands for slot 0, false for slot 1.
        processor->prepareSlotIR (slot == 0);
        processor->slotReady[slot] = true;
        return id;
    }

    // A mono burst; the default 2400 frames last 50 ms at 48 kHz.
    juce::File burstFile (const juce::String& name, Format format = Format::wav, double rate = 48000.0,
                          int length = 2400)
    {
        return irfixtures::writeFixture (folder, name, format, rate, 1, length, irfixtures::burst);
    }
};

// The reference: h = 101 h + c over the Base64 text, written as unsigned hex.
juce::String expectedPoolId (const juce::MemoryBlock& bytes)
{
    const auto text = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    // Unsigned 64-bit arithmetic wraps on overflow, and the id depends on that wrapping.
    uint64_t h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (uint64_t)p.getAndAdvance();
    // Room for the 16 hex digits of a 64-bit value and the terminator.
    char hex[17] = {};
    std::snprintf (hex, sizeof hex, "%llx", (unsigned long long)h);
    return juce::String ("ir-") + juce::String (hex);
}

} // namespace

TEST_F (IrLoading, LongFilesAreCutAt20SecondsAndAMillionSamplesOverAllChannels)
{
    struct Case
    {
        Format format;
        double rate;
        int channels, frames, expected;
    };
    // Each long file is one frame over its limit. 20 s at 48 kHz are 960000 frames. The sample
    // limit is 1048320 over all channels: 524160 frames for two channels, 174720 for six. The two
    // short files must come through whole.
    const Case cases[] = {
        { Format::wav, 48000.0, 1, 960001, 960000 },   // just over 20 s
        { Format::wav, 96000.0, 1, 1048321, 1048320 }, // just over the sample limit, under 20 s
        { Format::wav, 48000.0, 2, 524161, 524160 },   { Format::wav, 48000.0, 6, 174721, 174720 },
        { Format::flac, 44100.0, 1, 100, 100 },        { Format::aiff, 48000.0, 2, 100, 100 },
    };
    for (const auto& c : cases)
    {
        // Channels are shifted by 7 steps against each other, so a swapped channel or a shift of
        // one frame changes the value. At frame 959999 of channel 0 it is 999 / 2000 = 0.4995.
        auto value = [] (int channel, int i) { return (float)((i + 7 * channel) % 1000) / 2000.0f; };
        const auto name = c.format == Format::flac   ? "limit.flac"
                          : c.format == Format::aiff ? "limit.aiff"
                                                     : "limit.wav";
        const auto file = irfixtures::writeFixture (folder, name, c.format, c.rate, c.channels, c.frames, value, 16);
        ASSERT_TRUE (loadFile (file, 1)) << c.frames;
        EXPECT_EQ (raw (1).samples.getNumChannels(), c.channels);
        EXPECT_EQ (raw (1).samples.getNumSamples(), c.expected) << c.frames;
        EXPECT_EQ (raw (1).fileRate, c.rate);
        // The last kept frame must hold its original value, which shows that the cut removes the
        // end and not the start.
        const int last = c.expected - 1;
        EXPECT_NEAR (raw (1).samples.getSample (c.channels - 1, last), value (c.channels - 1, last), 1.0e-4f);
    }
}

TEST_F (IrLoading, ReaderWithoutRateIsReadAtTheProcessorRate)
{
    processor->sampleRate = 8000.0;
    // A rate of 0 stands for a file that names none. The 200000 frames exceed 20 s at 8000 Hz, so
    // the result also shows which rate the time limit used.
    ASSERT_TRUE (processor->loadIRFromReader (new TestReader (0.0, 1, 200000), 0));
    EXPECT_EQ (raw (0).fileRate, 8000.0);
    EXPECT_EQ (raw (0).samples.getNumSamples(), 160000); // 20 s at the processor's rate
}

TEST_F (IrLoading, UnreadableReadersLeaveTheSlotAsItWas)
{
    ASSERT_TRUE (loadFile (burstFile ("keep.wav"), 0));
    const auto before = raw (0).samples.getNumSamples();

    // The refusals in turn: no reader, no frames, no channels, and a read that reports failure.
    EXPECT_FALSE (processor->loadIRFromReader (nullptr, 0));
    EXPECT_FALSE (processor->loadIRFromReader (new TestReader (48000.0, 1, 0), 0));
    EXPECT_FALSE (processor->loadIRFromReader (new TestReader (48000.0, 0, 100), 0));
    // This reader writes samples before it fails, so the load must not put them in the slot until
    // the read has succeeded.
    EXPECT_FALSE (processor->loadIRFromReader (new TestReader (48000.0, 1, 100, 0.25f, true), 0));
    EXPECT_EQ (raw (0).samples.getNumSamples(), before);
    // The burst starts at 0.8 and the test reader delivers 0.25, so an overwritten slot would show
    // here.
    EXPECT_NEAR (raw (0).samples.getSample (0, 0), irfixtures::burst (0, 0), 1.0e-6f);
}

TEST_F (IrLoading, NonFiniteSamplesAreReadAsSilence)
{
    ASSERT_TRUE (processor->loadIRFromReader (new TestReader (48000.0, 2, 10), 0));
    for (int c = 0; c < 2; ++c)
    {
        // Frame 0 is an ordinary sample and keeps its value; the NaN and the infinity at frames 1
        // and 2 become zero in both channels.
        EXPECT_EQ (raw (0).samples.getSample (c, 0), 0.25f);
        EXPECT_EQ (raw (0).samples.getSample (c, 1), 0.0f);
        EXPECT_EQ (raw (0).samples.getSample (c, 2), 0.0f);
    }
}

TEST_F (IrLoading, NewIrFindsItsOnsetAndForgetsTheLastPreparation)
{
    auto late = [] (int, int i) { return i < 480 ? 0.0f : irfixtures::burst (0, i - 480); };
    const auto file = irfixtures::writeFixture (folder, "late.wav", Format::wav, 48000.0, 1, 4800, late);
    // The 5 stands for results of an earlier preparation. Left in place, they would describe the
    // previous IR, so a load resets both to -1.
    raw (0).cachedLength = raw (0).cachedStart = 5;
    ASSERT_TRUE (loadFile (file, 0));
    // Sound begins at frame 480, and the expected onset lies 9 frames before it.
    EXPECT_EQ (raw (0).onset, 471);
    EXPECT_EQ (raw (0).cachedLength, -1);
    EXPECT_EQ (raw (0).cachedStart, -1);
}

TEST_F (IrLoading, PoolIdOfAFileIsTheHashOfItsWavBytesAndRepeatsForTheSameFile)
{
    // The input is an AIFF while the pool holds WAV bytes, so the id depends on the encoded copy
    // and not on the file's own bytes.
    const auto file = burstFile ("known.aiff", Format::aiff, 44100.0, 1000);
    const auto id = loadUserFile (file, 0);
    ASSERT_TRUE (id.startsWith ("ir-"));
    ASSERT_EQ (processor->irPool.size(), 1u);
    EXPECT_EQ (id, expectedPoolId (processor->irPool.at (id)));

    // The encoded bytes are the raw IR as 32-bit float WAV at the file's rate.
    juce::WavAudioFormat wav;
    // The false makes the stream read the pool's bytes in place instead of copying them; the true
    // has it deleted if no reader can be opened.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (processor->irPool.at (id), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_EQ (reader->lengthInSamples, 1000);

    // The second slot yields the same bytes and so the same id, and the pool keeps a single entry
    // for both.
    EXPECT_EQ (loadUserFile (file, 1), id);
    EXPECT_EQ (processor->irPool.size(), 1u);
}

TEST_F (IrLoading, EncodingAnEmptySlotGivesNoBytes)
{
    EXPECT_EQ (processor->encodeSlotWav (0).getSize(), 0u);
    // Index 7 has to give an empty block as well, just like the slot nothing was loaded into.
    EXPECT_EQ (processor->encodeSlotWav (7).getSize(), 0u);
}

TEST_F (IrLoading, SourceFromThePoolLoadsWithoutItsFile)
{
    const auto file = burstFile ("pooled.flac", Format::flac);
    const auto id = loadUserFile (file, 0);
    // With the file gone, the pool entry is the one place the samples can come from.
    ASSERT_TRUE (file.deleteFile());

    auto source = userSource (id, file.getFullPathName());
    // A trim other than the default lets the comparison below notice if it is lost.
    source.trim = 0.4f;
    processor->loadSlotSource (1, source);
    EXPECT_EQ (processor->slotSources[1], source);
    EXPECT_TRUE (processor->slotReady[1]);
    EXPECT_EQ (raw (1).samples.getNumSamples(), 2400);
    // Loading from the pool must not add a second copy.
    EXPECT_EQ (processor->irPool.size(), 1u);
}

TEST_F (IrLoading, SourceWithoutPoolEntryReloadsItsFileAndRegainsAnEntry)
{
    const auto file = burstFile ("onDisk.wav");
    const auto id = loadUserFile (file, 0);
    processor->irPool.clear();
    // An entry that does not decode also falls back to the path.
    processor->irPool["ir-broken"] = juce::MemoryBlock ("not audio", 9);

    // The first ref has no pool entry at all; the second has one whose nine bytes are not audio.
    for (const auto* ref : { "ir-gone", "ir-broken" })
    {
        processor->loadSlotSource (1, userSource (ref, file.getFullPathName()));
        EXPECT_TRUE (processor->slotSources[1].isReady()) << ref;
        // The stored ref is replaced by the id computed from the file's content, so the next load
        // can find the pool entry.
        EXPECT_EQ (processor->slotSources[1].ref, id) << ref;
        EXPECT_EQ (processor->slotSources[1].path, file.getFullPathName());
        EXPECT_EQ (processor->irPool.count (id), 1u);
        EXPECT_TRUE (processor->slotReady[1]);
    }
}

TEST_F (IrLoading, SourcePathOfACutFileLoadsTheFramesThereAndRemembersTheFile)
{
    const auto whole =
        irfixtures::writeFixture (folder, "whole.aiff", Format::aiff, 48000.0, 1, 24000, irfixtures::burst, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = folder.file ("cut.wav"); // AIFF inside, read by its content
    // Half of a 16-bit mono file of 24000 frames is about 24000 bytes, header included. At 2 bytes
    // a frame that leaves a little under 12000 frames, hence the bounds below.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    ASSERT_TRUE (processor->loadSlotSource (0, userSource ("ir-none", cut.getFullPathName())));
    const auto frames = raw (0).samples.getNumSamples();
    EXPECT_GT (frames, 11000);
    EXPECT_LT (frames, 12000);
    // The facts are filed under the ref the load recorded, not under the "ir-none" that was asked
    // for.
    const auto& ref = processor->slotSources[0].ref;
    ASSERT_EQ (processor->irFileFacts.count (ref), 1u);
    EXPECT_EQ (processor->irFileFacts.at (ref), (IrFileFacts{ 16, true }));
}

TEST_F (IrLoading, UnreachableSourceBecomesMissingAndKeepsItsNames)
{
    const auto good = burstFile ("good.wav");
    loadUserFile (good, 1);
    ASSERT_TRUE (processor->slotReady[1]);

    const auto fifo = folder.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.file ("dir.wav").createDirectory());
    ASSERT_TRUE (folder.file ("text.wav").replaceWithText ("not audio"));
    // Past the bound of a chosen file: a good WAV followed by a hole beyond the limit.
    juce::MemoryBlock wav;
    ASSERT_TRUE (good.loadFileAsData (wav));
    const auto huge = testsupport::sparseFile (folder.dir, "huge.wav", wav, maxIrFileBytes + 1);
    const auto zero = testsupport::linkToDevZero (folder.dir, "zero.wav");
    ASSERT_NE (huge, juce::File());

    // Apart from the missing, special, unreadable and oversized files, the list has a relative
    // path and an empty one, neither of which may be resolved to the good file.
    for (const auto& path :
         { folder.file ("gone.wav").getFullPathName(), fifo.getFullPathName(),
           folder.file ("dir.wav").getFullPathName(), folder.file ("text.wav").getFullPathName(),
           huge.getFullPathName(), zero.getFullPathName(), juce::String ("good.wav"), juce::String() })
    {
        // Each round starts from a loaded slot, so the empty state checked below must come from
        // the failed load and not from the round before.
        processor->loadSlotSource (1, userSource ("ir-none", good.getFullPathName()));
        ASSERT_TRUE (processor->slotReady[1]);

        auto source = userSource ("ir-none", path);
        // The name differs from the file name, so it can only have come from the source itself.
        source.name = "shown name";
        processor->loadSlotSource (1, source);
        const auto& stored = processor->slotSources[1];
        EXPECT_EQ (stored.status, SlotSource::missing) << path;
        EXPECT_EQ (stored.name, "shown name");
        EXPECT_EQ (stored.path, path);
        EXPECT_EQ (stored.ref, "ir-none");
        EXPECT_FALSE (processor->slotReady[1]);
        // Unlike a refused loadIRFromReader, an unreachable source clears the raw IR and its
        // preparation, so the slot does not keep the previous sound under a new name.
        EXPECT_FALSE (raw (1).holdsSamples());
        EXPECT_EQ (raw (1).cachedLength, -1);
    }
}

TEST_F (IrLoading, BuiltInSourceUsesOnlyTheCatalogue)
{
    const auto catalogue = factoryIrCatalogue();
    ASSERT_FALSE (catalogue.empty());

    processor->loadSlotSource (0, builtInSource (catalogue[3].fileName));
    EXPECT_TRUE (processor->slotSources[0].isReady());
    EXPECT_TRUE (processor->slotSources[0].bundled);
    EXPECT_TRUE (processor->slotReady[0]);
    EXPECT_TRUE (raw (0).holdsSamples());

    // Neither the pool nor a path stands in for a factory IR the catalogue lacks.
    const auto file = burstFile ("user.wav");
    const auto id = loadUserFile (file, 1);
    auto unknown = builtInSource ("99 Not In The Catalogue.wav");
    // The path leads to a readable file, yet a bundled source must not fall back on it.
    unknown.path = file.getFullPathName();
    processor->loadSlotSource (0, unknown);
    EXPECT_EQ (processor->slotSources[0].status, SlotSource::missing);
    EXPECT_FALSE (processor->slotReady[0]);
    EXPECT_FALSE (raw (0).holdsSamples());

    // Now the ref is a real pool id as well, and the bundled flag still rules the pool out.
    unknown.ref = id;
    processor->loadSlotSource (0, unknown);
    EXPECT_EQ (processor->slotSources[0].status, SlotSource::missing);
}

TEST_F (IrLoading, EmptySourceEmptiesTheSlot)
{
    loadUserFile (burstFile ("x.wav"), 0);
    // A default-constructed source has the empty status. The leftover ref, name and trim must be
    // dropped, so that the stored record equals a fresh one.
    SlotSource empty;
    empty.ref = "ir-leftover";
    empty.name = "leftover";
    empty.trim = 0.3f;
    // Cleared first, so that the true at the end must come from this load.
    processor->displayDirty = false;
    processor->loadSlotSource (0, empty);
    EXPECT_EQ (processor->slotSources[0], SlotSource{});
    EXPECT_EQ (processor->slotSources[0].trim, 1.0f);
    EXPECT_FALSE (processor->slotReady[0]);
    EXPECT_FALSE (raw (0).holdsSamples());
    EXPECT_EQ (raw (0).onset, 0);
    EXPECT_TRUE (processor->displayDirty);
}

TEST_F (IrLoading, StoredTrimsAreClampedAndNonFiniteOnesBecomeWhole)
{
    const auto file = burstFile ("trim.wav");
    struct Case
    {
        float stored, expected;
    };
    // Finite values are clamped to 0..1, so 1.0e30 becomes 1 and -2 becomes 0. NaN compares false
    // with everything and can slip through a plain clamp, so it needs its own rule.
    const Case cases[] = { { 0.25f, 0.25f },
                           { std::numeric_limits<float>::quiet_NaN(), 1.0f },
                           { std::numeric_limits<float>::infinity(), 1.0f },
                           { 1.0e30f, 1.0f },
                           { -2.0f, 0.0f } };
    for (const auto& c : cases)
    {
        auto source = userSource ("ir-none", file.getFullPathName());
        source.trim = c.stored;
        processor->loadSlotSource (0, source);
        EXPECT_EQ (processor->slotSources[0].trim, c.expected) << c.stored;
    }
}

TEST_F (IrLoading, BuiltInIrLoadsIntoEitherSlotAndCountsAsAnIrChange)
{
    const auto catalogue = factoryIrCatalogue();
    const auto& ir = catalogue.back();
    const int before = processor->irGeneration;

    // The false selects slot 1, so slot 0 must stay unready.
    ASSERT_TRUE (processor->loadBuiltInIR (ir.data, ir.size, false, ir.fileName));
    const auto& s = processor->slotSources[1];
    EXPECT_TRUE (s.isReady());
    EXPECT_TRUE (s.bundled);
    EXPECT_EQ (s.ref, ir.fileName);
    EXPECT_EQ (s.name, ir.fileName);
    EXPECT_TRUE (s.path.isEmpty());
    EXPECT_EQ (s.trim, 1.0f);
    EXPECT_TRUE (processor->slotReady[1]);
    EXPECT_FALSE (processor->slotReady[0]);
    EXPECT_EQ (processor->irGeneration, before + 1);

    const char junk[] = "no flac here";
    // Both failing loads aim at slot 0, which is still empty, and must leave it so without
    // advancing the generation.
    EXPECT_FALSE (processor->loadBuiltInIR (junk, (int)sizeof junk, true, "junk"));
    EXPECT_FALSE (processor->loadBuiltInIR (nullptr, 10, true, "null"));
    EXPECT_TRUE (processor->slotSources[0].isEmpty());
    EXPECT_EQ (processor->irGeneration, before + 1);
}

// An IR that reads but cannot be prepared for the convolver (here the resampler refuses an engine rate no host
// runs at) is a failed load: the slot keeps the IR the convolver still plays, with its names and state.
TEST_F (IrLoading, IrsTheConvolverCannotTakeFailAndLeaveTheSlotAsItWas)
{
    const auto catalogue = factoryIrCatalogue();
    const auto& first = catalogue.front();
    const auto& other = catalogue.back();
    const auto userFile = burstFile ("refused.wav", Format::wav, 44100.0, 9000);
    ASSERT_TRUE (processor->loadBuiltInIR (first.data, first.size, true, first.fileName));
    // This is a copy, so later changes to the slot cannot alter what it is compared with.
    const auto record = processor->slotSources[0];
    const auto samples = raw (0).samples.getNumSamples();
    const auto generation = processor->irGeneration.load();
    // This changes the slot's engine rate and not the processor's, so the IR still reads and the
    // preparation fails. The 9000 frames at 44.1 kHz would grow to about 102 million.
    processor->chain.slots[0].sampleRate = 5.0e8;

    // The three entry points must treat a refusal alike. The lambdas capture by reference, so each
    // load runs when the loop calls it.
    const std::pair<const char*, std::function<bool()>> loads[]{
        { "built-in IR", [&] { return processor->loadBuiltInIR (other.data, other.size, true, other.fileName); } },
        { "built-in source", [&] { return processor->loadSlotSource (0, builtInSource (other.fileName)); } },
        { "user file source",
          [&] { return processor->loadSlotSource (0, userSource ("ir-none", userFile.getFullPathName())); } },
    };
    for (const auto& [what, load] : loads)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (load());
        EXPECT_EQ (processor->slotSources[0], record);
        EXPECT_TRUE (processor->slotReady[0]);
        EXPECT_EQ (raw (0).samples.getNumSamples(), samples) << "the raw IR is the one the convolver plays";
        EXPECT_EQ (processor->irGeneration.load(), generation);
        // A file's copy may enter the pool only once the slot has accepted the IR.
        EXPECT_TRUE (processor->irPool.empty()) << "no copy of a file the slot did not take";
    }

    processor->chain.slots[0].sampleRate = 48000.0;
    // A source refused above loads once the rate is back, so the failures left nothing behind that
    // blocks the slot.
    EXPECT_TRUE (processor->loadSlotSource (0, builtInSource (other.fileName)));
    EXPECT_EQ (processor->slotSources[0].ref, other.fileName);
}

TEST_F (IrLoading, FallbackDefaultLoadsFactoryIrNumberOneIntoSlotI)
{
    const int before = processor->irGeneration;
    ASSERT_TRUE (processor->loadFallbackDefaultIR());
    const auto& s = processor->slotSources[0];
    EXPECT_EQ (s.status, SlotSource::ready);
    EXPECT_TRUE (s.bundled);
    EXPECT_EQ (s.ref, fallbackIrName);
    EXPECT_EQ (s.name, fallbackIrName);
    EXPECT_TRUE (processor->slotReady[0]);
    EXPECT_TRUE (raw (0).holdsSamples());
    // A positive cached length shows that the IR was also prepared, not just read.
    EXPECT_GT (raw (0).cachedLength, 0);
    EXPECT_EQ (processor->irGeneration, before + 1);
}

// The convolver refuses the IR (an engine rate no host runs at): the fallback is a failure, and the slot keeps the
// record and raw IR of what the convolver still plays.
TEST_F (IrLoading, FallbackDefaultTheConvolverRefusesFailsAndLeavesTheSlotAsItWas)
{
    const auto catalogue = factoryIrCatalogue();
    const auto& other = catalogue.back();
    // If the two were the same IR, an unchanged record could not be told from a successful
    // fallback.
    ASSERT_NE (other.fileName, fallbackIrName);
    ASSERT_TRUE (processor->loadBuiltInIR (other.data, other.size, true, other.fileName));
    const auto record = processor->slotSources[0];
    const auto samples = raw (0).samples.getNumSamples();
    const auto generation = processor->irGeneration.load();
    processor->chain.slots[0].sampleRate = 5.0e8;

    EXPECT_FALSE (processor->loadFallbackDefaultIR());
    EXPECT_EQ (processor->slotSources[0], record);
    EXPECT_TRUE (processor->slotReady[0]);
    EXPECT_EQ (raw (0).samples.getNumSamples(), samples);
    EXPECT_EQ (processor->irGeneration.load(), generation);

    processor->chain.slots[0].sampleRate = 48000.0;
    EXPECT_TRUE (processor->loadFallbackDefaultIR());
    EXPECT_EQ (processor->slotSources[0].ref, fallbackIrName);
}

TEST_F (IrLoading, FallbackDefaultReadsPastTheSlotWhenTheProcessorCannotRead)
{
    // Without formats the processor cannot create a reader, so the fallback has to decode the
    // factory IR some other way.
    processor->formatManager.clearFormats();
    ASSERT_TRUE (processor->loadFallbackDefaultIR());
    EXPECT_TRUE (processor->slotSources[0].isReady());
    EXPECT_TRUE (processor->slotReady[0]);
    // The slot is ready although it has no raw samples, so slotReady must not be taken to mean
    // that a raw IR exists.
    EXPECT_FALSE (raw (0).holdsSamples());
    // The IR went straight to the convolver's hand-off.
    EXPECT_TRUE (processor->chain.slots[0].pendingSwap);
    EXPECT_GT (processor->chain.slots[0].pendingLength, 4000);
}

TEST_F (IrLoading, PrepareReusesRawIrsAndReloadsSlotsWithoutSamples)
{
    const auto file = burstFile ("once.wav", Format::wav, 48000.0, 4800);
    loadUserFile (file, 0);
    // With the pool and the file gone, slot 0 can be prepared only from the raw IR it still holds.
    processor->irPool.clear();
    ASSERT_TRUE (file.deleteFile());

    const auto catalogue = factoryIrCatalogue();
    // Writing the record directly leaves slot 1 without samples, so prepareToPlay has to load the
    // factory IR itself.
    processor->slotSources[1] = builtInSource (catalogue[0].fileName);

    // A host sets the rate and block size before prepareToPlay, and the test keeps that order.
    processor->setRateAndBufferSizeDetails (96000.0, 256);
    processor->prepareToPlay (96000.0, 256);

    EXPECT_TRUE (processor->slotSources[0].isReady());
    // 4800 frames at 48 kHz last 100 ms, which is 9600 frames at 96 kHz.
    EXPECT_EQ (processor->chain.slots[0].pendingLength, 9600);
    // No audio block runs in this test, so the new IR is still waiting as a requested swap.
    EXPECT_EQ (processor->chain.slots[0].convolver.getSwapState(), PartitionedConvolver::Requested);

    EXPECT_TRUE (processor->slotSources[1].isReady());
    EXPECT_TRUE (processor->slotReady[1]);
    EXPECT_TRUE (raw (1).holdsSamples());
    EXPECT_EQ (processor->chain.slots[1].convolver.getSwapState(), PartitionedConvolver::Requested);
}
