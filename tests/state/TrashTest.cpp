// Moving files to the Trash: the home Trash and its entries, unique names, the Trash of another mount, and a
// copy into a full Trash on another file system, on real (tmpfs) file systems where the case needs one.
#include "state/Trash.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// A small tmpfs at the folder while it lives; mounted() is false where mounting is not allowed.
class TmpfsMount
{
public:
    TmpfsMount (const juce::File& at, const char* size) : folder (at)
    {
        folder.createDirectory();
        const auto options = std::string ("size=") + size + ",mode=0755";
        ok = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (ok)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    bool mounted() const { return ok; }

private:
    juce::File folder;
    bool ok = false;
};

// Fills the file system that holds the folder until a write fails.
void fill (const juce::File& folder)
{
    juce::FileOutputStream out (folder.getChildFile ("filler"));
    const juce::MemoryBlock block (4096, true);
    while (out.write (block.getData(), block.getSize()))
    {
        out.flush();
        if (out.getStatus().failed())
            break;
    }
}

juce::String unescaped (const juce::String& path)
{
    return juce::URL::removeEscapeChars (path);
}

class Trash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { ::unsetenv ("XDG_DATA_HOME"); }

    juce::File preset (const juce::File& in, const juce::String& name, int bytes = 1065)
    {
        const auto file = in.getChildFile (name);
        juce::MemoryBlock content ((size_t)bytes);
        for (int i = 0; i < bytes; ++i)
            static_cast<char*> (content.getData())[i] = (char)('a' + i % 26);
        EXPECT_TRUE (in.createDirectory());
        EXPECT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
        return file;
    }

    // The Path and DeletionDate lines of an entry, checked for its layout.
    static juce::String entryPath (const juce::File& info)
    {
        const auto lines = juce::StringArray::fromLines (info.loadFileAsString().trimEnd());
        EXPECT_EQ (lines.size(), 3);
        EXPECT_EQ (lines[0], "[Trash Info]");
        EXPECT_TRUE (lines[1].startsWith ("Path="));
        EXPECT_TRUE (lines[2].startsWith ("DeletionDate="));
        const auto date = lines[2].fromFirstOccurrenceOf ("=", false, false);
        EXPECT_EQ (date.length(), 19) << date;
        EXPECT_TRUE (date.substring (0, 4).containsOnly ("0123456789") && date[4] == '-' && date[10] == 'T') << date;
        return lines[1].fromFirstOccurrenceOf ("=", false, false);
    }

    testsupport::TempHome home;
    juce::File data = home.path().getChildFile ("data");
    juce::File folder = home.path().getChildFile ("Presets");
    juce::File trash = data.getChildFile ("Trash");
};

