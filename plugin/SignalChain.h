// The processor's audio path, run in sub-blocks no longer than the prepared block.
#pragma once

#include "dsp/LinearRamp.h"
#include "dsp/PowerAmp.h"
#include "plugin/ChainSettings.h"
#include "plugin/EffectsRack.h"
#include "plugin/IrSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace kestrune
{

// One channel-averaged signal handed to the editor's spectrum display, 2048 values at a time.
struct SpectrumTap
{
    static constexpr int size = 2048;

    float ring[size]{};
    int32_t writeIndex = 0;
    std::atomic<bool> ready{ false }; // set by the audio thread after filling block, cleared by the reader
    float block[size]{};

    void push (float value) noexcept;
};

// Input gain, effects rack, power amp, slots I and II, polarity and mix, bypass and mutes, output gain,
// peaks, spectrum capture and per-stage timing.
class SignalChain
{
public:
    enum Stage
    {
        powerAmpStage,
        irIStage,
        irIIStage,
        chorusStage,
        delayStage,
        reverbStage,
        numStages
    };

    // Plans the convolvers' transforms and reserves their and the effects' storage for 48 kHz stereo, on the
    // thread that makes the chain, so that a first prepare at that rate finds them ready.
    SignalChain();

    // Sizes and configures everything for the rate and snaps all ramps to the settings. May allocate.
    void prepare (double rate, int maxBlock, int channels, const ChainSettings& s);

    // In place; blocks longer than the prepared one, or crossing a transport fade-out, are split.
    void process (float* const* channelData, int channels, int numSamples, const ChainSettings& s,
                  bool nonRealtime) noexcept;

    // keepInputsOpen: effects resume without their restart fade.
    void reset (bool keepInputsOpen) noexcept;

    // Empties a slot's raw IR and its memo of prepared IRs; the convolver is untouched.
    void clearSlot (int slot);

    // Duration of the slot's last prepared IR at its file rate; 0 when none.
    double slotTailSeconds (int slot) const noexcept;

    // Tail of the tempo delay in seconds.
    double delayTailSeconds() const noexcept { return (double)rack.delay.getTailSeconds(); }

    // 1 while bypassed; silence at -100 dB and below and for a non-finite level.
    static float linearGain (float dB, bool bypassed) noexcept;

    dsp::PowerAmp powerAmp;
    int32_t ampFadeLength = 1;
    int32_t ampFadePosition = 0;
    bool ampEngaged = false;
    bool slotIIRan = false;
    bool wasBypassed = false;

    EffectsRack rack;

    int32_t monoFadeLength = 1;
    int32_t monoFadePosition = 0;

    IrSlot slots[2];
    juce::AudioBuffer<float> slotOutput[2];
    juce::AudioBuffer<float> preCabinet;

    dsp::LinearRamp polarityRamp[2]{ { 1.0f, 1.0f }, { 1.0f, 1.0f } };
    dsp::LinearRamp mixRamp;
    dsp::LinearRamp outputGainRamp{ 1.0f, 1.0f };
    dsp::LinearRamp wetRamp{ 1.0f, 1.0f };

    double sampleRate = 44100.0;
    int32_t maxBlock = 0;
    int32_t preparedChannels = 0;
    float inputGain = 1.0f; // linear, reached at the end of the previous sub-block

    // The largest peaks since the editor last took them.
    std::atomic<float> inputPeak{ 0.0f };
    std::atomic<float> outputPeak{ 0.0f };

    SpectrumTap spectrumTaps[2]; // the signal entering the cabinets, the chain output
    std::atomic<bool> spectrumEnabled{ false };

    double stageSeconds[numStages]{};

private:
    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    Peaks processSubBlock (float* const* ch, int channels, int n, const ChainSettings& s, bool nonRealtime) noexcept;
    void processPowerAmp (float* const* ch, int channels, int ampChannels, int n, const AmpSettings& a,
                          bool enabled) noexcept;
};

} // namespace kestrune
