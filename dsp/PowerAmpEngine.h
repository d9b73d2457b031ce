// One oversampled tube power-amp model: tone filters, drive, supply sag, saturating loop, output gain.
#pragma once

#include "dsp/CompressionFollower.h"
#include "dsp/Oversampler.h"
#include "dsp/PowerAmpVoicing.h"
#include "dsp/RampedBiquad.h"
#include "dsp/SagFollower.h"
#include "plugin/SvfFilter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::dsp
{

class PowerAmpEngine
{
public:
    // The tone-filter slots; the biquad slots come first and index `biquads`.
    enum Slot : int
    {
        inputTightShelf,
        inputPresencePeak,
        inputDepthPeak,
        voicingShelf,
        voicingPeak,
        outputShelf,
        outputPresencePeak,
        outputTightShelf,
        outputDepthPeak,
        voicingBell,
        outputTrim,
        slotCount
    };
    static constexpr int biquadSlotCount = voicingBell;

    // Per slot, the positions of its frequency, gain and Q in toneTargets / toneCurrents (-1: none).
    struct SlotLayout
    {
        int freq, gain, q;
    };
    static constexpr SlotLayout layout[slotCount] = {
        { 7, 8, -1 }, { 9, 10, 11 },  { 12, 13, 14 }, { 20, 21, -1 }, { 22, 23, 24 }, { 0, 1, 2 },
        { 3, 4, 5 },  { 15, 16, -1 }, { 17, 18, 19 }, { 25, 26, 27 }, { -1, 6, -1 },
    };

    PowerAmpEngine();

    void prepare (double sampleRate, int maximumChunk, int oversamplingFactor, int tapsPerPhase);
    void reset() noexcept;
    void setActiveChannels (int count) noexcept;
    void setParameters (const AmpControls& controls, const AmpVoicing& voicingBlock) noexcept;
    // In place, at most maxBlock samples and two channels.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    // The saturating loop over the oversampled buffers of n base-rate samples starting at control phase `phase`.
    void saturate (int numChannels, int n, int phase) noexcept;

    // One control-rate smoothing step; lands exactly on the target instead of creeping towards it.
    static void smooth (float& value, float target, float coeff) noexcept
    {
        const float step = (target - value) * coeff;
        if (std::abs (step) < 1.0e-30f)
        {
            value = target;
            return;
        }
        const float next = value + step;
        value = next == value ? target : next;
    }

    // Output of the saturator for drive a >= 0 inside a loop of gain S, solved without delay (the loop's own root).
    static float solveLoop (float a, float S) noexcept;

    // Trapezoidal integrator gain of the feedback loop at the oversampled rate.
    float feedbackCoefficient (float freq) const noexcept;
    // Design frequency of the voicing shelf and peak.
    double slotFrequency (int slot) const noexcept;

    void processInputFilters (float* const* channels, int numChannels, int n, int phase) noexcept;
    void processBell (float* const* channels, int numChannels, int n, int phase) noexcept;
    void processMidFilters (float* const* channels, int numChannels, int n, int phase) noexcept;
    void processOutputFilters (float* const* channels, int numChannels, int n, int phase) noexcept;
    void updateInputFilters() noexcept;
    void updateBell() noexcept;
    void updateMidFilters() noexcept;
    void updateOutputFilters() noexcept;

    double sampleRate = 0.0;
    int32_t maxBlock = 0;
    int32_t factor = 0;
    int32_t tapsPerPhase = 0;
    Oversampler oversampler;
    std::vector<float> osChannel[2];
    double dcPole = 0.0;
    double dcState[4] = {}; // previous inputs of channels 0, 1, then previous outputs
    SagFollower sagFollower;
    CompressionFollower compressionFollower;
    float compAmountTarget = 0.0f, compAmount = 0.0f, compAmountStart = 0.0f;
    uint8_t compActive = 0;
    float feedbackFreqTarget = 0.0f, feedbackFreq = 0.0f, feedbackCoeffStart = 0.0f, feedbackCoeff = 0.0f;
    float feedbackState[4] = {}; // integrators of channels 0, 1, then previous outputs
    // Carried from the loop's last sample so the next one starts on its short path: per channel integrator plus
    // gain x previous output and the saturator's signed output, that gain, the output scale and the compression
    // divisor for the next sample. Valid only while feedbackState, the follower's level and amount still hold what
    // they were computed with.
    float loopShare[2] = {}, loopZ[2] = {}, loopGain = 0.0f, loopOutScale = 1.0f, loopDivisor = 1.0f;
    float loopCarriedFor[4] = {}, loopDivisorFor[2] = {};
    uint8_t loopCarried = 0;
    SvfFilter bellFilter;
    std::vector<float> sagGain, sagDrive, gridFactor;
    AmpVoicing voicing{};
    float inputGainTarget = 1.0f, outputGainTarget = 1.0f;
    float toneTargets[32] = {};
    float toneCurrents[32] = {};
    float toneHz[8] = {}; // shelf Hz, dB; peak Hz, dB, Q; bell Hz, dB, Q
    float controlCoeff = 1.0f;
    int32_t controlPhase = 0;

    RampedBiquad biquads[biquadSlotCount];
    float designCache[slotCount][3] = {}; // frequency, gain, Q the slot was last designed for
    uint8_t slotActive[slotCount] = {};
    float trimGain = 1.0f, trimStep = 0.0f, trimTarget = 1.0f;

    float sagDepthTarget = 0.0f, sagDepth = 0.0f, gridExponentTarget = 0.0f, gridExponent = 0.0f;
    float inputGain = 1.0f, outputGain = 1.0f, lastInputGain = 1.0f, lastOutputGain = 1.0f;
    uint8_t initialised = 0;
    int32_t activeChannels = 0;

private:
    void copyToneTargetsToCurrents() noexcept;
    void cleanUpToneStates() noexcept;
    void updateBiquadSlot (int slot) noexcept;
    BiquadCoefficients designSlot (int slot) const noexcept;
    void runBiquadBank (const int* slots, int count, float* const* channels, int numChannels, int n, int phase,
                        void (PowerAmpEngine::*update)()) noexcept;
    bool bankIsIdle (const int* slots, int count) const noexcept;
    void smoothSlot (int slot) noexcept;
    bool slotCurrentsMatchCache (int slot) const noexcept;
    void storeSlotCache (int slot) noexcept;

    void inputGainAndSag (float* const* channels, int numChannels, int n, int phase) noexcept;
    template <size_t NC> void saturatePeriod (int s, int e, int q, bool comp, bool compRamp, bool fbRamp) noexcept;
    void couplingHighPass (int numChannels, int n) noexcept;
};

} // namespace kestrune::dsp
