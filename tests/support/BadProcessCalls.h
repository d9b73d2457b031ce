// The malformed process calls every prepared effect refuses without touching the buffer.
#pragma once

#include <gtest/gtest.h>

namespace testsupport
{

// effect is prepared for one channel; process (channels, numChannels, numSamples) returns whether it ran.
template <typename Effect> void expectBadProcessCallsRefused (Effect& effect)
{
    float a[4] = { 1, 2, 3, 4 }, b[4] = { 1, 2, 3, 4 };
    float* both[2] = { a, b };
    float* withNull[1] = { nullptr };
    EXPECT_FALSE (effect.process (both, 2, 4)) << "more channels than prepared";
    EXPECT_FALSE (effect.process (both, -1, 4));
    EXPECT_FALSE (effect.process (both, 1, -4));
    EXPECT_FALSE (effect.process (nullptr, 1, 4));
    EXPECT_FALSE (effect.process (withNull, 1, 4));
    EXPECT_TRUE (effect.process (both, 1, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (a[i], (float)(i + 1));
}

} // namespace testsupport
