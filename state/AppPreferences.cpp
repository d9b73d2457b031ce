// The product's per-computer settings file.
#include "state/AppPreferences.h"

#include <mutex>

namespace kestrune
{
namespace
{
constexpr const char* applicationName = "Tonvessel";
constexpr const char* makerFolder = "Brambleworth";

juce::String lockName()
{
    return juce::String ("Brambleworth.") + juce::String (applicationName).removeCharacters (" ") + ".settings";
}

struct SharedRecord
{
    std::mutex lock;
    std::weak_ptr<AppPreferences> instance;
};

SharedRecord& sharedRecord()
{
    static SharedRecord record;
    return record;
}
} // namespace

// The user settings file as several processes share it. Each change is merged into the file as it is on disk:
// the keys this instance changed since it last wrote go over what the file holds now, and the result becomes
// this instance's view as well. The framework's own saving is off, so it never writes a stale whole file.
class AppPreferences::SharedFile : public juce::PropertiesFile
{
public:
    SharedFile (const Options& live, const Options& disk) : PropertiesFile (live), diskOptions (disk)
    {
        synced = getAllProperties();
    }

    ~SharedFile() override
    {
        if (needsToBeSaved())
            writeMerged();
        setNeedsToBeSaved (false);
    }

protected:
    void propertyChanged() override
    {
        PropertiesFile::propertyChanged();
        writeMerged();
    }

private:
    // Left marked unsaved when the lock or the write fails; the next change tries again.
    void writeMerged()
    {
        const juce::ScopedLock sl (getLock());
        const juce::InterProcessLock::ScopedLockType processWide (*diskOptions.processLock);
        if (! processWide.isLocked())
            return;

        juce::PropertiesFile onDisk (diskOptions); // reads the file under the same, re-entrant, lock
        auto merged = onDisk.getAllProperties();
        const auto& mine = getAllProperties();
        for (const auto& key : mine.getAllKeys())
            if (! synced.containsKey (key) || synced[key] != mine[key])
                merged.set (key, mine[key]);
        for (const auto& key : synced.getAllKeys())
            if (! mine.containsKey (key))
                merged.remove (juce::StringRef (key));

        onDisk.getAllProperties() = merged;
        if (! onDisk.save())
            return;
        getAllProperties() = merged;
        synced = merged;
        setNeedsToBeSaved (false);
    }

    Options diskOptions;
    juce::StringPairArray synced; // the file as this instance last read or wrote it
};

juce::File AppPreferences::settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (makerFolder)
        .getChildFile (applicationName);
}

AppPreferences::AppPreferences() : processLock (lockName())
{
    options.applicationName = applicationName;
    options.filenameSuffix = "settings";
#if JUCE_LINUX || JUCE_BSD
    // JUCE puts Linux settings under the home folder; an absolute folder keeps them in the data folder.
    options.folderName = settingsFolder().getFullPathName();
#else
    options.folderName = juce::String (makerFolder) + juce::File::getSeparatorString() + applicationName;
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.processLock = &processLock;
    options.millisecondsBeforeSaving = -1;
}

AppPreferences::~AppPreferences() = default;

std::shared_ptr<AppPreferences> AppPreferences::shared()
{
    return shared ([] { return std::make_shared<AppPreferences>(); });
}

std::shared_ptr<AppPreferences> AppPreferences::shared (const std::function<std::shared_ptr<AppPreferences>()>& create)
{
    auto& record = sharedRecord();

    // Released on every way out, a create that throws included.
    const std::lock_guard<std::mutex> guard (record.lock);
    auto instance = record.instance.lock();
    if (instance == nullptr)
    {
        instance = create();
        record.instance = instance;
    }
    return instance;
}

juce::PropertiesFile* AppPreferences::getUserSettings()
{
    const std::lock_guard<std::mutex> guard (openLock);
    if (userSettings == nullptr)
    {
        auto live = options;
        live.doNotSave = true;
        userSettings = std::make_unique<SharedFile> (live, options);
    }
    return userSettings.get();
}

bool AppPreferences::getBool (const juce::String& key, bool defaultValue)
{
    if (auto* file = getUserSettings())
        return file->getBoolValue (key, defaultValue);

    return defaultValue;
}

void AppPreferences::setBool (const juce::String& key, bool value)
{
    if (auto* file = getUserSettings())
    {
        file->setValue (key, value);
        file->saveIfNeeded();
    }
}
} // namespace kestrune
