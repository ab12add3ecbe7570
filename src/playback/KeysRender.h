#pragma once

#include "playback/KeysCut.h"
#include "playback/KeySlice.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace dravo
{
/** One set of key slices, one entry (a slice or none) per slice index of the loop.

    Immutable once made: a change makes a new set (copy on write) whose untouched entries
    are the same slice objects. Published to the audio thread through one atomic pointer;
    the audio thread looks entries up without counting references.
*/
class KeysRender : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KeysRender>;

    /** A set without entries, of no cut. */
    KeysRender() = default;

    /** A set of slices cut as an arranged loop is cut. */
    KeysRender (std::vector<KeySlice::Ptr> entries, KeysCut cutOf);

    int size() const noexcept { return (int) slices.size(); }

    /** The slice at an index; null outside the set or for an empty entry. Any thread. */
    const KeySlice* getSlice (int index) const noexcept;

    /** The slices are of the arranged loop's cut: its keys may play them. Any thread;
        allocates nothing. */
    bool isCutOf (const Loop& arranged) const noexcept { return cut.matches (arranged); }

    /** A new set of n entries, of the given cut, holding this one's slices where both reach. */
    Ptr resized (int n, KeysCut cutOf) const;

    /** A new set with one entry replaced (by none when slice is null). */
    Ptr withSlice (int index, KeySlice::Ptr slice) const;

    /** The untouched slices of a source loop, for the BYPASS compare's key player: slice i of
        t = max (1, the arranged loop's source slice count) runs between boundaries a and b of
        the cropped loop (the arranged loop's start fractions where it has them, else i / t),
        mapped through the crop to the source's samples. Two channels (a mono source on both),
        no positions, never truncated. None when the source has no samples. */
    static Ptr cutRaw (const Loop& source, const Loop& arranged, double cropStart, double cropEnd);

private:
    const std::vector<KeySlice::Ptr> slices {};
    const KeysCut cut {};
};
} // namespace dravo
