// Trimming, resampling, normalising and hand-off of impulse responses.
#include "plugin/IrPreparation.h"

#include "plugin/IrSlot.h"

#include "plugin/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

namespace kestrune
{

// Turns a raw impulse response into one at the engine's rate and loudness and hands it to the
// slot's convolver. prepareIrChannels first asks the slot's memo for exactly this input; failing
// that, it resamples or copies each channel, scales them by one common gain, stores the result and
// passes it to handOver, which fills the pending fields and calls applyPendingIR. The resampler
// weights samples with Kaiser-windowed sinc rows: besselI0 supplies the window's normaliser, and
// KernelMemo reuses rows whose fractional position repeats. The trim and fade helpers work at the
// file's own rate.
double besselI0 (double x) noexcept
{
    const double t = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term = term * t / ((double) k * (double) k);
        sum += term;
        if (term < sum * 1.0e-17)
            break;
    }
    return sum;
}

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int64_t int32Limit = 2147483647;

// Scrambles all bits of the key, because find uses just the low ones as table index and similar
// fractions would otherwise crowd together.
uint64_t splitMix (uint64_t key) noexcept
{
    uint64_t z = key + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Rows of taps (and their sum) keyed by the exact bits of the fractional source position.
class KernelMemo
{
public:
    KernelMemo (int rowWidth, int64_t outLength) : width (rowWidth)
    {
        // Limits the stored rows to about a million doubles: 65 values per row allow 16131 rows,
        // or fewer for a shorter output. The table size is a power of two at least twice that
        // (32768 here), so the mask works as a modulo and half the entries stay free.
        rowLimit = std::max<int64_t> (1, std::min<int64_t> (1048576 / rowWidth, outLength));
        int64_t size = 1;
        while (size < 2 * rowLimit)
            size <<= 1;
        mask = (uint64_t) size - 1;
        keys.assign ((size_t) size, freeKey);
        rowOf.assign ((size_t) size, 0);
        // Room for the rows stored before a memo without hits gives up, so they are never copied.
        rows.reserve ((size_t)std::min<int64_t> (rowLimit, missLimit) * (size_t)width);
    }

    // The stored row for the key, or null; slot receives where a new row would go.
    const double* find (uint64_t key, size_t& slot)
    {
        if (! enabled)
            return nullptr;
        // Linear probing ends at the key or at a free entry, and a free entry exists because the
        // table is at most half full.
        for (size_t i = (size_t) (splitMix (key) & mask);; i = (i + 1) & (size_t) mask)
        {
            if (keys[i] == key)
            {
                anyHit = true;
                return rows.data() + (size_t) rowOf[i] * (size_t) width;
            }
            if (keys[i] == freeKey)
            {
                slot = i;
                // Misses count only until the first hit. If 4096 lookups pass without one, the
                // positions are not repeating and the memo switches itself off, which saves
                // further hashing and copying.
                if (! anyHit && ++misses >= missLimit)
                    enabled = false;
                return nullptr;
            }
        }
    }

    void store (uint64_t key, size_t slot, const double* row)
    {
        // When the row limit is reached, the stored rows stay usable and new ones are simply not
        // kept. The insert below may move the storage, so a pointer from find is good only until
        // the next store.
        if (! enabled || stored >= rowLimit)
            return;
        keys[slot] = key;
        rowOf[slot] = (int32_t) stored++;
        rows.insert (rows.end(), row, row + width);
    }

private:
    // All bits set is a NaN pattern, which no fraction from 0 up to 1 can have, so it cannot clash
    // with a real key.
    static constexpr uint64_t freeKey = ~uint64_t { 0 };
    static constexpr int missLimit = 4096;
    int width;
    int64_t rowLimit = 1, stored = 0;
    uint64_t mask = 0;
    std::vector<uint64_t> keys;
    std::vector<int32_t> rowOf;
    std::vector<double> rows;
    int misses = 0;
    bool anyHit = false, enabled = true;
};
} // namespace

