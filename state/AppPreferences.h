// The product's per-computer settings file, shared by every processor of the process.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <mutex>

namespace kestrune
{
class AppPreferences
{
public:
    AppPreferences();
    ~AppPreferences();

    // The process's one instance; created when no holder keeps one alive.
    static std::shared_ptr<AppPreferences> shared();

    // The same with the instance made by create; a create that throws leaves the next call free to try again.
    static std::shared_ptr<AppPreferences> shared (const std::function<std::shared_ptr<AppPreferences>()>& create);

    bool getBool (const juce::String& key, bool defaultValue);
    void setBool (const juce::String& key, bool value);

    // The user settings file, or null when it cannot be opened. Every change is written at once: under the
    // inter-process lock the file is read again and only the keys this instance changed are written over it,
    // so instances in other processes lose nothing they saved meanwhile.
    juce::PropertiesFile* getUserSettings();

    // Where the settings file lives (the user application data folder / "Brambleworth" / "Tonvessel").
    static juce::File settingsFolder();

private:
    class SharedFile;

    juce::InterProcessLock processLock;
    juce::PropertiesFile::Options options;
    std::mutex openLock;
    std::unique_ptr<SharedFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppPreferences)
};
} // namespace kestrune