//==============================================================================
TEST_F (Trash, HomeTrashIsMadeWhenMissingAndTheEntryNamesTheFile)
{
    const auto file = preset (folder, "Lead: hot 100%.tonvessel");
    const auto bytes = file.loadFileAsString();
    ASSERT_FALSE (trash.exists());

    ASSERT_TRUE (kestrune::moveFileToTrash (file));

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (trash.getChildFile ("files/Lead: hot 100%.tonvessel").loadFileAsString(), bytes);
    const auto path = entryPath (trash.getChildFile ("info/Lead: hot 100%.tonvessel.trashinfo"));
    EXPECT_TRUE (path.contains ("/Lead%3A%20hot%20100%25.tonvessel")) << path;
    EXPECT_EQ (unescaped (path), file.getFullPathName());

    struct stat info
    {
    };
    ASSERT_EQ (::stat (trash.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST_F (Trash, WithoutXdgDataHomeTheTrashIsInTheHome)
{
    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (kestrune::homeTrashFolder(), home.path().getChildFile (".local/share/Trash"));
    ::setenv ("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ (kestrune::homeTrashFolder(), home.path().getChildFile (".local/share/Trash"));

    const auto file = preset (folder, "Clean.tonvessel");
    ASSERT_TRUE (kestrune::moveFileToTrash (file));
    EXPECT_TRUE (home.path().getChildFile (".local/share/Trash/info/Clean.tonvessel.trashinfo").existsAsFile());
}

TEST_F (Trash, FilesOfTheSameNameGetNamesOfTheirOwn)
{
    const auto first = preset (folder, "Twin.tonvessel", 10);
    const auto second = preset (folder.getChildFile ("old"), "Twin.tonvessel", 20);
    const auto third = preset (folder.getChildFile ("older"), "Twin.tonvessel", 30);
    // A stray file without an entry still holds its name.
    ASSERT_TRUE (trash.getChildFile ("files/Twin (3).tonvessel").create());

    for (const auto& f : { first, second, third })
        ASSERT_TRUE (kestrune::moveFileToTrash (f));

    const struct
    {
        const char* name;
        juce::File original;
        juce::int64 size;
    } expected[]{ { "Twin.tonvessel", first, 10 },
                  { "Twin (2).tonvessel", second, 20 },
                  { "Twin (4).tonvessel", third, 30 } };
    for (const auto& [name, original, size] : expected)
    {
        SCOPED_TRACE (name);
        const auto info = trash.getChildFile ("info").getChildFile (juce::String (name) + ".trashinfo");
        EXPECT_EQ (unescaped (entryPath (info)), original.getFullPathName());
        EXPECT_EQ (trash.getChildFile ("files").getChildFile (name).getSize(), size);
    }
}

TEST_F (Trash, ATrashThatCannotBeMadeKeepsTheFile)
{
    const auto file = preset (folder, "Crunch.tonvessel");
    ASSERT_TRUE (data.createDirectory());
    ASSERT_TRUE (trash.replaceWithText ("not a folder"));

    EXPECT_FALSE (kestrune::moveFileToTrash (file));
    EXPECT_EQ (file.getSize(), 1065);
    EXPECT_FALSE (kestrune::moveFileToTrash (folder)) << "folders are not presets";
    EXPECT_FALSE (kestrune::moveFileToTrash (folder.getChildFile ("gone.tonvessel")));
}

// A file on another file system goes to that mount's own Trash, by a rename, never through the home Trash.
TEST_F (Trash, FilesOnAnotherMountGoToThatMountsTrash)
{
    const auto top = home.path().getChildFile ("usb");
    TmpfsMount mount (top, "1m");
    if (! mount.mounted())
        GTEST_SKIP() << "tmpfs cannot be mounted here";

    const auto uid = juce::String ((int)::getuid());
    const auto file = preset (top.getChildFile ("Presets"), "Lead.tonvessel");
    ASSERT_TRUE (kestrune::moveFileToTrash (file));
    EXPECT_FALSE (file.exists());
    const auto own = top.getChildFile (".Trash-" + uid);
    EXPECT_EQ (own.getChildFile ("files/Lead.tonvessel").getSize(), 1065);
    EXPECT_EQ (entryPath (own.getChildFile ("info/Lead.tonvessel.trashinfo")), "Presets/Lead.tonvessel");
    EXPECT_FALSE (trash.exists());

    // A shared sticky .Trash comes first, with a folder per user in it; one that is not sticky is passed over.
    const auto shared = top.getChildFile (".Trash");
    ASSERT_TRUE (shared.createDirectory());
    const auto second = preset (top.getChildFile ("Presets"), "Bass.tonvessel");
    ASSERT_TRUE (kestrune::moveFileToTrash (second));
    EXPECT_TRUE (own.getChildFile ("files/Bass.tonvessel").existsAsFile());

    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
    const auto third = preset (top.getChildFile ("Presets"), "Air.tonvessel");
    ASSERT_TRUE (kestrune::moveFileToTrash (third));
    EXPECT_EQ (shared.getChildFile (uid + "/files/Air.tonvessel").getSize(), 1065);
    EXPECT_EQ (entryPath (shared.getChildFile (uid + "/info/Air.tonvessel.trashinfo")), "Presets/Air.tonvessel");
}

// Where the mount has no Trash of its own, the file is copied into the home Trash on another file system: it
// leaves its folder only once the whole copy is on disk, and a full Trash leaves it where it was, with nothing
// left behind in the Trash.
TEST_F (Trash, ACopyIntoAFullTrashOnAnotherFileSystemKeepsTheFile)
{
    const auto top = home.path().getChildFile ("usb");
    TmpfsMount presetsMount (top, "1m");
    TmpfsMount dataMount (data, "64k");
    if (! presetsMount.mounted() || ! dataMount.mounted())
        GTEST_SKIP() << "tmpfs cannot be mounted here";

    // The mount's own Trash cannot be made: its name is taken by a file.
    ASSERT_TRUE (top.getChildFile (".Trash-" + juce::String ((int)::getuid())).replaceWithText ("taken"));
    const auto file = preset (top.getChildFile ("Presets"), "Lead.tonvessel", 40000);
    const auto bytes = file.loadFileAsString();

    // One page left: room for the entry, not for the copy.
    ASSERT_TRUE (trash.getChildFile ("files").createDirectory() && trash.getChildFile ("info").createDirectory());
    preset (data, "spare", 4096);
    fill (data);
    ASSERT_TRUE (data.getChildFile ("spare").deleteFile());

    EXPECT_FALSE (kestrune::moveFileToTrash (file));
    EXPECT_EQ (file.loadFileAsString(), bytes);
    EXPECT_EQ (trash.getChildFile ("files").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (trash.getChildFile ("info").getNumberOfChildFiles (juce::File::findFiles), 0);

    // With room the copy goes through and the file leaves its folder.
    ASSERT_TRUE (data.getChildFile ("filler").deleteFile());
    ASSERT_TRUE (kestrune::moveFileToTrash (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (trash.getChildFile ("files/Lead.tonvessel").loadFileAsString(), bytes);
    EXPECT_EQ (unescaped (entryPath (trash.getChildFile ("info/Lead.tonvessel.trashinfo"))), file.getFullPathName());
}
} // namespace
