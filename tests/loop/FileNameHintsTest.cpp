#include "loop/FileNameHints.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
TEST (FileNameHints, TempoFromNameTable)
{
    struct Case { const char* name; double seconds; double bpm; double beats; };
    const Case cases[] = {
        { "Drums 120bpm", 4.0, 120.0, 0.0 },
        { "drums_120_bpm", 4.0, 120.0, 0.0 },
        { "bpm-128 loop", 4.0, 128.0, 0.0 },
        { "Keys 92.5 BPM", 4.0, 92.5, 0.0 },            // a point is fine next to "bpm"
        { "999bpm", 4.0, 0.0, 0.0 },                     // out of range, and not a bar count or free number
        { "Pad_4bars_140", 6.857, 0.0, 16.0 },           // the bar count wins over the free number
        { "Pad 2 bars", 4.0, 0.0, 8.0 },
        { "65 bars", 60.0, 0.0, 0.0 },                   // more bars than allowed: not a bar count
        { "Pad 1 bar", 10.0, 0.0, 0.0 },                 // one bar in 10 s is 24 BPM
        { "Groove 95", 10.105, 95.0, 0.0 },              // 4.000 bars
        { "Groove 95", 10.5, 0.0, 0.0 },                 // not whole bars
        { "Groove 95", 0.0, 0.0, 0.0 },
        { "Groove95", 10.105, 0.0, 0.0 },                // a letter next to it: not free
        { "Take 2", 4.0, 0.0, 0.0 },
        { "Groove 95.5", 10.0, 0.0, 0.0 },               // a number with a point only counts next to "bpm"
        { "Loop 100 120", 8.0, 120.0, 0.0 },             // 4.0 bars beats 3.33 bars
        { "Loop 120 90 x", 8.0, 120.0, 0.0 },            // 4 bars exactly (90 gives 3 exactly: the first wins)
        { "", 4.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto hint = tempoFromName (c.name, c.seconds);
        EXPECT_NEAR (hint.bpm, c.bpm, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ (hint.beats, c.beats) << c.name;
        EXPECT_EQ (hint.source, hint.hasTempo() ? TempoSource::FileName : TempoSource::Length) << c.name;
    }
}

TEST (FileNameHints, KeyFromNameTable)
{
    struct Case { const char* name; int root; bool minor; };   // root -1: no key
    const Case cases[] = {
        { "Bass_Am_120", 9, true },
        { "loop dm", -1, false },                 // lower-case note with a bare m
        { "Loop Dm", 2, true },
        { "F# minor", 6, true },
        { "f sharp min", 6, true },
        { "E flat major", 3, false },
        { "Ebm", 3, true },
        { "Ebmaj", 3, false },
        { "Eb major", -1, false },
        { "Cmaj7", 0, false },
        { "cmajor", 0, false },
        { "badger", -1, false },
        { "C# m", -1, false },                    // a bare m is not taken after a separator
        { "c#m", 1, true },                       // an accidental allows the bare m
        { "Pad in G minor 90bpm", 7, true },
        { "Lead_Bb_min", -1, false },             // like "Eb major": the flat b needs its mode word directly after it
        { "Lead_Bbmin", 10, true },
        { "B" "\xe2\x99\xad" "m", 10, true },     // flat sign
        { "F" "\xe2\x99\xaf" " major", 6, false },// sharp sign
        { "CM", -1, false },                      // the bare m must be lower case
        { "Gmajorette", -1, false },
        { "", -1, false },
    };

    for (const auto& c : cases)
    {
        int root = -1;
        bool minor = false;
        const auto found = keyFromName (juce::String::fromUTF8 (c.name), root, minor);
        EXPECT_EQ (found, c.root >= 0) << c.name;

        if (found && c.root >= 0)
        {
            EXPECT_EQ (root, c.root) << c.name;
            EXPECT_EQ (minor, c.minor) << c.name;
        }
    }
}

TEST (FileNameHints, CharacterTestsAreFalseOutsideTheText)
{
    const std::u32string t = U"a_1";
    EXPECT_TRUE (isLetterAt (t, 0));
    EXPECT_TRUE (isSeparatorAt (t, 1));
    EXPECT_TRUE (isDigitAt (t, 2));
    EXPECT_TRUE (isAlnumAt (t, 2));

    for (long long pos : { -1LL, 3LL, 1000LL })
    {
        EXPECT_FALSE (isLetterAt (t, pos));
        EXPECT_FALSE (isSeparatorAt (t, pos));
        EXPECT_FALSE (isDigitAt (t, pos));
        EXPECT_FALSE (isAlnumAt (t, pos));
    }
}
} // namespace
} // namespace dravo
