// The processor's restore of binary XML states and presets saved by earlier versions.
#include "plugin/KestruneAudioProcessor.h"

#include "plugin/RawIr.h"
#include "state/LegacyState.h"

using namespace kestrune;

bool KestruneAudioProcessor::setLegacyState (const juce::XmlElement& xml)
{
    // Decoded whole before anything changes, so that a refused state leaves the processor as it was.
    const auto rewriteIr = [this] (const juce::MemoryBlock& bytes)
    {
        juce::MemoryBlock wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
        if (reader == nullptr || reader->lengthInSamples < 1)
            return wav;
        RawIr ir;
        double rate = 0.0;
        if (! readIRSamples (*reader, ir.samples, rate) || ! ir.writeWav (rate, wav))
            wav.reset();
        return wav;
    };
    const auto decoded = decodeLegacyState (xml, rewriteIr, parameters.state.getType());

    const juce::ScopedLock lock (slotLock);
    if (! decoded.has_value() || (decoded->restores() && history.busy))
        return false;

    legacyBaseline.clear();
    if (decoded->restores())
    {
        unreadState.reset();
        setPresetMetadata (decoded->metadata);
        soundFingerprintText = decoded->baseline;
        isFactorySound = decoded->factory;
        if (isStandalone && decoded->tempo.has_value())
            setStandaloneTempo (*decoded->tempo);
        if (decoded->recentIRs.has_value())
            mergeRecentIRs (*decoded->recentIRs);
        irPool = decoded->pool;
        history.restore (decoded->workspace);
    }

    // States from before head trimming existed play their IRs untrimmed, without an undo step for it.
    if (! parameters.state.hasProperty ("headTrim"))
    {
        const auto transaction = history.beginTransaction();
        setHeadTrim (false);
        if (slotReady[0])
            prepareSlotIR (true);
        if (slotReady[1])
            prepareSlotIR (false);
    }

    // A stored baseline that described the stored sound becomes the fingerprint of the sound as restored.
    const auto& reference = decoded->preFixHash.isNotEmpty() ? decoded->preFixHash : legacyBaseline;
    if (decoded->oldest || (reference.isNotEmpty() && reference == soundFingerprintText) ||
        (soundFingerprintText.isNotEmpty() && soundFingerprintText == legacySoundHash (captureSound())))
        soundFingerprintText = soundFingerprint();

    legacyBaseline.clear();
    bumpStateGeneration();
    return decoded->restores();
}
