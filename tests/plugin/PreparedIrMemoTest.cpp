// The memo of prepared IRs: exact keys, the rates it keeps and its memory bound.
#include "plugin/PreparedIrMemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kestrune;

namespace
{

using Channels = std::vector<std::vector<float>>;

// Holds one unprepared IR with its sample rate, the two things besides the target rate that the
// memo takes as its key.
struct Input
{
    Channels samples;
    double rate = 44100.0;

    // The pointers borrow from samples, so they hold only until a channel is resized or the Input
    // goes away.
    std::vector<const float*> pointers() const
    {
        std::vector<const float*> p;
        for (const auto& c : samples)
            p.push_back (c.data());
        return p;
    }
    // Reads channel 0 only, so an Input needs at least one channel and all channels must be
    // equally long.
    int64_t length() const { return (int64_t)samples[0].size(); }
};

// The first sample of channel 0 is +0.
Input stereoInput()
{
    // Channel 1 runs 7 samples ahead in phase, so the two channels differ and swapping or dropping
    // one would show.
    Input in;
    in.samples.assign (2, std::vector<float> (300));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            in.samples[(size_t)c][(size_t)i] = std::sin (0.1f * (float)(i + 7 * c)) / (1.0f + (float)i);
    return in;
}

// A prepared IR that says which rate it was made for.
Channels preparedFor (double rate)
{
    // 320 samples against the input's 300 let heldFloats() tell prepared data (640) from input
    // data (600).
    return Channels (2, std::vector<float> (320, (float)rate));
}

const Channels* find (PreparedIrMemo& memo, const Input& in, double target)
{
    // The pointer array needs a name so that it outlives the call.
    const auto p = in.pointers();
    return memo.find (p.data(), (int)p.size(), in.length(), in.rate, target);
}

void store (PreparedIrMemo& memo, const Input& in, double target, const Channels& prepared)
{
    const auto p = in.pointers();
    memo.store (p.data(), (int)p.size(), in.length(), in.rate, target, prepared);
}

} // namespace

TEST (PreparedIrMemo, KeepsTheLeastRecentlyUsedRatesOfOneInputUpToItsBound)
{
    PreparedIrMemo memo;
    const auto in = stereoInput();
    EXPECT_EQ (find (memo, in, 48000.0), nullptr);

    store (memo, in, 48000.0, preparedFor (48000.0));
    store (memo, in, 44100.0, preparedFor (44100.0));
    // Asserted before the first dereference, since a miss gives null and would crash the
    // comparisons below.
    ASSERT_NE (find (memo, in, 48000.0), nullptr);
    EXPECT_EQ (*find (memo, in, 48000.0), preparedFor (48000.0));
    EXPECT_EQ (*find (memo, in, 44100.0), preparedFor (44100.0));
    // The miss before the first store does not count; the three finds since then do.
    EXPECT_EQ (memo.hitCount(), 3u);

    // A third rate replaces the one used longest ago.
    find (memo, in, 48000.0);
    store (memo, in, 96000.0, preparedFor (96000.0));
    EXPECT_EQ (find (memo, in, 44100.0), nullptr);
    EXPECT_EQ (*find (memo, in, 48000.0), preparedFor (48000.0));
    EXPECT_EQ (*find (memo, in, 96000.0), preparedFor (96000.0));
    // The input is held once however many rates there are: 2 x 300 floats, plus two entries of 2 x
    // 320, makes 1880.
    EXPECT_EQ (memo.heldFloats(), 600 + 2 * 640);

    // Storing a rate again replaces its entry and keeps the other.
    store (memo, in, 96000.0, preparedFor (1.0));
    // The value 1.0 marks the new entry; storing the same content again could not show a
    // replacement.
    EXPECT_EQ (*find (memo, in, 96000.0), preparedFor (1.0));
    EXPECT_EQ (*find (memo, in, 48000.0), preparedFor (48000.0));

    // Another input empties the memo before it is kept.
    auto other = in;
    // Only the very last sample differs, so comparing just the start or the sizes would take both
    // inputs for the same one.
    other.samples[1][299] += 1.0f;
    store (memo, other, 44100.0, preparedFor (44100.0));
    EXPECT_EQ (find (memo, in, 48000.0), nullptr);
    EXPECT_EQ (find (memo, in, 96000.0), nullptr);
    EXPECT_EQ (*find (memo, other, 44100.0), preparedFor (44100.0));
    EXPECT_EQ (memo.heldFloats(), 600 + 640);

    memo.clear();
    EXPECT_EQ (memo.heldFloats(), 0);
    EXPECT_EQ (find (memo, other, 44100.0), nullptr);
}

