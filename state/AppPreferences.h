// The product's per-computer settings file, shared by every processor of the process.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace kestrune
{
class AppPreferences
{
public:
    AppPreferences();
    ~AppPreferences();

    // The process's one instance; created when no holder keeps one alive.
    static std::shared_ptr<AppPreferences> shared();

    bool getBool (const juce::String& key, bool defaultValue);
    void setBool (const juce::String& key, bool value);

    // The user settings file, or null when it cannot be opened.
    juce::PropertiesFile* getUserSettings();

    // Where the settings file lives (the user application data folder / "Brambleworth" / "Tonvessel").
    static juce::File settingsFolder();

private:
    juce::InterProcessLock processLock;
    juce::ApplicationProperties properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppPreferences)
};
} // namespace kestrune
