// Which stored IR paths the loader may open.
#include "plugin/IrFilePaths.h"
#include "IrFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrune;

TEST (IrFilePaths, OnlyRegularLocalFilesWithAnIrExtension)
{
    irfixtures::TempFolder folder;
    for (const auto* name : { "a.wav", "b.AIF", "c.aiff", "d.FlAc" })
        ASSERT_TRUE (folder.file (name).replaceWithText ("x"));
    ASSERT_TRUE (folder.file ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.file ("folder.wav").createDirectory());
    const auto fifo = folder.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto deviceLink = folder.file ("zero.wav");
    ASSERT_EQ (symlink ("/dev/zero", deviceLink.getFullPathName().toRawUTF8()), 0);
    const auto fileLink = folder.file ("link.wav");
    ASSERT_EQ (symlink (folder.file ("a.wav").getFullPathName().toRawUTF8(), fileLink.getFullPathName().toRawUTF8()),
               0);

    struct Case
    {
        juce::String path;
        bool loadable;
    };
    const Case cases[] = {
        { folder.file ("a.wav").getFullPathName(), true },
        { folder.file ("b.AIF").getFullPathName(), true },
        { folder.file ("c.aiff").getFullPathName(), true },
        { folder.file ("d.FlAc").getFullPathName(), true },
        { fileLink.getFullPathName(), true },
        { folder.file ("notes.txt").getFullPathName(), false },
        { folder.file ("folder.wav").getFullPathName(), false },
        { fifo.getFullPathName(), false },
        { deviceLink.getFullPathName(), false },
        { folder.file ("gone.wav").getFullPathName(), false },
        { "a.wav", false },
        { "//server/share/a.wav", false },
        { "\\\\server\\share\\a.wav", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isLoadableIrPath (c.path), c.loadable) << c.path;
}
