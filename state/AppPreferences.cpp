// The product's per-computer settings file.
#include "state/AppPreferences.h"

#include <atomic>
#include <thread>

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
    std::atomic_flag spin = ATOMIC_FLAG_INIT;
    std::weak_ptr<AppPreferences> instance;
};

SharedRecord& sharedRecord()
{
    static SharedRecord record;
    return record;
}
} // namespace

juce::File AppPreferences::settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (makerFolder)
        .getChildFile (applicationName);
}

AppPreferences::AppPreferences() : processLock (lockName())
{
    juce::PropertiesFile::Options options;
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
    properties.setStorageParameters (options);
}

AppPreferences::~AppPreferences() = default;

std::shared_ptr<AppPreferences> AppPreferences::shared()
{
    auto& record = sharedRecord();

    while (record.spin.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();

    auto instance = record.instance.lock();

    if (instance == nullptr)
    {
        instance = std::make_shared<AppPreferences>();
        record.instance = instance;
    }

    record.spin.clear (std::memory_order_release);
    return instance;
}

juce::PropertiesFile* AppPreferences::getUserSettings()
{
    return properties.getUserSettings();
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
