/*
 * Records a loop's source, crop and slice boundaries, and compares another loop against them
 * exactly; both paths count slices through the same function.
 */
#include "playback/KeysCut.h"

#include <algorithm>

namespace dravo
{
KeysCut::KeysCut (const Loop& arranged)
    : valid (true),
      source (arranged.getCutSource()),
      cropStart (arranged.cutStart),
      cropEnd (arranged.cutEnd),
      sliced (! arranged.slices.starts.empty()),
      sliceCount (sliceCountOf (arranged)),
      fractions (arranged.slices.startFractions)
{
}

bool KeysCut::matches (const Loop& arranged) const noexcept
{
    // A default cut stops at valid, before the loop is read.
    return valid && source == arranged.getCutSource() && cropStart == arranged.cutStart && cropEnd == arranged.cutEnd
           && sliced == ! arranged.slices.starts.empty() && sliceCount == sliceCountOf (arranged)
           && fractions == arranged.slices.startFractions;
}

int KeysCut::sliceCountOf (const Loop& arranged) noexcept
{
    const auto& table = arranged.slices;

    if (table.starts.empty())
        return 1;

    // Without a source count, eight arranged sources give 8; the floor of 1 covers an empty list.
    return std::max (1, table.sourceSliceCount >= 1 ? (int) table.sourceSliceCount : (int) table.sources.size());
}
} // namespace dravo
