// Reverb host: decay calibration, make-up gains, crossfades, chunking and robustness.
#include "dsp/ReverbHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using kestrune::dsp::ReverbHost;

namespace
{
// The order is the host's mode index, and the enum converts to int without a cast. The tank modes
// come first as 0 to 4, so loops up to 5 leave out spring, which has its own engine, and loops up
// to 6 take in all modes.
enum Mode
{
    plate,
    hall,
    ambience,
    room,
    modulated,
    spring
};

// Each call builds a new host, so no tail, crossfade or modulation carries over from one case to
// the next.
std::unique_ptr<ReverbHost> preparedHost (double rate, int mode, float decay)
{
    auto host = std::make_unique<ReverbHost>();
    host->prepare (rate, mode, decay);
    return host;
}

// Renders n samples of an impulse (or silence) through the host in blocks of blockSize.
void render (ReverbHost& host, int mode, float decay, std::vector<float>& left, std::vector<float>& right,
             int blockSize, bool impulse = true)
{
    const auto n = (int)left.size();
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    if (impulse)
        left[0] = right[0] = 1.0f;
    // The left buffer is input and output at once, while the right output has a buffer apart from
    // its input. The right input is therefore copied before the first block is written.
    std::vector<float> inRight (right);
    for (int o = 0; o < n; o += blockSize)
    {
        // The last block is shorter when n is not a multiple of blockSize: 6000 samples in blocks
        // of 37 end with one of 6.
        const int c = std::min (blockSize, n - o);
        host.process (left.data() + o, right.data() + o, inRight.data() + o, c, mode, decay);
    }
}

// Time for the backward-integrated energy to fall from -5 dB to -25 dB, extrapolated to 60 dB.
double measuredRt60 (const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    std::vector<double> energy (left.size());
    double sum = 0.0;
    // The index is unsigned, so it is tested before it is decremented; a test for i >= 0 would
    // never end. Summing from the back makes energy[i] all that is still to come from sample i on,
    // a curve that cannot rise and so crosses each level once.
    for (size_t i = left.size(); i-- > 0;)
    {
        sum += (double)left[i] * left[i] + (double)right[i] * right[i];
        energy[i] = sum;
    }
    const double total = energy[0];
    size_t t5 = 0, t25 = 0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        // Levels are relative to the whole energy, so the curve starts at 0 dB. For a silent
        // response the ratio is NaN, both comparisons fail and the result is 0, which the lower
        // bounds in the tests reject.
        const double db = 10.0 * std::log10 (energy[i] / total);
        // Starting at -5 dB keeps the onset and the early reflections out of the slope.
        if (t5 == 0 && db <= -5.0)
            t5 = i;
        if (db <= -25.0)
        {
            t25 = i;
            break;
        }
    }
    // The 20 dB between the two marks are a third of 60 dB. Marks 24000 samples apart at 48 kHz
    // are 0.5 s, giving 1.5 s.
    return (double)(t25 - t5) / rate * 3.0;
}
} // namespace

TEST (ReverbHost, CrossfadeLengthIsTwentyMilliseconds)
{
    // 0.02 x 48000 = 960 and 0.02 x 44100 = 882. Later tests count on the 960.
    EXPECT_EQ (preparedHost (48000.0, plate, 2.0f)->crossfadeLength(), 960);
    EXPECT_EQ (preparedHost (44100.0, plate, 2.0f)->crossfadeLength(), 882);
}

TEST (ReverbHost, MakeUpGainsIncludeTheCommonMinusTenDecibels)
{
    // Ten decibels down is a factor of 0.316228. Divided out, about 1.033 is left for plate and
    // 0.750 for room.
    const float expected[6] = { 0.326588f, 0.288403f, 0.237684f, 0.237137f, 0.326212f, 0.318787f };
    // One host prepared in plate mode is enough, since the gains of all six modes are available
    // from it.
    auto host = preparedHost (48000.0, plate, 2.0f);
    for (int mode = 0; mode < 6; ++mode)
        EXPECT_NEAR (host->makeUp (mode), expected[mode], 2.0e-6f) << "mode " << mode;
}

