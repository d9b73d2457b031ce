// Chorus: ring set-up, parameter smoothing, wet high-pass and the swept Catmull-Rom read.
#include "dsp/Chorus.h"

#include "dsp/DspHelpers.h"
#include "plugin/DspMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kestrune
{

// Adds a swept, high-passed delay to the input in place. prepare sizes the rings and sets the
// smoothing, updateParameters sets new targets, and process hands the block to render in pieces
// that end on a 64-sample grid. For each sample, render moves the smoothers and LFO, then filters
// the input twice, writes it to the ring and reads it back at the swept delay. process refuses to
// run until prepare has succeeded. When the mix has faded to zero the effect goes idle, and a
// later positive mix makes process reset it first.
void resetNonFiniteState (SvfFilter& filter) noexcept
{
    // The clamp keeps a bad channel count from indexing past the state arrays.
    const int n = std::clamp ((int)filter.channels, 0, SvfFilter::maxChannels);
    for (int c = 0; c < n; ++c)
        if (! std::isfinite (filter.ic1[c]) || ! std::isfinite (filter.ic2[c]))
            filter.ic1[c] = filter.ic2[c] = 0.0f;
}

} // namespace kestrune

namespace kestrune::dsp
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;
constexpr float flushLimit = 1.0e-15f;
constexpr int scrubGrid = 64;

// Limits v to lo..hi; NaN gives lo.
double limit (double v, double lo, double hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

double finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? (double)v : (double)fallback;
}

double smoothingCoefficient (double seconds, double rate) noexcept
{
    // This is exp(-1 / (seconds * rate)), the share of the distance left after one sample. For
    // 0.05 s at 48000 Hz it is exp(-1/2400), about 0.99958.
    return fastExp2 (-1.0 / (seconds * rate) * log2e);
}

// sine (x) and cosine (x) from one shared range reduction; NaN beyond 2^24 as they give.
void sineAndCosine (double x, double& s, double& c) noexcept
{
    // Written as a negated test so that NaN takes this branch too.
    if (! (std::abs (x) < 16777216.0))
    {
        s = c = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    int quadrant = 0;
    const double r = reduceHalfPi (x, quadrant);
    const double sr = sinPoly (r), cr = cosPoly (r);
    // Each quarter turn swaps the two and flips a sign: in quadrant 1, sine (r + pi/2) is cosine
    // (r) and cosine (r + pi/2) is -sine (r).
    switch (quadrant)
    {
        case 0:
            s = sr;
            c = cr;
            break;
        case 1:
            s = cr;
            c = -sr;
            break;
        case 2:
            s = -sr;
            c = -cr;
            break;
        default:
            s = -cr;
            c = sr;
            break;
    }
}

// One smoother step; true when the value moved.
bool stepTowards (double& v, double target, double c, double snap) noexcept
{
    if (v == target)
        return false;
    const double d = (v - target) * c;
    const double n = target + d;
    const double old = v;
    // Lands exactly on the target once the rest is below snap or too small to change v. Without
    // this the equality test above might never stop the smoother.
    v = (std::abs (d) < snap || n == v) ? target : n;
    return v != old;
}
} // namespace

