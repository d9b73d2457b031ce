// Onset search and WAV encoding of a slot's raw IR.
#include "plugin/RawIr.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestrune
{

namespace
{
// Samples in a span of seconds; 0 for a rate that is not a sane positive number.
int64_t samplesIn (double rate, double seconds) noexcept
{
    // The upper bound also keeps the product within int64_t for the short spans used here.
    if (! std::isfinite (rate) || ! (rate > 0.0) || rate > 1.0e9)
        return 0;
    return (int64_t)(rate * seconds);
}
} // namespace

void RawIr::clear()
{
    samples.setSize (0, 0);
    onset = 0;
    cachedLength = -1;
    cachedStart = -1;
}

// Works in two passes: the first finds the peak over all channels, the second the earliest sample
// in any channel above a thousandth of it. Channels share one onset, so their timing against each
// other is kept.
int32_t RawIr::findOnset (int numSamples, double rate) const noexcept
{
    numSamples = std::min (numSamples, samples.getNumSamples());
    const int channels = samples.getNumChannels();
    if (numSamples <= 0 || channels <= 0 || samples.hasBeenCleared())
        return 0;

    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = samples.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (x[i]));
    }
    // Silence has no onset, and an infinite peak would give a threshold that no sample exceeds.
    if (! (peak > 0.0f) || ! std::isfinite (peak))
        return 0;

    const float threshold = peak * 0.001f;
    // best shrinks as channels are searched, so a later channel is scanned only up to the earliest
    // hit so far.
    int best = numSamples;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = samples.getReadPointer (c);
        for (int i = 0; i < best; ++i)
            if (std::abs (x[i]) > threshold)
            {
                best = i;
                break;
            }
    }
    if (best >= numSamples)
        return 0;

    // At 48000 Hz the lead is 9 samples and the limit 24: a first loud sample at 100 gives 91,
    // while one at 30 gives 21 and so 0.
    const int64_t onset = std::max<int64_t> (0, (int64_t)best - samplesIn (rate, 0.0002));
    return onset > samplesIn (rate, 0.0005) ? (int32_t)onset : 0;
}

bool RawIr::writeWav (double rate, juce::MemoryBlock& block) const
{
    const int numSamples = samples.getNumSamples();
    if (numSamples < 1)
        return false;

    block.reset();
    const int channels = std::max (1, samples.getNumChannels());
    // A rate that does not fit the WAV header's 32-bit field is replaced by 48000.
    const double wavRate = rate > 0.0 && rate <= 4294967295.0 ? rate : 48000.0;

    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    juce::WavAudioFormat wav;
    // Until this succeeds the unique_ptr keeps the stream, so a failed creation frees it on
    // return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), wavRate, (unsigned int)channels, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    bool written = false;
    if (samples.getNumChannels() > 0)
    {
        written = writer->writeFromAudioSampleBuffer (samples, 0, numSamples);
    }
    else
    {
        // A buffer with a length but no channels is written as one silent channel of that length.
        juce::AudioBuffer<float> zeros (1, numSamples);
        zeros.clear();
        written = writer->writeFromAudioSampleBuffer (zeros, 0, numSamples);
    }
    // The block is complete only after the writer and its stream are gone, so this has to come
    // before the return.
    writer.reset(); // finishes the header
    return written;
}

} // namespace kestrune
