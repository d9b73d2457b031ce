// A value ramped linearly to a target over a fixed number of samples.
#pragma once

#include "dsp/DspHelpers.h"

#include <cstdint>

namespace kestrune::dsp
{

struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t remaining = 0;
    int32_t length = 0;

    // Jumps to x with no ramp in flight.
    void reset (float x) noexcept
    {
        current = target = x;
        step = 0.0f;
        remaining = 0;
    }

    void setTarget (float x) noexcept
    {
        if (approximatelyEqual (x, target))
            return;

        target = x;
        if (length > 0)
        {
            remaining = length;
            step = (x - current) / (float) length;
        }
        else
        {
            current = x;
            remaining = 0;
        }
    }

    float next() noexcept
    {
        if (remaining <= 0)
            return target;

        --remaining;
        current = remaining > 0 ? current + step : target;
        return current;
    }

    bool isRamping() const noexcept { return remaining > 0; }
};

} // namespace kestrune::dsp
