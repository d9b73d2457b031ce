// The processor's audio path, run in sub-blocks no longer than the prepared block.
#include "plugin/SignalChain.h"

#include "plugin/ParamValues.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrune
{

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) noexcept
{
    return (double)std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count() / 1e9;
}

// A NaN sample loses the comparison in std::max and leaves the peak as it is.
float peakOf (float* const* ch, int channels, int n) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < n; ++k)
            peak = std::max (peak, std::abs (ch[c][k]));
    return peak;
}

// Keeps the larger of the stored peak and this block's; the editor takes the peak with an exchange.
void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    // A failed exchange loads the current value into seen, so the loop tries again only while this
    // block's peak is still the larger one.
    auto seen = peak.load (std::memory_order_relaxed);
    while (value > seen && ! peak.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

void copyChannelZero (float* const* ch, int from, int to, int n) noexcept
{
    for (int c = from; c < to; ++c)
        juce::FloatVectorOperations::copy (ch[c], ch[0], n);
}

// Reshapes only when the shape differs; the memory is kept when large enough.
void shape (juce::AudioBuffer<float>& b, int channels, int samples)
{
    if (b.getNumChannels() != channels || b.getNumSamples() != samples)
        b.setSize (channels, samples, false, true, true);
}

// Up to 4 s of IR and a 50 ms crossfade. Slot II's longest periods end half a period after slot I's, so the
// two never land in one block.
bool setupConvolver (IrSlot& slot, int index, double rate, int channels)
{
    // At 48000 Hz this gives 192000 samples of IR and a crossfade of 2400. The cap of 16777216
    // samples keeps the length within an int at very high rates.
    const auto maxIr = std::min (std::ceil (4.0 * rate), (double)(1 << 24));
    const auto swap = (int)std::max (1L, std::lround (0.05 * rate));
    return slot.convolver.setup (128, maxIr > 0.0 ? (int)maxIr : 0, swap, channels, index == 1 ? 1024 : 0);
}

} // namespace

void SpectrumTap::push (float value) noexcept
{
    // A full ring is handed over by the push that follows it. If the reader still holds the last
    // block, this ring is dropped and overwritten, so the audio thread never waits.
    if (writeIndex >= size)
    {
        // Hand over only when the reader has taken the previous block; never wait.
        if (! ready.load (std::memory_order_acquire))
        {
            std::copy (std::begin (ring), std::end (ring), std::begin (block));
            // The release pairs with an acquire on the reader's side, so the copied block is
            // visible before the flag is.
            ready.store (true, std::memory_order_release);
        }
        writeIndex = 0;
    }
    ring[writeIndex++] = value;
}

// 0 dB gives 1, and -6 dB gives 10 to the power of -0.3, about 0.5. Values at or below -100 dB and
// values that are not finite mute, while bypass gives unity whatever the setting.
float SignalChain::linearGain (float dB, bool bypassed) noexcept
{
    if (bypassed)
        return 1.0f;
    if (! isFiniteValue (dB) || ! (dB > -100.0f))
        return 0.0f;
    return std::pow (10.0f, 0.05f * dB);
}

SignalChain::SignalChain()
{
    // convolverReady stays false: nothing plays through these convolvers before a prepare.
    for (int s = 0; s < 2; ++s)
        setupConvolver (slots[s], s, 48000.0, 2);
    // The effects' delay lines, touched once here; a prepare at this rate reuses them.
    rack.prepare (48000.0, 512, 2, ChainSettings{}, (int32_t)std::floor (0.03 * 48000.0));
}

