// Instruction sets the hot loops may choose at run time.
#pragma once

namespace kestrune
{

// True when the CPU runs AVX; asked once per process.
inline bool cpuHasAvx() noexcept
{
    static const bool avx = __builtin_cpu_supports ("avx");
    return avx;
}

} // namespace kestrune
