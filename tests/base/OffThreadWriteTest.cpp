#include "base/OffThreadWrite.h"
#include "base/ReadThreads.h"

#include "loop/LoopFixtures.h"
#include "support/Stall.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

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

    OffThreadWrite first (target, ".x.tmp", bytesOf ("first"));
    ASSERT_EQ (written (first), Status::written);
    EXPECT_EQ (target.loadFileAsString(), "first");

    OffThreadWrite second (target, ".x.tmp", bytesOf ("second, longer"));
    ASSERT_EQ (written (second), Status::written);
    EXPECT_EQ (target.loadFileAsString(), "second, longer");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A folder with something in it where the file would go cannot be replaced.
    const auto blocked = folder.getChildFile ("blocked.karvelepreset");
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    OffThreadWrite refused (blocked, ".blocked.tmp", bytesOf ("no"));
    EXPECT_EQ (written (refused), Status::failed);
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);

    // A file where the folder should be.
    ASSERT_TRUE (temp.file ("in the way").create().wasOk());
    OffThreadWrite noFolder (temp.file ("in the way").getChildFile ("y.karvelepreset"), ".y.tmp", bytesOf ("no"));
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
        OffThreadWrite write (target, ".late.tmp", bytesOf ("late"), writer);
        ASSERT_TRUE (stall.waitUntilStalled());
        EXPECT_EQ (write.getStatus(), Status::writing);
        EXPECT_FALSE (write.isOver());
    }

    EXPECT_FALSE (target.exists());
    stall.release();
    ASSERT_TRUE (allThreadsEnded());
    EXPECT_EQ (target.loadFileAsString(), "late");
}