// Brings the chain to the state the settings ask for, with fades placed at their end points, so
// that playback does not open with a fade. The rack comes before the mono fade, which reads its
// length and position.
void SignalChain::prepare (double rate, int newMaxBlock, int channels, const ChainSettings& s)
{
    sampleRate = rate;
    maxBlock = std::max (0, newMaxBlock);
    // The chain runs one or two channels.
    preparedChannels = std::clamp (channels, 0, 2);
    // Buffers and filters get at least one channel even when none is prepared; process then
    // returns early because preparedChannels itself stays 0.
    const int c = std::max (1, (int)preparedChannels);

    // Lengths in samples; a rate that is not positive gives none, an absurd one is capped.
    const auto r = rate > 0.0 && std::isfinite (rate) ? std::min (rate, 1.0e7) : 0.0;

    powerAmp.prepare (rate, maxBlock, c);
    // 20 ms, or 960 samples at 48000 Hz. The minimum of 1 matters because processPowerAmp divides
    // by this length.
    ampFadeLength = (int32_t)std::max (1L, std::lround (0.02 * r));
    ampFadePosition = s.amp.on ? ampFadeLength : 0;
    ampEngaged = s.amp.on;
    slotIIRan = false;

    for (auto& slot : slots)
    {
        // An IR prepared from the slot's samples at this very rate goes to the new convolver as it is; at any
        // other rate the next preparation rebuilds it.
        const bool keepPrepared = slot.sampleRate == rate && slot.rawIr.holdsSamples() &&
                                  slot.rawIr.cachedLength >= 0 && slot.pendingLength > 0 && ! slot.pendingIr.empty();
        // Stays false when the channel count or rate is outside the range below, whatever an
        // earlier prepare left.
        slot.convolverReady = false;
        if (! keepPrepared)
            slot.pendingChannels = slot.pendingLength = 0;
        slot.pendingSwap = keepPrepared;
        if ((channels == 1 || channels == 2) && rate > 0.0 && rate <= 3000000.0)
        {
            slot.sampleRate = rate;
            slot.channels = channels;
            slot.convolverReady = setupConvolver (slot, &slot == &slots[1] ? 1 : 0, rate, channels);
        }
        slot.hpf.prepare (rate, c, true);
        slot.lpf.prepare (rate, c, false);
        if (! keepPrepared)
        {
            // With -1 the next preparation runs even if the IR's length and start have not
            // changed.
            slot.rawIr.cachedLength = -1;
            slot.rawIr.cachedStart = -1;
        }
    }

    const auto rampLength = (int32_t)std::floor (0.03 * r);
    for (auto* ramp : { &polarityRamp[0], &polarityRamp[1], &mixRamp, &outputGainRamp, &wetRamp })
        ramp->length = rampLength;
    polarityRamp[0].reset (s.slot[0].invert && s.twoIRs ? -1.0f : 1.0f);
    polarityRamp[1].reset (s.slot[1].invert ? -1.0f : 1.0f);
    outputGainRamp.reset (linearGain (s.outputGainDb, s.bypassed));
    mixRamp.reset (s.slotReadyII && s.twoIRs ? s.mix : 0.0f);
    wetRamp.reset (s.bypassed ? 0.0f : 1.0f);

    wasBypassed = false;
    inputGain = linearGain (s.inputGainDb, s.bypassed);
    inputPeak.exchange (0.0f);
    outputPeak.exchange (0.0f);

    // These buffers are maxBlock long, which is why process cuts longer host blocks into pieces.
    shape (preCabinet, c, maxBlock);
    shape (slotOutput[0], c, maxBlock);
    shape (slotOutput[1], c, maxBlock);

    rack.prepare (rate, maxBlock, c, s, rampLength);

    monoFadeLength = rack.fxFadeLength;
    // The fade starts complete when the rack already runs ahead of the amp on a mono input, since
    // the channels may then differ from the first sample.
    monoFadePosition =
        rack.fxFadePosition >= 1 && ! rack.fxPost && s.monoInput && preparedChannels >= 2 ? monoFadeLength : 0;
}

void SignalChain::clearSlot (int slot)
{
    if (slot == 0 || slot == 1)
    {
        // The raw IR and the memo made from it go together, so the memo does not keep memory for
        // an IR that was removed.
        slots[slot].rawIr.clear();
        slots[slot].preparedMemo.clear();
    }
}

