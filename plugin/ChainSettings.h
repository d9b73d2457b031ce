// The per-block snapshot of all parameters and settings handed to the signal chain.
#pragma once

#include <cstdint>

namespace kestrune
{

struct AmpSettings
{
    bool on = false;
    int32_t tubeType = 1;
    bool singleEnded = false;
    float drive = 5.0f;
    float depth = 5.0f;
    float presence = 5.0f;
    float tight = 5.0f;
    bool offline = false;
};

// The effects rack limits the depth, the repeats and both mixes to 0..1 while processing and takes
// NaN as 0.
struct FxSettings
{
    // Outranks the effects' own switches: when this is false, the rack is prepared with all its
    // fades at 0, although reverbOn defaults to true.
    bool on = false;
    bool post = true;
    bool chorusOn = false;
    float chorusDepth = 0.5f;
    bool delayOn = false;
    float delayTimeMs = 500.0f;
    float delayRepeats = 0.35f;
    float delayMix = 0.15f;
    bool reverbOn = true;
    int32_t reverbMode = 0;
    float reverbDecay = 2.0f;
    float reverbMix = 0.2f;
};

struct SlotSettings
{
    bool hpfOn = false;
    bool lpfOn = false;
    bool invert = false;
    bool mute = false;
    float hpfHz = 80.0f;
    float lpfHz = 7000.0f;
    int32_t hpfSlope = 1;
    int32_t lpfSlope = 1;
};

// Holds plain values only, so a copy is independent of its source and allocates nothing.
struct ChainSettings
{
    float inputGainDb = 0.0f;
    float outputGainDb = 0.0f;
    float mix = 0.0f;
    bool bypassed = false;
    bool slotReadyI = false;
    bool slotReadyII = false;
    bool twoIRs = false;
    bool monoInput = false;
    AmpSettings amp;
    FxSettings fx;
    SlotSettings slot[2];
};

} // namespace kestrune
