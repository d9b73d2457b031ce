// The effects rack: chorus, tempo delay and reverb with their crossfades, reverb draining and transport clearing.
#include "plugin/EffectsRack.h"

#include "dsp/DspHelpers.h"
#include "plugin/DspMath.h"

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

// Limits to [0, 1]; NaN gives 0.
float clamp01 (float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// Lengths in samples for a rate that may be absurd: at least 1, capped well inside int32.
int32_t lengthFor (double seconds, double rate) noexcept
{
    // A NaN rate fails the comparison and counts as 0, which ends as length 1, so divisions by a
    // fade length never meet zero. At 48 kHz, 0.02 s gives 960.
    const auto r = rate > 0.0 ? std::min (rate, 1.0e7) : 0.0;
    return (int32_t)std::max (1L, std::lround (seconds * r));
}

void copyInto (juce::AudioBuffer<float>& dst, float* const* ch, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::copy (dst.getWritePointer (c), ch[c], n);
}

} // namespace

// Fade curve from 0 to 1 with flat ends. The end checks return exact values, and testing the upper
// end first makes a zero length give 1 instead of a division by zero.
float EffectsRack::raisedCosine (int32_t p, int32_t length) noexcept
{
    if (p >= length)
        return 1.0f;
    if (p <= 0)
        return 0.0f;
    return (float)(0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double)p / (double)length));
}

// Puts the rack straight into the state the settings ask for, without fades. The lengths are set
// before the positions copied from them. Resizing the buffers may allocate, so this does not
// belong in the audio callback.
void EffectsRack::prepare (double rate, int newMaxBlock, int channels, const ChainSettings& s, int32_t rampLength)
{
    maxBlock = std::max (0, newMaxBlock);
    const int c = channels < 1 ? 1 : std::min (channels, 2);

    chorus.prepare (rate, maxBlock, c);
    setChorusDepth (s.fx.chorusOn ? clamp01 (s.fx.chorusDepth) : 0.0f);
    chorus.reset();

    delay.prepare (rate, maxBlock, c);
    // Works out 16000 * 0.05^0.45, roughly 4.2 kHz.
    const auto damping = 16000.0f * (float)dsp::fastExp2 (0.45 * logBase2 (0.05));
    if (std::isfinite (damping))
        delay.setDampingHz (std::clamp (damping, 1.0f, 100000.0f));
    delay.setStereoOffsetMs (10.0f);
    delay.setWetGain (1.0f);
    delay.setTimeMs (s.fx.delayTimeMs);
    if (std::isfinite (s.fx.delayRepeats))
        delay.setFeedback (clamp01 (s.fx.delayRepeats));

    reverb.prepare (rate, s.fx.reverbMode, s.fx.reverbDecay);

    reverbDraining = false;
    fxFadeLength = lengthFor (0.02, rate);
    if (s.fx.on && ! s.bypassed)
    {
        fxFadePosition = fxFadeLength;
        delayFadePosition = s.fx.delayOn ? fxFadeLength : 0;
        reverbFadePosition = s.fx.reverbOn ? fxFadeLength : 0;
    }
    else
    {
        fxFadePosition = delayFadePosition = reverbFadePosition = 0;
    }
    fxPost = s.fx.post;

    restartFadeLength = lengthFor (0.02, rate);
    chorusRestartPosition = delayRestartPosition = restartFadeLength;
    // A reverb that starts switched off keeps its input closed, so the input fades in when the
    // reverb is turned on.
    reverbRestartPosition = reverbFadePosition >= 1 ? restartFadeLength : 0;

    drainSilentSamples = 0;
    drainSilenceLength = lengthFor (0.1, rate);
    // A peak of 1e-6 is -120 dB; the reverb must stay below it for 0.1 s to count as drained.
    drainThreshold = (float)1.0e-6;

    transportFadeLength = lengthFor (0.005, rate);
    // Needs transportFadeLength, set just above, because it marks the fade-in as complete by
    // copying that length.
    endTransportClearing();

    delayMixRamp.length = reverbMixRamp.length = rampLength;
    delayMixRamp.reset (clamp01 (s.fx.delayMix));
    reverbMixRamp.reset (clamp01 (s.fx.reverbMix));

    const int bufferChannels = std::max (1, std::min (channels, 2));
    // fxStage always gets the same size as fxDry, so testing one covers both.
    if (fxDry.getNumChannels() != bufferChannels || fxDry.getNumSamples() != maxBlock)
    {
        fxDry.setSize (bufferChannels, maxBlock, false, true, true);
        fxStage.setSize (bufferChannels, maxBlock, false, true, true);
    }
    if (drainBuffer.getNumChannels() != 2 || drainBuffer.getNumSamples() != maxBlock)
        drainBuffer.setSize (2, maxBlock, false, true, true);
}

