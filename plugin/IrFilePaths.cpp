// Checks on IR paths taken from documents and snapshots.
#include "plugin/IrFilePaths.h"

#include <filesystem>
#include <system_error>

namespace kestrune
{

bool hasIrFileExtension (const juce::String& path)
{
    for (const auto* ext : { ".wav", ".aif", ".aiff", ".flac" })
        if (path.endsWithIgnoreCase (ext))
            return true;
    return false;
}

bool isLoadableIrPath (const juce::String& path)
{
    if (path.isEmpty() || ! hasIrFileExtension (path))
        return false;
    // UNC-style names reach other machines.
    if (path.startsWith ("\\\\") || path.startsWith ("//"))
        return false;
    if (! juce::File::isAbsolutePath (path))
        return false;

    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::path (path.toStdString()), error);
    return ! error && std::filesystem::is_regular_file (status);
}

} // namespace kestrune
