#pragma once

#include "core/DravoProcessor.h"
#include "support/WaitUntil.h"

#include <functional>

namespace dravo::test
{
/** Runs the processor's timer duties, then what follows in the editor (a top bar's or a
    picker's refresh), until `over` holds: what the editor's ticks see to. False when it never
    did within the timeout, which only bounds a hang. Message thread. */
inline bool settlePresets (DravoProcessor& processor, const std::function<void()>& follow, const std::function<bool()>& over)
{
    return waitUntil ([&]
    {
        processor.timerCallback();

        if (follow)
            follow();

        return over();
    });
}

/** Until the newest preset read has arrived and been applied or refused. */
inline bool settlePresetRead (DravoProcessor& processor, const std::function<void()>& follow = {})
{
    return settlePresets (processor, follow,
                          [&] { return processor.getPresetRead().outcome != PresetReads::Outcome::loading; });
}

/** Until the newest preset save has landed or failed. */
inline bool settlePresetSave (DravoProcessor& processor, const std::function<void()>& follow = {})
{
    return settlePresets (processor, follow,
                          [&] { return processor.getPresetSave().outcome != PresetSaves::Outcome::saving; });
}

/** Until the presets folder's listing as the processor knows it meets the condition (a
    listing arrived, the folder found not answering), asking for listings as the editor does.
    Message thread. */
inline bool waitForPresetListing (DravoProcessor& processor,
                                  const std::function<bool (const PresetFolder::Listing&)>& condition)
{
    return waitUntil ([&]
    {
        processor.requestUserPresetFiles();
        return condition (processor.getKnownUserPresetFiles());
    });
}

/** Lists the presets folder as it is now into what the processor knows (a listing under way may
    have started before the files a test just made): until a listing asked for after the call has
    arrived. Message thread. */
inline bool listPresetsFolderNow (DravoProcessor& processor)
{
    bool asked = false;

    return waitUntil ([&]
    {
        if (processor.getKnownUserPresetFiles().underWay)
            return false;

        if (asked)
            return true;

        processor.requestUserPresetFiles();
        asked = true;
        return false;
    });
}
} // namespace dravo::test
