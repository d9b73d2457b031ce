// Spring engine: stretched-allpass dispersion lines, loss shelves, chirp loops and output filters.
#include "dsp/space/engines/Spring.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace marrowind::space::engines
{

namespace
{
// Simulates a spring tank with four feedback loops and two separate chirp loops. Each sample is
// soft-clipped and high-passed, then enters linesA; the delayed signals pass the allpass cascade
// into linesB and the output taps, pass it again from linesB, and return to linesA through loss
// filter, shelf, gain and rotation. The chirp loops take the clipped signal through their own
// high-pass and join after the output low-passes. prepare must run first, as it sizes the buffers
// and computes the loss filter that configure measures.
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// The same lengths in ms and s: lineMs serves the decay and glide maths, lineSeconds the buffer
// sizes and the snap, so both tables must change together.
constexpr double lineMs[4] = { 29.8, 31.6, 42.5, 57.0 };
constexpr double lineSeconds[4] = { 0.0298, 0.0316, 0.0425, 0.057 };
constexpr double dispersionFactor[4] = { 1.0, 0.92, 1.08, 1.5 };
constexpr float inputSign[4] = { 1.0f, -1.0f, 1.0f, 1.0f };
constexpr float leftTap[4] = { 1.0f, 0.0f, 0.5f, 0.35f };
constexpr float rightTap[4] = { 0.0f, 1.0f, -0.5f, 0.35f };

float flush (double v) noexcept
{
    const auto f = (float)v;
    return std::abs (f) < 1.0e-15f ? 0.0f : f;
}

// Adding and removing a small offset drops values far below it to 0 before they become denormal.
float guard (double v) noexcept
{
    const float f = (float)v + 1.0e-18f;
    return f - 1.0e-18f;
}

void prepareFilter (kestrune::SvfFilter& f, double rate, int32_t channels, int type, double fc, double q) noexcept
{
    f.sampleRate = rate;
    f.channels = channels;
    kestrune::resetFilterBank (f);
    kestrune::designBiquad (f, type, fc, q, 0.0);
}

// Power gain of (a + b z^-1) / (1 + c z^-1) at theta.
double firstOrderPower (double a, double b, double c, double theta) noexcept
{
    const double ct = std::cos (theta);
    return (a * a + b * b + 2.0 * a * b * ct) / (1.0 + c * c + 2.0 * c * ct);
}

double allpassGroupDelay (double stretch, double c, double f, double fs) noexcept
{
    return stretch * (1.0 - c * c) / (1.0 + 2.0 * c * std::cos (twoPi * f * stretch / fs) + c * c);
}
} // namespace

Spring::Spring() = default;

double Spring::dispersionDelay (double c, double f) const noexcept
{
    const double k = stretch;
    return (stageCount - splitCount) * allpassGroupDelay (k, c, f, sampleRate) +
           splitCount * allpassGroupDelay (k + 1.0, c, f, sampleRate);
}

double Spring::dispersionFitError (int32_t split) const noexcept
{
    constexpr double probes[5] = { 1000, 2000, 3000, 3500, 4000 };
    const double k = stretch;
    double error = 0.0;
    // Starts at 0.05 because a coefficient of 0 has constant group delay, which would make the
    // ratio below 0 / 0.
    for (int i = 1; i <= 15; ++i)
    {
        const double a = 0.05 * i;
        for (const double p : probes)
        {
            const double mixed =
                ((allpassGroupDelay (k, a, p, sampleRate) - allpassGroupDelay (k, a, 500, sampleRate)) *
                     (stageCount - split) +
                 (allpassGroupDelay (k + 1, a, p, sampleRate) - allpassGroupDelay (k + 1, a, 500, sampleRate)) *
                     split) /
                sampleRate;
            const double reference =
                (allpassGroupDelay (1, a, p, 9600) - allpassGroupDelay (1, a, 500, 9600)) * stageCount / 9600.0;
            const double e = mixed / reference - 1.0;
            error += e * e;
        }
    }
    return error;
}

void Spring::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const double fs = sampleRate;
    input.prepare (fs);

    // 48 kHz gives exactly 5 and needs no split. 44.1 kHz gives 4.59, so stretch is 4 and the
    // search below picks how many stages use 5 instead.
    stretch = std::max (1, (int32_t)std::floor (fs / 9600.0));
    stretchNext = stretch + 1;
    splitCount = 0;
    if ((double)stretch != fs / 9600.0)
    {
        int32_t best = 0;
        double bestError = dispersionFitError (0);
        for (int32_t i = 1; i <= stageCount; ++i)
        {
            const double e = dispersionFitError (i);
            if (e < bestError)
            {
                best = i;
                bestError = e;
            }
        }
        splitCount = best;
    }

    for (int i = 0; i < 4; ++i)
    {
        const auto n = (int64_t)std::ceil (lineSeconds[i] * fs) + 16;
        linesA[i].resize (n);
        linesB[i].resize (n);
    }

    const int32_t k = stretch;
    const int32_t t = splitCount;
    // The first t stages own k + 1 slots of eight floats, the others k. With k = 4 and t = 20,
    // stage 20 starts at float 8 * 5 * 20 = 800 and the buffer holds 8 * (44 * 4 + 20 * 5) = 2208.
    for (int32_t j = 0; j < stageCount; ++j)
        stageOffset[j] = signalCount * (j < t ? (k + 1) * j : (k + 1) * t + k * (j - t));
    dispersionState.assign ((size_t)(signalCount * ((stageCount - t) * k + t * (k + 1))), 0.0f);

    prepareFilter (hp250, fs, 1, 3, std::min (0.49 * fs, 250.0), 0.7071);
    const double lowPassHz = std::min (0.49 * fs, std::max (1.0, std::min (0.45 * fs, 4500.0)));
    prepareFilter (lp4500a, fs, 2, 4, lowPassHz, 0.5411961);
    prepareFilter (lp4500b, fs, 2, 4, lowPassHz, 1.306563);
    prepareFilter (hp4800, fs, 1, 3, std::min (0.49 * fs, 4800.0), 0.7071);

    chirpC1.resize ((int64_t)std::ceil (0.0139 * fs) + 16);
    chirpD1.resize ((int64_t)std::ceil (0.0139 * fs) + 16);
    chirpC2.resize ((int64_t)std::ceil (0.0153 * fs) + 16);
    chirpD2.resize ((int64_t)std::ceil (0.0153 * fs) + 16);

    glideRate = (float)(1.0 - std::exp (-1.0 / (0.05 * fs)));
    chirpSmooth = (float)(1.0 - std::exp (-twoPi * 6000.0 / fs));
    wetGain = (float)std::pow (10.0, 0.145);
    chirpMix = (float)std::pow (10.0, -0.855);

    const double w = twoPi * std::min (0.45 * fs, 8000.0) / fs;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double cw = std::cos (w);
    lossFilter[0] = (float)((1.0 - cw) / 2.0 / (1.0 + alpha));
    lossFilter[1] = (float)((1.0 - cw) / (1.0 + alpha));
    lossFilter[2] = lossFilter[0];
    lossFilter[3] = (float)(-2.0 * cw / (1.0 + alpha));
    lossFilter[4] = (float)((1.0 - alpha) / (1.0 + alpha));

    // configure keeps the old value when given a non-finite one, so a valid set has to exist
    // before its first call.
    preDelayMs = 10.0;
    lowCutHz = 150.0;
    dampHz = 1100.0;
    decaySeconds = 2.6;
    dispersion = 0.5;
    drive = 0.0;
    pendingSnap = 1;
    configure (EngineParams{}, 2.6, SpringParams{});
    reset();
    // The configure call above cleared the flag; setting it again lets the next configure jump to
    // its values instead of gliding.
    pendingSnap = 1;
}

