// Reverb host: decay calibration, make-up gains, crossfades, chunking and robustness.
#include "dsp/ReverbHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using kestrune::dsp::ReverbHost;

namespace
{
enum Mode
{
    plate,
    hall,
    ambience,
    room,
    modulated,
    spring
};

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
    const auto n = (int) left.size();
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    if (impulse)
        left[0] = right[0] = 1.0f;
    std::vector<float> inRight (right);
    for (int o = 0; o < n; o += blockSize)
    {
        const int c = std::min (blockSize, n - o);
        host.process (left.data() + o, right.data() + o, inRight.data() + o, c, mode, decay);
    }
}

// Time for the backward-integrated energy to fall from -5 dB to -25 dB, extrapolated to 60 dB.
double measuredRt60 (const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    std::vector<double> energy (left.size());
    double sum = 0.0;
    for (size_t i = left.size(); i-- > 0;)
    {
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
        energy[i] = sum;
    }
    const double total = energy[0];
    size_t t5 = 0, t25 = 0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double db = 10.0 * std::log10 (energy[i] / total);
        if (t5 == 0 && db <= -5.0)
            t5 = i;
        if (db <= -25.0)
        {
            t25 = i;
            break;
        }
    }
    return (double) (t25 - t5) / rate * 3.0;
}
} // namespace

TEST (ReverbHost, CrossfadeLengthIsTwentyMilliseconds)
{
    EXPECT_EQ (preparedHost (48000.0, plate, 2.0f)->crossfadeLength(), 960);
    EXPECT_EQ (preparedHost (44100.0, plate, 2.0f)->crossfadeLength(), 882);
}

TEST (ReverbHost, MakeUpGainsIncludeTheCommonMinusTenDecibels)
{
    const float expected[6] = { 0.326588f, 0.288403f, 0.237684f, 0.237137f, 0.326212f, 0.318787f };
    auto host = preparedHost (48000.0, plate, 2.0f);
    for (int mode = 0; mode < 6; ++mode)
        EXPECT_NEAR (host->makeUp (mode), expected[mode], 2.0e-6f) << "mode " << mode;
}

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
    EXPECT_NEAR (host->tank (c.mode).decay, c.tankGain, 2.0e-5 * c.tankGain + 1.0e-7);
}

INSTANTIATE_TEST_SUITE_P (Modes, ReverbHostDecay,
                          ::testing::Values (DecayCase { plate, 2.0f, 0.515191 }, DecayCase { hall, 3.5f, 0.674096 },
                                             DecayCase { ambience, 0.8f, 0.473397 },
                                             DecayCase { room, 1.3f, 0.413919 },
                                             DecayCase { modulated, 3.0f, 0.647469 },
                                             DecayCase { plate, 0.25f, 0.0146733 },
                                             DecayCase { plate, 0.3f, 0.0146733 },
                                             DecayCase { plate, 0.5f, 0.0146733 },
                                             DecayCase { modulated, 0.25f, 0.0146733 },
                                             DecayCase { hall, 0.3f, 0.0162743 },
                                             DecayCase { hall, 0.25f, 0.00954976 },
                                             DecayCase { plate, 10.0f, 0.890808 },
                                             DecayCase { room, 10.0f, 0.900137 }));
