// Fixed-point decimal number: mantissa / 10^scale, with an explicit negative zero.
#pragma once

#include <cstdint>

namespace marrowind::toml
{

struct Decimal
{
    static constexpr std::int64_t maxMantissa = std::int64_t{ 1 } << 53;
    static constexpr int maxScale = 9;

    std::int64_t mantissa = 0;
    std::uint8_t scale = 0; // 0 marks an invalid decimal
    bool negativeZero = false;

    bool isValid() const noexcept;

    /** mantissa / 10^scale as a double; a negative zero reads back as -0.0. */
    double toDouble() const noexcept;

    /** x at the given scale, rounded half up in magnitude; invalid when it cannot be represented. */
    static Decimal fromDouble (double x, int scale) noexcept;

    /** The smallest scale whose value reads back as x (compared as floats when asked), else scale 9. */
    static Decimal shortest (double x, bool compareAsFloat) noexcept;

    bool operator== (const Decimal&) const = default;
};

} // namespace marrowind::toml
