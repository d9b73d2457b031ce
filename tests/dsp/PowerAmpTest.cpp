// Latency, dry alignment, enable crossfade, voicing switch and robustness of the power-amp stage.
#include "dsp/PowerAmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kestrune::dsp;

namespace
{

// The sine starts at phase zero, so sample 0 is exactly 0. The rate sets the phase step alone, so
// the pitch stays 220 Hz whatever rate the test runs at.
std::vector<float> tone (int length, double fs, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = amplitude * (float)std::sin (2.0 * M_PI * 220.0 * i / fs);
    return x;
}

// Drive, presence, depth and tight are fixed here, so two stages given different arguments differ
// in tube type, class, enable or quality and in nothing else.
PowerAmpSettings settingsFor (int tube = 0, bool singleEnded = false, bool enabled = true, int quality = 0)
{
    PowerAmpSettings s;
    s.tubeType = tube;
    s.singleEnded = singleEnded;
    s.drive = 6.0f;
    s.presence = 4.0f;
    s.depth = 5.0f;
    s.tight = 2.0f;
    s.enabled = enabled;
    s.quality = quality;
    return s;
}

// Mono processing in blocks of `block`, with the settings chosen per block start.
template <typename SettingsAt>
std::vector<float> run (PowerAmp& amp, std::vector<float> x, int block, SettingsAt settingsAt)
{
    // The signal is taken by value and processed in place, which leaves the caller's input
    // untouched for later comparison. The last block may be short: 1000 samples in blocks of 77
    // give twelve full blocks and one of 76.
    for (int start = 0; start < (int)x.size(); start += block)
    {
        const int n = std::min (block, (int)x.size() - start);
        float* io[] = { x.data() + start };
        // Settings are asked for once per block, with the block's first index. A switch therefore
        // lands on a block boundary, and tests that expect it at an exact sample must pick a
        // multiple of the block size.
        EXPECT_TRUE (amp.process (io, 1, n, settingsAt (start)));
    }
    return x;
}

} // namespace

class PowerAmpRate : public ::testing::TestWithParam<double>
{
};

TEST_P (PowerAmpRate, ImpulseLandsAfterThirtyOneSamples)
{
    const double fs = GetParam();
    PowerAmp amp;
    amp.prepare (fs, 256, 1);
    EXPECT_EQ (amp.getLatencySamples(), 31);
    // Both lengths scale with the rate: 44100 Hz gives 882 and 8820 samples, 96000 Hz gives 1920
    // and 19200.
    EXPECT_EQ (amp.getFadeLength(), (int)std::lround (0.02 * fs));
    EXPECT_EQ (amp.getHoldLength(), (int)std::lround (0.2 * fs));

    // Switch on from dry and let the crossfade settle before the impulse.
    const int at = 4 * amp.getFadeLength();
    // The 512 samples after the impulse leave room for the 31-sample delay and the filter tail.
    // The first two blocks run dry, so the crossfade starts at 256 and at 44100 Hz is over by
    // 1138, well before the impulse at 3528.
    std::vector<float> x ((size_t)at + 512, 0.0f);
    x[(size_t)at] = 0.25f;
    auto off = settingsFor (0, false, false), on = settingsFor();
    const auto y = run (amp, x, 128, [&] (int start) { return start < 256 ? off : on; });
    // The strict comparison keeps the earliest of equal maxima. If the output were silent, the
    // peak would stay at the impulse itself and the distance would be 0, which fails the check.
    int peak = at;
    for (int i = at; i < (int)y.size(); ++i)
        if (std::abs (y[(size_t)i]) > std::abs (y[(size_t)peak]))
            peak = i;
    EXPECT_EQ (peak - at, 31);
}

TEST_P (PowerAmpRate, DisabledStageIsTheInputDelayedByLatency)
{
    const double fs = GetParam();
    PowerAmp amp;
    amp.prepare (fs, 100, 1);
    const auto x = tone (1000, fs);
    // Blocks of 77 are shorter than the prepared 100 and leave a remainder, so the delayed samples
    // must carry over between calls of uneven length.
    const auto y = run (amp, x, 77, [] (int) { return settingsFor (1, true, false); });
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (y[(size_t)i], 0.0f);
    // Equality is exact because the dry path is a pure delay: output 31 is input 0, with no gain
    // or filter rounding in between.
    for (size_t i = 31; i < y.size(); ++i)
        ASSERT_EQ (y[i], x[i - 31]) << i;
}

