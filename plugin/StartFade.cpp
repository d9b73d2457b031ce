// Fade-in of the first audible sound after a prepare or release.
#include "plugin/StartFade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune
{

void StartFade::prepare (double sampleRate) noexcept
{
    waiting = true;
    gain = 1.0f;
    // A rate that is not above 0 gives an infinite step: the fade completes on its first sample.
    step = sampleRate > 0.0 ? (float)(1.0 / (sampleRate * 0.03)) : std::numeric_limits<float>::infinity();
}

void StartFade::rearm() noexcept
{
    waiting = true;
    gain = 1.0f;
}

void StartFade::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    int start = 0;
    if (waiting)
    {
        start = -1;
        for (int i = 0; i < numSamples && start < 0; ++i)
            for (int c = 0; c < numChannels; ++c)
                if (std::abs (channels[c][i]) > 0.00001f)
                {
                    start = i;
                    break;
                }

        if (start < 0)
            return;

        waiting = false;
        gain = 0.0f;
    }
    else if (! (gain < 1.0f))
    {
        return;
    }

    for (int i = start; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
        gain = std::min (gain + step, 1.0f);
    }
}

} // namespace kestrune