void Spring::configure (const EngineParams& params, double decay, const SpringParams& springParams) noexcept
{
    const double fs = sampleRate;
    if (std::isfinite (params.preDelayMs))
        preDelayMs = params.preDelayMs;
    if (std::isfinite (params.lowCutHz))
        lowCutHz = params.lowCutHz;
    if (std::isfinite (params.dampHz))
        dampHz = params.dampHz;
    input.configure (preDelayMs, lowCutHz, params.lowCutSlope, pendingSnap != 0);

    if (std::isfinite (decay))
        decaySeconds = decay;
    const double dc = std::clamp (decaySeconds, 0.3, 20.0);

    if (std::isfinite (springParams.drive))
        drive = springParams.drive;
    // The clipper ceiling falls as drive rises: 18 dB (7.94) at drive 0, -6 dB (0.501) at drive 1.
    const double td = std::pow (10.0, (18.0 - 24.0 * std::clamp (drive, 0.0, 1.0)) / 20.0);
    driveGain = (float)td;
    driveInverse = 1.0f / driveGain;

    if (std::isfinite (springParams.dispersion))
        dispersion = springParams.dispersion;
    const double w = 0.6 * std::clamp (dispersion, 0.0, 1.0);

    const bool shelfOn = dampHz < 20000.0;
    const double corner = std::clamp (dampHz, 500.0, 8000.0);

    const double theta = twoPi * 1000.0 / fs;
    const double b0 = lossFilter[0], b1 = lossFilter[1], b2 = lossFilter[2], a1 = lossFilter[3], a2 = lossFilter[4];
    const double ct = std::cos (theta), c2t = std::cos (2.0 * theta);
    const double lossPower = (b0 * b0 + b1 * b1 + b2 * b2 + 2.0 * (b0 * b1 + b1 * b2) * ct + 2.0 * b0 * b2 * c2t) /
                             (1.0 + a1 * a1 + a2 * a2 + 2.0 * (a1 + a1 * a2) * ct + 2.0 * a2 * c2t);
    const double lossDb = 10.0 * std::log10 (lossPower);

    // One trip round a loop crosses two lines and the cascade twice. lineDelay is shortened by the
    // cascade's DC delay, so at 1 kHz just the excess over DC comes on top of the nominal length.
    auto loopDelay = [this, fs] (int i, double c)
    { return 2.0 * (lineMs[i] * 0.001 * fs + dispersionDelay (c, 1000.0) - dispersionDelay (c, 0.0)); };

    for (int i = 0; i < 4; ++i)
    {
        const auto target = (float)std::min (dispersionFactor[i] * w, 0.75);
        if (target != coefTarget[i])
        {
            coefTarget[i] = target;
            gliding = 1;
        }

        const double perPass = 60.0 * loopDelay (i, target) / (fs * dc);
        double d;
        if (shelfOn)
        {
            const double z = std::tan (pi * std::min (0.45 * fs, corner) / fs);
            const double cs = (z - 1.0) / (z + 1.0);
            const double refNyquist = std::pow (10.0, -0.05);
            const double rho =
                std::log10 (firstOrderPower ((z + refNyquist) / (z + 1.0), (z - refNyquist) / (z + 1.0), cs, theta));
            // Uses the coefficients of dispersion 0.5, where w is 0.3, so the shelf depth does not
            // move with the dispersion setting.
            const auto nominal = (float)std::min (0.3 * dispersionFactor[i], 0.75);
            const double nominalPerPass = 60.0 * loopDelay (i, nominal) / (fs * dc);
            // Solves S = 11/9 * (P - S * r), where S is the shelf loss at Nyquist in dB, P the
            // nominal loss per trip and r = -10 * rho, the share of a 1 dB shelf that already
            // shows at 1 kHz. The shelf has gain 1 at DC and gn at Nyquist.
            const double gn =
                std::pow (10.0, -(nominalPerPass) / (1.0 - (110.0 / 9.0) * rho) * 1.2222222222222223 / 20.0);
            shelfA[i] = (float)((z + gn) / (z + 1.0));
            shelfB[i] = (float)((z - gn) / (z + 1.0));
            shelfC[i] = (float)cs;
            const double shelfDb = 10.0 * std::log10 (firstOrderPower (shelfA[i], shelfB[i], shelfC[i], theta));
            // shelfDb and lossDb are negative, so the line gain supplies just what the filters
            // have not taken. The floor of 0.001 dB keeps that gain below 1 when they take more
            // than the target.
            d = std::max (0.001, perPass + shelfDb + lossDb);
        }
        else
        {
            shelfA[i] = 1.0f;
            shelfB[i] = 0.0f;
            shelfC[i] = 0.0f;
            d = std::max (0.001, perPass + lossDb);
        }
        lineGain[i] = (float)std::pow (10.0, -d / 20.0);
    }

    if (pendingSnap)
        snapDispersion();

    // Each of the eight chirp allpasses has coefficient -0.5 and delays DC by 3 samples. c7 is the
    // cascade's delay at 7 kHz minus those 24 samples: -14.6 at a 48 kHz rate.
    const double b0Delay = 0.75 / (1.0 - 1.0 + 0.25);
    const double c7 = 8.0 * (0.75 / (1.0 - std::cos (twoPi * 7000.0 / fs) + 0.25) - b0Delay);
    // One gain per round trip of two delays, set for 60 dB in half the decay time at 7 kHz. At 48
    // kHz and 2.6 s the first loop needs 2 * (667.2 - 14.6) * 60 / 62400 = 1.25 dB.
    auto chirpGain = [&] (double d) { return (float)std::pow (10.0, (c7 + d) * 2.0 * -60.0 / (fs * dc * 0.5) / 20.0); };
    const double d1 = 0.0139 * fs, d2 = 0.0153 * fs;
    chirpGain1 = chirpGain (d1);
    chirpDelay1 = d1 - 8.0 * b0Delay;
    chirpGain2 = chirpGain (d2);
    chirpDelay2 = d2 - 8.0 * b0Delay;

    pendingSnap = 0;
}