std::vector<float> resampleChannel (const float* x, int64_t length, double sourceRate, double targetRate,
                                    int halfWidth, double beta, double cutoff)
{
    if (x == nullptr || length <= 0)
        return {};
    if (! (sourceRate > 0.0) || ! std::isfinite (sourceRate) || ! (targetRate > 0.0) || ! std::isfinite (targetRate))
        return {};
    const double ratio = targetRate / sourceRate;
    // Written as a negation so that NaN is refused too. The length test comes before the rounding
    // below, which keeps the conversion to an integer in range.
    if (! (ratio > 0.0) || ! std::isfinite (ratio) || (double) length * ratio >= (double) int32Limit)
        return {};

    const int64_t outLength = std::max<int64_t> (1, std::llround ((double) length * ratio));
    if (outLength > 16777216)
        return {};
    if (halfWidth > 4096 || beta > 53.0)
        return {};
    halfWidth = std::max (1, halfWidth);
    // A NaN beta passes the limit above, since comparisons with NaN are false, and gets the
    // default here along with negative values.
    if (! (beta >= 0.0))
        beta = 8.0;
    if (! std::isfinite (cutoff) || ! (cutoff > 0.0 && cutoff <= 1.0))
        cutoff = 0.95;
    if (((double) outLength - 0.5) / ratio - 0.5 + halfWidth + 2 >= (double) int32Limit)
        return {};

    const double norm = besselI0 (beta);
    // Cutoff in cycles per source sample, taken from the lower of the two rates. From 96 to 48 kHz
    // it is 0.5 * 0.5 * 0.95 = 0.2375, or 22.8 kHz, just under the new Nyquist limit of 24 kHz.
    const double fc = std::min (ratio, 1.0) * 0.5 * cutoff;
    const int taps = 2 * halfWidth;

    // Every tap's Bessel series runs side by side with the others, each with its own terms and stopping
    // where it would alone (the same values as besselI0), so the independent divisions overlap.
    std::vector<double> row ((size_t)taps + 1), seriesT ((size_t)taps), term ((size_t)taps), sum ((size_t)taps);
    std::vector<char> running ((size_t)taps);
    // Fills row with the weights of source samples k - halfWidth + 1 to k + halfWidth and puts
    // their sum last. The weights depend on the distances from q to those samples, so positions
    // with the same fraction can share a row.
    auto computeRow = [&] (double q, int64_t k)
    {
        int live = 0;
        for (int j = 0; j < taps; ++j)
        {
            const double u = (q - (double)(k - halfWidth + 1 + j)) / halfWidth;
            const bool inside = u > -1.0 && u < 1.0;
            const double x = inside ? beta * std::sqrt (1.0 - u * u) : 0.0;
            seriesT[(size_t)j] = x * x / 4.0;
            term[(size_t)j] = sum[(size_t)j] = 1.0;
            // Taps on or beyond the window's edge never run; they get a window of 0 in the second
            // pass.
            running[(size_t)j] = inside;
            live += inside ? 1 : 0;
        }
        for (int m = 1; m <= 63 && live > 0; ++m)
        {
            const double m2 = (double)m * (double)m;
            for (size_t j = 0; j < (size_t)taps; ++j)
                if (running[j])
                {
                    term[j] = term[j] * seriesT[j] / m2;
                    sum[j] += term[j];
                    if (term[j] < sum[j] * 1.0e-17)
                    {
                        running[j] = 0;
                        --live;
                    }
                }
        }

        double total = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double d = q - (double)(k - halfWidth + 1 + j);
            // Near d = 0 the quotient would be 0 / 0, so its limit 2 * fc is used.
            const double sinc = std::abs (d) < 1.0e-12 ? 2.0 * fc : std::sin (2.0 * pi * fc * d) / (pi * d);
            const double u = d / halfWidth;
            const double window = (u > -1.0 && u < 1.0) ? sum[(size_t)j] / norm : 0.0;
            row[(size_t) j] = sinc * window;
            total += row[(size_t) j];
        }
        row[(size_t) taps] = total;
    };

    KernelMemo memo (taps + 1, outLength);
    std::vector<float> out ((size_t) outLength);

    for (int64_t i = 0; i < outLength; ++i)
    {
        // Aligns sample centres rather than first samples. At ratio 2, output 0 reads position
        // -0.25 and output 1 reads 0.25. Upsampling can thus start with k = -1, and those few
        // positions bypass the memo.
        const double q = ((double) i + 0.5) / ratio - 0.5;
        const auto k = (int64_t) std::floor (q);

        const double* kernel = nullptr;
        if (k >= 0)
        {
            const double frac = q - (double) k;
            uint64_t key;
            // The key is the exact bit pattern, so a row is reused only for an identical fraction,
            // with no tolerance.
            std::memcpy (&key, &frac, sizeof key);
            size_t slot = 0;
            kernel = memo.find (key, slot);
            if (kernel == nullptr)
            {
                computeRow (q, k);
                memo.store (key, slot, row.data());
                kernel = row.data();
            }
        }
        else
        {
            computeRow (q, k);
            kernel = row.data();
        }

        double sum = 0.0;
        const int64_t first = k - halfWidth + 1;
        // Limits the sum to samples that exist. With halfWidth 32 and k = 0, first is -31 and the
        // loop starts at tap 31.
        const int jStart = (int) std::max<int64_t> (0, -first);
        const int jEnd = (int) std::min<int64_t> (taps, length - first);
        for (int j = jStart; j < jEnd; ++j)
            sum += (double) x[first + j] * kernel[j];

        // This is the sum over all taps, including those outside the input. A constant input
        // therefore keeps its level in the middle, while missing samples near the ends count as
        // zeros.
        const double total = kernel[taps];
        out[(size_t) i] = total == 0.0 ? 0.0f : (float) (sum / total);
    }
    return out;
}

