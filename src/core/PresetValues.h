#pragma once

#include "core/ParameterTable.h"
#include "loop/SliceState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** What presets carry and how a preset is found changed. Pure; any thread. */
namespace dravo
{
/** Plain values of the preset parameters, by their place in presetParameters(); an empty entry
    stands for the parameter's default. */
using PresetParameterValues = std::array<std::optional<float>, numPresetParameters>;

/** The preset values a snapshot holds: the preset parameters' normalised values in preset
    order, then the packed lens order, then the hash of the slice texts. */
constexpr int numPresetValues = numPresetParameters + 2;

/** Differences up to this (in normalised units) are no change. */
constexpr double presetValueTolerance = 1.0e-4;

/** h = 31 h + c over the code points c of marks|pitch|level|stutter|order, wrapping around in
    32 bits, read as a signed number. Scramble and seed take no part. */
std::int32_t sliceTextHash (const SliceState& state) noexcept;

/** True when both lists are as long and some entry differs by more than the tolerance; lists
    of different lengths never count as changed. */
bool presetValuesDiffer (const std::vector<double>& values, const std::vector<double>& snapshot) noexcept;
} // namespace dravo
