/*
 * Checks the naming of pitch-class masks, the masks built from a root and a scale, and the
 * transposition that brings a loop into a key. Bit n stands for pitch class n counted from C, and
 * scales are given by their index in scaleTable(), so reordering that table breaks the numbers
 * expected here. Fixed tables pin single cases, while nested loops run through all twelve roots
 * and tie describeKey, scaleMask and keyName to one another. The tests share only the constant
 * masks and can run in any order.
 */
#include "base/MusicalKey.h"

#include <gtest/gtest.h>

namespace
{
// Sets one bit per pitch class, so order and duplicates do not matter. Values must be 0 to 15, as
// higher bits are lost in the cast. { 0, 4, 7 } gives 1 + 16 + 128 = 0x091.
std::uint16_t maskOf (std::initializer_list<int> pitchClasses)
{
    std::uint16_t mask = 0;
    for (const auto pitchClass : pitchClasses)
        mask = (std::uint16_t) (mask | (1u << pitchClass));
    return mask;
}

const std::uint16_t whiteKeys = maskOf ({ 0, 2, 4, 5, 7, 9, 11 });
constexpr std::uint16_t allTwelve = 0x0fff;
} // namespace

TEST (MusicalKey, DescribeKeyTable)
{
    struct Case { std::uint16_t mask; int preferredRoot; int preferredScale; const char* name; int root; int scale; };
    // A preference of -1 means none. The second case fixes the search order, scale by scale and
    // then root by root: going through the roots first would meet C Major (root 0, scale 1) before
    // A Minor (root 9, scale 0).
    const Case cases[] = {
        { whiteKeys, 9, 0, "A Minor", 9, 0 },
        { whiteKeys, -1, -1, "A Minor", 9, 0 },
        { whiteKeys, 0, -1, "C Major", 0, 1 },
        { whiteKeys, 2, -1, "D Dorian", 2, 2 },
        { allTwelve, -1, -1, "Chromatic", 0, 17 },
        { maskOf ({ 0 }), -1, -1, "C Root", 0, 15 },
        { maskOf ({ 0, 7 }), -1, -1, "C Fifths", 0, 14 },
        { maskOf ({ 0, 2, 7 }), -1, -1, "C Sus2", 0, 13 },
        { maskOf ({ 0, 1 }), -1, -1, "Custom", -1, -1 },
        { 0, -1, -1, "No notes", -1, -1 },
        { 0, 9, 0, "No notes", -1, -1 },

        // A preferred scale that does not give the mask: the first scale that does at that root.
        { whiteKeys, 0, 0, "C Major", 0, 1 },
        { whiteKeys, 7, 1, "G Mixolydian", 7, 4 },
        // A preferred root outside the mask's scales falls through to the whole search.
        { whiteKeys, 1, 0, "A Minor", 9, 0 },
        // Preferences out of range are ignored.
        { whiteKeys, 12, 1, "A Minor", 9, 0 },
        { whiteKeys, -5, 1, "A Minor", 9, 0 },
        { whiteKeys, 0, 18, "C Major", 0, 1 },
        { whiteKeys, 0, -2, "C Major", 0, 1 },
        // Bits above the twelve pitch classes never match a scale.
        { (std::uint16_t) (whiteKeys | 0x1000), 9, 0, "Custom", -1, -1 },
        { (std::uint16_t) (allTwelve | 0x8000), -1, -1, "Custom", -1, -1 },
        { 0xf000, -1, -1, "Custom", -1, -1 },
    };

    for (const auto& c : cases)
    {
        const auto d = dravo::describeKey (c.mask, c.preferredRoot, c.preferredScale);
        SCOPED_TRACE (juce::String::toHexString (c.mask) + " " + juce::String (c.preferredRoot) + " "
                      + juce::String (c.preferredScale));
        EXPECT_EQ (d.name, juce::String (c.name));
        EXPECT_EQ (d.root, c.root);
        EXPECT_EQ (d.scale, c.scale);
    }
}

