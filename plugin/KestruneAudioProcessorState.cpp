// The processor's plug-in state, preset documents, recent-IR list, default sound and sound fingerprint.
#include "plugin/KestruneAudioProcessor.h"

#include "plugin/BuiltInResources.h"
#include "state/LegacyXml.h"
#include "state/SoundFingerprint.h"
#include "state/SoundTrees.h"

#include <algorithm>
#include <functional>

using namespace kestrune;

namespace
{
constexpr const char* runningVersion = "1.0.2";
constexpr const char* defaultPresetName = "Brambleworth's Top Secret";
constexpr int maxRecentIRs = 50;

size_t hashOf (const std::string& text)
{
    return std::hash<std::string>{}(text);
}
} // namespace

void KestruneAudioProcessor::buildStateDocument (StateDocument& out, bool preset)
{
    const juce::ScopedLock lock (slotLock);

    // A mode change or decay move the timer has not handled yet is settled first, so the document holds the decay
    // the sound plays and a restore of it leaves the decay memory nothing to rewrite.
    if (! applyingSound)
    {
        decayCheckPending = false;
        syncReverbDecay();
    }

    out = StateDocument{};
    out.name = presetMetadata.name;
    out.created = presetMetadata.createdAt;
    out.modified = presetMetadata.modifiedAt;
    out.appVersion = runningVersion;

    if (preset)
    {
        out.sound = captureSound();
    }
    else
    {
        auto sounds = documentFromWorkspace (history.toWorkspace());
        out.sound = std::move (sounds.live);

        StateDocument::Session session;
        session.active = sounds.active;
        session.registers = std::move (sounds.registers);
        session.baseline = soundFingerprintText;
        session.factory = isFactorySound;
        session.recent = userIRs;
        if (isStandalone)
            session.tempo = standaloneTempo.load();
        out.session = std::move (session);
    }

    addIrEntries (out, irPool);
}

std::string KestruneAudioProcessor::sessionText()
{
    // The document is a copy, so the text is written without holding the lock. What the writer cannot take is left
    // out rather than handing the host an empty state.
    StateDocument document;
    buildStateDocument (document, false);
    return writeStateDocumentKeepingSound (document, DocumentKind::Session);
}

void KestruneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto text = sessionText();

    {
        const juce::ScopedLock lock (slotLock);
        if (! unreadState.isEmpty())
        {
            if (hashOf (text) == unreadStateAgainst)
            {
                destData = unreadState;
                return;
            }
            unreadState.reset();
        }
    }

    destData.reset();
    destData.append (text.data(), text.size());
}

void KestruneAudioProcessor::keepUnreadState (const void* data, int size)
{
    // Kept so that the host's next save does not replace the user's session by the sound still in place.
    const juce::ScopedLock lock (slotLock);
    unreadStateAgainst = hashOf (sessionText());
    unreadState.replaceAll (data, (size_t)size);
}

void KestruneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    lastStateLoadSucceeded = false;
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (const auto xml = legacyXmlFromBinary (data, (size_t)sizeInBytes))
    {
        const juce::ScopedLock lock (slotLock);
        lastStateLoadSucceeded = setLegacyState (*xml);
        if (lastStateLoadSucceeded)
            unreadState.reset();
        else
            keepUnreadState (data, sizeInBytes);
        return;
    }

    const auto result = readStateDocument (data, (size_t)sizeInBytes, DocumentKind::Session);
    const auto* document = result.document();

    const juce::ScopedLock lock (slotLock);
    if (document == nullptr)
    {
        keepUnreadState (data, sizeInBytes);
        return;
    }

    legacyBaseline.clear();
    applyStateDocument (*document);
    legacyBaseline.clear();
    bumpStateGeneration();
    lastStateLoadSucceeded = true;
}

void KestruneAudioProcessor::writePresetData (juce::MemoryBlock& destData)
{
    StateDocument document;
    buildStateDocument (document, true);
    const auto text = writeStateDocument (document, DocumentKind::Preset);
    destData.reset();
    destData.append (text.data(), text.size());
}

void KestruneAudioProcessor::applyStateDocument (const StateDocument& document)
{
    const juce::ScopedLock lock (slotLock);
    unreadState.reset();

    PresetMetadata metadata;
    metadata.name = document.name;
    metadata.createdAt = document.created;
    metadata.modifiedAt = document.modified;
    metadata.appVersion = document.appVersion;
    setPresetMetadata (std::move (metadata));

    const auto& session = document.session;
    soundFingerprintText = session.has_value() ? session->baseline : juce::String();
    isFactorySound = session.has_value() && session->factory;

    if (session.has_value())
    {
        if (isStandalone && session->tempo.has_value())
            setStandaloneTempo (*session->tempo);
        mergeRecentIRs (session->recent);
    }

    irPool.clear();
    for (const auto& entry : document.irEntries)
        if (! entry.wav.isEmpty())
            irPool[entry.id] = entry.wav;

    history.restore (workspaceFromDocument (soundSetOf (document)));
}

void KestruneAudioProcessor::mergeRecentIRs (const juce::StringArray& paths)
{
    const juce::ScopedLock lock (slotLock);

    juce::StringArray merged;
    for (const auto& p : paths)
        if (p.trim().isNotEmpty())
            merged.add (p);
    for (const auto& p : userIRs)
        if (! merged.contains (p))
            merged.add (p);
    merged.removeRange (maxRecentIRs, merged.size());

    userIRs = std::move (merged);
    saveUserIrList();
}

void KestruneAudioProcessor::saveUserIrList()
{
    // An unchanged list, an empty one included, leaves the file untouched.
    const auto text = kestrune::AppPreferences::recentIrText (userIRs);
    auto* settings = preferences->getUserSettings();
    if (settings != nullptr && settings->getValue ("userIRs") != text)
    {
        settings->setValue ("userIRs", text);
        settings->saveIfNeeded();
    }
}

