/*
 * Pins down how a lens order, a sequence of six lens indices, is written as text, packed into an
 * integer and rearranged. Parsing must give each lens exactly once and moves must keep it so,
 * while unpacking only limits each field and may give duplicates. Tables of cases set the rules,
 * then random texts and a search over moves look for exceptions.
 */
#include "playback/LensOrder.h"

#include <gtest/gtest.h>

#include <set>

using namespace dravo;

TEST (LensOrder, TextFormRoundTripsAndParsesTolerantly)
{
    EXPECT_EQ (lensOrderToText (defaultLensOrder()), "heat lift iris flicker trails haze");
    // Index 9 has no name, so a bare separator ends the text.
    EXPECT_EQ (lensOrderToText ({ 5, 1, 0, 2, 3, 9 }), "haze lift heat iris flicker ");

    struct Case { const char* text; LensOrder expected; };
    // Known words come first, in order of first mention and whatever their case. Repeats and
    // unknown words drop out, and the lenses not named follow by index: 5 and 1 are followed by 0,
    // 2, 3, 4.
    const Case cases[] = {
        { "HAZE, lift", { 5, 1, 0, 2, 3, 4 } },
        { "", { 0, 1, 2, 3, 4, 5 } },
        { "heat heat", { 0, 1, 2, 3, 4, 5 } },
        { "trails,,haze junk", { 4, 5, 0, 1, 2, 3 } },
        { "haze trails flicker iris lift heat heat", { 5, 4, 3, 2, 1, 0 } },
        { "Iris\tFlicker", { 0, 1, 2, 3, 4, 5 } }, // a tab is no separator: one unknown word
        { "heatlift iris", { 2, 0, 1, 3, 4, 5 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lensOrderFromText (c.text), c.expected) << '"' << c.text << '"';

    // Whatever comes in, a permutation comes out.
    juce::Random random (42);

    for (int i = 0; i < 200; ++i)
    {
        juce::String text;
        // Zero to eight words, drawn from indices 0 to 7, so texts can hold repeats and nameless
        // lenses.
        for (int w = random.nextInt (9); --w >= 0;)
            text << lensName (random.nextInt (8)) << (random.nextBool() ? " " : ",");

        const auto order = lensOrderFromText (text);
        EXPECT_EQ (std::set<int> (order.begin(), order.end()).size(), 6u) << text;
        EXPECT_EQ (lensOrderFromText (lensOrderToText (order)), order);
    }
}

TEST (LensOrder, PackingKeepsFirstLensInTheLowestBits)
{
    EXPECT_EQ (packLensOrder (defaultLensOrder()), defaultPackedLensOrder);
    EXPECT_EQ (unpackLensOrder (0x543210), defaultLensOrder());
    // Place n takes the four bits from 4n up: the 5 in place 0 is the last hex digit of 0x432105.
    EXPECT_EQ (packLensOrder ({ 5, 0, 1, 2, 3, 4 }), 0x432105u);
    EXPECT_EQ (unpackLensOrder (0x9432105), (LensOrder { 5, 0, 1, 2, 3, 4 })) << "bits above the six fields are ignored";
    EXPECT_EQ (unpackLensOrder (0x54321F), (LensOrder { 5, 1, 2, 3, 4, 5 })) << "a field above 5 reads as haze";
    EXPECT_EQ (unpackLensOrder (0xFFFFFF), (LensOrder { 5, 5, 5, 5, 5, 5 }));
    EXPECT_EQ (lensName (6), "");
    EXPECT_EQ (lensName (-1), "");
}

TEST (LensOrder, MoveLensShiftsTheLensesBetween)
{
    struct Case { int lens, place; LensOrder expected; };
    // Places outside 0 to 5 are held at the nearest end, so 9 acts as 5 and -3 as 0. An unknown
    // lens leaves the order alone.
    const Case cases[] = {
        { 0, 5, { 1, 2, 3, 4, 5, 0 } },
        { 5, 0, { 5, 0, 1, 2, 3, 4 } },
        { 2, 2, { 0, 1, 2, 3, 4, 5 } },
        { 1, 9, { 0, 2, 3, 4, 5, 1 } },
        { 4, -3, { 4, 0, 1, 2, 3, 5 } },
        { 3, 1, { 0, 3, 1, 2, 4, 5 } },
        { 7, 0, { 0, 1, 2, 3, 4, 5 } },
        { -1, 0, { 0, 1, 2, 3, 4, 5 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (moveLens (defaultLensOrder(), c.lens, c.place), c.expected) << c.lens << " to " << c.place;

    std::atomic<std::uint32_t> packed { defaultPackedLensOrder };
    moveLens (packed, 0, 5);
    EXPECT_EQ (packed.load(), 0x054321u);
    moveLens (packed, 3, 2); // lens 3 already sits at place 2
    EXPECT_EQ (packed.load(), 0x054321u);
}

TEST (LensOrder, EveryPermutationIsReachableByMoves)
{
    std::set<LensOrder> seen { defaultLensOrder() };
    std::vector<LensOrder> frontier { defaultLensOrder() };

    while (! frontier.empty())
    {
        const auto order = frontier.back();
        frontier.pop_back();

        for (int lens = 0; lens < 6; ++lens)
            for (int place = 0; place < 6; ++place)
            {
                const auto next = moveLens (order, lens, place);
                ASSERT_EQ (std::set<int> (next.begin(), next.end()).size(), 6u);

                // Only an unseen order is queued, so none is expanded twice and the loop ends.
                if (seen.insert (next).second)
                    frontier.push_back (next);
            }
    }

    // Six lenses have 6! = 720 orders.
    EXPECT_EQ (seen.size(), 720u);
}
