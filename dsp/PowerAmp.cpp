// Chunking, dry alignment, enable crossfade and voicing switch of the power-amp stage.
#include "dsp/PowerAmp.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp
{

// Runs the power-amp stage in place over blocks of any length, cut into chunks of at most maxBlock
// samples. For each chunk, process first passes the input through a delay line to get the dry
// signal in time with the engines, then renderBlock runs one engine and applies two gains: the
// voicing gain, which drops to silence around a change of tube, single-ended flag or quality, and
// the enable crossfade with the dry signal. The counters and voicingId outlive a call, so a fade
// may span many blocks. prepare must come first.
PowerAmp::PowerAmp()
{
    for (auto& e : engines)
        e = std::make_unique<PowerAmpEngine>();
}

// Packs three choices into one integer, so that one comparison shows a change. Quality 2, tube 3,
// single-ended gives 128 + 12 + 2 = 142, which unpacks as 142 / 64 = 2 and 14 / 4 = 3. An
// out-of-range quality becomes 0 instead of the nearest valid one.
int32_t PowerAmp::voicingIdOf (const PowerAmpSettings& s) noexcept
{
    const int32_t quality = (s.quality >= 0 && s.quality <= 3) ? s.quality : 0;
    return quality * 64 + std::clamp (s.tubeType, 0, 3) * 4 + (s.singleEnded ? 2 : 0);
}

int PowerAmp::engineSlotOf (int32_t id) noexcept
{
    return std::clamp (id / 64, 0, 3);
}

void PowerAmp::prepare (double sampleRate, int maximumChunk, int channelCount)
{
    channels = std::clamp (channelCount, 1, 2);
    maxBlock = std::max (1, maximumChunk);
    for (size_t i = 0; i < engines.size(); ++i)
        engines[i]->prepare (sampleRate, maxBlock, engineFactors[i], tapsPerPhase);
    // The latency depends on the taps alone, 32 - 1 = 31 samples, so a quality change does not
    // move the dry path.
    latency = tapsPerPhase - 1;

    for (int ch = 0; ch < 2; ++ch)
    {
        dryRing[ch].assign (ch < channels ? (size_t)latency + 1 : 0, 0.0f);
        alignedDry[ch].assign (ch < channels ? (size_t)maxBlock : 0, 0.0f);
    }

    const double fs = std::isfinite (sampleRate) ? sampleRate : 0.0;
    fadeLength = std::max (1, (int)std::round (0.02 * fs));
    holdLength = std::max (0, (int)std::round (0.2 * fs));
    // With -1 the first chunk starts at full voicing gain; any other value could bring in a silent
    // hold.
    voicingId = -1;

    resetEngines();
    writeIndex = 0;
    started = false;
    enginesLive = true;
}

void PowerAmp::resetEngines() noexcept
{
    for (auto& e : engines)
        e->reset();
    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
}

void PowerAmp::reset() noexcept
{
    resetEngines();
    writeIndex = 0;
    started = false;
    enginesLive = true;
}

// Called while the stage is bypassed. A new or unfinished voicing change starts again from silence
// with a full hold, which counts down only when rendering resumes; a settled voicing keeps its
// full gain.
void PowerAmp::rearmVoicing (int32_t requested) noexcept
{
    if (requested != voicingId || voicingGain < fadeLength || holdRemaining > 0)
    {
        voicingGain = 0;
        voicingId = requested;
        holdRemaining = holdLength;
    }
}

bool PowerAmp::process (float* const* io, int numChannels, int numSamples, const PowerAmpSettings& settings) noexcept
{
    if (channels == 0 || io == nullptr || numChannels < 1 || numChannels > channels || numSamples < 0)
        return false;
    for (int ch = 0; ch < numChannels; ++ch)
        if (io[ch] == nullptr)
            return false;

    const int ringLength = latency + 1;
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int m = std::min (maxBlock, numSamples - start);
        float* chunk[2] = { nullptr, nullptr };
        for (int ch = 0; ch < numChannels; ++ch)
            chunk[ch] = io[ch] + start;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* ring = dryRing[ch].data();
            float* aligned = alignedDry[ch].data();
            int w = writeIndex;
            for (int i = 0; i < m; ++i)
            {
                // The dry line is state: a non-finite input must not come back out of it.
                const float x = chunk[ch][i];
                ring[w] = std::isfinite (x) ? x : 0.0f;
                w = w == latency ? 0 : w + 1;
                // After the step, w is at the oldest entry, written latency samples ago: in a ring
                // of 32, the one after the newest is 31 samples old.
                aligned[i] = ring[w];
            }
        }
        writeIndex = (writeIndex + m) % ringLength;

        const int32_t requested = voicingIdOf (settings);
        if (! started)
        {
            fadePosition = settings.enabled ? fadeLength : 0;
            if (voicingId < 0)
            {
                voicingGain = fadeLength;
                holdRemaining = 0;
                voicingId = requested;
            }
            else if (requested != voicingId || voicingGain < fadeLength || holdRemaining > 0)
            {
                holdRemaining = holdLength;
                voicingGain = 0;
                voicingId = requested;
            }
            started = true;
        }

        // When disabled, only the rest of the fade-out needs the engines: with 100 steps left and
        // a chunk of 512, 100 samples are rendered and 412 are copied from the delayed dry signal.
        const int rendered = settings.enabled ? m : std::min (fadePosition, m);
        if (rendered > 0)
            renderBlock (chunk, numChannels, rendered, settings, requested);
        if (rendered < m)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy (alignedDry[ch].begin() + rendered, alignedDry[ch].begin() + m, chunk[ch] + rendered);
            enginesLive = false;
            rearmVoicing (requested);
        }
    }
    return true;
}

