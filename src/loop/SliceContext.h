#pragma once

#include "base/ParameterChoices.h"

#include <functional>
#include <vector>

namespace dravo
{
/** What the slice edits need to know of their owner at the moment of an edit: the
    "slices" and "direction" choices and the loops. Positions are fractions of the
    cropped loop, without the leading 0.
*/
struct SliceContext
{
    Slices slices = Slices::off;
    Direction direction = Direction::forward;

    bool loopLoaded = false;
    double loopSeconds = 0.0;   // length of the whole source loop

    /** True when an arranged loop exists and it was built sliced. */
    bool arrangedSliced = false;
    std::vector<double> arrangedStartFractions;

    /** The at-hits slice starts of the source loop; asked only when needed. */
    std::function<std::vector<double>()> sourceHitStarts;
};
} // namespace dravo
