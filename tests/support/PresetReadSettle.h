#pragma once

#include "core/DravoProcessor.h"
#include "support/WaitUntil.h"

#include <functional>

namespace dravo::test
{
/** Runs the processor's timer duties, then what follows the read in the editor (a top bar's
    or a picker's refresh), until the newest preset read has arrived and been applied or
    refused: what the editor's ticks see to. False when it never settled within the timeout,
    which only bounds a hang. Message thread. */
inline bool settlePresetRead (DravoProcessor& processor, const std::function<void()>& follow = {})
{
    return waitUntil ([&]
    {
        processor.timerCallback();

        if (follow)
            follow();

        return processor.getPresetRead().outcome != PresetReads::Outcome::loading;
    });
}
} // namespace dravo::test