// One calibration point: the loop gain that the tank of a mode must hold when prepared for a decay
// in seconds.
struct DecayCase
{
    int mode;
    float seconds;
    double tankGain;
};

class ReverbHostDecay : public ::testing::TestWithParam<DecayCase>
{
};

TEST_P (ReverbHostDecay, TankGainMatchesCalibration)
{
    const auto c = GetParam();
    auto host = preparedHost (48000.0, c.mode, c.seconds);
    // The tolerance is mostly relative, because the gains span two orders of magnitude. For
    // 0.515191 it is about 1.04e-5, for 0.00954976 about 2.9e-7; the fixed 1.0e-7 covers float
    // rounding near zero.
    EXPECT_NEAR (host->tank (c.mode).decay, c.tankGain, 2.0e-5 * c.tankGain + 1.0e-7);
}

// Plate gives the same 0.0146733 at 0.25, 0.3 and 0.5 s, and modulated gives it at 0.25 s, so
// short settings rest on a floor there. Hall still moves between 0.3 s and 0.25 s. A decay of 10 s
// is the upper end of the accepted range.
INSTANTIATE_TEST_SUITE_P (Modes, ReverbHostDecay,
                          ::testing::Values (DecayCase{ plate, 2.0f, 0.515191 }, DecayCase{ hall, 3.5f, 0.674096 },
                                             DecayCase{ ambience, 0.8f, 0.473397 }, DecayCase{ room, 1.3f, 0.413919 },
                                             DecayCase{ modulated, 3.0f, 0.647469 },
                                             DecayCase{ plate, 0.25f, 0.0146733 }, DecayCase{ plate, 0.3f, 0.0146733 },
                                             DecayCase{ plate, 0.5f, 0.0146733 },
                                             DecayCase{ modulated, 0.25f, 0.0146733 },
                                             DecayCase{ hall, 0.3f, 0.0162743 }, DecayCase{ hall, 0.25f, 0.00954976 },
                                             DecayCase{ plate, 10.0f, 0.890808 }, DecayCase{ room, 10.0f, 0.900137 }));

struct Rt60Case
{
    int mode;
    float seconds;
};

class ReverbHostRt60 : public ::testing::TestWithParam<Rt60Case>
{
};

// The broadband decay runs somewhat short of the nominal time because the damping shortens the highs.
TEST_P (ReverbHostRt60, ImpulseResponseDecaysInTheCalibratedTime)
{
    const auto c = GetParam();
    auto host = preparedHost (48000.0, c.mode, c.seconds);
    // At 0.8 of the decay time the tail is near -48 dB, so the energy cut off at the end hardly
    // moves the -25 dB mark. The extra 0.3 s gives short decays room for the pre-delay and
    // build-up. A 2 s decay renders 91200 samples.
    const auto n = (size_t)((0.8 * c.seconds + 0.3) * 48000.0);
    std::vector<float> left (n), right (n);
    render (*host, c.mode, c.seconds, left, right, 512);

    // Plate and modulated do not get shorter than about 0.6 s, in line with their shared gain
    // floor above. The listed cases all start at or above these limits, so a shorter one can be
    // added without changing the check.
    const double nominal = std::max (c.seconds, (c.mode == plate || c.mode == modulated) ? 0.6f : 0.3f);
    const double rt60 = measuredRt60 (left, right, 48000.0);
    // For a 2 s plate the measured time must lie between 1.4 s and 2.3 s. The band is wider below
    // because of the damping.
    EXPECT_GT (rt60, 0.7 * nominal);
    EXPECT_LT (rt60, 1.15 * nominal);
}

