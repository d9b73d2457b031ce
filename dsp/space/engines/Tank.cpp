// Per-sample processing, reset and filter maintenance of the Tank engine.
#include "dsp/space/engines/Tank.h"

#include "plugin/DspMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace marrowind::space::engines
{

namespace
{
// Runs a reverb tank of two cross-coupled halves sample by sample. Input passes filters, diffusers
// and optional early taps, then feeds the halves, each of which also receives the end of the
// other's second delay. Output comes from fixed or custom taps on the lines, with an optional
// cluster added beside the tank and optional cross-mixing last. The order of ring reads and pushes
// sets the exact delays. reset clears the signal memory and completes glides, but keeps a
// configured high cut.
constexpr double twoPi = 6.283185307179586;

float flush (double v) noexcept
{
    const auto f = (float)v;
    return std::abs (f) < 1.0e-15f ? 0.0f : f;
}

// One-pole glide; a non-finite target is ignored so that it cannot poison the depth.
void glide (double& value, double target, double coeff) noexcept
{
    if (! std::isfinite (target))
        return;
    value += (target - value) * coeff;
    if (std::abs (value) < DBL_MIN)
        value = 0.0;
}

void identity (kestrune::SvfFilter& f, double rate) noexcept
{
    f.sampleRate = rate;
    f.channels = 1;
    f.a1 = f.a2 = f.a3 = 0.0;
    f.m0 = 1.0;
    f.m1 = f.m2 = 0.0;
    kestrune::resetFilterBank (f);
}

// Fixed output taps: line and sign, left taps 1..7 then right taps 1..7.
constexpr Tank::Line tapLines[14] = { Tank::delay1R,        Tank::delay1R,        Tank::secondAllpassR, Tank::delay2R,
                                      Tank::delay1L,        Tank::secondAllpassL, Tank::delay2L,        Tank::delay1L,
                                      Tank::delay1L,        Tank::secondAllpassL, Tank::delay2L,        Tank::delay1R,
                                      Tank::secondAllpassR, Tank::delay2R };
constexpr double tapSigns[14] = { 1, 1, -1, 1, -1, -1, -1, 1, 1, -1, 1, -1, -1, -1 };
} // namespace

void Tank::process (const float* inL, const float* inR, float* outL, float* outR, int32_t numSamples) noexcept
{
    for (int32_t i = 0; i < numSamples; ++i)
    {
        float l, r;
        processSample (inL[i], inR[i], l, r);
        outL[i] = l;
        outR[i] = r;
    }
}

double Tank::filterInput (double x) noexcept
{
    // This low-pass supplies b, the first of the four high-cut choices; without absorption the
    // other three start from the raw x instead.
    bandwidthState = flush ((1.0 - (double)bandwidth) * bandwidthState + (double)bandwidth * x);
    double b = bandwidthState;
    double x1 = x;
    if (absorptionOn)
    {
        const double a = absorptionBiquad.process (absorptionBiquadState, (float)x);
        // With absorption on, one signal feeds all four choices: the biquad's output, or the
        // one-pole's when first-order biquads are off.
        x1 = useBiquadFirstOrder ? a : b;
        b = x1;
    }

    const auto xf = (float)x1;
    const double opBiquad = onePoleBiquad.process (onePoleBiquadState, xf);
    const double c = highCutOnePoleCoeff;
    highCutOnePoleState = flush ((1.0 - c) * highCutOnePoleState + c * x1);
    const double s6 = useBiquadFirstOrder ? opBiquad : (double)highCutOnePoleState;

    // The SVFs advance even when biquads replace their results, so their states follow the signal
    // and are current after a switch.
    double s12 = highCutSvfs[0].processSample (0, xf);
    double s24 = highCutSvfs[2].processSample (0, (float)highCutSvfs[1].processSample (0, xf));
    if (useBiquadSecondOrder)
    {
        s12 = highCutBiquads[0].process (highCutBiquadStates[0], xf);
        s24 =
            highCutBiquads[2].process (highCutBiquadStates[2], highCutBiquads[1].process (highCutBiquadStates[1], xf));
    }
    return highCut.mix ((float)b, (float)s6, (float)s12, (float)s24);
}

double Tank::diffuseInput (double u) noexcept
{
    // Schroeder allpass: echoes without changing the level of any steady tone. u is captured by
    // reference, so successive calls chain.
    auto allpass = [&u] (kestrune::DelayRing& ring, int32_t length, double g)
    {
        const double v = ring.readBefore (length);
        const double w = u - g * v;
        ring.push (flush (w));
        u = v + g * w;
    };

    if (! useDenseDiffusion)
    {
        for (int k = 0; k < 4; ++k)
            allpass (diffusers[k], diffuserLengths[k], k < 2 ? inputDiffusion1 : inputDiffusion2);
        return u;
    }

    const double a = dispersionCoeff;
    // First-order allpasses in series, each (a + z^-1) / (1 + a z^-1); s carries u - a * y to the
    // next sample.
    for (auto& s : dispersionStates)
    {
        const double y = a * u + s;
        s = flush (u - a * y);
        u = y;
    }
    for (int k = 0; k < 8; ++k)
        allpass (denseDiffusers[k], denseLengths[k], denseDiffusion);
    return u;
}

void Tank::runHalf (int side, double feed, double modulatedAllpass, const double* offsets) noexcept
{
    const auto ap1 = side == 0 ? allpassL : allpassR;
    const auto d1 = side == 0 ? delay1L : delay1R;
    const auto ap2 = side == 0 ? secondAllpassL : secondAllpassR;
    const auto d2 = side == 0 ? delay2L : delay2R;
    const double dd1 = decayDiffusion1;
    const double dd2 = decayDiffusion2;

    // The first allpass adds dd1 into its line and subtracts it at the output, the reverse of the
    // signs in the second one below.
    const double ap = cubicRead (lines[ap1], modulatedAllpass + lineLengths[ap1]);
    const double w = feed + dd1 * ap;
    lines[ap1].push (flush (w));
    const double y = flush (ap - dd1 * w);

    // Reading before the push gives the full line length. A null offsets selects whole-sample
    // reads; otherwise offsets[0] moves this delay and offsets[1] the second allpass.
    const double r = offsets != nullptr ? (double)cubicRead (lines[d1], lineLengths[d1] + offsets[0])
                                        : (double)lines[d1].readBefore (lineLengths[d1]);
    lines[d1].push ((float)y);

    float& damped = dampingStates[side];
    damped = flush ((double)damping * damped + (1.0 - (double)damping) * r);
    // The shelf runs at ratio 1 as well, so its state is current when a bass glide starts.
    const double shelved = bassShelves[side].processSample (0, damped);
    const double z = bassRatio != 1.0 ? shelved : (double)damped;

    const double a2 = offsets != nullptr ? (double)cubicRead (lines[ap2], lineLengths[ap2] + offsets[1])
                                         : (double)lines[ap2].readBefore (lineLengths[ap2]);
    // Second decay factor of the half; the caller has applied the first to the feedback.
    // updateBassShelves relies on this count of two.
    const double q = (double)decay * z - dd2 * a2;
    lines[ap2].push (flush (q));
    lines[d2].push (flush (dd2 * q + a2));
}

void Tank::runClassicTank (double eL, double eR, double& oL, double& oR) noexcept
{
    double mL, mR;
    if (useRandomLfo)
    {
        mL = allpassLfos[0].next();
        mR = allpassLfos[1].next();
    }
    else
    {
        // Advances one cycle per second, as sampleRate steps add up to 1. Sine and cosine set the
        // two halves a quarter cycle apart.
        sinePhase += 1.0 / sampleRate;
        if (sinePhase >= 1.0)
            sinePhase -= 1.0;
        mL = kestrune::sine (twoPi * sinePhase);
        mR = kestrune::cosine (twoPi * sinePhase);
    }

    // Both feedbacks are taken before either half runs: runHalf for side 0 pushes to delay2L,
    // which would shift a later read by one sample.
    const double fbL = lines[delay2R].readBefore (lineLengths[delay2R]);
    const double fbR = lines[delay2L].readBefore (lineLengths[delay2L]);
    const double excursionNow = std::isfinite (excursionTarget) ? excursionTarget : 0.0;
    runHalf (0, (double)decay * fbL + eL, mL * excursionNow, nullptr);
    runHalf (1, (double)decay * fbR + eR, mR * excursionNow, nullptr);

    double sum[2] = { 0.0, 0.0 };
    for (int k = 0; k < 14; ++k)
        sum[k / 7] += tapSigns[k] * lines[tapLines[k]].readAfter (tapLengths[k]);
    oL = sum[0];
    oR = sum[1];
}

void Tank::runModulatedTank (double eL, double eR, double& oL, double& oR) noexcept
{
    glide (excursion, excursionTarget, fastGlide);
    glide (lineMod, lineModTarget, fastGlide);
    glide (tapMod, tapModTarget, fastGlide);

    const double mL = allpassLfos[0].next();
    const double mR = allpassLfos[1].next();
    double l[6], t[14];
    // Order of l as used below: second allpass L and R, first delay L and R, second delay L and R.
    for (int k = 0; k < 6; ++k)
        l[k] = lineLfos[k].next() * lineMod;
    for (int k = 0; k < 14; ++k)
        t[k] = tapLfos[k].next() * tapMod;

    const double xL = (double)decay * cubicRead (lines[delay2R], lineLengths[delay2R] + l[5]);
    const double xR = (double)decay * cubicRead (lines[delay2L], lineLengths[delay2L] + l[4]);
    const double offsetsL[2] = { l[2], l[0] };
    const double offsetsR[2] = { l[3], l[1] };
    runHalf (0, eL + xL, mL * excursion, offsetsL);
    runHalf (1, eR + xR, mR * excursion, offsetsR);

    double sum[2] = { 0.0, 0.0 };
    for (int k = 0; k < 14; ++k)
    {
        // runHalf has already pushed this sample, hence the extra 1. The floor holds short taps
        // when the LFO swings negative: length 0 with t = -0.5 would give 0.5 and reads at 2.
        const double p = std::max (2.0, tapLengths[k] + 1.0 + t[k]);
        sum[k / 7] += tapSigns[k] * cubicRead (lines[tapLines[k]], p);
    }
    oL = sum[0];
    oR = sum[1];
}

void Tank::processSample (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    const double x = input.process (inLeft, inRight);

    // A step of 1/64 octave every 32 samples takes 2048 samples from ratio 1 to 2. min and max
    // land exactly on the target, which lets the inequality below end the glide.
    if (bassGlideActive && ++bassGlideCounter >= 32)
    {
        bassGlideCounter = 0;
        constexpr double stepFactor = 1.0108892860517005; // 2^(1/64)
        if (bassRatio < bassRatioTarget)
            bassRatio = std::min (bassRatio * stepFactor, bassRatioTarget);
        else
            bassRatio = std::max (bassRatio / stepFactor, bassRatioTarget);
        updateBassShelves();
        bassGlideActive = bassRatio != bassRatioTarget;
    }

    const double d = diffuseInput (filterInput (x));

    double eL = d, eR = d;
    // With early taps, the halves receive the left and right tap sums in place of the diffused
    // signal. Side 0 alone decides whether the taps are in use.
    if (! earlyPositions[0].empty())
    {
        double sums[2] = { 0.0, 0.0 };
        for (int s = 0; s < 2; ++s)
            for (size_t j = 0; j < earlyPositions[s].size(); ++j)
                sums[s] += (double)earlyRing.readBefore (earlyPositions[s][j]) * earlyGains[s][j];
        earlyRing.push (flush (d));
        eL = sums[0];
        eR = sums[1];
    }

    double cluster[2] = { 0.0, 0.0 };
    const bool useCluster = ! clusterPositions[0].empty();
    if (useCluster)
    {
        glide (clusterMod, clusterModTarget, slowGlide);
        // At least 1, as it divides the tap index. With 4 taps per LFO, taps 4 to 7 follow LFO 1;
        // LFO indices past 15 share the last slot, and slots without an LFO stay 0, so their taps
        // do not move.
        const auto perLfo = (size_t)std::max (1, preset.tapsPerClusterLfo);
        for (int s = 0; s < 2; ++s)
        {
            double v[16] = {};
            const size_t lfoCount = std::min<size_t> (16, clusterLfos[s].size());
            for (size_t k = 0; k < lfoCount; ++k)
                v[k] = clusterLfos[s][k].next() * clusterMod;
            for (size_t j = 0; j < clusterPositions[s].size(); ++j)
            {
                const double p = std::max (2.0, v[std::min<size_t> (15, j / perLfo)] + clusterPositions[s][j]);
                cluster[s] += (double)cubicRead (clusterRing, p) * clusterGains[s][j];
            }
        }
        clusterRing.push (flush (d));
    }

    double oL, oR;
    if (useModulatedTank)
        runModulatedTank (eL, eR, oL, oR);
    else
        runClassicTank (eL, eR, oL, oR);

    // Custom taps replace the tank output rather than add to it; the tank has to run regardless,
    // since they read its lines.
    if (! customTaps[0].empty())
    {
        glide (customTapMod, customTapModTarget, slowGlide);
        double sums[2] = { 0.0, 0.0 };
        for (int s = 0; s < 2; ++s)
        {
            for (size_t j = 0; j < customTaps[s].size(); ++j)
            {
                const auto& tap = customTaps[s][j];
                const auto& ring = lines[tap.line + 2];
                double v;
                if (tap.depth <= 0.0)
                    v = ring.readAfter (tap.delay);
                else
                    v = cubicRead (
                        ring, std::max (2.0, customTapLfos[s][j].next() * tap.depth * customTapMod + tap.delay + 1.0));
                sums[s] += v * tap.gain;
            }
        }
        oL = sums[0];
        oR = sums[1];
    }

    // The 0.6 scales the tank alone; the cluster is added at its own gains.
    auto left = (float)(0.6 * oL);
    auto right = (float)(0.6 * oR);
    if (useCluster)
    {
        left = (float)(left + cluster[0]);
        right = (float)(right + cluster[1]);
    }

    if (preset.crossMix != 0.0)
    {
        const auto mix = (float)preset.crossMix;
        // Keeps the unmixed left: with left 1, right 0 and mix 0.5 the result is 1 and 0.5. Using
        // the new left would feed right back into itself.
        const float before = left;
        left = left + mix * right;
        right = right + mix * before;
    }

    if (preset.lowCrossfeed != 0.0)
    {
        const float c = lowCrossfeedCoeff;
        const auto w = (float)preset.lowCrossfeed;
        // Both low-passes update before either side changes, so each channel gets the other's lows
        // without its own coming back.
        lowCrossfeedStates[0] = flush ((1.0f - c) * left + c * lowCrossfeedStates[0]);
        lowCrossfeedStates[1] = flush ((1.0f - c) * right + c * lowCrossfeedStates[1]);
        left += w * lowCrossfeedStates[1];
        right += w * lowCrossfeedStates[0];
    }

    outLeft = left;
    outRight = right;

    if (++scrubCounter >= 64)
    {
        scrubCounter = 0;
        scrub();
    }
}

void Tank::scrub() noexcept
{
    input.scrubFilters();
    for (auto& f : highCutSvfs)
        kestrune::flushFilterState (f);
    for (auto& f : bassShelves)
        kestrune::flushFilterState (f);
}

void Tank::updateBassShelves() noexcept
{
    const double ratio = bassRatio > 0.0 && std::isfinite (bassRatio) ? bassRatio : 1.0;
    // Each half applies decay twice, a change of 2 * L dB. Lows that last ratio times as long need
    // 2 * L / ratio, and the shelf supplies the difference. decay 0.5 (L = -6.02) and ratio 2 give
    // +6.02 dB, leaving half the loss.
    const double dB = 20.0 * std::log10 (std::max (1.0e-6, (double)decay)) * (2.0 / ratio - 2.0);
    bassShelfDb = std::isfinite (dB) ? std::clamp (dB, -24.0, 24.0) : 0.0;
    for (auto& shelf : bassShelves)
        kestrune::designBiquad (shelf, 1, 250.0, 0.7071, bassShelfDb);
}

void Tank::resetHighCut() noexcept
{
    // A coefficient of 1 makes the one-pole copy its input; together with the identity filters
    // below, the high-cut stages become neutral.
    highCutOnePoleCoeff = 1.0f;
    highCutFrequency = -1.0;
    for (auto& f : highCutSvfs)
        identity (f, sampleRate);
    for (auto& b : highCutBiquads)
        b.setIdentity();
    onePoleBiquad.setIdentity();
}

void Tank::reset() noexcept
{
    input.reset();
    for (auto& r : diffusers)
        r.clear();
    for (auto& r : lines)
        r.clear();
    for (auto& r : denseDiffusers)
        r.clear();
    earlyRing.clear();
    clusterRing.clear();

    for (auto& lfo : allpassLfos)
        lfo.restart();
    for (auto& lfo : lineLfos)
        lfo.restart();
    for (auto& lfo : tapLfos)
        lfo.restart();
    for (auto& side : clusterLfos)
        for (auto& lfo : side)
            lfo.restart();
    for (auto& side : customTapLfos)
        for (auto& lfo : side)
            lfo.restart();

    bandwidthState = 0.0f;
    dampingStates[0] = dampingStates[1] = 0.0f;
    absorptionBiquadState = {};
    onePoleBiquadState = {};
    highCutOnePoleState = 0.0f;
    for (auto& s : highCutBiquadStates)
        s = {};
    for (auto& f : highCutSvfs)
        kestrune::resetFilterBank (f);
    for (auto& f : bassShelves)
        kestrune::resetFilterBank (f);
    std::fill (std::begin (dispersionStates), std::end (dispersionStates), 0.0f);
    lowCrossfeedStates[0] = lowCrossfeedStates[1] = 0.0f;
    sinePhase = 0.0;

    // Ends a slope crossfade in progress; the filters turn neutral just when no high cut has been
    // configured.
    highCut.settle();
    if (! highCutConfigured)
        resetHighCut();

    // Depths start at their targets, so a cleared tank does not open with a modulation sweep.
    // Non-finite targets are skipped, as in glide.
    auto snap = [] (double& value, double target)
    {
        if (std::isfinite (target))
            value = target;
    };
    snap (excursion, excursionTarget);
    snap (lineMod, lineModTarget);
    snap (tapMod, tapModTarget);
    snap (clusterMod, clusterModTarget);
    snap (customTapMod, customTapModTarget);

    // Finishes a bass glide at once; the shelves need a redesign because they still hold the gain
    // of its last step.
    if (bassGlideActive)
    {
        bassRatio = bassRatioTarget;
        updateBassShelves();
        bassGlideActive = 0;
    }
    scrubCounter = 0;
    bassGlideCounter = 0;
}

} // namespace marrowind::space::engines