// Clears the sound held in the effects but leaves the on/off fades and mix ramps alone. With
// keepInputsOpen the effects take input at full level at once; otherwise their inputs fade in
// again from zero.
void EffectsRack::reset (bool keepInputsOpen) noexcept
{
    chorus.reset();
    delay.reset();
    reverb.reset();
    reverbDraining = false;
    drainSilentSamples = 0;
    if (keepInputsOpen)
    {
        chorusRestartPosition = delayRestartPosition = restartFadeLength;
        reverbRestartPosition = reverbFadePosition > 0 ? restartFadeLength : 0;
    }
    else
    {
        chorusRestartPosition = delayRestartPosition = reverbRestartPosition = 0;
    }
}

// Begins a sequence that process carries on: fade the rack to dry, reset the effects while nothing
// of them is heard, then fade back in. With the rack already faded out, the reset happens right
// here. A call during a running fade-out or a pending reset changes nothing.
void EffectsRack::startTransportClearing() noexcept
{
    if (fxFadePosition == 0)
    {
        reset (false);
        endTransportClearing();
    }
    else if (transportFadeOut <= 0 && ! transportResetPending)
    {
        // A fade-in still running turns into a fade-out from the level it had reached.
        transportFadeOut = std::min (transportFadeIn, transportFadeLength);
        // Overwritten only after the line above has read it. At 48 kHz, a fade-in at 60 of 240
        // becomes a fade-out of 60 samples.
        transportFadeIn = transportFadeLength;
        // With the fade-in still at 0 there is nothing to fade out, so the next process call
        // resets at once.
        transportResetPending = transportFadeOut == 0;
    }
}

bool EffectsRack::transportClearingUnderWay() const noexcept
{
    return transportResetPending || transportFadeOut > 0 || transportFadeIn < transportFadeLength;
}

void EffectsRack::endTransportClearing() noexcept
{
    transportFadeOut = 0;
    transportFadeIn = transportFadeLength;
    transportResetPending = false;
}

void EffectsRack::snapMixRamps() noexcept
{
    delayMixRamp.reset (delayMixRamp.target);
    reverbMixRamp.reset (reverbMixRamp.target);
}

// One value drives both modulation depth and mix: 0.5 gives 1.5 ms and a mix of 0.5. A non-finite
// value changes nothing, and the accepted one is remembered so that processChorus can skip equal
// settings.
void EffectsRack::setChorusDepth (float x) noexcept
{
    if (! std::isfinite (x))
        return;
    const auto mix = clamp01 (x);
    const auto depth = 3.0f * mix;
    chorus.depthMs = std::clamp (depth, 0.0f, 10.0f);
    chorus.updateParameters();
    chorus.mix = std::clamp (mix, 0.0f, 1.0f);
    chorus.updateParameters();
    chorus.rateHz = 0.7f;
    chorus.updateParameters();
    chorus.highPassHz = 200.0f;
    chorus.updateParameters();
    chorus.baseDelayMs = 8.0f;
    chorus.updateParameters();
    appliedChorusDepth = x;
}