INSTANTIATE_TEST_SUITE_P (ShortDefaultLong, ReverbHostRt60,
                          ::testing::Values (Rt60Case{ plate, 0.6f }, Rt60Case{ plate, 2.0f }, Rt60Case{ plate, 6.0f },
                                             Rt60Case{ hall, 0.3f }, Rt60Case{ hall, 3.5f }, Rt60Case{ hall, 6.0f },
                                             Rt60Case{ ambience, 0.3f }, Rt60Case{ ambience, 0.8f },
                                             Rt60Case{ ambience, 6.0f }, Rt60Case{ room, 0.3f }, Rt60Case{ room, 1.3f },
                                             Rt60Case{ room, 6.0f }, Rt60Case{ modulated, 0.6f },
                                             Rt60Case{ modulated, 3.0f }, Rt60Case{ modulated, 6.0f },
                                             Rt60Case{ spring, 0.3f }, Rt60Case{ spring, 2.6f },
                                             Rt60Case{ spring, 6.0f }));

TEST (ReverbHost, LongerDecayGivesLongerTailInEveryMode)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        // Zero lets the first decay pass with any positive time; the later ones are held against
        // the one before.
        double previous = 0.0;
        for (float seconds : { 1.0f, 2.0f, 4.0f })
        {
            auto host = preparedHost (48000.0, mode, seconds);
            const auto n = (size_t)((0.8 * seconds + 0.3) * 48000.0);
            std::vector<float> left (n), right (n);
            render (*host, mode, seconds, left, right, 512);
            const double rt60 = measuredRt60 (left, right, 48000.0);
            // Doubling the setting must lengthen the tail by more than 30 %. If 1 s measures 0.9
            // s, then 2 s has to exceed 1.17 s. The margin stays below 2 because damping shares in
            // the loss.
            EXPECT_GT (rt60, previous * 1.3) << "mode " << mode << " decay " << seconds;
            previous = rt60;
        }
    }
}

TEST (ReverbHost, DecayDiffusionFollowsPresetOrDecay)
{
    // Hall keeps 0.3 from 0.5 s to 8 s, so its value is a preset. Plate moves from 0.25 at 0.6 s
    // to 0.5 at 2 s, so there the value follows the decay.
    EXPECT_FLOAT_EQ (preparedHost (48000.0, hall, 0.5f)->tank (hall).decayDiffusion2, 0.3f);
    EXPECT_FLOAT_EQ (preparedHost (48000.0, hall, 8.0f)->tank (hall).decayDiffusion2, 0.3f);
    EXPECT_FLOAT_EQ (preparedHost (48000.0, room, 1.3f)->tank (room).decayDiffusion2, 0.25f);
    EXPECT_FLOAT_EQ (preparedHost (48000.0, plate, 2.0f)->tank (plate).decayDiffusion2, 0.5f);
    EXPECT_FLOAT_EQ (preparedHost (48000.0, plate, 0.6f)->tank (plate).decayDiffusion2, 0.25f);
}

TEST (ReverbHost, DampingAimsAtFiveKilohertzInEveryTankMode)
{
    // A one-pole lowpass takes its coefficient from exp (-2 pi fc / fs), here about 0.5197. The
    // same target holds for modes 0 to 4; spring is left out because it has no such tank damping
    // to read.
    const float expected = (float)std::exp (-2.0 * 3.141592653589793 * 5000.0 / 48000.0);
    for (int mode = 0; mode < 5; ++mode)
        EXPECT_NEAR (preparedHost (48000.0, mode, 2.0f)->tank (mode).damping, expected, 1.0e-6f) << mode;
}

