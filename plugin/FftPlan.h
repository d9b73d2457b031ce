// One real FFT size over FFTW single precision, with the convolver's spectral multiply-accumulate.
#pragma once

#include "plugin/AlignedFloats.h"

#include <cstdint>

namespace kestrune
{

// Spectrum layout (N floats for a transform of size N, h = N / 2), split so that the
// multiply-accumulate runs on contiguous real and imaginary arrays:
//   s[k]     = Re X[k]  for 0 <= k < h     (s[0] = DC)
//   s[h]     = Re X[h]                     (Nyquist, real)
//   s[h + k] = Im X[k]  for 0 < k < h
// DC and Nyquist have no imaginary part, so bin 0 of the imaginary half carries the Nyquist value.
//
// FFTW plans are made once per size under one process-wide lock (FFTW's planner is not thread-safe) and
// shared by every FftPlan of that size; preparing a plan again at its size keeps everything.
// forward, inverse and multiplyAccumulate never plan, allocate or lock and may run on the audio thread.
// One plan must not be executed by two threads at once: it keeps its own work buffers.
class FftPlan
{
public:
    static constexpr int minSize = 32;
    static constexpr int maxSize = 1 << 26;

    FftPlan() = default;
    ~FftPlan();
    FftPlan (const FftPlan&) = delete;
    FftPlan& operator= (const FftPlan&) = delete;

    // Plans size N (a power of two in [32, 2^26]); false leaves the plan unprepared. Already at size N: true.
    bool prepare (int n);
    void release();

    int getSize() const noexcept { return size; }

    // spectrum = FFT (src), unscaled; src holds N samples.
    void forward (const float* src, float* spectrum) noexcept;
    // dst = IFFT (spectrum) / N; dst receives N samples.
    void inverse (const float* spectrum, float* dst) noexcept;
    // The samples from .. N - 1 of inverse into dst[0 .. N - from); from is a multiple of 4 below N.
    void inverseTail (const float* spectrum, float* dst, int from) noexcept;
    // acc += a * b bin by bin (complex product, scale 1).
    void multiplyAccumulate (const float* a, const float* b, float* acc) const noexcept;
    // acc0 += a0 * b and acc1 += a1 * b in one pass, each bin rounded as multiplyAccumulate rounds it.
    void multiplyAccumulatePair (const float* a0, const float* a1, const float* b, float* acc0,
                                 float* acc1) const noexcept;

    bool useAvx = false; // 256-bit passes (set by prepare where the CPU has AVX); the same results either way

private:
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    AlignedFloats input, output, work; // work: N / 2 interleaved complex bins of the half-size transform
    AlignedFloats twiddle;             // W^k, k < N / 2: real parts, then imaginary parts
    float scale = 0.0f;
    int32_t size = 0;
};

} // namespace kestrune
