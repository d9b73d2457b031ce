// Reverb host: engine selection, decay calibration, chunked processing and mode crossfades.
#include "dsp/ReverbHost.h"

#include "dsp/ReverbDecayTables.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{

namespace
{
using marrowind::space::engines::EngineParams;
using marrowind::space::engines::SpringParams;
namespace tables = reverbtables;

constexpr double pi = 3.141592653589793;
// Level trim of each mode in dB. prepare adds a common -10 dB, so mode 0 ends at -9.72 dB, a
// factor of about 0.327.
constexpr double makeUpDb[ReverbHost::modeCount] = { 0.28, -0.8, -2.48, -2.5, 0.27, 0.07 };

bool isPlateOrModulated (int32_t mode) noexcept
{
    // These two modes use preset types 3 and 2, which read the flat plate rows, so configureTank
    // treats them apart from the others.
    return mode == 0 || mode == 4;
}

// Raised-cosine fade weight at position p of n.
float fadeWeight (int32_t p, int32_t n) noexcept
{
    // The end points are returned exactly, so a finished fade has weight 1 with no rounding left
    // over; p = n / 2 gives 0.5.
    if (p >= n)
        return 1.0f;
    if (p > 0)
        return (float)(0.5 - 0.5 * std::cos (pi * p / n));
    return 0.0f;
}

// Log-gain of a row of band gains at band segment j with weight u on column j + 1.
double logGain (const double* row, int32_t j, double u) noexcept
{
    // Needs positive gains and j at most bandCount - 2, because column j + 1 is read too.
    return (1.0 - u) * std::log10 (row[j]) + u * std::log10 (row[j + 1]);
}
} // namespace

marrowind::space::engines::Engine& ReverbHost::engine (int32_t mode) noexcept
{
    if (mode == springMode)
        return spring;
    // Any other index lands on a Tank: negative ones on the first, those above springMode on the
    // last.
    return tanks[std::clamp (mode, 0, 4)];
}

void ReverbHost::prepare (double newSampleRate, int32_t mode, float decay)
{
    // Ring sizes follow the rate: a bad one would size them from garbage.
    sampleRate =
        std::isfinite (newSampleRate) && newSampleRate >= 8000.0 && newSampleRate <= 768000.0 ? newSampleRate : 48000.0;
    for (int32_t i = 0; i < modeCount; ++i)
    {
        // No clamped decay can equal -1, so the next configureMode call for this mode does the
        // full setup at the new rate.
        rememberedDecay[i] = -1.0f;
        makeUpGain[i] = (float)(std::pow (10.0, makeUpDb[i] / 20.0) * std::pow (10.0, -0.5));
        if (i == springMode)
        {
            spring.prepare (sampleRate);
            continue;
        }
        auto preset = tankPreset (presetTypes[i]);
        if (i == 4)
        {
            // Mode 4 changes its preset before the Tank is prepared with it.
            preset.modDepthMs = 2.5;
            preset.modRateScale = 0.5;
        }
        tanks[i].prepare (sampleRate, preset);
        tanks[i].useBiquadSecondOrder = 1;
        tanks[i].useBiquadFirstOrder = 1;
    }

    // Allocated once here so that process never has to; the size of inLeft also tells process that
    // prepare has run.
    for (auto* v : { &inLeft, &inRight, &outLeft, &outRight, &fadeOutLeft, &fadeOutRight })
        v->assign ((size_t)chunkSize, 0.0f);

    // 20 ms, which is 960 samples at 48 kHz.
    fadeLength = std::max (1, (int32_t)std::lround (0.02 * sampleRate));
    // Must follow the fade length, which setMode copies into inputFadePosition.
    setMode (mode, decay);
}

void ReverbHost::setMode (int32_t mode, float decay) noexcept
{
    currentMode = std::clamp (mode, 0, modeCount - 1);
    // A hard switch: a running crossfade is dropped, and an input position equal to fadeLength
    // means the input passes at full level.
    fadingMode = -1;
    fadePosition = 0;
    inputFadePosition = fadeLength;
    configureMode (currentMode, decay);
    // Only the selected engine is emptied here; process empties another one when it switches to
    // it.
    engine (currentMode).reset();
}

void ReverbHost::reset() noexcept
{
    for (auto& t : tanks)
        t.reset();
    spring.reset();
    fadingMode = -1;
    fadePosition = 0;
    inputFadePosition = fadeLength;
}

