// Which paths the IR loader may open, and how an IR file is opened: bounded, by content.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kestrune
{

// The largest IR file any path may name.
constexpr juce::int64 maxIrFileBytes = juce::int64 (1) << 31;

// True for an IR file extension: .wav, .aif, .aiff or .flac, in any case.
bool hasIrFileExtension (const juce::String& path);

// True only for an absolute local path naming a regular file with an IR file extension;
// devices, FIFOs, directories and network paths are refused.
bool isLoadableIrPath (const juce::String& path);

// What an IR file itself says beyond what the loaded copy keeps.
struct IrFileFacts
{
    int bitsPerSample = 0;  // the file's own sample depth
    bool truncated = false; // the file ends before the audio its header announces

    bool operator== (const IrFileFacts&) const = default;
};

struct IrFileOpening
{
    std::unique_ptr<juce::AudioFormatReader> reader; // only the frames the file holds
    IrFileFacts facts;
    juce::String refusal; // a short English reason when there is no reader

    bool ok() const noexcept { return reader != nullptr; }
};

// Opens an IR file for reading: a regular file of at most maxIrFileBytes (never waiting on a pipe or device),
// read by its content whatever its extension says, holding at least one frame of audio.
IrFileOpening openIrFile (const juce::File& file, juce::AudioFormatManager& formats);

} // namespace kestrune
