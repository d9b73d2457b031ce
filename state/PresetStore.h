// User preset files: their folder, names, order, limits and safe writing; loads and saves go to a PresetTarget.
#pragma once

#include "plugin/RegularFile.h"
#include "state/PresetTarget.h"
#include "state/StateDocument.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrune
{

// The user application data folder / "Brambleworth" / "Tonvessel" / "Presets".
juce::File userPresetsFolder();

// The file name (after the last separator) ends with ".tonvessel" or ".kestrune", any letter case.
bool isPresetFileName (const juce::String& path);

// Not the empty file, and named with ".tonvessel" in any letter case.
bool isCurrentPresetFile (const juce::File& file);

// "*.tonvessel;*.kestrune"
juce::String presetFilePatterns();

// The folder holds a file named name + ".tonvessel" or name + ".kestrune".
bool presetExists (const juce::String& name, const juce::File& folder);

// The file name, without extension, a preset of this name is saved under: the legal file name without leading
// dots or spaces, so that the file is not hidden; empty when nothing visible is left ("???", "..").
juce::String presetFileBase (const juce::String& name);

// "Preset", or "Preset (2)", "Preset (3)" ..., the first for which the folder holds no preset file.
juce::String freePresetFileBase (const juce::File& folder);

// The fingerprint of the sound a current-format preset file holds; empty when it cannot be read as one.
juce::String presetFileFingerprint (const juce::File& file, juce::int64 maxBytes);

// Ascending by file name in natural order, ignoring letter case.
void sortFilesByName (juce::Array<juce::File>& files);

// The preset files directly in the folder (hidden ones included, any extension case), sorted by name; only
// regular files, also behind links (no folders, devices or pipes).
juce::Array<juce::File> listPresetFiles (const juce::File& folder);

// Replaces the file's content through a temporary file. Empty data, or data that could not be written whole,
// gives false and leaves an existing file as it was.
bool replaceFileContent (const juce::File& file, const juce::MemoryBlock& data);

// Reads preset files into the processor and writes its sound as preset files; message thread.
class PresetStore
{
public:
    explicit PresetStore (PresetTarget& processor, juce::File folder = userPresetsFolder());

    // Applies a ".tonvessel" document or an older binary preset as a user preset. A document the reader
    // refuses leaves its error in lastError; a file that is not a regular file of at most maxFileBytes, or cannot
    // be read, leaves the reason in lastFileFailure.
    bool loadFile (const juce::File& file);

    // Writes the live sound as a preset document, under the ".tonvessel" name of the file.
    bool saveFile (const juce::File& file);

    // Moves a preset file of the folder to the Trash; false for anything else or when that fails.
    bool deleteFile (const juce::File& file) const;

    void keepError (std::optional<StateLoadError> error) { lastError = std::move (error); }

    PresetTarget& processor;
    juce::File folder;
    std::optional<StateLoadError> lastError;
    FileReadFailure lastFileFailure = FileReadFailure::none;

    static constexpr juce::int64 maxFileBytes = 268435456;
};

} // namespace kestrune
