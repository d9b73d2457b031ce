// The fade-in of the first audible sound: waits through silence, then rises over 30 ms.
#include "plugin/StartFade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using kestrune::StartFade;

namespace
{

// Owns two channels of equal length and hands them out as the pointer array that process takes.
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int n, float value = 0.0f) : left ((size_t)n, value), right ((size_t)n, value) {}
    float* channels[2]{ nullptr, nullptr };
    // Sets the pointers anew on each call, so they also hold for a copy of the object, whose
    // vectors have their own storage.
    float* const* data()
    {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
    int size() const { return (int)left.size(); }
};

} // namespace

TEST (StartFade, SilenceAndSamplesAtTheThresholdPassUntouched)
{
    StartFade fade;
    fade.prepare (48000.0);
    // Exactly at the threshold, which must be exceeded to start the fade. The negative sample
    // checks that the magnitude counts, and the NaN that it does not pass for sound.
    Stereo block (256, 0.00001f);
    block.right[10] = -0.00001f;
    block.left[20] = std::numeric_limits<float>::quiet_NaN();
    fade.process (block.data(), 2, block.size());

    EXPECT_TRUE (fade.waiting);
    EXPECT_EQ (block.left[0], 0.00001f);
    EXPECT_EQ (block.right[10], -0.00001f);
    EXPECT_TRUE (std::isnan (block.left[20]));
}

TEST (StartFade, RisesOver1440SamplesAt48kHzFromTheFirstAudibleSample)
{
    StartFade fade;
    fade.prepare (48000.0);
    // 30 ms at 48 kHz are 0.03 * 48000 = 1440 samples.
    EXPECT_FLOAT_EQ (fade.step, 1.0f / 1440.0f);

    Stereo block (2048, 0.000001f);
    // Only the left channel becomes audible here; the fade still starts for both, with a gain of 0
    // on this very sample.
    block.left[100] = 0.001f;
    for (int i = 101; i < block.size(); ++i)
        block.left[(size_t)i] = block.right[(size_t)i] = 0.5f;
    fade.process (block.data(), 2, block.size());

    EXPECT_FALSE (fade.waiting);
    EXPECT_EQ (block.left[99], 0.000001f);
    EXPECT_EQ (block.left[100], 0.0f);
    for (int k : { 1, 360, 720, 1439 })
    {
        // At k = 360 a quarter of the rise is done, so 0.5 comes out as 0.125.
        EXPECT_NEAR (block.left[(size_t)(100 + k)], 0.5f * (float)k / 1440.0f, 1e-5f) << k;
        EXPECT_EQ (block.left[(size_t)(100 + k)], block.right[(size_t)(100 + k)]);
    }
    // Adding up 1440 rounded steps may end slightly beside 1, hence the tolerance; one sample
    // later the gain must be exactly 1.
    EXPECT_NEAR (block.left[100 + 1440], 0.5f, 1e-5f);
    EXPECT_EQ (block.left[100 + 1441], 0.5f);
    EXPECT_EQ (block.right[2047], 0.5f);
}

TEST (StartFade, ContinuesAcrossBlocksAndStopsAtFullLevel)
{
    StartFade fade;
    fade.prepare (48000.0);
    float level = 0.0f;
    // 30 blocks of 64 are 1920 samples, more than the 1440 of the rise, which ends in the 23rd
    // block.
    for (int b = 0; b < 30; ++b)
    {
        Stereo block (64, 1.0f);
        fade.process (block.data(), 2, block.size());
        // With an input of 1 the output is the gain itself, so a first sample below the last of
        // the previous block would mean that the fade had restarted.
        ASSERT_GE (block.left[0], level) << b;
        level = block.left[63];
    }
    EXPECT_EQ (fade.gain, 1.0f);
    EXPECT_EQ (level, 1.0f);

    Stereo later (16, 0.25f);
    fade.process (later.data(), 2, later.size());
    EXPECT_EQ (later.left[0], 0.25f);
}

TEST (StartFade, RearmWaitsForTheNextSound)
{
    StartFade fade;
    fade.prepare (44100.0);
    Stereo first (8, 1.0f);
    fade.process (first.data(), 2, first.size());
    // Only 8 of 1323 samples have passed, so this interrupts a rise in progress; the next sound
    // must start from 0 again and not from the gain reached.
    fade.rearm();
    EXPECT_TRUE (fade.waiting);

    Stereo again (8, 1.0f);
    fade.process (again.data(), 2, again.size());
    EXPECT_EQ (again.left[0], 0.0f);
    EXPECT_GT (again.left[7], 0.0f);
}

TEST (StartFade, RateNotAboveZeroCompletesOnTheFirstSample)
{
    // NaN is neither above nor below zero, so a test for values up to zero would let it through.
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        StartFade fade;
        fade.prepare (rate);
        Stereo block (4, 0.5f);
        fade.process (block.data(), 2, block.size());
        EXPECT_EQ (block.left[0], 0.0f) << rate;
        // The gain goes from 0 to 1 in a single step, so only the first sample is silenced.
        EXPECT_EQ (block.left[1], 0.5f) << rate;
        EXPECT_EQ (block.right[3], 0.5f) << rate;
    }
}