// Feeds silence to the reverb so that its tail can die away in a scratch buffer, without touching
// the caller's audio.
void EffectsRack::drain (int n, const FxSettings& f) noexcept
{
    const auto start = Clock::now();
    const int m = std::min (drainBuffer.getNumSamples(), n);
    if (m > 0)
    {
        auto* l = drainBuffer.getWritePointer (0);
        auto* r = drainBuffer.getWritePointer (1);
        juce::FloatVectorOperations::clear (l, m);
        juce::FloatVectorOperations::clear (r, m);
        const auto peak = reverb.process (l, r, r, m, f.reverbMode, f.reverbDecay);
        // Quiet blocks must follow one another, since a louder one restarts the count. At 48 kHz
        // with blocks of 512, the tenth quiet block reaches 5120 of 4800 samples and ends the
        // draining.
        if (peak < drainThreshold)
            drainSilentSamples += m;
        else
            drainSilentSamples = 0;
        if (drainSilentSamples >= drainSilenceLength)
            reverbDraining = false;
    }
    stageSeconds[reverbStage] += secondsSince (start);
}

// Runs chorus, delay and reverb in place, in that order, then crossfades the result against a copy
// of the input. targetOn sets the direction of the rack's fade; the effects keep running while it
// fades out.
void EffectsRack::process (float* const* ch, int channels, int n, const FxSettings& f, bool targetOn) noexcept
{
    // Channels and samples are held to what the dry copies have room for.
    const int e = std::min ({ channels, 2, fxDry.getNumChannels() });
    n = std::min (n, maxBlock);
    if (e <= 0 || n <= 0)
        return;

    // Coming from fully off, old chorus and delay sound must not return. The zeroed fade positions
    // make the delay and reverb take their own start paths. The reverb itself is not reset here,
    // so a draining tail survives.
    if (fxFadePosition == 0)
    {
        chorus.reset();
        // No limited depth equals -1, so processChorus is bound to set the parameters again.
        appliedChorusDepth = -1.0f;
        chorusRestartPosition = 0;
        delay.reset();
        delayFadePosition = reverbFadePosition = 0;
    }
    // The reset waits for the block after the fade-out reached zero, so the cut falls where the
    // output is dry. The fade-in then starts from 0.
    if (transportResetPending)
    {
        reset (false);
        transportResetPending = false;
        transportFadeIn = 0;
    }
    const bool clearing = transportFadeOut > 0 || transportFadeIn < transportFadeLength;

    // With the rack fully on and no clearing, the processed signal is the output, so both the dry
    // copy and the final mix can be left out.
    const bool steady = targetOn && fxFadePosition == fxFadeLength && ! clearing;
    if (! steady)
        copyInto (fxDry, ch, e, n);

    const auto depth = f.chorusOn ? clamp01 (f.chorusDepth) : 0.0f;
    // The chorus is skipped only when it is idle and depth 0 has been applied; until then it must
    // run on to finish turning off.
    if (! (chorus.idle && depth <= 0.0f && appliedChorusDepth == 0.0f))
    {
        const auto start = Clock::now();
        processChorus (ch, e, n, f);
        stageSeconds[chorusStage] += secondsSince (start);
    }

    if (f.delayOn || delayFadePosition > 0)
    {
        const auto start = Clock::now();
        processDelay (ch, e, n, f);
        stageSeconds[delayStage] += secondsSince (start);
    }
    else
    {
        // Returns early, but still passes time and feedback on, so the delay follows the settings
        // while off. This path is not timed.
        processDelay (ch, e, n, f);
    }

    if (f.reverbOn || reverbFadePosition > 0)
    {
        const auto start = Clock::now();
        processReverb (ch, e, n, f, targetOn);
        stageSeconds[reverbStage] += secondsSince (start);
    }

    if (steady)
        return;

    for (int j = 0; j < n; ++j)
    {
        // The fade moves per sample, so reversing targetOn midway continues from the level
        // reached.
        fxFadePosition = std::clamp (fxFadePosition + (targetOn ? 1 : -1), 0, fxFadeLength);

        float o = 1.0f;
        if (clearing)
        {
            int32_t u = 0;
            bool useU = true;
            if (transportResetPending)
            {
                // The fade-out can end in mid-block; the remaining samples stay dry until the next
                // call performs the reset.
                u = 0;
            }
            else if (transportFadeOut > 0)
            {
                u = --transportFadeOut;
                transportResetPending = u == 0;
            }
            else if (transportFadeIn < transportFadeLength)
            {
                u = ++transportFadeIn;
            }
            else
            {
                useU = false;
            }
            if (useU)
                o = raisedCosine (u, transportFadeLength);
        }

        // Both fades multiply: position 480 of 960 with o at 0.5 gives a weight of 0.25.
        const auto w = (float)fxFadePosition / (float)fxFadeLength * o;
        // Copies the dry sample instead of mixing with weight 0, because 0 times a NaN or infinity
        // would still spoil the output.
        if (fxFadePosition == 0 || o <= 0.0f)
        {
            for (int c = 0; c < e; ++c)
                ch[c][j] = fxDry.getReadPointer (c)[j];
        }
        else if (! (fxFadePosition == fxFadeLength && o >= 1.0f))
        {
            for (int c = 0; c < e; ++c)
            {
                const auto dry = fxDry.getReadPointer (c)[j];
                ch[c][j] = dry + w * (ch[c][j] - dry);
            }
        }
    }
}

