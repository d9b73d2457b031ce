// Tank set-up: ring sizes, LFO seeds, tap tables and fixed filters for a rate and preset.
#include "dsp/space/engines/Tank.h"

#include "dsp/DspHelpers.h"
#include "dsp/ReverbTapTables.h"

#include <algorithm>
#include <cmath>

namespace marrowind::space::engines
{

namespace
{
// Converts a sample rate and a preset into the tank's lengths, depths, coefficients and LFO seeds.
// The order in prepare() matters: delayScale comes first because the tank lengths multiply it, and
// modulation depths come before the rings that need room for the swing. Custom taps follow the
// lines because they may enlarge a line's ring, and reset() closes the set-up. Seeds come from
// constants and the preset, so equal inputs give equal seeds.
constexpr double twoPi = 6.283185307179586;
// The diffuser, line and tap tables below count samples at this rate; dividing by it rescales them
// to the running rate.
constexpr double referenceRate = 29761.0;
// An odd step, so its multiples stay distinct in 32-bit wraparound and every LFO in a bank gets
// its own seed.
constexpr uint32_t golden = 0x9E3779B9u;

// Returns the smallest prime not below n by testing upwards: 34 is even, 35 divides by 5, 36 is
// even, so 34 gives 37.
int64_t nextPrime (int64_t n) noexcept
{
    for (;; ++n)
    {
        if (n < 2)
            continue;
        if (n == 2 || n == 3)
            return n;
        if (n % 2 == 0)
            continue;
        bool prime = true;
        // A composite number has a factor no larger than its square root, so the search can stop
        // there. For 5 the loop body never runs and 5 counts as prime.
        for (int64_t d = 3; d * d <= n; ++d)
        {
            if (n % d == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            return n;
    }
}

// Rounds to the nearest sample but never returns less than 1, so a tiny size can't produce an
// empty delay: 0.3 rounds to 0 and becomes 1.
int32_t atLeastOne (double v) noexcept
{
    return std::max<int32_t> (1, (int32_t)std::lround (v));
}

// Starts from a fresh object so that no running state survives from an earlier prepare().
void setLfo (kestrune::RandomLfo& lfo, double rate, uint32_t seed, double base, double range) noexcept
{
    lfo = kestrune::RandomLfo{};
    lfo.sampleRate = rate;
    lfo.seed = seed;
    lfo.segmentBase = base;
    lfo.segmentRange = range;
}

constexpr double diffuserReference[4] = { 142, 107, 379, 277 };
// Follows the order of Tank::Line; reordering one means reordering the other.
constexpr double lineReference[Tank::lineCount] = { 672, 908, 4453, 4217, 1800, 2656, 3720, 3163 };
constexpr double tapReference[14] = { 266, 2974, 1913, 1996, 1990, 187, 1066, 353, 3627, 1228, 2673, 2111, 335, 121 };
// In milliseconds, so these follow the sample rate only and ignore the preset's size.
constexpr double denseMs[8] = { 0.7, 1.0, 1.45, 2.1, 3.0, 4.3, 6.2, 9.0 };
} // namespace

void Tank::prepare (double newSampleRate, const kestrune::dsp::TankPreset& newPreset)
{
    preset = newPreset;
    const double rate = newSampleRate;
    sampleRate = rate;
    // At 48000 Hz and size 1 this is about 1.613, which turns the first line's 672 reference
    // samples into 1084.
    delayScale = rate / referenceRate * preset.size;
    useRandomLfo = preset.useRandomLfo;
    useDenseDiffusion = preset.useDenseDiffusion;
    useModulatedTank = preset.useModulatedTank;
    decayDiffusion1 = (float)(0.7 * preset.decayDiffusionScale);

    input.prepare (rate);

    for (int k = 0; k < 8; ++k)
    {
        // Different primes share no factor, which keeps the diffusers' repeats from lining up. At
        // 48 kHz, 0.7 ms is 33.6 samples, rounded up to 34 and then to 37.
        denseLengths[k] = (int32_t)nextPrime ((int64_t)std::ceil (denseMs[k] * 0.001 * rate));
        denseDiffusers[k].resize (useDenseDiffusion ? denseLengths[k] + 8 : 9);
    }

    // The exponent keeps the decay per second constant across rates: -0.9 at 48 kHz, about -0.949
    // at 96 kHz.
    dispersionCoeff = (float)-std::pow (0.9, 48000.0 / rate);

    // Depth in samples, at 0.8 of the preset's milliseconds: 1 ms at 48 kHz gives 38.4. The taps
    // below use the full value, 48.
    lineModFull = useModulatedTank ? rate * 0.0008 * preset.modDepthMs : 0.0;
    tapModFull = useModulatedTank ? rate * 0.001 * preset.modDepthMs : 0.0;

    // One-pole smoothing coefficient with a 50 ms time constant; slowGlide uses 500 ms.
    fastGlide = 1.0 - std::exp (-1.0 / (0.05 * rate));
    snapPending = 1;
    slowGlide = 1.0 - std::exp (-1.0 / (0.5 * rate));

    // Leaves space for a swing of twice the depth, so 38.4 samples reserve 77.
    const auto lineRoom = (int32_t)std::ceil (2.0 * lineModFull);

    for (int k = 0; k < 4; ++k)
    {
        diffuserLengths[k] = atLeastOne (delayScale * diffuserReference[k] * preset.diffuserSizeScale);
        diffusers[k].resize (diffuserLengths[k] + 8);
    }

    // The factor 40 exceeds twice the largest excursion factor, 16, used further down. Scales
    // above 1 widen the room in step, and smaller ones don't shrink it.
    const int32_t room = atLeastOne (40.0 * delayScale);
    for (int k = 0; k < lineCount; ++k)
    {
        lineLengths[k] = atLeastOne (delayScale * lineReference[k]);
        if (k == allpassL || k == allpassR)
            lines[k].resize (lineLengths[k] + 8 + (int64_t)std::ceil (room * std::max (1.0, preset.excursionScale)));
        else
            lines[k].resize (lineLengths[k] + 12 + lineRoom);
    }

    // Divides the LFO timing values, so it must not be zero; doubling it halves both base and
    // range.
    const double modRate = preset.modRateScale;
    setLfo (allpassLfos[0], rate, 0x9E3779B9u, 0.5 / modRate, 1.5 / modRate);
    setLfo (allpassLfos[1], rate, 0x7F4A7C15u, 0.5 / modRate, 1.5 / modRate);
    for (uint32_t k = 0; k < 6; ++k)
        setLfo (lineLfos[k], rate, 0xC37D6E4Au + k * golden, 0.5 / modRate, 1.5 / modRate);
    for (uint32_t k = 0; k < 14; ++k)
        setLfo (tapLfos[k], rate, 0x0AC616AEu + k * golden, 1.0 / modRate, 2.0 / modRate);

    excursionFull = (useRandomLfo ? 16.0 : 8.0) * delayScale * preset.excursionScale;

    for (int k = 0; k < 14; ++k)
        tapLengths[k] = atLeastOne (delayScale * tapReference[k]);

    for (uint32_t s = 0; s < 2; ++s)
    {
        customTaps[s].clear();
        customTapLfos[s].clear();
        const kestrune::dsp::TankTap* table = s == 0 ? preset.leftTaps : preset.rightTaps;
        if (preset.customTapCount <= 0 || table == nullptr)
            continue;

        for (uint32_t j = 0; j < (uint32_t)preset.customTapCount; ++j)
        {
            const auto& entry = table[j];
            CustomTap tap;
            // An out-of-range line falls back to 5, the right second delay, which keeps the ring
            // index below valid.
            tap.line = entry.line >= 0 && entry.line <= 5 ? entry.line : 5;
            tap.delay = atLeastOne (entry.delay * delayScale);
            // For example, -6 dB with a sign of -1 gives about -0.501.
            tap.gain = (float)(std::pow (10.0, entry.gainDb / 20.0) * entry.sign);
            tap.depth = entry.modMs * 0.001 * rate;
            customTaps[s].push_back (tap);

            kestrune::RandomLfo lfo;
            setLfo (lfo, rate, s * 0x632BE5ABu + j * golden + 0xCA52B626u, 1.0, 2.0);
            customTapLfos[s].push_back (lfo);

            auto& ring = lines[tap.line + 2];
            const int32_t lineLength = lineLengths[tap.line + 2];
            const auto twiceDepth = (int64_t)std::ceil (2.0 * tap.depth);
            const int64_t need = twiceDepth + tap.delay + 16;
            // A tap may reach further than its line, so the ring grows to the larger of the two
            // needs. With a line of 1000, lineRoom 77, tap delay 1200 and double depth 48, the tap
            // needs 1264 against the line's 1089.
            if (ring.size() < need)
            {
                if (lineLength + lineRoom + 4 < twiceDepth + tap.delay + 8)
                    ring.resize (need);
                else
                    ring.resize (lineLength + lineRoom + 12);
            }
        }
    }

    // Cleared even when the new preset has no early taps, so none remain from the previous one.
    for (int s = 0; s < 2; ++s)
    {
        earlyPositions[s].clear();
        earlyGains[s].clear();
    }
    if (preset.earlyCount >= 1)
    {
        const double end = preset.earlyWindowMs * 0.001 * rate;
        earlyRing.resize ((int64_t)std::ceil (end) + 12);
        kestrune::buildReverbTable (preset.earlyCount, 1.0, end, (int32_t)(preset.seed + 0x1000u), preset.earlyExponent,
                                    earlyPositions[0], earlyGains[0]);
        // A different seed offset from the first side's gives the two sides separate patterns.
        kestrune::buildReverbTable (preset.earlyCount, 1.0, end, (int32_t)(preset.seed + 0x2000u), preset.earlyExponent,
                                    earlyPositions[1], earlyGains[1]);
    }
    else
    {
        earlyRing.resize (9);
    }

    // The cap keeps the cutoff below Nyquist: at 32 kHz it is 14400 Hz, while at 48 kHz a scale of
    // 1 stays near 17780 Hz.
    const double absorptionHz = std::min (0.45 * rate, preset.absorptionScale * 17779.99609375);
    if (preset.dampingScale == 1.0 && preset.absorptionScale == 1.0)
    {
        absorptionOn = 0;
        absorptionCoeff = 1.0f;
    }
    else
    {
        absorptionOn = 1;
        absorptionCoeff = (float)(1.0 - std::exp (-twoPi * absorptionHz / rate));
    }
    kestrune::dsp::designMatchedFirstOrderLowPass (absorptionBiquad, absorptionHz, rate);

    resetHighCut();
    highCut.index = 0;
    highCut.rate = (float)(1.0 - std::exp (-1.0 / (0.003 * rate)));
    highCut.settle();

    for (auto& shelf : bassShelves)
    {
        shelf.sampleRate = rate;
        shelf.channels = 1;
        kestrune::resetFilterBank (shelf);
    }
    bassRatio = bassRatioTarget = 1.0;
    bassShelfDb = 0.0;
    bassGlideActive = 0;
    bassGlideCounter = 0;

    // This is the pole itself, about 0.968 at 48 kHz, not the one-minus-exp form used for the
    // glides.
    lowCrossfeedCoeff = (float)std::exp (-twoPi * 250.0 / rate);

    clusterModFull = preset.clusterModMs * 0.001 * rate;
    // Pushes the earliest tap back by twice the modulation depth plus 3 samples, so a swing
    // towards the write position has room. A depth of 24 starts the window at 51.
    const double start = 2.0 * clusterModFull + 3.0;
    const double end = preset.clusterWindowMs * 0.001 * rate + start;
    clusterRing.resize (preset.clusterCount > 0 ? (int64_t)std::ceil (2.0 * clusterModFull + end) + 16 : 9);
    kestrune::ClusterEnvelope envelope;
    // Onset and decay become fractions of the window, so a zero window must skip the division and
    // keep the envelope's defaults.
    if (preset.clusterWindowMs > 0.0)
    {
        envelope.onset = preset.clusterOnsetMs / preset.clusterWindowMs;
        envelope.tau = std::max (0.1, preset.clusterDecayMs) / preset.clusterWindowMs;
    }
    for (uint32_t s = 0; s < 2; ++s)
    {
        clusterPositions[s].clear();
        clusterGains[s].clear();
        clusterLfos[s].clear();
        if (preset.clusterCount < 1)
            continue;

        kestrune::buildReverbTable2 (preset.clusterCount, start, end, (int32_t)(preset.seed + 0x7000u + s * 0x7000u),
                                     envelope, clusterPositions[s], clusterGains[s]);
        for (auto& g : clusterGains[s])
            g *= (float)preset.clusterGain;

        // At least one tap per LFO, since this is the divisor below.
        const int32_t perLfo = std::max (1, preset.tapsPerClusterLfo);
        // Rounds up so a partial group still gets an LFO: 10 taps at 4 each need 3.
        const int32_t n = (preset.clusterCount + perLfo - 1) / perLfo;
        for (uint32_t k = 0; k < (uint32_t)n; ++k)
        {
            kestrune::RandomLfo lfo;
            setLfo (lfo, rate, preset.seed + (k + 1) * 0x3C6EF372u + s * 0x9E37u, preset.clusterLfoPeriod,
                    2.0 * preset.clusterLfoPeriod);
            clusterLfos[s].push_back (lfo);
        }
    }

    // Comes last so that it works on the final ring sizes and newly seeded LFOs.
    reset();
}

} // namespace marrowind::space::engines
