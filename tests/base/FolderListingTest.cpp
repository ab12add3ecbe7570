#include "base/FolderListing.h"
#include "base/ReadThreads.h"

#include "loop/LoopFixtures.h"
#include "support/Stall.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include <unistd.h>

namespace
{
using dravo::FolderListing;
using Status = FolderListing::Status;
using namespace dravo::test;

const juce::String extension (".karvelepreset");

std::set<std::string> namesOf (const FolderListing& listing)
{
    std::set<std::string> names;
    for (const auto& entry : listing.getEntries())
        names.insert (entry.name);
    return names;
}

void link (const juce::File& target, const juce::File& at)
{
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
}

bool allThreadsEnded()
{
    return waitUntil ([] { return dravo::ReadThreads::live() == 0; });
}
} // namespace

// Files with the extension in any case, and what links lead to: a link to a folder is no
// preset, a link to a file or to nothing (the reader says why) is listed.
TEST (FolderListingTest, ListsFilesWithTheExtensionAndFollowsLinks)
{
    TempFolder temp;

    for (const auto* name : { "a.karvelepreset", "B.KarvelePreset", ".karvelepreset", "x.txt", "karvelepreset" })
        ASSERT_TRUE (temp.file (name).create().wasOk());

    ASSERT_TRUE (temp.file ("Folder.karvelepreset").createDirectory().wasOk());
    ASSERT_TRUE (temp.file ("Sub").getChildFile ("Inner.karvelepreset").create().wasOk());
    link (temp.file ("a.karvelepreset"), temp.file ("To a file.karvelepreset"));
    link (temp.file ("Sub"), temp.file ("To a folder.karvelepreset"));
    link (temp.file ("Nothing"), temp.file ("To nothing.karvelepreset"));

    FolderListing listing (temp.folder.getFullPathName(), extension);
    ASSERT_TRUE (listing.waitUntilOver ({}));
    EXPECT_EQ (listing.getStatus(), Status::listed);
    EXPECT_EQ (namesOf (listing), (std::set<std::string> { "a.karvelepreset", "B.KarvelePreset", ".karvelepreset",
                                                           "To a file.karvelepreset", "To nothing.karvelepreset" }));

    for (const auto& entry : listing.getEntries())
        EXPECT_EQ (entry.kind, FolderListing::Kind::file) << entry.name;
}

TEST (FolderListingTest, AMissingFolderAndSomethingElseWhereTheFolderShouldBe)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("a file").create().wasOk());

    const struct
    {
        const char* path;
        Status status;
    } cases[] { { "missing", Status::missing }, { "a file", Status::notAFolder }, { "missing/deeper", Status::missing } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        FolderListing listing (temp.file (c.path).getFullPathName(), extension);
        ASSERT_TRUE (listing.waitUntilOver ({}));
        EXPECT_EQ (listing.getStatus(), c.status);
        EXPECT_TRUE (listing.getEntries().empty());
    }
}

// An entry whose stat never answers (a link into a share that dropped off) holds up nothing but
// itself: the others are listed as soon as the folder gives its names, and the unsure one with
// them, until the system says what it is.
TEST (FolderListingTest, AStatThatNeverAnswersHoldsUpOnlyItsEntry)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("Plain.karvelepreset").create().wasOk());
    ASSERT_TRUE (temp.file ("Sub").createDirectory().wasOk());
    link (temp.file ("Sub"), temp.file ("Stalled.karvelepreset"));
    link (temp.file ("Plain.karvelepreset"), temp.file ("Later.karvelepreset"));

    for (const bool walkAway : { false, true })
    {
        SCOPED_TRACE (walkAway ? "walked away from" : "seen through");
        Stall stall;
        auto listing = std::make_unique<FolderListing> (temp.folder.getFullPathName(), extension,
                                                        stalledStatOf (stall, "Stalled.karvelepreset"));
        ASSERT_TRUE (stall.waitUntilStalled());
        EXPECT_EQ (listing->getStatus(), Status::listed);
        EXPECT_FALSE (listing->isOver());
        EXPECT_EQ (namesOf (*listing), (std::set<std::string> { "Plain.karvelepreset", "Stalled.karvelepreset",
                                                                "Later.karvelepreset" }));

        if (walkAway)
        {
            listing.reset();
            stall.release();
            EXPECT_TRUE (allThreadsEnded());
            continue;
        }

        stall.release();
        ASSERT_TRUE (listing->waitUntilOver ({}));
        EXPECT_EQ (namesOf (*listing), (std::set<std::string> { "Plain.karvelepreset", "Later.karvelepreset" }))
            << "the link to a folder drops out once the system says what it is";
    }
}

// A folder that gives no names (opendir on a silent share): the listing says it is still
// listing, the one who asked walks away at once, and the thread ends when the folder answers.
TEST (FolderListingTest, AFolderThatDoesNotAnswerIsWalkedAwayFrom)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("a.karvelepreset").create().wasOk());
    Stall stall;
    const auto steps = stalledNames (stall);

    {
        FolderListing listing (temp.folder.getFullPathName(), extension, steps);
        ASSERT_TRUE (stall.waitUntilStalled());
        EXPECT_EQ (listing.getStatus(), Status::listing);
        EXPECT_EQ (listing.getChanges(), 0);
        EXPECT_TRUE (listing.getEntries().empty());

        std::atomic<int> looks { 0 };
        EXPECT_FALSE (listing.waitUntilOver ([&] { return ++looks > 3; })) << "a wait with a stop check gives up";
    }

    stall.release();
    EXPECT_TRUE (allThreadsEnded());
}

// Listings count with the other read threads: while the bound is reached none is started.
TEST (FolderListingTest, NothingIsListedWhileTooManyReadThreadsWait)
{
    TempFolder temp;
    Stall stall;
    const auto steps = stalledNames (stall);

    std::vector<std::unique_ptr<FolderListing>> stalled;

    for (int i = 0; i < dravo::ReadThreads::maxThreads; ++i)
        stalled.push_back (std::make_unique<FolderListing> (temp.folder.getFullPathName(), extension, steps));

    ASSERT_TRUE (stall.waitUntilStalled (dravo::ReadThreads::maxThreads));

    FolderListing refused (temp.folder.getFullPathName(), extension);
    EXPECT_EQ (refused.getStatus(), Status::busy);
    EXPECT_TRUE (refused.isOver());

    stalled.clear();
    stall.release();
    EXPECT_TRUE (allThreadsEnded());

    FolderListing listed (temp.folder.getFullPathName(), extension);
    ASSERT_TRUE (listed.waitUntilOver ({}));
    EXPECT_EQ (listed.getStatus(), Status::listed);
}
