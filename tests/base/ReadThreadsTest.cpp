#include "base/MountTable.h"
#include "base/OffThreadFile.h"
#include "base/ReadThreads.h"

#include "loop/LoopFixtures.h"
#include "support/StalledOpens.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using dravo::MountTable;
using dravo::OffThreadFile;
using dravo::ReadThreads;
using namespace dravo::test;

// Devices as the table numbers them: major in the high word.
constexpr std::uint64_t rootDevice = (8ull << 32) | 1, homeDevice = (8ull << 32) | 2, shareDevice = (0ull << 32) | 57,
                        innerDevice = (0ull << 32) | 58;

const char* const mountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
    "40 22 0:57 / /mnt/nas\\040share rw,nosuid - fuse.gatefs gatefs rw,user_id=0\n"
    "41 40 0:58 / /mnt/nas\\040share/inner rw - nfs4 host:/x rw\n"
    "not a mount line\n";

/** Links of a made-up disk; records every entry it was asked about. */
struct FakeLinks
{
    std::map<std::string, std::string> links;
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

    MountTable::LinkReader reader() const
    {
        return [links = links, asked = asked] (const std::string& path) -> std::optional<std::string>
        {
            asked->push_back (path);
            const auto found = links.find (path);
            return found != links.end() ? std::optional<std::string> (found->second) : std::nullopt;
        };
    }
};

TEST (MountTable, PathsLieOnTheLongestMountOfWholeEntries)
{
    const auto table = MountTable::parse (mountinfo);

    struct Case
    {
        const char* path;
        std::uint64_t device;
    };

    for (const auto& c : { Case { "/etc/passwd", rootDevice }, Case { "/home", homeDevice }, Case { "/home/u/a.wav", homeDevice },
                           Case { "/homework/a.wav", rootDevice }, Case { "/mnt/nas share/Loops/a.wav", shareDevice },
                           Case { "/mnt/nas share/inner/a.wav", innerDevice }, Case { "/mnt/nas", rootDevice },
                           Case { "/mnt/nas share/../x", rootDevice }, Case { "relative/a.wav", 0 } })
        EXPECT_EQ (table.deviceAsWritten (c.path), c.device) << c.path;

    EXPECT_TRUE (MountTable::parse ("").isEmpty());
    EXPECT_EQ (MountTable::parse ("").deviceAsWritten ("/a"), 0u);
}

// A folder linked into a share lies on the share, and nothing inside the share is asked about:
// asking could wait for as long as the share is silent.
TEST (MountTable, LinksAreFollowedOnLocalDisksOnly)
{
    const auto table = MountTable::parse (mountinfo);
    FakeLinks disk;
    disk.links["/home/u/Loops"] = "/mnt/nas share/Loops";
    disk.links["/home/u/rel"] = "../u/Loops";
    disk.links["/home/u/loop"] = "/home/u/loop";   // a link to itself

    struct Case
    {
        const char* path;
        std::uint64_t device;
    };

    for (const auto& c : { Case { "/home/u/Loops/a.wav", shareDevice }, Case { "/home/u/rel/a.wav", shareDevice },
                           Case { "/home/u/other/a.wav", homeDevice }, Case { "/home/u/loop/a.wav", homeDevice } })
        EXPECT_EQ (table.deviceOf (c.path, disk.reader()), c.device) << c.path;

    for (const auto& asked : *disk.asked)
    {
        EXPECT_FALSE (asked.rfind ("/mnt/nas share", 0) == 0) << asked;
        EXPECT_NE (asked, "/home") << "a mount point is known from the table";
    }

    EXPECT_GT (MountTable::read().deviceOf ("/proc/self"), 0u) << "this system's own table";
}

// Reads waiting on a silent share hold up only that share: past its bound a file there is
// refused at once, with its name, while a file elsewhere still opens. The share is reached by
// its own path, or through a folder linked into it.
TEST (ReadThreads, ReadsWaitingOnOneDeviceLeaveTheOthersFree)
{
    ASSERT_TRUE (waitUntil ([] { return ReadThreads::live() == 0; }));

    TempFolder temp;
    const auto local = temp.file ("local.wav");
    ASSERT_TRUE (local.replaceWithText ("RIFF"));
    ASSERT_TRUE (juce::File ("/proc/dravo-silent-share").createSymbolicLink (temp.file ("linked"), true));

    for (const auto& share : { juce::String ("/proc/dravo-silent-share"), temp.file ("linked").getFullPathName() })
    {
        StalledOpens stall;
        std::vector<std::unique_ptr<OffThreadFile>> waiting;

        for (int i = 0; i <= ReadThreads::maxThreads; ++i)
        {
            waiting.push_back (std::make_unique<OffThreadFile> (share + "/" + juce::String (i) + ".wav", stall.opener()));

            if (i < ReadThreads::maxThreads)
            {
                ASSERT_TRUE (stall.waitUntilStalled (i + 1)) << share;
            }
        }

        EXPECT_EQ (waiting.back()->getStatus(), OffThreadFile::Status::busy) << share;
        EXPECT_EQ (ReadThreads::liveOn ((share + "/x.wav").toStdString()), ReadThreads::maxThreads) << share;

        {
            OffThreadFile elsewhere (local.getFullPathName());
            EXPECT_EQ (elsewhere.waitUntilOpen ({}), OffThreadFile::Status::open) << share;
        }

        waiting.clear();
        stall.release();
        ASSERT_TRUE (waitUntil ([] { return ReadThreads::live() == 0; }));
    }
}
} // namespace
