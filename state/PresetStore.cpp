// User preset files: their folder, names, order, safe writing, and loading and saving through the processor.
#include "state/PresetStore.h"

#include "plugin/KestruneAudioProcessor.h"
#include "state/LegacyXml.h"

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

PresetStore::PresetStore (KestruneAudioProcessor& p, juce::File f) : processor (p), folder (std::move (f))
{
}

bool PresetStore::loadFile (const juce::File& file)
{
    keepError ({});

    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return false;
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return false;

    if (file.getFileName().endsWithIgnoreCase (currentExtension))
    {
        const auto result = readStateDocument (data.getData(), data.getSize(), DocumentKind::Preset);
        if (const auto* error = result.error())
        {
            keepError (error->copy());
            return false;
        }
        const juce::ScopedLock lock (processor.slotLock);
        processor.legacyBaseline.clear();
        processor.applyStateDocument (*result.document());
        processor.legacyBaseline.clear();
        processor.bumpStateGeneration();
    }
    else
    {
        // Older files are binary XML only, never read as text documents.
        const auto xml = legacyXmlFromBinary (data.getData(), data.getSize());
        const juce::ScopedLock lock (processor.slotLock);
        if (xml == nullptr || ! processor.setLegacyState (*xml))
            return false;
    }

    const juce::ScopedLock lock (processor.slotLock);
    if (processor.presetMetadata.name.isEmpty())
        processor.presetMetadata.name = file.getFileNameWithoutExtension();
    processor.isFactorySound = false;
    processor.noteSoundChanged();
    return true;
}

bool PresetStore::deleteFile (const juce::File& file) const
{
    return file.existsAsFile() && isPresetFileName (file.getFileName()) && file.isAChildOf (folder) &&
           file.moveToTrash();
}

bool PresetStore::saveFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    auto target = file;
    if (! file.getFileName().endsWithIgnoreCase (currentExtension))
        target = file.getSiblingFile (file.getFileName().upToLastOccurrenceOf (".", false, false) + currentExtension);

    juce::MemoryBlock data;
    {
        const juce::ScopedLock lock (processor.slotLock);
        processor.stampPresetTimes();
        processor.writePresetData (data);
    }
    return replaceFileContent (target, data);
}

} // namespace kestrune