TEST (ReverbHost, ChangedDecayReconfiguresOnlyTheCurrentEngine)
{
    auto host = preparedHost (48000.0, plate, 2.0f);
    std::vector<float> left (64), right (64);
    // Kept for an exact comparison: a tank that is not in use must not be touched by a decay
    // change, not even recomputed to a nearby value.
    const float hallBefore = host->tank (hall).decay;
    host->process (left.data(), right.data(), right.data(), 64, plate, 2.0f);
    EXPECT_NEAR (host->tank (plate).decay, 0.515191f, 1.0e-5f);
    host->process (left.data(), right.data(), right.data(), 64, plate, 3.0f);
    EXPECT_GT (host->tank (plate).decay, 0.6f);
    EXPECT_EQ (host->tank (hall).decay, hallBefore);

    // Invalid decays fall back to 2 s and are clamped to 0.25..10 s.
    host->process (left.data(), right.data(), right.data(), 64, plate, std::numeric_limits<float>::quiet_NaN());
    // The engine stood at 3 s before this call, so the 2 s gain shows a fixed fallback and not a
    // hold of the last valid decay.
    EXPECT_NEAR (host->tank (plate).decay, 0.515191f, 1.0e-5f);
    host->process (left.data(), right.data(), right.data(), 64, plate, 100.0f);
    // The same gain as the calibrated 10 s plate case, since 100 s is clamped to 10 s.
    EXPECT_NEAR (host->tank (plate).decay, 0.890808f, 1.0e-5f);
}

TEST (ReverbHost, ModeChangeCrossfadesWithoutAClick)
{
    auto host = preparedHost (48000.0, plate, 2.0f);
    const int n = 48000;
    std::vector<float> left (n), right (n), inRight (n);
    // A low tone keeps the wet signal smooth, so that a jump stands out.
    for (int i = 0; i < n; ++i)
        left[i] = inRight[i] = 0.5f * (float)std::sin (2.0 * 3.141592653589793 * 200.0 * i / 48000.0);

    const int switchAt = 24000;
    for (int o = 0; o < n; o += 128)
    {
        const int mode = o < switchAt ? plate : hall;
        host->process (left.data() + o, right.data() + o, inRight.data() + o, 128, mode, 2.0f);
        if (o == switchAt)
        {
            EXPECT_EQ (host->current(), hall);
            EXPECT_EQ (host->fading(), plate);
        }
    }
    EXPECT_EQ (host->fading(), -1);

    // Finds the largest difference between neighbouring samples in either channel. It starts at
    // from + 1 because each step looks one sample back, so from may be 0.
    auto largestStep = [&] (int from, int to)
    {
        float m = 0.0f;
        for (int i = from + 1; i < to; ++i)
            m = std::max ({ m, std::abs (left[i] - left[i - 1]), std::abs (right[i] - right[i - 1]) });
        return m;
    };
    // The reference takes the steady tone of both modes. The first 12000 samples are left out
    // while the plate builds up, and the 2000 after the switch because they contain the 960-sample
    // crossfade.
    const float steady = std::max (largestStep (12000, switchAt), largestStep (switchAt + 2000, n));
    // The crossfade may move somewhat faster than the steady tone, as two engines sound together,
    // but a hard switch would show as a single much larger step.
    EXPECT_LT (largestStep (switchAt - 1, switchAt + 2000), 1.5f * steady);
}

TEST (ReverbHost, SecondModeRequestWaitsForTheRunningCrossfade)
{
    auto host = preparedHost (48000.0, plate, 2.0f);
    std::vector<float> left (240), right (240);
    // This call starts the plate to hall fade and covers its first 240 of 960 samples.
    host->process (left.data(), right.data(), right.data(), 240, hall, 2.0f);
    // The request for room arrives at 240 of 960 samples. Taking it now would cut plate off while
    // it is still audible, so hall stays current.
    host->process (left.data(), right.data(), right.data(), 240, room, 2.0f);
    EXPECT_EQ (host->current(), hall);
    EXPECT_EQ (host->fading(), plate);
    // Two more calls bring the fade from 480 to 960 samples. Room is passed again each time,
    // because a mode is a setting of the call and is looked at anew.
    for (int i = 0; i < 2; ++i)
        host->process (left.data(), right.data(), right.data(), 240, room, 2.0f);
    EXPECT_EQ (host->fading(), -1); // 960 samples done
    // A fade that ends within a call leaves fading at -1; the waiting mode is taken up by the next
    // call, which starts a fade from hall.
    host->process (left.data(), right.data(), right.data(), 240, room, 2.0f);
    EXPECT_EQ (host->current(), room);
    EXPECT_EQ (host->fading(), hall);
}

