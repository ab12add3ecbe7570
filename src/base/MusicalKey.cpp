/*
 * Turns sets of pitch classes into key names, and key names into transpositions, using twelve-bit
 * masks compared for equality. A constant table of intervals is the one source: each candidate
 * scale is expanded to a mask at a given root, and the first equal mask supplies the name. The
 * transposition takes its target root from that same search when the preferred root is not in the
 * mask. Nothing is kept between calls but constant tables.
 */
#include "base/MusicalKey.h"

namespace dravo
{
namespace
{
constexpr int scaleCount = 18;
// Must stay the index of the "Chromatic" row in scaleTable(), since naming and root reporting
// single that row out by this number.
constexpr int chromaticScale = 17;

bool isPitchClass (int value)  { return value >= 0 && value < 12; }
bool isScaleIndex (int value)  { return value >= 0 && value < scaleCount; }
} // namespace

const char* noteName (int pitchClass)
{
    static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // C++ remainders keep the sign, hence the second step: -1 gives -1, then 11, so "B".
    return names[((pitchClass % 12) + 12) % 12];
}

const std::array<Scale, 18>& scaleTable()
{
    // Row order is behaviour: indices are handed out in KeyDescription, and the earlier row wins
    // when two scales share a mask.
    static const std::array<Scale, scaleCount> table {{
        { "Minor",            { 0, 2, 3, 5, 7, 8, 10, -1 } },
        { "Major",            { 0, 2, 4, 5, 7, 9, 11, -1 } },
        { "Dorian",           { 0, 2, 3, 5, 7, 9, 10, -1 } },
        { "Lydian",           { 0, 2, 4, 6, 7, 9, 11, -1 } },
        { "Mixolydian",       { 0, 2, 4, 5, 7, 9, 10, -1 } },
        { "Phrygian",         { 0, 1, 3, 5, 7, 8, 10, -1 } },
        { "Harmonic Minor",   { 0, 2, 3, 5, 7, 8, 11, -1 } },
        { "Pentatonic Minor", { 0, 3, 5, 7, 10, -1 } },
        { "Pentatonic Major", { 0, 2, 4, 7, 9, -1 } },
        { "Maj7 Chord",       { 0, 4, 7, 11, -1 } },
        { "Min7 Chord",       { 0, 3, 7, 10, -1 } },
        { "Min9 Chord",       { 0, 2, 3, 7, 10, -1 } },
        { "Add9 Chord",       { 0, 2, 4, 7, -1 } },
        { "Sus2",             { 0, 2, 7, -1 } },
        { "Fifths",           { 0, 7, -1 } },
        { "Root",             { 0, -1 } },
        { "Whole Tone",       { 0, 2, 4, 6, 8, 10, -1 } },
        { "Chromatic",        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    }};
    return table;
}

std::uint16_t scaleMask (int root, const Scale& scale)
{
    const auto start = ((root % 12) + 12) % 12;
    std::uint16_t mask = 0;

    for (const auto interval : scale.intervals)
    {
        // Must stop before the shift: the -1 would otherwise set a wrong bit, or shift by a
        // negative count from root 0.
        if (interval < 0)
            break;
        mask = (std::uint16_t) (mask | (1u << ((start + interval) % 12)));
    }

    return mask;
}

KeyDescription keyName (int root, int scale)
{
    if (! isScaleIndex (scale))
        return { "Custom", -1, -1 };

    if (scale == chromaticScale)
        return { "Chromatic", root, scale };

    return { juce::String (noteName (root)) + " " + scaleTable()[(size_t) scale].name, root, scale };
}

KeyDescription describeKey (std::uint16_t mask, int preferredRoot, int preferredScale)
{
    if (mask == 0)
        return { "No notes", -1, -1 };

    const auto& table = scaleTable();

    if (isPitchClass (preferredRoot))
    {
        // The preferred scale goes first because the loop below would return the earliest equal
        // row at this root.
        if (isScaleIndex (preferredScale) && scaleMask (preferredRoot, table[(size_t) preferredScale]) == mask)
            return keyName (preferredRoot, preferredScale);

        for (int scale = 0; scale < scaleCount; ++scale)
            if (scaleMask (preferredRoot, table[(size_t) scale]) == mask)
                return keyName (preferredRoot, scale);
    }

    // Scale order decides before root order, so the white keys read as A Minor, not C Major.
    for (int scale = 0; scale < scaleCount; ++scale)
        for (int root = 0; root < 12; ++root)
            if (scaleMask (root, table[(size_t) scale]) == mask)
                return keyName (root, scale);

    return { "Custom", -1, -1 };
}

juce::String describeKeyMask (std::uint16_t mask, int* root)
{
    const auto description = describeKey (mask, -1, -1);

    // All twelve roots give the full mask, so the root 0 the search stops at means nothing.
    if (root != nullptr)
        *root = description.scale == chromaticScale ? -1 : description.root;

    return description.name;
}

int shiftForKey (int loopRoot, bool loopMinor, std::uint16_t mask, int preferredRoot)
{
    if (loopRoot < 0 || mask == 0)
        return 0;

    const auto has = [mask] (int pitchClass) { return (mask & (1u << (pitchClass % 12))) != 0; };

    auto root = -1;
    // The range check comes first, as has() would shift by a negative count for -1.
    if (isPitchClass (preferredRoot) && has (preferredRoot))
        root = preferredRoot;
    else
        describeKeyMask (mask, &root);

    if (root < 0)
        return 0;

    // A mask with neither third, such as "Fifths", counts as major.
    const bool targetMinor = has (root + 3) && ! has (root + 4);

    // A major loop meets a minor key through its relative minor, and the other way round.
    auto reference = loopRoot % 12;
    if (! loopMinor && targetMinor)
        reference = (reference + 9) % 12;
    else if (loopMinor && ! targetMinor)
        reference = (reference + 3) % 12;

    // C major (0) into E minor (4): reference becomes 9, up is 7, and the result is -5.
    const auto up = ((root - reference) % 12 + 12) % 12;
    return up < 6 ? up : up - 12;
}

std::uint16_t keyMaskFor (bool chordMode, int chordMask, std::uint16_t noteMask)
{
    const auto chord = static_cast<std::uint16_t> (chordMask & 0xfff);
    return chordMode && chord != 0 ? chord : noteMask;
}
} // namespace dravo
