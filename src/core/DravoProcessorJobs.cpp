#include "core/DravoProcessor.h"

#include "core/DravoProcessorStarter.h"
#include "base/Platform.h"
#include "playback/PrintRunner.h"

//==============================================================================
void DravoProcessor::installLoop (dravo::Loop::Ptr loop, bool resetSlices)
{
    loopJobs.installLoop (std::move (loop), resetSlices);
    wakeTimer();
}

void DravoProcessor::loadLoopFile (const juce::File& file, bool keepSlices, dravo::TempoHint hint)
{
    loopJobs.loadLoopFile (file, keepSlices, hint, hostSampleRate.load(), songBpm.load());
    wakeTimer();
}

void DravoProcessor::restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                                  float loopGain, const juce::String& path, dravo::TempoHint hint)
{
    loopJobs.restoreLoop (std::move (storedCopy), name, loopGain, path, hint, hostSampleRate.load(), songBpm.load());
    wakeTimer();
}

bool DravoProcessor::waitForJobs (int timeoutMs)
{
    return loopJobs.waitForJobs (timeoutMs);
}

juce::String DravoProcessor::getStatusText() const { return loopJobs.getStatusText(); }
juce::String DravoProcessor::getLoadingPath() const { return loopJobs.getLoadingPath(); }

void DravoProcessor::slicesStartAfresh (const dravo::Loop* loop)
{
    sliceEdits.resetForNewLoop (loop != nullptr ? juce::jlimit (0.01, 1.0, loop->analysis.wholeBarsEnd) : 1.0);
}

void DravoProcessor::freshLoopInstalled()
{
    scanPosition = 0.0;
}

void DravoProcessor::arrangementJobGathered()
{
    if (onArrangementJobGathered)
        onArrangementJobGathered();
}

//==============================================================================
void DravoProcessor::timerCallback()
{
    runHousekeeping();

    // The duties that act on the state a host may be replacing on a thread of its own right
    // now wait for the next tick rather than for the host.
    const juce::ScopedTryLock stateLocked (stateChangeLock);

    if (stateLocked.isLocked())
        runStateDuties();
    else
        wakeTimer();
}

void DravoProcessor::runHousekeeping()
{
    requestKeysRender();

    loopJobs.releaseRetired();
    rawKeysCut.releaseRetired (dravo::Platform::getMillisecondCounter());

    // Pools keep a thread only while they have work: an idle one would wake twice a second.
    loopJobs.releaseIdleThreads();
    if (printRunner != nullptr)
        printRunner->releaseIdleThreads();
    loopJobs.resampleFor (hostSampleRate.load());
}

void DravoProcessor::runStateDuties()
{
    // A program the host chose inside processBlock, first: the steps below then see it.
    applyPendingProgram();

    // A preset file that arrived, or one saved that landed, unless that program (or anything
    // else) became current since.
    settlePresetRead();
    settlePresetSave();

    // "By hand" falls back to "8" after a new loop, the slice choice is reconciled and an
    // arrangement is asked for.
    sliceEdits.timerStep (makeSliceContext());

    // Auto Shift transposes once for a loaded or restored loop, a key edit or being switched
    // on; a re-arrangement, a tempo edit or a resample keeps a shift set by hand.
    const bool autoShiftOn = params.isOn (dravo::ParamId::autoShift);
    const auto keyChanges = keyChangeCounter.load();
    const auto arrivals = loopJobs.getLoopArrivals();

    if (autoShiftOn && (! lastAutoShiftOn || keyChanges != lastKeyChangeCounter || arrivals != lastLoopArrivals))
        applyAutoShift();

    lastAutoShiftOn = autoShiftOn;
    lastKeyChangeCounter = keyChanges;
    lastLoopArrivals = arrivals;
}

bool DravoProcessor::timerHasWork() const
{
    // What a later tick still has to finish: a program to apply, a preset file to look for, a
    // job to see through (its loop to install, resample or shift for, its pool thread to let
    // go) or loops to release.
    return pendingProgram.load() >= 0 || presetReads.isLoading() || presetSaves.isSaving()
        || loopJobs.getPendingLoads() > 0 || loopJobs.hasPendingJobs() || loopJobs.hasThreads()
        || loopJobs.numRetired() > 0 || rawKeysCut.numRetired() > 0
        || (printRunner != nullptr && printRunner->hasThreads());
}

void DravoProcessor::wakeTimer() noexcept
{
    dutyTimer.wake();
}

void DravoProcessor::passTimerWakeToStarter() noexcept
{
    if (auto* waker = timerWaker.load())
        waker->wake();
}

void DravoProcessor::setTimerDrivenByEditor (bool on)
{
    dutyTimer.driveFromOutside (on);
}

void DravoProcessor::runTimerDutiesForEditor()
{
    dutyTimer.tickFromOutside();
}
