// Six-mode reverb: five Tank engines and a Spring, decay calibration and mode crossfades.
#pragma once

#include "dsp/TankPreset.h"
#include "dsp/space/engines/Spring.h"
#include "dsp/space/engines/Tank.h"

#include <cstdint>
#include <vector>

namespace kestrune::dsp
{

class ReverbHost
{
public:
    static constexpr int32_t modeCount = 6;
    static constexpr int32_t springMode = 5;
    static constexpr int32_t chunkSize = 256;

    void prepare (double newSampleRate, int32_t mode, float decay);
    void setMode (int32_t mode, float decay) noexcept;
    void reset() noexcept;

    // Left in from ioLeft and right from inRight; wet left back into ioLeft, wet right into wetRight (may be null).
    // Returns the largest absolute output value.
    float process (float* ioLeft, float* wetRight, const float* inRight, int32_t numSamples, int32_t mode,
                   float decay) noexcept;

    void configureMode (int32_t mode, float decay) noexcept;

    static TankPreset tankPreset (int32_t type) noexcept;

    // Preset type of each Tank mode (Plate, Hall, Ambience, Room, Modulated).
    static constexpr int32_t presetTypes[5] = { 3, 4, 5, 6, 2 };

    marrowind::space::engines::Engine& engine (int32_t mode) noexcept;
    const marrowind::space::engines::Tank& tank (int32_t mode) const noexcept { return tanks[mode]; }
    const marrowind::space::engines::Spring& springEngine() const noexcept { return spring; }
    int32_t current() const noexcept { return currentMode; }
    int32_t fading() const noexcept { return fadingMode; }
    int32_t crossfadeLength() const noexcept { return fadeLength; }
    float makeUp (int32_t mode) const noexcept { return makeUpGain[mode]; }

private:
    void configureTank (int32_t mode, double d) noexcept;
    void runEngine (int32_t mode, float* outL, float* outR, int32_t count) noexcept;

    marrowind::space::engines::Tank tanks[5];
    marrowind::space::engines::Spring spring;
    float rememberedDecay[modeCount] = { -1, -1, -1, -1, -1, -1 };
    float makeUpGain[modeCount] = {};
    std::vector<float> inLeft, inRight;
    std::vector<float> outLeft, outRight;
    std::vector<float> fadeOutLeft, fadeOutRight;
    double sampleRate = 48000.0;
    int32_t currentMode = 0;
    int32_t fadingMode = -1;
    int32_t fadeLength = 1;
    int32_t fadePosition = 0;
    int32_t inputFadePosition = 1;
};

} // namespace kestrune::dsp
