#pragma once

#include "playback/LensChain.h"

#include <memory>

namespace dravo::test
{
/** A lens chain prepared at a rate, on the heap (its delay lines are large). */
inline std::unique_ptr<LensChain> preparedLensChain (double sampleRate)
{
    auto chain = std::make_unique<LensChain>();
    chain->prepare (sampleRate);
    return chain;
}
} // namespace dravo::test
