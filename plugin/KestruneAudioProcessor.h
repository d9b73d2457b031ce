// The audio processor shared by the standalone application and the plug-ins.
#pragma once

#include "plugin/ChainSettings.h"
#include "plugin/ParamSpecs.h"
#include "plugin/ParamValues.h"
#include "plugin/PerfMeter.h"
#include "plugin/SignalChain.h"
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
    std::atomic<bool> slotReady[2]{ false, false };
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