void Spring::snapDispersion() noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        coef[i] = coefTarget[i];
        coefSqrt[i] = std::sqrt (1.0f - coef[i] * coef[i]);
        lineDelay[i] = lineSeconds[i] * sampleRate - dispersionDelay (coef[i], 0.0) - 3.0;
        delayComp[i] = 1.0f;
    }
    gliding = 0;
}

void Spring::glideDispersion() noexcept
{
    const double units = (double)(stageCount - splitCount) * stretch + (double)splitCount * (stretch + 1);
    bool allThere = true;
    for (int i = 0; i < 4; ++i)
    {
        float c = coef[i] + (coefTarget[i] - coef[i]) * glideRate;
        // Near the target a float step can round away to nothing, so the rest is closed in one
        // jump, still subject to the 0.01 sample limit below.
        if (c == coef[i] || std::abs (coefTarget[i] - c) < 1.0e-6f)
            c = coefTarget[i];

        const double m = lineMs[i] * 0.001 * sampleRate;
        double h = m - dispersionDelay (c, 0.0) - 3.0;
        const double old = lineDelay[i];
        if (std::abs (h - old) > 0.01)
        {
            const double target = h > old ? old + 0.01 : old - 0.01;
            // Inverts the cascade's DC delay, units * (1 - c) / (1 + c), to find the coefficient
            // whose line delay has moved by 0.01 samples.
            const double perUnit = (m - 3.0 - target) / units;
            c = (float)((1.0 - perUnit) / (1.0 + perUnit));
            h = m - dispersionDelay (c, 0.0) - 3.0;
        }
        // A full 0.01 step scales the line output by sqrt(0.99) = 0.995; a resting line gets 1.
        delayComp[i] = (float)std::sqrt (1.0 - std::min (std::abs (h - old), 1.0));
        coef[i] = c;
        coefSqrt[i] = std::sqrt (1.0f - c * c);
        lineDelay[i] = h;
        if (c != coefTarget[i])
            allThere = false;
    }
    if (allThere)
        gliding = 0;
}

