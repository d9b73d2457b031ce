// Reverb engine input: mono sum, pre-delay and a high-pass of selectable slope.
#pragma once

#include "dsp/DelayRing.h"
#include "dsp/space/engines/SlopeSelector.h"
#include "plugin/SvfFilter.h"

#include <cstdint>

namespace marrowind::space::engines
{

class InputStage
{
public:
    void prepare (double newSampleRate);
    void configure (double preDelayMs, double lowCutHz, int32_t slopeDb, bool snap) noexcept;
    float process (float left, float right) noexcept;
    void reset() noexcept;

    // Zeroes non-finite and denormal-small filter states.
    void scrubFilters() noexcept;

    kestrune::DelayRing ring;
    int32_t delaySamples = 1;
    double sampleRate = 48000.0;
    double lastCutoffHz = -1.0;
    kestrune::SvfFilter svf12;
    kestrune::SvfFilter svf24a;
    kestrune::SvfFilter svf24b;
    float onePoleCoeff = 0.0f;
    float onePoleX1 = 0.0f;
    float onePoleY1 = 0.0f;
    SlopeSelector selector;
};

} // namespace marrowind::space::engines
