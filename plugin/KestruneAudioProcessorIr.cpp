// The processor's IR loading and preparation: files, pool entries and factory IRs into the slots.
#include "plugin/KestruneAudioProcessor.h"

#include "plugin/BuiltInResources.h"
#include "plugin/IrFilePaths.h"
#include "plugin/IrPreparation.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kestrune;

namespace
{

// 4 MiB less 1 KiB of floats over all channels.
constexpr int64_t maxIrFloats = 4193280 / 4;

// The upper bound keeps rate * 20.0 in readIRSamples at 2.0e9 or less, which still fits an int.
// The isfinite test turns away NaN and infinity.
bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0 && rate <= 1.0e8;
}

// A trim that is not a number keeps the whole IR (1.0); others are clamped, so 1.5 becomes 1.0 and
// -0.2 becomes 0.0.
float sanitisedTrim (float trim) noexcept
{
    return std::isfinite (trim) ? std::clamp (trim, 0.0f, 1.0f) : 1.0f;
}

// loadSlotSource finds a bundled IR again by comparing ref with the catalogue's fileName, so name
// has to be that file name for the record to be loadable later.
SlotSource builtInSource (const juce::String& name)
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.bundled = true;
    s.ref = name;
    s.name = name;
    return s;
}

// The stream does not copy the bytes (the false argument), so they must outlive any reader made
// from it. loadIRFromReader destroys its reader before it returns, so a pool entry or factory
// array only has to last for that call.
std::unique_ptr<juce::InputStream> streamOver (const void* data, size_t size)
{
    return std::make_unique<juce::MemoryInputStream> (data, size, false);
}

} // namespace

bool KestruneAudioProcessor::readIRSamples (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer,
                                            double& rate) const
{
    const double preparedRate = sampleRate.load (std::memory_order_relaxed);
    rate = reader.sampleRate > 0.0 ? reader.sampleRate : preparedRate;
    // A rate no file can mean would overflow the sample counts below.
    if (! isUsableRate (rate))
        rate = isUsableRate (preparedRate) ? preparedRate : 48000.0;

    // The channel count is unsigned in the reader; it is capped at 1,048,576 before the cast so
    // that it cannot turn negative.
    const int channels = (int)std::min (reader.numChannels, 1u << 20);
    // The smaller of two bounds wins. Stereo at 48 kHz may keep 1,048,320 / 2 = 524,160 samples
    // per channel, less than the 960,000 of 20 s; mono at 48 kHz is held to the 960,000. The inner
    // max avoids a division by zero for a reader without channels.
    int64_t limit = std::min<int64_t> (maxIrFloats / std::max (1, channels), (int64_t)(rate * 20.0));
    limit = std::max<int64_t> (0, std::min<int64_t> (limit, reader.lengthInSamples));

    buffer.setSize (channels, (int)limit);
    // Nothing to read is not a read error here; loadIRFromReader checks for an empty buffer
    // itself.
    if (channels == 0 || limit == 0)
        return true;
    return reader.read (buffer.getArrayOfWritePointers(), channels, 0, (int)limit);
}