void Spring::runDispersion (const float* x, float* y) noexcept
{
    double c[signalCount], s[signalCount];
    for (int n = 0; n < signalCount; ++n)
    {
        c[n] = coef[n & 3];
        s[n] = coefSqrt[n & 3];
    }

    const int32_t t = splitCount;
    const int32_t slotNext = signalCount * phaseNext;
    const int32_t slotK = signalCount * phaseK;
    float* const state = dispersionState.data();
    // The 64 stages run as four groups of 16. Going from last to first, each group reads the row
    // its predecessor wrote in the previous call, before that row is overwritten; this adds 3
    // samples of delay.
    for (int g = 3; g >= 0; --g)
    {
        const float* in = g == 0 ? x : pipeline[g - 1];
        double v[signalCount];
        for (int n = 0; n < signalCount; ++n)
            v[n] = in[n];

        for (int j = 16 * g; j < 16 * g + 16; ++j)
        {
            float* slot = state + stageOffset[j] + (j < t ? slotNext : slotK);
            for (int n = 0; n < signalCount; ++n)
            {
                const double z = slot[n];
                // As c^2 + s^2 = 1, the step is orthogonal and keeps the energy of v and z even
                // while the coefficient glides. A slot is read, then overwritten, so its value is
                // k or k + 1 calls old.
                slot[n] = guard (s[n] * v[n] - c[n] * z);
                v[n] = c[n] * v[n] + s[n] * z;
            }
        }

        float* out = g < 3 ? pipeline[g] : y;
        for (int n = 0; n < signalCount; ++n)
        {
            const auto f = (float)v[n];
            out[n] = std::abs (f) < FLT_MIN ? 0.0f : f;
        }
    }
    phaseK = (phaseK + 1) % stretch;
    phaseNext = (phaseNext + 1) % (stretch + 1);
}

