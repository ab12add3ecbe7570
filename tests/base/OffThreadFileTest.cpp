#include "base/OffThreadFile.h"
#include "base/OffThreadFileStream.h"

#include "loop/LoopFixtures.h"
#include "support/FileLease.h"
#include "support/NamedPipe.h"
#include "support/StalledOpens.h"
#include "support/StopAfter.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
using dravo::OffThreadFile;
using Status = OffThreadFile::Status;
using namespace dravo::test;

/** Bytes 0, 1, 2, ... 255, 0, 1, ... */
std::vector<char> countingBytes (std::size_t n)
{
    std::vector<char> bytes (n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = (char) (i & 0xff);
    return bytes;
}

juce::File writeFile (const TempFolder& temp, const char* name, const std::vector<char>& bytes)
{
    const auto file = temp.file (name);
    EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    return file;
}

int openDescriptors()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

bool allThreadsEnded()
{
    return waitUntil ([] { return OffThreadFile::getLiveThreads() == 0; });
}
} // namespace

TEST (OffThreadFileTest, ReadsWhereItIsAskedAndWholeFiles)
{
    TempFolder temp;
    const auto bytes = countingBytes (3 * OffThreadFile::maxReadBytes / 2);
    const auto file = writeFile (temp, "bytes.bin", bytes);

    {
        OffThreadFile reading (file.getFullPathName());
        ASSERT_EQ (reading.waitUntilOpen ({}), Status::open);
        EXPECT_EQ (reading.getLength(), (juce::int64) bytes.size());

        std::vector<char> got (OffThreadFile::maxReadBytes + 10);
        EXPECT_EQ (reading.read (1000, got.data(), (int) got.size(), {}), OffThreadFile::maxReadBytes) << "one read asks for at most so much";
        EXPECT_TRUE (std::equal (got.begin(), got.begin() + OffThreadFile::maxReadBytes, bytes.begin() + 1000));
        EXPECT_EQ (reading.read ((juce::int64) bytes.size() - 5, got.data(), 100, {}), 5);
        EXPECT_EQ (reading.read ((juce::int64) bytes.size(), got.data(), 100, {}), 0);
    }

    {
        // A stream over it, in small reads and seeks, as a decoder reads.
        auto shared = std::make_shared<OffThreadFile> (file.getFullPathName());
        ASSERT_EQ (shared->waitUntilOpen ({}), Status::open);
        dravo::OffThreadFileStream stream (shared, {});
        EXPECT_EQ (stream.getTotalLength(), (juce::int64) bytes.size());
        char small[7];
        ASSERT_TRUE (stream.setPosition (300000));
        EXPECT_EQ (stream.read (small, 7), 7);
        EXPECT_TRUE (std::equal (small, small + 7, bytes.begin() + 300000));
        juce::MemoryBlock rest;
        ASSERT_TRUE (stream.setPosition (10));
        stream.readIntoMemoryBlock (rest);
        EXPECT_EQ (rest.getSize(), bytes.size() - 10);
        EXPECT_EQ (std::memcmp (rest.getData(), bytes.data() + 10, rest.getSize()), 0);
        EXPECT_TRUE (stream.isExhausted());
        EXPECT_FALSE (stream.wasStopped());
    }

    for (const std::size_t limit : { bytes.size() + 1, bytes.size(), (std::size_t) 100 })
    {
        OffThreadFile whole (file.getFullPathName(), limit);
        ASSERT_TRUE (whole.waitUntilWholeReadOver ({}));
        const auto got = whole.takeWhole();
        ASSERT_TRUE (got.has_value());
        EXPECT_EQ (got->size(), std::min (limit, bytes.size()));
        EXPECT_TRUE (std::equal (got->begin(), got->end(), bytes.begin()));
        EXPECT_FALSE (whole.takeWhole().has_value()) << "taken once";
    }

    EXPECT_TRUE (allThreadsEnded());
}

// What lies at the path decides before anything is opened: a pipe nobody writes to would hold
// its read thread for ever.
TEST (OffThreadFileTest, OnlyRegularFilesAreOpened)
{
    TempFolder temp;
    NamedPipe pipe (temp.file ("pipe"));
    ASSERT_TRUE (pipe.isReady());

    struct Case { juce::File path; Status status; };
    const Case cases[] = {
        { temp.file ("missing"), Status::missing },
        { temp.folder, Status::folder },
        { pipe.file, Status::notRegular },
        { juce::File ("/dev/zero"), Status::notRegular },
        { writeFile (temp, "one byte", { 7 }), Status::open },
    };

    for (const auto& c : cases)
    {
        OffThreadFile reading (c.path.getFullPathName());
        EXPECT_EQ (reading.waitUntilOpen ({}), c.status) << c.path.getFullPathName();

        OffThreadFile whole (c.path.getFullPathName(), 10);
        ASSERT_TRUE (whole.waitUntilWholeReadOver ({}));
        EXPECT_EQ (whole.takeWhole().has_value(), c.status == Status::open) << c.path.getFullPathName();
    }

    EXPECT_FALSE (pipe.wasOpened());
    EXPECT_TRUE (allThreadsEnded());
}

