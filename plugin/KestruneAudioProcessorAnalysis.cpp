// The processor's IR analyses: the display curve of both cabinets and slot II's automatic polarity.
#include "plugin/KestruneAudioProcessor.h"

#include <algorithm>

using namespace kestrune;

// An empty curve means there is nothing to show. Publishing empty over empty leaves
// irResponseGeneration alone, so updateIrResponse can give up again and again without signalling a
// change.
void KestruneAudioProcessor::publishIrResponse (std::vector<double> curve)
{
    if (curve.empty() && irResponse.empty())
        return;
    irResponse = std::move (curve);
    ++irResponseGeneration;
}

void KestruneAudioProcessor::updateIrResponse()
{
    // Held to the end, so the settings and both prepared IRs stay in step while the curves are
    // computed.
    const juce::ScopedLock slots (slotLock);
    if (! (editorOpen && prepared && slotSources[0].isReady() && slotSources[1].isReady()))
    {
        publishIrResponse ({});
        return;
    }

    const auto s = snapshotSettings();
    const auto rate = chain.sampleRate;
    if (! (rate > 0.0))
    {
        publishIrResponse ({});
        return;
    }

    // A single audible cabinet has no interference to show; a non-finite mix shows nothing either.
    const bool activeII = s.slotReadyII && s.twoIRs;
    const float m = s.slot[0].mute ? 1.0f : (activeII && ! s.slot[1].mute ? s.mix : 0.0f);
    const float gainI = 1.0f - m, gainII = m;
    // Written as negated comparisons because a NaN gain fails every comparison and so ends up in
    // this branch too.
    if (! (gainI >= 0.0001f) || ! (gainII >= 0.0001f))
    {
        publishIrResponse ({});
        return;
    }

    const auto r1 = filteredSlotResponse (chain.slots[0].pendingIr, s.slot[0], gainI, rate);
    const auto r2 = filteredSlotResponse (chain.slots[1].pendingIr, s.slot[1], gainII, rate);
    if (r1.empty() || r2.empty())
    {
        publishIrResponse ({});
        return;
    }

    // The two responses may differ in length; the shorter one counts as silence past its end.
    std::vector<float> sum (std::max (r1.size(), r2.size()), 0.0f);
    for (size_t i = 0; i < r1.size(); ++i)
        sum[i] += r1[i];
    for (size_t i = 0; i < r2.size(); ++i)
        sum[i] += r2[i];

    const AnalysisParameters display;
    const auto S = smoothedMagnitudeResponse (sum, rate, display);
    const auto A = smoothedMagnitudeResponse (r1, rate, display);
    const auto B = smoothedMagnitudeResponse (r2, rate, display);
    if (S.empty() || A.empty() || B.empty())
    {
        publishIrResponse ({});
        return;
    }
    publishIrResponse (blendDeviation (S, A, B));
}

PolarityComparison KestruneAudioProcessor::compareSlotPolarity (const IrSlot& slotI, const IrSlot& slotII, double rate)
{
    const auto a = monoAverage (slotI.pendingIr);
    const auto b = monoAverage (slotII.pendingIr);
    return compareMonoPolarity (a, b, rate);
}

void KestruneAudioProcessor::autoSetPhaseB()
{
    PolarityComparison comparison;
    {
        const juce::ScopedLock slots (slotLock);
        if (! (slotSources[0].isReady() && slotSources[1].isReady()))
            return;
        comparison = compareSlotPolarity (chain.slots[0], chain.slots[1], chain.sampleRate);
    }
    if (! comparison.valid)
        return;

    const bool a = raw (param::phaseA) > 0.5f;
    auto* phaseB = parameters.getParameter ("phaseB");
    if (phaseB == nullptr)
        return;
    // Slot II takes slot I's phase setting, flipped when the IRs are inverse: phaseA on with
    // inverted IRs gives phaseB off, phaseA off with inverted IRs gives phaseB on.
    const bool target = a != comparison.inverted;
    if ((phaseB->getValue() > 0.5f) == target)
        return;

    // One user change for the host and an ordinary edit for the compare history.
    phaseB->beginChangeGesture();
    phaseB->setValueNotifyingHost (target ? 1.0f : 0.0f);
    phaseB->endChangeGesture();
}
