/*
 * Checks the list of locked ids, first on its own and then through the processor that holds one.
 * Ids are compared exactly, held once and kept in the order they were first locked, and the steps
 * read this back through isLocked and getIds. The processor test repeats the main rules through
 * its forwarding calls, so a change to matching or order shows at both levels.
 */
#include "core/DravoProcessor.h"
#include "core/PadlockList.h"

#include <gtest/gtest.h>

TEST (PadlockList, LocksByExactIdWithoutDuplicates)
{
    dravo::PadlockList locks;
    EXPECT_FALSE (locks.isLocked ("stretch"));
    EXPECT_FALSE (locks.isLocked (""));

    locks.setLocked ("stretch", true);
    locks.setLocked ("grain", true);
    locks.setLocked ("stretch", true);
    // The second lock of "stretch" neither adds an entry nor moves it behind "grain".
    EXPECT_EQ (locks.getIds(), juce::StringArray ({ "stretch", "grain" }));

    // Exact and case-sensitive: no prefix, no other case, no blank around it.
    for (const auto* other : { "Stretch", "STRETCH", "stretc", "stretch ", "stretchX", "" })
        EXPECT_FALSE (locks.isLocked (other)) << other;
    EXPECT_TRUE (locks.isLocked ("stretch"));

    // Unlocking something never locked, or by another case, changes nothing.
    locks.setLocked ("spray", false);
    locks.setLocked ("GRAIN", false);
    EXPECT_EQ (locks.getIds(), juce::StringArray ({ "stretch", "grain" }));

    // Locked twice, one unlock frees it.
    locks.setLocked ("stretch", false);
    EXPECT_FALSE (locks.isLocked ("stretch"));
    EXPECT_EQ (locks.getIds(), juce::StringArray ({ "grain" }));
}

TEST (PadlockList, AWholeListReplacesTheOldKeepingEachIdOnceInItsFirstPlace)
{
    dravo::PadlockList locks;
    locks.setLocked ("spray", true);

    // The later "grain" and "stretch" drop out while "Grain" counts as an id of its own, so six
    // entries become four.
    locks.setIds ({ "grain", "stretch", "grain", "", "Grain", "stretch" });
    EXPECT_EQ (locks.getIds(), juce::StringArray ({ "grain", "stretch", "", "Grain" }));
    EXPECT_FALSE (locks.isLocked ("spray"));

    // Long lists from outside are taken whole, repeats dropped.
    juce::StringArray many;
    // i % 5000 runs through the ids twice, so 10000 entries hold 5000 different ones, id0 to
    // id4999.
    for (int i = 0; i < 10000; ++i)
        many.add ("id" + juce::String (i % 5000));
    locks.setIds (many);
    EXPECT_EQ (locks.getIds().size(), 5000);
    EXPECT_TRUE (locks.isLocked ("id4999"));

    locks.setIds ({});
    EXPECT_TRUE (locks.getIds().isEmpty());
}

TEST (PadlockList, TheProcessorStartsWithNoneAndForwards)
{
    DravoProcessor processor (true);
    EXPECT_TRUE (processor.getPadlocks().getIds().isEmpty());

    processor.setLocked ("stutterLoop", true);
    EXPECT_TRUE (processor.isLocked ("stutterLoop"));
    EXPECT_FALSE (processor.isLocked ("stutterloop"));

    processor.setLocked ("stretch", true);
    processor.setLocked ("stretch", true);
    EXPECT_EQ (processor.getPadlocks().getIds(), juce::StringArray ({ "stutterLoop", "stretch" }));
    EXPECT_FALSE (processor.isLocked ("Stretch"));
    processor.setLocked ("stretch", false);

    processor.setLocked ("stutterLoop", false);
    EXPECT_FALSE (processor.isLocked ("stutterLoop"));
}
