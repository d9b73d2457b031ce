// Decimal validity, conversion from doubles and the shortest exact form.
#include "state/toml/Decimal.h"

#include <cmath>

namespace marrowind::toml
{

namespace
{
constexpr double powersOfTen[] = { 1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9 };
}

bool Decimal::isValid() const noexcept
{
    if (scale < 1 || scale > maxScale)
        return false;
    if (mantissa < -maxMantissa || mantissa > maxMantissa)
        return false;
    return ! negativeZero || mantissa == 0;
}

double Decimal::toDouble() const noexcept
{
    if (scale > maxScale)
        return 0.0;
    if (mantissa == 0)
        return negativeZero ? -0.0 : 0.0;
    return static_cast<double> (mantissa) / powersOfTen[scale];
}

Decimal Decimal::fromDouble (double x, int scaleToUse) noexcept
{
    if (scaleToUse < 1 || scaleToUse > maxScale || ! std::isfinite (x))
        return {};

    const double limit = static_cast<double> (maxMantissa);
    const double magnitude = std::fabs (x) * powersOfTen[scaleToUse];
    if (! (magnitude <= limit))
        return {};

    // Halves go away from zero: 0.25 at scale 1 gives 2.5, then 3, so 0.3.
    double rounded = std::floor (magnitude);
    if (magnitude - rounded >= 0.5)
        rounded += 1.0;
    if (rounded > limit)
        return {};

    const auto digits = static_cast<std::int64_t> (rounded);
    const bool negative = std::signbit (x);
    Decimal d;
    d.mantissa = negative ? -digits : digits;
    d.scale = static_cast<std::uint8_t> (scaleToUse);
    // -0.04 at scale 1 rounds to 0, and the flag keeps its sign.
    d.negativeZero = negative && digits == 0;
    return d;
}

Decimal Decimal::shortest (double x, bool compareAsFloat) noexcept
{
    for (int s = 1; s <= maxScale; ++s)
    {
        const auto candidate = fromDouble (x, s);
        if (! candidate.isValid())
            continue;
        const double back = candidate.toDouble();
        // 1.25 fails at scale 1, where it reads back as 1.3, and matches at scale 2.
        const bool same = compareAsFloat ? static_cast<float> (back) == static_cast<float> (x) : back == x;
        if (same)
            return candidate;
    }
    return fromDouble (x, maxScale);
}

} // namespace marrowind::toml
