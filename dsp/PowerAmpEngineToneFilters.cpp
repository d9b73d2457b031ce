// The power-amp engine's tone-filter slots: control-rate smoothing, redesign, glide and the four banks.
#include "dsp/PowerAmpEngine.h"

#include "dsp/RampedBiquadPair.h"
#include "plugin/SvfFilterPair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune::dsp
{
namespace
{

// Shapes the power amp's tone in separate passes: input, mid and output banks of biquads, and one
// bell filter. A pass returns early when it has nothing to do; otherwise it splits the block at
// ticks, one every 16 samples counted from phase. At a tick the smoothed parameters move and
// changed slots are redesigned; between ticks the active slots filter the audio in bank order.
// Smoothed values, design cache, activity flags and filter states live in the engine and carry
// over between blocks, so ticks stay 16 samples apart only if phase continues from block to block.
constexpr double butterworthQ = 0.70710678;
constexpr int inputBank[] = { PowerAmpEngine::inputTightShelf, PowerAmpEngine::inputPresencePeak,
                              PowerAmpEngine::inputDepthPeak };
constexpr int midBank[] = { PowerAmpEngine::voicingShelf, PowerAmpEngine::voicingPeak };
constexpr int outputBank[] = { PowerAmpEngine::outputShelf, PowerAmpEngine::outputPresencePeak,
                               PowerAmpEngine::outputTightShelf, PowerAmpEngine::outputDepthPeak };

bool isTick (int phase, int i) noexcept
{
    return (phase + i) % 16 == 0;
}

// The first sample after i that is a tick, or n.
int nextTick (int phase, int i, int n) noexcept
{
    // With phase 10 and i 0 this gives 6, as 10 + 6 is a multiple of 16. When i is itself a tick
    // the result is i + 16, so the loops that use it always advance.
    return std::min (n, i + 16 - (phase + i) % 16);
}

// True when adding the steps leaves every coefficient as it is, bit for bit: the glide is over.
bool glideIsOver (const RampedBiquad& f) noexcept
{
    const double c[] = { f.coeff.b0, f.coeff.b1, f.coeff.b2, f.coeff.a1, f.coeff.a2 };
    const double s[] = { f.step.b0, f.step.b1, f.step.b2, f.step.a1, f.step.a2 };
    for (int k = 0; k < 5; ++k)
    {
        // If one addition changes nothing, repeating it changes nothing either, so this single
        // test holds for a whole span. Steps too small to alter the rounded sum count as finished
        // too.
        const double next = c[k] + s[k];
        if (std::memcmp (&next, &c[k], sizeof (double)) != 0)
            return false;
    }
    return true;
}

// The output trim: a gain that moves by its step before each sample and scales every channel.
struct Trim
{
    float* gain = nullptr; // null: no trim
    float step = 0.0f;
};

// Samples from..to of both channels (second null for one) through the filters in order, each sample through all,
// then the trim. Without a glide the coefficients stay as they are, so the steps are not added.
template <int count, bool both, bool glide, bool trimmed>
void runFilters (RampedBiquad* const* filters, float* first, float* second, int from, int to, Trim trim) noexcept
{
    // The extra element keeps the array legal when count is 0, the case where only the trim runs.
    RampedBiquadPair lanes[(size_t)count + 1];
    for (int k = 0; k < count; ++k)
        lanes[k].loadFrom (*filters[k], both);
    float gain = trimmed ? *trim.gain : 0.0f;
    for (int i = from; i < to; ++i)
    {
        __m128d x = SvfFilterPair::loadSamples<both> (first, second, i);
#pragma GCC unroll 4
        for (int k = 0; k < count; ++k)
        {
            // Coefficients move before the sample is filtered, so the sixteenth sample after a
            // tick is the first to use the full new design.
            if (glide)
                lanes[k].advance();
            x = lanes[k].process (x);
        }
        if (trimmed)
        {
            gain += trim.step;
            // The filters work in double precision, but the trim is multiplied in float after the
            // conversion.
            SvfFilterPair::storeSamples<both> (first, second, i, _mm_mul_ps (_mm_cvtpd_ps (x), _mm_set1_ps (gain)));
        }
        else
        {
            SvfFilterPair::storeSamples<both> (first, second, i, x);
        }
    }
    // State and gliding coefficients go back to the slots, so a span cut short by the end of a
    // block resumes where it stopped.
    for (int k = 0; k < count; ++k)
        lanes[k].storeTo (*filters[k], both);
    if (trimmed)
        *trim.gain = gain;
}

template <bool both, bool glide, bool trimmed>
void runFilters (RampedBiquad* const* filters, int count, float* first, float* second, int from, int to,
                 Trim trim) noexcept
{
    // Turns the run-time count into a template constant so that the inner filter loop has a fixed
    // length. A count outside 0 to 4 leaves the audio untouched.
    switch (count)
    {
        case 0: runFilters<0, both, glide, trimmed> (filters, first, second, from, to, trim); break;
        case 1: runFilters<1, both, glide, trimmed> (filters, first, second, from, to, trim); break;
        case 2: runFilters<2, both, glide, trimmed> (filters, first, second, from, to, trim); break;
        case 3: runFilters<3, both, glide, trimmed> (filters, first, second, from, to, trim); break;
        case 4: runFilters<4, both, glide, trimmed> (filters, first, second, from, to, trim); break;
        default: break;
    }
}

template <bool both, bool glide>
void runFilters (RampedBiquad* const* filters, int count, float* first, float* second, int from, int to,
                 Trim trim) noexcept
{
    // A trim needs the loop even with no active filter; with neither, the samples stay as they are
    // and no work is done.
    if (trim.gain != nullptr)
        runFilters<both, glide, true> (filters, count, first, second, from, to, trim);
    else if (count > 0)
        runFilters<both, glide, false> (filters, count, first, second, from, to, trim);
}

template <bool both>
void runFilters (RampedBiquad* const* filters, int count, float* first, float* second, int from, int to,
                 Trim trim) noexcept
{
    // One moving filter puts the whole group on the gliding path. For the settled ones the added
    // steps change no bit, so their output is the same on either path.
    bool glide = false;
    for (int k = 0; k < count; ++k)
        glide = glide || ! glideIsOver (*filters[k]);
    if (glide)
        runFilters<both, true> (filters, count, first, second, from, to, trim);
    else
        runFilters<both, false> (filters, count, first, second, from, to, trim);
}

// The bell has no per-sample glide: its coefficients hold for the whole span and change only when
// updateBell redesigns it at a tick.
template <bool both> void runBellFilter (SvfFilter& bell, float* first, float* second, int from, int to) noexcept
{
    SvfFilterPair lanes;
    lanes.loadFrom (bell, 0, both);
    for (int i = from; i < to; ++i)
        SvfFilterPair::storeSamples<both> (first, second, i,
                                           lanes.step (SvfFilterPair::loadSamples<both> (first, second, i)));
    lanes.storeTo (bell, 0, both);
}

// The active slots of a bank over samples from..to; the slots' activity only changes on a tick.
void runActiveSlots (RampedBiquad* biquads, const uint8_t* slotActive, const int* slots, int count,
                     float* const* channels, int numChannels, int from, int to, Trim trim = {}) noexcept
{
    // Sized for the largest bank, the output bank with four slots. Slots are collected in bank
    // order, which is also the order in which each sample passes through them.
    RampedBiquad* active[4];
    int m = 0;
    for (int k = 0; k < count && m < 4; ++k)
        if (slotActive[slots[k]] != 0)
            active[m++] = biquads + slots[k];
    if (numChannels > 1)
        runFilters<true> (active, m, channels[0], channels[1], from, to, trim);
    else
        runFilters<false> (active, m, channels[0], nullptr, from, to, trim);
}

} // namespace

// Skips the smoothing by making all currents equal to their targets. The biquads and the design
// cache are not touched, so an active slot whose values changed is redesigned at its next tick.
void PowerAmpEngine::copyToneTargetsToCurrents() noexcept
{
    std::copy (std::begin (toneTargets), std::end (toneTargets), std::begin (toneCurrents));
}

void PowerAmpEngine::smoothSlot (int slot) noexcept
{
    // A negative index means that the slot lacks that parameter, such as a shelf without a Q.
    for (int index : { layout[slot].freq, layout[slot].gain, layout[slot].q })
        if (index >= 0)
            smooth (toneCurrents[index], toneTargets[index], controlCoeff);
}

// The comparison is exact, so the smallest move of a smoothed value causes a redesign. Parameters
// that the slot lacks are ignored.
bool PowerAmpEngine::slotCurrentsMatchCache (int slot) const noexcept
{
    const int idx[3] = { layout[slot].freq, layout[slot].gain, layout[slot].q };
    for (int k = 0; k < 3; ++k)
        if (idx[k] >= 0 && toneCurrents[idx[k]] != designCache[slot][k])
            return false;
    return true;
}

void PowerAmpEngine::storeSlotCache (int slot) noexcept
{
    const int idx[3] = { layout[slot].freq, layout[slot].gain, layout[slot].q };
    for (int k = 0; k < 3; ++k)
        designCache[slot][k] = idx[k] >= 0 ? toneCurrents[idx[k]] : 0.0f;
}

double PowerAmpEngine::slotFrequency (int slot) const noexcept
{
    // Only the three voicing slots have an entry here: shelf 0, peak 2, and 5 for the bell.
    // Another slot would wrongly read the bell's frequency, so designSlot computes its own hz for
    // those.
    const int hzIndex = slot == voicingShelf ? 0 : (slot == voicingPeak ? 2 : 5);
    const int f = layout[slot].freq;
    // Smoothed frequencies are base-2 logarithms of Hz. Once the value has arrived, the stored Hz
    // figure is used directly, which avoids the rounding of exp2.
    const double hz = toneCurrents[f] == toneTargets[f] ? (double)toneHz[hzIndex] : std::exp2 ((double)toneCurrents[f]);
    if (slot == voicingBell)
        return hz;
    // The upper limit keeps the design below half the sample rate: at 48000 Hz it is 21600 Hz. The
    // bell has already returned without this limit.
    return std::min (0.45 * sampleRate, std::max (10.0, hz));
}

BiquadCoefficients PowerAmpEngine::designSlot (int slot) const noexcept
{
    const double fs = sampleRate;
    const auto& l = layout[slot];
    // Gains are smoothed in dB and designed as linear factors: -20 dB becomes 0.1.
    const double gain = std::pow (10.0, (double)toneCurrents[l.gain] / 20.0);
    const double hz = std::min (0.45 * fs, std::max (10.0, std::exp2 ((double)toneCurrents[l.freq])));
    const double q = l.q >= 0 ? std::exp2 ((double)toneCurrents[l.q]) : butterworthQ;

    switch (slot)
    {
        // The corner is shifted by the square root of the gain: 120 Hz with a gain of 0.25 is
        // designed at 60 Hz. The frequency limits apply to hz before this shift.
        case inputTightShelf: return designMatchedLowShelf (std::sqrt (gain) * hz, fs, gain, butterworthQ);
        case voicingShelf: return designMatchedLowShelf (slotFrequency (slot), fs, gain, butterworthQ);
        case voicingPeak:
        {
            const double peakQ = toneCurrents[l.q] == toneTargets[l.q] ? (double)toneHz[4] : q;
            return designMatchedPeak (slotFrequency (slot), fs, peakQ, gain);
        }
        case outputShelf: return designMatchedLowShelf (hz, fs, gain, q);
        case outputTightShelf: return designFirstOrderLowShelf (hz, fs, gain);
        default: return designMatchedPeak (hz, fs, q, gain);
    }
}

// Called once per tick for each slot of a bank, active or not, because smoothing must go on even
// while the slot is silent.
void PowerAmpEngine::updateBiquadSlot (int slot) noexcept
{
    smoothSlot (slot);
    const int g = layout[slot].gain;
    // Testing both current and target keeps a slot running while it fades in or out; it stops only
    // when both are exactly 0 dB.
    const bool wanted =
        (toneCurrents[g] != 0.0f || toneTargets[g] != 0.0f) && std::isfinite (sampleRate) && sampleRate > 0.0;
    auto& biquad = biquads[slot];
    if (wanted)
    {
        const bool wasActive = slotActive[slot] != 0;
        if (! wasActive || ! slotCurrentsMatchCache (slot))
        {
            // A slot that was off has no earlier response to glide from, so it takes the new
            // design at once. A running one glides there over the next 16 samples.
            biquad.setTarget (designSlot (slot), ! wasActive);
            storeSlotCache (slot);
        }
        else
        {
            // Nothing changed since the last design, so its glide has had a full tick. Landing
            // exactly on the target drops the rounding left by the additions and lets glideIsOver
            // choose the cheaper path.
            biquad.settle();
        }
        slotActive[slot] = 1;
    }
    else
    {
        // Without this, the tail held from the last use would sound when the slot is switched on
        // again.
        if (slotActive[slot] != 0)
            biquad.clearState();
        slotActive[slot] = 0;
    }
}

bool PowerAmpEngine::bankIsIdle (const int* slots, int count) const noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const int slot = slots[k];
        if (slotActive[slot] != 0 || toneTargets[layout[slot].gain] != 0.0f)
            return false;
        // A frequency or Q still on its way also counts as work, since skipping the block would
        // freeze its smoothing.
        for (int index : { layout[slot].freq, layout[slot].gain, layout[slot].q })
            if (index >= 0 && toneCurrents[index] != toneTargets[index])
                return false;
    }
    return true;
}

