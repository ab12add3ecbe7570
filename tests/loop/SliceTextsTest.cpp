/*
 * Pins down the texts that carry per-slice settings and the shuffle that scrambles slices. The
 * text tests feed tables of good and broken input to the parsing and mending functions and compare
 * the results with written-out answers. The shuffle tests hold scrambledOrder against
 * referenceScramble, which takes its draws from ReferenceGenerator. Both must consume the same
 * random numbers in the same order, or their results drift apart.
 */
#include "loop/SliceTexts.h"
#include "loop/StutterLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <set>

using dravo::SliceList;
using dravo::StutterLists;
using dravo::StutterSettings;

namespace
{
/** The documented 48-bit generator written out on its own, so the shuffle is checked
    against the formula and not against the library that implements it. */
struct ReferenceGenerator
{
    explicit ReferenceGenerator (std::int64_t seed) : state ((std::uint64_t) seed) {}

    std::uint32_t next32()
    {
        // The product can pass 64 bits, but unsigned arithmetic wraps modulo 2^64, so the low 48
        // bits that the mask keeps stay correct.
        state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1);
        return (std::uint32_t) (state >> 16);
    }

    float nextFloat()
    {
        // A float holds 24 significant bits, so draws close to 2^32 round up to it: 4294967295
        // gives exactly 1.0. The next line pulls that below 1, so an amount of 1.0 exceeds every
        // draw.
        const auto f = (float) next32() / 4294967296.0f;
        return f == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : f;
    }

    std::uint64_t state;
};

struct ReferenceShuffle
{
    std::vector<int> order;
    std::set<int> swappedPositions;
};

ReferenceShuffle referenceScramble (int n, float amount)
{
    ReferenceShuffle result;
    for (int i = 0; i < n; ++i)
        result.order.push_back (i);

    ReferenceGenerator generator (1551514398 + n);

    for (int p = n - 1; p >= 1; --p)
    {
        // Both numbers are drawn even when no swap follows, which keeps the draws for each p the
        // same at any amount. Drawing r only inside the if would shift all draws after a skipped
        // swap.
        const auto f = generator.nextFloat();
        const auto r = generator.next32();

        if (amount > f)
        {
            // Scales r to a partner from 0 to p - 1, never p itself: p = 3 with r = 2147483648
            // gives 1. The 64-bit cast keeps the product from overflowing before the shift.
            std::swap (result.order[(size_t) p], result.order[(size_t) (((std::uint64_t) p * r) >> 32)]);
            result.swappedPositions.insert (p);
        }
    }

    return result;
}