void PowerAmp::renderBlock (float* const* io, int numChannels, int n, const PowerAmpSettings& settings,
                            int32_t requested) noexcept
{
    if (! enginesLive)
    {
        for (auto& e : engines)
            e->reset();
        enginesLive = true;
    }

    for (int p = 0; p < n;)
    {
        // At zero gain the requested voicing takes over, and a further change during the hold
        // restarts the hold. The continue uses up no samples; the next pass finds the ids equal
        // and goes on.
        if (requested != voicingId && voicingGain == 0)
        {
            if (engineSlotOf (requested) != engineSlotOf (voicingId))
                engines[(size_t)engineSlotOf (requested)]->reset();
            holdRemaining = holdLength;
            voicingId = requested;
            continue;
        }

        const bool switching = requested != voicingId;
        int count = n - p;
        // Ends the piece where the gain reaches zero: with 448 steps left and 512 samples to go,
        // 448 play the old voicing and 64 the new one.
        if (switching)
            count = std::min (count, voicingGain);

        PowerAmpSettings rendering = settings;
        // Decoded from voicingId and not from the settings, so the old voicing keeps sounding
        // until it has faded out.
        rendering.tubeType = (voicingId % 64) / 4;
        rendering.singleEnded = (voicingId & 2) != 0;
        auto& engine = *engines[(size_t)engineSlotOf (voicingId)];
        engine.setParameters (deriveControls (rendering), deriveVoicing (rendering));

        float* piece[2] = { nullptr, nullptr };
        for (int ch = 0; ch < numChannels; ++ch)
            piece[ch] = io[ch] + p;

        if (numChannels <= 2 && engine.maxBlock > 0)
        {
            engine.setActiveChannels (numChannels);
            for (int done = 0; done < count;)
            {
                const int len = std::min (engine.maxBlock, count - done);
                float* sub[2] = { nullptr, nullptr };
                for (int ch = 0; ch < numChannels; ++ch)
                    sub[ch] = piece[ch] + done;
                engine.process (sub, numChannels, len);
                done += len;
            }
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (alignedDry[ch].begin() + p, count, piece[ch]);
        }

        applyVoicingGain (piece, numChannels, count, switching);
        p += count;
    }

    if (! (settings.enabled && fadePosition == fadeLength))
    {
        const float invLength = 1.0f / (float)fadeLength;
        for (int i = 0; i < n; ++i)
        {
            fadePosition = settings.enabled ? std::min (fadePosition + 1, fadeLength) : std::max (fadePosition - 1, 0);
            const float g = (float)fadePosition * invLength;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float dry = alignedDry[ch][(size_t)i];
                io[ch][i] = fadePosition == 0 ? dry : dry * (1.0f - g) + g * io[ch][i];
            }
        }
    }

    // Also catches a fade-out that ends exactly on the chunk's last sample, when process has no
    // dry remainder to copy.
    if (fadePosition == 0)
    {
        enginesLive = false;
        rearmVoicing (requested);
    }
}

// Moves one counter per sample: the gain down while switching, else the hold, else the gain up to
// fadeLength. A hold is set only when the gain is 0, so it is silent.
void PowerAmp::applyVoicingGain (float* const* io, int numChannels, int n, bool switching) noexcept
{
    if (! switching && holdRemaining == 0 && voicingGain == fadeLength)
        return;
    const float invLength = 1.0f / (float)fadeLength;
    for (int i = 0; i < n; ++i)
    {
        if (switching)
            voicingGain = std::max (voicingGain - 1, 0);
        else if (holdRemaining > 0)
            --holdRemaining;
        else
            voicingGain = std::min (voicingGain + 1, fadeLength);
        const float g = (float)voicingGain * invLength;
        for (int ch = 0; ch < numChannels; ++ch)
            io[ch][i] *= g;
    }
}

} // namespace kestrune::dsp
