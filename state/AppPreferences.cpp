// The product's per-computer settings file.
#include "state/AppPreferences.h"

#include "state/PresetStore.h"
#include "state/PropertiesFileText.h"

#include <mutex>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrune
{
namespace
{
constexpr const char* applicationName = "Tonvessel";
constexpr const char* makerFolder = "Brambleworth";

// Far above what the product writes (50 recent paths of common length take a few kilobytes).
constexpr juce::int64 maxSettingsBytes = 256 * 1024;

// How long a change waits for another process to finish with the file before it is left for later.
constexpr int lockWaitMs = 40;
constexpr int retryIntervalMs = 500;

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

// An exclusive lock on a file of its own, taken with a bounded wait and held until this goes.
class ScopedFileLock
{
public:
    ScopedFileLock (const juce::File& file, int waitMs)
    {
#if JUCE_WINDOWS
        processLock =
            std::make_unique<juce::InterProcessLock> (file.getFullPathName().replaceCharacters (":\\/", "___"));
        locked = processLock->enter (waitMs);
#else
        // Non-blocking so that a pipe put in its place is not waited for.
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat info = {};
        if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
        for (;;)
        {
            struct flock request = {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            if (::fcntl (fd, F_SETLK, &request) == 0)
            {
                locked = true;
                return;
            }
            if (errno == EINTR)
                continue;
            if ((errno != EACCES && errno != EAGAIN) || juce::Time::getMillisecondCounter() >= deadline)
                return;
            juce::Thread::sleep (5);
        }
#endif
    }

    ~ScopedFileLock()
    {
#if JUCE_WINDOWS
        if (locked)
            processLock->exit();
#else
        if (fd >= 0)
            ::close (fd);
#endif
    }

    bool isLocked() const noexcept
    {
        return locked;
    }

private:
#if JUCE_WINDOWS
    std::unique_ptr<juce::InterProcessLock> processLock;
#else
    int fd = -1;
#endif
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
};

} // namespace

// The user settings file as several processes share it. Each change is merged into the file as it is on disk:
// the keys this instance changed since it last wrote go over what the file holds now, and the result becomes
// this instance's view as well. The framework's base never sees the real file, so it neither reads it without
// bounds nor writes a stale whole file.
class AppPreferences::SharedFile : public juce::PropertiesFile
{
public:
    SharedFile (const Options& o, juce::File f)
        : PropertiesFile (juce::File(), o), file (std::move (f)),
          lockFile (file.getSiblingFile (file.getFileName() + ".lock"))
    {
        retry.owner = this;
        auto disk = readPropertiesFile (file, maxSettingsBytes);
        getAllProperties() = disk.values;
        synced = disk.values;
    }

    ~SharedFile() override
    {
        retry.stopTimer();
        if (needsToBeSaved())
            writeMerged (lockWaitMs);
        setNeedsToBeSaved (false);
    }

    void reloadFromDisk()
    {
        const juce::ScopedLock sl (getLock());
        const auto disk = readPropertiesFile (file, maxSettingsBytes);
        if (disk.unreadable)
            return;
        auto& mine = getAllProperties();
        auto fresh = disk.values;
        for (const auto& key : changedKeys())
            if (mine.containsKey (key))
                fresh.set (key, mine[key]);
            else
                fresh.remove (juce::StringRef (key));
        mine = fresh;
        synced = disk.values;
    }

    bool writeFailed()
    {
        const juce::ScopedLock sl (getLock());
        return failed;
    }

protected:
    void propertyChanged() override
    {
        PropertiesFile::propertyChanged();
        writeMerged (lockWaitMs);
    }

private:
    struct Retry : juce::Timer
    {
        void timerCallback() override { owner->writeMerged (0); }
        SharedFile* owner = nullptr;
    };

    juce::StringArray changedKeys()
    {
        const auto& mine = getAllProperties();
        juce::StringArray keys;
        for (const auto& key : mine.getAllKeys())
            if (! synced.containsKey (key) || synced[key] != mine[key])
                keys.add (key);
        for (const auto& key : synced.getAllKeys())
            if (! mine.containsKey (key))
                keys.add (key);
        return keys;
    }

    // Left marked unsaved when the lock is taken or the write fails; a retry comes later.
    void writeMerged (int waitMs)
    {
        const juce::ScopedLock sl (getLock());
        if (! file.getParentDirectory().createDirectory())
        {
            keepForLater (true);
            return;
        }

        const ScopedFileLock processWide (lockFile, waitMs);
        if (! processWide.isLocked())
        {
            keepForLater (false);
            return;
        }

        auto disk = readPropertiesFile (file, maxSettingsBytes);
        if (disk.unreadable)
            setAsideUnreadable (file);

        auto merged = disk.values;
        const auto& mine = getAllProperties();
        for (const auto& key : changedKeys())
            if (mine.containsKey (key))
                merged.set (key, mine[key]);
            else
                merged.remove (juce::StringRef (key));

        if (! replaceFileContent (file, propertiesFileBytes (merged)))
        {
            keepForLater (true);
            return;
        }
        getAllProperties() = merged;
        synced = merged;
        failed = false;
        setNeedsToBeSaved (false);
        retry.stopTimer();
    }

    void keepForLater (bool writeError)
    {
        failed = writeError;
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! retry.isTimerRunning())
            retry.startTimer (retryIntervalMs);
    }

    const juce::File file, lockFile;
    juce::StringPairArray synced; // the file as this instance last read or wrote it
    bool failed = false;
    Retry retry;
};

juce::File AppPreferences::settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (makerFolder)
        .getChildFile (applicationName);
}

AppPreferences::AppPreferences()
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
        userSettings = std::make_unique<SharedFile> (live, options.getDefaultFile());
    }
    return userSettings.get();
}

void AppPreferences::reload()
{
    getUserSettings();
    userSettings->reloadFromDisk();
}

bool AppPreferences::lastWriteFailed()
{
    getUserSettings();
    return userSettings->writeFailed();
}

bool AppPreferences::getBool (const juce::String& key, bool defaultValue)
{
    return getUserSettings()->getBoolValue (key, defaultValue);
}

void AppPreferences::setBool (const juce::String& key, bool value)
{
    getUserSettings()->setValue (key, value);
}

juce::String AppPreferences::recentIrText (const juce::StringArray& paths)
{
    juce::StringArray lines;
    for (const auto& path : paths)
    {
        if (! path.containsAnyOf ("\r\n") && ! path.startsWithChar ('"'))
        {
            lines.add (path);
            continue;
        }
        juce::String quoted ("\"");
        for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c == '\\' || c == '"')
                quoted << '\\' << c;
            else if (c == '\n')
                quoted << "\\n";
            else if (c == '\r')
                quoted << "\\r";
            else
                quoted << c;
        }
        lines.add (quoted + "\"");
    }
    return lines.joinIntoString ("\n");
}

juce::StringArray AppPreferences::recentIrsFromText (const juce::String& text)
{
    juce::StringArray lines, paths;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            continue;
        if (line.length() < 2 || ! line.startsWithChar ('"') || ! line.endsWithChar ('"'))
        {
            paths.add (line);
            continue;
        }
        juce::String path;
        const auto inner = line.substring (1, line.length() - 1);
        for (auto p = inner.getCharPointer(); ! p.isEmpty(); ++p)
        {
            auto c = *p;
            if (c == '\\' && p[1] != 0)
            {
                c = *++p;
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            }
            path << c;
        }
        paths.add (path);
    }
    return paths;
}
} // namespace kestrune