float normalisingGain (double sampleRate, const std::vector<std::vector<float>>& channels, int64_t length)
{
    // Measures at most one second. N becomes a power of two of at least 2 * F, up to 2097152: a
    // one-second IR at 48 kHz gives F = 48000 and N = 131072.
    int64_t F = std::min<int64_t> (std::lround (sampleRate), length);
    int64_t N = 256;
    if (2 * F > 256)
        while (N < 2 * F && N < 2097152)
            N *= 2;
    F = std::min (F, N);

    std::vector<double> power ((size_t) N / 2 + 1, 0.0);
    std::vector<std::complex<float>> buffer ((size_t) N);
    for (const auto& ch : channels)
    {
        std::fill (buffer.begin(), buffer.end(), std::complex<float> {});
        const auto n = std::min<int64_t> (std::max<int64_t> (F, 0), (int64_t) ch.size());
        for (int64_t i = 0; i < n; ++i)
            buffer[(size_t) i] = ch[(size_t) i];
        fftRadix2 (buffer);

        // For real input the first and the N / 2 bins have no imaginary part, so the real part
        // alone gives their power.
        power[0] += (double) buffer[0].real() * buffer[0].real();
        power[(size_t) N / 2] += (double) buffer[(size_t) N / 2].real() * buffer[(size_t) N / 2].real();
        for (int64_t k = 1; k < N / 2; ++k)
            power[(size_t) k] += (double) std::norm (buffer[(size_t) k]);
    }

    const double C = (double) std::max<size_t> (1, channels.size());
    double S = 0.0, W = 0.0;
    // Starts at bin 1 so that a DC offset does not affect the loudness.
    for (int64_t k = 1; k <= N / 2; ++k)
    {
        const double f = (double) k * sampleRate / (double) N;
        // The weight falls with frequency: 0.5 at 2 kHz and 0.2 at 4 kHz.
        const double w = 1.0 / (1.0 + (f / 2000.0) * (f / 2000.0));
        S += w * power[(size_t) k] / C;
        W += w;
    }
    S = W > 0.0 ? S / W : 0.0;

    // A weighted power below -60 dB is treated as silence and left unscaled, which also keeps zero
    // out of the logarithm. Otherwise S = 0.01 gives +20 dB, a factor of 10, and S = 0.00001 would
    // give +50 dB but is held at +30.
    if (S < std::pow (10.0, -6.0))
        return 1.0f;
    const float g = std::clamp ((float) (-10.0 * std::log10 (S)), -30.0f, 30.0f);
    return std::pow (10.0f, g / 20.0f);
}

float normalisingGain (const IrSlot& slot, const std::vector<std::vector<float>>& channels, int64_t length)
{
    return normalisingGain (slot.sampleRate, channels, length);
}