// Two delays in a ring: c feeds d through chainC, and d returns to c through chainD with gain and
// new input applied. Both reads come before the pushes.
float Spring::runChirpLoop (kestrune::DelayRing& c, kestrune::DelayRing& d, float* chainC, float* chainD, double delay,
                            float gain, float in, float& smoothed) noexcept
{
    double u = kestrune::cubicRead (c, delay);
    double v = kestrune::cubicRead (d, delay);
    for (int k = 0; k < 8; ++k)
    {
        const double su = chainC[k];
        const float nu = guard (u + 0.5 * su);
        u = su - 0.5 * nu;
        chainC[k] = nu;

        const double sv = chainD[k];
        const float nv = guard (v + 0.5 * sv);
        v = sv - 0.5 * nv;
        chainD[k] = nv;
    }
    d.push (flush (u));
    c.push (flush (v * gain + in));
    smoothed = flush (smoothed + (u - smoothed) * chirpSmooth);
    return smoothed;
}

void Spring::processSample (float inL, float inR, float& outL, float& outR) noexcept
{
    auto clean = [] (float v) { return std::isfinite (v) ? std::clamp (v, -8.0f, 8.0f) : 0.0f; };
    const float m = input.process (clean (inL), clean (inR));

    // Rational tanh: slope 1 near 0, and at h = 3 the value is 3 * 36 / 108 = 1, so quiet input
    // passes almost unchanged and the ceiling is driveGain.
    const float h = std::clamp (m * driveInverse, -3.0f, 3.0f);
    const float y = h * (h * h + 27.0f) / (9.0f * h * h + 27.0f) * driveGain;
    const auto a = (float)hp250.processSample (0, y);

    const bool wasGliding = gliding != 0;
    if (wasGliding)
        glideDispersion();

    float x[signalCount], yd[signalCount];
    for (int i = 0; i < 4; ++i)
    {
        x[i] = kestrune::cubicRead (linesA[i], lineDelay[i]);
        x[i + 4] = kestrune::cubicRead (linesB[i], lineDelay[i]);
        if (wasGliding)
        {
            x[i] *= delayComp[i];
            x[i + 4] *= delayComp[i];
        }
    }
    runDispersion (x, yd);

    double wetL = 0.0, wetR = 0.0;
    double r[4];
    const double b0 = lossFilter[0], b1 = lossFilter[1], b2 = lossFilter[2], a1 = lossFilter[3], a2 = lossFilter[4];
    for (int i = 0; i < 4; ++i)
    {
        wetL += (double)yd[i] * leftTap[i];
        wetR += (double)yd[i] * rightTap[i];
        linesB[i].push (flush (yd[i]));

        const double v = yd[i + 4];
        const double lp = b0 * v + lossState1[i];
        lossState1[i] = guard (b1 * v - a1 * lp + lossState2[i]);
        lossState2[i] = guard (b2 * v - a2 * lp);
        const double f = shelfA[i] * lp + shelfState[i];
        shelfState[i] = guard (shelfB[i] * lp - shelfC[i] * f);
        r[i] = f * lineGain[i];
    }

    constexpr double c = 0.921060979, s = 0.389418334;
    const double r0 = r[0] * c - r[2] * s;
    const double q = r[2] * c + r[0] * s;
    const double r1 = r[1] * c - q * s;
    const double r2 = r[1] * s + q * c;
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    for (int j = 0; j < 4; ++j)
        linesA[j].push (flush ((double)a * inputSign[j] + r[j]));

    const auto e = (float)hp4800.processSample (0, y);
    const float chirp1 =
        runChirpLoop (chirpC1, chirpD1, chirpChain1, chirpChain2, chirpDelay1, chirpGain1, e, chirpOut1);
    const float chirp2 =
        runChirpLoop (chirpC2, chirpD2, chirpChain3, chirpChain4, chirpDelay2, chirpGain2, -e, chirpOut2);

    const auto lowL = (float)lp4500b.processSample (0, (float)lp4500a.processSample (0, (float)wetL));
    const auto lowR = (float)lp4500b.processSample (1, (float)lp4500a.processSample (1, (float)wetR));
    outL = flush ((double)wetGain * lowL + (double)chirpMix * chirp1);
    outR = flush ((double)wetGain * lowR + (double)chirpMix * chirp2);
}

