// Bit-for-bit comparison of rendered samples, for code that must give exactly what a reference gives.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace testsupport
{

// Equal bits, or both not a number (the payload of a NaN is not part of the result).
inline bool sameSample (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (float)) == 0;
}

inline ::testing::AssertionResult sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (! sameSample (a[i], b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " and " << b[i];
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
