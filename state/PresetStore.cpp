// User preset files: their folder, names, order, limits and safe writing; loads and saves go to a PresetTarget.
#include "state/PresetStore.h"

#include "state/LegacyXml.h"
#include "state/SoundFingerprint.h"
#include "state/Trash.h"

#include <algorithm>

namespace kestrune
{

namespace
{
// The extension alone picks the reader in loadFile: a name ending in this one is read as a text
// document, anything else as older binary XML. saveFile writes under this extension only.
constexpr const char* currentExtension = ".tonvessel";
constexpr const char* olderExtension = ".kestrune";

// A path without a separator comes back unchanged, so callers can pass a bare file name or a full
// path.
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
    // Both extensions count as taken, because saveFile turns either kind of name into the
    // ".tonvessel" one. A name held only by an older file is therefore not offered as free.
    for (const auto* extension : { currentExtension, olderExtension })
        if (folder.getChildFile (name + extension).existsAsFile())
            return true;
    return false;
}

juce::String presetFileBase (const juce::String& name)
{
    auto base = juce::File::createLegalFileName (name);
    // One character goes at a time, so a mixed start is peeled too: ". .Lead" becomes "Lead". An
    // empty text starts with neither character, which ends the loop.
    while (base.startsWithChar ('.') || base.startsWithChar (' '))
        base = base.substring (1);
    return base;
}

juce::String freePresetFileBase (const juce::File& folder)
{
    juce::String base ("Preset");
    // The plain name counts as the first, so numbering starts at 2. With "Preset" and "Preset (2)"
    // taken, the third check finds "Preset (3)" free.
    for (int n = 2; presetExists (base, folder); ++n)
        base = "Preset (" + juce::String (n) + ")";
    return base;
}

juce::String presetFileFingerprint (const juce::File& file, juce::int64 maxBytes)
{
    // Older binary presets get no fingerprint, so an empty result does not mean that the file is
    // damaged.
    if (! isCurrentPresetFile (file))
        return {};
    const auto content = readRegularFile (file, maxBytes);
    if (! content.ok())
        return {};
    const auto result = readStateDocument (content.data.getData(), content.data.getSize(), DocumentKind::Preset);
    // The document belongs to result, so the pointer is good only while result lives.
    const auto* document = result.document();
    return document != nullptr ? soundFingerprint (document->sound) : juce::String();
}

void sortFilesByName (juce::Array<juce::File>& files)
{
    // Natural order puts "Lead 2" before "Lead 10". Names that differ only in letter case compare
    // equal, and std::sort promises no order between equals.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder)
{
    // The folder's wildcard match is case-sensitive here, so every file is tested by name instead.
    juce::Array<juce::File> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (isPresetFileName (file.getFileName()) && isRegularFile (file))
            files.add (file);
    sortFilesByName (files);
    return files;
}

bool replaceFileContent (const juce::File& file, const juce::MemoryBlock& data)
{
    // JUCE's replaceWithData deletes the file for empty data and reports success.
    if (data.isEmpty() || file == juce::File())
        return false;

    // The temporary file lies in the target's own folder, and its destructor deletes it on every
    // early return, so a failed write leaves no remains and never touches the target.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the size is checked and the file is moved over
        // the target.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;
        // Small writes may sit in the stream's buffer, so a full disk can show up only after the
        // flush, in the status.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (temporary.getFile().getSize() != (juce::int64)data.getSize())
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

PresetStore::PresetStore (PresetTarget& p, juce::File f) : processor (p), folder (std::move (f))
{
}

bool PresetStore::loadFile (const juce::File& file)
{
    // Both failure fields are cleared first, so they describe this call alone. A false result with
    // both still clear means that the older XML could not be read or that the processor refused
    // the preset.
    keepError ({});
    lastFileFailure = FileReadFailure::none;

    auto content = readRegularFile (file, maxFileBytes);
    if (! content.ok())
    {
        lastFileFailure = content.failure;
        return false;
    }
    const auto& data = content.data;
    const auto name = file.getFileNameWithoutExtension();

    if (file.getFileName().endsWithIgnoreCase (currentExtension))
    {
        const auto result = readStateDocument (data.getData(), data.getSize(), DocumentKind::Preset);
        if (const auto* error = result.error())
        {
            // The result ends with this block, so the store keeps a copy of the error.
            keepError (error->copy());
            return false;
        }
        return processor.loadUserPreset (*result.document(), name);
    }

    // Older files are binary XML only, never read as text documents.
    const auto xml = legacyXmlFromBinary (data.getData(), data.getSize());
    return xml != nullptr && processor.loadUserPreset (*xml, name);
}

bool PresetStore::deleteFile (const juce::File& file) const
{
    // The move comes last in the chain, so a file outside the folder or with another extension
    // never reaches the Trash. isAChildOf also accepts files in subfolders.
    return file.existsAsFile() && isPresetFileName (file.getFileName()) && file.isAChildOf (folder) &&
           moveFileToTrash (file);
}

bool PresetStore::saveFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    auto target = file;
    // "Lead.kestrune" is saved as "Lead.tonvessel" beside it, and the older file stays where it
    // is.
    if (! file.getFileName().endsWithIgnoreCase (currentExtension))
        target = file.getSiblingFile (file.getFileName().upToLastOccurrenceOf (".", false, false) + currentExtension);

    // When the processor cannot write the sound it gives empty data, which replaceFileContent
    // refuses, so an existing preset survives.
    return replaceFileContent (target, processor.savePresetData());
}

} // namespace kestrune