void EffectsRack::processChorus (float* const* ch, int e, int n, const FxSettings& f) noexcept
{
    const auto d = f.chorusOn ? clamp01 (f.chorusDepth) : 0.0f;
    if (! (d == appliedChorusDepth))
        setChorusDepth (d);

    // After a restart the chorus input fades in, and the share held back is added after
    // processing, so the overall level does not dip. At h = 0.3 the chorus gets 0.3 of the signal
    // and 0.7 goes around it.
    if (chorusRestartPosition < restartFadeLength && ! chorus.idle && n > 0)
    {
        copyInto (fxStage, ch, e, n);
        const auto entry = chorusRestartPosition;
        auto position = entry;
        for (int j = 0; j < n; ++j)
        {
            position = std::min (position + 1, restartFadeLength);
            const auto h = raisedCosine (position, restartFadeLength);
            for (int c = 0; c < e; ++c)
                ch[c][j] *= h;
        }
        chorusRestartPosition = position;

        chorus.process (ch, e, n);

        // Starts again from entry so that this loop uses the same h per sample as the input fade.
        position = entry;
        for (int j = 0; j < n; ++j)
        {
            position = std::min (position + 1, restartFadeLength);
            const auto h = raisedCosine (position, restartFadeLength);
            for (int c = 0; c < e; ++c)
                ch[c][j] += (1.0f - h) * fxStage.getReadPointer (c)[j];
        }
        return;
    }

    // A chorus waking from idle fades its own signal in, so no restart fade is needed.
    if (chorusRestartPosition >= restartFadeLength || chorus.idle)
        chorusRestartPosition = restartFadeLength;
    chorus.process (ch, e, n);
}

void EffectsRack::processDelay (float* const* ch, int e, int n, const FxSettings& f) noexcept
{
    delay.setTimeMs (f.delayTimeMs);
    delay.setFeedback (clamp01 (f.delayRepeats));
    if (! f.delayOn && delayFadePosition == 0)
        return;

    const auto m = clamp01 (f.delayMix);
    // The delay is coming back from fully off: drop old echoes, jump to the current mix and open
    // the input from zero.
    if (delayFadePosition == 0)
    {
        delay.reset();
        delayMixRamp.reset (m);
        delayRestartPosition = 0;
    }
    delayMixRamp.setTarget (m);

    copyInto (fxStage, ch, e, n);
    // Kept because the loop below advances delayRestartPosition, while the output loop must replay
    // the same fade.
    const auto entry = delayRestartPosition;
    const bool fadingIn = entry < restartFadeLength;
    if (fadingIn)
    {
        auto position = entry;
        for (int j = 0; j < n; ++j)
        {
            position = std::min (position + 1, restartFadeLength);
            const auto h = raisedCosine (position, restartFadeLength);
            for (int c = 0; c < e; ++c)
                ch[c][j] *= h;
        }
        delayRestartPosition = position;
    }

    delay.process (ch, e, n);

    auto position = entry;
    for (int j = 0; j < n; ++j)
    {
        // Switching off lets the echoes fade over this ramp; once it reaches 0, later calls return
        // early.
        delayFadePosition = std::clamp (delayFadePosition + (f.delayOn ? 1 : -1), 0, fxFadeLength);
        const auto t = delayMixRamp.next();
        auto v = 1.0f;
        if (fadingIn)
        {
            position = std::min (position + 1, restartFadeLength);
            v = raisedCosine (position, restartFadeLength);
        }
        const auto w = (float)delayFadePosition / (float)fxFadeLength * t;
        for (int c = 0; c < e; ++c)
        {
            const auto dry = fxStage.getReadPointer (c)[j];
            // Takes the input share v * dry back out of the delay's output and adds the rest to
            // the full dry signal. v must equal the h used on the input. With dry 1, v 1, output
            // 1.4 and w 0.15 the result is 1.06.
            ch[c][j] = delayFadePosition > 0 ? dry + w * (ch[c][j] - v * dry) : dry;
        }
    }
}

