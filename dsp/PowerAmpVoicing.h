// Tube voicing table and the derivation of the engine's voicing and control blocks.
#pragma once

#include "dsp/PowerAmpSettings.h"

#include <cstdint>

namespace kestrune::dsp
{

struct TubeVoicing
{
    int32_t tubeType;
    bool singleEnded;
    float driveScale, outputLevelDb;
    float resonanceHz, resonanceDb, resonanceQ;
    float voicingShelfHz, voicingShelfDb;
    float bellHz, bellDb, bellQ;
    float voicingPeakHz, voicingPeakDb, voicingPeakQ;
    float compression, compressionAttackMs, compressionReleaseMs;
    float feedbackHz;
};

// Describes the modelled amplifier.
struct AmpVoicing
{
    float driveScale;
    float sagAttackMs, sagReleaseMs, sagDepth;
    float bellHz, bellDb, bellQ;
    float voicingShelfHz, voicingShelfDb;
    float voicingPeakHz, voicingPeakDb, voicingPeakQ;
    float compression, compressionAttackMs, compressionReleaseMs;
    float feedbackHz;
    float gridExponent;
};

// Gains and tone-filter settings that follow the user's controls.
struct AmpControls
{
    float inputGainDb, outputGainDb;
    float resonanceHz, resonanceDb, resonanceQ;
    float presencePostHz, presencePostDb, presencePostQ;
    float trimDb;
    float tightCutHz, tightCutDb;
    float presencePreHz, presencePreDb, presencePreQ;
    float depthPreHz, depthPreDb, depthPreQ;
    float tightRestoreHz, tightRestoreDb;
    float depthPostHz, depthPostDb, depthPostQ;
};

// Row of the voicing table for a tube type (clamped to 0..3) and class.
const TubeVoicing& tubeVoicingRow (int32_t tubeType, bool singleEnded) noexcept;

AmpVoicing deriveVoicing (const PowerAmpSettings& settings) noexcept;
AmpControls deriveControls (const PowerAmpSettings& settings) noexcept;

// Monotone piecewise cubic Hermite interpolation over an ascending grid of n >= 2 points.
double pchipInterpolate (double x, const float* grid, const float* values, int n) noexcept;

} // namespace kestrune::dsp

namespace kestrune
{

dsp::AmpVoicing& ampModelDefaults (dsp::AmpVoicing& voicing) noexcept;

} // namespace kestrune
