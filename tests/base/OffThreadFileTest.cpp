#include "base/OffThreadFile.h"
#include "base/OffThreadFileStream.h"

#include "loop/LoopFixtures.h"
#include "support/FileLease.h"
#include "support/NamedPipe.h"
#include "support/StalledOpens.h"
#include "support/StopAfter.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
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

/** Three read-aheads of counting bytes in a file, opened on its read thread by the opening step,
    with the length the file had when it was opened. */
struct OpenedFile
{
    OpenedFile (const TempFolder& temp, const char* name, OffThreadFile::Opener opener)
        : bytes (countingBytes (3 * dravo::OffThreadFileStream::readAheadBytes)),
          file (std::make_shared<OffThreadFile> (writeFile (temp, name, bytes).getFullPathName(), std::move (opener)))
    {
        EXPECT_EQ (file->waitUntilOpen ({}), Status::open);
        EXPECT_EQ (file->getLength(), (juce::int64) bytes.size()) << "the length it had when it was opened";
    }

    const std::vector<char> bytes;
    const std::shared_ptr<OffThreadFile> file;
};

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

    // Files of their own: asks for one file would join its one thread.
    for (int i = 0; i < OffThreadFile::maxThreads; ++i)
        stuck.push_back (std::make_unique<OffThreadFile> (writeFile (temp, ("stuck" + std::to_string (i)).c_str(), countingBytes (10))
                                                              .getFullPathName(),
                                                          stall.opener()));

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

// Asked for again while its thread waits on the system, a file is not opened again: each new ask
// joins that thread, whether the asks before it are still there or have walked away (as a newer
// load or preset read does), and gets what the thread gets. Other files are read meanwhile.
TEST (OffThreadFileTest, AFileWaitingOnItsThreadIsJoinedNotOpenedAgain)
{
    TempFolder temp;
    const auto bytes = countingBytes (5000);
    const auto file = writeFile (temp, "stalled.bin", bytes);
    const auto other = writeFile (temp, "other.bin", bytes);

    for (const bool whole : { false, true })
    {
        SCOPED_TRACE (whole ? "whole reads" : "positional reads");
        ASSERT_TRUE (allThreadsEnded()) << "threads of earlier reads still end";
        StalledOpens stall;
        const auto ask = [&]
        {
            return whole ? std::make_unique<OffThreadFile> (file.getFullPathName(), 10000, stall.opener())
                         : std::make_unique<OffThreadFile> (file.getFullPathName(), stall.opener());
        };

        std::vector<std::unique_ptr<OffThreadFile>> kept;
        std::unique_ptr<OffThreadFile> latest;

        for (int i = 0; i < 20; ++i)
        {
            auto next = ask();

            if (i % 5 == 0)
                kept.push_back (std::move (next));
            else
                latest = std::move (next);   // the one before walks away

            ASSERT_TRUE (stall.waitUntilStalled());
        }

        EXPECT_EQ (stall.entered(), 1) << "opened again";
        EXPECT_EQ (OffThreadFile::getLiveThreads(), 1);

        {
            OffThreadFile elsewhere (other.getFullPathName());
            EXPECT_EQ (elsewhere.waitUntilOpen ({}), Status::open) << "another file waited for the stalled one";
        }

        stall.release();
        kept.push_back (std::move (latest));

        for (auto& reading : kept)
        {
            if (whole)
            {
                ASSERT_TRUE (reading->waitUntilWholeReadOver ({}));
                const auto got = reading->takeWhole();
                ASSERT_TRUE (got.has_value());
                EXPECT_TRUE (*got == bytes);
            }
            else
            {
                ASSERT_EQ (reading->waitUntilOpen ({}), Status::open);
            }
        }

        if (! whole)
        {
            // The joined objects take turns at the one thread, each reading where it asks.
            std::vector<std::thread> readers;
            std::atomic<int> wrong { 0 };

            for (size_t k = 0; k < kept.size(); ++k)
                readers.emplace_back ([&, k]
                {
                    std::vector<char> got (100);

                    for (int n = 0; n < 200; ++n)
                    {
                        const auto at = (juce::int64) ((k * 977 + (size_t) n * 131) % 4900);

                        if (kept[k]->read (at, got.data(), 100, {}) != 100
                            || ! std::equal (got.begin(), got.end(), bytes.begin() + at))
                            ++wrong;
                    }
                });

            for (auto& r : readers)
                r.join();

            EXPECT_EQ (wrong.load(), 0);
        }

        kept.clear();
        EXPECT_TRUE (allThreadsEnded());
    }
}

