// User preset files: their folder, names, order, safe writing, and loading and saving through the processor.
#include "state/PresetStore.h"

#include <algorithm>

namespace kestrune
{

namespace
{
constexpr const char* currentExtension = ".tonvessel";
constexpr const char* olderExtension = ".kestrune";

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}
} // namespace

juce::File userPresetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brambleworth")
        .getChildFile ("Tonvessel")
        .getChildFile ("Presets");
}

bool isPresetFileName (const juce::String& path)
{
    const auto name = fileNameOf (path);
    return name.endsWithIgnoreCase (currentExtension) || name.endsWithIgnoreCase (olderExtension);
}

bool isCurrentPresetFile (const juce::File& file)
{
    return file != juce::File() && file.getFileName().endsWithIgnoreCase (currentExtension);
}

juce::String presetFilePatterns()
{
    return juce::String ("*") + currentExtension + ";*" + olderExtension;
}

bool presetExists (const juce::String& name, const juce::File& folder)
{
    for (const auto* extension : { currentExtension, olderExtension })
        if (folder.getChildFile (name + extension).existsAsFile())
            return true;
    return false;
}

void sortFilesByName (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder)
{
    // The folder's wildcard match is case-sensitive here, so every file is tested by name instead.
    juce::Array<juce::File> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (isPresetFileName (file.getFileName()))
            files.add (file);
    sortFilesByName (files);
    return files;
}

bool replaceFileContent (const juce::File& file, const juce::MemoryBlock& data)
{
    // JUCE's replaceWithData deletes the file for empty data and reports success.
    if (data.isEmpty() || file == juce::File())
        return false;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (temporary.getFile().getSize() != (juce::int64)data.getSize())
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace kestrune
