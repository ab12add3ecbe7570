/*
 * Holds the tips shown for each part of the interface and looks them up by a text key. The table
 * is built once and never changed afterwards; hintsFor copies the entry it finds and, for a single
 * lens, adds the tips of the whole lens strip. Keys come from two sources: ids out of the
 * parameter table, and plain words written here for parts without a row of their own in this list.
 * A caller's key has to match one of them exactly, including upper and lower case, or it gets no
 * tips.
 */
#include "ui/frame/HintTable.h"

#include "core/ParameterTable.h"

#include <array>

namespace dravo
{
namespace
{
/** The lens keys, which also get the tips of the lens strip as a whole. */
const std::array<const char*, 6> lensKeys { "heat", "lift", "iris", "flicker", "trails", "haze" };
// Must stay the key of an entry in the table: hintsFor fetches it with at, which throws when the
// key is absent. It is deliberately not one of lensKeys, or the strip would get its own tips
// twice.
const char* const lensStripKey = "lenses";
} // namespace

// Returns a reference to the one shared table, which lives until the program ends, so callers may
// keep the reference. Being a std::map, it is ordered by key; walking through it does not follow
// the order in which the entries are written.
const std::map<juce::String, juce::StringArray>& hintTable()
{
    // Built on the first call, which C++ makes safe when several threads arrive together. Taking
    // keys from rowOf keeps them in step when a parameter's id changes, while the literal keys
    // have to be changed by hand wherever they are used. A key must appear once only: std::map
    // keeps the first of two equal keys and silently drops the other, so a literal must not equal
    // a parameter id used here. JUCE reads plain char literals as ASCII, so the texts must keep to
    // it. The tip about holding a key past its slice stands under three keys and needs editing in
    // each.
    static const std::map<juce::String, juce::StringArray> table {
        { rowOf (ParamId::stretch).id, { "All the way up, STRETCH freezes the sound under the orb.",
                                         "Freeze a chord, add SPRAY and set Orbit Sweep: a moving pad.",
                                         "PUNCH keeps drums sharp when STRETCH slows the loop down." } },
        { rowOf (ParamId::grain).id, { "Longer GRAIN keeps more of each hit as it was.",
                                       "GRAIN also sets how often SPRAY jumps." } },
        { rowOf (ParamId::spray).id, { "A little SPRAY keeps a frozen sound moving.",
                                       "Lots of SPRAY breaks the loop into a grainy cloud." } },
        { rowOf (ParamId::punch).id, { "PUNCH puts the loop's own hits back on the stretch.",
                                       "Turn PUNCH down for a softer, smeared stretch." } },
        { rowOf (ParamId::resync).id, { "FREE lets a stretched loop play all the way through.",
                                        "A short RESYNC keeps a stretched loop on the beat.",
                                        "Orbit moves the orb a step each time the loop resyncs." } },
        { rowOf (ParamId::stutterLoop).id, { "LOOP 50 % plays the first half of each slice twice.",
                                             "Select slices first to give only them the stutter.",
                                             "The Stagger presets step LOOP across the slices." } },
        { rowOf (ParamId::stutterRamp).id, { "RAMP to the right: repeats that slow into the slice.",
                                             "RAMP to the left: the slice speeds into the next one." } },
        { rowOf (ParamId::stutterPos).id, { "POS shortens the slices, so the loop comes round sooner.",
                                            "POS 100 % and MUTE on the last of 8 slices make 7/8." } },
        { "post", { "POST rolls the lenses' echoes along with the loop.",
                    "PRE rolls the loop first, then the lenses play on." } },
        { rowOf (ParamId::tune).id, { "FILTER is the most natural way into your key.",
                                      "TUNE 100 % on FILTER keeps only your key's notes." } },
        { rowOf (ParamId::tuneMode).id, { "PULL moves notes, SNAP lands them, FILTER fades the rest.",
                                          "Pick a chord as your key and FILTER plays only its notes." } },
        { rowOf (ParamId::shift).id, { "Auto Shift moves the loop by the smallest step.",
                                       "Turning SHIFT by hand switches Auto Shift off." } },
        { rowOf (ParamId::glide).id, { "A slow GLIDE keeps vibrato and slides in PULL.",
                                       "In FILTER, GLIDE is how fast notes fade on a key change." } },
        { rowOf (ParamId::envAttack).id, { "ATK softens the start of every key you play.",
                                           "With REL up, hold a key past its slice to freeze its end." } },
        { rowOf (ParamId::envRelease).id, { "REL lets a key fade out after you let go.",
                                            "With REL up, hold a key past its slice to freeze its end." } },
        { "env", { "Drag the curve's nodes sideways for ATK and REL.",
                   "With REL up, hold a key past its slice to freeze its end." } },
        { "bloom", { "BLOOM glows from the loop's own sound, under it.",
                     "Open BLOOM's card to choose which band of the loop glows.",
                     "Click BLOOM to light it; drag it up or down for how much." } },
        { "heat", { "HEAT to the left is warm; to the right it gets edgy.",
                    "A little HEAT before HAZE thickens the space." } },
        { "lift", { "LIFT brings up tails and room without getting louder.",
                    "LIFT's Bias to the left tames the peaks instead." } },
        { "iris", { "IRIS left darkens, right thins the sound.",
                    "Give IRIS some MOTION on its card for filter sweeps." } },
        { "flicker", { "FLICKER gates the sound in time with the song.",
                       "Try FLICKER at 1/16 with Invert for a chopped feel." } },
        { "trails", { "TRAILS before HAZE echoes into the space.",
                      "Drag TRAILS after HAZE and the space itself echoes." } },
        { "haze", { "A little HAZE glues the slices together.",
                    "Drag HAZE before FLICKER and the gate chops the space too." } },
        { "lenses", { "Click a lens to light it; drag it up or down for how much.",
                      "Drag a lens sideways: the order changes the sound.",
                      "Right-click a lens to padlock it against REFRACT.",
                      "Click a lens's name for its card and MOTION." } },
        { "bands", { "Move one layer a 16th later for an instant swing.",
                     "SOUND splits by kind of sound; REROLL tries another.",
                     "TIME RND gives every layer a new place in time." } },
        { "field", { "Set a lap length and the FX FIELD point moves by itself.",
                     "SPREAD gives each slice its own blend of the lenses.",
                     "Double-click the point to bring it back to the middle." } },
        { "play", { "Your DAW's play doesn't start Karvele: use PLAY or keys.",
                    "Drag the orb to start the loop from somewhere else." } },
        { "loop", { "Click the loop to type its tempo, tap it, or read it as half or double.",
                    "Drop another file on the player to swap the loop." } },
        { rowOf (ParamId::fit).id, { "FIT keeps the loop on the song's tempo as it changes." } },
        { "key", { "Auto Shift moves the loop the smallest step into your key.",
                   "SET THE KEY: hold a chord to change the key as you play." } },
        { rowOf (ParamId::slices).id, { "Double-click a slice to reverse it.",
                                        "Right-click the wave to cut a slice by hand.",
                                        "Shift-click a run of slices; the strip edits them all." } },
        { "strip", { "Pale LOOP, POS and RAMP pills follow the STUTTER knobs.",
                     "PITCH up also makes a slice shorter, as on a sampler." } },
        { "crop", { "Drag the flags in, then CROP: that part becomes the loop.",
                    "UNCROP brings the whole file back." } },
        { "order", { "Drag a cell in the play order to move a slice.",
                     "The same SCRAMBLE position always gives the same order." } },
        { rowOf (ParamId::direction).id, { "Stop freezes the sound wherever the orb is.",
                                           "Orbit Sweep moves the orb once round the loop per lap." } },
        { "presets", { "Presets play on whatever loop is loaded.",
                       "A dot after the name means you've changed the preset." } },
        { "refract", { "Padlock what you like before you click the die again.",
                       "Shift-click the die for a wilder variation." } },
        { rowOf (ParamId::bypass).id, { "BYPASS plays the original loop so you can compare." } },
        { "export", { "Exports start with the tail in place, so they loop.",
                      "Drag the EXPORT tile straight into your DAW." } },
        { rowOf (ParamId::mix).id, { "MIX blends BLOOM and the lenses against the loop." } },
        { rowOf (ParamId::output).id, { "Double-click OUTPUT for 0 dB." } },
    };

    return table;
}

// Gives the tips for one key, the most specific first. "heat" yields its own two and then the
// strip's four, six in all; "lenses" yields just the four; an unknown key yields an empty array,
// so a caller must check before picking one.
juce::StringArray hintsFor (const juce::String& key)
{
    const auto& table = hintTable();
    // find rather than operator[], which would insert an empty entry for an unknown key and does
    // not compile on a const map.
    const auto found = table.find (key);

    // This comes before the lens check, so a lens key without an entry of its own would get
    // nothing, not even the strip's tips. A new lens therefore needs both a table entry and a
    // place in lensKeys.
    if (found == table.end())
        return {};

    // A copy, because the strip's tips are appended to it; the shared table has to stay as it is,
    // or the list would grow with each call.
    auto tips = found->second;

    // The comparison is by text, not by pointer, since key is a juce::String. The loop runs on
    // after a match, which adds nothing more as long as the names in lensKeys differ; a name
    // listed twice would add the strip's tips twice.
    for (const auto* lens : lensKeys)
        if (key == lens)
            tips.addArray (table.at (lensStripKey));

    return tips;
}
} // namespace dravo
