// The processor's settings beside the parameters, its listener and 30 Hz timer, and whole-sound capture and apply.
#include "plugin/KestruneAudioProcessor.h"

#include "plugin/MessageThread.h"
#include "state/LegacyState.h"
#include "state/ParamMigration.h"
#include "state/SoundLimits.h"

#include <algorithm>
#include <cmath>

using namespace kestrune;

namespace
{

const char* const decayKeys[numReverbModes]{ "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                             "revDecayRoom",  "revDecayModulated", "revDecaySpring" };

bool onMessageThread()
{
    return kestrune::isMessageThread();
}

} // namespace

bool KestruneAudioProcessor::isHeadTrim() const
{
    return (bool)parameters.state.getProperty ("headTrim", true);
}

int KestruneAudioProcessor::getInputSource() const
{
    return std::clamp ((int)parameters.state.getProperty ("inputSource", 0), 0, 2);
}

bool KestruneAudioProcessor::isTwoIRs() const
{
    return (bool)parameters.state.getProperty ("twoIRs", false);
}

bool KestruneAudioProcessor::isAmpOn() const
{
    return (bool)parameters.state.getProperty ("ampOn", false);
}

bool KestruneAudioProcessor::isFxOn() const
{
    return (bool)parameters.state.getProperty ("fxOn", false);
}

void KestruneAudioProcessor::setHeadTrim (bool on)
{
    parameters.state.setProperty ("headTrim", on, nullptr);
    headTrimOn = isHeadTrim();
    trimDirty[0] = true;
    trimDirty[1] = true;
}

bool KestruneAudioProcessor::headTrimForPreparation()
{
    if (onMessageThread())
        headTrimOn = isHeadTrim();
    return headTrimOn;
}

void KestruneAudioProcessor::setTwoIRs (bool on)
{
    parameters.state.setProperty ("twoIRs", on, nullptr);
    twoIRs = on;
    displayDirty = true;
}

void KestruneAudioProcessor::setAmpOn (bool on)
{
    parameters.state.setProperty ("ampOn", on, nullptr);
    ampOn = on;
    publishLatency();
}

void KestruneAudioProcessor::publishLatency()
{
    const int samples = ampOn ? 31 : 0;
    reportedLatency = samples;
    setLatencySamples (samples);
}

void KestruneAudioProcessor::setFxOn (bool on)
{
    parameters.state.setProperty ("fxOn", on, nullptr);
    fxOn = on;
}

void KestruneAudioProcessor::setStandaloneTempo (double bpm)
{
    const auto tempo = std::isfinite (bpm) ? std::clamp (bpm, 40.0, 240.0) : 120.0;
    standaloneTempo = tempo;
    if (isStandalone)
        effectiveTempo = tempo;
}

void KestruneAudioProcessor::parameterChanged (const juce::String& id, float)
{
    if (id == "trimOnA")
    {
        trimDirty[0] = true;
        return;
    }
    if (id == "trimOnB")
    {
        trimDirty[1] = true;
        return;
    }
    if (id != "revMode" && id != "revDecay")
    {
        displayDirty = true;
        return;
    }

    // Host automation may call from any thread, and a batch settles at its end; the timer picks the change up there.
    if (! onMessageThread() || parameterBatchDepth > 0)
    {
        decayCheckPending = true;
        return;
    }
    settleDecayOnMessageThread();
}

void KestruneAudioProcessor::settleDecayOnMessageThread()
{
    if (syncingDecay)
        return;

    // The memory is settled under the lock, and the host hears of a recalled decay after it is released. A host
    // state call on another thread that holds the lock leaves the change to the timer: waiting here, inside the
    // parameter's listener call, could deadlock.
    DecayRecall recall;
    {
        const juce::ScopedTryLock state (slotLock);
        if (! state.isLocked())
        {
            decayCheckPending = true;
            return;
        }
        if (applyingSound)
            return;
        recall = settleDecayMemory();
    }
    if (recall.mode >= 0)
        recallDecay (recall);
}

KestruneAudioProcessor::ParameterBatch::ParameterBatch (KestruneAudioProcessor& p)
{
    if (! onMessageThread())
        return;
    processor = &p;
    ++p.parameterBatchDepth;
}

KestruneAudioProcessor::ParameterBatch::~ParameterBatch()
{
    if (processor == nullptr || --processor->parameterBatchDepth > 0)
        return;
    if (processor->decayCheckPending.exchange (false))
        processor->settleDecayOnMessageThread();
}

float KestruneAudioProcessor::clampedRawDecay (int mode) const noexcept
{
    return clampDecay (raw (param::revDecay), reverbDecayDefaults[(size_t)std::clamp (mode, 0, numReverbModes - 1)]);
}

void KestruneAudioProcessor::rememberDecay (int mode, float decay)
{
    if ((float)(double)parameters.state.getProperty (decayKeys[mode], -1.0) != decay)
        parameters.state.setProperty (decayKeys[mode], (double)decay, nullptr);
    rememberedDecay[mode] = decay;
}

void KestruneAudioProcessor::syncReverbDecay()
{
    const auto recall = settleDecayMemory();
    if (recall.mode >= 0)
        recallDecay (recall);
}

KestruneAudioProcessor::DecayRecall KestruneAudioProcessor::settleDecayMemory()
{
    const int m = reverbModeIndex (raw (param::revMode));
    const auto c = clampedRawDecay (m);

    if (m != handledReverbMode)
    {
        handledReverbMode = m;
        if (c != handledDecay)
        {
            // The decay came with the mode change (or after it): the host's or the user's value stays.
            handledDecay = c;
            if (c != rememberedDecayOf (m))
                rememberDecay (m, c);
            return {};
        }
        if (parameters.getParameter ("revDecay") == nullptr)
            return {};
        return { m, rememberedDecayOf (m) };
    }

    // Nothing moved: a sound whose decay differs from its mode's memory keeps both.
    if (c == handledDecay)
        return {};
    handledDecay = c;
    if (c != rememberedDecayOf (m))
        rememberDecay (m, c);
    return {};
}

void KestruneAudioProcessor::recallDecay (DecayRecall recall)
{
    auto* decay = parameters.getParameter ("revDecay");
    // Setting the parameter calls back here; on the message thread that echo must not touch the decay memory
    // (elsewhere the listener only raises the timer's flag).
    const bool echoHere = onMessageThread();
    if (echoHere)
        syncingDecay = true;
    decay->setValueNotifyingHost (decay->convertTo0to1 (recall.decay));
    if (echoHere)
        syncingDecay = false;
    handledDecay = clampedRawDecay (recall.mode);
}

void KestruneAudioProcessor::timerCallback()
{
    // A host state call on another thread holds the lock; this tick waits for the next one.
    DecayRecall recall;
    {
        const juce::ScopedTryLock state (slotLock);
        if (! state.isLocked())
            return;
        if (decayCheckPending.exchange (false) && ! applyingSound)
            recall = settleDecayMemory();
    }
    // The host hears of a recalled decay with the lock released.
    if (recall.mode >= 0)
        recallDecay (recall);

    if (! prepared)
        return;

    const juce::ScopedTryLock slots (slotLock);
    if (! slots.isLocked() || ! prepared) // taken or released since
        return;
    for (int k = 0; k < 2; ++k)
    {
        const bool trimChanged = trimDirty[k].exchange (false);
        const bool deferred = slotPrepareDeferred[k].exchange (false);
        if (trimChanged || deferred)
            prepareSlotIR (k == 0);
    }

    chain.slots[0].applyPendingIR();
    chain.slots[1].applyPendingIR();

    // Computed on the second tick after the last change; a new change restarts the wait.
    if (displayDirty.exchange (false))
    {
        displayCountdown = 2;
        return;
    }
    if (displayCountdown > 0 && --displayCountdown == 0)
        updateIrResponse();
}

SoundCapture KestruneAudioProcessor::captureSound()
{
    SoundCapture sound;
    sound.params = parameters.copyState();
    const juce::ScopedLock slots (slotLock);
    sound.slots[0] = slotSources[0];
    sound.slots[1] = slotSources[1];
    return sound;
}

void KestruneAudioProcessor::applySound (const SoundCapture& sound)
{
    if (sound.params.isValid())
    {
        auto tree = sound.params.createCopy();
        const bool migrated = migrateLegacyParams (tree, sound.slots[1]);

        bool removed = false;
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            const auto child = tree.getChild (i);
            if (child.hasType ("PARAM") && parameters.getParameter (child.getProperty ("id").toString()) == nullptr)
            {
                tree.removeChild (i, nullptr);
                removed = true;
            }
        }
        if ((migrated || removed) && legacyBaseline.isEmpty())
            legacyBaseline = legacySoundHash (sound);

        // A value that is not a finite number would reach the host and the sliders; it takes its default.
        limitSoundValues (tree);

        applyingSound = true;
        parameters.replaceState (tree);
        applyingSound = false;
        decayCheckPending = false;

        for (int m = 0; m < numReverbModes; ++m)
            rememberedDecay[m] = rememberedDecayOf (m);
        handledReverbMode = reverbModeIndex (raw (param::revMode));
        handledDecay = clampedRawDecay (handledReverbMode);
    }

    inputSource = getInputSource();
    twoIRs = isTwoIRs();
    ampOn = isAmpOn();
    fxOn = isFxOn();
    headTrimOn = isHeadTrim();

    {
        const juce::ScopedLock slots (slotLock);
        loadSlotSource (0, sound.slots[0]);
        loadSlotSource (1, sound.slots[1]);
    }

    publishLatency();
}

void KestruneAudioProcessor::clearSlotB()
{
    {
        const juce::ScopedLock slots (slotLock);
        chain.clearSlot (1);
        slotSources[1] = SlotSource{};
        slotReady[1] = false;
    }
    displayDirty = true;
    ++irGeneration;
}

void KestruneAudioProcessor::scanLoopFolders (const LoopFolderLists& folders)
{
    loopFiles = {};
    if (isStandalone)
        loopFiles = kestrune::scanLoopFolders (folders);
}

bool KestruneAudioProcessor::loadLoopFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path) || ! loopPlayer.loadFile (juce::File (path)))
        return false;
    currentLoopPath = path;
    return true;
}