double SignalChain::slotTailSeconds (int slot) const noexcept
{
    if (slot != 0 && slot != 1)
        return 0.0;
    const auto& raw = slots[slot].rawIr;
    // cachedLength counts samples at the file's rate, not the engine's: 22050 at 44100 Hz is 0.5
    // s. A length of -1 or 0 gives no tail.
    if (raw.cachedLength > 0 && raw.fileRate > 0.0)
        return (double)raw.cachedLength / raw.fileRate;
    return 0.0;
}

void SignalChain::reset (bool keepInputsOpen) noexcept
{
    rack.reset (keepInputsOpen);
}

void SignalChain::process (float* const* channelData, int channels, int numSamples, const ChainSettings& s,
                           bool nonRealtime) noexcept
{
    // Cleared before the early return, so a block that is not processed reports no load. Amp and
    // IR times are then added up over the pieces.
    std::fill (std::begin (stageSeconds), std::end (stageSeconds), 0.0);
    std::fill (std::begin (rack.stageSeconds), std::end (rack.stageSeconds), 0.0);

    // Channels beyond the prepared ones are left untouched.
    channels = std::min (channels, (int)preparedChannels);
    if (channelData == nullptr || channels <= 0 || maxBlock <= 0)
        return;

    // The usual case is one call for the whole block. A transport fade-out that would end inside
    // the block forces the split as well.
    if (numSamples <= maxBlock && ! (rack.transportFadeOut > 0 && rack.transportFadeOut < numSamples))
    {
        const auto peaks = processSubBlock (channelData, channels, std::max (0, numSamples), s, nonRealtime);
        raisePeak (inputPeak, peaks.input);
        raisePeak (outputPeak, peaks.output);
    }
    else
    {
        Peaks largest;
        float* piece[2]{};
        // With a prepared block of 512 and no fade-out, 1200 samples run as 512, 512 and 176. The
        // fade-out is read again for every piece, since running the rack may change it.
        for (int offset = 0; offset < numSamples;)
        {
            auto n = std::min (numSamples - offset, (int)maxBlock);
            // A transport fade-out ends exactly at a piece boundary.
            if (rack.transportFadeOut > 0)
                n = std::min (n, (int)rack.transportFadeOut);
            for (int c = 0; c < channels; ++c)
                piece[c] = channelData[c] + offset;

            const auto peaks = processSubBlock (piece, channels, n, s, nonRealtime);
            largest.input = std::max (largest.input, peaks.input);
            largest.output = std::max (largest.output, peaks.output);
            offset += n;
        }
        // The shared peaks are raised once with the largest piece, so the editor cannot take a
        // value halfway through the block.
        raisePeak (inputPeak, largest.input);
        raisePeak (outputPeak, largest.output);
    }

    stageSeconds[chorusStage] = rack.stageSeconds[EffectsRack::chorusStage];
    stageSeconds[delayStage] = rack.stageSeconds[EffectsRack::delayStage];
    stageSeconds[reverbStage] = rack.stageSeconds[EffectsRack::reverbStage];
}

