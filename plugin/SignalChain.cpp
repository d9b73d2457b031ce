// The processor's audio path, run in sub-blocks no longer than the prepared block.
#include "plugin/SignalChain.h"

#include "plugin/ParamValues.h"

#include <algorithm>
#include <cmath>

namespace kestrune
{

float SignalChain::linearGain (float dB, bool bypassed) noexcept
{
    if (bypassed)
        return 1.0f;
    // -100 dB and below, and any non-finite level, are silence.
    if (! isFiniteValue (dB) || ! (dB > -100.0f))
        return 0.0f;
    return std::pow (10.0f, 0.05f * dB);
}

void SignalChain::prepare (double rate, int newMaxBlock, int channels, const ChainSettings& s)
{
    sampleRate = rate;
    maxBlock = std::max (0, newMaxBlock);
    preparedChannels = std::max (0, channels);

    // Lengths in samples; a rate that is not positive gives none, an absurd one is capped.
    const auto r = rate > 0.0 ? std::min (rate, 1.0e7) : 0.0;

    for (auto& slot : slots)
    {
        slot.convolverReady = false;
        slot.pendingChannels = 0;
        slot.pendingLength = 0;
        slot.pendingSwap = false;
        if ((channels == 1 || channels == 2) && rate > 0.0 && rate <= 3000000.0)
        {
            slot.sampleRate = rate;
            slot.channels = channels;
            const auto maxIr = (int)std::min (std::ceil (4.0 * rate), 16777216.0);
            const auto swapLength = (int)std::max (1L, std::lround (0.05 * rate));
            slot.convolverReady = slot.convolver.setup (128, maxIr, swapLength, channels);
            slot.pendingChannels = 0;
            slot.pendingLength = 0;
            slot.pendingSwap = false;
        }
        slot.hpf.prepare (rate, channels, true);
        slot.lpf.prepare (rate, channels, false);
        // The next IR preparation rebuilds the IR for this rate.
        slot.rawIr.cachedLength = -1;
        slot.rawIr.cachedStart = -1;
    }
    const auto rampLength = (int32_t)std::floor (0.03 * r);
    outputGainRamp.length = rampLength;
    outputGainRamp.reset (linearGain (s.outputGainDb, s.bypassed));
    inputGain = linearGain (s.inputGainDb, s.bypassed);

    fxFadePosition = 0;
    transportFadeLength = std::max (1L, std::lround (0.005 * r));
    endTransportClearing();
}

void SignalChain::clearSlot (int slot)
{
    if (slot == 0 || slot == 1)
        slots[slot].rawIr.clear();
}

double SignalChain::slotTailSeconds (int slot) const noexcept
{
    if (slot != 0 && slot != 1)
        return 0.0;
    const auto& raw = slots[slot].rawIr;
    if (raw.cachedLength > 0 && raw.fileRate > 0.0)
        return (double)raw.cachedLength / raw.fileRate;
    return 0.0;
}

void SignalChain::reset (bool) noexcept
{
    // Nothing holds a tail yet: the effect stages are not part of the path.
}

bool SignalChain::transportClearingUnderWay() const noexcept
{
    return transportResetPending || transportFadeOut > 0 || transportFadeIn < transportFadeLength;
}

void SignalChain::endTransportClearing() noexcept
{
    transportFadeOut = 0;
    transportFadeIn = transportFadeLength;
    transportResetPending = false;
}

void SignalChain::process (float* const* channelData, int channels, int numSamples, const ChainSettings& s,
                           bool) noexcept
{
    std::fill (std::begin (stageSeconds), std::end (stageSeconds), 0.0);

    channels = std::min (channels, (int)preparedChannels);
    if (channelData == nullptr || channels <= 0 || maxBlock <= 0 || numSamples <= 0)
        return;

    float* pieces[2]{};
    float* const* piece = channelData;
    for (int offset = 0; offset < numSamples;)
    {
        auto n = std::min (numSamples - offset, (int)maxBlock);
        if (transportFadeOut > 0)
            n = std::min (n, (int)transportFadeOut);

        if (offset > 0 || n < numSamples)
        {
            // The chain runs one or two channels.
            for (int c = 0; c < std::min (channels, 2); ++c)
                pieces[c] = channelData[c] + offset;
            piece = pieces;
        }

        processSubBlock (piece, std::min (channels, 2), n, s);
        offset += n;
    }
}

void SignalChain::processSubBlock (float* const* ch, int channels, int n, const ChainSettings& s) noexcept
{
    // No rack runs, so a clearing that was asked for completes at once.
    if (transportClearingUnderWay())
    {
        reset (false);
        endTransportClearing();
    }

    const auto g = linearGain (s.inputGainDb, s.bypassed);
    const auto from = inputGain;
    const auto slope = (g - from) / (float)n;
    for (int k = 0; k < n; ++k)
    {
        const auto gain = from + (float)k * slope;
        for (int c = 0; c < channels; ++c)
            ch[c][k] *= gain;
    }
    inputGain = g;

    outputGainRamp.setTarget (linearGain (s.outputGainDb, s.bypassed));
    for (int k = 0; k < n; ++k)
    {
        const auto gain = outputGainRamp.next();
        for (int c = 0; c < channels; ++c)
            ch[c][k] *= gain;
    }
}

} // namespace kestrune