bool Chorus::prepare (double newRate, int newMaxBlock, int numChannels)
{
    // Cleared first, so a rejected call leaves process returning false even if an earlier prepare
    // had succeeded.
    prepared = false;
    if (! (newRate >= 8000.0 && newRate <= 768000.0) || newMaxBlock < 1 || (numChannels != 1 && numChannels != 2))
        return false;

    sampleRate = newRate;
    maxBlock = newMaxBlock;
    channels = numChannels;

    // At 48000 Hz this needs 1688 samples, giving a ring of 2048, a mask of 2047 and a longest
    // delay of 2044. The power of two is what lets the mask wrap indices, and the margin leaves
    // room for the two older samples the interpolation reads.
    const double needed = std::ceil (newRate * 35.0 / 1000.0) + 8.0;
    int32_t length = 64;
    while (length < needed)
        length *= 2;
    rings[0].assign ((size_t)length, 0.0f);
    if (numChannels == 2)
        rings[1].assign ((size_t)length, 0.0f);
    else
        rings[1] = {};
    ringMask = length - 1;
    maximumDelay = length - 4;

    wetHighPass.sampleRate = newRate;
    // Two filter stages per channel: in stereo, slots 0 and 1 hold the first stage and slots 2 and
    // 3 the second.
    wetHighPass.channels = std::clamp (2 * numChannels, 1, SvfFilter::maxChannels);
    resetFilterBank (wetHighPass);

    depth = { 0.0, 0.0, 0.0, smoothingCoefficient (0.075, newRate), 1.0e-9 };
    base = { 0.0, 0.0, 0.0, smoothingCoefficient (0.08, newRate), 1.0e-9 };
    rate = { 0.0, 0.0, smoothingCoefficient (0.05, newRate), 1.0e-12 };
    corner = { 0.0, 0.0, smoothingCoefficient (0.03, newRate), 0.001 };

    mixRamp.length = std::max (1, (int)std::trunc (newRate * 0.02 + 0.5));
    samplesPerMs = minimumDelay = newRate / 1000.0;
    fadeInLength = std::max (1, (int)std::trunc (newRate * 0.01 + 0.5));
    fadeInStep = 1.0f / (float)fadeInLength;

    // Must follow the sample rate and ramp length, which it uses, and precede reset, which jumps
    // to the targets it sets.
    updateParameters();
    ringsDirty = true;
    reset();
    prepared = true;
    return true;
}

void Chorus::updateParameters() noexcept
{
    const double m = limit (finiteOr (mix, 0.5f), 0.0, 1.0);
    // Only a changed target starts the ramp, so repeated calls do not prolong it. The step is
    // taken from the current value, so a change in mid-ramp continues without a jump.
    if (mixRamp.target != m)
    {
        mixRamp.target = m;
        mixRamp.remaining = mixRamp.length;
        mixRamp.step = (m - mixRamp.current) / mixRamp.length;
    }
    // Milliseconds become samples: 1.5 ms at 48000 Hz is 72. No range is applied here;
    // limitedDepth and the delay limit in render do that.
    depth.target = finiteOr (depthMs, 1.5f) * sampleRate / 1000.0;
    base.target = finiteOr (baseDelayMs, 8.0f) * sampleRate / 1000.0;
    rate.target = finiteOr (rateHz, 0.7f);
    corner.target = finiteOr (highPassHz, 200.0f);
}

void Chorus::reset() noexcept
{
    // Skips the costly fill when no channel has been processed since the last one.
    if (ringsDirty)
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        ringsDirty = false;
    }

    resetFilterBank (wetHighPass);
    channelActive = { false, false };
    fadeInCount = { 0, 0 };
    scrubPhase = 0;
    writeIndex = 0;
    lfoPhase = 0.0;

    depth.applied = depth.stage1 = depth.target;
    base.applied = base.stage1 = base.target;
    rate.current = rate.target;
    corner.current = corner.target;
    mixRamp.current = mixRamp.target;
    mixRamp.remaining = 0;

    updateHighPass();
    idle = mixRamp.target <= 0.0;
}

void Chorus::updateHighPass() noexcept
{
    // Staying below half the sample rate keeps the tangent's argument under pi/2, where it would
    // blow up.
    const double f = std::min (std::max (corner.current, 1.0), 0.49 * sampleRate);
    const double g = tangent (pi * f / sampleRate);
    auto& h = wetHighPass;
    h.a1 = 1.0 / (1.0 + g * (g + sqrt2));
    h.a2 = g * h.a1;
    h.a3 = g * h.a2;
    h.m0 = 1.0;
    h.m1 = -sqrt2;
    h.m2 = -1.0;
}

