// The audio processor shared by the standalone application and the plug-ins.
#include "plugin/KestruneAudioProcessor.h"

#include "editor/KestruneAudioProcessorEditor.h"

#include "plugin/HostTiming.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

using namespace kestrune;

namespace
{

// Connects the host or the standalone application to the signal chain. For each block,
// snapshotSettings turns the raw parameters into one ChainSettings; processBlockBody then settles
// input source, reverb decay, bypass and tempo, adds loop playback and runs the chain in place.
// Preparing and releasing hold slotLock because they touch the slots' IRs, while reset takes the
// callback lock instead. The prepared flag, set at the end of prepareToPlay and dropped by
// releaseResources, decides whether reset does anything.
const char* const decayPropertyIds[numReverbModes]{ "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                                    "revDecayRoom",  "revDecayModulated", "revDecaySpring" };

float clampedKnob (float v)
{
    // Clamping alone would let NaN through, so a value that is not finite becomes the middle, 5. A
    // value of 12 becomes 10.
    return isFiniteValue (v) ? std::clamp (v, 0.0f, 10.0f) : 5.0f;
}

// Percent to 0..1; the fallback is in percent.
float clampedPercent (float v, float fallback)
{
    // A value of 250 gives 1.0; one that is not finite, with a fallback of 35, gives 0.35.
    return (isFiniteValue (v) ? std::clamp (v, 0.0f, 100.0f) : fallback) * 0.01f;
}

// Input samples that are not finite become silence before any stage can keep them in its state.
void zeroNonFinite (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (channels[c][i]))
                channels[c][i] = 0.0f;
}

} // namespace

KestruneAudioProcessor::KestruneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    isStandalone = wrapperType == wrapperType_Standalone;

    history.onChange = [this] (marrowind::appkit::CompareHistory::Reason)
    {
        ++irGeneration;
        ++historyGeneration;
    };
    history.onStateChanged = [this] { ++historyStateGeneration; };
    history.onCountMismatch = [] (int, int) {};
    history.liveMoved = [this]
    {
        const juce::ScopedLock lock (slotLock);
        // Comparing ValueTrees compares the object they refer to, not their contents, so this
        // notices a replaced state. The new tree is remembered at once, so one replacement is
        // reported once. take stands first in the return expression so that it runs even when
        // replaced is already true.
        const bool replaced = ! (historyStateSeen == parameters.state);
        historyStateSeen = parameters.state;
        return historyInputs.take (*this, parameters.state, slotSources, {}) || replaced;
    };

    formatManager.registerBasicFormats();

    // These values are plain properties of the state tree. The null undo manager keeps setting
    // them from becoming an undoable step.
    auto& state = parameters.state;
    state.setProperty ("ampOn", false, nullptr);
    setLatencySamples (0);
    state.setProperty ("stateVersion", 1, nullptr);
    state.setProperty ("powerAmpVersion", 2, nullptr);
    state.setProperty ("headTrim", true, nullptr);
    state.setProperty ("inputSource", 0, nullptr);
    state.setProperty ("twoIRs", false, nullptr);
    state.setProperty ("fxOn", false, nullptr);
    for (int m = 0; m < numReverbModes; ++m)
        state.setProperty (decayPropertyIds[m], (double)reverbDecayDefaults[(size_t)m], nullptr);

    for (size_t i = 0; i < paramSpecs.size(); ++i)
    {
        // The pointers are looked up once by id and kept in the order of paramSpecs, so a value
        // can be reached by index without a string search.
        rawValues[i] = parameters.getRawParameterValue (paramSpecs[i].id);
        jassert (rawValues[i] != nullptr);
    }
    bypassParameter = parameters.getParameter ("bypass");

    // blockReverbDecay compares each block with these, so they start from the current parameters;
    // otherwise the first block could look like a mode change.
    handledReverbMode = reverbModeIndex (raw (param::revMode));
    handledDecay = clampedRawDecay (handledReverbMode);
    for (int m = 0; m < numReverbModes; ++m)
        rememberedDecay[m] = rememberedDecayOf (m);

    for (const auto& id : listenedParameterIds())
        parameters.addParameterListener (id, this);

    if (auto* settings = preferences->getUserSettings())
    {
        userIRs = kestrune::AppPreferences::recentIrsFromText (settings->getValue ("userIRs"));
        // Keeps the first 50 entries; a shorter list is left as it is.
        userIRs.removeRange (50, userIRs.size());
    }

    scanLoopFolders (loopFolders());
    resetToDefault();
    startTimerHz (30);
}

KestruneAudioProcessor::~KestruneAudioProcessor()
{
    // The timer and the listeners go first, so neither calls into an object that is being
    // destroyed. The ids come from the same list the constructor used, so each registration is
    // undone.
    stopTimer();
    for (const auto& id : listenedParameterIds())
        parameters.removeParameterListener (id, this);
}

