// Random, empty and truncated bytes handed to the built VST3 and CLAP plug-ins as their state.
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace hosttest;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and platform and a failure can be repeated. Each byte is the low eight bits of one draw.
std::vector<uint8_t> randomBytes (size_t size, uint32_t seed)
{
    std::mt19937 random (seed);
    std::vector<uint8_t> bytes (size);
    for (auto& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// A size beyond the end is cut to the whole input, so the iterators stay in range.
std::vector<uint8_t> prefix (const std::vector<uint8_t>& bytes, size_t size)
{
    return { bytes.begin(), bytes.begin() + (std::ptrdiff_t)std::min (size, bytes.size()) };
}

// One way of spoiling a state. The maker gets the valid state, so truncated cases are cut from
// what the plug-in really saved; the others ignore it.
struct BadState
{
    const char* name;
    std::function<std::vector<uint8_t> (const std::vector<uint8_t>& valid)> make;
};

const BadState badStates[] = {
    { "Empty", [] (const auto&) { return std::vector<uint8_t>{}; } },
    { "OneZeroByte", [] (const auto&) { return std::vector<uint8_t>{ 0 }; } },
    { "OneByteOfTheValidState", [] (const auto& v) { return prefix (v, 1); } },
    { "RandomMegabyte1", [] (const auto&) { return randomBytes (1u << 20, 1); } },
    { "RandomMegabyte2", [] (const auto&) { return randomBytes (1u << 20, 2); } },
    { "RandomMegabyte3", [] (const auto&) { return randomBytes (1u << 20, 3); } },
    { "ValidHeaderOverRandomBytes",
      [] (const auto& v)
      {
          // Keeps at most 64 bytes and never more than a quarter: a state of 200 bytes gives 50,
          // one of 1000 gives 64. The 65536 random bytes then follow directly.
          auto bytes = prefix (v, std::min<size_t> (64, v.size() / 4));
          const auto tail = randomBytes (1u << 16, 4);
          bytes.insert (bytes.end(), tail.begin(), tail.end());
          return bytes;
      } },
    { "FirstEightBytes", [] (const auto& v) { return prefix (v, 8); } },
    { "FirstNineBytes", [] (const auto& v) { return prefix (v, 9); } },
    { "FirstQuarter", [] (const auto& v) { return prefix (v, v.size() / 4); } },
    { "FirstHalf", [] (const auto& v) { return prefix (v, v.size() / 2); } },
    { "AllButTheLastByte", [] (const auto& v) { return prefix (v, v.size() - 1); } },
    { "AllButTheLastTenBytes", [] (const auto& v) { return prefix (v, v.size() - 10); } },
};

class BadPluginState : public ::testing::TestWithParam<Format>
{
};

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Starts the target afresh and feeds it the same input each time, thanks to the fixed seed, so two
// results can be compared sample by sample. The result holds 24 blocks, each as 512 left then 512
// right samples, 24576 in all. EXPECT is used because an ASSERT cannot return from a function with
// a result.
std::vector<float> render (StressTarget& target)
{
    EXPECT_TRUE (target.start (rate, blockSize));
    StressInput input (rate);
    std::mt19937 random (7);
    std::vector<float> out;
    std::vector<float> left (blockSize), right (blockSize);
    for (int b = 0; b < 24; ++b)
    {
        input.fill (left.data(), right.data(), blockSize, Burst::none, random);
        target.process (left.data(), right.data(), blockSize);
        out.insert (out.end(), left.begin(), left.end());
        out.insert (out.end(), right.begin(), right.end());
    }
    target.stop();
    return out;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Infinity makes a difference in length fail the comparison with zero, and keeps the loop from
    // reading past the shorter one.
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// Each bad state goes in while the plug-in runs; it must keep processing, keep every parameter and, after a
// restart, sound exactly as before.
TEST_P (BadPluginState, IsRefusedWithoutACrashAndTheSoundStaysAsItWas)
{
    auto target = makeTarget (GetParam());
    ASSERT_TRUE (target->isReady()) << target->loadError();

    // A sound away from the defaults, carried into the plug-in by a few processed blocks.
    ASSERT_TRUE (target->start (rate, blockSize));
    std::mt19937 random (5501);
    StressInput input (rate);
    std::vector<float> left (blockSize), right (blockSize);
    for (int b = 0; b < 4; ++b)
    {
        target->automate (random, blockSize);
        input.fill (left.data(), right.data(), blockSize, Burst::none, random);
        target->process (left.data(), right.data(), blockSize);
    }
    target->stop();
    const auto valid = target->saveState();
    // Makes the truncations real ones: nine bytes are fewer than the whole, and size() - 10 cannot
    // wrap below zero.
    ASSERT_GT (valid.size(), 16u);
    // Values as a restore sets them: host-side values the plug-in rounds (switches and choices set between steps)
    // are read back from it.
    target->setDefaults();
    target->loadState (valid);
    const auto values = target->normalisedValues();
    // Rendered from the reloaded state, so it is the sound that belongs to the values just read.
    const auto reference = render (*target);
    ASSERT_EQ (countNonFinite (reference.data(), (int)reference.size()), 0);

    for (const auto& bad : badStates)
    {
        // Adds the case's name to any failure message inside the loop.
        SCOPED_TRACE (bad.name);
        const auto bytes = bad.make (valid);
        // A case equal to the valid state would pass without testing anything.
        ASSERT_NE (bytes, valid);

        ASSERT_TRUE (target->start (rate, blockSize));
        input.fill (left.data(), right.data(), blockSize, Burst::none, random);
        // One block goes through first, so the bytes arrive at a plug-in that is already
        // processing.
        target->process (left.data(), right.data(), blockSize);
        target->loadState (bytes);
        target->idle();
        for (int b = 0; b < 4; ++b)
        {
            input.fill (left.data(), right.data(), blockSize, Burst::none, random);
            target->process (left.data(), right.data(), blockSize);
            EXPECT_EQ (countNonFinite (left.data(), blockSize) + countNonFinite (right.data(), blockSize), 0);
        }
        target->stop();

        EXPECT_EQ (target->normalisedValues(), values);
        // Exact equality is meant: the input is identical, so any change in sound must come from
        // the bad state. The render also does the restart.
        EXPECT_EQ (largestDifference (render (*target), reference), 0.0f);
    }

    // The valid state still loads afterwards, over the defaults.
    target->setDefaults();
    // If the defaults equalled the saved values, the check below could not tell a successful load
    // from one that did nothing.
    ASSERT_NE (target->normalisedValues(), values);
    target->loadState (valid);
    const auto restored = target->normalisedValues();
    ASSERT_EQ (restored.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (restored[i], values[i], 1.0e-6) << "parameter " << i;
}

// Runs the whole test once for each format, with the format's name as suffix.
INSTANTIATE_TEST_SUITE_P (Formats, BadPluginState, ::testing::Values (Format::vst3, Format::clap),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
} // namespace
