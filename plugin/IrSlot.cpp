// IR slot processing, IR hand-off and history clearing.
#include "plugin/IrSlot.h"

#include <algorithm>

namespace kestrune
{

// Runs one IR slot: process copies a block into the destination, then filters and convolves it
// there, while applyPendingIR gives a prepared IR to the convolver. Both look at convolverReady;
// until it is set, audio is only filtered and an IR stays pending. The pending fields form one
// record that is kept, with pendingSwap set, until loadIR accepts it, so a failed hand-off can be
// repeated.
void IrSlot::process (juce::AudioBuffer<float>& dst, const juce::AudioBuffer<float>& src, int numChannels,
                      int numSamples, bool hpfOn, float hpfHz, int hpfSlope, bool lpfOn, float lpfHz,
                      int lpfSlope) noexcept
{
    numChannels = std::clamp (numChannels, 0, std::min ({ dst.getNumChannels(), src.getNumChannels(), maxChannels }));
    numSamples = std::clamp (numSamples, 0, std::min (dst.getNumSamples(), src.getNumSamples()));

    // Both flags are read before getWritePointer, which drops the destination's cleared flag. A
    // silent source then needs no copy, and no writing at all if the destination was silent too.
    const bool dstWasClear = dst.hasBeenCleared();
    const bool srcIsClear = src.hasBeenCleared();
    float* channelData[maxChannels] = {};
    for (int c = 0; c < numChannels; ++c)
    {
        float* out = dst.getWritePointer (c);
        channelData[c] = out;
        if (! srcIsClear)
            juce::FloatVectorOperations::copy (out, src.getReadPointer (c), numSamples);
        else if (! dstWasClear)
            juce::FloatVectorOperations::clear (out, numSamples);
    }
    dst.setNotClear();

    SlopeFilter::processInSeries (hpf, lpf, channelData, numChannels, numSamples, hpfOn, hpfHz, hpfSlope, lpfOn, lpfHz,
                                  lpfSlope);

    if (convolverReady && convolver.isReady() && numChannels == convolver.getChannels() && numSamples > 0)
        convolver.process (channelData, numSamples);
}

bool IrSlot::applyPendingIR()
{
    if (! pendingSwap)
        return true;
    if (! convolverReady)
        return false;

    const bool twoChannels = pendingChannels > 1 && pendingIr.size() >= 2;
    const float* pointers[2] = {};
    int count = 0;
    size_t available = 0;
    if (twoChannels)
    {
        pointers[0] = pendingIr[0].data();
        pointers[1] = pendingIr[1].data();
        count = 2;
        available = std::min (pendingIr[0].size(), pendingIr[1].size());
    }
    else
    {
        // A single stored channel serves both sides: the two pointers share the same samples
        // unless the convolver itself has one channel.
        pointers[0] = pointers[1] = pendingIr.empty() ? nullptr : pendingIr[0].data();
        count = convolver.getChannels() == 1 ? 1 : 2;
        available = pendingIr.empty() ? 0 : pendingIr[0].size();
    }
    // Never read past the stored samples, whatever the record claims.
    const int length = (int) std::min<size_t> ((size_t) std::max (0, (int) pendingLength), available);

    if (convolver.loadIR (pointers, count, length))
        pendingSwap = false;
    return ! pendingSwap;
}

void IrSlot::clearHistory() noexcept
{
    convolver.reset();
    hpf.reset();
    lpf.reset();
}

} // namespace kestrune