// Signal order is input gain, rack if ahead, amp, mono fade, both IR slots side by side, their
// mix, then wet blend and output gain. A rack placed after the cabinet sits between those last
// two. C is 1 or 2 and n at most maxBlock, as process ensures.
SignalChain::Peaks SignalChain::processSubBlock (float* const* ch, int C, int n, const ChainSettings& s,
                                                 bool nonRealtime) noexcept
{
    // Rack decision: the position follows its setting only while the rack is fully off.
    if (rack.fxFadePosition == 0)
        rack.fxPost = s.fx.post;
    // When the rack's position setting changes, active turns false and the rack fades out in its
    // old place. Once the fade position is 0, a later piece adopts the new place and active can
    // become true again.
    const bool active = s.fx.on && ! s.bypassed && s.fx.post == rack.fxPost;
    const bool rackRuns = active || rack.fxFadePosition > 0;
    const bool rackTarget = active;
    if (! rackRuns && rack.transportClearingUnderWay())
    {
        reset (false);
        rack.endTransportClearing();
    }

    // A rack ahead of the amp can make two different channels from a mono input, so the amp then
    // has to run on both.
    const bool stereoFromMono = rackRuns && ! rack.fxPost && s.monoInput && C >= 2;
    const bool monoFadeActive = stereoFromMono || monoFadePosition > 0;
    const int monoDirection = stereoFromMono ? 1 : -1;
    // A is the number of channels the amp works on. For a mono input that is 1, and channel 0 is
    // copied to the other afterwards, which saves the second run; while the mono fade is open it
    // has to be all of them.
    const int A = s.monoInput && C >= 2 && ! monoFadeActive ? 1 : C;

    if (rack.reverbDraining && (! rackRuns || (! s.fx.reverbOn && rack.reverbFadePosition <= 0)))
        rack.drain (n, s.fx);

    // Bypass shortcut once every fade has settled; the amp keeps its aligned dry path.
    if (s.bypassed && ! wetRamp.isRamping() && wetRamp.current == 0.0f && ! outputGainRamp.isRamping() &&
        dsp::nearlyEqual (outputGainRamp.current, 1.0f) && inputGain == 1.0f && rack.fxFadePosition == 0 &&
        monoFadePosition == 0)
    {
        // Both flags record that the slots stopped hearing the signal, so their old history is
        // cleared before they play again.
        wasBypassed = true;
        slotIIRan = false;
        // The test accepts a gain that is only nearly 1; this makes it exactly 1.
        outputGainRamp.reset (1.0f);
        // The peak is taken before the amp runs and serves as input and output alike.
        const auto peak = peakOf (ch, C, n);
        processPowerAmp (ch, C, A, n, s.amp, false);
        if (A < C)
            copyChannelZero (ch, A, C, n);
        return { peak, peak };
    }

    if (wasBypassed)
    {
        slots[0].clearHistory();
        wasBypassed = false;
    }

    const auto g = linearGain (s.inputGainDb, s.bypassed);
    // The gain moves in a straight line over the piece. From 1.0 to 0.5 in 4 samples it takes 1.0,
    // 0.875, 0.75 and 0.625, and the next piece starts at 0.5.
    const auto from = inputGain;
    const auto slope = n > 0 ? (g - from) / (float)n : 0.0f;
    for (int k = 0; k < n; ++k)
    {
        const auto gain = from + (float)k * slope;
        for (int c = 0; c < C; ++c)
            ch[c][k] *= gain;
    }
    inputGain = g;
    Peaks peaks;
    // Measured after the input gain, so the meter shows the level that enters the chain.
    peaks.input = peakOf (ch, C, n);

    polarityRamp[0].setTarget (s.slot[0].invert && s.twoIRs ? -1.0f : 1.0f);
    polarityRamp[1].setTarget (s.slot[1].invert ? -1.0f : 1.0f);
    outputGainRamp.setTarget (linearGain (s.outputGainDb, s.bypassed));
    // Slot I's polarity and mute act only while two IRs are in use.
    const bool audibleI = ! (s.slot[0].mute && s.twoIRs);
    const bool useII = s.slotReadyII && s.twoIRs;
    const bool audibleII = useII && ! s.slot[1].mute;
    mixRamp.setTarget (! useII ? 0.0f : ! audibleI ? 1.0f : ! audibleII ? 0.0f : s.mix);
    // With both slots muted the wet part fades out and the signal from before the cabinet takes
    // its place.
    wetRamp.setTarget (! s.bypassed && (audibleI || audibleII) ? 1.0f : 0.0f);

    // Slot II keeps sounding while the mix fades away from it.
    const bool runII = s.slotReadyII && (useII || mixRamp.isRamping() || mixRamp.current > 0.0f);
    // A slot that was idle still holds audio from its last run, which would otherwise sound at the
    // restart.
    if (runII && ! slotIIRan)
        slots[1].clearHistory();
    slotIIRan = runII;

    if (rackRuns && ! rack.fxPost)
        rack.process (ch, C, n, s.fx, rackTarget);

    // ampEngaged stays true after the amp is switched off until its fade-out has ended.
    if (ampEngaged || s.amp.on)
    {
        const auto start = Clock::now();
        processPowerAmp (ch, C, A, n, s.amp, ! s.bypassed);
        stageSeconds[powerAmpStage] += secondsSince (start);
    }
    if (A < C)
        copyChannelZero (ch, A, C, n);

    // Nothing is left to do once the channels are fully apart, so only the opening and closing of
    // the fade run this loop.
    if (monoFadeActive && (monoDirection < 0 || monoFadePosition < monoFadeLength))
    {
        for (int j = 0; j < n; ++j)
        {
            // The other channel is drawn from a copy of channel 0 at position 0 to its own signal
            // at full length. When the fade has closed, it equals channel 0 exactly, so the next
            // piece can drop to one amp channel without a step.
            monoFadePosition = std::clamp (monoFadePosition + monoDirection, 0, monoFadeLength);
            const auto t = (float)monoFadePosition / (float)monoFadeLength;
            const auto x0 = ch[0][j];
            for (int c = 1; c < C; ++c)
            {
                if (monoFadePosition == 0)
                    ch[c][j] = x0;
                else if (monoFadePosition < monoFadeLength)
                    ch[c][j] = (ch[c][j] - x0) * t + x0;
            }
        }
    }

    // processPowerAmp used this buffer for its dry copy, which is finished with by now. It next
    // holds the amp's output, as the input of both slots and as the dry side of the wet blend, so
    // it must stay unchanged until the spectrum taps have read it.
    for (int c = 0; c < C; ++c)
        juce::FloatVectorOperations::copy (preCabinet.getWritePointer (c), ch[c], n);

    const auto& sI = s.slot[0];
    const auto& sII = s.slot[1];
    if (s.slotReadyI)
    {
        const auto start = Clock::now();
        slots[0].process (slotOutput[0], preCabinet, C, n, sI.hpfOn, sI.hpfHz, sI.hpfSlope, sI.lpfOn, sI.lpfHz,
                          sI.lpfSlope);
        stageSeconds[irIStage] += secondsSince (start);
    }
    if (runII)
    {
        const auto start = Clock::now();
        slots[1].process (slotOutput[1], preCabinet, C, n, sII.hpfOn, sII.hpfHz, sII.hpfSlope, sII.lpfOn, sII.lpfHz,
                          sII.lpfSlope);
        stageSeconds[irIIStage] += secondsSince (start);
    }

    const float* pre[2]{};
    const float* outI[2]{};
    const float* outII[2]{};
    for (int c = 0; c < C; ++c)
    {
        pre[c] = preCabinet.getReadPointer (c);
        outI[c] = slotOutput[0].getReadPointer (c);
        outII[c] = slotOutput[1].getReadPointer (c);
    }
    // The ramps advance once per sample and not per channel, so both channels get the same gains.
    for (int j = 0; j < n; ++j)
    {
        const auto pI = polarityRamp[0].next();
        const auto pII = polarityRamp[1].next();
        const auto x = mixRamp.next();
        for (int c = 0; c < C; ++c)
        {
            // The pre-cabinet signal stands in for a missing slot I.
            const auto a = s.slotReadyI ? pI * outI[c][j] : pre[c][j];
            // At x = 0.25 the output is a quarter of slot II and three quarters of slot I. Without
            // slot II the mix is passed over, which avoids reading its stale output buffer.
            ch[c][j] = runII ? x * (pII * outII[c][j]) + (1.0f - x) * a : a;
        }
    }

    if (rackRuns && rack.fxPost)
    {
        // The cabinet blend is finished before the rack, so effects after the cabinet also hear
        // the dry signal during bypass fades. The output gain follows the rack and so scales its
        // echoes and reverb too.
        for (int j = 0; j < n; ++j)
        {
            const auto w = wetRamp.next();
            for (int c = 0; c < C; ++c)
                ch[c][j] = (1.0f - w) * pre[c][j] + w * ch[c][j];
        }
        rack.process (ch, C, n, s.fx, rackTarget);
        for (int j = 0; j < n; ++j)
        {
            const auto gain = outputGainRamp.next();
            for (int c = 0; c < C; ++c)
                ch[c][j] *= gain;
        }
    }
    else
    {
        // Same blend and gain as above, in one loop because nothing sits between them. Either
        // branch advances each of the two ramps once per sample.
        for (int j = 0; j < n; ++j)
        {
            const auto gain = outputGainRamp.next();
            const auto w = wetRamp.next();
            for (int c = 0; c < C; ++c)
                ch[c][j] = ((1.0f - w) * pre[c][j] + w * ch[c][j]) * gain;
        }
    }

    peaks.output = peakOf (ch, C, n);

    // An offline render skips the taps, as it runs ahead of what is heard.
    if (spectrumEnabled.load (std::memory_order_relaxed) && ! nonRealtime)
    {
        // The taps take the average of the channels, half the sum for two. The first tap gets the
        // signal before the cabinet, the second the finished output.
        const auto scale = 1.0f / (float)std::max (1, C);
        for (int j = 0; j < n; ++j)
        {
            float c0 = 0.0f, c1 = 0.0f;
            for (int c = 0; c < C; ++c)
            {
                c0 += pre[c][j];
                c1 += ch[c][j];
            }
            spectrumTaps[0].push (c0 * scale);
            spectrumTaps[1].push (c1 * scale);
        }
    }
    return peaks;
}

