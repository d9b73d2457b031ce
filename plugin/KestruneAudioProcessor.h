// The audio processor shared by the standalone application and the plug-ins.
#pragma once

#include "appkit/ProductUpdateChecker.h"
#include "plugin/BuiltInResources.h"
#include "plugin/ChainSettings.h"
#include "plugin/IrAnalysis.h"
#include "plugin/IrFilePaths.h"
#include "plugin/IrPool.h"
#include "plugin/LoopPlayer.h"
#include "plugin/ParamSpecs.h"
#include "plugin/ParamValues.h"
#include "plugin/PerfMeter.h"
#include "plugin/SignalChain.h"
#include "plugin/SlotSource.h"
#include "plugin/SoundCapture.h"
#include "plugin/SoundInputs.h"
#include "plugin/StartFade.h"
#include "state/AppPreferences.h"
#include "state/CompareHistory.h"
#include "state/PresetMetadata.h"
#include "state/PresetTarget.h"
#include "state/StateDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class alignas (64) KestruneAudioProcessor : public juce::AudioProcessor,
                                            public juce::AudioProcessorValueTreeState::Listener,
                                            public juce::Timer,
                                            public kestrune::PresetTarget
{
public:
    KestruneAudioProcessor();
    ~KestruneAudioProcessor() override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool supportsDoublePrecisionProcessing() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    // All parameters and settings for one block; 120 BPM for the delay time.
    kestrune::ChainSettings snapshotSettings() const noexcept;

    // Decay for this block's reverb mode while a mode change waits for the message thread. Audio thread.
    float blockReverbDecay (int mode, float decay) noexcept;

    // The decay remembered for a reverb mode, from its settings property.
    float rememberedDecayOf (int mode) const;

    // IR loading; message thread (or the host's prepare and state threads), never the audio thread.
    // Slot 0 is slot I, 1 is slot II.

    // Reads at most 20 s and at most 1,048,320 samples over all channels from the start of the file.
    // rate receives the file's rate, or the processor's when the file gives none. False when the read failed.
    bool readIRSamples (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, double& rate) const;

    // Takes ownership of the reader. On success the slot's raw IR holds the file's head and its onset.
    bool loadIRFromReader (juce::AudioFormatReader* reader, int slot);

    // The slot's raw IR as 32-bit float WAV bytes at its file rate; empty when it holds nothing.
    juce::MemoryBlock encodeSlotWav (int slot) const;

    // Loads what a slot record names: a factory IR, a pool entry or, failing that, the file at its path.
    // False when nothing could be read (the slot is then marked missing) or when the IR read could not be
    // prepared for the convolver (the slot then keeps its previous IR, record and state).
    bool loadSlotSource (int slot, SlotSource source);

    // Loads a factory IR from its FLAC bytes; false (and nothing changed) when they cannot be read or the IR
    // cannot be prepared for the convolver.
    bool loadBuiltInIR (const void* data, int size, bool slotIsI, const juce::String& name);

    // Loads the factory IR numbered 01 into slot I; false, with slot I left empty, when that fails.
    bool loadFallbackDefaultIR();

    // Trims, fades, resamples and normalises the slot's raw IR and hands it to the slot's convolver;
    // then publishes the tail and asks for a new display. False when the preparation was refused.
    // With rebuild false only an IR the slot's memo holds is handed over; false when it holds none.
    bool prepareSlotIR (bool slotIsI, bool rebuild = true);

    // Settings beside the parameters, read from the state tree; message thread.
    bool isHeadTrim() const;
    int getInputSource() const;
    bool isTwoIRs() const;
    bool isAmpOn() const;
    bool isFxOn() const;

    void setHeadTrim (bool on);

    // "headTrim" as IR preparation reads it: the property on the message thread, elsewhere (the host's
    // prepare) the mirror the message thread keeps, so no other thread reads the state tree meanwhile.
    bool headTrimForPreparation();
    void setTwoIRs (bool on);
    void setAmpOn (bool on);
    void setFxOn (bool on);

    // 120 for a non-finite tempo, else clamped to 40..240.
    void setStandaloneTempo (double bpm);

    // Writes the remembered decay of a new reverb mode into "revDecay", or remembers a moved decay. A decay that
    // moved since the last call (it came with the mode change or after it) stays and is remembered for the new mode.
    // Called with slotLock held: it writes the state tree a host's state call reads.
    void syncReverbDecay();

    // Parameter changes a host sends together outside processing (a CLAP flush): the decay memory settles once
    // when the outermost scope ends, so a "revDecay" sent with a "revMode" wins whatever their order. Scopes on
    // other threads do nothing; changes there wait for the timer anyway.
    class ParameterBatch
    {
    public:
        explicit ParameterBatch (KestruneAudioProcessor& p);
        ~ParameterBatch();

    private:
        KestruneAudioProcessor* processor = nullptr;
        JUCE_DECLARE_NON_COPYABLE (ParameterBatch)
    };

    // The live sound, and the replacement of the live sound by a captured one.
    SoundCapture captureSound();
    void applySound (const SoundCapture& sound);

    // Empties slot II.
    void clearSlotB();

    // IR display: the interference curve of both cabinets, recomputed by the timer.
    void updateIrResponse();
    void publishIrResponse (std::vector<double> curve);

    // Whether slot II's prepared IR is the inverse of slot I's; invalid when they cannot be compared.
    static kestrune::PolarityComparison compareSlotPolarity (const kestrune::IrSlot& slotI,
                                                             const kestrune::IrSlot& slotII, double rate);

    // Sets "phaseB" so that both slots add in phase, when they compare well enough.
    void autoSetPhaseB();

    // DI loop: the lists found at construction and the loading of one loop.
    void scanLoopFolders (const kestrune::LoopFolderLists& folders);
    bool loadLoopFile (const juce::String& path);

    // Plug-in state and presets. The host's state calls may come on any thread; they and every message-thread
    // user of the sound state (presets, history, metadata, recent list, pool) hold slotLock.

    // Builds a preset document (preset true) or a session document of the processor.
    void buildStateDocument (kestrune::StateDocument& out, bool preset);

    // The preset document of the live sound as UTF-8 text; empty when it cannot be written.
    void writePresetData (juce::MemoryBlock& destData);

    // Makes a document that was read the processor's state: metadata, baseline, recent list, pool, registers
    // and live sound.
    void applyStateDocument (const kestrune::StateDocument& document);

    // Puts paths in front of the recent-IR list, without repeats, at most 50, and saves the list.
    void mergeRecentIRs (const juce::StringArray& paths);
    void bumpStateGeneration() { ++stateGeneration; }

    // Stores the recent-IR list under "userIRs" in the preferences.
    void saveUserIrList();

    void setPresetMetadata (kestrune::PresetMetadata metadata) { presetMetadata = std::move (metadata); }
    void stampPresetTimes();

    // The preset store's operations: a user preset file's document or older binary preset becomes the sound, or
    // the sound becomes preset bytes; each holds slotLock throughout.
    bool loadUserPreset (const kestrune::StateDocument& document, const juce::String& fileName) override;
    bool loadUserPreset (const juce::XmlElement& olderPreset, const juce::String& fileName) override;
    juce::MemoryBlock savePresetData() override;

    // Restores a binary XML state of older versions, all or nothing; false when nothing was restored (a foreign
    // root, or a state beyond the bounds of the legacy reader).
    bool setLegacyState (const juce::XmlElement& xml);

    // The default sound "Default": the factory preset "Brambleworth's Top Secret", or a fixed fallback sound
    // when that preset is missing from the list given or cannot be read.
    void resetToDefault();
    void resetToDefault (const std::vector<kestrune::BuiltInFile>& presets);

    // Loads built-in preset bytes as a factory preset named name (kept when name is empty);
    // false, with nothing changed, when they cannot be read.
    bool loadStateData (const void* data, int size, const juce::String& name);

    juce::String soundFingerprint();

    // Commits a pending history step and takes the live sound as the clean baseline.
    void noteSoundChanged();

    // The live sound differs from the baseline; never with an empty baseline.
    bool isSoundModified();

    // The compare history's view of the live sound.
    juce::ValueTree captureForHistory();
    void restoreFromHistory (const juce::ValueTree& sound);

    // Serialises all slot and IR work off the audio thread: prepare, release, the timer's slot work,
    // IR loads and sound restores. The audio thread never takes it.
    juce::CriticalSection slotLock;

    juce::AudioProcessorValueTreeState parameters;
    kestrune::SignalChain chain;

    // Declared in this order so that the checker, which keeps a reference to the preferences, goes first.
    std::shared_ptr<kestrune::AppPreferences> preferences = kestrune::AppPreferences::shared();
    kestrune::UpdateChecker updateChecker{ kestrune::updateConfig ("1.0.2", *preferences) };

    std::atomic<double> sampleRate{ 44100.0 }; // written by prepareToPlay on the host's thread
    bool preparedOffline = false;
    std::atomic<double> irTailSeconds{ 1.0 };

    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Written by the message thread, read by blocks; atomics so a block sees an old value, never a torn one.
    std::atomic<int> handledReverbMode{ 0 };
    bool applyingSound = false;  // written and read with slotLock held
    bool syncingDecay = false;   // the message thread is setting the decay parameter from the decay memory
    int parameterBatchDepth = 0; // message thread only
    std::atomic<bool> decayCheckPending{ false };
    std::atomic<float> handledDecay{ 2.0f }; // "revDecay" (clamped) as the decay memory last saw it
    std::atomic<float> rememberedDecay[kestrune::numReverbModes]{};
    int pendingReverbMode = -1;
    float pendingModeDecay = 2.0f;

    juce::AudioFormatManager formatManager;
    SlotSource slotSources[2];
    std::atomic<bool> slotReady[2]{ false, false };
    std::vector<double> irResponse;
    std::atomic<int> irResponseGeneration{ 0 };
    std::atomic<bool> displayDirty{ true };
    std::atomic<bool> editorOpen{ false };
    int displayCountdown = 0;
    std::atomic<bool> trimDirty[2]{ false, false };
    // The standalone application's IR re-preparation for a new rate, left by prepareToPlay to the timer.
    std::atomic<bool> slotPrepareDeferred[2]{ false, false };
    std::atomic<bool> prepared{ false };
    juce::String legacyBaseline; // legacy hash of the sound before applySound migrated it

    kestrune::StartFade startFade;
    std::array<std::atomic<float>*, kestrune::numParams> rawValues{};

    std::atomic<int> inputSource{ 0 }; // 0 both channels, 1 left, 2 right
    std::atomic<bool> twoIRs{ false };
    std::atomic<bool> ampOn{ false };
    std::atomic<bool> fxOn{ false };
    std::atomic<bool> headTrimOn{ true };
    std::atomic<int> reportedLatency{ 0 }; // what the host was last told, for the editor's timer

    kestrune::LoopFolderLists loopFiles; // guitar, bass
    juce::String currentLoopPath;
    LoopPlayer loopPlayer;

    bool isStandalone = false;
    std::atomic<double> standaloneTempo{ 120.0 };
    std::atomic<double> effectiveTempo{ 120.0 };
    int lastPlaying = -1; // host transport of the last block: -1 unknown, 0 stopped, 1 playing

    kestrune::PerfMeter perfMeter;

    juce::StringArray userIRs; // recent IR files, newest first, at most 50
    kestrune::IrPool irPool;
    // What the user files behind pool entries said of themselves (depth, cut short), by pool id.
    std::map<juce::String, kestrune::IrFileFacts> irFileFacts;

    marrowind::appkit::CompareHistory history{ [this] { return captureForHistory(); },
                                               [this] (const juce::ValueTree& sound) { restoreFromHistory (sound); },
                                               { 4, 64, 12 } };

    std::atomic<int> irGeneration{ 0 };
    std::atomic<int> historyGeneration{ 0 };
    std::atomic<int> stateGeneration{ 0 };
    std::atomic<int> historyStateGeneration{ 0 };

    kestrune::PresetMetadata presetMetadata;
    bool isFactorySound = true;
    juce::String soundFingerprintText; // the baseline: fingerprint of the sound as last loaded or saved
    kestrune::SoundInputs modifiedInputs; // what isSoundModified last compared, and its answer
    kestrune::SoundInputs historyInputs;  // what the history's last settle tick captured from
    juce::ValueTree historyStateSeen;     // the parameter tree that capture read
    bool soundModified = false;

    // A host state that could not be read, handed back by getStateInformation until the state changes,
    // and the hash of the session text it stands in for.
    // Whether the last setStateInformation restored a sound; the CLAP layer reports refusals to the host.
    std::atomic<bool> lastStateLoadSucceeded{ true };

    juce::MemoryBlock unreadState;
    size_t unreadStateAgainst = 0;

private:
    void keepUnreadState (const void* data, int size);
    // Tells the host the latency of the amp setting in use and keeps a copy the editor can read.
    void publishLatency();
    void markUserPresetLoaded (const juce::String& fileName);

    // Makes source the slot's record and prepares its new raw IR; when that is refused the slot's previous raw IR
    // and record come back. Holds slotLock.
    bool prepareWithFallback (int slot, SlotSource source, kestrune::RawIr previous);
    void loadFallbackDefaultSound();
    bool loadFactoryDocument (const kestrune::StateDocument& document, const juce::String& name);
    void moveParametersTo (juce::ValueTree& params);
    std::string sessionText();

    void processBlockBody (juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept;
    float raw (int index) const noexcept { return rawValues[(size_t)index]->load (std::memory_order_relaxed); }
    float clampedRawDecay (int mode) const noexcept;

    // A new mode's remembered decay that "revDecay" is to take; mode -1 when there is none.
    struct DecayRecall
    {
        int mode = -1;
        float decay = 0.0f;
    };
    // The decay memory's half of syncReverbDecay, with slotLock held; the recall sets the parameter and so
    // notifies the host.
    DecayRecall settleDecayMemory();
    void recallDecay (DecayRecall recall);
    void settleDecayOnMessageThread();
    void rememberDecay (int mode, float decay);

    static const juce::StringArray& listenedParameterIds();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneAudioProcessor)
};
