// The processor's IR analyses: the two-cabinet display curve and slot II's automatic polarity.
#include "plugin/BuiltInResources.h"
#include "plugin/KestruneAudioProcessor.h"
#include "BareSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kestrune;

namespace
{

constexpr double rate = 48000.0;

// Takes the value in the parameter's own units and normalises it. The ASSERT leaves only this
// helper, so the calling test goes on after an unknown id.
void setParam (KestruneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

class ProcessorAnalysis : public ::testing::Test
{
protected:
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();

    void SetUp() override { testsupport::startFromBareSound (*processor); }
    std::vector<FactoryIr> catalogue = factoryIrCatalogue();

    void loadFactory (int slot, int index)
    {
        const auto& ir = catalogue[(size_t)index];
        ASSERT_TRUE (processor->loadBuiltInIR (ir.data, ir.size, slot == 0, ir.fileName));
    }

    // The same factory IR in both slots, two IRs in use at half mix, editor open, prepared.
    void identicalSlots()
    {
        loadFactory (0, 4);
        loadFactory (1, 4);
        processor->setTwoIRs (true);
        setParam (*processor, "mixAB", 50.0f);
        processor->editorOpen = true;
        // prepareToPlay does not itself record the rate in a JUCE processor, so it is set first
        // for code that asks getSampleRate().
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
    }

    bool phaseB() { return processor->parameters.getRawParameterValue ("phaseB")->load() > 0.5f; }
};

// Fills pendingIr directly with a single channel, so polarity can be compared without a processor
// or an IR file.
std::unique_ptr<IrSlot> slotWith (std::vector<float> ir)
{
    auto slot = std::make_unique<IrSlot>();
    slot->pendingIr = { std::move (ir) };
    return slot;
}

// A decaying sine after delay zeros. Its phase offset makes the first sample sin(0.4), about 0.39,
// so the onset falls exactly at index delay.
std::vector<float> burst (int length, int delay = 0, float sign = 1.0f)
{
    std::vector<float> ir ((size_t)(length + delay), 0.0f);
    for (int i = 0; i < length; ++i)
        ir[(size_t)(i + delay)] = sign * std::exp (-(float)i / 300.0f) * std::sin (0.37f * (float)i + 0.4f);
    return ir;
}

} // namespace

TEST_F (ProcessorAnalysis, IdenticalSlotsAddCoherentlyBy3dB)
{
    identicalSlots();
    processor->updateIrResponse();
    // Without the size check an empty curve would pass the loop below.
    ASSERT_EQ (processor->irResponse.size(), 256u);
    // The curve is the level of the blend over the power sum of the halves. With H for one IR,
    // each half is H/2: the blend has power |H|^2, the halves together |H|^2 / 2, a ratio of 2 or
    // 3.01 dB at every point.
    for (const auto v : processor->irResponse)
        ASSERT_NEAR (v, 10.0 * std::log10 (2.0), 1e-6);
    EXPECT_NEAR (10.0 * std::log10 (2.0), 3.0103, 1e-4);
}

TEST_F (ProcessorAnalysis, InvertedIdenticalSlotCancelsTheBlend)
{
    identicalSlots();
    // Must follow the loads, because loading into slot II may set phaseB itself.
    setParam (*processor, "phaseB", 1.0f);
    processor->updateIrResponse();
    ASSERT_EQ (processor->irResponse.size(), 256u);

    // The blend is silent (-200 dB per point); the curve is that minus the power sum of both halves.
    const auto s = processor->snapshotSettings();
    const auto half = filteredSlotResponse (processor->chain.slots[0].pendingIr, s.slot[0], 0.5f, rate);
    const auto A = smoothedMagnitudeResponse (half, rate, AnalysisParameters{});
    ASSERT_EQ (A.size(), 256u);
    // For A[k] = -20 dB the halves sum to 2 x 0.01 = 0.02, or -16.99 dB, so the curve must read
    // -200 + 16.99 = -183.01 dB.
    for (size_t k = 0; k < A.size(); ++k)
        ASSERT_NEAR (processor->irResponse[k], -200.0 - 10.0 * std::log10 (2.0 * std::pow (10.0, A[k] / 10.0)), 1e-6);
}

struct EmptyCurveCase
{
    const char* name;
    bool loadSlotII, twoIRs, muteA, editorOpen;
    float mix;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class ProcessorAnalysisEmpty : public ProcessorAnalysis, public ::testing::WithParamInterface<EmptyCurveCase>
{
};

TEST_P (ProcessorAnalysisEmpty, NothingToShowGivesAnEmptyCurve)
{
    const auto& c = GetParam();
    loadFactory (0, 0);
    if (c.loadSlotII)
        loadFactory (1, 2);
    processor->setTwoIRs (c.twoIRs);
    setParam (*processor, "mixAB", c.mix);
    setParam (*processor, "muteA", c.muteA ? 1.0f : 0.0f);
    processor->editorOpen = c.editorOpen;
    processor->setRateAndBufferSizeDetails (rate, 512);
    processor->prepareToPlay (rate, 512);

    // A stale curve is planted first, so an empty result proves that the update cleared it and did
    // not merely return early.
    processor->irResponse = { 1.0, 2.0 };
    processor->updateIrResponse();
    EXPECT_TRUE (processor->irResponse.empty()) << c.name;
}

// Each case departs in one respect from a setup that would give a curve: both slots loaded, two
// IRs in use, nothing muted, editor open and mix at 50.
INSTANTIATE_TEST_SUITE_P (Cases, ProcessorAnalysisEmpty,
                          ::testing::Values (EmptyCurveCase{ "OnlySlotI", false, true, false, true, 50.0f },
                                             EmptyCurveCase{ "SlotIISilentAtMixZero", true, true, false, true, 0.0f },
                                             EmptyCurveCase{ "SlotIMuted", true, true, true, true, 50.0f },
                                             EmptyCurveCase{ "OneIrInUse", true, false, false, true, 50.0f },
                                             EmptyCurveCase{ "EditorClosed", true, true, false, false, 50.0f },
                                             EmptyCurveCase{ "NonFiniteMix", true, true, false, true,
                                                             std::numeric_limits<float>::quiet_NaN() }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProcessorAnalysis, PublishingCountsEveryChangeButNotEmptyOverEmpty)
{
    // Counted from the current value, since setting up the processor may already have published.
    const int start = processor->irResponseGeneration;
    processor->publishIrResponse ({});
    EXPECT_EQ (processor->irResponseGeneration.load(), start);
    processor->publishIrResponse ({ 1.0 });
    processor->publishIrResponse ({ 1.0 });
    // Equal content still counts as a change; the curves are not compared.
    EXPECT_EQ (processor->irResponseGeneration.load(), start + 2);
    processor->publishIrResponse ({});
    EXPECT_EQ (processor->irResponseGeneration.load(), start + 3);
    EXPECT_TRUE (processor->irResponse.empty());
}

TEST_F (ProcessorAnalysis, AutoPolarityMakesANegatedSlotIIAddInPhase)
{
    identicalSlots();
    // Negated in place after loading, so the polarity alignment done by the load has not seen it.
    for (auto& channel : processor->chain.slots[1].pendingIr)
        for (auto& v : channel)
            v = -v;

    // Slot II is negated, so exactly one of the two switches must be on for the slots to add in
    // phase.
    for (const auto [phaseA, expectedB] : { std::pair{ false, true }, std::pair{ true, false } })
    {
        setParam (*processor, "phaseA", phaseA ? 1.0f : 0.0f);
        // Starts from the wrong setting, so the call has to change it.
        setParam (*processor, "phaseB", expectedB ? 0.0f : 1.0f);
        processor->autoSetPhaseB();
        EXPECT_EQ (phaseB(), expectedB) << "phaseA " << phaseA;

        // A second call finds the target already set and changes nothing.
        struct Changes : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int, float) override { ++count; }
            void parameterGestureChanged (int, bool) override {}
            int count = 0;
        } changes;
        auto* param = processor->parameters.getParameter ("phaseB");
        param->addListener (&changes);
        processor->autoSetPhaseB();
        // The listener lives on this iteration's stack and must be removed before it goes out of
        // scope.
        param->removeListener (&changes);
        EXPECT_EQ (changes.count, 0);
    }
}

TEST_F (ProcessorAnalysis, AutoPolarityNeedsBothSlotsReady)
{
    loadFactory (0, 0);
    // Starts switched on, so a call that fell back to off for lack of slot II would be noticed.
    setParam (*processor, "phaseB", 1.0f);
    processor->autoSetPhaseB();
    EXPECT_TRUE (phaseB());
}

struct PolarityCase
{
    const char* name;
    std::vector<float> irI, irII;
    // inverted is compared only where valid is true.
    bool valid, inverted;
};

class SlotPolarity : public ::testing::TestWithParam<PolarityCase>
{
};

TEST_P (SlotPolarity, ComparesNearTheOnsetsWithinLimits)
{
    const auto& c = GetParam();
    const auto r = KestruneAudioProcessor::compareSlotPolarity (*slotWith (c.irI), *slotWith (c.irII), rate);
    EXPECT_EQ (r.valid, c.valid) << c.name;
    if (c.valid)
        EXPECT_EQ (r.inverted, c.inverted) << c.name;
}

// At 48 kHz, 192 samples are 4 ms and 288 are 6 ms, so the permitted onset distance lies between
// them. A 63-sample IR is too short to judge, even against a long one with the same onset.
INSTANTIATE_TEST_SUITE_P (
    Cases, SlotPolarity,
    ::testing::Values (PolarityCase{ "SameIr", burst (2000), burst (2000), true, false },
                       PolarityCase{ "NegatedIr", burst (2000), burst (2000, 0, -1.0f), true, true },
                       PolarityCase{ "NegatedAndFourMsLate", burst (2000), burst (2000, 192, -1.0f), true, true },
                       PolarityCase{ "OnsetsSixMsApart", burst (2000), burst (2000, 288, -1.0f), false, false },
                       PolarityCase{ "SixtyThreeSamples", burst (63), burst (2000, 0, -1.0f), false, false },
                       PolarityCase{ "UnrelatedNoiseBelowQuality", burst (2000),
                                     []
                                     {
                                         // A fixed seed makes the noise the same on every run. The
                                         // top 24 bits of x, divided by 2^23 and less 1, lie in
                                         // [-1, 1) before scaling to a hundredth; unsigned
                                         // overflow wraps by definition.
                                         std::vector<float> v (2000);
                                         uint32_t x = 7;
                                         for (auto& s : v)
                                         {
                                             x = x * 1664525u + 1013904223u;
                                             s = ((float)(x >> 8) / 8388608.0f - 1.0f) * 0.01f;
                                         }
                                         // The full-scale first sample puts the onset at index 0,
                                         // as in burst(), so the pair is refused for its poor
                                         // match and not for distance.
                                         v[0] = 1.0f;
                                         return v;
                                     }(),
                                     false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// The same pair is valid at 48 kHz in the SameIr case, so the rate alone decides here.
TEST (SlotPolarityRate, ZeroRateIsNotValid)
{
    EXPECT_FALSE (
        KestruneAudioProcessor::compareSlotPolarity (*slotWith (burst (2000)), *slotWith (burst (2000)), 0.0).valid);
}

TEST_F (ProcessorAnalysis, FactoryLoadIntoTheSecondSlotAlignsItsPolarity)
{
    loadFactory (0, 4);
    setParam (*processor, "phaseA", 0.0f);
    // Set wrong on purpose; the load itself must correct it, as autoSetPhaseB() is not called
    // here.
    setParam (*processor, "phaseB", 1.0f);
    loadFactory (1, 4); // the same IR: in phase only with phaseB off
    EXPECT_FALSE (phaseB());
}