const juce::StringArray& KestruneAudioProcessor::listenedParameterIds()
{
    // Built on the first call and shared afterwards. The nested loops join each stem with a slot
    // letter, giving ids such as hpfOnA and muteB.
    static const juce::StringArray ids = []
    {
        juce::StringArray list{ "trimOnA", "trimOnB" };
        for (const auto* slot : { "A", "B" })
            for (const auto* stem : { "hpfOn", "hpfFreq", "hpfSlope", "lpfOn", "lpfFreq", "lpfSlope", "phase", "mute" })
                list.add (juce::String (stem) + slot);
        list.addArray ({ "mixAB", "revMode", "revDecay" });
        return list;
    }();
    return ids;
}

const juce::String KestruneAudioProcessor::getName() const
{
    return "Tonvessel";
}

float KestruneAudioProcessor::rememberedDecayOf (int mode) const
{
    // An out-of-range mode falls to the nearest valid one, which keeps both table lookups in
    // bounds.
    const auto m = (size_t)std::clamp (mode, 0, numReverbModes - 1);
    const auto fallback = reverbDecayDefaults[m];
    const auto v = (float)(double)parameters.state.getProperty (decayPropertyIds[m], (double)fallback);
    return clampDecay (v, fallback);
}

ChainSettings KestruneAudioProcessor::snapshotSettings() const noexcept
{
    // Each parameter is read once. Fields that share one, such as the reverb mode and the decay
    // fallback chosen by it, therefore agree even if the host moves it meanwhile.
    float r[numParams];
    for (int i = 0; i < numParams; ++i)
        r[i] = raw (i);

    ChainSettings s;
    s.inputGainDb = r[param::inputGain];
    s.outputGainDb = r[param::gain];
    s.mix = isFiniteValue (r[param::mixAB]) ? r[param::mixAB] * 0.01f : 0.0f; // NaN would reach the output
    s.bypassed = r[param::bypass] > 0.5f;
    s.slotReadyI = slotReady[0];
    s.slotReadyII = slotReady[1];
    s.twoIRs = twoIRs;
    s.monoInput = false;

    s.amp.on = ampOn;
    s.amp.tubeType = choiceIndex (r[param::tubeType], 3, 1);
    s.amp.singleEnded = r[param::tubeTopo] > 0.5f;
    s.amp.drive = clampedKnob (r[param::tubeDrive]);
    s.amp.depth = clampedKnob (r[param::tubeDepth]);
    s.amp.presence = clampedKnob (r[param::presence]);
    s.amp.tight = clampedKnob (r[param::tight]);
    s.amp.offline = preparedOffline;

    s.fx.on = fxOn;
    s.fx.post = r[param::fxPos] > 0.5f;
    s.fx.chorusOn = r[param::chorusOn] > 0.5f;
    s.fx.chorusDepth = clampedPercent (r[param::chorusDepth], 50.0f);
    s.fx.delayOn = r[param::delayOn] > 0.5f;
    s.fx.delayTimeMs = noteToMs (choiceIndex (r[param::delayTime], numNoteValues - 1, defaultNoteIndex), 120.0);
    s.fx.delayRepeats = clampedPercent (r[param::delayRepeats], 35.0f);
    s.fx.delayMix = clampedPercent (r[param::delayMix], 15.0f);
    s.fx.reverbOn = r[param::revOn] > 0.5f;
    s.fx.reverbMode = reverbModeIndex (r[param::revMode]);
    s.fx.reverbDecay = clampDecay (r[param::revDecay], reverbDecayDefaults[(size_t)s.fx.reverbMode]);
    s.fx.reverbMix = clampedPercent (r[param::revMix], 20.0f);

    // One row per slot. The columns must keep the order in which the loop reads p[0] to p[7]: the
    // two filter switches, phase, mute, the two frequencies, the two slopes.
    const int slotBase[2][8]{
        { param::hpfOnA, param::lpfOnA, param::phaseA, param::muteA, param::hpfFreqA, param::lpfFreqA, param::hpfSlopeA,
          param::lpfSlopeA },
        { param::hpfOnB, param::lpfOnB, param::phaseB, param::muteB, param::hpfFreqB, param::lpfFreqB, param::hpfSlopeB,
          param::lpfSlopeB },
    };
    for (int k = 0; k < 2; ++k)
    {
        const auto* p = slotBase[k];
        auto& slot = s.slot[k];
        slot.hpfOn = r[p[0]] > 0.5f;
        slot.lpfOn = r[p[1]] > 0.5f;
        slot.invert = r[p[2]] > 0.5f;
        slot.mute = r[p[3]] > 0.5f;
        slot.hpfHz = r[p[4]];
        slot.lpfHz = r[p[5]];
        slot.hpfSlope = choiceIndex (r[p[6]], 3, 1);
        slot.lpfSlope = choiceIndex (r[p[7]], 3, 1);
    }
    return s;
}