TEST (ReverbHost, OutputIsBlockSizeIndependentAndDeterministic)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        const int n = 6000;
        std::vector<float> reference (n), referenceRight (n);
        auto a = preparedHost (48000.0, mode, 1.5f);
        render (*a, mode, 1.5f, reference, referenceRight, 4096);

        // Blocks of one sample, an odd size, a power of two and a size in between put the call
        // borders at different places. Exact equality means that no state, such as modulation or
        // internal chunking, may depend on where a call ends.
        for (int block : { 1, 37, 256, 300 })
        {
            auto b = preparedHost (48000.0, mode, 1.5f);
            std::vector<float> left (n), right (n);
            render (*b, mode, 1.5f, left, right, block);
            EXPECT_EQ (left, reference) << "mode " << mode << " block " << block;
            EXPECT_EQ (right, referenceRight) << "mode " << mode << " block " << block;
        }

        // The host has already played 6000 samples, so matching the first run needs delay lines,
        // filter states and modulation all back at their start. Blocks of 512 are used since the
        // size is shown above not to matter.
        a->reset();
        std::vector<float> again (n), againRight (n);
        render (*a, mode, 1.5f, again, againRight, 512);
        EXPECT_EQ (again, reference) << "after reset, mode " << mode;
    }
}

TEST (ReverbHost, MonoCallCountsTheRightChannelInItsPeak)
{
    auto host = preparedHost (48000.0, hall, 2.0f);
    std::vector<float> mono (4096, 0.0f);
    mono[0] = 1.0f;
    float peak = 0.0f;
    // Copied before the loop, because the mono call overwrites its input in place and the stereo
    // run below needs the same impulse.
    std::vector<float> copy (mono);
    // A null right output selects mono. The same buffer serves as left input, left output and
    // right input, so both inputs must be read before the output is written over them.
    for (int o = 0; o < 4096; o += 512)
        peak = std::max (peak, host->process (mono.data() + o, nullptr, mono.data() + o, 512, hall, 2.0f));

    auto stereo = preparedHost (48000.0, hall, 2.0f);
    std::vector<float> left (copy), right (4096), inRight (copy);
    float expected = 0.0f;
    for (int o = 0; o < 4096; o += 512)
        expected = std::max (expected,
                             stereo->process (left.data() + o, right.data() + o, inRight.data() + o, 512, hall, 2.0f));
    // Leaving out the right buffer must change neither the left samples nor the peak. The returned
    // peak covers the right channel even when nobody receives it.
    EXPECT_EQ (mono, left);
    EXPECT_EQ (peak, expected);
    EXPECT_GT (peak, 0.0f);
}

TEST (ReverbHost, EmptyCallWritesNothingButTakesTheModeChange)
{
    auto host = preparedHost (48000.0, plate, 2.0f);
    float sample = 0.5f;
    // With a count of 0 no fade can advance, yet spring becomes current at once, so a host that
    // sends empty blocks for parameter changes is served.
    EXPECT_EQ (host->process (&sample, nullptr, &sample, 0, spring, 2.0f), 0.0f);
    EXPECT_EQ (sample, 0.5f);
    EXPECT_EQ (host->current(), spring);
    // A negative count behaves like an empty call, and a mode outside 0 to 5 does no harm to the
    // return value.
    EXPECT_EQ (host->process (&sample, nullptr, &sample, -5, 99, 2.0f), 0.0f);
}

