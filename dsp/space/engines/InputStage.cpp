// Mono sum, pre-delay and switchable high-pass of the reverb engines.
#include "dsp/space/engines/InputStage.h"

#include <algorithm>
#include <cmath>

namespace marrowind::space::engines
{

namespace
{
// Turns stereo input into one delayed, low-cut mono sample per call. process halves the channel
// sum, reads the ring before pushing to it, runs three high-pass slopes side by side and lets the
// selector choose or blend them. prepare has to come before configure, whose delay and filter
// designs use the stored sample rate; reset clears the signal history but keeps delay and designs.
constexpr double pi = 3.141592653589793;

void prepareFilter (kestrune::SvfFilter& f, double rate) noexcept
{
    f.sampleRate = rate;
    f.channels = 1;
    kestrune::resetFilterBank (f);
}

float flushTiny (float v) noexcept
{
    return std::abs (v) < 1.0e-15f ? 0.0f : v;
}
} // namespace

void InputStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // configure clamps the pre-delay to 100 ms, so 0.1 s of ring plus 10 samples covers the
    // longest read: 4810 samples at 48 kHz.
    ring.resize ((int64_t)std::ceil (0.1 * sampleRate) + 10);
    prepareFilter (svf12, sampleRate);
    prepareFilter (svf24a, sampleRate);
    prepareFilter (svf24b, sampleRate);
    lastCutoffHz = -1.0;
    selector.rate = (float)(1.0 - std::exp (-1.0 / (0.003 * sampleRate)));
    selector.index = 2;
    selector.settle();
}

void InputStage::configure (double preDelayMs, double lowCutHz, int32_t slopeDb, bool snap) noexcept
{
    // NaN or infinity keeps the previous delay. 10 ms at 48 kHz gives 480 samples; 0 ms becomes 1.
    if (std::isfinite (preDelayMs))
        delaySamples = std::max (1, (int32_t)std::lround (std::clamp (preDelayMs, 0.0, 100.0) * 0.001 * sampleRate));

    // A negative cutoff must not match the "no design yet" mark of -1.
    if (lastCutoffHz < 0.0 || ! (lowCutHz == lastCutoffHz))
    {
        lastCutoffHz = lowCutHz;
        const double h = lowCutHz > 1.0 ? lowCutHz : 1.0;
        kestrune::designBiquad (svf12, 3, h, 0.7071, 0.0);
        // These two Q values split a fourth-order Butterworth response over two cascaded
        // second-order sections.
        kestrune::designBiquad (svf24a, 3, h, 0.5411961, 0.0);
        kestrune::designBiquad (svf24b, 3, h, 1.306563, 0.0);

        // A cutoff of 0, below or NaN would put the one-pole's pole on or outside the unit circle.
        const double f = lowCutHz > 0.0 ? std::min (0.45 * sampleRate, lowCutHz) : 1.0;
        const double e = std::tan (pi * f / sampleRate);
        onePoleCoeff = (float)((1.0 - e) / (1.0 + e));
    }

    const int32_t s = slopeDb == 6 ? 1 : (slopeDb == 24 ? 3 : 2);
    // A snap with an unchanged slope still ends a crossfade in progress.
    if (s != selector.index || snap)
    {
        selector.index = s;
        if (snap)
            selector.settle();
        else
            selector.settled = 0;
    }
}

float InputStage::process (float left, float right) noexcept
{
    const float x = flushTiny ((left + right) * 0.5f);
    const float d = ring.readBefore (delaySamples);
    ring.push (x);

    // Unselected slopes run too, so their states are current when a crossfade starts.
    const auto y12 = (float)svf12.processSample (0, d);
    const auto y24 = (float)svf24b.processSample (0, (float)svf24a.processSample (0, d));

    const float c = onePoleCoeff;
    const float y6 = (d - onePoleX1) * ((1.0f + c) * 0.5f) + c * onePoleY1;
    onePoleX1 = d;
    onePoleY1 = flushTiny (y6);

    return selector.mix (y12, y6, y12, y24);
}

void InputStage::reset() noexcept
{
    ring.clear();
    kestrune::resetFilterBank (svf12);
    kestrune::resetFilterBank (svf24a);
    kestrune::resetFilterBank (svf24b);
    onePoleX1 = onePoleY1 = 0.0f;
    selector.settle();
}

void InputStage::scrubFilters() noexcept
{
    kestrune::flushFilterState (svf12);
    kestrune::flushFilterState (svf24a);
    kestrune::flushFilterState (svf24b);
}

} // namespace marrowind::space::engines
