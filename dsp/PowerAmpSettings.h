// Per-call request of the power-amp stage.
#pragma once

#include <cstdint>

namespace kestrune::dsp
{

struct PowerAmpSettings
{
    int32_t tubeType = 0; // 0 6L6, 1 EL34, 2 EL84, 3 KT88
    bool singleEnded = false;
    float drive = 5.0f;
    float presence = 0.0f;
    float depth = 5.0f;
    float tight = 0.0f;
    bool enabled = true;
    int32_t quality = 0; // engine slot: 0 real time (16x), 3 offline (32x)
};

} // namespace kestrune::dsp