TEST (ReverbHost, NonFiniteInputIsSilencedAndTheEngineRecovers)
{
    const float bad[3] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };
    for (int mode = 0; mode < 6; ++mode)
    {
        const int n = 4096;
        auto clean = preparedHost (48000.0, mode, 2.0f);
        auto dirty = preparedHost (48000.0, mode, 2.0f);
        std::vector<float> a (n, 0.0f), aRight (n, 0.0f), b (n, 0.0f), bRight (n, 0.0f);
        a[100] = aRight[100] = 1.0f;
        b[100] = bRight[100] = 1.0f;
        for (int i = 0; i < 3; ++i)
        {
            // The bad values sit at 10 to 12 on the left and 20 to 22 on the right, so each
            // channel is tested while the other is valid. The clean run holds zeros there.
            b[10 + i] = bad[i];
            bRight[20 + i] = bad[i];
        }
        std::vector<float> aIn (aRight), bIn (bRight);
        clean->process (a.data(), aRight.data(), aIn.data(), n, mode, 2.0f);
        dirty->process (b.data(), bRight.data(), bIn.data(), n, mode, 2.0f);
        // Equality with the clean run means that a bad sample counts as exactly 0. A NaN in the
        // output would fail too, since NaN equals nothing.
        EXPECT_EQ (a, b) << "mode " << mode;
        EXPECT_EQ (aRight, bRight) << "mode " << mode;
    }
}

TEST (ReverbHost, EngineOverflowGivesSilenceForTheChunkThenRestarts)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        auto host = preparedHost (48000.0, mode, 2.0f);
        // 3.0e38 is still finite and passes a check for invalid input, but two of them added
        // exceed the float maximum of about 3.4e38 and become infinite inside the engine.
        std::vector<float> left (256, 3.0e38f), right (256, 0.0f), inRight (256, 3.0e38f);
        host->process (left.data(), right.data(), inRight.data(), 256, mode, 2.0f);
        bool anyLoud = false;
        // The overflow reaches the output after the pre-delay, within the chunk or the next ones.
        for (int chunk = 0; chunk < 8; ++chunk)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (inRight.begin(), inRight.end(), 0.0f);
            // Only silence goes in from here on, so whatever comes out stems from the overloaded
            // block. Peak and samples must be finite even in the chunk where the overflow
            // surfaces.
            const float peak = host->process (left.data(), right.data(), inRight.data(), 256, mode, 2.0f);
            EXPECT_TRUE (std::isfinite (peak)) << "mode " << mode;
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "mode " << mode;
            anyLoud = anyLoud || peak > 0.0f;
        }

        // After the reset the engine plays normally again.
        std::vector<float> impulse (8192, 0.0f), impulseRight (8192, 0.0f), impulseIn (8192, 0.0f);
        impulse[0] = impulseIn[0] = 1.0f;
        const float peak = host->process (impulse.data(), impulseRight.data(), impulseIn.data(), 8192, mode, 2.0f);
        EXPECT_TRUE (std::isfinite (peak));
        // The lower bound shows that the engine sounds again and has not stayed muted. The upper
        // one shows that nothing of the 1.0e38 range is left circulating in its delay lines.
        EXPECT_GT (peak, 1.0e-4f) << "mode " << mode;
        EXPECT_LT (peak, 1.0f) << "mode " << mode;
    }
}

