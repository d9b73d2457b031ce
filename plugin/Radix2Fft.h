// The program's own in-place complex FFT: iterative radix-2, decimation in time.
#pragma once

#include <complex>
#include <vector>

namespace kestrune
{

// Transforms data (size a power of two, at least 2) in place, forward (e^-i) direction.
// Twiddles for each stage are advanced by rotation in double precision.
void fftRadix2 (std::complex<float>* data, int size) noexcept;

inline void fftRadix2 (std::vector<std::complex<float>>& data) noexcept
{
    fftRadix2 (data.data(), (int) data.size());
}

} // namespace kestrune
