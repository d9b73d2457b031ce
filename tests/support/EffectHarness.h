// Stereo buffers run through an effect block by block, and the malformed calls every effect refuses; shared by the
// chorus and delay tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport
{

struct Stereo
{
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
    std::vector<float>& operator[] (int ch) { return ch == 0 ? left : right; }
    const std::vector<float>& operator[] (int ch) const { return ch == 0 ? left : right; }
};

// Processes [from, to) of the buffers in blocks of the given size; every call must run.
template <typename Effect>
void run (Effect& effect, Stereo& s, int block, size_t from = 0, size_t to = SIZE_MAX, int channels = 2)
{
    to = std::min (to, s.size());
    for (size_t i = from; i < to; i += (size_t)block)
    {
        const int n = (int)std::min ((size_t)block, to - i);
        float* ptrs[2] = { s.left.data() + i, s.right.data() + i };
        ASSERT_TRUE (effect.process (ptrs, channels, n));
    }
}

// render (block size) gives the same samples in blocks of each size as in one block of n.
template <typename Render>
void expectSameOutputForEveryBlockSize (Render render, size_t n, std::initializer_list<int> blocks)
{
    const Stereo reference = render ((int)n);
    for (const int block : blocks)
    {
        const Stereo s = render (block);
        ASSERT_EQ (s.left, reference.left) << block;
        ASSERT_EQ (s.right, reference.right) << block;
    }
}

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
