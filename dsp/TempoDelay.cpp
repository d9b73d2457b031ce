// Tempo delay: line set-up, setters, tap gains, tail length and the per-sample echo.
#include "dsp/TempoDelay.h"

#include "dsp/DspHelpers.h"
#include "plugin/DspMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrune::dsp
{

namespace
{
// Runs one echo per channel through a long ring buffer, whose feedback is damped by a one-pole
// low-pass and saturated before it is written back. Four taps read that buffer at fractions of the
// delay time, and their sum passes through a short second ring that shifts one channel's wet
// signal. Setters store targets; process then glides delay time, offset and tap changes sample by
// sample, and refuses to run until prepare has succeeded. Both channels share one write index per
// ring. Clearing after prepare zeroes no line memory: it restarts a count of written samples, and
// older positions read as 0.
constexpr float flushLimit = 1.0e-15f;
constexpr float makeUpGain = (float)(1.0 / 1.2);
constexpr double twoPi = 6.283185307179586;

// Limits v to lo..hi; NaN gives lo, so no position can leave the line.
template <typename T> T limit (T v, T lo, T hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

// One-pole step that lands on the target once it stops making progress.
void smoothTowards (double& y, double target, double coef) noexcept
{
    const double old = y;
    y = y + (target - y) * coef;
    // Near the target the step becomes too small to change y. Without the snap y would stall just
    // short, and the exact comparison behind settled in process could stay false for good. A NaN
    // in y also fails this test and is replaced by the target.
    if (! (std::abs (y - old) > 0.0))
        y = target;
}

// tanh with drive 1.2 and make-up 1/1.2.
float saturate (float v) noexcept
{
    const float s = 1.2f * v;
    const double x = s;
    const double a = std::abs (x);
    double t;
    // The closed form below subtracts nearly equal numbers when a is small, so the power series of
    // tanh takes over there. Above 20 the result rounds to 1 in double precision and the
    // exponential can be skipped.
    if (a < 0.0625)
    {
        const double x2 = x * x;
        t = x + x * x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * 62.0 / 2835.0)));
    }
    else if (a > 20.0)
    {
        t = x > 0.0 ? 1.0 : -1.0;
    }
    else
    {
        const double e = fastExp2 (2.0 * a * log2e);
        t = std::copysign (1.0 - 2.0 / (e + 1.0), x);
    }
    // Small signals keep unity gain (1.2 / 1.2) while the output stays within about 0.833, so even
    // feedback of 1 cannot make the repeats grow without bound.
    return (float)t * makeUpGain;
}

// The two positions and the weight of the sample q back from write index w; q must lie in 0..length-4.
struct ReadPoint
{
    int32_t i, j;
    float f;
};

// With length 10, w 2 and q 3.25, p is -1.25, wrapped to 8.75: i is 8, j is 9 and f is 0.75, the
// weight of the newer sample j.
ReadPoint readPoint (int32_t length, int32_t w, float q) noexcept
{
    float p = (float)w - q;
    if (p < 0.0f)
        p += (float)length;
    const float whole = std::trunc (p);
    auto i = (int32_t)whole;
    // Adding length to a tiny negative p can round to exactly length in float. The index then
    // wraps to 0, and p - whole is still 0.
    if (i >= length)
        i = 0;
    int32_t j = i + 1;
    if (j == length)
        j = 0;
    return { i, j, p - whole };
}

// Value q samples back from write index w, linearly interpolated.
float readLinear (const float* line, int32_t length, int32_t w, float q) noexcept
{
    const auto r = readPoint (length, w, q);
    return (1.0f - r.f) * line[r.i] + r.f * line[r.j];
}

// Reads from a line that may be cleared without having been zeroed: only the `written` positions from
// `start` on hold samples, every other position reads as 0.
float readLine (const float* line, int32_t length, int32_t w, float q, int32_t start, int32_t written) noexcept
{
    if (written >= length)
        return readLinear (line, length, w, q);
    auto at = [=] (int32_t k)
    {
        // age is the distance from the first position written since the clear. With length 10,
        // start 8 and written 3, positions 8, 9 and 0 are live and the rest still hold samples
        // from before the clear.
        int32_t age = k - start;
        if (age < 0)
            age += length;
        return age < written ? line[k] : 0.0f;
    };
    const auto r = readPoint (length, w, q);
    return (1.0f - r.f) * at (r.i) + r.f * at (r.j);
}
} // namespace

