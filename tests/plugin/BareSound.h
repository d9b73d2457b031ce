// Takes a processor from the default sound it starts with to a bare one: parameters and settings at their
// defaults, both slots empty with no IR waiting for the convolver, the construction tail.
#pragma once

#include "plugin/KestruneAudioProcessor.h"

namespace testsupport
{
inline void startFromBareSound (KestruneAudioProcessor& processor)
{
    SoundCapture bare;
    bare.params = juce::ValueTree ("PARAMS");
    bare.params.setProperty ("ampOn", false, nullptr);
    bare.params.setProperty ("stateVersion", 1, nullptr);
    bare.params.setProperty ("powerAmpVersion", 2, nullptr);
    bare.params.setProperty ("headTrim", true, nullptr);
    bare.params.setProperty ("inputSource", 0, nullptr);
    bare.params.setProperty ("twoIRs", false, nullptr);
    bare.params.setProperty ("fxOn", false, nullptr);
    const char* const decayKeys[]{ "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                                   "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
    for (int m = 0; m < kestrune::numReverbModes; ++m)
        bare.params.setProperty (decayKeys[m], (double)kestrune::reverbDecayDefaults[(size_t)m], nullptr);
    for (const auto& spec : kestrune::paramSpecs)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", spec.id, nullptr);
        param.setProperty ("value", (double)spec.defaultValue, nullptr);
        bare.params.appendChild (param, nullptr);
    }
    processor.applySound (bare);
    processor.irTailSeconds = 1.0;
    for (auto& slot : processor.chain.slots)
    {
        slot.pendingSwap = false;
        slot.pendingIr.clear();
        slot.pendingChannels = 0;
        slot.pendingLength = 0;
    }
}
} // namespace testsupport
