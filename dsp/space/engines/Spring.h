// Spring-tank reverb engine: four dispersive spring lines plus a bright chirp path.
#pragma once

#include "dsp/DelayRing.h"
#include "dsp/space/engines/Engine.h"
#include "dsp/space/engines/EngineParams.h"
#include "dsp/space/engines/InputStage.h"
#include "plugin/SvfFilter.h"

#include <cstdint>
#include <vector>

namespace marrowind::space::engines
{

// Holds the settings and state of a spring reverb driven through prepare, configure, reset and
// process. prepare must come first because it allocates the delay lines; later configure calls set
// dispersion targets, which process approaches sample by sample. These calls share the fields
// below, so the stage memory and its phases have to stay consistent with the stretch and split
// that prepare chose.
struct SpringParams
{
    double dispersion = 0.5; // 0..1, amount of chirp
    double drive = 0.0;      // 0..1, soft-clipper drive
};

class Spring final : public Engine
{
public:
    static constexpr int32_t stageCount = 64;
    static constexpr int32_t signalCount = 8;

    Spring();

    void prepare (double newSampleRate);
    void configure (const EngineParams& params, double decay, const SpringParams& springParams) noexcept;
    void reset() noexcept override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int32_t numSamples) noexcept override;

    // Group delay (samples) of the stretched 64-stage cascade with coefficient c at frequency f.
    double dispersionDelay (double c, double f) const noexcept;
    // Squared misfit of a split t against an unstretched cascade at 9600 Hz.
    double dispersionFitError (int32_t split) const noexcept;
    void snapDispersion() noexcept;
    void glideDispersion() noexcept;
    void runDispersion (const float* x, float* y) noexcept;
    void processSample (float inL, float inR, float& outL, float& outR) noexcept;

    InputStage input;
    double sampleRate = 48000.0;
    int32_t stretch = 5;
    int32_t stretchNext = 6;
    int32_t splitCount = 0;
    // Slot indices of the circular stage memories: phaseK wraps at stretch, phaseNext at stretch +
    // 1.
    int32_t phaseK = 0;
    int32_t phaseNext = 0;
    int32_t scrubCounter = 0;
    // Makes the next configure jump to its targets instead of gliding; that call clears it.
    uint8_t pendingSnap = 1;
    double preDelayMs = 10.0, lowCutHz = 150.0, dampHz = 1100.0, decaySeconds = 2.6, dispersion = 0.5, drive = 0.0;
    kestrune::DelayRing linesA[4];
    kestrune::DelayRing linesB[4];
    std::vector<float> dispersionState;
    // Rows hand the eight signals from one group of 16 stages to the next, one sample later.
    float pipeline[3][signalCount] = {};
    float coef[4] = {};
    // sqrt(1 - coef^2) of the same line; both must change together or the stages gain or lose
    // energy.
    float coefSqrt[4] = { 1, 1, 1, 1 };
    float coefTarget[4] = {};
    float delayComp[4] = { 1, 1, 1, 1 };
    float glideRate = 0.0f;
    uint8_t gliding = 0;
    // Fractional read position in samples, already shortened by the cascade's DC delay and the 3
    // pipeline samples.
    double lineDelay[4] = {};
    float lineGain[4] = {};
    float shelfA[4] = {}, shelfB[4] = {}, shelfC[4] = {};
    float shelfState[4] = {};
    float lossFilter[5] = {}; // b0, b1, b2, a1, a2
    float lossState1[4] = {}, lossState2[4] = {};
    kestrune::SvfFilter hp250;
    kestrune::SvfFilter lp4500a, lp4500b;
    kestrune::SvfFilter hp4800;
    // Has to remain the reciprocal of driveInverse, so that quiet input leaves the clipper at its
    // own level.
    float driveGain = 8.0f;
    float driveInverse = 0.125f;
    kestrune::DelayRing chirpC1, chirpC2, chirpD1, chirpD2;
    float chirpChain1[8] = {}, chirpChain2[8] = {}, chirpChain3[8] = {}, chirpChain4[8] = {};
    double chirpDelay1 = 0.0, chirpDelay2 = 0.0;
    float chirpGain1 = 0.0f, chirpGain2 = 0.0f;
    float chirpOut1 = 0.0f, chirpOut2 = 0.0f;
    float chirpSmooth = 0.0f;
    float wetGain = 1.0f;
    float chirpMix = 0.0f;

private:
    // Float offset of stage j's slot 0 in dispersionState.
    int32_t stageOffset[stageCount] = {};

    float runChirpLoop (kestrune::DelayRing& c, kestrune::DelayRing& d, float* chainC, float* chainD, double delay,
                        float gain, float input, float& smoothed) noexcept;
};

} // namespace marrowind::space::engines