bool KestruneAudioProcessor::loadIRFromReader (juce::AudioFormatReader* readerToOwn, int slot)
{
    const juce::ScopedLock slots (slotLock);
    // Ownership is taken before any check, so the reader is destroyed on the refusals below as
    // well. A null reader, which createReaderFor gives for bytes no format recognises, simply
    // counts as a failed load.
    std::unique_ptr<juce::AudioFormatReader> reader (readerToOwn);
    if (reader == nullptr || reader->lengthInSamples <= 0 || (slot != 0 && slot != 1))
        return false;

    juce::AudioBuffer<float> read;
    double rate = 0.0;
    // A read error or a file that yields no samples leaves the slot as it was.
    if (! readIRSamples (*reader, read, rate) || read.getNumChannels() == 0 || read.getNumSamples() == 0)
        return false;

    // Non-finite samples would poison the convolver for good.
    for (int c = 0; c < read.getNumChannels(); ++c)
    {
        auto* x = read.getWritePointer (c);
        for (int i = 0; i < read.getNumSamples(); ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    // Only the raw IR changes here. The convolver still has its earlier IR until the caller runs
    // prepareSlotIR, usually through prepareWithFallback.
    auto& raw = chain.slots[slot].rawIr;
    raw.samples = std::move (read);
    raw.fileRate = rate;
    raw.onset = raw.findOnset (raw.samples.getNumSamples(), rate);
    // No real length or start is -1, so the next prepareSlotIR cannot mistake the new samples for
    // an IR it has already prepared.
    raw.cachedLength = -1;
    raw.cachedStart = -1;
    return true;
}

juce::MemoryBlock KestruneAudioProcessor::encodeSlotWav (int slot) const
{
    const juce::ScopedLock slots (slotLock);
    juce::MemoryBlock block;
    if (slot == 0 || slot == 1)
    {
        const auto& raw = chain.slots[slot].rawIr;
        if (! raw.writeWav (raw.fileRate, block))
            block.reset();
    }
    return block;
}

bool KestruneAudioProcessor::loadSlotSource (int slot, SlotSource source)
{
    const juce::ScopedLock slots (slotLock);
    if (slot != 0 && slot != 1)
        return false;

    // Loading an empty record clears the slot and counts as success.
    if (source.status == SlotSource::empty)
    {
        chain.clearSlot (slot);
        slotSources[slot] = SlotSource{};
        slotReady[slot] = false;
        displayDirty = true;
        return true;
    }

    source.trim = sanitisedTrim (source.trim);
    auto& raw = chain.slots[slot].rawIr;
    // The old raw IR is set aside for the rollback in prepareWithFallback. raw still refers to the
    // slot's own member, which loadIRFromReader fills. If nothing can be read, the old IR is
    // dropped and the slot is cleared.
    auto previous = std::move (raw);
    raw = RawIr{};

    bool loaded = false;
    bool fromPath = false;
    IrFileFacts facts;
    if (source.bundled)
    {
        for (const auto& ir : factoryIrCatalogue())
            if (ir.fileName == source.ref)
            {
                loaded = loadIRFromReader (formatManager.createReaderFor (streamOver (ir.data, (size_t)ir.size)), slot);
                break;
            }
    }
    else
    {
        // The embedded copy in the pool comes first; the path is tried only when the entry is
        // absent, empty or unreadable.
        const auto entry = irPool.find (source.ref);
        if (entry != irPool.end() && entry->second.getSize() > 0)
            loaded = loadIRFromReader (
                formatManager.createReaderFor (streamOver (entry->second.getData(), entry->second.getSize())), slot);

        // A path from an older state or preset is read under the same rules as a chosen file.
        if (! loaded && isLoadableIrPath (source.path))
        {
            auto opening = openIrFile (juce::File (source.path), formatManager);
            if (opening.ok() && loadIRFromReader (opening.reader.release(), slot))
            {
                loaded = fromPath = true;
                facts = opening.facts;
            }
        }
    }

    if (! loaded)
    {
        // The record stored as missing keeps its ref, path and trim, so the slot still names the
        // IR it could not load.
        chain.clearSlot (slot);
        source.status = SlotSource::missing;
        slotSources[slot] = source;
        slotReady[slot] = false;
        displayDirty = true;
        return false;
    }

    // Set before the preparation, because prepareSlotIR counts only ready slots in the tail and
    // prepareWithFallback derives slotReady from this record.
    source.status = SlotSource::ready;
    if (! prepareWithFallback (slot, source, std::move (previous)))
        return false;

    if (fromPath)
    {
        // The sound regains an embedded copy of the file.
        auto bytes = encodeSlotWav (slot);
        if (bytes.getSize() > 0)
        {
            // The pool id is made from the encoded bytes, and the record's ref is pointed at it so
            // that a later load finds the copy without the file. The copy holds the samples kept
            // by readIRSamples as float WAV, not the file's own bytes.
            slotSources[slot].ref = irPoolId (bytes);
            irPool[slotSources[slot].ref] = std::move (bytes);
            irFileFacts[slotSources[slot].ref] = facts;
        }
    }
    return true;
}

// Expects the new raw IR to be in the slot already. The record goes in before the preparation
// because prepareSlotIR reads the trim from slotSources; on refusal both are rolled back together.
bool KestruneAudioProcessor::prepareWithFallback (int slot, SlotSource source, RawIr previous)
{
    auto record = slotSources[slot];
    slotSources[slot] = std::move (source);
    if (! prepareSlotIR (slot == 0))
    {
        // The convolver keeps its IR, so the slot keeps the record and raw IR that describe it.
        chain.slots[slot].rawIr = std::move (previous);
        slotSources[slot] = std::move (record);
        // Run again for the restored pair: it publishes the tail from the old record, and where
        // the cached length and start still match it only hands over the IR prepared before.
        prepareSlotIR (slot == 0);
        return false;
    }
    slotReady[slot] = slotSources[slot].isReady();
    displayDirty = true;
    return true;
}

bool KestruneAudioProcessor::loadBuiltInIR (const void* data, int size, bool slotIsI, const juce::String& name)
{
    {
        const juce::ScopedLock slots (slotLock);
        const int slot = slotIsI ? 0 : 1;
        if (data == nullptr || size <= 0)
            return false;
        auto& raw = chain.slots[slot].rawIr;
        auto previous = std::move (raw);
        raw = RawIr{};
        if (! loadIRFromReader (formatManager.createReaderFor (streamOver (data, (size_t)size)), slot))
        {
            // Nothing has reached the convolver yet, so putting the old raw IR back is the whole
            // rollback.
            raw = std::move (previous);
            return false;
        }
        if (! prepareWithFallback (slot, builtInSource (name), std::move (previous)))
            return false;
    }

    // Outside the slot lock: the polarity change notifies the host.
    autoSetPhaseB();
    ++irGeneration;
    return true;
}

bool KestruneAudioProcessor::loadFallbackDefaultIR()
{
    const juce::ScopedLock slots (slotLock);
    const FactoryIr* entry = nullptr;
    // Kept in a local because entry points into it until the end of the method.
    const auto catalogue = factoryIrCatalogue();
    for (const auto& ir : catalogue)
        if (ir.fileName == fallbackIrName)
        {
            entry = &ir;
            break;
        }
    if (entry == nullptr)
        return false;

    // A preparation the convolver refuses leaves the slot with the raw IR and record of what it still plays.
    auto& raw = chain.slots[0].rawIr;
    auto previous = std::move (raw);
    raw = RawIr{};
    if (loadIRFromReader (formatManager.createReaderFor (streamOver (entry->data, (size_t)entry->size)), 0))
    {
        if (! prepareWithFallback (0, builtInSource (entry->fileName), std::move (previous)))
            return false;
        ++irGeneration;
        return true;
    }

    // Second attempt past the raw IR, with a format manager of its own.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (streamOver (entry->data, (size_t)entry->size)));
    bool prepared = false;
    // The length bound also keeps the int casts below in range. Unlike the first attempt, this one
    // reads the file whole or not at all.
    if (reader != nullptr && reader->lengthInSamples > 0 && reader->lengthInSamples <= maxIrFloats)
    {
        const int channels = (int)reader->numChannels;
        juce::AudioBuffer<float> all (channels, (int)reader->lengthInSamples);
        if (channels > 0 && reader->read (all.getArrayOfWritePointers(), channels, 0, (int)reader->lengthInSamples))
            prepared = prepareIrChannels (chain.slots[0], all.getArrayOfReadPointers(), channels, all.getNumSamples(),
                                          reader->sampleRate);
    }

    if (prepared)
    {
        auto record = builtInSource (entry->fileName);
        SlotSource::moveAssign (slotSources[0], record);
        slotReady[0] = true;
        displayDirty = true;
        ++irGeneration;
        return true;
    }

    // Nothing could be read: the slot is empty, not a ready slot without an IR.
    chain.clearSlot (0);
    slotSources[0] = SlotSource{};
    slotReady[0] = false;
    displayDirty = true;
    // Counted on this failure too, since the slot has changed from what it held to empty.
    ++irGeneration;
    return false;
}

// Cuts a copy of the raw IR from start over the trimmed length, fades its end and passes it on for
// the convolver. The raw IR itself stays whole, so a later, longer trim can bring the tail back.
bool KestruneAudioProcessor::prepareSlotIR (bool slotIsI, bool rebuild)
{
    const juce::ScopedLock slots (slotLock);
    const int slot = slotIsI ? 0 : 1;
    auto& irSlot = chain.slots[slot];
    auto& raw = irSlot.rawIr;

    const auto* trimValue = parameters.getRawParameterValue (slotIsI ? "trimOnA" : "trimOnB");
    const bool trimOn = trimValue != nullptr && trimValue->load() > 0.5f;
    const bool headTrim = headTrimForPreparation();

    // With head trim on, the silence before the onset is skipped; a negative onset counts as 0.
    const int64_t start = headTrim ? std::max<int32_t> (0, raw.onset) : 0;
    bool handedOver = true;
    const int64_t length = raw.samples.getNumChannels() > 0 ? raw.samples.getNumSamples() : 0;

    // An empty raw IR, or an onset at or past its end, hands nothing over but still publishes the
    // tail and returns true.
    if (length > 0 && start < length)
    {
        const int64_t available = length - start;
        // The trim applies to what is left after the head: with 48,000 samples and an onset of
        // 480, the fraction refers to 47,520. With the trim switch off the slot's stored trim is
        // ignored, not changed.
        const double fraction = trimOn ? (double)sanitisedTrim (slotSources[slot].trim) : 1.0;
        const int64_t tailLength = trimmedTailLength (available, fraction, raw.fileRate);

        // Length and start together identify the cut, so a trim change that ends at the same
        // length causes no new preparation.
        if (tailLength != raw.cachedLength || start != raw.cachedStart)
        {
            const int channels = raw.samples.getNumChannels();
            juce::AudioBuffer<float> cut (channels, (int)tailLength);
            for (int c = 0; c < channels; ++c)
            {
                cut.copyFrom (c, 0, raw.samples, c, (int)start, (int)tailLength);
                fadeOutTail (cut.getWritePointer (c), tailLength, raw.fileRate);
            }

            // The cache follows only what the convolver has taken or will take on a retry,
            // so a failed preparation is tried again by the next call.
            const auto* pointers = cut.getArrayOfReadPointers();
            handedOver = rebuild ? prepareIrChannels (irSlot, pointers, channels, tailLength, raw.fileRate)
                                 : handOverMemoisedIr (irSlot, pointers, channels, tailLength, raw.fileRate);
            if (handedOver)
            {
                raw.cachedLength = (int32_t)tailLength;
                raw.cachedStart = (int32_t)start;
            }
            else if (! rebuild)
                return false; // the rebuild publishes the tail and the display
        }
        else
            irSlot.applyPendingIR(); // prepared before, at this rate: a new convolver still needs it
    }

    displayDirty.store (true, std::memory_order_relaxed);
    // The longest tail among the ready slots counts, with a floor of 0.01 s: tails of 0.4 s and
    // 1.2 s give 1.2 s, and no ready slot gives 0.01 s.
    double tail = 0.01;
    for (int k = 0; k < 2; ++k)
        if (slotSources[k].isReady())
            tail = std::max (tail, chain.slotTailSeconds (k));
    irTailSeconds.exchange (tail);
    return handedOver;
}
