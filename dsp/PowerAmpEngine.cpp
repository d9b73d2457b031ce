// Power-amp engine set-up, parameter targets and the per-chunk signal path.
#include "dsp/PowerAmpEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <immintrin.h>

namespace kestrune::dsp
{
namespace
{

// Turns a block into power-amp sound in a fixed chain: input filters, drive gain and supply sag,
// upsampling, the saturating feedback loop, a DC-blocking high-pass, downsampling, the remaining
// tone filters and the output gain. setParameters only sets targets; process glides towards them,
// partly once per call and partly on a control tick every 16 base-rate samples, whose phase is
// kept between calls. The sag stage leaves per-sample gains that the loop reads later in the same
// call. prepare must come first, and setActiveChannels before process when the channel count
// changes.
constexpr double pi = 3.14159265358979323846;

// NaN and infinities take the fallback, not the nearest bound: an infinite gain in dB becomes 0,
// not 200.
float clampOr (float value, float fallback, float lo, float hi) noexcept
{
    return std::clamp (std::isfinite (value) ? value : fallback, lo, hi);
}

float sanitise (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}

// NaN becomes 0; everything else, infinities included, is limited to +-1e6.
float clampSample (float v) noexcept
{
    return std::isnan (v) ? 0.0f : std::clamp (v, -1.0e6f, 1.0e6f);
}

// Recursive states fading towards zero would end up as denormal numbers, which are slow to compute
// with, so tiny values become 0. A non-finite state is cleared too, which lets the recursion
// recover.
float flushTiny (float v) noexcept
{
    return (! std::isfinite (v) || std::abs (v) < 1.0e-30f) ? 0.0f : v;
}

} // namespace

PowerAmpEngine::PowerAmpEngine()
{
    ampModelDefaults (voicing);
}

void PowerAmpEngine::prepare (double fs, int maximumChunk, int oversamplingFactor, int taps)
{
    sampleRate = fs;
    maxBlock = std::max (1, maximumChunk);
    factor = std::clamp (oversamplingFactor, 2, 32);
    tapsPerPhase = std::clamp (taps, 4, 1024);
    oversampler.setup (factor, 2, tapsPerPhase);
    for (auto& buffer : osChannel)
        buffer.assign ((size_t)factor * (size_t)maxBlock, 0.0f);

    const double osRate = factor * fs;
    // Pole of a 10 Hz high-pass at the oversampled rate: for 48 kHz times 16 it is exp(-62.83 /
    // 768000), about 0.99992.
    dcPole = osRate > 0.0 ? std::exp (-2.0 * pi * 10.0 / osRate) : 0.0;
    sagFollower.rate = (std::isfinite (fs) && fs > 0.0) ? fs : 48000.0;
    compressionFollower.rate = (std::isfinite (osRate) && osRate > 0.0) ? osRate : 0.0;
    compressionFollower.attackMs = -1.0f;
    compressionFollower.releaseMs = -1.0f;

    bellFilter.sampleRate = fs;
    bellFilter.channels = 2;
    resetFilterBank (bellFilter);

    sagGain.assign ((size_t)maxBlock, 1.0f);
    sagDrive.assign ((size_t)maxBlock, 1.0f);
    gridFactor.assign ((size_t)maxBlock, 1.0f);

    // A 25 ms time constant taken in steps of 16 samples: at 48 kHz 1 - exp(-16 / 1200), about
    // 0.0132. Without a usable rate it is 1 and values jump to their targets.
    controlCoeff = (std::isfinite (fs) && fs > 0.0) ? 1.0f - std::exp (-16.0f / (0.025f * (float)fs)) : 1.0f;
    controlPhase = 0;

    std::fill (std::begin (slotActive), std::end (slotActive), uint8_t{ 0 });
    trimGain = trimTarget = 1.0f;
    trimStep = 0.0f;

    reset();
    // The next process call then takes the targets at once. reset leaves this flag alone, so after
    // a plain reset the gliding gains continue from where they were.
    initialised = 0;
}

void PowerAmpEngine::reset() noexcept
{
    oversampler.clearHistory();
    std::fill (std::begin (dcState), std::end (dcState), 0.0);
    sagFollower.level = 0.0f;
    compressionFollower.level = 0.0f;
    compActive = 0;
    std::fill (std::begin (feedbackState), std::end (feedbackState), 0.0f);
    // The carried values were computed from the states just cleared, so they must go as well.
    loopCarried = 0;
    resetFilterBank (bellFilter);
    for (auto& b : biquads)
    {
        b.settle();
        b.clearState();
    }
    trimGain = trimTarget;
    trimStep = 0.0f;
    activeChannels = 0;
}

// Clears only the channels that drop out: going from 2 to 1 wipes channel 1, so a later return to
// 2 starts it from silence and not from old audio.
void PowerAmpEngine::setActiveChannels (int count) noexcept
{
    count = std::clamp (count, 0, 2);
    for (int ch = count; ch < activeChannels; ++ch)
    {
        oversampler.clearChannel (ch);
        dcState[ch] = dcState[2 + ch] = 0.0;
        feedbackState[ch] = feedbackState[2 + ch] = 0.0f;
        loopCarried = 0;
        bellFilter.ic1[ch] = bellFilter.ic2[ch] = 0.0f;
        for (auto& b : biquads)
            b.clearChannel (ch);
    }
    activeChannels = count;
}

// Writes clamped targets and leaves the gliding to process, so it can be called before every
// piece. The voicing block is the exception: it is replaced at once, and the follower times with
// it.
void PowerAmpEngine::setParameters (const AmpControls& b, const AmpVoicing& v) noexcept
{
    voicing = v;
    const float inDb = clampOr (b.inputGainDb, 0.0f, -200.0f, 200.0f);
    const float scale = clampOr (v.driveScale, 1.0f, -1000.0f, 1000.0f);
    inputGainTarget = std::pow (10.0f, inDb / 20.0f) * scale;
    outputGainTarget = std::pow (10.0f, clampOr (b.outputGainDb, 0.0f, -200.0f, 200.0f) / 20.0f);
    compAmountTarget = clampOr (v.compression, 0.0f, 0.0f, 100.0f);
    feedbackFreqTarget = clampOr (v.feedbackHz, 0.0f, 0.0f, 20000.0f);
    sagDepthTarget = clampOr (v.sagDepth, 0.0f, 0.0f, 0.9f);
    gridExponentTarget = clampOr (v.gridExponent, 0.0f, 0.0f, 1.0f);

    // Stored as log2 so that smoothing moves in octaves: halfway from 100 to 400 Hz is 200 Hz. The
    // clamped value is returned in Hz. The slot must have a frequency entry, as a layout position
    // of -1 would index before the array; the Q and gain setters have the same condition.
    const auto setFreq = [this] (int slot, float hz, float fallback)
    {
        const float clamped = clampOr (hz, fallback, 10.0f, 20000.0f);
        toneTargets[layout[slot].freq] = std::log2 (clamped);
        return clamped;
    };
    const auto setGain = [this] (int slot, float db, float lo, float hi)
    {
        const float clamped = clampOr (db, 0.0f, lo, hi);
        toneTargets[layout[slot].gain] = clamped;
        return clamped;
    };
    const auto setQ = [this] (int slot, float q, float fallback)
    {
        const float clamped = clampOr (q, fallback, 0.1f, 10.0f);
        toneTargets[layout[slot].q] = std::log2 (clamped);
        return clamped;
    };
    constexpr float butterworthQ = 0.70710677f;

    setFreq (outputShelf, b.resonanceHz, 100.0f);
    setGain (outputShelf, b.resonanceDb, -24.0f, 24.0f);
    setQ (outputShelf, b.resonanceQ, butterworthQ);
    setFreq (outputPresencePeak, b.presencePostHz, 900.0f);
    setGain (outputPresencePeak, b.presencePostDb, -24.0f, 24.0f);
    setQ (outputPresencePeak, b.presencePostQ, 0.5f);
    setGain (outputTrim, b.trimDb, -24.0f, 24.0f);
    setFreq (inputTightShelf, b.tightCutHz, 30.0f);
    setGain (inputTightShelf, b.tightCutDb, -48.0f, 0.0f);
    setFreq (inputPresencePeak, b.presencePreHz, 1000.0f);
    setGain (inputPresencePeak, b.presencePreDb, -24.0f, 24.0f);
    setQ (inputPresencePeak, b.presencePreQ, butterworthQ);
    setFreq (inputDepthPeak, b.depthPreHz, 100.0f);
    setGain (inputDepthPeak, b.depthPreDb, -24.0f, 24.0f);
    setQ (inputDepthPeak, b.depthPreQ, butterworthQ);
    setFreq (outputTightShelf, b.tightRestoreHz, 100.0f);
    setGain (outputTightShelf, b.tightRestoreDb, -24.0f, 24.0f);
    setFreq (outputDepthPeak, b.depthPostHz, 100.0f);
    setGain (outputDepthPeak, b.depthPostDb, -24.0f, 24.0f);
    setQ (outputDepthPeak, b.depthPostQ, butterworthQ);

    toneHz[0] = setFreq (voicingShelf, v.voicingShelfHz, 120.0f);
    toneHz[1] = setGain (voicingShelf, v.voicingShelfDb, -24.0f, 24.0f);
    toneHz[2] = setFreq (voicingPeak, v.voicingPeakHz, 3000.0f);
    toneHz[3] = setGain (voicingPeak, v.voicingPeakDb, -24.0f, 24.0f);
    toneHz[4] = setQ (voicingPeak, v.voicingPeakQ, 1.0f);
    toneHz[5] = setFreq (voicingBell, v.bellHz, 500.0f);
    toneHz[6] = setGain (voicingBell, v.bellDb, -24.0f, 24.0f);
    toneHz[7] = setQ (voicingBell, v.bellQ, 0.7f);
}

// The cutoff is capped at 0.45 of the rate because the tangent grows without bound towards 0.5. At
// 768 kHz, 1000 Hz gives 2 x tan(0.00409), about 0.0082. A zero, negative or NaN frequency gives
// 0, and the integrator stands still.
float PowerAmpEngine::feedbackCoefficient (float freq) const noexcept
{
    const double r = factor * sampleRate;
    if (! std::isfinite (r) || r <= 0.0 || ! (freq > 0.0f))
        return 0.0f;
    return (float)(2.0 * std::tan (pi * std::min ((double)freq, 0.45 * r) / r));
}

void PowerAmpEngine::process (float* const* channels, int numChannels, int n) noexcept
{
    numChannels = std::min (numChannels, 2);
    if (n < 1 || numChannels < 1 || channels == nullptr)
        return;
    // The work buffers hold maxBlock samples, and the rest of a longer block would stay
    // unprocessed, so callers have to split it.
    n = std::min (n, maxBlock);

    // The 25 ms time constant again, now over the whole call: 480 samples at 48 kHz give 1 -
    // exp(-0.4), about 0.33. The first call uses 1 and lands on the targets.
    const float c = (initialised != 0 && sampleRate > 0.0) ? (float)(1.0 - std::exp (-n / (0.025 * sampleRate))) : 1.0f;
    smooth (inputGain, inputGainTarget, c);
    smooth (outputGain, outputGainTarget, c);

    if (initialised == 0)
    {
        copyToneTargetsToCurrents();
        compAmountStart = compAmount = compAmountTarget;
        sagDepth = sagDepthTarget;
        gridExponent = gridExponentTarget;
        feedbackFreq = feedbackFreqTarget;
        feedbackCoeffStart = feedbackCoeff = feedbackCoefficient (feedbackFreq);
    }

    const int p0 = controlPhase;
    if (initialised == 0)
    {
        // Makes both ends of the gain ramps equal, so the first call does not sweep up from an old
        // gain.
        lastInputGain = inputGain;
        lastOutputGain = outputGain;
        initialised = 1;
    }

    // A non-finite sample would otherwise poison the input filters for the rest of the chunk.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            channels[ch][i] = sanitise (channels[ch][i]);

    processInputFilters (channels, numChannels, n, p0);
    inputGainAndSag (channels, numChannels, n, p0);
    lastInputGain = inputGain;

    float* os[2] = { osChannel[0].data(), osChannel[1].data() };
    oversampler.upsample (channels, numChannels, n, os);
    saturate (numChannels, n, p0);
    couplingHighPass (numChannels, n);
    oversampler.downsample (os, numChannels, n, channels);

    processBell (channels, numChannels, n, p0);
    processMidFilters (channels, numChannels, n, p0);
    processOutputFilters (channels, numChannels, n, p0);
    // The stages that take p0 have their control ticks on the same samples. With p0 = 10 and n =
    // 100 the next call starts at 110 % 16 = 14, two samples before a tick.
    controlPhase = (p0 + n) % 16;

    const float invN = 1.0f / (float)n;
    for (int i = 0; i < n; ++i)
    {
        // Because of i + 1 the last sample reaches the new gain, and the next call's ramp
        // continues from there without a step.
        const float h = lastOutputGain + (float)(i + 1) * invN * (outputGain - lastOutputGain);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = clampSample (channels[ch][i] * h);
    }
    lastOutputGain = outputGain;

    sagFollower.level = flushTiny (sagFollower.level);
    cleanUpToneStates();
}

// Applies the drive gain and derives the sag from the louder channel, so both channels sag alike
// and the stereo balance holds. The sag itself is not applied to the audio here, only stored per
// base-rate sample for the loop.
void PowerAmpEngine::inputGainAndSag (float* const* channels, int numChannels, int n, int phase) noexcept
{
    const float invN = 1.0f / (float)n;
    int p = phase;
    for (int i = 0; i < n; ++i)
    {
        const float g = lastInputGain + (float)(i + 1) * invN * (inputGain - lastInputGain);
        if (p == 0)
        {
            smooth (sagDepth, sagDepthTarget, controlCoeff);
            smooth (gridExponent, gridExponentTarget, controlCoeff);
            sagFollower.configure (1.0f, voicing.sagAttackMs, voicing.sagReleaseMs, sagDepth);
        }

        float peak = 0.0f;
        float v[2] = { 0.0f, 0.0f };
        for (int ch = 0; ch < numChannels; ++ch)
        {
            v[ch] = sanitise (channels[ch][i]) * g;
            peak = std::max (peak, std::min (std::abs (v[ch]), 1.0e6f));
        }

        const float e = sagFollower.level;
        // Uses the level from before this sample, so a peak takes effect one sample later.
        const float s = sagFollower.depth * sagFollower.amount * std::min (1.0f, e);
        // Maps the peak into 0 to 1: 1 gives 0.5, 3 gives 0.75. Without the 1e6 limit above, an
        // infinite peak would give NaN here.
        const float target = peak / (peak + 1.0f);
        sagFollower.level = e + (target - e) * (target > e ? sagFollower.attack : sagFollower.release);

        // The floor of 0.2 keeps the logarithm and the division below finite.
        const float ceiling = std::max (1.0f - s, 0.2f);
        sagGain[(size_t)i] = ceiling;
        gridFactor[(size_t)i] = gridExponent == 0.0f ? 1.0f : std::exp (std::log (ceiling) * gridExponent);
        // The loop multiplies its output by sagGain, so dividing the drive by it leaves just
        // gridFactor as the gain for small signals. A ceiling of 0.25 with an exponent of 0.5
        // gives gridFactor 0.5 and drive 2.
        sagDrive[(size_t)i] = gridFactor[(size_t)i] / sagGain[(size_t)i];

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = clampSample (v[ch]);
        p = p == 15 ? 0 : p + 1;
    }
}

// The loop's per-sample arithmetic on the two channels in lanes 0 and 1 of one register (lane 1 idle for
// mono). Branch-free: the selects of the root's two forms, its sign and the NaN guard are masks.
namespace loop
{

inline __m128 blend (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
}

// The saturator's output magnitude for drive a, with the loop scaled through by D = 1 / hc:
// S x D = D + Ggf (Ggf = G x gf), so the compression gain's division stays off the path to the square root.
inline __m128 root (__m128 a, float D, float Ggf) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    // The operand order matters: this instruction returns its second operand when either one is
    // NaN.
    a = _mm_max_ps (a, zero); // not above 0 (NaN included): 0
    const __m128 aD = _mm_mul_ps (a, _mm_set1_ps (D));
    const __m128 twoAD = _mm_add_ps (aD, aD);
    const __m128 dD = _mm_sub_ps (_mm_set1_ps (D + Ggf), aD);
    const __m128 rD = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (dD, dD), _mm_mul_ps (a, _mm_set1_ps (4.0f * D * D))));
    // y = 2a / (r + d) for d >= 0, else (r - d) / 2; z = y / (1 + y) in one division.
    const __m128 positive = _mm_cmpge_ps (dD, zero);
    // Both forms solve y (y + S) = a (1 + y). Each is used where it adds terms of equal sign,
    // since the other would subtract nearly equal numbers and lose precision. With a = 3, D = 1,
    // Ggf = 0: d = -2, r = 4, z = 6 / 8 = 0.75, which is a / (1 + a) as expected without feedback.
    const __m128 num = blend (positive, twoAD, _mm_sub_ps (rD, dD));
    const __m128 rest = blend (positive, _mm_add_ps (dD, twoAD), _mm_sub_ps (_mm_set1_ps (D + D), dD));
    return _mm_div_ps (num, _mm_add_ps (rD, rest));
}