void ReverbHost::configureMode (int32_t mode, float decay) noexcept
{
    mode = std::clamp (mode, 0, modeCount - 1);
    // A NaN would pass through std::clamp, so non-finite decays become 2 s first.
    float d = std::isfinite (decay) ? decay : 2.0f;
    d = std::clamp (d, 0.25f, 10.0f);
    // The clamped value is compared, so requests of 10 and 12 s count as the same. This makes the
    // call in each process block cheap while the decay stands still.
    if (d == rememberedDecay[mode])
        return;
    rememberedDecay[mode] = d;

    if (mode == springMode)
    {
        const EngineParams params{ 10.0, 150.0, 1100.0, 1.0, 1.0, 12, 20000.0, 6, 1.0 };
        const SpringParams springParams{ 0.5, 0.0 };
        // The Spring takes the decay itself; the gain tables serve the Tanks only.
        spring.configure (params, (double)d, springParams);
        return;
    }
    configureTank (mode, (double)d);
}

void ReverbHost::configureTank (int32_t mode, double d) noexcept
{
    auto& tank = tanks[mode];
    const auto& preset = tank.preset;
    const int32_t type = presetTypes[mode];
    const bool plateLike = isPlateOrModulated (mode);

    EngineParams params{ 10.0, 150.0, 0.0, 1.0, mode == 4 ? 2.0 : 1.0, 12, 20000.0, 6, 1.0 };

    // Plate-like modes never go below 0.6 s, so they always use the main grid and a request of
    // 0.25 s runs as 0.6 s.
    const double dc = std::clamp (d, plateLike ? 0.6 : 0.25, 10.0);

    double f;
    if (plateLike)
    {
        params.dampHz = 5000.0;
        f = 5000.0;
    }
    else
    {
        // Limits 5000 Hz to what the preset can reach from settings of 1500 to 20000 Hz, then maps
        // back to the setting that produces it.
        const double y = std::clamp (5000.0, preset.mapDampingHz (1500.0), preset.mapDampingHz (20000.0));
        params.dampHz = std::clamp (preset.unmapDampingHz (y), 1500.0, 20000.0);
        f = params.dampHz;
        // The preset's floor applies after scaling, so it is divided by the scale to compare it
        // with a setting: 2000 / 0.27 is about 7407 Hz. Only the band lookup uses f; params.dampHz
        // keeps its value.
        if (preset.dampingFloorHz > 0.0)
            f = std::max (preset.dampingFloorHz / preset.dampingScale, params.dampHz);
    }

    const double fb = std::clamp (f, 1500.0, 20000.0);
    int32_t j = 0;
    // Counts the edges at or below fb, starting at index 1 and stopping at 6, so that j + 1 is
    // still a valid column. 5000 Hz gives j = 3.
    for (int32_t e = 1; e <= 6; ++e)
        if (tables::bandEdges[e] <= fb)
            ++j;
    // Position between the two edges in log frequency: exactly 5000 Hz gives 0, and about 6124 Hz
    // gives 0.5 between 5000 and 7500.
    const double u = std::clamp (
        std::log (fb / tables::bandEdges[j]) / std::log (tables::bandEdges[j + 1] / tables::bandEdges[j]), 0.0, 1.0);
    // Plain linear blend of a row at the same band position, used as a lower limit for g.
    auto floorOf = [j, u] (const double* row) { return (1.0 - u) * row[j] + u * row[j + 1]; };

    double g;
    if (plateLike || dc >= 0.4)
    {
        const double dg = std::clamp (dc, 0.4, 10.0);
        const double v = 10.0 * std::log (dg / 0.4) / std::log (25.0);
        // The cap keeps k + 1 inside the grid: 10 s gives v = 10, read as k = 9 with r = 1.
        const int32_t k = std::min (9, (int32_t)v);
        const double r = v - k;
        const double* lower = tables::gainRow (type, k);
        const double* upper = tables::gainRow (type, k + 1);
        // Blends decay times log-gain, which changes far less along the grid than the gain itself,
        // then divides by the wanted decay. For a plate at 3 s, k = 6 and r is about 0.26; the
        // products -0.570 and -0.556 blend to -0.566, and a third of that is a gain of about
        // 0.647.
        g = std::pow (10.0, ((1.0 - r) * tables::gridDecay (k) * logGain (lower, j, u) +
                             r * tables::gridDecay (k + 1) * logGain (upper, j, u)) /
                                dg);
        // Keeps the result from falling below the gain of the next shorter grid decay.
        if (! plateLike)
            g = std::max (g, floorOf (lower));
    }
    else
    {
        const double ds = std::max (dc, tables::shortDecay (3));
        int32_t b = 3;
        for (int32_t i = 0; i < 3; ++i)
        {
            // Finds the longest short decay not above ds. At 0.25 s, 0.290 is too long and 0.210
            // fits, so b = 1.
            if (tables::shortDecay (i) <= ds)
            {
                b = i;
                break;
            }
        }
        // For b = 0 the upper neighbour is the first row of the main grid at 0.4 s, which joins
        // the two tables without a step.
        const double upperDecay = b == 0 ? 0.4 : tables::shortDecay (b - 1);
        const double* upperRow = b == 0 ? tables::gainRow (type, 0) : tables::shortRow (type, b - 1);
        const double lowerDecay = tables::shortDecay (b);
        const double* lowerRow = tables::shortRow (type, b);
        // Log position between the neighbours: 0.25 s between 0.290 and 0.210 gives about 0.46.
        const double r = std::log (upperDecay / ds) / std::log (upperDecay / lowerDecay);
        g = std::pow (
            10.0, ((1.0 - r) * upperDecay * logGain (upperRow, j, u) + r * lowerDecay * logGain (lowerRow, j, u)) / ds);
        g = std::max (g, floorOf (lowerRow));
    }

    // Read once up front, because the flag is cleared at the end while the steps between depend on
    // it.
    const bool snap = tank.snapPending != 0;
    tank.input.configure (params.preDelayMs, params.lowCutHz, params.lowCutSlope, snap);

    // The ceiling of 0.97 keeps the feedback below unity.
    tank.decay = std::clamp ((float)g, 0.0f, 0.97f);
    // A negative preset value means that this gain follows the decay: 0.2 gives 0.35, held within
    // 0.25 to 0.5.
    tank.decayDiffusion2 =
        preset.decayDiffusion2 >= 0.0 ? (float)preset.decayDiffusion2 : std::clamp (tank.decay + 0.15f, 0.25f, 0.5f);

    // One-pole coefficient exp (-2 pi f / rate); a mapped 5000 Hz at 48 kHz gives about 0.52.
    if (params.dampHz < 20000.0 || tank.absorptionOn)
        tank.damping = (float)std::exp (-2.0 * pi * preset.mapDampingHz (params.dampHz) / tank.sampleRate);
    else
        tank.damping = 0.0005f;

    tank.highCutConfigured = 0;
    tank.bandwidth = tank.absorptionOn ? tank.absorptionCoeff : 0.9995f;

    if (tank.highCut.index != 0 || snap)
    {
        tank.highCut.index = 0;
        if (snap)
            tank.highCut.settle();
        else
            tank.highCut.settled = 0;
    }

    tank.bassRatioTarget = std::clamp (params.bassRatio, 0.5, 2.0);
    if (snap)
        tank.bassRatio = tank.bassRatioTarget;
    // Runs after the snap so that the shelves see the ratio now in force; the glide stays active
    // only while the target differs.
    tank.updateBassShelves();
    tank.bassGlideActive = tank.bassRatio != tank.bassRatioTarget;

    const double q = std::clamp (params.diffusion, 0.0, 1.25) * preset.diffusionScale;
    tank.inputDiffusion1 = (float)(0.75 * q);
    tank.inputDiffusion2 = (float)(0.625 * q);
    tank.denseDiffusion = (float)std::min (0.6 * q, 0.75);

    const double m = std::clamp (params.modDepth, 0.0, 2.0);
    // Without a snap only the targets move and the current depths stay as they are.
    tank.excursionTarget = m * tank.excursionFull;
    tank.lineModTarget = m * tank.lineModFull;
    tank.tapModTarget = m * tank.tapModFull;
    tank.clusterModTarget = m * tank.clusterModFull;
    tank.customTapModTarget = m;
    if (snap)
    {
        tank.excursion = tank.excursionTarget;
        tank.lineMod = tank.lineModTarget;
        tank.tapMod = tank.tapModTarget;
        tank.clusterMod = tank.clusterModTarget;
        tank.customTapMod = tank.customTapModTarget;
        tank.snapPending = 0;
    }
}

