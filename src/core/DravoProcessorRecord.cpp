#include "core/DravoProcessor.h"

namespace
{
/** The tempo a saved state restores a loop with: the loop's own, marked as the project's,
    with where it first came from and what was heard. */
dravo::TempoHint tempoHintOf (const dravo::Loop& loop)
{
    const auto& a = loop.analysis;
    dravo::TempoHint hint;

    if (a.bpm > 0.0)
    {
        hint.bpm = a.bpm;
        hint.source = dravo::TempoSource::Project;
        hint.projectSource = a.tempoSource;
        hint.heardBpm = a.heardBpm;
        hint.heardSource = a.heardSource;
    }

    return hint;
}
} // namespace

dravo::SettingsRecord DravoProcessor::captureSettings() const
{
    dravo::SettingsRecord r;
    r.slices = sliceEdits.getStored();
    r.lensOrder = getLensOrder();
    r.keyRoot = keyRoot.load();
    r.keyScale = keyScale.load();
    r.scanPosition = scanPosition.load();
    r.songBpm = songBpm.load();
    r.locks = locks.getIds();

    {
        const juce::ScopedLock sl (presetLock);
        r.presetName = presetName;
        r.presetFile = presetFile;
        r.presetSnapshot = presetSnapshot;
    }

    r.program = currentProgram;
    r.hints = hints.load();
    r.exportLoops = exportLoopCount.load();
    r.exportTail = exportTail.load();
    r.loop = captureLoopReference();
    return r;
}

dravo::LoopReference DravoProcessor::captureLoopReference() const
{
    dravo::LoopReference reference;
    reference.source = getLoop();

    if (const auto* source = reference.source.get())
    {
        reference.path = source->path;
        reference.name = source->name;
        reference.storedCopy = source->storedCopy;
        reference.loopGain = source->loopGain;
        reference.hint = tempoHintOf (*source);
    }
    else
    {
        reference.path = getLoadingPath();
    }

    return reference;
}

void DravoProcessor::applySettings (const dravo::SettingsRecord& record)
{
    const juce::ScopedLock stateLock (stateChangeLock);
    const auto safe = record.madeSafe (captureSettings(), getNumPrograms());

    // The slice edits before the loop, so that a loop installed here is arranged with them at once.
    sliceEdits.restoreStored (safe.slices);

    lensOrder.store (dravo::packLensOrder (safe.lensOrder));

    // Stored as they are: a record may hold no preferred root (-1), which the key card never sets.
    keyRoot.store (safe.keyRoot);
    keyScale.store (safe.keyScale);
    ++keyChangeCounter;

    if (! hostTempoKnown.load())
        songBpm.store (safe.songBpm);

    currentProgram = safe.program;
    hints.store (safe.hints);
    exportLoopCount.store (safe.exportLoops);
    exportTail.store (safe.exportTail);
    scanPosition.store (safe.scanPosition);

    locks.setIds (safe.locks);

    // The preset last, over the slice edits and lens order it was taken with: the record's
    // snapshot when it has a usable one, else one of the values now.
    setPresetFile (safe.presetName, safe.presetFile);

    if (! safe.presetSnapshot.empty())
    {
        const juce::ScopedLock sl (presetLock);
        presetSnapshot = safe.presetSnapshot;
    }

    // The record's loop stands over every load asked for before it.
    loopJobs.supersedeAskedLoads();
    applyLoopReference (safe.loop);
    requestArrangement();
}

void DravoProcessor::applyLoopReference (const dravo::LoopReference& loop)
{
    if (loop.source != nullptr)
        installLoop (loop.source, false);
    else if (loop.storedCopy != nullptr && loop.storedCopy->getSize() > 0)
        restoreLoop (loop.storedCopy, loop.name, loop.loopGain, loop.path, loop.hint);
    else if (loop.path.isNotEmpty())
        loadLoopFile (juce::File (loop.path), true, loop.hint);
}