double Chorus::limitedDepth() const noexcept
{
    // The largest depth that keeps 1 ms of delay, with a quadratic knee within 1 ms of it.
    const double m = base.applied - samplesPerMs;
    const double d = depth.applied;
    // At 48000 Hz with a base of 384, m is 336. A depth of 72 is far from it and passes unchanged;
    // 336 gives q = 1 and becomes 324; from 384 up the result is 336, leaving 48 samples of delay.
    const double q = std::max (0.0, minimumDelay - std::abs (d - m)) / minimumDelay;
    return std::min (m, d) - q * q * minimumDelay * 0.25;
}

double Chorus::delayForLfo (double lfo) const noexcept
{
    // Repeats the delay expression in render; change both together or this will no longer match
    // what is heard.
    const double d = limitedDepth() * lfo + base.applied;
    return limit (d, 2.0, maximumDelay);
}

void Chorus::clearChannel (int ch) noexcept
{
    std::fill (rings[(size_t)ch].begin(), rings[(size_t)ch].end(), 0.0f);
    wetHighPass.ic1[ch] = wetHighPass.ic2[ch] = 0.0f;
    wetHighPass.ic1[channels + ch] = wetHighPass.ic2[channels + ch] = 0.0f;
    // With ring and filters emptied, the channel has to fade in again when it returns.
    fadeInCount[(size_t)ch] = 0;
    channelActive[(size_t)ch] = false;
}

// Returns how many samples were rendered. Fewer than count means the mix reached zero, and the
// samples from there on keep their dry input.
int Chorus::render (float* const* buffer, int numChannels, int start, int count) noexcept
{
    bool cornerMoved = false;
    int rendered = 0;

    for (int i = start; i < start + count; ++i)
    {
        if (mixRamp.remaining > 0)
        {
            --mixRamp.remaining;
            // The last step assigns the target itself, so rounding in the summed steps cannot
            // leave a residue.
            mixRamp.current = mixRamp.remaining == 0 ? mixRamp.target : mixRamp.current + mixRamp.step;
        }

        // The applied value follows stage1, which follows the target. Two steps in a row make the
        // delay start moving gently, and a moving delay is heard as a pitch change.
        stepTowards (depth.stage1, depth.target, depth.coefficient, depth.snap);
        stepTowards (depth.applied, depth.stage1, depth.coefficient, depth.snap);
        stepTowards (rate.current, rate.target, rate.coefficient, rate.snap);
        stepTowards (base.stage1, base.target, base.coefficient, base.snap);
        stepTowards (base.applied, base.stage1, base.coefficient, base.snap);
        if (stepTowards (corner.current, corner.target, corner.coefficient, corner.snap))
        {
            if (numChannels > 0)
                updateHighPass();
            else
                cornerMoved = true;
        }

        lfoPhase += rate.current / sampleRate;
        // Wraps into 0..1, so 1.25 becomes 0.25 and -0.25 becomes 0.75; the negated test also
        // catches NaN, which restarts at 0.
        if (! (lfoPhase >= 0.0 && lfoPhase < 1.0))
            lfoPhase = std::isfinite (lfoPhase) ? lfoPhase - std::floor (lfoPhase) : 0.0;

        if (mixRamp.remaining == 0 && mixRamp.target <= 0.0)
            break;

        ++rendered;
        if (numChannels == 0)
            continue;

        const double w = 2.0 * pi * lfoPhase;
        double lfo[2] = { 0.0, 0.0 };
        // The two channels sweep a quarter cycle apart: at phase 0.25 the first is at 1 and the
        // second at 0.
        if (numChannels == 2)
            sineAndCosine (w, lfo[0], lfo[1]);
        else
            lfo[0] = sine (w);
        const double sweep = limitedDepth();
        const auto mixGain = (float)mixRamp.current;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* data = buffer[ch];
            const float x = data[i];
            // Keeps a non-finite input out of the filters and ring; the dry x is still added as it
            // came.
            float u = std::isfinite (x) ? x : 0.0f;

            int32_t& faded = fadeInCount[(size_t)ch];
            if (faded < fadeInLength)
            {
                ++faded;
                if (faded < fadeInLength)
                    u = (float)faded * fadeInStep * u;
            }

            const float first = wetHighPass.processSample (ch, u);
            float y = wetHighPass.processSample (channels + ch, first);
            if (! std::isfinite (y) || std::abs (y) < flushLimit)
                y = 0.0f;

            float* ring = rings[(size_t)ch].data();
            ring[writeIndex] = y;

            // A delay of 312.25 gives n = 312 and f = 0.25. V lies 312 samples back and W 313, and
            // the cubic runs from V at f = 0 to W at f = 1, with X and Z shaping the slopes.
            const double d = limit (sweep * lfo[ch] + base.applied, 2.0, maximumDelay);
            const auto n = (int32_t)d;
            const double f = d - n;
            const int32_t p = writeIndex - n;
            // The mask also wraps negative positions: with a mask of 2047, -5 becomes 2043.
            const double X = ring[(p + 1) & ringMask];
            const double V = ring[p & ringMask];
            const double W = ring[(p - 1) & ringMask];
            const double Z = ring[(p - 2) & ringMask];
            const double wet =
                ((((V - W) * 1.5 + (Z - X) * 0.5) * f + (X - 2.5 * V + 2.0 * W - 0.5 * Z)) * f + (W - X) * 0.5) * f + V;
            // The cubic can overshoot, and converting a double beyond float range is undefined.
            const auto wetSample = (float)std::clamp (wet, (double)-FLT_MAX, (double)FLT_MAX);

            if (mixGain > 0.0f)
                data[i] = wetSample * mixGain + x;
        }

        writeIndex = (writeIndex + 1) & ringMask;
    }

    if (numChannels == 0)
    {
        // The loop skipped the per-sample advance when there were no channels, so the write
        // position catches up here.
        writeIndex = (writeIndex + rendered) & ringMask;
        if (cornerMoved)
            updateHighPass();
    }
    return rendered;
}