void KestruneAudioProcessor::prepareToPlay (double rate, int samplesPerBlock)
{
    const juce::ScopedLock slots (slotLock);
    sampleRate.store (rate, std::memory_order_relaxed);
    // Set before the snapshot below, which copies it into the amp settings that the chain is
    // prepared with.
    preparedOffline = isNonRealtime();

    const auto settings = snapshotSettings();
    chain.prepare (rate, samplesPerBlock, getTotalNumOutputChannels(), settings);

    perfMeter.prepare (rate, samplesPerBlock);

    // Slots re-prepare from their raw IR without touching any file; a slot without samples reloads its source.
    for (int slot = 0; slot < 2; ++slot)
    {
        // Drops a deferral left from an earlier call, even for a slot that has no source now.
        slotPrepareDeferred[slot] = false;
        if (slotSources[slot].isEmpty())
            continue;
        const auto& raw = chain.slots[slot].rawIr;
        // JUCE's standalone player holds its audio lock across this call while the device runs, so a
        // rebuild for a new rate (resampling, normalising) goes to the timer's next tick there; the slot
        // is silent until its IR fades in. A rate it was prepared for, the last one or one the slot's memo
        // holds, is handed over here at once.
        if (raw.holdsSamples() && raw.cachedLength < 0 && isStandalone && ! preparedOffline)
            slotPrepareDeferred[slot] = ! prepareSlotIR (slot == 0, false);
        else if (raw.holdsSamples())
            prepareSlotIR (slot == 0);
        else
            loadSlotSource (slot, slotSources[slot]);
    }

    prepared = true;
    loopPlayer.setDeviceRate (rate);
    startFade.prepare (rate);
    lastPlaying = -1;
}

void KestruneAudioProcessor::releaseResources()
{
    const juce::ScopedLock slots (slotLock);
    // From here until the next prepareToPlay, reset returns without touching the chain.
    prepared = false;
    chain.powerAmp.reset();
    chain.rack.chorus.reset();
    chain.rack.delay.reset();
    for (auto& slot : chain.slots)
    {
        slot.convolver.reset();
        // A swap still under way is finished here, since no further blocks are due to carry it on.
        if (slot.convolver.getSwapState() != PartitionedConvolver::Idle)
            slot.convolver.completeSwapNow();
        slot.hpf.reset();
        slot.lpf.reset();
    }
    chain.slotIIRan = false;
    chain.wasBypassed = false;
    startFade.rearm();
}

void KestruneAudioProcessor::reset()
{
    // Only audio-side state is cleared here, never what the slot lock guards, so a host calling this from
    // its audio thread does not wait for IR work.
    const juce::ScopedLock lock (getCallbackLock());
    if (! prepared)
        return;

    chain.powerAmp.reset();
    for (auto& slot : chain.slots)
    {
        slot.convolver.reset();
        slot.hpf.reset();
        slot.lpf.reset();
    }
    chain.reset (true);
    chain.rack.snapMixRamps();
    chain.rack.endTransportClearing();
}

double KestruneAudioProcessor::getTailLengthSeconds() const
{
    auto isOn = [this] (int index) { return raw (index) > 0.5f; };

    // The tails of the enabled effects add up. With only the reverb on and a decay of 2, extra is
    // 2.5 * 2 + 0.5 = 5.5 seconds, on top of the IR tail and a fixed half second. The delay's
    // share is capped at 30 seconds.
    double extra = 0.0;
    if (fxOn)
    {
        if (isOn (param::chorusOn))
            extra += 0.07101265341043472;
        if (isOn (param::delayOn))
            extra += std::min (chain.delayTailSeconds(), 30.0);
        if (isOn (param::revOn))
            extra += 2.5 * (double)clampDecay (raw (param::revDecay), 2.0f) + 0.5;
    }
    return irTailSeconds.load() + 0.5 + extra;
}

juce::AudioProcessorParameter* KestruneAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

bool KestruneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Input and output must match, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == out;
}

void KestruneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockBody (buffer, false);
}

void KestruneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockBody (buffer, true);
}

// Chooses the decay while the audio side already sees a new mode that the message thread has not
// handled yet. Say mode 0 is handled with decay 2.0 and the mode turns to 1: while the decay
// parameter stays at 2.0, the block plays with rememberedDecay[1]; once it moves to 3.0, 3.0 is
// used. The exact float comparison works because an untouched value stays identical.
float KestruneAudioProcessor::blockReverbDecay (int mode, float decay) noexcept
{
    if (mode == handledReverbMode)
    {
        // Forgetting the pending mode makes the next change, even to the same mode, take a fresh
        // reference decay.
        pendingReverbMode = -1;
        return decay;
    }

    // A decay that moved since the message thread last saw it came with the mode change or after it, and wins.
    if (mode != pendingReverbMode)
    {
        pendingReverbMode = mode;
        // Taken once per pending mode, so the reference stays put over the following blocks even
        // if handledDecay is updated in between.
        pendingModeDecay = handledDecay.load (std::memory_order_relaxed);
    }
    // Until the decay moves, the new mode plays with the decay it remembers.
    if (decay == pendingModeDecay)
        decay = clampDecay (rememberedDecay[std::clamp (mode, 0, numReverbModes - 1)].load (std::memory_order_relaxed),
                            decay);
    return decay;
}

