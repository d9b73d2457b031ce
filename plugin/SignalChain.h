// The processor's audio path, run in sub-blocks no longer than the prepared block.
#pragma once

#include "dsp/LinearRamp.h"
#include "plugin/ChainSettings.h"
#include "plugin/IrSlot.h"

#include <cstdint>

namespace kestrune
{

// So far the path holds the input and output gains; amp, effects and IR slots join it later.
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

    // Sizes everything for the rate and snaps all ramps to the settings. May allocate.
    void prepare (double rate, int maxBlock, int channels, const ChainSettings& s);

    // In place; blocks longer than the prepared one are split.
    void process (float* const* channelData, int channels, int numSamples, const ChainSettings& s,
                  bool nonRealtime) noexcept;

    // keepInputsOpen: effects resume without their restart fade.
    void reset (bool keepInputsOpen) noexcept;

    // Empties a slot's raw IR; the convolver is untouched.
    void clearSlot (int slot);

    // Duration of the slot's last prepared IR at its file rate; 0 when none.
    double slotTailSeconds (int slot) const noexcept;

    // Tail of the tempo delay in seconds.
    double delayTailSeconds() const noexcept { return 0.0; }

    static float linearGain (float dB, bool bypassed) noexcept;

    double sampleRate = 44100.0;
    int32_t maxBlock = 0;
    int32_t preparedChannels = 0;

    float inputGain = 1.0f; // linear, reached at the end of the previous sub-block
    dsp::LinearRamp outputGainRamp;

    // Effect rack crossfade (0 = rack off) and the clearing of its tails at a transport start.
    int32_t fxFadePosition = 0;
    int32_t transportFadeLength = 1;
    int32_t transportFadeOut = 0;
    int32_t transportFadeIn = 1;
    bool transportResetPending = false;

    double stageSeconds[numStages]{};

    IrSlot slots[2];

private:
    void processSubBlock (float* const* channelData, int channels, int numSamples, const ChainSettings& s) noexcept;
    bool transportClearingUnderWay() const noexcept;
    void endTransportClearing() noexcept;
};

} // namespace kestrune