void KestruneAudioProcessor::stampPresetTimes()
{
    kestrune::stampPresetTimes (presetMetadata, juce::Time::getCurrentTime());
}

bool KestruneAudioProcessor::loadStateData (const void* data, int size, const juce::String& name)
{
    if (data == nullptr || size <= 0)
        return false;

    if (const auto xml = legacyXmlFromBinary (data, (size_t)size))
    {
        const juce::ScopedLock lock (slotLock);
        if (! setLegacyState (*xml))
            return false;
        if (name.isNotEmpty())
            presetMetadata.name = name;
        isFactorySound = true;
        noteSoundChanged();
        return true;
    }

    const auto result = readStateDocument (data, (size_t)size, DocumentKind::Preset);
    const auto* document = result.document();
    return document != nullptr && loadFactoryDocument (*document, name);
}

bool KestruneAudioProcessor::loadFactoryDocument (const StateDocument& document, const juce::String& name)
{
    const juce::ScopedLock lock (slotLock);
    legacyBaseline.clear();
    applyStateDocument (document);
    legacyBaseline.clear();
    bumpStateGeneration();

    if (name.isNotEmpty())
        presetMetadata.name = name;
    isFactorySound = true;
    noteSoundChanged();
    return true;
}

void KestruneAudioProcessor::moveParametersTo (juce::ValueTree& params)
{
    // As in a state replacement, the decay memory waits for the whole sound.
    const juce::ScopedValueSetter<bool> applying (applyingSound, true);
    for (auto child : params)
    {
        auto* parameter = parameters.getParameter (child.getProperty ("id").toString());
        if (! child.hasType ("PARAM") || parameter == nullptr || ! child.hasProperty ("value"))
            continue;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float)child.getProperty ("value")));
        // The value as the parameter holds it, which the state replacement then finds in place.
        child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }
}

void KestruneAudioProcessor::resetToDefault()
{
    resetToDefault (builtInPresets());
}

void KestruneAudioProcessor::resetToDefault (const std::vector<BuiltInFile>& presets)
{
    // The slot lock is taken only around the state work: parameter changes notify the host, whose callback may
    // wait for another thread that calls back into the state.
    const auto found = std::find_if (presets.begin(), presets.end(),
                                     [] (const BuiltInFile& p) { return p.name == defaultPresetName; });
    if (found != presets.end() && found->size >= 1)
    {
        auto result = readStateDocument (found->data, (size_t)found->size, DocumentKind::Preset);
        if (auto* document = result.document())
        {
            // The parameters move, and notify, before the state replacement, which holds its own lock and the
            // slot lock; it then has nothing left to notify.
            moveParametersTo (document->sound.params);
            if (loadFactoryDocument (*document, "Default"))
                return;
        }
        else if (loadStateData (found->data, found->size, "Default"))
        {
            return;
        }
    }

    // Also when the default preset is there but unreadable: the old sound must not pass for the default.
    loadFallbackDefaultSound();

    {
        const juce::ScopedLock lock (slotLock);
        history.reset();
        ++historyGeneration;

        PresetMetadata metadata;
        metadata.name = "Default";
        setPresetMetadata (std::move (metadata));
        isFactorySound = true;
    }
    noteSoundChanged();
}

void KestruneAudioProcessor::loadFallbackDefaultSound()
{
    marrowind::appkit::CompareHistory::Transaction transaction;
    {
        const juce::ScopedLock lock (slotLock);
        transaction = history.beginTransaction();
        unreadState.reset();
    }

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    clearSlotB();

    // The IR load takes the slot lock for the slot and sets the polarity outside it.
    const auto catalogue = factoryIrCatalogue();
    const auto ir = std::find_if (catalogue.begin(), catalogue.end(),
                                  [] (const FactoryIr& f) { return f.fileName == fallbackIrName; });
    if (ir == catalogue.end() || ! loadBuiltInIR (ir->data, ir->size, true, ir->fileName))
        loadFallbackDefaultIR();

    if (auto* hpf = parameters.getParameter ("hpfOnA"))
        hpf->setValueNotifyingHost (1.0f);

    setHeadTrim (true);
    setTwoIRs (false);
    setAmpOn (false);
    setFxOn (false);

    const juce::ScopedLock lock (slotLock);
    transaction.end();
}

juce::String KestruneAudioProcessor::soundFingerprint()
{
    return kestrune::soundFingerprint (captureSound());
}

void KestruneAudioProcessor::noteSoundChanged()
{
    const juce::ScopedLock lock (slotLock);

    if (! history.busy)
    {
        history.busy = true;
        const marrowind::appkit::CompareHistory::clearBusy guard (history);
        // An open gesture (a drag) ends as one named step of its own; committing now would cut it in two.
        if (history.transactionDepth == 0 && history.getGestureDepth() == 0)
            history.commit();
    }

    soundFingerprintText = soundFingerprint();

    if (! history.busy)
        history.seenChangeCount = history.changeCount;
}

bool KestruneAudioProcessor::isSoundModified()
{
    const juce::ScopedLock lock (slotLock);
    // The editor asks on every tick; the whole-sound fingerprint is taken only when something it reads moved.
    if (modifiedInputs.take (*this, parameters.state, slotSources, soundFingerprintText))
        soundModified = soundFingerprintText.isNotEmpty() && soundFingerprint() != soundFingerprintText;
    return soundModified;
}

juce::ValueTree KestruneAudioProcessor::captureForHistory()
{
    return captureSound().toSoundTree();
}

void KestruneAudioProcessor::restoreFromHistory (const juce::ValueTree& sound)
{
    applySound (soundFromTree (sound));
}
