// The standalone application's own settings file (last session, audio setup, window place): read under bounds,
// written so that a failed write leaves the previous file as it was.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

class KestruneAudioProcessor;

namespace kestrune
{
class StandaloneSession
{
public:
    explicit StandaloneSession (juce::File settingsFile = defaultFile());

    // "Tonvessel.settings" in the user's configuration folder, where the framework's standalone keeps it.
    static juce::File defaultFile();

    const juce::File& file() const noexcept { return location; }

    // The values for the application window; the framework never reads or writes the file behind them.
    juce::PropertiesFile& settings() noexcept { return values; }

    // Reads the file. False when something is there that cannot be read: it is moved aside and nothing is taken.
    // The saved session is kept apart from the values, for restore.
    bool load();

    // Gives the processor the session that load found. False when the processor refused it: the file is moved
    // aside, so that the next save does not replace it. True when there was none.
    bool restore (KestruneAudioProcessor& processor);

    // Writes the values to a file beside the old one and puts it in its place; false, with the old file as it
    // was, when that failed.
    bool save();

private:
    juce::File location;
    juce::PropertiesFile values;
    juce::String savedState;
};
} // namespace kestrune