void PowerAmpEngine::runBiquadBank (const int* slots, int count, float* const* channels, int numChannels, int n,
                                    int phase, void (PowerAmpEngine::*update)()) noexcept
{
    // With phase 10 and n 40 the spans are 0..6, 6..22, 22..38 and 38..40, with updates at 6, 22
    // and 38. The first span continues with the previous tick's coefficients.
    for (int i = 0; i < n;)
    {
        if (isTick (phase, i))
            (this->*update)();
        const int end = nextTick (phase, i, n);
        runActiveSlots (biquads, slotActive, slots, count, channels, numChannels, i, end);
        i = end;
    }
}

void PowerAmpEngine::updateInputFilters() noexcept
{
    for (int slot : inputBank)
        updateBiquadSlot (slot);
}

void PowerAmpEngine::updateMidFilters() noexcept
{
    for (int slot : midBank)
        updateBiquadSlot (slot);
}

void PowerAmpEngine::updateOutputFilters() noexcept
{
    for (int slot : outputBank)
        updateBiquadSlot (slot);

    // The trim is a plain gain, so only the gain entry of its slot is used, and it is smoothed in
    // dB.
    const int g = layout[outputTrim].gain;
    smooth (toneCurrents[g], toneTargets[g], controlCoeff);
    if (toneCurrents[g] == 0.0f && toneTargets[g] == 0.0f)
    {
        trimGain = trimTarget = 1.0f;
        trimStep = 0.0f;
        slotActive[outputTrim] = 0;
        return;
    }
    const bool wasActive = slotActive[outputTrim] != 0;
    // Starting from the last target instead of the ramped trimGain stops float rounding from
    // building up tick after tick.
    float start = wasActive ? trimTarget : 1.0f;
    trimGain = start;
    trimTarget = std::pow (10.0f, toneCurrents[g] * 0.05f);
    // On activation the gain starts at its target, which makes the step 0.
    if (! wasActive)
        trimGain = start = trimTarget;
    // One sixteenth of the distance: from 1.0 to 0.5 the step is -0.03125, so the first sample
    // gets 0.96875 and the sixteenth 0.5.
    trimStep = (trimTarget - start) * 0.0625f;
    slotActive[outputTrim] = 1;
}

