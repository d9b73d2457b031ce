// A slot's IR as read from its file, before trimming, resampling and normalising.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kestrune
{

struct RawIr
{
    juce::AudioBuffer<float> samples; // every channel as read; 0 x 0 when the slot holds nothing
    double fileRate = 44100.0;
    int32_t onset = 0;

    // Tail length and start of the last preparation; -1 forces the next one to run.
    int32_t cachedLength = -1;
    int32_t cachedStart = -1;

    bool holdsSamples() const noexcept { return samples.getNumChannels() > 0 && samples.getNumSamples() > 0; }

    // Empties the IR and forgets the last preparation.
    void clear();

    // Index where the sound starts: the first sample above -60 dB of the peak, 0.2 ms early;
    // 0 when that lies within the first 0.5 ms.
    int32_t findOnset (int numSamples, double rate) const noexcept;

    // Overwrites block with a 32-bit float WAV of all channels; false for an empty IR or a failed write.
    bool writeWav (double rate, juce::MemoryBlock& block) const;
};

} // namespace kestrune
