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

    // The user settings, read once from the file as a bounded regular file (an unreadable file gives defaults and
    // is moved aside at the next write); never null. Every change is written at once: under a per-user lock
    // beside the file, waited on only briefly, the file is read again and only the keys this instance changed
    // are written over it, so instances in other processes lose nothing they saved meanwhile. A change that
    // finds the lock taken stays in memory and is written at the next chance (a later change, a retry timer
    // where a message loop runs, or the end of this instance). The framework's own reload does nothing here:
    // use reload below.
    juce::PropertiesFile* getUserSettings();

    // Takes in what other processes saved since this instance last read or wrote the file.
    void reload();

    // Whether the last attempt to write the file failed (a full disk, a read-only folder), not counting a lock
    // that another process held.
    bool lastWriteFailed();

    // Where the settings file lives (the user application data folder / "Brambleworth" / "Tonvessel").
    static juce::File settingsFolder();

    // The recent-IR list as the "userIRs" key holds it: one path a line; a path that holds a line break or starts
    // with a double quote is written as a quoted, escaped line, so that every file name survives.
    static juce::String recentIrText (const juce::StringArray& paths);

    // The paths of such a text, older plain one-path-a-line texts included; blank lines are dropped.
    static juce::StringArray recentIrsFromText (const juce::String& text);

private:
    class SharedFile;

    juce::PropertiesFile::Options options;
    std::mutex openLock;
    std::unique_ptr<SharedFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppPreferences)
};
} // namespace kestrune