// Per-channel values v[0], v[1] into lanes 0 and 1 (lane 1 zero for mono), and back.
template <size_t NC> inline __m128 lanes (const float* v) noexcept
{
    return _mm_setr_ps (v[0], NC > 1 ? v[1] : 0.0f, 0.0f, 0.0f);
}

// Writes NC values only, so a mono call leaves the second channel's entry as it was.
template <size_t NC> inline void store (float* v, __m128 x) noexcept
{
    alignas (16) float all[4];
    _mm_store_ps (all, x);
    for (size_t ch = 0; ch < NC; ++ch)
        v[ch] = all[ch];
}

} // namespace loop

// Runs the same root with D = 1. For a = 2, S = 3: d = 1, r = 3, z = 4 / 8 = 0.5. Check: y = z /
// (1 - z) = 1 equals a - (S - 1) z = 1.
float PowerAmpEngine::solveLoop (float a, float S) noexcept
{
    return _mm_cvtss_f32 (loop::root (_mm_set_ss (a), 1.0f, S - 1.0f));
}

// One control period [s, e) of the saturating loop for NC channels, its state in registers.
//
// Two recurrences run through every oversampled sample: the feedback integrator and the compression level. Both are
// rearranged so that little more than the root's square root and division lies between one sample's output and the
// next. The drive is w = (x - share) - ((G_prev + G) x scale_prev) x z_prev, with share = integrator + G_prev x
// previous of the sample before and previous = z_prev x scale_prev: the value of x - integrator - G x previous,
// formed off the path. The next divisor 1 + amount x level comes from the output peak with one multiply-add. The
// integrator and the level themselves are accumulated as before.
template <size_t NC>
void PowerAmpEngine::saturatePeriod (int s, int e, int q, bool comp, bool compRamp, bool fbRamp) noexcept
{
    const int L = factor;
    const float invPeriod = 1.0f / (float)(16 * L);
    auto& follower = compressionFollower;
    __m128 integrator = loop::lanes<NC> (feedbackState);
    __m128 previous = loop::lanes<NC> (feedbackState + 2);
    float* x0 = osChannel[0].data() + (size_t)s * (size_t)L;
    float* x1 = osChannel[NC > 1 ? 1 : 0].data() + (size_t)s * (size_t)L;
    const __m128 zero = _mm_setzero_ps();
    const __m128 signBit = _mm_set1_ps (-0.0f);
    float level = follower.level;
    const float G0 = 0.5f * feedbackCoeff;
    // Picks up the ramps where the period was cut: with a factor of 4, q = 5 starts at step 21 of
    // 64. The + 1 lets the period's last sample reach u = 1.
    int step = q * L + 1;

    // Without a carry (first sample, a state changed from outside) share = integrator and G_prev = 0 give w exactly
    // as the plain formula does.
    const bool carried = loopCarried != 0 && std::equal (feedbackState, feedbackState + 4, loopCarriedFor);
    __m128 share = carried ? loop::lanes<NC> (loopShare) : integrator;
    float previousGain = carried ? loopGain : 0.0f;
    // previous output = previousZ x outScale; without a carry previousZ = previous and outScale = 1 (exact).
    __m128 previousZ = carried ? loop::lanes<NC> (loopZ) : previous;
    float outScale = carried ? loopOutScale : 1.0f;
    float D = 1.0f;
    if (comp)
        D = (loopCarried != 0 && level == loopDivisorFor[0] && follower.amount == loopDivisorFor[1])
                ? loopDivisor
                : level * follower.amount + 1.0f;

    for (int j = s; j < e; ++j)
    {
        const float sg = sagGain[(size_t)j], gf = gridFactor[(size_t)j];
        const __m128 sd = _mm_set1_ps (sagDrive[(size_t)j]);
        for (int i = 0; i < L; ++i, ++step)
        {
            const float u = (float)step * invPeriod;
            if (compRamp)
            {
                follower.setAmount (compAmountStart + (compAmount - compAmountStart) * u);
                follower.setTimes (voicing.compressionAttackMs, voicing.compressionReleaseMs);
                // The divisor predicted after the last sample was formed with the old amount.
                D = level * follower.amount + 1.0f;
            }

            const float G = fbRamp ? 0.5f * (feedbackCoeffStart + (feedbackCoeff - feedbackCoeffStart) * u) : G0;
            const __m128 gain = _mm_set1_ps (G);

            const __m128 x =
                NC > 1 ? _mm_unpacklo_ps (_mm_load_ss (x0 + i), _mm_load_ss (x1 + i)) : _mm_load_ss (x0 + i);
            const __m128 w =
                _mm_sub_ps (_mm_sub_ps (x, share), _mm_mul_ps (_mm_set1_ps ((previousGain + G) * outScale), previousZ));
            // sagDrive divides by the sag gain and the output multiplies by it, so it cancels
            // around the loop. What is left is G x gridFactor, which root relates to D.
            const __m128 magnitude = loop::root (_mm_mul_ps (_mm_andnot_ps (signBit, w), sd), D, G * gf);
            const __m128 z = _mm_xor_ps (magnitude, _mm_and_ps (_mm_cmplt_ps (w, zero), signBit));
            outScale = comp ? sg * (1.0f / D) : sg;
            const __m128 o = _mm_mul_ps (z, _mm_set1_ps (outScale));
            previousZ = z;
            // Needs integrator and previous as they were before this sample, so it must stay ahead
            // of the two updates below.
            share = _mm_add_ps (integrator, _mm_mul_ps (gain, previous));
            integrator = _mm_add_ps (integrator, _mm_mul_ps (gain, _mm_add_ps (previous, o)));
            previous = o;
            previousGain = G;
            _mm_store_ss (x0 + i, o);
            if constexpr (NC > 1)
                _mm_store_ss (x1 + i, _mm_shuffle_ps (o, o, _MM_SHUFFLE (1, 1, 1, 1)));

            if (comp)
            {
                // peak = max over channels of |z| x sg; the next divisor 1 + amount x (level + (peak - level) x c).
                const float top = _mm_cvtss_f32 (
                    _mm_max_ss (magnitude, _mm_shuffle_ps (magnitude, magnitude, _MM_SHUFFLE (1, 1, 1, 1))));
                // Taken after the sag gain but before the compression divisor. The louder channel
                // sets it for both, and in mono the idle lane is 0.
                const float peak = top * sg;
                const bool rising = peak > level;
                const float c = rising ? follower.attack : follower.release;
                const float amount = follower.amount;
                // Must come before level is updated. Level 0.2, peak 0.6 with sg = 1, c = 0.5 and
                // amount 2 give 1 + 0.2 + 0.6 = 1.8, equal to 1 + 2 x 0.4 with the new level.
                D = (1.0f + amount * (1.0f - c) * level) + (amount * c * sg) * top;
                level += (peak - level) * c;
            }
        }
        x0 += L;
        x1 += L;
    }

    follower.level = level;
    loop::store<NC> (feedbackState, integrator);
    loop::store<NC> (feedbackState + 2, previous);
    loop::store<NC> (loopShare, share);
    loop::store<NC> (loopZ, previousZ);
    loopGain = previousGain;
    loopOutScale = outScale;
    loopDivisor = D;
    // NaN equals nothing, so a divisor from a period without compression is not reused when
    // compression starts.
    loopDivisorFor[0] = comp ? level : std::numeric_limits<float>::quiet_NaN();
    loopDivisorFor[1] = follower.amount;
    std::copy (feedbackState, feedbackState + 4, loopCarriedFor);
    loopCarried = 1;
}

