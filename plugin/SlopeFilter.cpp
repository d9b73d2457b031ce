// Slot slope filter: stage designs, runs and the 20 ms slope crossfade.
#include "plugin/SlopeFilter.h"

#include "plugin/SvfFilterPair.h"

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

// Each section is a two-pole filter worth 12 dB/oct, so mode 3 needs four for 48 dB/oct. Mode 0
// gives 0 because the one-pole keeps its own coefficient and state outside the sections.
int sectionsInUse (int mode) noexcept
{
    return mode == 1 ? 1 : mode == 2 ? 2 : mode == 3 ? 4 : 0;
}

int clampChannels (int channels) noexcept
{
    return std::clamp (channels, 0, SlopeFilter::maxChannels);
}

// The sections in order, sample by sample in one pass: each still sees exactly the outputs of the one before.
template <int n, bool both>
void runCascade (SvfFilter* const* sections, int c, float* first, float* second, int count) noexcept
{
    // The lanes are loaded once and written back after the loop, so the sections hold stale state
    // while samples are running. Both load and store take the same channel and the same both flag.
    SvfFilterPair lanes[(size_t)n];
    for (int k = 0; k < n; ++k)
        lanes[k].loadFrom (*sections[k], c, both);
    for (int i = 0; i < count; ++i)
    {
        __m128d x = SvfFilterPair::loadSamples<both> (first, second, i);
#pragma GCC unroll 8
        for (int k = 0; k < n; ++k)
            x = lanes[k].step (x);
        SvfFilterPair::storeSamples<both> (first, second, i, x);
    }
    for (int k = 0; k < n; ++k)
        lanes[k].storeTo (*sections[k], c, both);
}

template <bool both>
void runCascade (SvfFilter* const* sections, int n, int c, float* first, float* second, int count) noexcept
{
    // The count becomes a template argument so that the inner loop has a fixed length. One stage
    // supplies 1, 2 or 4 sections and two stages in series supply 2, 3, 4, 5, 6 or 8, which is why
    // 7 has no case. A count of 0 leaves the samples as they are.
    switch (n)
    {
        case 1: runCascade<1, both> (sections, c, first, second, count); break;
        case 2: runCascade<2, both> (sections, c, first, second, count); break;
        case 3: runCascade<3, both> (sections, c, first, second, count); break;
        case 4: runCascade<4, both> (sections, c, first, second, count); break;
        case 5: runCascade<5, both> (sections, c, first, second, count); break;
        case 6: runCascade<6, both> (sections, c, first, second, count); break;
        case 8: runCascade<8, both> (sections, c, first, second, count); break;
        default: break;
    }
}

// Every channel has a buffer of its own.
bool distinctBuffers (float* const* data, int channels) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        if (data[c] == nullptr)
            return false;
        // Compares with the earlier channels only, which covers each pair once. Zero channels
        // count as distinct.
        for (int k = 0; k < c; ++k)
            if (data[k] == data[c])
                return false;
    }
    return true;
}

// Channels c and c + 1 of valid, distinct buffers (second null: channel c alone).
void runCascade (SvfFilter* const* sections, int n, int c, float* first, float* second, int count) noexcept
{
    if (second != nullptr)
        runCascade<true> (sections, n, c, first, second, count);
    else
        runCascade<false> (sections, n, c, first, nullptr, count);
}

} // namespace

