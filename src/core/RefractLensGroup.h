#pragma once

#include "core/ParameterTable.h"

#include <array>
#include <vector>

namespace dravo
{
/** One lens as REFRACT sees it: the amount that switches it on (above 0) and the settings
    that shape it, which change with it. Bloom counts as a lens here. */
struct RefractLensGroup
{
    ParamId amount;
    std::vector<ParamId> companions;
};

constexpr int numRefractLensGroups = 7;

/** The seven groups: Bloom, Heat, Lift, Iris, Flicker, Trails, Haze. Built on first use
    (thread-safe) and kept, unchanged, until the library unloads; any thread may read it. */
const std::array<RefractLensGroup, numRefractLensGroups>& refractLensGroups();
} // namespace dravo