TEST (MusicalKey, EveryScaleAtEveryRootNamesItsOwnMask)
{
    const auto& table = dravo::scaleTable();

    for (int scale = 0; scale < (int) table.size(); ++scale)
    {
        for (int root = 0; root < 12; ++root)
        {
            SCOPED_TRACE (juce::String (table[(size_t) scale].name) + " at " + juce::String (root));
            const auto mask = dravo::scaleMask (root, table[(size_t) scale]);
            ASSERT_NE (mask, 0);
            ASSERT_EQ (mask & 0xf000, 0);

            for (const auto preferredRoot : { -1, root })
            {
                const auto d = dravo::describeKey (mask, preferredRoot, -1);
                // This has to be an ASSERT: a scale of -1 would become a huge index in the next
                // line.
                ASSERT_TRUE (d.root >= 0 && d.root < 12 && d.scale >= 0 && d.scale < (int) table.size()) << d.name;
                // Masks are compared instead of root and scale because several pairs share one
                // mask: C Major's, asked for without a preference, comes back as A Minor.
                EXPECT_EQ (dravo::scaleMask (d.root, table[(size_t) d.scale]), mask) << d.name;
                EXPECT_EQ (d.name, dravo::keyName (d.root, d.scale).name);
            }

            // Asked for exactly this pair, it is what comes back.
            const auto exact = dravo::describeKey (mask, root, scale);
            EXPECT_EQ (exact.root, root);
            EXPECT_EQ (exact.scale, scale);
        }
    }
}

TEST (MusicalKey, ScaleMaskWrapsAroundTheOctave)
{
    const auto& table = dravo::scaleTable();
    EXPECT_EQ (dravo::scaleMask (9, table[0]), whiteKeys);
    // 11 + 4, 11 + 7 and 11 + 11 pass the octave and wrap to 3, 6 and 10.
    EXPECT_EQ (dravo::scaleMask (11, table[9]), maskOf ({ 11, 3, 6, 10 }));
    EXPECT_EQ (dravo::scaleMask (5, table[17]), allTwelve);
    // Roots outside 0..11 land on their pitch class rather than on stray bits.
    EXPECT_EQ (dravo::scaleMask (-3, table[0]), whiteKeys);
    // 21 and -3 both mean pitch class 9, but C++'s % leaves -3 negative, so the two directions
    // need separate checks.
    EXPECT_EQ (dravo::scaleMask (21, table[0]), whiteKeys);
}

TEST (MusicalKey, KeyNames)
{
    EXPECT_EQ (dravo::keyName (9, 0).name, "A Minor");
    EXPECT_EQ (dravo::keyName (2, 9).name, "D Maj7 Chord");
    EXPECT_EQ (dravo::keyName (10, 6).name, "A# Harmonic Minor");

    // The name carries no note, yet the root asked for is kept.
    const auto chromatic = dravo::keyName (4, 17);
    EXPECT_EQ (chromatic.name, "Chromatic");
    EXPECT_EQ (chromatic.root, 4);
    EXPECT_EQ (chromatic.scale, 17);

    // One below the valid indexes, the first one past them, and one far out. The root is expected
    // to become -1 too, although 0 was passed.
    for (const auto scale : { -1, 18, 1000 })
    {
        const auto outside = dravo::keyName (0, scale);
        EXPECT_EQ (outside.name, "Custom") << scale;
        EXPECT_EQ (outside.root, -1);
        EXPECT_EQ (outside.scale, -1);
    }

    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ (dravo::noteName (0), "C");
    EXPECT_STREQ (dravo::noteName (1), "C#");
    EXPECT_STREQ (dravo::noteName (11), "B");
    EXPECT_STREQ (dravo::noteName (12), "C");
    EXPECT_STREQ (dravo::noteName (-1), "B");
}