// Handles three separate movements: the input gate, the mix ramp and the fade between plain dry
// and the mix.
void EffectsRack::processReverb (float* const* ch, int e, int n, const FxSettings& f, bool targetOn) noexcept
{
    if (! f.reverbOn && reverbFadePosition == 0)
        return;

    const auto m = clamp01 (f.reverbMix);
    if (reverbFadePosition == 0)
    {
        reverbMixRamp.reset (m);
        // A tail still draining simply continues.
        if (! reverbDraining)
            reverb.setMode (f.reverbMode, f.reverbDecay);
    }
    reverbMixRamp.setTarget (m);

    copyInto (fxStage, ch, e, n);

    // Either switch going off closes the reverb's input while the tail rings on.
    const int direction = f.reverbOn && targetOn ? 1 : -1;
    // A fully open input needs no scaling, so the loop is skipped.
    if (! (direction > 0 && reverbRestartPosition >= restartFadeLength))
    {
        for (int j = 0; j < n; ++j)
        {
            reverbRestartPosition = std::clamp (reverbRestartPosition + direction, 0, restartFadeLength);
            const auto h = raisedCosine (reverbRestartPosition, restartFadeLength);
            for (int c = 0; c < e; ++c)
                ch[c][j] *= h;
        }
    }

    // In mono there is no right input, and the left channel takes the place of the third argument.
    float* right = e >= 2 ? ch[1] : nullptr;
    reverb.process (ch[0], right, e >= 2 ? ch[1] : ch[0], n, f.reverbMode, f.reverbDecay);
    // Each processed block may leave a tail, so it is marked for draining and the count of silence
    // starts over.
    reverbDraining = true;
    drainSilentSamples = 0;

    for (int j = 0; j < n; ++j)
    {
        reverbFadePosition = std::clamp (reverbFadePosition + (f.reverbOn ? 1 : -1), 0, fxFadeLength);
        const auto t = reverbMixRamp.next();
        const auto u = std::clamp ((double)(float)(t * 100.0f) / 100.0, 0.0, 1.0);
        // Dry stays whole up to 50 %, wet from 50 %.
        const auto dryGain = u <= 0.5 ? 1.0 : (1.0 - u) / u;
        // At u = 0.2 the gains are dry 1 and wet 0.25, at 0.5 both are 1, and at 0.8 dry is 0.25
        // and wet 1. The split at 0.5 also keeps both divisors from reaching zero.
        const auto wetGain = u <= 0.5 ? u / (1.0 - u) : 1.0;
        const auto v = (double)reverbFadePosition / (double)fxFadeLength;
        for (int c = 0; c < e; ++c)
        {
            const auto dry = (double)fxStage.getReadPointer (c)[j];
            const auto wet = (double)ch[c][j];
            // v blends from the untouched dry signal to the mix, so switching the reverb on does
            // not make the dry gain jump.
            ch[c][j] = reverbFadePosition > 0 ? (float)(dry + v * (dryGain * dry + wetGain * wet - dry)) : (float)dry;
        }
    }
}

} // namespace kestrune
