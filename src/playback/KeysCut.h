#pragma once

#include "loop/Loop.h"

#include <cstdint>
#include <vector>

namespace dravo
{
/** What a set of key slices was cut from: the arranged loop's source loop, its crop and its
    slice boundaries. A slice of one cut may stand in for the same slice of another only when
    the cuts agree; anything else (8 slices become 16, another loop, another crop) is another
    cut, whose slice i is other sound.

    A default cut is no cut and matches no loop. Making a cut copies the boundaries
    (allocates); matches() allocates nothing and may run on the audio thread.
*/
class KeysCut
{
public:
    KeysCut() = default;
    explicit KeysCut (const Loop& arranged);

    /** The arranged loop has this cut. */
    bool matches (const Loop& arranged) const noexcept;

    bool isValid() const noexcept { return valid; }

    /** The number of key slices of an arranged loop: 1 when it is not sliced, else its source
        slice count (or, without one, the number of its arranged slices). */
    static int sliceCountOf (const Loop& arranged) noexcept;

private:
    bool valid = false;
    std::uint64_t source = 0;
    double cropStart = 0.0, cropEnd = 1.0;
    bool sliced = false;
    int sliceCount = 0;
    std::vector<double> fractions;
};
} // namespace dravo