bool isPermutation (std::vector<int> order)
{
    std::sort (order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != (int) i)
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST (SliceTexts, StutterTextFormatsAllSixKeysInOrder)
{
    EXPECT_EQ (StutterLists().format(), "chopOff=;loop=;pos=;ramp=;fieldX=;fieldY=");

    StutterLists lists;
    lists[SliceList::chopOff] = "0,100";
    lists[SliceList::ramp] = "-40";
    lists[SliceList::fieldY] = "3.5,97";
    EXPECT_EQ (lists.format(), "chopOff=0,100;loop=;pos=;ramp=-40;fieldX=;fieldY=3.5,97");
    EXPECT_EQ (StutterLists::parse (lists.format()), lists);
}

TEST (SliceTexts, StutterTextParsing)
{
    struct Case
    {
        const char* text;
        std::array<const char*, 6> expected;   // chopOff, loop, pos, ramp, fieldX, fieldY
    };

    // Keys are trimmed and matched by exact case, only the first = splits a pair, and a repeated
    // key keeps its last value. Numbers are not checked at this stage: nan passes through as text.
    const Case cases[] {
        { "loop=50;foo=1", { "", "50", "", "", "", "" } },
        { " loop = 50 ", { "", "50", "", "", "", "" } },
        { "Loop=50;LOOP=2", { "", "", "", "", "", "" } },
        { "loop", { "", "", "", "", "", "" } },
        { "loop=1=2", { "", "1=2", "", "", "", "" } },
        { "pos=10;pos=20", { "", "", "20", "", "", "" } },
        { "ramp=nan;chopOff= 100 ,0 ", { "100 ,0", "", "", "nan", "", "" } },
        { ";;=5;fieldX=6,94;fieldY=94,6;", { "", "", "", "", "6,94", "94,6" } },
        { "chopOff=0,100;loop=25.5;pos=10;ramp=-100;fieldX=3;fieldY=97",
          { "0,100", "25.5", "10", "-100", "3", "97" } },
        { "", { "", "", "", "", "", "" } },
    };

    for (auto& c : cases)
    {
        const auto lists = StutterLists::parse (c.text);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ (lists.texts[i], juce::String (c.expected[i])) << c.text << " key " << i;
    }
}

TEST (SliceTexts, SliceCountCodes)
{
    // Choices 1 to 4 double from 4 to 32. Indexes outside 0 to 6 get the code of the nearest end.
    const std::pair<int, int> cases[] { { INT_MIN, 0 }, { -1, 0 }, { 0, 0 }, { 1, 4 }, { 2, 8 }, { 3, 16 },
                                        { 4, 32 }, { 5, -1 }, { 6, -2 }, { 7, -2 }, { INT_MAX, -2 } };

    for (auto [index, code] : cases)
        EXPECT_EQ (dravo::sliceCountForChoice (index), code) << index;
}

TEST (SliceTexts, ListsReadNonFiniteAsZeroAndMissingEntriesAsZero)
{
    // The empty entry between two commas takes no place, so six written entries give five values
    // and -3.5 lands at index 4.
    EXPECT_EQ (dravo::readSliceList ("nan,inf,-inf,2,,-3.5"), (std::vector<double> { 0, 0, 0, 2, -3.5 }));
    EXPECT_TRUE (dravo::readSliceList ("").empty());

    EXPECT_EQ (dravo::sliceListEntry ("1,2", -1), 0.0);
    EXPECT_EQ (dravo::sliceListEntry ("1,2", 2), 0.0);
    EXPECT_EQ (dravo::sliceListEntry ("1,2", INT_MAX), 0.0);
    EXPECT_EQ (dravo::sliceListEntry ("1,nan", 1), 0.0);
    EXPECT_EQ (dravo::sliceListEntry ("1,2", 1), 2.0);
}

TEST (SliceTexts, MarksReadOnlyKnownCharacters)
{
    // Index 4 holds the unknown q and index 5 lies past the end; both read as a dot.
    const juce::String marks ("r.mxq");
    const juce::juce_wchar expected[] { 'r', '.', 'm', 'x', '.', '.' };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (dravo::sliceMark (marks, i), expected[i]) << i;

    EXPECT_EQ (dravo::sliceMark (marks, -1), '.');
}

TEST (SliceTexts, TextsFromOutsideAreKeptWhenSafeAndMendedWhenNot)
{
    struct Case
    {
        juce::String text, safe;
    };

    const auto longMarks = juce::String::repeatedString ("r", 70);
    // An unknown character turns into a dot instead of being removed, so later marks stay on their
    // slices. Case matters, hence X is lost, and the text is cut at 64 characters.
    const Case marks[] { { "", "" }, { "..r.mx", "..r.mx" }, { "r?m\nX", "r.m.." }, { longMarks, longMarks.substring (0, 64) } };
    for (const auto& c : marks)
        EXPECT_EQ (dravo::safeMarks (c.text), c.safe) << c.text;

    // Counting 64 down to 0 gives a proper permutation that is not the plain order, so only its
    // length of 65 gets it rejected.
    juce::StringArray sixtyFive;
    for (int i = 64; i >= 0; --i)
        sixtyFive.add (juce::String (i));

    // An order is kept letter for letter or dropped whole: 3,3,3,-7 repeats, 0,2 has a gap and 1,2
    // lacks 0. The plain order 0,1,2 also becomes empty, since it rearranges nothing.
    const Case orders[] { { "", "" }, { "0,1,2", "" }, { "2,0,1", "2,0,1" }, { " 1 , 0 ", " 1 , 0 " }, { "1,,0", "1,,0" },
                          { "3,3,3,-7", "" }, { "0,2", "" }, { "1,2", "" }, { "-1,0", "" },
                          { sixtyFive.joinIntoString (","), "" } };
    for (const auto& c : orders)
        EXPECT_EQ (dravo::safeOrder (c.text), c.safe) << c.text;

    // Out-of-range numbers cause a rewrite, as with 1e30 and -99, which are clamped to 12 and -12.
    // Entries such as abc and nan leave the text as it was.
    const Case pitches[] { { "", "" }, { "0,-12,12,3", "0,-12,12,3" }, { "1,,abc,2", "1,,abc,2" }, { "1e30,2,-99", "12,2,-12" },
                           { "nan,5", "nan,5" } };
    for (const auto& c : pitches)
        EXPECT_EQ (dravo::safeSliceList (c.text, dravo::slicePitchRange), c.safe) << c.text;

    // The mended text is also rounded: -3.26 becomes -3.3 while its neighbours are clamped to -24
    // and 6. The loop list below is in range and keeps both decimals of 33.33.
    EXPECT_EQ (dravo::safeSliceList ("-3.26,-40,7", dravo::sliceLevelRange), "-3.3,-24,6");
    EXPECT_EQ (dravo::safeSliceList ("12.5,33.33", dravo::sliceListRange (dravo::SliceList::loop)), "12.5,33.33");
    EXPECT_EQ (dravo::safeSliceList ("-150,50", dravo::sliceListRange (dravo::SliceList::ramp)), "-100,50");
    EXPECT_EQ (dravo::safeSliceList ("1e9", dravo::sliceListRange (dravo::SliceList::fieldX)), "97");

    // A list longer than a loop has slices keeps its first entries.
    const auto seventy = juce::String::repeatedString ("1,", 70);
    EXPECT_EQ (dravo::readSliceList (dravo::safeSliceList (seventy, dravo::slicePitchRange)).size(), (size_t) 64);
}

TEST (SliceTexts, HandCutTexts)
{
    // Nine decimals are written, so the exact round trip holds for cuts that need no more than
    // nine, as these do.
    const std::vector<double> cuts { 0.125, 0.5, 0.123456789 };
    EXPECT_EQ (dravo::formatHandCuts (cuts), "0.125000000,0.500000000,0.123456789");
    EXPECT_EQ (dravo::parseHandCuts (dravo::formatHandCuts (cuts)), cuts);
    EXPECT_EQ (dravo::formatHandCuts ({}), "");

    // Saved texts may hold anything: only usable cuts survive, in their stored order.
    EXPECT_EQ (dravo::parseHandCuts ("nan,0.7,inf,-0.5,0,1,1.5,0.2"), (std::vector<double> { 0.7, 0.2 }));

    // Repeated cuts are not merged, so a thousand equal ones run into the cap.
    juce::StringArray many;
    for (int i = 0; i < 1000; ++i)
        many.add ("0.5");

    EXPECT_EQ ((int) dravo::parseHandCuts (many.joinIntoString (",")).size(), dravo::maxHandCuts);
}

TEST (SliceTexts, EffectiveStutterOfASlice)
{
    // Knobs are fractions and list entries are percentages, so a ramp entry of -40 replaces the
    // knob's 0.3 with -0.4.
    const StutterSettings knobs { 0.25f, 0.1f, 0.3f };

    struct Case
    {
        const char* chopOff;
        const char* loop;
        const char* pos;
        const char* ramp;
        int slice;
        StutterSettings expected;
    };

    const Case cases[] {
        { "", "", "", "", 0, knobs },                                   // no overrides: the knobs
        { "0,100", "50,50", "", "", 1, {} },                            // chop off: no stutter at all
        { "0,0.4", "", "", "", 1, knobs },                              // 0.004 is not off
        { "", "0,50", "", "", 0, knobs },                               // entry 0 means the knob
        { "", "0,50", "", "", 1, { 0.5f, 0.1f, 0.3f } },
        { "", "250", "300", "-250", 0, { 1.0f, 1.0f, -1.0f } },         // overrides are bounded
        { "", "", "", "-40", 0, { 0.25f, 0.1f, -0.4f } },
        { "nan", "nan", "inf", "nan", 0, knobs },                       // bad numbers read as 0
        { "", "50", "", "", -1, knobs },
    };

    for (auto& c : cases)
    {
        const auto st = dravo::sliceStutterSettings (knobs, c.chopOff, c.loop, c.pos, c.ramp, c.slice);
        EXPECT_FLOAT_EQ (st.loop, c.expected.loop) << c.chopOff << "|" << c.loop << "|" << c.pos << "|" << c.ramp;
        EXPECT_FLOAT_EQ (st.pos, c.expected.pos) << c.chopOff << "|" << c.loop << "|" << c.pos << "|" << c.ramp;
        EXPECT_FLOAT_EQ (st.ramp, c.expected.ramp) << c.chopOff << "|" << c.loop << "|" << c.pos << "|" << c.ramp;
    }
}

//==============================================================================
TEST (SliceScramble, FollowsTheDocumentedGeneratorAndDrawOrder)
{
    for (int n : { 1, 2, 3, 4, 7, 16, 33, 64 })
        for (float amount : { 0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f })
            EXPECT_EQ (dravo::scrambledOrder (n, amount), referenceScramble (n, amount).order)
                << "n " << n << " amount " << amount;

    // Pinned once, so a change of generator or draw order cannot slip through.
    EXPECT_EQ (dravo::formatOrder (dravo::scrambledOrder (4, 1.0f)), "3,0,1,2");
    // For p from 7 down to 1 the partners are 5, 4, 4, 3, 0, 1 and 0; making those swaps on 0 to 7
    // gives this text.
    EXPECT_EQ (dravo::formatOrder (dravo::scrambledOrder (8, 1.0f)), "2,7,1,0,3,6,4,5");
}

TEST (SliceScramble, OrdersArePermutationsAndRepeatable)
{
    for (int n = 0; n <= dravo::maxSourceSlices; ++n)
    {
        EXPECT_EQ (dravo::scrambledOrder (n, 0.0f), referenceScramble (n, 0.0f).order) << n;   // identity

        for (float amount : { 0.0f, 0.2f, 0.5f, 0.8f, 1.0f })
        {
            const auto order = dravo::scrambledOrder (n, amount);
            EXPECT_EQ ((int) order.size(), n);
            EXPECT_TRUE (isPermutation (order)) << n << " " << amount;
            EXPECT_EQ (order, dravo::scrambledOrder (n, amount));
        }

        // At full amount every position swaps and no slice keeps its place.
        const auto full = dravo::scrambledOrder (n, 1.0f);
        // Partners lie strictly below p, so the swaps join all positions into one cycle and none
        // maps to itself. A single slice has nowhere to go, hence n >= 2.
        for (int i = 0; i < n && n >= 2; ++i)
            EXPECT_NE (full[(size_t) i], i) << "n " << n;
    }
}

TEST (SliceScramble, LargerAmountsKeepTheSwapsOfSmallerOnes)
{
    for (int n : { 4, 8, 32, 64 })
    {
        auto previous = referenceScramble (n, 0.0f).swappedPositions;

        for (float amount = 0.05f; amount <= 1.0f; amount += 0.05f)
        {
            // A position with draw 0.3 swaps at 0.35 and at every larger amount, because its draw
            // does not depend on the amount. Raising the amount therefore adds swaps and withdraws
            // none. std::includes needs sorted ranges, which std::set provides.
            const auto swaps = referenceScramble (n, amount).swappedPositions;
            EXPECT_TRUE (std::includes (swaps.begin(), swaps.end(), previous.begin(), previous.end()));
            previous = swaps;
        }
    }
}

TEST (SliceScramble, BadAmountsAndCounts)
{
    EXPECT_TRUE (dravo::scrambledOrder (0, 1.0f).empty());
    EXPECT_TRUE (dravo::scrambledOrder (-5, 1.0f).empty());
    // NaN counts as 0, and an amount outside 0 to 1 acts as the nearest end: -3 as 0 and 7 as 1.
    EXPECT_EQ (dravo::scrambledOrder (5, std::numeric_limits<float>::quiet_NaN()), dravo::scrambledOrder (5, 0.0f));
    EXPECT_EQ (dravo::scrambledOrder (5, -3.0f), dravo::scrambledOrder (5, 0.0f));
    EXPECT_EQ (dravo::scrambledOrder (5, 7.0f), dravo::scrambledOrder (5, 1.0f));
}