INSTANTIATE_TEST_SUITE_P (CommonRates, PowerAmpRate, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (PowerAmp, FirstBlockIsProcessedWithoutFadeOrSettle)
{
    PowerAmp a, b;
    a.prepare (48000.0, 512, 1);
    b.prepare (48000.0, 512, 1);
    const auto x = tone (512, 48000.0);
    const auto y = run (a, x, 512, [] (int) { return settingsFor (2, false); });
    // A stage that never switches has full gain from its first sample: the same as a second block.
    std::vector<float> twice (x);
    twice.insert (twice.end(), x.begin(), x.end());
    const auto z = run (b, twice, 512, [] (int) { return settingsFor (2, false); });
    // Output 40 corresponds to input 9 after the 31-sample latency, where the tone is already
    // about 0.128. A stage that began with the silent hold would give 0 here.
    EXPECT_GT (std::abs (y[40]), 0.01f);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (y[i], z[i]);
}

// Tube-type or quality change while running: fade-out, hold, fade-in at 48 kHz.
struct SwitchCase
{
    int toTube;
    int toQuality;
};

class PowerAmpSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P (PowerAmpSwitch, FadesOutHoldsSilenceAndFadesIn)
{
    const double fs = 48000.0;
    const int switchAt = 9600;
    // The timeline is old voicing to 9600, fade-out to 10560, silence to 20160, fade-in to 21120,
    // then 4800 samples at full gain. The total of 25920 is 108 blocks of 240.
    const int length = switchAt + 960 + 9600 + 960 + 4800;
    const auto x = tone (length, fs);
    const auto from = settingsFor (0, false), to = settingsFor (GetParam().toTube, false, true, GetParam().toQuality);

    // All three stages hear the same input. One changes settings at the switch, and the other two
    // hold the old and the new settings throughout, so they supply the ungained signal for either
    // side of it.
    PowerAmp switching, stayOld, onlyNew;
    for (auto* a : { &switching, &stayOld, &onlyNew })
        a->prepare (fs, 240, 1);
    EXPECT_EQ (switching.getFadeLength(), 960);
    EXPECT_EQ (switching.getHoldLength(), 9600);

    const auto y = run (switching, x, 240, [&] (int start) { return start < switchAt ? from : to; });
    const auto oldRef = run (stayOld, x, 240, [&] (int) { return from; });
    const auto newRef = run (onlyNew, x, 240, [&] (int) { return to; });

    for (int i = 0; i < switchAt; ++i)
        ASSERT_EQ (y[(size_t)i], oldRef[(size_t)i]);
    // Old voicing fades linearly: gain 959/960 .. 0 over 960 samples.
    for (int k = 0; k < 960; ++k)
    {
        const int i = switchAt + k;
        // The gain is built as a product with the reciprocal because the comparison is exact, and
        // dividing by 960 could round to a different float. At k = 479 the gain is one half.
        ASSERT_EQ (y[(size_t)i], oldRef[(size_t)i] * ((float)(959 - k) * (1.0f / 960.0f))) << k;
    }
    for (int i = switchAt + 960; i < switchAt + 960 + 9600; ++i)
        ASSERT_EQ (y[(size_t)i], 0.0f) << i;
    // New voicing fades in over 960 samples, then runs at full gain.
    const int fadeIn = switchAt + 960 + 9600;
    EXPECT_NE (y[(size_t)fadeIn + 100], 0.0f);
    // The reference has run the new settings since sample 0, while the switching stage came to
    // them later, so their histories differ and samples need not match exactly. The fade-in is
    // judged by energy instead: a squared error below 0.001 of the reference is about 3 percent
    // RMS.
    double err = 0.0, ref = 0.0;
    for (int k = 0; k < 960; ++k)
    {
        const float gain = (float)(k + 1) / 960.0f;
        const float expected = newRef[(size_t)(fadeIn + k)] * gain;
        err += std::pow (y[(size_t)(fadeIn + k)] - expected, 2.0);
        ref += std::pow (expected, 2.0);
    }
    EXPECT_LT (err, 1.0e-3 * ref);
    for (int i = fadeIn + 960; i < length; ++i)
        ASSERT_NEAR (y[(size_t)i], newRef[(size_t)i], 0.02f) << i;
}

// Both settings start from 0, so the first two cases change just the tube type and the third just
// the quality.
INSTANTIATE_TEST_SUITE_P (TubeAndQuality, PowerAmpSwitch,
                          ::testing::Values (SwitchCase{ 1, 0 }, SwitchCase{ 3, 0 }, SwitchCase{ 0, 3 }));

TEST (PowerAmp, ReturningToOfflineQualityStartsTheEngineClean)
{
    // One stage uses the 32x engine, leaves it and comes back; the other reaches it for the first time.
    const int half = 24000, length = 3 * half;
    // Each third lasts 50 blocks. The first stage runs quality 3, 0, 3 and the second 0, 0, 3, so
    // both make the same switch at sample 48000 but with different pasts.
    const auto x = tone (length, 48000.0);
    PowerAmp back, firstTime;
    back.prepare (48000.0, 480, 1);
    firstTime.prepare (48000.0, 480, 1);
    const auto y =
        run (back, x, 480,
             [&] (int start) { return settingsFor (0, false, true, start < half || start >= 2 * half ? 3 : 0); });
    const auto z =
        run (firstTime, x, 480, [&] (int start) { return settingsFor (0, false, true, start < 2 * half ? 0 : 3); });
    EXPECT_EQ (back.getEngine (3).factor, 32);
    EXPECT_EQ (back.getEngine (0).factor, 16);
    // The comparison starts after the 960-sample fade-out, which still plays quality 0 engines
    // with unequal histories. From 48960 on it covers the silence, the fade-in and the full-gain
    // part, where state left from the first third would break exact equality.
    for (int i = 2 * half + 960; i < length; ++i)
        ASSERT_EQ (y[(size_t)i], z[(size_t)i]) << i;
}

TEST (PowerAmp, DisableCrossfadesToDelayedInputAndBack)
{
    const double fs = 48000.0;
    // These are multiples of the 128-sample block: 38, 116 and 188 blocks. The gap between off and
    // on is far longer than the crossfade, so the stage spends most of it fully dry.
    const int offAt = 4864, onAt = 14848, length = 188 * 128;
    const auto x = tone (length, fs);
    PowerAmp amp, alwaysOn, fresh;
    for (auto* a : { &amp, &alwaysOn, &fresh })
        a->prepare (fs, 128, 1);

    auto y = x;
    // The lambda returns nothing because ASSERT_TRUE leaves its function with a plain return. A
    // failure therefore ends this one block and not the whole test.
    const auto block = [&] (int start, bool enabled)
    {
        float* io[] = { y.data() + start };
        ASSERT_TRUE (amp.process (io, 1, 128, settingsFor (0, false, enabled)));
    };
    int start = 0;
    // Eight more blocks, 1024 samples, take the stage past the 960-sample crossfade. The engine
    // still runs during the fade, so a snapshot taken earlier would change for good reason.
    for (; start < offAt + 1024; start += 128)
        block (start, start < offAt);
    const float integrator = amp.getEngine (0).feedbackState[0];
    const int position = amp.getEngine (0).oversampler.upPosition[0];
    for (; start < length; start += 128)
    {
        // The check has to come before this block is processed, since that call starts the engine
        // again and moves both values.
        if (start == onAt)
        {
            // Nothing ran while dry.
            EXPECT_EQ (amp.getEngine (0).feedbackState[0], integrator);
            EXPECT_EQ (amp.getEngine (0).oversampler.upPosition[0], position);
        }
        block (start, start >= onAt);
    }

    const auto on = run (alwaysOn, x, 128, [] (int) { return settingsFor(); });
    for (int i = 0; i < offAt; ++i)
        ASSERT_EQ (y[(size_t)i], on[(size_t)i]);
    for (int k = 0; k < 960; ++k)
    {
        const int i = offAt + k;
        const float g = (float)(959 - k) * (1.0f / 960.0f);
        // The dry side is read 31 samples back so that it lines up with the processed side's
        // latency. Mixing with the undelayed input would blend two time-shifted copies.
        const float dry = x[(size_t)(i - 31)];
        ASSERT_NEAR (y[(size_t)i], dry * (1.0f - g) + g * on[(size_t)i], 1.0e-6f) << k;
    }
    for (int i = offAt + 960; i < onAt; ++i)
        ASSERT_EQ (y[(size_t)i], x[(size_t)(i - 31)]) << i;

    // Back on: the engines restart clean, so the processed side is a fresh stage's output.
    const std::vector<float> tail (x.begin() + onAt, x.end());
    const auto processed = run (fresh, tail, 128, [] (int) { return settingsFor(); });
    for (int k = 0; k < 2000; ++k)
    {
        const int i = onAt + k;
        // The clamp holds the gain at its end value after 960 samples, so the 2000 compared
        // samples cover the whole fade and 1040 samples beyond it. At k = 479 the two sides are
        // mixed half and half.
        const float g = std::min (k + 1, 960) * (1.0f / 960.0f);
        const float dry = x[(size_t)(i - 31)];
        ASSERT_NEAR (y[(size_t)i], dry * (1.0f - g) + g * processed[(size_t)k], 1.0e-6f) << k;
    }
}

TEST (PowerAmp, VoicingChangedWhileDryWaitsForTheSettleAfterReEnable)
{
    const double fs = 48000.0;
    PowerAmp amp;
    amp.prepare (fs, 160, 1);
    // The stage goes dry at 960, changes tube type at 4800 and is enabled again at 9600. If the
    // hold were counted from the change it would be over by 14400, but silence is expected up to
    // 19200, so it counts from the re-enable.
    const int offAt = 960, changeAt = 4800, onAt = 9600, length = onAt + 9600 + 2400;
    const auto x = tone (length, fs);
    const auto y = run (amp, x, 160,
                        [&] (int start)
                        {
                            const bool enabled = start < offAt || start >= onAt;
                            return settingsFor (start < changeAt ? 0 : 2, false, enabled);
                        });
    // The crossfade back in moves from the dry signal to the still silent new voicing.
    for (int k = 0; k < 960; ++k)
    {
        const int i = onAt + k;
        const float g = (float)(k + 1) * (1.0f / 960.0f);
        ASSERT_FLOAT_EQ (y[(size_t)i], x[(size_t)(i - 31)] * (1.0f - g)) << k;
    }
    for (int i = onAt + 960; i < onAt + 9600; ++i)
        ASSERT_EQ (y[(size_t)i], 0.0f) << i;
    // This is 480 samples into the new voicing's fade-in, about half gain.
    EXPECT_NE (y[(size_t)(onAt + 9600 + 480)], 0.0f);
}

TEST (PowerAmp, LongBlocksMatchSeparateChunks)
{
    const auto x = tone (4096, 48000.0);
    PowerAmp whole, pieces;
    whole.prepare (48000.0, 128, 1);
    pieces.prepare (48000.0, 128, 1);
    // The change at 2048 is a block start for both 1024 and 128. At another position the two runs
    // would see it at different samples and could not match.
    const auto settingsAt = [] (int start) { return settingsFor (1, start >= 2048); };
    // The stage is prepared for 128 samples but handed 1024 at a time, so it must split the block
    // itself and carry its state across the pieces.
    const auto a = run (whole, x, 1024, settingsAt);
    const auto b = run (pieces, x, 128, settingsAt);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (PowerAmp, StereoIsDeterministic)
{
    const auto left = tone (4800, 48000.0), right = tone (4800, 48000.0, 0.3f);
    std::vector<float> out[2][2];
    // The loop variable hides the helper of the same name, which is mono anyway, so the stereo
    // blocks are passed to the stage directly. Each pass builds a new stage, so no state links the
    // two results.
    for (int run = 0; run < 2; ++run)
    {
        PowerAmp amp;
        amp.prepare (48000.0, 480, 2);
        out[run][0] = left;
        out[run][1] = right;
        for (int start = 0; start < 4800; start += 480)
        {
            float* io[] = { out[run][0].data() + start, out[run][1].data() + start };
            ASSERT_TRUE (amp.process (io, 2, 480, settingsFor (3, true)));
        }
    }
    EXPECT_EQ (out[0][0], out[1][0]);
    EXPECT_EQ (out[0][1], out[1][1]);
    // The inputs differ in level, 0.5 against 0.3, so equal outputs would mean that one channel
    // had been written over the other.
    EXPECT_NE (out[0][0], out[0][1]);
}

TEST (PowerAmp, RejectsBadCallsAndLeavesTheBlock)
{
    PowerAmp amp;
    std::vector<float> x (64, 0.5f), y (64, 0.5f);
    float* one[] = { x.data() };
    float* two[] = { x.data(), y.data() };
    float* withNull[] = { x.data(), nullptr };
    const auto s = settingsFor();
    // Nothing has been prepared yet, so even a well-formed call is refused.
    EXPECT_FALSE (amp.process (one, 1, 64, s));
    amp.prepare (48000.0, 64, 1);
    EXPECT_FALSE (amp.process (two, 2, 64, s));
    EXPECT_FALSE (amp.process (nullptr, 1, 64, s));
    EXPECT_FALSE (amp.process (one, 0, 64, s));
    EXPECT_FALSE (amp.process (one, 1, -1, s));
    amp.prepare (48000.0, 64, 5);
    // The first pointer is valid and the second is null. Since x must stay unchanged, the pointers
    // have to be checked before a sample of the first channel is written.
    EXPECT_FALSE (amp.process (withNull, 2, 64, s));
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 0.5f; }));
    // Zero samples is a valid empty call, unlike zero channels or a negative length.
    EXPECT_TRUE (amp.process (two, 2, 0, s));
}