namespace
{
void handOver (IrSlot& slot, std::vector<std::vector<float>> prepared, int used)
{
    // Read before the move below empties the vector; there must be at least one channel. If
    // applyPendingIR cannot deliver now, the record stays in the slot for a later call.
    const auto preparedLength = (int32_t)prepared[0].size();
    slot.pendingIr = std::move (prepared);
    slot.pendingChannels = used;
    slot.pendingLength = preparedLength;
    slot.pendingSwap = true;
    slot.applyPendingIR();
}

bool channelsPresent (const float* const* channels, int used, int64_t length) noexcept
{
    if (channels == nullptr || length < 1)
        return false;
    for (int c = 0; c < used; ++c)
        if (channels[c] == nullptr)
            return false;
    return true;
}
} // namespace

bool handOverMemoisedIr (IrSlot& slot, const float* const* channels, int count, int64_t length, double sourceRate)
{
    // A count of 0 or less is still treated as one channel, so channels[0] must be present for
    // anything to happen.
    const int used = std::clamp (count, 1, 2);
    if (! channelsPresent (channels, used, length))
        return false;
    const auto* kept = slot.preparedMemo.find (channels, used, length, sourceRate, slot.sampleRate);
    if (kept == nullptr)
        return false;
    // Passed by value, so the memo keeps its own copy for the next time.
    handOver (slot, *kept, used);
    return true;
}

bool prepareIrChannels (IrSlot& slot, const float* const* channels, int count, int64_t length, double sourceRate)
{
    const int used = std::clamp (count, 1, 2);
    if (! channelsPresent (channels, used, length))
        return false;
    if (handOverMemoisedIr (slot, channels, count, length, sourceRate))
        return true;

    const double target = slot.sampleRate;
    // A source rate that is below 8000 or not finite is not used for resampling; the samples are
    // copied as they are. So are rates within a millionth of each other, about 0.05 Hz at 48 kHz.
    const bool resample = sourceRate >= 8000.0 && std::isfinite (sourceRate) &&
                          std::abs (sourceRate - target) > std::max (target, sourceRate) * 1.0e-6;

    std::vector<std::vector<float>> results ((size_t)used);
    for (int c = 0; c < used; ++c)
    {
        if (resample)
            results[(size_t)c] = resampleChannel (channels[c], length, sourceRate, target, 32, 8.0, 0.95);
        else if (length <= 16777216)
            results[(size_t)c].assign (channels[c], channels[c] + length);
        // One refused or overlong channel ends the call before the memo or the slot has changed,
        // so a half-prepared pair is not handed over.
        if (results[(size_t)c].empty())
            return false;
    }

    const auto preparedLength = (int64_t)results[0].size();
    // One gain for both channels keeps their balance.
    const float gain = normalisingGain (slot, results, preparedLength);
    for (auto& channel : results)
        for (auto& sample : channel)
            sample *= gain;

    // Must come before the hand-over, which moves results away.
    slot.preparedMemo.store (channels, used, length, sourceRate, target, results);
    handOver (slot, std::move (results), used);
    return true;
}

int64_t trimmedTailLength (int64_t available, double fraction, double fileRate) noexcept
{
    if (! std::isfinite (fraction)) // a damaged stored trim keeps the whole tail
        fraction = 1.0;
    // At 48 kHz the minimum is 48 samples: a fraction of 0 keeps 48 of 1000, while a tail of only
    // 10 is kept whole. At 8 kHz one millisecond is 8 samples, so 16 applies.
    const int64_t minimum = std::max<int64_t> (16, (int64_t) (fileRate * 0.001));
    const int64_t wanted = std::lround (fraction * (double) available);
    int64_t tail = std::min (minimum, available);
    if (wanted >= tail)
        tail = std::min (wanted, available);
    return tail;
}

void fadeOutTail (float* samples, int64_t length, double fileRate) noexcept
{
    const int64_t fadeLength = std::min<int64_t> ((int64_t) (fileRate * 0.002), length);
    if (samples == nullptr || fadeLength <= 1)
        return;
    const float step = 1.0f / (float) fadeLength;
    float gain = 1.0f;
    for (int64_t k = 0; k < fadeLength; ++k)
    {
        // The gain is applied before it drops. With 96 samples at 48 kHz, the first is unchanged
        // and the last is scaled by about 1/96, not to zero. A channel shorter than the fade is
        // faded over its full length.
        samples[length - fadeLength + k] *= gain;
        gain -= step;
    }
}

} // namespace kestrune
