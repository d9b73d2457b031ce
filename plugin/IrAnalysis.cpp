/*
 * Measures impulse responses: a smoothed magnitude curve in dB, the deviation of one dB curve from
 * the power sum of two others, and the lag and polarity between two responses.
 * smoothedMagnitudeResponse zero-pads into fftDouble and averages power around log-spaced
 * frequencies. compareMonoPolarity relies on crossCorrelate, which places its window with
 * alignmentOnset and then tries each lag directly in the time domain. filteredSlotResponse starts
 * from monoAverage and applies a slot's filters, gain and polarity. The functions share no state.
 */
#include "plugin/IrAnalysis.h"

#include "plugin/DspMath.h"
#include "plugin/SlopeFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>

namespace kestrune
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// In-place complex FFT in double; twiddles from the program's own sine and cosine.
void fftDouble (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    // Radix-2 needs a power-of-two size, which the caller gets from nextPowerOfTwo. This pass
    // reorders the input by bit reversal, counting j up from its top bit: for n = 8, i = 1, 2, 3
    // gives j = 4, 2, 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        // Swapping only when i < j moves each pair once; a second swap would undo the first.
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * pi / (double)len;
        const std::complex<double> wlen (cosine (angle), -sine (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t j = 0; j < len / 2; ++j)
            {
                const auto u = x[i + j];
                const auto v = x[i + j + len / 2] * w;
                x[i + j] = u + v;
                x[i + j + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

int64_t nextPowerOfTwo (int64_t v)
{
    int64_t n = 1;
    while (n < v)
        n <<= 1;
    return n;
}
} // namespace

std::vector<double> smoothedMagnitudeResponse (std::span<const float> samples, double rate, const AnalysisParameters& p)
{
    // The negated comparisons also turn away NaN, which fails every ordering test.
    if (samples.size() <= 7 || ! std::isfinite (rate) || ! (rate > 0.0) || ! (0.0 < p.lowHz && p.lowHz < p.highHz))
        return {};

    const int points = std::max (2, (int)p.points);
    double bands = p.bandsPerOctave;
    if (! std::isfinite (bands) || ! (bands > 0.0))
        bands = 12.0;
    bands = std::clamp (bands, 1.0, 96.0);
    const double top = std::min (rate / 2.0, p.highHz);
    if (! (p.lowHz < top))
        return {};

    int64_t N = nextPowerOfTwo ((int64_t)samples.size());
    // Rounded again because minFftSize need not be a power of two: 5000 samples give 8192, and a
    // minimum of 10000 then raises it to 16384.
    N = nextPowerOfTwo (std::max (N, p.minFftSize));

    std::vector<std::complex<double>> X ((size_t)N);
    // One NaN or infinity would spread through the transform into every bin, so such samples count
    // as zero.
    for (size_t i = 0; i < samples.size(); ++i)
        X[i] = std::isfinite (samples[i]) ? (double)samples[i] : 0.0;
    fftDouble (X);

    const int64_t bins = N / 2;
    if (bins < 2)
        return {};
    std::vector<double> mag ((size_t)bins);
    for (int64_t k = 0; k < bins; ++k)
        mag[(size_t)k] = std::hypot (X[(size_t)k].real(), X[(size_t)k].imag());

    // Half a band as a frequency ratio: each point averages from f / h to f * h, which is 1/12
    // octave in total at 12 bands per octave.
    const double h = std::pow (2.0, 1.0 / (2.0 * bands));
    const double w = rate / (double)N;
    const int64_t u = bins - 1;

    std::vector<double> out ((size_t)points);
    for (int j = 0; j < points; ++j)
    {
        const double f = p.lowHz * std::pow (top / p.lowHz, (double)j / (double)(points - 1));
        // Bounds round outwards and stay within 1 .. u, so DC is left out and at least one bin is
        // averaged. With rate 48000, N = 65536 and 12 bands, f = 20 Hz covers bins 26 to 29.
        const int64_t first = std::min (u, std::max<int64_t> (1, (int64_t)std::floor (f / h / w)));
        const int64_t last = std::min (u, std::max (first, (int64_t)std::ceil (f * h / w)));
        double sum = 0.0;
        for (int64_t k = first; k <= last; ++k)
            sum += mag[(size_t)k] * mag[(size_t)k];
        const auto count = last - first + 1;
        out[(size_t)j] =
            (count > 0 && std::isfinite (sum)) ? 10.0 * std::log10 (sum / (double)count + 1.0e-20) : -200.0;
    }

    if (p.normalise)
    {
        // A curve lying at the -200 dB floor stays there; subtracting its maximum would make
        // silence look like a flat 0 dB response.
        const double best = *std::max_element (out.begin(), out.end());
        if (std::isfinite (best) && best > -199.0)
            for (auto& v : out)
                v -= best;
    }
    return out;
}

std::vector<double> blendDeviation (const std::vector<double>& S, const std::vector<double>& A,
                                    const std::vector<double>& B)
{
    std::vector<double> curve (S.size(), 0.0);
    for (size_t k = 0; k < S.size(); ++k)
    {
        double p = 0.0;
        if (k < A.size())
            p += std::pow (10.0, A[k] / 10.0);
        if (k < B.size())
            p += std::pow (10.0, B[k] / 10.0);
        // Two curves at -200 dB sum to 2e-20, below the limit, so the deviation is 0 there instead
        // of a huge value against silence.
        curve[k] = p > 1.0e-19 ? S[k] - 10.0 * std::log10 (p) : 0.0;
    }
    return curve;
}

int64_t alignmentOnset (std::span<const double> x, double thresholdDb)
{
    if (x.empty())
        return 0;
    size_t peakAt = 0;
    double peak = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
        if (std::abs (x[k]) > peak)
        {
            peak = std::abs (x[k]);
            peakAt = k;
        }
    if (peak == 0.0)
        return 0;

    // Walks back from the first largest peak to the start of the unbroken run at or above the
    // threshold, then keeps 8 samples of margin. At -40 dB the threshold is 0.01 of the peak; a
    // run starting at 90 returns 82.
    const double t = std::pow (10.0, thresholdDb / 20.0) * peak;
    auto n = (int64_t)peakAt;
    while (n > 0 && std::abs (x[(size_t)n - 1]) >= t)
        --n;
    return n > 8 ? n - 8 : 0;
}

AlignmentResult crossCorrelate (std::span<const double> a, std::span<const double> b, int64_t L)
{
    AlignmentResult r;
    if (a.empty() || b.empty() || L < 1)
        return r;

    const auto oA = alignmentOnset (a, -40.0), oB = alignmentOnset (b, -40.0);
    // Onsets further apart than the search range cannot be lined up by any tried lag.
    if (std::abs (oB - oA) > L)
        return r;

    const int64_t d = std::max<int64_t> (0, std::min (oA, oB) - L);
    const auto n = (int64_t)std::min (a.size(), b.size());
    if (d + L >= n)
        return r;
    // The cap keeps d + L + W within the shorter input, so the highest lag still has a full
    // window; under 64 samples the comparison is given up.
    const int64_t W = std::min<int64_t> (n - L - d, 8192);
    if (W < 64)
        return r;

    double eA = 0.0;
    for (int64_t j = 0; j < W; ++j)
        eA += a[(size_t)(d + j)] * a[(size_t)(d + j)];
    if (! std::isfinite (eA) || ! (eA > 0.0))
        return r;
    const double NA = std::sqrt (eA);

    double bestQ = 0.0, bestC = 0.0;
    int64_t bestLag = 0;
    const auto nb = (int64_t)b.size();
    for (int64_t i = -L; i <= L; ++i)
    {
        double c = 0.0, eB = 0.0;
        for (int64_t j = 0; j < W; ++j)
        {
            // Only b's window moves. Its index can go negative when d < L, and those samples are
            // skipped.
            const int64_t ib = d + i + j;
            if (ib < 0 || ib >= nb)
                continue;
            c += b[(size_t)ib] * a[(size_t)(d + j)];
            eB += b[(size_t)ib] * b[(size_t)ib];
        }
        if (eB > 0.0)
        {
            // Energy of b is summed afresh for each lag, so a louder stretch does not win by level
            // alone. The absolute value lets an inverted match score as well as an upright one.
            const double q = std::abs (c) / (std::sqrt (eB) * NA);
            if (std::isfinite (q) && q > bestQ)
            {
                bestQ = q;
                bestC = c;
                bestLag = i;
            }
        }
    }

    if (! (bestQ > 0.0))
        return r;
    // The sign flips: if b is a delayed by 10 samples, the best i is 10 and lag is -10.
    r.lag = (double)-bestLag;
    r.inverted = bestC < 0.0;
    r.quality = std::min (bestQ, 1.0);
    return r;
}

std::vector<double> monoAverage (const std::vector<std::vector<float>>& channels)
{
    size_t longest = 0;
    for (const auto& c : channels)
        longest = std::max (longest, c.size());
    std::vector<double> mono (longest, 0.0);
    if (channels.empty())
        return mono;
    for (const auto& c : channels)
        for (size_t i = 0; i < c.size(); ++i)
            mono[i] += c[i];
    // Dividing by the full channel count treats a shorter channel as silent past its end.
    for (auto& v : mono)
        v /= (double)channels.size();
    return mono;
}

PolarityComparison compareMonoPolarity (std::span<const double> irI, std::span<const double> irII, double rate)
{
    PolarityComparison result;
    if (! (rate > 0.0) || irI.size() < 64 || irII.size() < 64)
        return result;
    // Searches 5 ms either way, 240 samples at 48 kHz.
    const auto L = std::max<int64_t> (1, std::llround (0.005 * rate));
    const auto r = crossCorrelate (irI, irII, L);
    if (r.quality >= 0.35)
    {
        result.valid = true;
        result.inverted = r.inverted;
    }
    return result;
}

std::vector<float> filteredSlotResponse (const std::vector<std::vector<float>>& preparedIr,
                                         const SlotSettings& settings, float gain, double sampleRate)
{
    const auto mono = monoAverage (preparedIr);
    if (mono.empty())
        return {};
    std::vector<float> x (mono.begin(), mono.end());

    // Filters x in place, so with both filters on the low-pass works on the high-passed signal.
    // Rates and channel counts are set before the stage is cleared, designed and run.
    auto runFilter = [&x, sampleRate] (bool highPass, float hz, int slope)
    {
        SlopeFilter::Stage stage;
        stage.isHighPass = highPass;
        stage.mode = std::clamp (slope, 0, 3);
        stage.sampleRate = sampleRate;
        for (auto& section : stage.sections)
        {
            section.sampleRate = sampleRate;
            section.channels = 1;
        }
        stage.channels = 1;
        stage.clear();
        stage.design (hz);
        stage.run (0, x.data(), (int)x.size());
    };
    if (settings.hpfOn)
        runFilter (true, settings.hpfHz, settings.hpfSlope);
    if (settings.lpfOn)
        runFilter (false, settings.lpfHz, settings.lpfSlope);

    const auto g = settings.invert ? -gain : gain;
    for (auto& v : x)
        v *= g;
    return x;
}

} // namespace kestrune
