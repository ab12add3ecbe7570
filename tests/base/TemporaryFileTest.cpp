#include "base/OffThreadWrite.h"
#include "base/TemporaryFile.h"

#include "loop/LoopFixtures.h"
#include "support/LockElsewhere.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using dravo::TemporaryFile;
using dravo::test::LockElsewhere;
using dravo::test::TempFolder;

const std::string hex32 ("0123456789abcdef0123456789abcdef");

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** A file of that name in the folder, last changed that many hours ago. */
juce::File fileAged (const juce::File& folder, const std::string& name, int hoursOld)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.replaceWithText ("half a file"));
    EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hoursOld)));
    return file;
}

void tidy (const juce::File& folder)
{
    std::vector<std::string> names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName().toStdString());

    TemporaryFile::tidy (pathOf (folder), names);
}
} // namespace

// One pattern makes the names; the names earlier versions left are ours too, and nothing else is.
TEST (TemporaryFileTest, NamesOfOursAndOfEarlierVersions)
{
    const auto a = TemporaryFile::makeName(), b = TemporaryFile::makeName();
    EXPECT_NE (a, b);
    EXPECT_EQ (a.size(), std::string (".dravo-.tmp").size() + 32);
    EXPECT_EQ (a.rfind (".dravo-", 0), 0u);
    EXPECT_TRUE (TemporaryFile::isOurs (a));

    const struct
    {
        std::string name;
        bool ours;
    } cases[] {
        { ".dravo-" + hex32 + ".tmp", true },
        { ".preset-" + hex32 + ".tmp", true },
        { ".export-" + hex32 + ".tmp", true },
        { ".copy-4242-7.tmp", true },
        { ".copy-1-1.tmp", true },
        { ".dravo-" + hex32.substr (1) + ".tmp", false },
        { ".dravo-" + hex32 + "0.tmp", false },
        { ".dravo-0123456789ABCDEF0123456789ABCDEF.tmp", false },
        { ".dravo-" + hex32 + ".tmp.bak", false },
        { "dravo-" + hex32 + ".tmp", false },
        { ".export-1234.tmp", false },
        { ".preset-notours.tmp", false },
        { ".copy--7.tmp", false },
        { ".copy-12-.tmp", false },
        { ".copy-12.tmp", false },
        { ".copy-1x-2.tmp", false },
        { "notes.tmp", false },
        { ".tmp", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TemporaryFile::isOurs (c.name), c.ours) << c.name;
}

// A writer's file is locked from its making until it is in place: nobody's tidy takes it, and it
// leaves nothing behind, moved or not.
TEST (TemporaryFileTest, AWritersFileIsLockedUntilItIsInPlaceOrGone)
{
    TempFolder temp;
    const auto target = temp.file ("target.wav");

    {
        TemporaryFile file (pathOf (temp.folder));
        ASSERT_EQ (file.getError(), 0);
        EXPECT_TRUE (TemporaryFile::isOurs (juce::File (file.getPath()).getFileName().toStdString()));
        ASSERT_EQ (file.write ("abc", 3), 0);
        ASSERT_EQ (TemporaryFile::syncWithTheSystem (file.getDescriptor()), 0);

        EXPECT_FALSE (TemporaryFile::removeIfLeft (file.getPath())) << "locked by its writer";
        tidy (temp.folder);
        EXPECT_TRUE (juce::File (file.getPath()).existsAsFile());

        ASSERT_TRUE (target.replaceWithText ("taken"));
        EXPECT_EQ (file.moveTo (pathOf (target), TemporaryFile::Move::ifFree), EEXIST);
        EXPECT_EQ (target.loadFileAsString(), "taken");
        ASSERT_EQ (file.moveTo (pathOf (target), TemporaryFile::Move::replacing), 0);
    }

    EXPECT_EQ (target.loadFileAsString(), "abc");
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Given up before it was moved: removed.
    {
        TemporaryFile file (pathOf (temp.folder));
        ASSERT_EQ (file.getError(), 0);
        ASSERT_EQ (file.write ("half", 4), 0);
    }

    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Nowhere to make it: why not.
    TemporaryFile nowhere (pathOf (temp.file ("missing")));
    EXPECT_EQ (nowhere.getError(), ENOENT);
    EXPECT_EQ (nowhere.write ("x", 1), ENOENT);
}

// A tidy removes a temporary file of ours only when no process writes it: locked by a writer of
// this process or of another, it stays, however old; once that writer is gone, it goes. Files
// of earlier versions, whose writers took no lock, go once a day old. Nothing else is touched.
TEST (TemporaryFileTest, ATidyRemovesOnlyWhatNoProcessWrites)
{
    TempFolder temp;
    const auto& folder = temp.folder;
    const auto ours = [] { return TemporaryFile::makeName(); };

    // A write of this process under way (made first: making one tidies the folder).
    TemporaryFile here (pathOf (folder));
    ASSERT_EQ (here.getError(), 0);
    ASSERT_TRUE (juce::File (here.getPath()).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (48)));

    const auto left = fileAged (folder, ours(), 0);
    const auto leftLongAgo = fileAged (folder, ours(), 48);
    const auto earlierOld = { fileAged (folder, ".export-" + hex32 + ".tmp", 48),
                              fileAged (folder, ".preset-" + hex32 + ".tmp", 48),
                              fileAged (folder, ".copy-4242-7.tmp", 48) };
    const auto earlierYoung = fileAged (folder, ".copy-4242-8.tmp", 1);

    // Writers of other processes under way, two days old: one goes on, one's process dies.
    const auto writtenElsewhere = fileAged (folder, ours(), 48);
    const auto writerDies = fileAged (folder, ours(), 48);
    LockElsewhere elsewhere (writtenElsewhere), dying (writerDies);
    ASSERT_TRUE (elsewhere.isHeld() && dying.isHeld()) << "no locks on this file system";

    // Not ours: other names, a folder, a link to a file elsewhere, a pipe nobody writes.
    const juce::StringArray others { ".dravo-notours.tmp", "notes.tmp", juce::String (ours()) + ".bak", "Loop.wav" };
    for (const auto& name : others)
        ASSERT_TRUE (fileAged (folder, name.toStdString(), 48).existsAsFile());

    const auto aFolder = folder.getChildFile (ours());
    ASSERT_TRUE (aFolder.createDirectory());
    const auto outside = temp.file ("elsewhere");
    ASSERT_TRUE (outside.createDirectory());
    const auto linkTarget = fileAged (outside, "target", 48);
    const auto link = folder.getChildFile (ours());
    ASSERT_TRUE (linkTarget.createSymbolicLink (link, true));
    const auto pipe = folder.getChildFile (ours());
    ASSERT_EQ (::mkfifo (pathOf (pipe).c_str(), 0600), 0);

    tidy (folder);

    EXPECT_FALSE (left.exists()) << "a fresh file nobody writes: its writer died";
    EXPECT_FALSE (leftLongAgo.exists());
    for (const auto& f : earlierOld)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    EXPECT_TRUE (earlierYoung.existsAsFile()) << "an earlier version may still be writing it";
    EXPECT_TRUE (juce::File (here.getPath()).existsAsFile()) << "written by this process";
    EXPECT_TRUE (writtenElsewhere.existsAsFile()) << "written by another process";
    EXPECT_TRUE (writerDies.existsAsFile());
    for (const auto& name : others)
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (aFolder.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (linkTarget.existsAsFile());
    EXPECT_TRUE (pipe.exists());

    // The writer's process dies: the kernel lets go of its lock, and the next tidy removes it.
    dying.kill();
    tidy (folder);
    EXPECT_FALSE (writerDies.exists());
    EXPECT_TRUE (writtenElsewhere.existsAsFile());

    elsewhere.letGo();
    tidy (folder);
    EXPECT_FALSE (writtenElsewhere.exists());
    EXPECT_TRUE (juce::File (here.getPath()).existsAsFile());
    ::unlink (pathOf (pipe).c_str());
}

// Writers and tidies at once, as two processes listing and saving into one folder: every write
// lands whole, and no temporary file is left.
TEST (TemporaryFileTest, WritesLandWholeWhileOthersTidy)
{
    TempFolder temp;
    const auto folder = pathOf (temp.folder);
    std::atomic<bool> writing { true };

    std::thread tidying ([&]
    {
        while (writing.load())
            tidy (temp.folder);
    });

    constexpr int writers = 4, writes = 25;
    std::vector<std::thread> threads;
    std::atomic<int> landed { 0 };

    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            for (int i = 0; i < writes; ++i)
            {
                dravo::OffThreadWrite::Job job;
                job.folder = folder;
                job.target = folder + "/" + std::to_string (w) + "-" + std::to_string (i);
                job.bytes.assign (1000 + (std::size_t) i, (char) ('a' + w));

                if (dravo::OffThreadWrite::writeWithTheSystem (job) == dravo::OffThreadWrite::Status::written)
                    ++landed;
            }
        });

    for (auto& t : threads)
        t.join();

    writing = false;
    tidying.join();

    EXPECT_EQ (landed.load(), writers * writes);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), writers * writes);

    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ (temp.file (juce::String (w) + "-" + juce::String (i)).getSize(), 1000 + i);
}