TEST (MusicalKey, DescribeKeyMaskRoots)
{
    struct Case { std::uint16_t mask; const char* name; int root; };
    // All twelve notes are expected to give no root here, while describeKey reports root 0 for the
    // same mask.
    const Case cases[] = {
        { whiteKeys, "A Minor", 9 },
        { maskOf ({ 2, 9 }), "D Fifths", 2 },
        { allTwelve, "Chromatic", -1 },
        { maskOf ({ 0, 1 }), "Custom", -1 },
        { 0, "No notes", -1 },
    };

    for (const auto& c : cases)
    {
        // 42 is never an expected root, so the cases with -1 prove that the output is written even
        // when there is no root.
        int root = 42;
        EXPECT_EQ (dravo::describeKeyMask (c.mask, &root), c.name);
        EXPECT_EQ (root, c.root) << c.name;
        EXPECT_EQ (dravo::describeKeyMask (c.mask), c.name);
    }
}

TEST (MusicalKey, ShiftForKeyTable)
{
    struct Case { const char* what; int loopRoot; bool loopMinor; std::uint16_t mask; int preferredRoot; int shift; };
    // The shift is in semitones. A loop whose mode differs from the key's goes to the relative
    // key: with A minor as the key, D major moves to C major, 0 - 2 = -2. G major would need -7,
    // which wraps to +5. With all twelve notes A counts as major, so an A minor loop goes to F#
    // minor, 6 - 9 = -3.
    const Case cases[] = {
        { "A minor to the white keys", 9, true, whiteKeys, 9, 0 },
        { "C major, A minor's relative", 0, false, whiteKeys, 9, 0 },
        { "D major", 2, false, whiteKeys, 9, -2 },
        { "G major", 7, false, whiteKeys, 9, 5 },
        { "F# major: a tritone goes down", 6, false, whiteKeys, 9, -6 },
        { "E minor", 4, true, whiteKeys, 9, 5 },
        { "C minor", 0, true, whiteKeys, 9, -3 },
        { "all twelve: A with its major third", 9, true, allTwelve, 9, -3 },
        { "all twelve without a preference: no root", 2, false, allTwelve, -1, 0 },
        { "Custom without the preferred root", 2, false, maskOf ({ 0, 1 }), 9, 0 },
        { "Custom holding the preferred root", 2, false, maskOf ({ 0, 1 }), 0, -2 },
        { "no key in the loop", -1, false, whiteKeys, 9, 0 },
        { "no notes", 2, false, 0, 9, 0 },
        { "the preferred root outside the mask: the mask's own root", 2, false, whiteKeys, 1, -2 },
        { "D major to C major", 2, false, whiteKeys, 0, -2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::shiftForKey (c.loopRoot, c.loopMinor, c.mask, c.preferredRoot), c.shift) << c.what;

    // Every loop key to every major and minor key lands within -6 .. +5.
    for (int root = 0; root < 12; ++root)
        for (int target = 0; target < 12; ++target)
            for (const auto scale : { 0, 1 })
            {
                const auto mask = dravo::scaleMask (target, dravo::scaleTable()[(size_t) scale]);
                // The loop gets the same mode as the target key, so it must land on the target
                // root itself and not on a relative.
                const auto shift = dravo::shiftForKey (root, scale == 0, mask, target);
                EXPECT_TRUE (shift >= -6 && shift <= 5);
                // Adding 12 before the second % handles negative sums: root 0 with shift -6 gives
                // -6, then 6.
                EXPECT_EQ (((root + shift) % 12 + 12) % 12, target);
            }
}

TEST (MusicalKey, TheChordIsTheKeyOnlyInChordModeOnceOneWasPlayed)
{
    // 0x091 holds C, E and G, a mask different from the white keys, so the result shows which
    // argument was taken.
    EXPECT_EQ (dravo::keyMaskFor (true, 0x091, whiteKeys), 0x091);
    EXPECT_EQ (dravo::keyMaskFor (true, 0, whiteKeys), whiteKeys);
    EXPECT_EQ (dravo::keyMaskFor (false, 0x091, whiteKeys), whiteKeys);
    EXPECT_EQ (dravo::keyMaskFor (true, 0x1091, whiteKeys), 0x091);   // bits above the octave mean nothing
    // Only a bit above the octave is set, so the chord is empty once that is dropped and the key's
    // own mask must be used.
    EXPECT_EQ (dravo::keyMaskFor (true, 0x1000, whiteKeys), whiteKeys);
}