void PowerAmpEngine::updateBell() noexcept
{
    smoothSlot (voicingBell);
    const auto& l = layout[voicingBell];
    const float gainDb = toneCurrents[l.gain];
    // The bell counts as flat within 0.001 dB, unlike the biquad slots, which need exactly 0.
    // processBell uses the same limit, so the two agree on when it may rest.
    const bool wanted = std::isfinite (sampleRate) && sampleRate > 0.0 &&
                        (std::abs (gainDb) > 0.001f || std::abs (toneTargets[l.gain]) > 0.001f);
    if (wanted)
    {
        if (slotActive[voicingBell] == 0 || ! slotCurrentsMatchCache (voicingBell))
        {
            const double q =
                toneCurrents[l.q] == toneTargets[l.q] ? (double)toneHz[7] : std::exp2 ((double)toneCurrents[l.q]);
            // This design takes the gain in dB, not as a linear factor as in designSlot.
            designBiquad (bellFilter, biquadBell, slotFrequency (voicingBell), q, (double)gainDb);
            storeSlotCache (voicingBell);
            slotActive[voicingBell] = 1;
        }
    }
    else if (slotActive[voicingBell] != 0)
    {
        resetFilterBank (bellFilter);
        slotActive[voicingBell] = 0;
    }
}

void PowerAmpEngine::processInputFilters (float* const* channels, int numChannels, int n, int phase) noexcept
{
    if (bankIsIdle (inputBank, 3))
        return;
    runBiquadBank (inputBank, 3, channels, numChannels, n, phase, &PowerAmpEngine::updateInputFilters);
}