void SlopeFilter::Stage::design (double f) noexcept
{
    // NaN fails both range comparisons below, so without this it would reach the coefficients and
    // then the filter state. The replacement is the end of the audible band where the filter
    // removes least.
    if (std::isnan (f))
        f = isHighPass ? 20.0 : 20000.0;

    if (mode == 0)
    {
        const double fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
        // Staying under half the sample rate keeps the tangent's argument below pi/2, where it is
        // finite and positive. At 48 kHz the limit is 23520 Hz.
        if (f > 0.49 * fs)
            f = 0.49 * fs;
        else if (f < 1.0)
            f = 1.0;
        // At 1000 Hz and 48 kHz, g is about 0.0655 and the coefficient about 0.0615. The
        // coefficient stays between 0 and 1 for the clamped frequencies.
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
    runPair (c, samples, nullptr, count);
}

void SlopeFilter::Stage::runPair (int c, float* first, float* second, int count) noexcept
{
    if (c < 0 || c >= maxChannels || first == nullptr)
        return;
    // A shared buffer has to be filtered by channel c first and then by channel c + 1, which one
    // simultaneous pass can't do. When c is the last supported channel, the second call returns at
    // the check above and leaves its samples unfiltered.
    if (second != nullptr && (c + 1 >= maxChannels || second == first))
    {
        runPair (c, first, nullptr, count);
        runPair (c + 1, second, nullptr, count);
        return;
    }

    if (mode == 0)
    {
        if (second != nullptr)
            runOnePole<true> (c, first, second, count);
        else
            runOnePole<false> (c, first, nullptr, count);
        return;
    }

    SvfFilter* list[4];
    const int used = listSections (list);
    runCascade (list, used, c, first, second, count);
}

int SlopeFilter::Stage::listSections (SvfFilter** list) noexcept
{
    const int used = sectionsInUse (mode);
    for (int k = 0; k < used; ++k)
        list[k] = sections + k;
    return used;
}

template <bool both> void SlopeFilter::Stage::runOnePole (int c, float* first, float* second, int count) noexcept
{
    const __m128d G = _mm_set1_pd (onePoleCoeff), two = _mm_set1_pd (2.0);
    // In a single-channel run the upper lane starts at zero and is not stored afterwards.
    __m128d state = _mm_setr_pd (onePoleState[c], both ? onePoleState[c + 1] : 0.0f);
    for (int i = 0; i < count; ++i)
    {
        const __m128d x = SvfFilterPair::loadSamples<both> (first, second, i), s = state;
        const __m128d v = _mm_mul_pd (_mm_sub_pd (x, s), G);
        // The state is rounded to float at every sample because it is kept as float between calls;
        // otherwise the output would depend on where blocks are split. With a coefficient of 0.25,
        // state 0 and input 1, v is 0.25, low is 0.25, the high-pass output is 0.75 and the new
        // state is 0.5.
        state = SvfFilterPair::roundToFloat (_mm_add_pd (s, _mm_mul_pd (two, v)));
        const __m128d low = _mm_add_pd (s, v);
        SvfFilterPair::storeSamples<both> (first, second, i, isHighPass ? _mm_sub_pd (x, low) : low);
    }
    onePoleState[c] = (float)_mm_cvtsd_f64 (state);
    if (both)
        onePoleState[c + 1] = (float)_mm_cvtsd_f64 (_mm_unpackhi_pd (state, state));
}

// Clears the sections and the one-pole whatever the mode, so a stage can be given another slope
// without old state coming back.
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
            // A NaN or infinity would feed back into all later output, so it restarts from zero.
            // Tiny values are zeroed too, which keeps a decaying tail from reaching slow denormal
            // numbers.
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
    // Both stages take the active stage's slope, so it doesn't matter which of them is active
    // after the reset below.
    const int mode = std::clamp ((int) stages[active].mode, 0, 3);
    for (auto& stage : stages)
    {
        for (auto& section : stage.sections)
        {
            // The rate has to be in the section before the design at the end of this loop, since
            // designBiquad is not passed one.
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
    // At 48 kHz this is 960 samples. The lower limit of 1 keeps the fade's division valid for a
    // zero, negative or non-finite rate.
    const double length = std::isfinite (sampleRate) ? std::lround (0.02 * sampleRate) : 1.0;
    crossfadeLength = (int32_t) std::clamp (length, 1.0, 1.0e9);
    reset();
}

// Makes the incoming stage the active one, even if the fade was only partly done. Without a fade
// it does nothing, so callers needn't check first.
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

// Needs at least one sample in each channel's buffer, which process ensures by returning early on
// empty blocks. The active index stays on the outgoing stage until finishCrossfade.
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
        // With the state equal to a constant input, v is 0, so the low-pass gives the input and
        // the high-pass gives 0 from the first sample. A zeroed state would begin with a transient
        // instead.
        if (c < clampChannels (other.channels))
            other.onePoleState[c] = x0;
        for (int k = 0; k < 4; ++k)
        {
            auto& section = other.sections[k];
            if (c >= clampChannels (section.channels))
                continue;
            section.ic1[c] = 0.0f;
            // A settled low-pass passes a constant on to each section, while the first high-pass
            // section removes it and the later ones see zero. For a first sample of 0.5, all four
            // low-pass sections get 0.5, but only section 0 of a high-pass does.
            section.ic2[c] = (k == 0 || ! other.isHighPass) ? x0 : 0.0f;
        }
    }
    crossfadePosition = 0;
}

// False for the first enabled block, during a fade and when a new slope is requested, since those
// need the state changes made in process.
bool SlopeFilter::runsSteadily (bool enabled, int slope) const noexcept
{
    return enabled && wasEnabled && crossfadePosition < 0 && std::clamp (slope, 0, 3) == stages[active].mode;
}

