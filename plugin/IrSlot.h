// One IR slot's DSP: filtered copy of the signal, its convolver and the hand-off of a prepared IR.
#pragma once

#include "plugin/PartitionedConvolver.h"
#include "plugin/PreparedIrMemo.h"
#include "plugin/RawIr.h"
#include "plugin/SlopeFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace kestrune
{

class IrSlot
{
public:
    static constexpr int maxChannels = SlopeFilter::maxChannels;

    // Audio thread: dst = src copied, high-passed, low-passed and, when the convolver matches, convolved.
    void process (juce::AudioBuffer<float>& dst, const juce::AudioBuffer<float>& src, int channels, int numSamples,
                  bool hpfOn, float hpfHz, int hpfSlope, bool lpfOn, float lpfHz, int lpfSlope) noexcept;

    // Message thread: hands a pending IR to the convolver; false while it stays pending.
    bool applyPendingIR();

    // Clears the convolver's history and both filters.
    void clearHistory() noexcept;

    double sampleRate = 48000.0;
    int32_t channels = 2;
    bool convolverReady = false;
    PartitionedConvolver convolver;

    // Hand-off of a prepared IR; message thread only.
    std::vector<std::vector<float>> pendingIr;
    int32_t pendingChannels = 0;
    int32_t pendingLength = 0;
    bool pendingSwap = false;

    SlopeFilter hpf, lpf;

    // The IR as read, kept for re-preparing at a new rate; message thread only.
    RawIr rawIr;

    // What the last preparations made of it, per engine rate; message thread only.
    PreparedIrMemo preparedMemo;
};

} // namespace kestrune
