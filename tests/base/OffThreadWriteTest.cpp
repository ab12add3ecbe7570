#include "base/OffThreadWrite.h"
#include "base/ReadThreads.h"
#include "base/TemporaryFile.h"

#include "loop/LoopFixtures.h"
#include "support/Stall.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{
using dravo::OffThreadWrite;
using Status = OffThreadWrite::Status;
using namespace dravo::test;

std::vector<char> bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() };
}

Status written (OffThreadWrite& write)
{
    EXPECT_TRUE (write.waitUntilOver ({}));
    return write.getStatus();
}

bool allThreadsEnded()
{
    return waitUntil ([] { return dravo::ReadThreads::live() == 0; });
}
} // namespace

// The folder and its missing parents are made, the file replaced whole, and nothing of the
// temporary file stays, whether the write lands or fails.
TEST (OffThreadWriteTest, MakesTheFolderAndReplacesTheFileWholeOrNotAtAll)
{
    TempFolder temp;
    const auto folder = temp.file ("a").getChildFile ("b");
    const auto target = folder.getChildFile ("x.karvelepreset");

    OffThreadWrite first (target, bytesOf ("first"));
    ASSERT_EQ (written (first), Status::written);
    EXPECT_EQ (target.loadFileAsString(), "first");

    OffThreadWrite second (target, bytesOf ("second, longer"));
    ASSERT_EQ (written (second), Status::written);
    EXPECT_EQ (target.loadFileAsString(), "second, longer");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A folder with something in it where the file would go cannot be replaced.
    const auto blocked = folder.getChildFile ("blocked.karvelepreset");
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    OffThreadWrite refused (blocked, bytesOf ("no"));
    EXPECT_EQ (written (refused), Status::failed);
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);

    // A file where the folder should be.
    ASSERT_TRUE (temp.file ("in the way").create().wasOk());
    OffThreadWrite noFolder (temp.file ("in the way").getChildFile ("y.karvelepreset"), bytesOf ("no"));
    EXPECT_EQ (written (noFolder), Status::noFolder);

    OffThreadWrite makeOnly (temp.file ("c").getChildFile ("d"));
    EXPECT_EQ (written (makeOnly), Status::written);
    EXPECT_TRUE (temp.file ("c").getChildFile ("d").isDirectory());

    OffThreadWrite makeWhereAFileIs (temp.file ("in the way"));
    EXPECT_EQ (written (makeWhereAFileIs), Status::noFolder);
}

// A write into a folder that does not answer: whoever asked walks away at once, and the write
// lands once the folder answers.
TEST (OffThreadWriteTest, AWriteThatDoesNotAnswerLandsWhenItDoes)
{
    TempFolder temp;
    const auto target = temp.file ("late.karvelepreset");
    Stall stall;
    const auto writer = stalledWriter (stall);

    {
        OffThreadWrite write (target, bytesOf ("late"), writer);
        ASSERT_TRUE (stall.waitUntilStalled());
        EXPECT_EQ (write.getStatus(), Status::writing);
        EXPECT_FALSE (write.isOver());
    }

    EXPECT_FALSE (target.exists());
    stall.release();
    ASSERT_TRUE (allThreadsEnded());
    EXPECT_EQ (target.loadFileAsString(), "late");
}

// What the system said when a write failed is kept, so the user can be told why.
TEST (OffThreadWriteTest, AFailureSaysWhyWhereTheSystemDid)
{
    const struct
    {
        int error;
        Status status;
    } cases[] {
        { ENOSPC, Status::diskFull }, { EDQUOT, Status::diskFull }, { EROFS, Status::readOnly },
        { EACCES, Status::denied },   { EPERM, Status::denied },    { EIO, Status::failed },
        { EISDIR, Status::failed },   { 0, Status::failed },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OffThreadWrite::failureOf (c.error), c.status) << std::strerror (c.error);
}

// A write held at its flush (a slow share holding its fsync) has its temporary file there,
// written and locked: a tidy meanwhile, as another process's listing makes, leaves it alone and
// removes one of ours nobody writes; the write then lands whole.
TEST (OffThreadWriteTest, AWriteHeldAtItsFlushKeepsItsTemporaryFileFromATidy)
{
    TempFolder temp;
    const auto target = temp.file ("x.karvelepreset");
    ASSERT_TRUE (target.replaceWithText ("old"));
    const auto stale = temp.file (dravo::TemporaryFile::makeName());
    ASSERT_TRUE (stale.replaceWithText ("left by a process that ended"));

    Stall stall;
    OffThreadWrite write (target, bytesOf ("new"), syncStalledWriter (stall));
    ASSERT_TRUE (stall.waitUntilStalled());
    EXPECT_FALSE (stale.exists()) << "the write tidies its folder first";

    const auto temporaries = [&temp]
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*", juce::File::findFiles))
            if (dravo::TemporaryFile::isOurs (entry.getFile().getFileName().toStdString()))
                names.add (entry.getFile().getFullPathName());

        return names;
    };

    ASSERT_EQ (temporaries().size(), 1);
    const auto underWay = temporaries()[0];
    EXPECT_EQ (juce::File (underWay).loadFileAsString(), "new");
    EXPECT_FALSE (dravo::TemporaryFile::removeIfLeft (underWay.toStdString()));
    EXPECT_EQ (target.loadFileAsString(), "old");

    stall.release();
    ASSERT_EQ (written (write), Status::written);
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_TRUE (temporaries().isEmpty());
}