void SlopeFilter::processInSeries (SlopeFilter& a, SlopeFilter& b, float* const* data, int channels, int n, bool aOn,
                                   float aHz, int aSlope, bool bOn, float bHz, int bSlope) noexcept
{
    Stage& x = a.stages[a.active];
    Stage& y = b.stages[b.active];
    channels = data == nullptr ? 0 : clampChannels (channels);
    // One-pole stages are excluded because they have no sections to put in the joint list. Shared
    // or null buffers also take the separate calls, as the joint pass would interleave work that
    // has to happen in sequence.
    if (n <= 0 || ! distinctBuffers (data, channels) || ! a.runsSteadily (aOn, aSlope) ||
        ! b.runsSteadily (bOn, bSlope) || x.mode == 0 || y.mode == 0)
    {
        a.process (data, channels, n, aOn, aHz, aSlope);
        b.process (data, channels, n, bOn, bHz, bSlope);
        return;
    }

    // What the two process calls do on a steady block, with both cascades in one pass.
    x.design (aHz);
    y.design (bHz);
    SvfFilter* list[8];
    const int used = x.listSections (list);
    // The second filter's sections are appended behind the first's. With 24 and 12 dB/oct, used is
    // 2 and all is 3.
    const int all = used + y.listSections (list + used);
    for (int c = 0; c < channels; c += 2)
        runCascade (list, all, c, data[c], c + 1 < channels ? data[c + 1] : nullptr, n);
    x.flush();
    y.flush();
}

void SlopeFilter::process (float* const* data, int channels, int n, bool enabled, float f, int slope) noexcept
{
    const int s = std::clamp (slope, 0, 3);
    // Null data counts as zero channels, so the enabled state, design and fade position still
    // advance.
    channels = data == nullptr ? 0 : clampChannels (channels);

    // While off or just being switched on there is no running output to fade from, so a pending
    // fade is completed and the new slope taken at once.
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

    // Comes after the on/off handling, so an empty block still switches the filter, and before the
    // fade start, which reads the first sample.
    if (n <= 0)
        return;

    // A slope requested during a fade waits until that fade has ended. Going back from 24 to 12
    // dB/oct midway first completes the fade to 24, then a later block starts one to 12.
    if (crossfadePosition < 0 && s != stages[active].mode)
        startCrossfade (data, channels, s);

    Stage& running = stages[active];
    if (crossfadePosition < 0)
    {
        for (int c = 0; c < channels; c += 2)
            running.runPair (c, data[c], c + 1 < channels ? data[c + 1] : nullptr, n);
        running.flush();
        return;
    }

    Stage& other = stages[1 - active];
    // Both stages follow the current frequency during the fade, so they differ in slope only.
    other.design (f);
    constexpr int chunkSize = 256;
    float copy[2][chunkSize];
    const double length = (double) crossfadeLength;
    for (int c = 0; c < channels; c += 2)
    {
        const int pair = c + 1 < channels ? 2 : 1;
        for (int j = 0; j < n; j += chunkSize)
        {
            const int m = std::min (chunkSize, n - j);
            float* x[2] = { data[c] + j, pair == 2 ? data[c + 1] + j : nullptr };
            // The outgoing stage overwrites its input, so the incoming one needs its own copy
            // taken first. Working in chunks lets that copy stay on the stack for a block of any
            // length.
            for (int p = 0; p < pair; ++p)
                std::memcpy (copy[p], x[p], sizeof (float) * (size_t)m);
            running.runPair (c, x[0], x[1], m);
            other.runPair (c, copy[0], pair == 2 ? copy[1] : nullptr, m);
            for (int p = 0; p < pair; ++p)
                for (int k = 0; k < m; ++k)
                {
                    // The position stays fixed for the whole block, so all channels get the same
                    // ramp. With a length of 960, the first sample of a fade has t = 1/960, sample
                    // 256 has 257/960, and samples from 959 on have 1.
                    const double t = std::min (1.0, (double)(crossfadePosition + 1 + j + k) / length);
                    x[p][k] = (float)((1.0 - t) * x[p][k] + t * copy[p][k]);
                }
        }
    }
    running.flush();
    other.flush();
    // Advanced once per block, after all channels. With blocks of 512 and a length of 960 it
    // reaches 512, then 1024, and the second block ends the fade.
    crossfadePosition += n;
    if (crossfadePosition >= crossfadeLength)
        finishCrossfade();
}

} // namespace kestrune
