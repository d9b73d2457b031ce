// The effects rack: chorus, tempo delay and reverb with their crossfades, reverb draining and transport clearing.
#pragma once

#include "dsp/Chorus.h"
#include "dsp/LinearRamp.h"
#include "dsp/ReverbHost.h"
#include "dsp/TempoDelay.h"
#include "plugin/ChainSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kestrune
{

class EffectsRack
{
public:
    enum Stage
    {
        chorusStage,
        delayStage,
        reverbStage,
        numStages
    };

    // Sizes and configures the effects; rampLength is the chain's 30 ms ramp. May allocate.
    void prepare (double rate, int maxBlock, int channels, const ChainSettings& s, int32_t rampLength);

    // The rack over one sub-block in place; targetOn false fades the rack out.
    void process (float* const* channelData, int channels, int numSamples, const FxSettings& f, bool targetOn) noexcept;

    // Runs a switched-off reverb on silence, unheard, until it has been quiet for 0.1 s.
    void drain (int numSamples, const FxSettings& f) noexcept;

    // keepInputsOpen false: each effect's input opens over 20 ms when it next runs.
    void reset (bool keepInputsOpen) noexcept;

    // Depth 0..1 sets the chorus mix and 3 ms of sweep per unit; a non-finite depth changes nothing.
    void setChorusDepth (float depth) noexcept;

    // Clearing of the effect tails at a host transport start.
    void startTransportClearing() noexcept;
    bool transportClearingUnderWay() const noexcept;
    void endTransportClearing() noexcept;

    // Ends mix ramps at their targets.
    void snapMixRamps() noexcept;

    // Raised-cosine weight: 0 at p <= 0, 1 at p >= length.
    static float raisedCosine (int32_t p, int32_t length) noexcept;

    // Time spent in each effect since the owner last zeroed these.
    double stageSeconds[numStages]{};

    dsp::Chorus chorus;
    dsp::TempoDelay delay;
    dsp::ReverbHost reverb;

    float appliedChorusDepth = -1.0f;
    int32_t fxFadeLength = 1;
    int32_t fxFadePosition = 0;
    bool fxPost = true;
    int32_t delayFadePosition = 0;
    int32_t reverbFadePosition = 0;
    int32_t restartFadeLength = 1;
    int32_t chorusRestartPosition = 0;
    int32_t delayRestartPosition = 0;
    int32_t reverbRestartPosition = 0;
    bool reverbDraining = false;
    int32_t drainSilentSamples = 0;
    int32_t drainSilenceLength = 1;
    float drainThreshold = 0.0f;
    int32_t transportFadeLength = 1;
    int32_t transportFadeOut = 0;
    int32_t transportFadeIn = 1;
    bool transportResetPending = false;
    dsp::LinearRamp delayMixRamp{ 0.15f, 0.15f };
    dsp::LinearRamp reverbMixRamp{ 0.2f, 0.2f };

    juce::AudioBuffer<float> fxDry, fxStage, drainBuffer;

private:
    void processChorus (float* const* ch, int e, int n, const FxSettings& f) noexcept;
    void processDelay (float* const* ch, int e, int n, const FxSettings& f) noexcept;
    void processReverb (float* const* ch, int e, int n, const FxSettings& f, bool targetOn) noexcept;

    int32_t maxBlock = 0;
};

} // namespace kestrune
