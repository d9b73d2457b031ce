// Files dragged onto the editor: a preset file loads as a preset, an IR audio file goes to a slot strip.
#include "editor/KestruneAudioProcessorEditor.h"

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
    auto& target = twoIRsShown && slots[1].getBounds().contains (x, y) ? slots[1] : slots[0];

    // The strip reads the file as a chosen one; only a file that loaded goes into the recent list.
    if (! target.loadUserFile (file))
    {
        showPresetMessage (juce::MessageBoxIconType::WarningIcon, "IR not loaded",
                           file.getFileName() + ": " + target.refusalReason);
        return;
    }

    processor.mergeRecentIRs ({ file.getFullPathName() });
    ++processor.stateGeneration;

    if (target.onListsChanged)
        target.onListsChanged();
}