void PowerAmpEngine::processMidFilters (float* const* channels, int numChannels, int n, int phase) noexcept
{
    if (bankIsIdle (midBank, 2))
        return;
    runBiquadBank (midBank, 2, channels, numChannels, n, phase, &PowerAmpEngine::updateMidFilters);
}

void PowerAmpEngine::processOutputFilters (float* const* channels, int numChannels, int n, int phase) noexcept
{
    const int trim = layout[outputTrim].gain;
    // The trim is not part of outputBank, so its activity, current and target are checked
    // separately.
    if (bankIsIdle (outputBank, 4) && slotActive[outputTrim] == 0 && toneTargets[trim] == 0.0f &&
        toneCurrents[trim] == 0.0f)
        return;

    for (int i = 0; i < n;)
    {
        if (isTick (phase, i))
            updateOutputFilters();
        const int end = nextTick (phase, i, n);
        // Built after the update so that the span uses the new step. The pointer lets runFilters
        // write the ramp's position back to the engine.
        const Trim gain{ slotActive[outputTrim] != 0 ? &trimGain : nullptr, trimStep };
        runActiveSlots (biquads, slotActive, outputBank, 4, channels, numChannels, i, end, gain);
        i = end;
    }
}

void PowerAmpEngine::processBell (float* const* channels, int numChannels, int n, int phase) noexcept
{
    const auto& l = layout[voicingBell];
    const bool settled = toneCurrents[l.freq] == toneTargets[l.freq] && toneCurrents[l.gain] == toneTargets[l.gain] &&
                         toneCurrents[l.q] == toneTargets[l.q];
    // An active bell never takes this exit: updateBell has to run once more to reset its state and
    // switch it off.
    if (slotActive[voicingBell] == 0 && settled && std::abs (toneTargets[l.gain]) <= 0.001f)
        return;

    for (int i = 0; i < n;)
    {
        if (isTick (phase, i))
            updateBell();
        const int end = nextTick (phase, i, n);
        if (slotActive[voicingBell] != 0)
        {
            if (numChannels > 1)
                runBellFilter<true> (bellFilter, channels[0], channels[1], i, end);
            else
                runBellFilter<false> (bellFilter, channels[0], nullptr, i, end);
        }
        i = end;
    }
}

void PowerAmpEngine::cleanUpToneStates() noexcept
{
    flushFilterState (bellFilter);
    for (auto& b : biquads)
        b.flush();
}

} // namespace kestrune::dsp
