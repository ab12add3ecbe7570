#pragma once

#include "core/ParameterTable.h"

namespace dravo
{
/** The three motion parameters of one motion index: 0 BLOOM, 1..6 the lenses heat to haze
    (lens + 1). Constant; any thread. */
struct LensMotionIds
{
    ParamId shape, rate, depth;
};

static_assert ((int) ParamId::heatMoShape == (int) ParamId::bloomMoShape + 3
                   && (int) ParamId::hazeMoDepth == (int) ParamId::bloomMoShape + 20
                   && (int) ParamId::bloomMoRate == (int) ParamId::bloomMoShape + 1
                   && (int) ParamId::bloomMoDepth == (int) ParamId::bloomMoShape + 2,
              "the motion parameters come in threes, BLOOM first, then the lenses in lens order");

/** The row of a motion index, clamped to 0..6. */
constexpr LensMotionIds lensMotionIds (int motionIndex) noexcept
{
    const auto first = (int) ParamId::bloomMoShape + 3 * (motionIndex < 0 ? 0 : (motionIndex > 6 ? 6 : motionIndex));
    return { (ParamId) first, (ParamId) (first + 1), (ParamId) (first + 2) };
}
} // namespace dravo
