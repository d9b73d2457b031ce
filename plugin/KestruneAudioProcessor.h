// The audio processor shared by the standalone application and the plug-ins.
#pragma once

#include "plugin/ChainSettings.h"
#include "plugin/IrPool.h"
#include "plugin/ParamSpecs.h"
#include "plugin/ParamValues.h"
#include "plugin/PerfMeter.h"
#include "plugin/SignalChain.h"
#include "plugin/SlotSource.h"
#include "plugin/StartFade.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class alignas (64) KestruneAudioProcessor : public juce::AudioProcessor,
                                            public juce::AudioProcessorValueTreeState::Listener,
                                            public juce::Timer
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
    void loadSlotSource (int slot, SlotSource source);

    // Loads a factory IR from its FLAC bytes; false (and nothing changed) when they cannot be read.
    bool loadBuiltInIR (const void* data, int size, bool slotIsI, const juce::String& name);

    // Loads the factory IR numbered 01 into slot I; false, with slot I left empty, when that fails.
    bool loadFallbackDefaultIR();

    // Trims, fades, resamples and normalises the slot's raw IR and hands it to the slot's convolver;
    // then publishes the tail and asks for a new display.
    void prepareSlotIR (bool slotIsI);

    juce::AudioProcessorValueTreeState parameters;
    kestrune::SignalChain chain;

    double sampleRate = 44100.0;
    bool preparedOffline = false;
    std::atomic<double> irTailSeconds{ 1.0 };

    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Written by the message thread, read by blocks; atomics so a block sees an old value, never a torn one.
    std::atomic<int> handledReverbMode{ 0 };
    bool applyingSound = false;
    bool decayCheckPending = false;
    std::atomic<float> rememberedDecay[kestrune::numReverbModes]{};
    int pendingReverbMode = -1;
    float pendingModeDecay = 2.0f;

    juce::AudioFormatManager formatManager;
    SlotSource slotSources[2];
    std::atomic<bool> slotReady[2]{ false, false };
    std::atomic<bool> displayDirty{ true };
    bool editorOpen = false;
    bool prepared = false;

    kestrune::StartFade startFade;
    std::array<std::atomic<float>*, kestrune::numParams> rawValues{};

    std::atomic<int> inputSource{ 0 }; // 0 both channels, 1 left, 2 right
    std::atomic<bool> twoIRs{ false };
    std::atomic<bool> ampOn{ false };
    std::atomic<bool> fxOn{ false };

    bool isStandalone = false;
    std::atomic<double> standaloneTempo{ 120.0 };
    std::atomic<double> effectiveTempo{ 120.0 };
    int lastPlaying = -1; // host transport of the last block: -1 unknown, 0 stopped, 1 playing

    kestrune::PerfMeter perfMeter;

    kestrune::IrPool irPool;

    std::atomic<int> irGeneration{ 0 };
    std::atomic<int> historyGeneration{ 0 };
    std::atomic<int> stateGeneration{ 0 };
    std::atomic<int> historyStateGeneration{ 0 };

private:
    void processBlockBody (juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept;
    float raw (int index) const noexcept { return rawValues[(size_t)index]->load (std::memory_order_relaxed); }

    static const juce::StringArray& listenedParameterIds();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneAudioProcessor)
};