TEST (ReverbHost, SilenceAfterSoundDecaysToExactZero)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        auto host = preparedHost (48000.0, mode, 0.3f);
        // Seven seconds are more than 23 times the set 0.3 s, and more than 11 times the 0.6 s
        // that plate and modulated keep at least. The last 4800 samples, 100 ms, must then be
        // exactly 0, not just small.
        const int n = 48000 * 7;
        std::vector<float> left (n), right (n);
        render (*host, mode, 0.3f, left, right, 512);
        for (int i = n - 4800; i < n; ++i)
        {
            ASSERT_EQ (left[i], 0.0f) << "mode " << mode << " sample " << i;
            ASSERT_EQ (right[i], 0.0f) << "mode " << mode << " sample " << i;
        }

        // The memory itself holds exact zeros, so a silent run does no denormal arithmetic.
        auto silent = [] (const kestrune::DelayRing& ring)
        { return std::all_of (ring.buffer.begin(), ring.buffer.end(), [] (float v) { return v == 0.0f; }); };
        // The spring keeps its state in its own lines, chirp loops and dispersion cascade, the
        // tanks in lines, diffusers and filters, so each needs its own list. The comparison with 0
        // accepts negative zero as well.
        if (mode == spring)
        {
            const auto& s = host->springEngine();
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE (silent (s.linesA[i]) && silent (s.linesB[i])) << "line " << i;
            EXPECT_TRUE (silent (s.chirpC1) && silent (s.chirpD1) && silent (s.chirpC2) && silent (s.chirpD2));
            EXPECT_TRUE (
                std::all_of (s.dispersionState.begin(), s.dispersionState.end(), [] (float v) { return v == 0.0f; }));
        }
        else
        {
            const auto& t = host->tank (mode);
            for (const auto& ring : t.lines)
                EXPECT_TRUE (silent (ring)) << "mode " << mode;
            for (const auto& ring : t.diffusers)
                EXPECT_TRUE (silent (ring)) << "mode " << mode;
            EXPECT_TRUE (silent (t.clusterRing)) << "mode " << mode;
            // Filter states are recursive and could go on feeding tiny values into rings that are
            // already empty. One state of each kind is looked at.
            EXPECT_EQ (t.dampingStates[0], 0.0f);
            EXPECT_EQ (t.bassShelves[0].ic1[0], 0.0f);
        }
    }
}

// A 1 ms raised-cosine pulse keeps the comparison to the audio band, the same at every rate.
TEST (ReverbHost, DecayTimesHoldAtOtherSampleRates)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        double rt60[3] = {};
        // 48 kHz comes first because it is the reference for the other two.
        const double rates[3] = { 48000.0, 44100.0, 96000.0 };
        for (int r = 0; r < 3; ++r)
        {
            auto host = preparedHost (rates[r], mode, 1.5f);
            const auto n = (int)(1.5 * rates[r]);
            // The pulse is 48, 44 or 96 samples long. An impulse would reach up to half of each
            // rate, so its decay would be measured over a different band every time.
            const auto width = (int)(0.001 * rates[r]);
            std::vector<float> left (n, 0.0f), right (n, 0.0f);
            for (int i = 0; i < width; ++i)
                left[i] = right[i] = (float)(0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * (i + 0.5) / width));
            std::vector<float> inRight (right);
            for (int o = 0; o < n; o += 512)
                host->process (left.data() + o, right.data() + o, inRight.data() + o, std::min (512, n - o), mode,
                               1.5f);
            rt60[r] = measuredRt60 (left, right, rates[r]);
        }
        // Five percent of a 1.5 s tail is 75 ms, which allows for delays rounded differently at
        // each rate.
        EXPECT_NEAR (rt60[1], rt60[0], 0.05 * rt60[0]) << "mode " << mode << " at 44.1 kHz";
        EXPECT_NEAR (rt60[2], rt60[0], 0.05 * rt60[0]) << "mode " << mode << " at 96 kHz";
    }
}

TEST (ReverbHost, UnpreparedHostOutputsSilence)
{
    ReverbHost host;
    // The buffers start at 1 so that the zeros found afterwards must have been written. Passing
    // the input through or leaving the buffers alone would both fail.
    std::vector<float> left (300, 1.0f), right (300, 1.0f), inRight (300, 1.0f);
    EXPECT_EQ (host.process (left.data(), right.data(), inRight.data(), 300, hall, 2.0f), 0.0f);
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float v) { return v == 0.0f; }));
}

TEST (ReverbHost, InvalidSampleRateFallsBackToFortyEightKilohertz)
{
    // NaN needs its own case, because a test for rate <= 0 is false for it and would let it
    // through.
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        auto host = preparedHost (rate, plate, 2.0f);
        // 960 is 20 ms at 48 kHz, so the length reveals which rate was taken.
        EXPECT_EQ (host->crossfadeLength(), 960);
        std::vector<float> left (512, 0.0f), right (512), inRight (512, 0.0f);
        left[0] = inRight[0] = 1.0f;
        EXPECT_TRUE (std::isfinite (host->process (left.data(), right.data(), inRight.data(), 512, plate, 2.0f)));
    }
}