TempoDelay::TempoDelay()
{
    setTap (0, 1.0f, 1.0f, 0.0f);
    for (int t = 1; t < numTaps; ++t)
        setTap (t, 1.0f, 0.0f, 0.0f);
    // Tap 0 brings the gain sum to its initial value of 1, so setTap sees no change and does not
    // refresh the tail itself.
    updateTail();
}

bool TempoDelay::prepare (double rate, int maxBlock, int numChannels)
{
    // Cleared first, so a rejected call leaves process refusing to run, whatever was prepared
    // before.
    prepared = false;
    if (! (rate >= 1000.0 && rate <= 768000.0) || maxBlock < 1 || (numChannels != 1 && numChannels != 2))
        return false;

    sampleRate = rate;
    channels = numChannels;
    // The length covers the 6100 ms maximum plus spare samples for the read limit of length - 4:
    // at 48 kHz, 292808 positions allow 292804 samples of delay for the 292800 needed.
    mainLength = (int32_t)std::ceil (6.1 * rate) + 8;
    shortLength = (int32_t)std::ceil (0.031 * rate) + 8;

    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < numChannels)
        {
            mainLine[(size_t)ch].assign ((size_t)mainLength, 0.0f);
            shortLine[(size_t)ch].assign ((size_t)shortLength, 0.0f);
        }
        else
        {
            mainLine[(size_t)ch] = {};
            shortLine[(size_t)ch] = {};
        }
        dampState[(size_t)ch] = 0.0f;
        active[(size_t)ch] = false;
        offsetSet[(size_t)ch] = true;
        currentOffset[(size_t)ch] = 0.0;
        // Freshly zeroed lines count as written through.
        writtenSinceClear[(size_t)ch] = mainLength;
        mainClearedAt[(size_t)ch] = shortClearedAt[(size_t)ch] = 0;
    }
    primed = false;
    mainWrite = shortWrite = 0;
    clean = true;
    currentDelay = (float)(timeMs * 0.001 * rate);

    updateSmoothing();
    updateTail();

    // Gain ramps last 20 ms, 960 samples at 48 kHz, and at least one sample so that the inverse
    // stays finite.
    rampLength = std::max (1, (int)std::trunc (0.02 * rate + 0.5));
    inverseRampLength = 1.0 / rampLength;

    for (int t = 0; t < numTaps; ++t)
    {
        smoothedRatio[(size_t)t] = taps[(size_t)t].ratio;
        currentGain[(size_t)t] = rampStart[(size_t)t] = rampTarget[(size_t)t] = { 0.0f, 0.0f };
        rampRemaining[(size_t)t] = { 0, 0 };
    }
    gainsInitialised = false;
    monoLayout = false;

    prepared = true;
    return true;
}

// Drops all echoes but keeps the settings. Since primed and gainsInitialised are cleared too, the
// next block starts directly at the targets instead of gliding from old values.
void TempoDelay::reset() noexcept
{
    if (clean)
        return;

    // The indices must be rewound before markCleared, which records them as the start of the new
    // run.
    mainWrite = shortWrite = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        markCleared (ch);
        dampState[(size_t)ch] = 0.0f;
        active[(size_t)ch] = false;
    }
    primed = false;
    clean = true;
    gainsInitialised = false;
}

// Must run again whenever the rate or dampingHz changes. The delay time glides with a 150 ms time
// constant and the offset with 30 ms; damping at 4000 Hz and 48 kHz gives a coefficient of about
// 0.41.
void TempoDelay::updateSmoothing() noexcept
{
    timeCoef = 1.0 - fastExp2 (-1.0 / (0.15 * sampleRate) * log2e);
    offsetCoef = 1.0 - fastExp2 (-1.0 / (0.03 * sampleRate) * log2e);
    dampCoef = 1.0f - (float)fastExp2 (-twoPi * dampingHz / sampleRate * log2e);
}