TEST (PreparedIrMemo, KeepsNothingAboveItsSizeLimits)
{
    PreparedIrMemo memo;
    const auto in = stereoInput();
    // Two channels of half the limit plus one exceed it only in total, which shows that the bound
    // is on the sum over channels.
    const Channels huge (2, std::vector<float> ((size_t)PreparedIrMemo::maxPreparedFloats / 2 + 1));
    store (memo, in, 48000.0, preparedFor (48000.0));
    store (memo, in, 44100.0, huge);
    EXPECT_EQ (find (memo, in, 44100.0), nullptr);
    // A refused result leaves the entries already held for the same input alone.
    EXPECT_NE (find (memo, in, 48000.0), nullptr);
    EXPECT_EQ (memo.heldFloats(), 600 + 640);

    Input long_;
    long_.samples.assign (1, std::vector<float> ((size_t)PreparedIrMemo::maxInputFloats + 1, 0.25f));
    store (memo, long_, 48000.0, preparedFor (48000.0));
    EXPECT_EQ (find (memo, long_, 48000.0), nullptr);
    // An input that is too long is not kept, yet storing it still drops the previous input and its
    // rates, so nothing is held.
    EXPECT_EQ (find (memo, in, 48000.0), nullptr);
    EXPECT_EQ (memo.heldFloats(), 0);
}

namespace
{

struct KeyChange
{
    const char* name;
    // Edits a copy of the stored input or the target rate in place; the lambdas must not capture,
    // or they would not convert to this pointer.
    void (*change) (Input&, double& target);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KeyChange.
void PrintTo (const KeyChange& c, std::ostream* os)
{
    *os << c.name;
}

class PreparedIrMemoKey : public ::testing::TestWithParam<KeyChange>
{
};

} // namespace

TEST_P (PreparedIrMemoKey, AnyOtherInputOrRateMisses)
{
    PreparedIrMemo memo;
    const auto in = stereoInput();
    store (memo, in, 48000.0, preparedFor (48000.0));

    auto changed = in;
    double target = 48000.0;
    GetParam().change (changed, target);
    EXPECT_EQ (find (memo, changed, target), nullptr);
    EXPECT_EQ (memo.hitCount(), 0u);
    // The original still hits, so the miss came from the changed key and not from an empty memo,
    // and the failed lookup evicted nothing.
    EXPECT_NE (find (memo, in, 48000.0), nullptr);
}

// Each case alters one part of the key by little. The close target rate is 48000.0048, which a key
// rounded to whole hertz would accept. Minus zero equals plus zero under ==, so that case demands
// a bitwise comparison of samples.
INSTANTIATE_TEST_SUITE_P (
    Changes, PreparedIrMemoKey,
    ::testing::Values (KeyChange{ "targetRate", [] (Input&, double& t) { t = 44100.0; } },
                       KeyChange{ "targetRateByAMillionth", [] (Input&, double& t) { t = 48000.0 * (1.0 + 1.0e-7); } },
                       KeyChange{ "sourceRate", [] (Input& in, double&) { in.rate = 32000.0; } },
                       KeyChange{ "firstSample", [] (Input& in, double&)
                                  { in.samples[0][0] = std::nextafter (in.samples[0][0], 2.0f); } },
                       KeyChange{ "signOfTheFirstSampleZero", [] (Input& in, double&) { in.samples[0][0] = -0.0f; } },
                       KeyChange{ "lastSampleOfTheSecondChannel",
                                  [] (Input& in, double&) { in.samples[1][299] *= -1.0f; } },
                       KeyChange{ "shorter",
                                  [] (Input& in, double&)
                                  {
                                      // All channels lose a sample together, which keeps them
                                      // equally long as length() requires.
                                      for (auto& c : in.samples)
                                          c.pop_back();
                                  } },
                       KeyChange{ "oneChannel", [] (Input& in, double&) { in.samples.pop_back(); } }),
    [] (const auto& info) { return std::string (info.param.name); });
