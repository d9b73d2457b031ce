// The DI-loop player: a looped recording that stands in for the input in the standalone application.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class LoopPlayer
{
public:
    juce::AudioBuffer<float> buffer;
    std::atomic<int32_t> lock { 0 }; // 0 free, 1 taken: the loader spins, the audio thread only tries
    juce::String name;
    double deviceRate = 48000.0;
    double fileRate = 48000.0;
    double position = 0.0;
    std::atomic<bool> playing { false };

    // Loops beyond this length (over 11 minutes at 48 kHz) are refused rather than allocated.
    static constexpr int64_t maxLength = int64_t { 1 } << 25;
    static constexpr double minFileRate = 1000.0, maxFileRate = 1.0e6;
    // Room for the longest loop in up to 32 channels of 32 bits; larger files are not opened.
    static constexpr int64_t maxFileBytes = maxLength * 32 * 4;

    // Reads the whole file, then swaps it in under the lock. False leaves the previous loop loaded; so does
    // anything but a regular file (a device or pipe, also behind a link).
    bool loadFile (const juce::File& file);

    // Replaces the channels with the loop; leaves them as they are when the lock is taken.
    void render (float* const* channels, int numChannels, int numSamples) noexcept;

    void setDeviceRate (double rate) noexcept;

    // Stops and rewinds while holding the lock (the editor does this when it closes).
    void stopAndRewind() noexcept;

private:
    void acquire() noexcept;
    void release() noexcept { lock.exchange (0); }
};

namespace kestrune
{

using LoopFolderLists = std::array<juce::Array<juce::File>, 2>; // guitar, bass

// The fixed folders below the user's home folder, whether or not they exist.
LoopFolderLists loopFolders();
LoopFolderLists loopFolders (const juce::File& home);

// The loop files of every existing folder, earlier folders first, natural order; a file reached
// twice (the same real path, e.g. through a link) is listed once, and only regular files are listed.
LoopFolderLists scanLoopFolders (const LoopFolderLists& folders);

} // namespace kestrune