// A file cut short after it was opened (a copy still being written, a share that truncates it),
// or one whose reads the system refuses from some byte on (an I/O error on a failing disk or
// share): the first read that finds no byte where the file had one when it was opened ends the
// stream there, so a decoder that asks again and again for more is told it has ended. A cut is
// a cut; a refusal is not the end of the file: the file keeps why, and nothing cut it. Read
// whole (a preset), a cut file gives what it holds, a refused one nothing, and why, wherever the
// refusal lies (within the first chunk read, the whole read took the bytes before it for all).
TEST (OffThreadFileTest, AFileCutOrRefusingItsReadsEndsWhereItsBytesEnd)
{
    TempFolder temp;
    const auto readable = (juce::int64) 3 * dravo::OffThreadFileStream::readAheadBytes / 2 + 7;

    struct Case { const char* name; OffThreadFile::Opener opener; juce::int64 readable; bool cut; int error; };
    const Case cases[] = {
        { "cut.bin", openThenCut (readable), readable, true, 0 },
        { "failing.bin", openThenFailFrom (readable), readable, false, EIO },
        { "failing-at-once.bin", openThenFailFrom (0), 0, false, EIO },
        { "failing-early.bin", openThenFailFrom (100), 100, false, EIO },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const OpenedFile opened (temp, c.name, c.opener);
        const auto& bytes = opened.bytes;
        const auto& shared = opened.file;
        EXPECT_EQ (shared->getReadError(), 0) << "before any read";

        dravo::OffThreadFileStream stream (shared, {});
        std::vector<char> got (bytes.size());
        EXPECT_EQ (stream.read (got.data(), (int) got.size()), (int) c.readable);
        EXPECT_TRUE (std::equal (got.begin(), got.begin() + c.readable, bytes.begin()));
        EXPECT_EQ (stream.wasCut(), c.cut);
        EXPECT_EQ (shared->getReadError(), c.error);
        EXPECT_TRUE (stream.isExhausted());
        EXPECT_EQ (stream.getTotalLength(), c.readable);
        EXPECT_EQ (stream.read (got.data(), 10), 0);
        EXPECT_FALSE (stream.wasStopped());
        EXPECT_EQ (shared->read (c.readable, got.data(), 10, {}), c.cut ? 0 : OffThreadFile::readRefused);

        // What it holds is still there to read again.
        ASSERT_TRUE (stream.setPosition (std::max ((juce::int64) 0, c.readable - 3)));
        EXPECT_EQ (stream.read (got.data(), 10), (int) std::min ((juce::int64) 3, c.readable));

        // In small reads, as a decoder asks, from a new stream: the same end.
        dravo::OffThreadFileStream small (shared, {});
        juce::int64 total = 0;
        for (int reads = 0; reads < 1000000 && ! small.isExhausted(); ++reads)
            total += small.read (got.data(), 4096);
        EXPECT_EQ (total, c.readable);

        OffThreadFile whole (temp.file (c.name).getFullPathName(), bytes.size() + 1, c.opener);
        ASSERT_TRUE (whole.waitUntilWholeReadOver ({}));
        const auto wholeBytes = whole.takeWhole();
        ASSERT_EQ (wholeBytes.has_value(), c.error == 0);
        EXPECT_EQ (whole.getReadError(), c.error);
        EXPECT_EQ (whole.getStatus(), c.error == 0 ? Status::open : Status::unreadable);

        if (wholeBytes.has_value())
        {
            EXPECT_EQ ((juce::int64) wholeBytes->size(), c.readable);
        }
    }
}

// Told to stop, a stream ends any walk through the file at once, wherever it stands: at the end
// of the file too, where reads ask the read thread nothing. Every read gives nothing with a read
// error, the stream is exhausted, refuses seeks and stands past any chunk end.
TEST (OffThreadFileTest, AStoppedStreamEndsEveryWalk)
{
    TempFolder temp;
    const auto file = writeFile (temp, "bytes.bin", countingBytes (1000));
    auto shared = std::make_shared<OffThreadFile> (file.getFullPathName());
    ASSERT_EQ (shared->waitUntilOpen ({}), Status::open);

    auto stop = std::make_shared<std::atomic<bool>> (false);
    dravo::OffThreadFileStream stream (shared, [stop] { return stop->load(); });
    char buffer[16];
    ASSERT_TRUE (stream.setPosition (1000));
    EXPECT_EQ (stream.read (buffer, 16), 0);
    EXPECT_FALSE (stream.wasStopped());

    *stop = true;
    errno = 0;
    EXPECT_EQ (stream.read (buffer, 16), 0);
    EXPECT_EQ (errno, ECANCELED);
    EXPECT_TRUE (stream.wasStopped());
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_FALSE (stream.setPosition (0));
    EXPECT_EQ (stream.getPosition(), dravo::OffThreadFileStream::stoppedPosition);
    EXPECT_GT (stream.getPosition(), (juce::int64) 1000 + 0xffffffffLL + 8) << "before the end of a chunk a header can name";
    EXPECT_EQ (stream.read (buffer, 16), 0);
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
    ASSERT_TRUE (allThreadsEnded()) << "threads of earlier reads still end";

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
