/*
 * Moves one start request round a cycle: the callback fills it, post() passes it to the worker,
 * finish() passes it back, and collect() frees the slot for the next one.
 */
#include "core/StartHandOver.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace dravo
{
void StartHandOver::collect() noexcept
{
    jassert (getState() == done);
    // Relaxed is enough: going idle publishes no data, and the worker acts only on working.
    state.store (idle, std::memory_order_relaxed);
}

StartHandOver::Request& StartHandOver::beginRequest() noexcept
{
    jassert (getState() == idle);
    // The worker dropped the last request's loops; assigning over them here would make the
    // audio thread release a loop.
    jassert (request.loop == nullptr && request.sourceLoop == nullptr);

    request = Request();
    return request;
}

void StartHandOver::post() noexcept
{
    state.store (working, std::memory_order_release);
    workPosted.wake();
}

void StartHandOver::finish (double costSeconds) noexcept
{
    jassert (getState() == working);

    if (request.loop != nullptr && std::isfinite (costSeconds) && costSeconds >= 0.0)
        startCost.store (costSeconds, std::memory_order_relaxed);

    // The loops must go before done is stored: from then on the callback may overwrite the
    // request.
    dropLoops();
    state.store (done, std::memory_order_release);
}

void StartHandOver::forget() noexcept
{
    dropLoops();
    state.store (idle, std::memory_order_release);
}

void StartHandOver::dropLoops() noexcept
{
    request.loop = nullptr;
    request.sourceLoop = nullptr;
}
} // namespace dravo
