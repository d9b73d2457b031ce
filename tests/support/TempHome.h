// Points HOME at a fresh temporary folder for one test (with XDG_DATA_HOME unset, so the data folders are the
// home's) and puts both back afterwards.
#pragma once

#include "support/UniqueTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace testsupport
{
class TempHome
{
public:
    TempHome() : folder (makeUniqueTempFolder ("tonvessel-home"))
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old, hadPrevious = true;

        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            previousData = old, hadPreviousData = true;

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_DATA_HOME");
    }

    ~TempHome()
    {
        if (hadPrevious)
            ::setenv ("HOME", previous.c_str(), 1);
        else
            ::unsetenv ("HOME");
        if (hadPreviousData)
            ::setenv ("XDG_DATA_HOME", previousData.c_str(), 1);

        folder.deleteRecursively();
    }

    const juce::File& path() const { return folder; }

    juce::File settingsFile() const
    {
        return folder.getChildFile (".config/Brambleworth/Tonvessel/Tonvessel.settings");
    }

private:
    juce::File folder;
    std::string previous, previousData;
    bool hadPrevious = false, hadPreviousData = false;
};
} // namespace testsupport
