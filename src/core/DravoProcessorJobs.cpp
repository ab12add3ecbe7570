#include "core/DravoProcessor.h"

#include "base/Platform.h"

//==============================================================================
void DravoProcessor::installLoop (dravo::Loop::Ptr loop, bool resetSlices)
{
    loopJobs.installLoop (std::move (loop), resetSlices);
}

void DravoProcessor::loadLoopFile (const juce::File& file, bool keepSlices, dravo::TempoHint hint)
{
    loopJobs.loadLoopFile (file, keepSlices, hint, hostSampleRate.load(), songBpm.load());
}

void DravoProcessor::restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                                  float loopGain, const juce::String& path, dravo::TempoHint hint)
{
    loopJobs.restoreLoop (std::move (storedCopy), name, loopGain, path, hint, hostSampleRate.load(), songBpm.load());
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
    requestKeysRender();

    loopJobs.releaseRetired();
    rawKeysCut.releaseRetired (dravo::Platform::getMillisecondCounter());
    loopJobs.resampleFor (hostSampleRate.load());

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