void TempoDelay::updateTail() noexcept
{
    const double t = timeMs * 0.001;
    double tail = t;
    // Each repeat scales the level by feedback, so the count of repeats until 0.001 is a ratio of
    // logarithms. The defaults, 0.35 s, feedback 0.35 and gain sum 1, give 0.35 * (1 + 6.58),
    // about 2.65 s. Full feedback has no such count and reports a million seconds.
    if (feedback >= 1.0f)
        tail = 1000000.0;
    else if (feedback > 0.0f && tapGainSum > 0.001)
        tail = t * (1.0 + logBase2 (0.001 / tapGainSum) / logBase2 ((double)feedback));
    tail += std::abs ((double)stereoOffsetMs) * 0.001;
    tailSeconds.store ((float)tail, std::memory_order_relaxed);
}

void TempoDelay::setTimeMs (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    const float v = std::clamp (ms, 1.0f, maxTimeMs);
    if (! approximatelyEqual (v, timeMs))
    {
        timeMs = v;
        updateTail();
    }
}

void TempoDelay::setFeedback (float amount) noexcept
{
    if (! std::isfinite (amount))
        return;
    const float v = std::clamp (amount, 0.0f, 1.0f);
    // An exact 0 is stored even if the old value passes as approximately equal, so the feedback
    // can be turned off completely.
    if (! approximatelyEqual (v, feedback) || (v == 0.0f && feedback != 0.0f))
    {
        feedback = v;
        updateTail();
    }
}

void TempoDelay::setDampingHz (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;
    const float v = std::clamp (hz, 1.0f, 100000.0f);
    if (! approximatelyEqual (v, dampingHz))
    {
        dampingHz = v;
        updateSmoothing();
    }
}

void TempoDelay::setStereoOffsetMs (float ms) noexcept
{
    // A non-finite offset would poison the tail and the offset smoothing.
    if (! std::isfinite (ms))
        return;
    if (ms != stereoOffsetMs)
    {
        stereoOffsetMs = ms;
        updateTail();
    }
}

void TempoDelay::setWetGain (float gain) noexcept
{
    if (std::isfinite (gain))
        wetGain = gain;
}

void TempoDelay::startGainRamp (int t, int ch, float newTarget) noexcept
{
    // An unchanged target leaves a running ramp alone. A new one starts from the current gain, so
    // retargeting in mid-ramp causes no jump.
    if (newTarget == rampTarget[(size_t)t][(size_t)ch])
        return;
    rampStart[(size_t)t][(size_t)ch] = currentGain[(size_t)t][(size_t)ch];
    rampTarget[(size_t)t][(size_t)ch] = newTarget;
    rampRemaining[(size_t)t][(size_t)ch] = rampLength;
}

void TempoDelay::setTap (int index, float ratio, float gain, float pan) noexcept
{
    if (index < 0 || index >= numTaps)
        return;

    Tap& tap = taps[(size_t)index];
    float r = tap.ratio, g = tap.gain, p = tap.pan;
    if (std::isfinite (ratio))
        r = std::clamp (ratio, FLT_MIN, 1.0f);
    if (std::isfinite (gain))
    {
        g = std::clamp (gain, 0.0f, 1.0f);
        if (std::abs (g) < flushLimit)
            g = 0.0f;
    }
    if (std::isfinite (pan))
        p = std::clamp (pan, -1.0f, 1.0f);

    // A change of ratio alone needs no gain ramp or new tail: stepTapSmoothing glides towards the
    // stored ratio.
    if (g == tap.gain && p == tap.pan)
    {
        tap.ratio = r;
        return;
    }

    tap = { r, g, p };
    // Dividing by the norm keeps the sum of the squared gains at 2 * g * g for every pan: the
    // centre gives 1 and 1 times g, full right gives 0 and 1.414 times g.
    const double norm = std::sqrt (1.0 + (double)p * p);
    tapGain[(size_t)index] = { (float)((1.0 - p) / norm * g), (float)((1.0 + p) / norm * g) };

    if (gainsInitialised)
    {
        // A mono layout plays the unpanned gain on channel 0, so that pan does not change its
        // level.
        startGainRamp (index, 0, monoLayout ? g : tapGain[(size_t)index][0]);
        startGainRamp (index, 1, tapGain[(size_t)index][1]);
    }

    // The tail estimate takes the louder side of each tap and adds the taps as if they peaked
    // together.
    double sum = 0.0;
    for (const auto& pair : tapGain)
        sum += std::max (pair[0], pair[1]);
    if (sum != tapGainSum)
    {
        tapGainSum = sum;
        updateTail();
    }
}

