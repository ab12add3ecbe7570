#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** Scales and the names given to a key mask (bit n set: pitch class n, C = 0, is in the key).
    All functions are pure and touch only constant tables, so any thread may call them. */
namespace dravo
{
/** One scale: its name and its intervals above the root, ascending, ended by -1 when
    fewer than twelve. */
struct Scale
{
    const char* name;
    std::array<int, 12> intervals;
};

/** What a mask is called; root and scale are -1 when the name is not a key. */
struct KeyDescription
{
    juce::String name;
    int root = -1;
    int scale = -1;
};

/** "C", "C#", ... "B"; the pitch class is taken modulo 12, so negative ones work too. */
const char* noteName (int pitchClass);

/** The 18 scales, in the order naming searches them (minor first, chromatic last). */
const std::array<Scale, 18>& scaleTable();

/** The pitch classes of the scale played from root (taken modulo 12). */
std::uint16_t scaleMask (int root, const Scale& scale);

/** "A Minor", "D Maj7 Chord", or "Chromatic" alone. A scale index outside the table
    gives "Custom" with root and scale -1. */
KeyDescription keyName (int root, int scale);

/** Names a mask, trying the preferred root (and, at that root, the preferred scale) first,
    then every scale in table order with roots ascending. "No notes" for 0, "Custom" when
    no scale gives exactly the mask. Preferences out of range are ignored. */
KeyDescription describeKey (std::uint16_t mask, int preferredRoot, int preferredScale);

/** The name of describeKey (mask, -1, -1); root, when given, receives its root, or -1
    for "Chromatic", which has none. */
juce::String describeKeyMask (std::uint16_t mask, int* root = nullptr);

/** Semitones (-6 .. +5, a tritone goes down) that move a loop in the key of loopRoot (major
    or minor) into the key of the mask. The mask's root is the preferred root when the mask
    holds it, else the root of its name; its mode is minor when it has the minor third and not
    the major one, and the loop is read in its relative key when the modes differ. 0 for a
    loop without a key (root below 0), an empty mask, or a mask with no root (Custom,
    Chromatic). */
int shiftForKey (int loopRoot, bool loopMinor, std::uint16_t mask, int preferredRoot);

/** The key the tuner and Bloom pull to: in "Chord" MIDI mode the last chord's pitch classes
    once a chord was played, else the note parameters' mask. */
std::uint16_t keyMaskFor (bool chordMode, int chordMask, std::uint16_t noteMask);
} // namespace dravo