void ReverbHost::runEngine (int32_t mode, float* outL, float* outR, int32_t count) noexcept
{
    auto& e = engine (mode);
    e.process (inLeft.data(), inRight.data(), outL, outR, count);
    for (int32_t i = 0; i < count; ++i)
    {
        // One bad sample silences the whole chunk, and the reset empties the engine so that the
        // value cannot keep circulating in its feedback.
        if (! std::isfinite (outL[i]) || ! std::isfinite (outR[i]))
        {
            e.reset();
            std::fill (outL, outL + count, 0.0f);
            std::fill (outR, outR + count, 0.0f);
            return;
        }
    }
}

float ReverbHost::process (float* ioLeft, float* wetRight, const float* inRightSource, int32_t numSamples, int32_t mode,
                           float decay) noexcept
{
    const int32_t m = std::clamp (mode, 0, modeCount - 1);
    // A mode change during a crossfade is not taken up until a later call finds the fade finished,
    // so at most two engines run at once.
    if (fadingMode < 0 && m != currentMode)
    {
        fadingMode = currentMode;
        currentMode = m;
        configureMode (m, decay);
        engine (m).reset();
        // The input fade of the new engine and the output fade of the old one start together.
        fadePosition = inputFadePosition = 0;
    }
    // Only the current mode follows the decay; the outgoing engine keeps its last setting.
    configureMode (currentMode, decay);

    float peak = 0.0f;
    if (numSamples <= 0)
        return 0.0f;
    if (inLeft.size() < (size_t)chunkSize) // not prepared: no engine memory yet
    {
        std::fill (ioLeft, ioLeft + numSamples, 0.0f);
        if (wetRight != nullptr)
            std::fill (wetRight, wetRight + numSamples, 0.0f);
        return 0.0f;
    }

    for (int32_t o = 0; o < numSamples; o += chunkSize)
    {
        const int32_t c = std::min (chunkSize, numSamples - o);
        for (int32_t i = 0; i < c; ++i)
        {
            // The chunk is copied before any output is written, since the wet left signal
            // overwrites ioLeft.
            const float l = ioLeft[o + i];
            const float r = inRightSource[o + i];
            inLeft[(size_t)i] = std::isfinite (l) ? l : 0.0f;
            inRight[(size_t)i] = std::isfinite (r) ? r : 0.0f;
        }

        const bool crossfading = fadingMode >= 0;
        // The outgoing engine must run before the input fade below, which changes the shared input
        // buffers in place.
        if (crossfading)
            runEngine (fadingMode, fadeOutLeft.data(), fadeOutRight.data(), c);

        if (inputFadePosition < fadeLength)
        {
            for (int32_t i = 0; i < c; ++i)
            {
                // Advanced before use, so the last step reaches full weight; the position carries
                // over between chunks and calls.
                inputFadePosition = std::min (inputFadePosition + 1, fadeLength);
                const float w = fadeWeight (inputFadePosition, fadeLength);
                inLeft[(size_t)i] *= w;
                inRight[(size_t)i] *= w;
            }
        }

        runEngine (currentMode, outLeft.data(), outRight.data(), c);

        const float gc = makeUpGain[currentMode];
        if (! crossfading)
        {
            for (int32_t i = 0; i < c; ++i)
            {
                const float left = gc * outLeft[(size_t)i];
                const float right = gc * outRight[(size_t)i];
                ioLeft[o + i] = left;
                if (wetRight != nullptr)
                    wetRight[o + i] = right;
                peak = std::max ({ peak, std::abs (left), std::abs (right) });
            }
            continue;
        }

        // The new engine plays at full gain, as its input is already fading in; only the outgoing
        // output is weighted down.
        const float gf = makeUpGain[fadingMode];
        for (int32_t i = 0; i < c; ++i)
        {
            fadePosition = std::min (fadePosition + 1, fadeLength);
            const float k = (1.0f - fadeWeight (fadePosition, fadeLength)) * gf;
            const float left = gc * outLeft[(size_t)i] + k * fadeOutLeft[(size_t)i];
            const float right = gc * outRight[(size_t)i] + k * fadeOutRight[(size_t)i];
            ioLeft[o + i] = left;
            if (wetRight != nullptr)
                wetRight[o + i] = right;
            peak = std::max ({ peak, std::abs (left), std::abs (right) });
        }
        // Checked after each chunk. At 48 kHz with full chunks the fade ends in the fourth, whose
        // last 64 samples have weight 0 for the old engine.
        if (fadePosition >= fadeLength)
            fadingMode = -1;
    }
    return peak;
}

} // namespace kestrune::dsp
