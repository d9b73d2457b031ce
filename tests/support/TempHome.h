// Points HOME at a fresh temporary folder for one test and puts it back afterwards.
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

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (hadPrevious)
            ::setenv ("HOME", previous.c_str(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

    const juce::File& path() const { return folder; }

    juce::File settingsFile() const
    {
        return folder.getChildFile (".config/Brambleworth/Tonvessel/Tonvessel.settings");
    }

private:
    juce::File folder;
    std::string previous;
    bool hadPrevious = false;
};
} // namespace testsupport
