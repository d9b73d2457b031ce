// Moving a file to the desktop Trash with an entry file managers can restore it from.
#include "state/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace kestrune
{

namespace
{
// Moves a file into a Trash folder together with the entry that tells where it came from.
// moveFileToTrash chooses by device: the home Trash when the file shares its device, else the
// Trash of the file's own mount, else a copy into the home Trash. Each attempt runs through
// moveInto, which claims a name by creating the entry, moves the file under that name and takes
// the entry back when the move fails. The original goes away only by a rename or after a complete,
// synced copy.
constexpr int maxNameTries = 10000;

// A file and its entry are tied by name: files/a.wav belongs to info/a.wav.trashinfo.
struct TrashFolders
{
    std::string files, info;
    std::string topdir; // empty for the home Trash, whose entries hold absolute paths
};

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

std::string parentOf (const std::string& path)
{
    // "/home/a" gives "/home", while "/home" and "/" both give "/". Loops that climb with this
    // must therefore stop at "/" themselves.
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos || slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::optional<dev_t> deviceOf (const std::string& path)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

// The device of the path, or of its nearest existing folder when it is still to be made.
std::optional<dev_t> deviceOfNearest (std::string path)
{
    // Needed because the home Trash may not exist when devices are compared. Each round shortens
    // the path, so the loop ends at "/" at the latest.
    for (;;)
    {
        if (const auto device = deviceOf (path))
            return device;
        if (path == "/")
            return std::nullopt;
        path = parentOf (path);
    }
}

bool isOwnFolder (const std::string& path)
{
    struct stat info
    {
    };
    // lstat looks at the path itself, so a link does not count as a folder, and neither does a
    // folder of another user.
    return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid();
}

// Makes the folder and any missing parents, private to the user; true when it is a folder afterwards.
bool makeFolders (const std::string& path)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) == 0)
        return S_ISDIR (info.st_mode);
    if (path == "/" || ! makeFolders (parentOf (path)))
        return false;
    // EEXIST is accepted because another process may have made the folder since the first look;
    // the stat afterwards settles whether it really is one.
    return (::mkdir (path.c_str(), 0700) == 0 || errno == EEXIST) && ::stat (path.c_str(), &info) == 0 &&
           S_ISDIR (info.st_mode);
}

std::optional<TrashFolders> foldersIn (const std::string& trash, std::string topdir)
{
    TrashFolders folders{ trash + "/files", trash + "/info", std::move (topdir) };
    if (! makeFolders (folders.files) || ! makeFolders (folders.info))
        return std::nullopt;
    return folders;
}

std::optional<TrashFolders> homeTrash()
{
    return foldersIn (pathOf (homeTrashFolder()), {});
}

// The top folder of the mount that holds path (a real path).
std::string mountTopOf (const std::string& path)
{
    const auto device = deviceOf (path);
    auto top = path;
    while (device && top != "/")
    {
        const auto up = parentOf (top);
        // With a drive mounted at /media/usb, the climb from /media/usb/music stops at /media/usb,
        // because /media is on another device. A parent that cannot be read stops it too.
        if (deviceOf (up) != device)
            break;
        top = up;
    }
    return top;
}

// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder (not a link), else $topdir/.Trash-$uid.
std::optional<TrashFolders> mountTrash (const std::string& topdir)
{
    // Emptied for the root, so that the paths below start with one slash and not two.
    const auto base = topdir == "/" ? std::string() : topdir;
    const auto uid = std::to_string (::getuid());

    struct stat shared
    {
    };
    const auto sharedPath = base + "/.Trash";
    // The sticky bit keeps users from removing each other's folders in the shared one. Without it,
    // or when no folder can be had inside, the per-user folder below is tried.
    if (::lstat (sharedPath.c_str(), &shared) == 0 && S_ISDIR (shared.st_mode) && (shared.st_mode & S_ISVTX) != 0)
    {
        const auto own = sharedPath + "/" + uid;
        if ((::mkdir (own.c_str(), 0700) == 0 || errno == EEXIST) && isOwnFolder (own))
            if (auto folders = foldersIn (own, topdir))
                return folders;
    }

    const auto own = base + "/.Trash-" + uid;
    if ((::mkdir (own.c_str(), 0700) == 0 || errno == EEXIST) && isOwnFolder (own))
        return foldersIn (own, topdir);
    return std::nullopt;
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // write may take only part of the data: if it takes 4 of 10 bytes, the next round offers
        // the other 6. A result of 0 counts as failure, so the loop cannot spin.
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Writes, syncs and closes; false when any of it failed.
bool finish (int fd, bool ok)
{
    ok = ok && ::fsync (fd) == 0;
    // close stands first so that it runs even after a failure; otherwise the descriptor would
    // leak.
    return ::close (fd) == 0 && ok;
}

juce::String candidateName (const juce::File& file, int n)
{
    // The first try keeps the name; the second turns "a.wav" into "a (2).wav".
    if (n == 1)
        return file.getFileName();
    return file.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" + file.getFileExtension();
}

// Claims a name free in both folders by creating its entry, written and synced; the name, or nothing.
std::optional<std::string> claimEntry (const TrashFolders& folders, const juce::File& file, const std::string& path)
{
    const auto text = trashInfoText (juce::String::fromUTF8 (path.c_str()), juce::Time::getCurrentTime());
    const auto utf8 = text.toStdString();

    for (int n = 1; n <= maxNameTries; ++n)
    {
        const auto name = candidateName (file, n).toStdString();
        const auto info = folders.info + "/" + name + ".trashinfo";
        // O_EXCL makes creating the entry the claim itself: of two processes trying the same name,
        // only one succeeds and the other goes on to the next number.
        const int fd = ::open (info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }

        struct stat taken
        {
        };
        // A file can lie in the folder without an entry, and rename would replace it. Only ENOENT
        // counts as free.
        const bool nameFree = ::lstat ((folders.files + "/" + name).c_str(), &taken) != 0 && errno == ENOENT;
        if (finish (fd, nameFree && writeAll (fd, utf8.data(), utf8.size())))
            return name;
        ::unlink (info.c_str());
        // A taken name leads to the next number, but a failed write ends the search, as another
        // name would not help.
        if (! nameFree)
            continue;
        return std::nullopt;
    }
    return std::nullopt;
}

// Copies a regular file (not a link) to target and syncs it; true when the copy on disk has the file's size.
bool copyComplete (const std::string& source, const std::string& target)
{
    struct stat before
    {
    };
    if (::lstat (source.c_str(), &before) != 0 || ! S_ISREG (before.st_mode))
        return false;

    // O_NONBLOCK keeps the open from hanging should the path have become a pipe since the lstat.
    const int in = ::open (source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open (target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, before.st_mode & 0777);
    if (out < 0)
    {
        ::close (in);
        return false;
    }

    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (in, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Zero is the end of the file, a negative result a read error.
            ok = n == 0;
            break;
        }
        if (! writeAll (out, buffer, (size_t)n))
        {
            ok = false;
            break;
        }
    }
    ::close (in);
    if (! finish (out, ok))
        return false;

    struct stat source2
    {
    }, copy{};
    // The source is measured again, so a file that grew from 100 to 120 bytes during the copy
    // fails and is not deleted. The incomplete target is left for moveInto to remove.
    return ::stat (target.c_str(), &copy) == 0 && ::lstat (source.c_str(), &source2) == 0 &&
           copy.st_size == before.st_size && source2.st_size == before.st_size;
}

// The home Trash names the file by its absolute path, the Trash of a mount by its path below the mount's top.
std::string entryPathOf (const TrashFolders& folders, const std::string& path)
{
    if (folders.topdir.empty())
        return path;
    // For the top "/media/usb", 11 characters are cut, so "/media/usb/music/a.wav" becomes
    // "music/a.wav". The root has no further slash to skip.
    return path.substr (folders.topdir == "/" ? 1 : folders.topdir.size() + 1);
}

enum class Move
{
    rename,
    copy
};

bool moveInto (const TrashFolders& folders, const juce::File& file, const std::string& path, Move how)
{
    // The entry comes before the file, so a file in the Trash has its origin on record from the
    // start.
    const auto name = claimEntry (folders, file, entryPathOf (folders, path));
    if (! name)
        return false;

    const auto target = folders.files + "/" + *name;
    bool moved = false;
    if (how == Move::rename)
    {
        moved = ::rename (path.c_str(), target.c_str()) == 0;
    }
    else if (copyComplete (path, target))
    {
        // If the original cannot be removed, the copy is deleted again, so that the file does not
        // end up in both places.
        moved = ::unlink (path.c_str()) == 0;
        if (! moved)
            ::unlink (target.c_str());
    }
    else
    {
        ::unlink (target.c_str());
    }

    if (! moved)
        ::unlink ((folders.info + "/" + *name + ".trashinfo").c_str());
    return moved;
}

bool isUnreserved (char c)
{
    // The slash stays as it is, so the folders in the path remain readable. Bytes above 127 match
    // no range and get escaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~' || c == '/';
}
} // namespace

