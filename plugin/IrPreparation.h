// Resampling and loudness normalisation of impulse responses before they reach a convolver.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrune
{

class IrSlot;

// Modified Bessel function of the first kind, order 0.
double besselI0 (double x) noexcept;

// Kaiser-windowed sinc resampler with a DC gain of exactly 1; empty when it refuses.
std::vector<float> resampleChannel (const float* x, int64_t length, double sourceRate, double targetRate,
                                    int halfWidth = 32, double beta = 8.0, double cutoff = 0.95);

// Gain bringing the 2 kHz-weighted mean power of the first second of the IR to 0 dB, within +-30 dB.
float normalisingGain (double sampleRate, const std::vector<std::vector<float>>& channels, int64_t length);

// The same at the slot's engine rate.
float normalisingGain (const IrSlot& slot, const std::vector<std::vector<float>>& channels, int64_t length);

// Resamples or copies up to two channels to the slot's rate, normalises them and hands them to the
// slot's convolver. True when the IR was handed over or waits in the slot for a retry; false when
// nothing was handed over (no channels, no samples, or the resampler refused).
// An input prepared before at the slot's rate is handed over from the slot's memo.
bool prepareIrChannels (IrSlot& slot, const float* const* channels, int count, int64_t length, double sourceRate);

// Hands over the IR the slot's memo holds for exactly this input at the slot's rate; false when it holds none.
bool handOverMemoisedIr (IrSlot& slot, const float* const* channels, int count, int64_t length, double sourceRate);

// Tail length after the trim: clamp(lround(fraction x available), min(1 ms or 16, available), available).
int64_t trimmedTailLength (int64_t available, double fraction, double fileRate) noexcept;

// The 2 ms linear fade-out over the last samples of one channel.
void fadeOutTail (float* samples, int64_t length, double fileRate) noexcept;

} // namespace kestrune
