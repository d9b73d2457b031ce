// The power-amp engine's tone banks: both channels together, and one alone, against the per-sample scalar steps.
#include "dsp/PowerAmpEngine.h"

#include "support/SameSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::dsp;

namespace
{

constexpr double fs = 48000.0;
constexpr int length = 4000;

using Run = void (PowerAmpEngine::*) (float* const*, int, int, int);
using Update = void (PowerAmpEngine::*)();

struct BankCase
{
    const char* name;
    Run run;
    Update update;
    std::vector<int> slots; // biquad slots in bank order; empty for the bell
    bool trim;
    bool outputFiltersOff = false; // the trim alone
};

// The bank as its per-sample steps define it: on a tick the control update, then every active filter in turn
// over each channel, then the trim.
void referenceBank (PowerAmpEngine& e, const BankCase& b, float* const* ch, int channels, int n, int phase)
{
    for (int i = 0; i < n; ++i)
    {
        if ((phase + i) % 16 == 0)
            (e.*b.update)();
        if (b.slots.empty() && e.slotActive[PowerAmpEngine::voicingBell] != 0)
            for (int c = 0; c < channels; ++c)
                ch[c][i] = e.bellFilter.processSample (c, ch[c][i]);
        for (int slot : b.slots)
        {
            if (e.slotActive[slot] == 0)
                continue;
            e.biquads[slot].advance();
            for (int c = 0; c < channels; ++c)
                ch[c][i] = e.biquads[slot].process (c, ch[c][i]);
        }
        if (b.trim && e.slotActive[PowerAmpEngine::outputTrim] != 0)
        {
            e.trimGain += e.trimStep;
            for (int c = 0; c < channels; ++c)
                ch[c][i] *= e.trimGain;
        }
    }
}

// The end-of-chunk scrub, so that a non-finite sample is gone by the next chunk.
void scrub (PowerAmpEngine& e)
{
    flushFilterState (e.bellFilter);
    for (auto& b : e.biquads)
        b.flush();
}

// Every tone filter on (or all but the output trim off in the output bank); the second set moves every frequency,
// gain and Q so the slots glide.
void setTone (PowerAmpEngine& e, bool second, bool outputFiltersOff)
{
    PowerAmpSettings s;
    s.tubeType = 1;
    auto controls = deriveControls (s);
    auto voicing = deriveVoicing (s);
    const float d = second ? -3.0f : 0.0f;
    const float k = second ? 1.6f : 1.0f;
    controls.resonanceHz = 110.0f * k, controls.resonanceDb = 4.0f + d, controls.resonanceQ = 0.9f * k;
    controls.presencePostHz = 2500.0f * k, controls.presencePostDb = 5.0f + d, controls.presencePostQ = 0.6f * k;
    controls.trimDb = -2.0f - d;
    controls.tightCutHz = 80.0f * k, controls.tightCutDb = -6.0f + d;
    controls.presencePreHz = 1800.0f * k, controls.presencePreDb = 3.0f - d, controls.presencePreQ = 0.8f * k;
    controls.depthPreHz = 90.0f * k, controls.depthPreDb = 2.5f + d, controls.depthPreQ = 0.7f * k;
    controls.tightRestoreHz = 150.0f * k, controls.tightRestoreDb = 3.0f - d;
    controls.depthPostHz = 120.0f * k, controls.depthPostDb = -4.0f + d, controls.depthPostQ = 1.1f * k;
    voicing.bellHz = 700.0f * k, voicing.bellDb = 5.0f + d, voicing.bellQ = 1.2f * k;
    voicing.voicingShelfHz = 200.0f * k, voicing.voicingShelfDb = -3.0f - d;
    voicing.voicingPeakHz = 1500.0f * k, voicing.voicingPeakDb = 4.0f + d, voicing.voicingPeakQ = 1.4f * k;
    if (outputFiltersOff)
        controls.resonanceDb = controls.presencePostDb = controls.tightRestoreDb = controls.depthPostDb = 0.0f;
    e.setParameters (controls, voicing);
}

std::vector<float> noise (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-0.5f, 0.5f);
    std::vector<float> v (length);
    for (auto& x : v)
        x = unit (rng);
    return v;
}

