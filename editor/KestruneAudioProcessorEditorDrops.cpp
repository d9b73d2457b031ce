// Files dragged onto the editor: a preset file loads as a preset, an IR audio file goes to a slot strip.
#include "editor/KestruneAudioProcessorEditor.h"

#include "plugin/RegularFile.h"

namespace
{
bool namesPreset (const juce::String& path)
{
    return path.endsWithIgnoreCase (".tonvessel") || path.endsWithIgnoreCase (".kestrune");
}

bool namesAudioFile (const juce::String& path)
{
    const juce::File file (path);
    return file.existsAsFile() && file.hasFileExtension ("wav;aif;aiff;flac");
}
} // namespace

juce::String KestruneAudioProcessorEditor::unreadableAudioReason (const juce::File& file)
{
    kestrune::FileReadFailure failure{};
    auto stream = kestrune::openRegularFile (file, maxDroppedAudioBytes, &failure);
    if (stream == nullptr)
        return kestrune::describeFileReadFailure (failure);

    const std::unique_ptr<juce::AudioFormatReader> reader (
        processor.formatManager.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0)
        return "not an audio file this program reads";
    return {};
}

bool KestruneAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& path)
                        { return juce::File::isAbsolutePath (path) && (namesPreset (path) || namesAudioFile (path)); });
}

void KestruneAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path) && namesPreset (path))
        {
            loadPresetFile (juce::File (path));
            return;
        }

    const auto found = std::find_if (files.begin(), files.end(),
                                     [] (const juce::String& path)
                                     { return juce::File::isAbsolutePath (path) && namesAudioFile (path); });
    if (found == files.end())
        return;

    const juce::File file (*found);

    // Only a regular file that opens as audio goes into the recent list; anything else changes nothing.
    if (const auto reason = unreadableAudioReason (file); reason.isNotEmpty())
    {
        showPresetMessage (juce::MessageBoxIconType::WarningIcon, "IR not loaded", file.getFileName() + ": " + reason);
        return;
    }

    auto& target = twoIRsShown && slots[1].getBounds().contains (x, y) ? slots[1] : slots[0];

    processor.mergeRecentIRs ({ file.getFullPathName() });
    ++processor.stateGeneration;

    if (target.onListsChanged)
        target.onListsChanged();

    for (size_t i = 0; i < target.irList.size(); ++i)
        if (! target.irList[i].builtIn && juce::File (target.irList[i].path) == file)
        {
            target.loadIR ((int)i);
            return;
        }
}