void TempoDelay::updateTapGains (bool mono) noexcept
{
    // The first block after prepare or reset adopts the gains at once; there is no earlier wet
    // sound to fade from.
    if (! gainsInitialised)
    {
        monoLayout = mono;
        for (size_t t = 0; t < (size_t)numTaps; ++t)
        {
            smoothedRatio[t] = taps[t].ratio;
            const ChannelPair g{ mono ? taps[t].gain : tapGain[t][0], tapGain[t][1] };
            currentGain[t] = rampStart[t] = rampTarget[t] = g;
            rampRemaining[t] = { 0, 0 };
        }
        gainsInitialised = true;
        return;
    }

    if (mono == monoLayout)
        return;

    // Only channel 0 is retargeted, because channel 1 has the same gain in both layouts.
    monoLayout = mono;
    for (int t = 0; t < numTaps; ++t)
        startGainRamp (t, 0, mono ? taps[(size_t)t].gain : tapGain[(size_t)t][0]);
}

// True when exactly one tap passes the whole delay at gain 1 on each processed channel and the
// others are silent; process can then use the echo itself as the wet signal. Two such taps do not
// qualify, as their sum would be twice the echo.
bool TempoDelay::isPlainDelay (int numChannels) const noexcept
{
    const int n = std::min (numChannels, 2);
    int full = 0;
    for (size_t t = 0; t < (size_t)numTaps; ++t)
    {
        bool isFull = smoothedRatio[t] >= 1.0;
        bool isSilent = true;
        for (size_t ch = 0; ch < (size_t)n; ++ch)
        {
            isFull = isFull && currentGain[t][ch] == 1.0f;
            isSilent = isSilent && currentGain[t][ch] <= 0.0f;
        }
        if (isFull)
            ++full;
        else if (! isSilent)
            return false;
    }
    return full == 1;
}

void TempoDelay::stepTapSmoothing() noexcept
{
    for (size_t t = 0; t < (size_t)numTaps; ++t)
    {
        // An audible tap glides to its new ratio, while a silent one jumps there, since nobody can
        // hear its read position move.
        if (gainsInitialised && (currentGain[t][0] > 0.0f || currentGain[t][1] > 0.0f))
            smoothTowards (smoothedRatio[t], taps[t].ratio, timeCoef);
        else
            smoothedRatio[t] = taps[t].ratio;
    }

    if (! gainsInitialised)
        return;

    for (size_t t = 0; t < (size_t)numTaps; ++t)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            int32_t& remaining = rampRemaining[t][ch];
            if (remaining <= 0)
                continue;
            --remaining;
            float g = rampTarget[t][ch];
            // Each value is computed from the ramp's start instead of being accumulated, so no
            // rounding error builds up: with 480 of 960 steps left it is the midpoint. The last
            // step takes the target exactly, which isPlainDelay relies on when it compares with 1.
            if (remaining > 0)
                g = (float)(rampStart[t][ch] + (rampLength - remaining) * inverseRampLength *
                                                   ((double)rampTarget[t][ch] - rampStart[t][ch]));
            if (std::abs (g) < FLT_MIN)
                g = 0.0f;
            currentGain[t][ch] = g;
        }
    }
}