// A file that does not answer holds its own thread and nothing else: whoever waits walks away
// when told, and the thread, once its open() returns, closes the file and ends.
TEST (OffThreadFileTest, AnOpenThatDoesNotAnswerIsWalkedAwayFrom)
{
    TempFolder temp;
    const auto file = writeFile (temp, "late.bin", countingBytes (100));
    const auto descriptorsBefore = openDescriptors();
    StalledOpens stall;

    for (const bool whole : { false, true })
    {
        auto reading = whole ? std::make_unique<OffThreadFile> (file.getFullPathName(), 1000, stall.opener())
                             : std::make_unique<OffThreadFile> (file.getFullPathName(), stall.opener());
        ASSERT_TRUE (stall.waitUntilStalled (whole ? 2 : 1));

        StopAfter stop (3);
        EXPECT_FALSE (reading->waitUntilOpen (stop.check()).has_value());
        EXPECT_FALSE (reading->waitUntilWholeReadOver (stop.check()));
        EXPECT_EQ (reading->getStatus(), Status::opening);
        EXPECT_EQ (OffThreadFile::getLiveThreads(), whole ? 2 : 1);
        reading.reset();
    }

    stall.release();
    EXPECT_TRUE (allThreadsEnded());
    EXPECT_EQ (stall.returned(), 2);
    EXPECT_EQ (openDescriptors(), descriptorsBefore) << "the files opened after all were closed";
}

// Threads stuck in the kernel are bounded: past the bound a file is refused at once, with no
// thread, until one of them returns.
TEST (OffThreadFileTest, PastTheBoundAFileIsRefusedAtOnce)
{
    TempFolder temp;
    const auto file = writeFile (temp, "some.bin", countingBytes (10));
    StalledOpens stall;
    std::vector<std::unique_ptr<OffThreadFile>> stuck;

    for (int i = 0; i < OffThreadFile::maxThreads; ++i)
        stuck.push_back (std::make_unique<OffThreadFile> (file.getFullPathName(), stall.opener()));

    ASSERT_TRUE (stall.waitUntilStalled (OffThreadFile::maxThreads));
    stuck.clear();   // walked away from: they still wait in their opens

    OffThreadFile refused (file.getFullPathName());
    EXPECT_EQ (refused.getStatus(), Status::busy);
    EXPECT_EQ (refused.waitUntilOpen ({}), Status::busy);
    OffThreadFile refusedWhole (file.getFullPathName(), 10);
    EXPECT_TRUE (refusedWhole.isWholeReadOver());
    EXPECT_EQ (OffThreadFile::getLiveThreads(), OffThreadFile::maxThreads);

    stall.release();
    ASSERT_TRUE (allThreadsEnded());
    OffThreadFile later (file.getFullPathName());
    EXPECT_EQ (later.waitUntilOpen ({}), Status::open);
}

TEST (OffThreadFileTest, AReadAlreadyStoppedAsksNothingMore)
{
    TempFolder temp;
    const auto file = writeFile (temp, "bytes.bin", countingBytes (1000));
    auto shared = std::make_shared<OffThreadFile> (file.getFullPathName());
    ASSERT_EQ (shared->waitUntilOpen ({}), Status::open);

    dravo::OffThreadFileStream stream (shared, StopAfter (0).check());
    char buffer[10];
    EXPECT_EQ (stream.read (buffer, 10), 0);
    EXPECT_TRUE (stream.wasStopped());
    EXPECT_TRUE (stream.isExhausted());

    // Once a read was given up, the file gives nothing to anyone.
    dravo::OffThreadFileStream other (shared, {});
    EXPECT_EQ (other.read (buffer, 10), 0);
}

// A real file held by another lease waits in the kernel's open(): the thread waits, the one who
// asked does not.
TEST (OffThreadFileTest, AFileHeldByALeaseStallsOnlyItsThread)
{
    TempFolder temp;
    const auto file = writeFile (temp, "leased.bin", countingBytes (100));
    FileLease lease (file);
    SKIP_WITHOUT_LEASE (lease);

    auto reading = std::make_unique<OffThreadFile> (file.getFullPathName(), 1000);
    ASSERT_EQ (OffThreadFile::getLiveThreads(), 1);
    EXPECT_FALSE (reading->waitUntilWholeReadOver (StopAfter (20).check())) << "waited for the lease";
    reading.reset();

    lease.letGo();
    EXPECT_TRUE (allThreadsEnded());

    OffThreadFile again (file.getFullPathName(), 1000);
    ASSERT_TRUE (again.waitUntilWholeReadOver ({}));
    EXPECT_EQ (again.takeWhole()->size(), 100u);
}