using testsupport::sameSamples;

class ToneBank : public ::testing::TestWithParam<BankCase>
{
};

} // namespace

// A stereo bank and two mono banks give bit for bit the scalar steps per channel, through glides, ticks inside
// and at the edges of odd chunks, and a non-finite sample in one channel that the scrub then clears.
TEST_P (ToneBank, BothChannelsAndOneAloneMatchTheScalarStepsExactly)
{
    const auto& bank = GetParam();
    PowerAmpEngine stereo, left, right, reference;
    for (auto* e : { &stereo, &left, &right, &reference })
    {
        e->prepare (fs, 512, 16, 32);
        setTone (*e, false, bank.outputFiltersOff);
    }

    auto l = noise (1), r = noise (2);
    l[1500] = std::numeric_limits<float>::quiet_NaN();
    r[2600] = std::numeric_limits<float>::infinity();
    auto stereoL = l, stereoR = r, monoL = l, monoR = r, refL = l, refR = r;

    int phase = 0;
    for (int start = 0, block = 5; start < length; start += block, block = block * 7 % 300 + 1)
    {
        const int n = std::min (block, length - start);
        if (start >= 1000 && start - block < 1000)
            for (auto* e : { &stereo, &left, &right, &reference })
                setTone (*e, true, bank.outputFiltersOff);
        float* s[] = { stereoL.data() + start, stereoR.data() + start };
        float* ml[] = { monoL.data() + start };
        float* mr[] = { monoR.data() + start };
        float* ref[] = { refL.data() + start, refR.data() + start };
        (stereo.*bank.run) (s, 2, n, phase);
        (left.*bank.run) (ml, 1, n, phase);
        (right.*bank.run) (mr, 1, n, phase);
        referenceBank (reference, bank, ref, 2, n, phase);
        for (auto* e : { &stereo, &left, &right, &reference })
            scrub (*e);
        phase = (phase + n) % 16;
    }

    EXPECT_NE (refL, l); // the bank is on
    EXPECT_TRUE (sameSamples (stereoL, refL));
    EXPECT_TRUE (sameSamples (stereoR, refR));
    EXPECT_TRUE (sameSamples (monoL, refL));
    EXPECT_TRUE (sameSamples (monoR, refR));
    EXPECT_TRUE (std::isnan (stereoL[1500]) && std::isfinite (stereoR[1500]));
    EXPECT_TRUE (std::isfinite (stereoL[2600]) && std::isfinite (stereoL.back()) && std::isfinite (stereoR.back()));
}

INSTANTIATE_TEST_SUITE_P (
    Banks, ToneBank,
    ::testing::Values (BankCase{ "Input",
                                 &PowerAmpEngine::processInputFilters,
                                 &PowerAmpEngine::updateInputFilters,
                                 { PowerAmpEngine::inputTightShelf, PowerAmpEngine::inputPresencePeak,
                                   PowerAmpEngine::inputDepthPeak },
                                 false },
                       BankCase{ "Bell", &PowerAmpEngine::processBell, &PowerAmpEngine::updateBell, {}, false },
                       BankCase{ "Voicing",
                                 &PowerAmpEngine::processMidFilters,
                                 &PowerAmpEngine::updateMidFilters,
                                 { PowerAmpEngine::voicingShelf, PowerAmpEngine::voicingPeak },
                                 false },
                       BankCase{ "Output",
                                 &PowerAmpEngine::processOutputFilters,
                                 &PowerAmpEngine::updateOutputFilters,
                                 { PowerAmpEngine::outputShelf, PowerAmpEngine::outputPresencePeak,
                                   PowerAmpEngine::outputTightShelf, PowerAmpEngine::outputDepthPeak },
                                 true },
                       BankCase{ "OutputTrimOnly",
                                 &PowerAmpEngine::processOutputFilters,
                                 &PowerAmpEngine::updateOutputFilters,
                                 { PowerAmpEngine::outputShelf, PowerAmpEngine::outputPresencePeak,
                                   PowerAmpEngine::outputTightShelf, PowerAmpEngine::outputDepthPeak },
                                 true,
                                 true }),
    [] (const auto& info) { return std::string (info.param.name); });