juce::File homeTrashFolder()
{
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    // An unset, empty or relative value is ignored in favour of the folder below the user's home.
    if (dataHome != nullptr && dataHome[0] == '/')
        return juce::File (juce::String::fromUTF8 (dataHome)).getChildFile ("Trash");
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

juce::String trashInfoText (const juce::String& path, juce::Time deletedAt)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    std::string escaped;
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, so that the shift gives an index of 0 to 15 even for bytes above 127. A space
        // becomes %20 and "é" becomes %C3%A9.
        const auto c = (unsigned char)*p;
        if (isUnreserved ((char)c))
            escaped += (char)c;
        else
            escaped += { '%', hex[c >> 4], hex[c & 15] };
    }

    const auto seconds = (std::time_t) (deletedAt.toMilliseconds() / 1000);
    std::tm local{};
    ::localtime_r (&seconds, &local);
    char date[32]{};
    std::strftime (date, sizeof (date), "%Y-%m-%dT%H:%M:%S", &local);

    return "[Trash Info]\nPath=" + juce::String (escaped) + "\nDeletionDate=" + juce::String (date) + "\n";
}

bool moveFileToTrash (const juce::File& file)
{
    struct stat info
    {
    };
    // lstat lets a link through as an item of its own, even a broken one or one to a folder. Real
    // folders are turned away.
    if (file == juce::File() || ::lstat (pathOf (file).c_str(), &info) != 0 || S_ISDIR (info.st_mode))
        return false;

    // Entries name the file by its real folder, so that a restore finds it whatever links led to it.
    char* real = ::realpath (pathOf (file.getParentDirectory()).c_str(), nullptr);
    if (real == nullptr)
        return false;
    const std::string folder (real);
    std::free (real);
    // Only the parent folder was resolved; the last name is kept, so a link is moved itself and
    // not the file it points to.
    const auto path = (folder == "/" ? std::string() : folder) + "/" + file.getFileName().toStdString();

    const auto fileDevice = deviceOf (folder);
    const auto homeDevice = deviceOfNearest (pathOf (homeTrashFolder()));
    if (fileDevice && fileDevice == homeDevice)
    {
        const auto home = homeTrash();
        // A rename can fail even on one device, for example between two bind mounts, so a copy is
        // tried next.
        return home && (moveInto (*home, file, path, Move::rename) || moveInto (*home, file, path, Move::copy));
    }

    if (const auto own = mountTrash (mountTopOf (folder)))
        if (moveInto (*own, file, path, Move::rename))
            return true;

    const auto home = homeTrash();
    // Reached when the mount offers no usable Trash. Only regular files can be copied, so a link
    // stays where it is and the result is false.
    return home && moveInto (*home, file, path, Move::copy);
}

} // namespace kestrune