// Cuts the call at control ticks: phase 14 and n = 40 give [0, 2), [2, 18), [18, 34) and [34, 40).
// An unfinished period goes on in the next call, with its ramp ends kept in the members.
void PowerAmpEngine::saturate (int numChannels, int n, int phase) noexcept
{
    auto& follower = compressionFollower;
    bool anyComp = false;

    for (int s = 0; s < n;)
    {
        const int q = (s + phase) % 16;
        if (q == 0)
        {
            // The old end of each ramp becomes the new start before smoothing moves the end, so
            // the values join up from period to period.
            compAmountStart = compAmount;
            feedbackCoeffStart = feedbackCoeff;
            smooth (compAmount, compAmountTarget, controlCoeff);
            smooth (feedbackFreq, feedbackFreqTarget, controlCoeff);
            feedbackCoeff = feedbackCoefficient (feedbackFreq);
        }
        const int e = std::min (s - q + 16, n);

        const bool comp = compAmountStart > 0.0f || compAmount > 0.0f;
        // Clears the level once when compression stops, so that a later return does not begin with
        // an old peak.
        if (compActive != 0 && ! comp)
            follower.level = 0.0f;
        compActive = comp ? 1 : 0;
        anyComp = anyComp || comp;
        const bool compRamp = compAmountStart != compAmount;
        if (comp)
            follower.configure (compAmount, voicing.compressionAttackMs, voicing.compressionReleaseMs);
        const bool fbRamp = feedbackCoeffStart != feedbackCoeff;

        if (numChannels >= 2)
            saturatePeriod<2> (s, e, q, comp, compRamp, fbRamp);
        else
            saturatePeriod<1> (s, e, q, comp, compRamp, fbRamp);
        s = e;
    }

    if (anyComp)
        follower.level = flushTiny (follower.level);
    // If this changes a state, it no longer matches loopCarriedFor, and the next period starts
    // from the plain formula.
    for (auto& v : feedbackState)
        v = flushTiny (v);
}

