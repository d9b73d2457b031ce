// Slot slope filter: stage designs, runs and the 20 ms slope crossfade.
#include "plugin/SlopeFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kestrune
{

namespace
{

// Butterworth pole-pair Qs for orders 2, 4 and 8; 0.707 exactly for order 2.
constexpr double q12[] = { 0.707 };
constexpr double q24[] = { 0.541196100146197, 1.3065629648763766 };
constexpr double q48[] = { 0.5097955791041592, 0.6013448869350453, 0.8999762231364156, 2.5629154477415055 };

int sectionsInUse (int mode) noexcept
{
    return mode == 1 ? 1 : mode == 2 ? 2 : mode == 3 ? 4 : 0;
}

int clampChannels (int channels) noexcept
{
    return std::clamp (channels, 0, SlopeFilter::maxChannels);
}

} // namespace

void SlopeFilter::Stage::design (double f) noexcept
{
    if (std::isnan (f))
        f = isHighPass ? 20.0 : 20000.0;

    if (mode == 0)
    {
        const double fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
        if (f > 0.49 * fs)
            f = 0.49 * fs;
        else if (f < 1.0)
            f = 1.0;
        const double g = std::tan (M_PI * f / fs);
        onePoleCoeff = g / (g + 1.0);
        return;
    }

    const double* qs = mode == 1 ? q12 : mode == 2 ? q24 : q48;
    const int type = isHighPass ? biquadHighPass : biquadLowPass;
    for (int i = 0; i < sectionsInUse (mode); ++i)
        designBiquad (sections[i], type, f, qs[i], 0.0);
}

void SlopeFilter::Stage::run (int c, float* samples, int count) noexcept
{
    if (c < 0 || c >= maxChannels || samples == nullptr)
        return;

    if (mode == 0)
    {
        const double G = onePoleCoeff;
        float state = onePoleState[c];
        for (int i = 0; i < count; ++i)
        {
            const double x = samples[i], s = state;
            const double v = (x - s) * G;
            state = (float) (s + 2.0 * v);
            const double low = s + v;
            samples[i] = (float) (isHighPass ? x - low : low);
        }
        onePoleState[c] = state;
        return;
    }

    for (int k = 0; k < sectionsInUse (mode); ++k)
    {
        auto& section = sections[k];
        for (int i = 0; i < count; ++i)
            samples[i] = section.processSample (c, samples[i]);
    }
}

void SlopeFilter::Stage::clear() noexcept
{
    for (auto& section : sections)
        resetFilterBank (section);
    std::fill (std::begin (onePoleState), std::end (onePoleState), 0.0f);
}

void SlopeFilter::Stage::flush() noexcept
{
    if (mode == 0)
    {
        for (int c = 0; c < clampChannels (channels); ++c)
        {
            float& s = onePoleState[c];
            if (! std::isfinite (s) || std::abs (s) < 1.0e-15f)
                s = 0.0f;
        }
        return;
    }
    for (int k = 0; k < sectionsInUse (mode); ++k)
        flushFilterState (sections[k]);
}

void SlopeFilter::prepare (double sampleRate, int channels, bool highPass)
{
    const int c = channels < 1 ? 1 : std::min (channels, maxChannels);
    const int mode = std::clamp ((int) stages[active].mode, 0, 3);
    for (auto& stage : stages)
    {
        for (auto& section : stage.sections)
        {
            section.sampleRate = sampleRate;
            section.channels = c;
            resetFilterBank (section);
        }
        stage.sampleRate = sampleRate;
        stage.channels = c;
        std::fill (std::begin (stage.onePoleState), std::end (stage.onePoleState), 0.0f);
        stage.isHighPass = highPass;
        stage.mode = mode;
        stage.design (highPass ? 20.0 : 20000.0);
    }
    const double length = std::isfinite (sampleRate) ? std::lround (0.02 * sampleRate) : 1.0;
    crossfadeLength = (int32_t) std::clamp (length, 1.0, 1.0e9);
    reset();
}

void SlopeFilter::finishCrossfade() noexcept
{
    if (crossfadePosition < 0)
        return;
    crossfadePosition = -1;
    active = 1 - active;
}

void SlopeFilter::reset() noexcept
{
    finishCrossfade();
    stages[0].clear();
    stages[1].clear();
    wasEnabled = false;
}

void SlopeFilter::startCrossfade (float* const* data, int channels, int slope) noexcept
{
    const Stage& running = stages[active];
    Stage& other = stages[1 - active];
    other.mode = slope;
    other.isHighPass = running.isHighPass;
    other.clear();

    // Primed as if the first sample had been its input for ever.
    for (int c = 0; c < channels; ++c)
    {
        const float x0 = data[c][0];
        if (c < clampChannels (other.channels))
            other.onePoleState[c] = x0;
        for (int k = 0; k < 4; ++k)
        {
            auto& section = other.sections[k];
            if (c >= clampChannels (section.channels))
                continue;
            section.ic1[c] = 0.0f;
            section.ic2[c] = (k == 0 || ! other.isHighPass) ? x0 : 0.0f;
        }
    }
    crossfadePosition = 0;
}

void SlopeFilter::process (float* const* data, int channels, int n, bool enabled, float f, int slope) noexcept
{
    const int s = std::clamp (slope, 0, 3);
    channels = data == nullptr ? 0 : clampChannels (channels);

    if (! enabled || ! wasEnabled)
    {
        finishCrossfade();
        if (s != stages[active].mode)
            stages[active].mode = s;
    }

    stages[active].design (f);

    if (enabled && ! wasEnabled)
    {
        stages[active].clear();
        wasEnabled = true;
    }
    else
    {
        wasEnabled = enabled;
        if (! enabled)
            return;
    }

    if (n <= 0)
        return;

    if (crossfadePosition < 0 && s != stages[active].mode)
        startCrossfade (data, channels, s);

    Stage& running = stages[active];
    if (crossfadePosition < 0)
    {
        for (int c = 0; c < channels; ++c)
            running.run (c, data[c], n);
        running.flush();
        return;
    }

    Stage& other = stages[1 - active];
    other.design (f);
    constexpr int chunkSize = 256;
    float copy[chunkSize];
    const double length = (double) crossfadeLength;
    for (int c = 0; c < channels; ++c)
    {
        for (int j = 0; j < n; j += chunkSize)
        {
            const int m = std::min (chunkSize, n - j);
            float* x = data[c] + j;
            std::memcpy (copy, x, sizeof (float) * (size_t) m);
            running.run (c, x, m);
            other.run (c, copy, m);
            for (int k = 0; k < m; ++k)
            {
                const double t = std::min (1.0, (double) (crossfadePosition + 1 + j + k) / length);
                x[k] = (float) ((1.0 - t) * x[k] + t * copy[k]);
            }
        }
    }
    running.flush();
    other.flush();
    crossfadePosition += n;
    if (crossfadePosition >= crossfadeLength)
        finishCrossfade();
}

} // namespace kestrune
