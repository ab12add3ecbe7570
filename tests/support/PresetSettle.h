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

/** The same for the newest preset save: until it has landed or failed, and what follows it in
    the editor has seen that. */
inline bool settlePresetSave (DravoProcessor& processor, const std::function<void()>& follow = {})
{
    return waitUntil ([&]
    {
        processor.timerCallback();

        if (follow)
            follow();

        return processor.getPresetSave().outcome != PresetSaves::Outcome::saving;
    });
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