float TempoDelay::offsetTargetSamples (int ch) const noexcept
{
    double v = 0.0;
    if (ch == 0 && stereoOffsetMs < 0.0f)
        v = sampleRate * (-stereoOffsetMs * 0.001);
    else if (ch == 1 && stereoOffsetMs > 0.0f)
        v = sampleRate * (stereoOffsetMs * 0.001);
    // Never further back than the short line can be read.
    return limit ((float)v, 0.0f, (float)(shortLength - 4));
}

void TempoDelay::markCleared (int ch) noexcept
{
    // Zeroing 6 s of line would stall one block; the reads skip what was not written since instead.
    writtenSinceClear[(size_t)ch] = 0;
    // One count serves both lines because they advance together; only their start positions
    // differ, as they wrap at different lengths.
    mainClearedAt[(size_t)ch] = mainWrite;
    shortClearedAt[(size_t)ch] = shortWrite;
}

void TempoDelay::clearChannel (int ch) noexcept
{
    markCleared (ch);
    dampState[(size_t)ch] = 0.0f;
    active[(size_t)ch] = false;
    // Makes the next block that uses this channel take the offset target directly, without a glide
    // from the old offset.
    offsetSet[(size_t)ch] = false;
}

bool TempoDelay::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0)
    {
        if (channelData == nullptr)
            return false;
        for (int ch = 0; ch < numChannels; ++ch)
            if (channelData[ch] == nullptr)
                return false;
    }

    // A channel left out of this block is cleared, or its old echoes would sound when it returns.
    for (int ch = numChannels; ch < channels; ++ch)
        if (active[(size_t)ch])
            clearChannel (ch);

    const auto target = (double)(float)(timeMs * 0.001 * sampleRate);
    const double maxOffset = shortLength - 4;

    // The first block after prepare or reset starts at the targets, so no pitch glide is heard
    // from stale positions.
    if (! primed)
    {
        currentDelay = target;
        currentOffset[0] = stereoOffsetMs < 0.0f ? limit (-stereoOffsetMs * 0.001 * sampleRate, 0.0, maxOffset) : 0.0;
        currentOffset[1] = stereoOffsetMs > 0.0f ? limit (stereoOffsetMs * 0.001 * sampleRate, 0.0, maxOffset) : 0.0;
        offsetSet = { true, true };
        for (size_t t = 0; t < (size_t)numTaps; ++t)
            smoothedRatio[t] = taps[t].ratio;
        primed = true;
    }

    clean = false;
    if (numChannels > 0)
        updateTapGains (numChannels == 1);

    // Decided once per block, after updateTapGains may have started ramps. A ramp that ends within
    // the block lets the shorter path in only from the next block.
    bool settled = true;
    for (size_t t = 0; t < (size_t)numTaps; ++t)
        settled = settled && (double)taps[t].ratio == smoothedRatio[t] && rampRemaining[t][0] == 0 &&
                  rampRemaining[t][1] == 0;
    const bool plain = settled && isPlainDelay (numChannels);

    const std::array<double, 2> offsetTarget{ offsetTargetSamples (0), offsetTargetSamples (1) };
    for (size_t ch = 0; ch < (size_t)numChannels; ++ch)
    {
        if (! offsetSet[ch])
        {
            currentOffset[ch] = offsetTarget[ch];
            offsetSet[ch] = true;
        }
        active[ch] = true;
        // A cleared line that was not written yet starts its run here.
        if (writtenSinceClear[ch] == 0)
            markCleared ((int)ch);
    }

    // Without channels the glides and write positions still advance as if audio had run. The sums
    // use 64 bits because index plus block size may exceed 32.
    if (numChannels == 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            smoothTowards (currentDelay, target, timeCoef);
            if (! settled)
                stepTapSmoothing();
        }
        mainWrite = (int32_t)((mainWrite + (int64_t)numSamples) % mainLength);
        shortWrite = (int32_t)((shortWrite + (int64_t)numSamples) % shortLength);
        return true;
    }

    const auto maxRead = (float)(mainLength - 4);
    const auto maxShortRead = (float)(shortLength - 4);
    std::array<float, numTaps> tapRead{};
    std::array<bool, numTaps> tapOwnRead{};

    for (int i = 0; i < numSamples; ++i)
    {
        smoothTowards (currentDelay, target, timeCoef);
        // The position at mainWrite is filled only after the read, so the newest sample available
        // is 1 back.
        const float readDelay = limit ((float)currentDelay, 1.0f, maxRead);

        if (! settled)
            stepTapSmoothing();

        if (! plain)
        {
            for (size_t t = 0; t < (size_t)numTaps; ++t)
            {
                // Taps at the full delay time reuse the echo already read. The others get one read
                // position for both channels, worked out here once per sample.
                tapOwnRead[t] = smoothedRatio[t] < 1.0 && (currentGain[t][0] > 0.0f || currentGain[t][1] > 0.0f);
                if (tapOwnRead[t])
                    tapRead[t] = limit ((float)(smoothedRatio[t] * currentDelay), 1.0f, maxRead);
            }
        }

        for (size_t ch = 0; ch < (size_t)numChannels; ++ch)
        {
            float* data = channelData[ch];
            const float x = data[i];
            const float* line = mainLine[ch].data();
            // The stored count moves only after the loop, so i adds the samples this block has
            // written so far.
            const int32_t written = writtenSinceClear[ch] + i;
            const int32_t clearedAt = mainClearedAt[ch];
            // Read even when no tap uses it, because the feedback is taken from this full-length
            // echo and not from the taps.
            const float echo = readLine (line, mainLength, mainWrite, readDelay, clearedAt, written);

            float wet = echo;
            if (! plain)
            {
                wet = 0.0f;
                for (size_t t = 0; t < (size_t)numTaps; ++t)
                {
                    const float g = currentGain[t][ch];
                    if (! (g > 0.0f))
                        continue;
                    const float v =
                        tapOwnRead[t] ? readLine (line, mainLength, mainWrite, tapRead[t], clearedAt, written) : echo;
                    float product = g == 1.0f ? v : v * g;
                    if (std::abs (product) < flushLimit)
                        product = 0.0f;
                    wet += product;
                }
            }

            // A non-finite input is kept out of the line, where it would recirculate; the dry
            // signal in the output still uses x.
            const float input = std::isfinite (x) ? x : 0.0f;
            float state = dampState[ch];
            // The feedback joins before the low-pass, so every repeat loses more treble. Tiny
            // states are flushed to 0 to keep decaying tails out of slow denormal arithmetic.
            state = state + (echo * feedback + input - state) * dampCoef;
            if (std::abs (state) < flushLimit)
                state = 0.0f;
            dampState[ch] = state;
            mainLine[ch][(size_t)mainWrite] = saturate (state);

            smoothTowards (currentOffset[ch], offsetTarget[ch], offsetCoef);
            if (std::abs (currentOffset[ch]) < flushLimit)
                currentOffset[ch] = 0.0;

            shortLine[ch][(size_t)shortWrite] = wet;
            const float offset = limit ((float)currentOffset[ch], 0.0f, maxShortRead);
            // The short line is written before it is read: this sample counts as written.
            data[i] = x + wetGain * readLine (shortLine[ch].data(), shortLength, shortWrite, offset, shortClearedAt[ch],
                                              written + 1);
        }

        // Advanced after the channel loop, since both channels must write to the same position.
        if (++mainWrite == mainLength)
            mainWrite = 0;
        if (++shortWrite == shortLength)
            shortWrite = 0;
    }
    // The count stops at mainLength, so it cannot overflow in a long run, and from there on
    // readLine takes its direct path.
    for (size_t ch = 0; ch < (size_t)numChannels; ++ch)
        writtenSinceClear[ch] = (int32_t)std::min<int64_t> ((int64_t)writtenSinceClear[ch] + numSamples, mainLength);

    // A non-finite state would stay in the loop for good, so all echoes are dropped and the next
    // block starts afresh.
    if (! std::isfinite (dampState[0]) || ! std::isfinite (dampState[1]))
        reset();
    return true;
}

} // namespace kestrune::dsp