TEST (PowerAmp, NonFiniteInputActsAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto clean = tone (9600, 48000.0), dirty = clean;
    for (int i : { 1000, 1001, 3000, 5555 })
    {
        clean[(size_t)i] = 0.0f;
        // Even positions become NaN and odd ones negative infinity, so 1000 and 1001 put both
        // kinds side by side.
        dirty[(size_t)i] = (i % 2) == 0 ? nan : -inf;
    }
    for (bool enabled : { true, false })
    {
        PowerAmp a, b;
        a.prepare (48000.0, 256, 1);
        b.prepare (48000.0, 256, 1);
        const auto s = settingsFor (1, false, enabled);
        const auto y = run (a, dirty, 256, [&] (int) { return s; });
        const auto z = run (b, clean, 256, [&] (int) { return s; });
        // Exact equality with the zeroed input, enabled and disabled, means a bad sample leaves no
        // trace in the engine's state or in the dry delay.
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ (y[i], z[i]) << i;
    }
}

TEST (PowerAmp, HugeTinyInputAndExtremeControlsStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    PowerAmp amp;
    amp.prepare (48000.0, 256, 2);
    PowerAmpSettings wild[] = { settingsFor(), settingsFor(), settingsFor(), settingsFor() };
    wild[0].drive = 1.0e30f;
    wild[0].presence = -inf;
    wild[1].depth = nan;
    wild[1].tight = 1.0e9f;
    wild[1].tubeType = 1000;
    wild[2].quality = -3;
    wild[2].drive = -5.0f;
    wild[3].tubeType = -9;
    wild[3].singleEnded = true;
    wild[3].presence = 1.0e20f;
    for (int block = 0; block < 160; ++block)
    {
        std::vector<float> l (256), r (256);
        for (size_t i = 0; i < 256; ++i)
        {
            // Blocks 0 to 39 alternate between plus and minus 1e9, the highest frequency the rate
            // can hold. Later blocks carry 1e-40, which is subnormal as a float.
            l[i] = block < 40 ? 1.0e9f * ((i % 2) ? 1.0f : -1.0f) : 1.0e-40f;
            r[i] = 0.5f * (float)std::sin (0.05 * (double)(block * 256 + (int)i));
        }
        float* io[] = { l.data(), r.data() };
        // The settings change every ten blocks and repeat after forty, so each of the four sets
        // meets the huge input once and the tiny input three times.
        ASSERT_TRUE (amp.process (io, 2, 256, wild[(block / 10) % 4]));
        for (size_t i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]) && std::abs (l[i]) < 100.0f) << block;
    }
    // Recovery: after the wild phase the left channel's tiny input leaves it at exact silence.
    std::vector<float> l (256, 0.0f), r (256, 0.0f);
    float* io[] = { l.data(), r.data() };
    for (int block = 0; block < 400; ++block)
    {
        // Processing overwrites the buffers, so they are cleared before each call; otherwise the
        // last output would be fed back in. After 400 blocks, about 2.1 seconds, the final check
        // sees the last block alone.
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        amp.process (io, 2, 256, settingsFor());
    }
    EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (float v) { return v == 0.0f; }));
}

TEST (PowerAmp, UnusableSampleRatesStillGiveFiniteOutput)
{
    for (double fs : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        PowerAmp amp;
        amp.prepare (fs, 64, 1);
        EXPECT_EQ (amp.getFadeLength(), 1);
        EXPECT_EQ (amp.getLatencySamples(), 31);
        // The tone is made at 48000 Hz because dividing by the rate under test would put NaN into
        // the input itself.
        const auto y = run (amp, tone (640, 48000.0), 64, [] (int) { return settingsFor (2, true); });
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v)) << fs;
    }
}