// Zero channels is valid, even with a null buffer: smoothers, LFO and write position still advance
// unless the effect is idle.
bool Chorus::process (float* const* buffer, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0)
    {
        if (buffer == nullptr)
            return false;
        for (int ch = 0; ch < numChannels; ++ch)
            if (buffer[ch] == nullptr)
                return false;
    }

    if (idle)
    {
        if (mixRamp.target > 0.0)
        {
            // Drops the old tail and puts the smoothers, mix included, straight on their targets;
            // the input fade-in then softens the start.
            reset();
        }
        else
        {
            scrubPhase = (int32_t)((scrubPhase + (int64_t)numSamples) % scrubGrid);
            return true;
        }
    }

    // Clears channels that earlier blocks used but this one lacks, so stale audio is not heard
    // when they return.
    for (int ch = numChannels; ch < std::min (channels, 2); ++ch)
        if (channelActive[(size_t)ch])
            clearChannel (ch);
    if (numChannels > 0)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            channelActive[(size_t)ch] = true;
        ringsDirty = true;
    }

    int done = 0;
    while (done < numSamples)
    {
        // Ties the filter flush to every 64th sample whatever the block size: from phase 40, a
        // block of 100 splits into 24, 64 and 12.
        const int piece = std::min (numSamples - done, scrubGrid - scrubPhase);
        const int rendered = render (buffer, numChannels, done, piece);
        if (rendered < piece)
        {
            scrubPhase = (int32_t)((scrubPhase + (int64_t)(numSamples - done)) % scrubGrid);
            resetNonFiniteState (wetHighPass);
            idle = true;
            return true;
        }
        done += piece;
        scrubPhase += piece;
        if (scrubPhase >= scrubGrid)
        {
            scrubPhase = 0;
            flushFilterState (wetHighPass);
        }
    }

    // Clears a filter channel whose state became non-finite, so the damage does not carry into the
    // next block.
    resetNonFiniteState (wetHighPass);
    if (mixRamp.remaining == 0 && mixRamp.target <= 0.0)
        idle = true;
    return true;
}

} // namespace kestrune::dsp