void Spring::process (const float* inL, const float* inR, float* outL, float* outR, int32_t numSamples) noexcept
{
    for (int32_t i = 0; i < numSamples; ++i)
    {
        float l, r;
        processSample (inL[i], inR[i], l, r);
        outL[i] = l;
        outR[i] = r;
        // Counts across calls, so the interval is 64 samples whatever the block size.
        if (++scrubCounter >= 64)
        {
            scrubCounter = 0;
            kestrune::flushFilterState (hp250);
            kestrune::flushFilterState (lp4500a);
            kestrune::flushFilterState (lp4500b);
            kestrune::flushFilterState (hp4800);
            input.scrubFilters();
        }
    }
}

void Spring::reset() noexcept
{
    input.reset();
    scrubCounter = 0;
    snapDispersion();
    for (int i = 0; i < 4; ++i)
    {
        linesA[i].clear();
        linesB[i].clear();
        lossState1[i] = lossState2[i] = shelfState[i] = 0.0f;
    }
    std::fill (dispersionState.begin(), dispersionState.end(), 0.0f);
    phaseK = phaseNext = 0;
    for (auto& row : pipeline)
        std::fill (std::begin (row), std::end (row), 0.0f);
    chirpC1.clear();
    chirpC2.clear();
    chirpD1.clear();
    chirpD2.clear();
    chirpOut1 = chirpOut2 = 0.0f;
    for (auto* chain : { chirpChain1, chirpChain2, chirpChain3, chirpChain4 })
        std::fill (chain, chain + 8, 0.0f);
    kestrune::resetFilterBank (hp250);
    kestrune::resetFilterBank (lp4500a);
    kestrune::resetFilterBank (lp4500b);
    kestrune::resetFilterBank (hp4800);
}

} // namespace marrowind::space::engines