void KestruneAudioProcessor::processBlockBody (juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto start = std::chrono::steady_clock::now();

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto numInputs = std::min (getTotalNumInputChannels(), numChannels);

    // Output channels without a matching input may hold leftovers from the host, so they are
    // silenced. A buffer flagged as cleared needs neither this nor the check for non-finite
    // samples.
    if (! buffer.hasBeenCleared())
        for (int c = numInputs; c < std::min (getTotalNumOutputChannels(), numChannels); ++c)
            buffer.clear (c, 0, numSamples);
    if (! buffer.hasBeenCleared())
        zeroNonFinite (buffer.getArrayOfWritePointers(), numInputs, numSamples);

    // Read once, so the monoInput flag and the channel copy further down agree within the block.
    const int source = inputSource;
    auto settings = snapshotSettings();
    settings.monoInput = source != 0;

    settings.fx.reverbDecay = blockReverbDecay (settings.fx.reverbMode, settings.fx.reverbDecay);

    // Either the host's bypassed call or the bypass parameter is enough. The block still goes
    // through the chain, which gets the decision in its settings.
    settings.bypassed = bypassedCall || settings.bypassed;

    double tempo = 120.0;
    if (isStandalone)
    {
        tempo = standaloneTempo.load (std::memory_order_relaxed);
    }
    else
    {
        const auto timing = readHostTiming (getPlayHead(), lastPlaying);
        tempo = timing.tempo;
        if (timing.transportStarted)
            chain.rack.startTransportClearing();
    }
    effectiveTempo.store (tempo, std::memory_order_relaxed);

    // Works out the delay time again from the real tempo: a quarter note lasts 500 ms at 120 beats
    // a minute but 1000 ms at 60.
    settings.fx.delayTimeMs =
        noteToMs (choiceIndex (raw (param::delayTime), numNoteValues - 1, defaultNoteIndex), tempo);

    // The loop enters before the channel selection and the chain, so it is treated like live
    // input.
    if (isStandalone && loopPlayer.playing.load (std::memory_order_relaxed))
    {
        buffer.setNotClear();
        loopPlayer.render (buffer.getArrayOfWritePointers(), numInputs, numSamples);
    }

    if (numInputs >= 2 && numSamples >= 1)
    {
        // Source 1 plays the left input on both sides and source 2 the right one; other values
        // leave the stereo pair alone. Without a second input there is nothing to copy.
        if (source == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        else if (source == 2)
            buffer.copyFrom (0, 0, buffer, 1, 0, numSamples);
    }

    // The chain writes through raw pointers. If the buffer stayed flagged as cleared, JUCE could
    // skip later clears and treat the new audio as silence.
    buffer.setNotClear();
    chain.process (buffer.getArrayOfWritePointers(), numInputs, numSamples, settings, isNonRealtime());

    startFade.process (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    const auto end = std::chrono::steady_clock::now();
    const auto total = (double)std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count() / 1e9;
    const auto* st = chain.stageSeconds;
    // The last entry is the time not covered by the six stages: 1.0 ms in total with 0.7 ms in
    // stages leaves 0.3 ms. It is held at zero because separately taken timings may add up to
    // slightly more than the total.
    const double stages[PerfMeter::numStages]{
        st[SignalChain::irIStage],
        st[SignalChain::irIIStage],
        st[SignalChain::powerAmpStage],
        st[SignalChain::chorusStage],
        st[SignalChain::delayStage],
        st[SignalChain::reverbStage],
        std::max (0.0, total - st[SignalChain::irIStage] - st[SignalChain::irIIStage] - st[SignalChain::powerAmpStage] -
                           st[SignalChain::chorusStage] - st[SignalChain::delayStage] - st[SignalChain::reverbStage]),
    };
    perfMeter.update (stages, total, numSamples);
}

juce::AudioProcessorEditor* KestruneAudioProcessor::createEditor()
{
    return new KestruneAudioProcessorEditor (*this);
}

// With nothrow, failing to allocate the object gives a null pointer instead of an exception; an
// exception from the constructor would still pass through.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE takes the plug-in name for accessibility from the build's JucePlugin_Name ("Tonvessel").
    return new (std::nothrow) KestruneAudioProcessor();
}
