// Figure-eight tank reverb engine with optional dense diffusion, modulation, cluster and custom taps.
#pragma once

#include "dsp/BiquadTdf2.h"
#include "dsp/DelayRing.h"
#include "dsp/RandomLfo.h"
#include "dsp/TankPreset.h"
#include "dsp/space/engines/Engine.h"
#include "dsp/space/engines/InputStage.h"
#include "dsp/space/engines/SlopeSelector.h"
#include "plugin/SvfFilter.h"

#include <cstdint>
#include <vector>

namespace marrowind::space::engines
{

// Holds the state of a stereo reverb built from delay rings, LFOs, filters and tap tables.
// prepare() turns a sample rate and a preset into lengths, depths, coefficients and seeds, and
// finishes by calling reset(). The rings and tables get their sizes there, so it has to run before
// process(). Two-element arrays hold one entry per side, while the tank's eight lines sit in one
// array indexed by Line.
class Tank final : public Engine
{
public:
    // Tank lines in ring order.
    enum Line
    {
        allpassL,
        allpassR,
        delay1L,
        delay1R,
        secondAllpassL,
        secondAllpassR,
        delay2L,
        delay2R,
        // Sizes the line arrays, including the reference lengths used by prepare(), so a new line
        // goes above this entry and needs a length at the same index.
        lineCount
    };

    struct CustomTap
    {
        // Leaves out the two leading allpasses, so prepare() adds 2 to reach the Line index: 0
        // becomes delay1L (2) and 5 becomes delay2R (7).
        int32_t line = 0; // 0..5: delay 1 L/R, second allpass L/R, delay 2 L/R
        // In samples at the running rate, already scaled by delayScale and never below 1 once
        // prepare() has filled it.
        int32_t delay = 1;
        // Linear and signed, converted from the preset's decibels and sign.
        float gain = 0.0f;
        // Modulation depth in samples, converted from milliseconds.
        double depth = 0.0;
    };

    Tank() = default;

    // Resizes rings and fills vectors, which can allocate, so it doesn't belong in the audio
    // callback.
    void prepare (double newSampleRate, const kestrune::dsp::TankPreset& newPreset);
    void reset() noexcept override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int32_t numSamples) noexcept override;
    void updateBassShelves() noexcept;
    void resetHighCut() noexcept;

    InputStage input;
    double sampleRate = 48000.0;
    // Running samples per reference sample, with the preset's size included.
    double delayScale = 1.0;
    uint8_t useRandomLfo = 0, useDenseDiffusion = 0, useModulatedTank = 0;

    float decay = 0.5f;
    float decayDiffusion1 = 0.7f;
    float decayDiffusion2 = 0.5f;
    float inputDiffusion1 = 0.75f;
    float inputDiffusion2 = 0.625f;
    float bandwidth = 0.9995f;
    float damping = 0.0005f;

    kestrune::DelayRing diffusers[4];
    kestrune::DelayRing lines[lineCount];
    int32_t diffuserLengths[4] = {};
    int32_t lineLengths[lineCount] = {};
    float bandwidthState = 0.0f;
    float dampingStates[2] = {};

    double excursionTarget = 0.0;
    double excursionFull = 0.0;
    double sinePhase = 0.0;
    kestrune::RandomLfo allpassLfos[2];

    int32_t tapLengths[14] = {};

    float dispersionStates[20] = {};
    float dispersionCoeff = -0.9f;
    float denseDiffusion = 0.6f;
    kestrune::DelayRing denseDiffusers[8];
    int32_t denseLengths[8] = {};

    kestrune::RandomLfo lineLfos[6];
    kestrune::RandomLfo tapLfos[14];
    double lineModTarget = 0.0, lineModFull = 0.0;
    double tapModTarget = 0.0, tapModFull = 0.0;
    double excursion = 0.0, lineMod = 0.0, tapMod = 0.0;
    double fastGlide = 0.0;
    uint8_t snapPending = 1;

    float lowCrossfeedStates[2] = {};
    float lowCrossfeedCoeff = 0.0f;

    kestrune::dsp::TankPreset preset;

    kestrune::DelayRing earlyRing;
    std::vector<int32_t> earlyPositions[2];
    std::vector<float> earlyGains[2];

    kestrune::DelayRing clusterRing;
    std::vector<double> clusterPositions[2];
    std::vector<float> clusterGains[2];
    // Can be shorter than the tap tables, because one LFO serves a group of tapsPerClusterLfo
    // taps.
    std::vector<kestrune::RandomLfo> clusterLfos[2];
    double clusterModTarget = 0.0, clusterModFull = 0.0, clusterMod = 0.0;

    std::vector<CustomTap> customTaps[2];
    // Runs parallel to customTaps: the LFO at an index belongs to the tap at that index, so both
    // must grow together.
    std::vector<kestrune::RandomLfo> customTapLfos[2];
    double customTapModTarget = 1.0, customTapMod = 1.0;
    double slowGlide = 0.0;

    float absorptionCoeff = 1.0f;

    kestrune::SvfFilter highCutSvfs[3];
    float highCutOnePoleCoeff = 1.0f;
    float highCutOnePoleState = 0.0f;
    double highCutFrequency = -1.0;
    SlopeSelector highCut; // weights, rate, index, settled
    uint8_t highCutConfigured = 0;
    uint8_t useBiquadSecondOrder = 0;
    kestrune::BiquadTdf2 highCutBiquads[3];
    kestrune::BiquadTdf2::State highCutBiquadStates[3];
    uint8_t useBiquadFirstOrder = 0;
    kestrune::BiquadTdf2 absorptionBiquad;
    kestrune::BiquadTdf2 onePoleBiquad;
    kestrune::BiquadTdf2::State absorptionBiquadState, onePoleBiquadState;

    kestrune::SvfFilter bassShelves[2];
    double bassRatio = 1.0, bassRatioTarget = 1.0;
    double bassShelfDb = 0.0;
    uint8_t bassGlideActive = 0;
    int32_t bassGlideCounter = 0;
    // Zero only when the preset's damping and absorption scales are both exactly 1.
    uint8_t absorptionOn = 0;
    int32_t scrubCounter = 0;

private:
    void processSample (float inLeft, float inRight, float& outLeft, float& outRight) noexcept;
    double filterInput (double x) noexcept;
    double diffuseInput (double u) noexcept;
    void runClassicTank (double eL, double eR, double& oL, double& oR) noexcept;
    void runModulatedTank (double eL, double eR, double& oL, double& oR) noexcept;
    void runHalf (int side, double feed, double modulatedAllpass, const double* lineOffsets) noexcept;
    void scrub() noexcept;
};

} // namespace marrowind::space::engines