// Each output is the pole times the last output plus the change in input, so at 768 kHz a step
// from 0 to 1 gives 1, 0.99992, 0.99984 and on down to zero. The states are double because float
// is coarse for a pole this close to 1.
void PowerAmpEngine::couplingHighPass (int numChannels, int n) noexcept
{
    const int total = n * factor;
    // Applied to the states after the loop, so a non-finite value does not carry over into the
    // next call.
    const auto clean = [] (double v) { return (! std::isfinite (v) || std::abs (v) <= 1.0e-30) ? 0.0 : v; };
    if (numChannels >= 2)
    {
        // Both channels in one pass: their recurrences overlap instead of waiting on each other.
        double in0 = dcState[0], out0 = dcState[2], in1 = dcState[1], out1 = dcState[3];
        float* x0 = osChannel[0].data();
        float* x1 = osChannel[1].data();
        for (int k = 0; k < total; ++k)
        {
            const auto v0 = (double)x0[k], v1 = (double)x1[k];
            out0 = out0 * dcPole + (v0 - in0);
            out1 = out1 * dcPole + (v1 - in1);
            in0 = v0;
            in1 = v1;
            x0[k] = (float)out0;
            x1[k] = (float)out1;
        }
        dcState[0] = clean (in0);
        dcState[1] = clean (in1);
        dcState[2] = clean (out0);
        dcState[3] = clean (out1);
        return;
    }
    for (int ch = 0; ch < numChannels; ++ch)
    {
        double in = dcState[ch], out = dcState[2 + ch];
        float* x = osChannel[ch].data();
        for (int k = 0; k < total; ++k)
        {
            const auto v = (double)x[k];
            out = out * dcPole + (v - in);
            in = v;
            x[k] = (float)out;
        }
        dcState[ch] = clean (in);
        dcState[2 + ch] = clean (out);
    }
}

} // namespace kestrune::dsp
