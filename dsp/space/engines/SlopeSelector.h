// Choice among four filter outputs with a smoothed crossfade when the choice changes.
#pragma once

#include <cmath>
#include <cstdint>

namespace marrowind::space::engines
{

struct SlopeSelector
{
    float weights[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
    float rate = 0.007f;
    int32_t index = 0;
    uint8_t settled = 1;

    // Weights jump to the one-hot of index.
    void settle() noexcept
    {
        for (int i = 0; i < 4; ++i)
            weights[i] = i == index ? 1.0f : 0.0f;
        settled = 1;
    }

    // o0..o3 are the outputs belonging to indices 0..3.
    float mix (float o0, float o1, float o2, float o3) noexcept
    {
        const float o[4] = { o0, o1, o2, o3 };
        if (settled)
            return o[index & 3];

        float out = 0.0f;
        bool done = true;
        for (int i = 0; i < 4; ++i)
        {
            const float t = i == index ? 1.0f : 0.0f;
            weights[i] = weights[i] + (t - weights[i]) * rate;
            if (weights[i] != 0.0f)
                out = out + weights[i] * o[i];
            if (! (std::abs (t - weights[i]) <= 1.0e-4f))
                done = false;
        }
        if (done)
            settle();
        return out;
    }
};

} // namespace marrowind::space::engines