// Runs the amp in place and fades between its output and the signal that entered. The fade
// position lives across calls, so switching back halfway turns the fade round from where it
// stands.
void SignalChain::processPowerAmp (float* const* ch, int C, int A, int n, const AmpSettings& a, bool enabled) noexcept
{
    if (! ampEngaged)
    {
        // Skipped entirely while off and faded out.
        if (! a.on)
            return;
        // The amp was not fed while off, so it starts from a clean state instead of its last one.
        powerAmp.reset();
        ampEngaged = true;
    }

    const bool steady = a.on && ampFadePosition == ampFadeLength;
    // The amp overwrites its input, so the dry side of the fade has to be saved first. With the
    // fade complete no dry signal is needed and the copy is skipped.
    if (! steady)
        for (int c = 0; c < A; ++c)
            juce::FloatVectorOperations::copy (preCabinet.getWritePointer (c), ch[c], n);

    int count = A;
    if (! enabled)
    {
        // A disabled amp is run on all C channels, so those beyond A are first filled from channel
        // 0.
        copyChannelZero (ch, A, C, n);
        count = C;
    }
    count = std::min (count, std::max (1, (int)preparedChannels));

    dsp::PowerAmpSettings settings;
    settings.tubeType = a.tubeType;
    settings.singleEnded = a.singleEnded;
    settings.drive = a.drive;
    settings.presence = a.presence;
    settings.depth = a.depth;
    settings.tight = a.tight;
    settings.enabled = enabled;
    // Offline settings select quality 3, others 0.
    settings.quality = a.offline ? 3 : 0;
    powerAmp.process (ch, count, n, settings);

    if (steady)
        return;

    for (int j = 0; j < n; ++j)
    {
        // With a length of 960, 480 samples after switching on t is 0.5 and the two signals are
        // mixed equally. At position 0 the dry sample is taken as it is, and at full length the
        // amp's is left alone, so both ends are exact.
        ampFadePosition = std::clamp (ampFadePosition + (a.on ? 1 : -1), 0, ampFadeLength);
        const auto t = (float)ampFadePosition / (float)ampFadeLength;
        for (int c = 0; c < A; ++c)
        {
            const auto d = preCabinet.getReadPointer (c)[j];
            if (ampFadePosition == 0)
                ch[c][j] = d;
            else if (ampFadePosition < ampFadeLength)
                ch[c][j] = (1.0f - t) * d + t * ch[c][j];
        }
    }
    // From the next call on the amp is skipped until it is switched on again.
    if (ampFadePosition == 0)
        ampEngaged = false;
}

} // namespace kestrune
