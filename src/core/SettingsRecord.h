#pragma once

#include "loop/Loop.h"
#include "loop/SliceEdits.h"
#include "loop/TempoHint.h"
#include "playback/LensOrder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace dravo
{
/** Where the plug-in's loop comes from: the installed source loop itself, and what a saved
    state keeps of it so that it can be had again (its file, its own FLAC bytes, its tempo
    as known).
*/
struct LoopReference
{
    Loop::Ptr source;        // the installed source loop; none while a first load runs
    juce::String path;       // its file, or the file still loading when there is no loop
    juce::String name;
    std::shared_ptr<const juce::MemoryBlock> storedCopy;
    float loopGain = 1.0f;   // the scale the stored copy was written with
    TempoHint hint;
};

/** Everything the plug-in keeps besides its parameters, in one record: what a saved state,
    a preset, REFRACT and an export carry from one processor to another. The processor
    captures it and applies it (DravoProcessor::captureSettings, applySettings).

    A plain value: copying it copies texts and counted references, nothing is shared that
    may change. Build and read it on the message thread or an export's worker.
*/
struct SettingsRecord
{
    SliceEdits::Stored slices;                   // texts, lists, cuts, crop, flags, seeds, scramble
    LensOrder lensOrder = defaultLensOrder();
    int keyRoot = 9, keyScale = 0;               // the key card's preference: 0..11 or -1, a scale or -1
    double scanPosition = 0.0;                   // beats into the arranged loop
    double songBpm = 120.0;                      // the song's tempo while the host gives none
    juce::StringArray locks;                     // padlocked parameter ids
    juce::String presetName { "Init" };
    juce::String presetFile;                     // the current user preset's full path; empty for a program
    std::vector<double> presetSnapshot;          // the preset values when it became current; empty: take them anew
    int program = 0;
    bool hints = true;
    int exportLoops = 2;
    bool exportTail = true;
    LoopReference loop;

    static constexpr double minSongBpm = 30.0, maxSongBpm = 300.0;
    static constexpr int minExportLoops = 1, maxExportLoops = 4;
    static constexpr double maxScanBeats = 1.0e6;
    static constexpr int maxNameLength = 1024, maxPathLength = 4096;

    /** This record made safe to apply, the one place where values from outside are
        checked: numbers limited to their ranges (SliceEdits::safeStored for the slice
        edits), a broken lens order mended, padlocks that name no parameter or repeat one
        dropped, over-long texts cut or dropped, a preset file that is no full path dropped, a
        preset snapshot of another length or with a value that is not finite dropped (the
        processor then takes one anew); what has no sensible nearest value (a tempo
        or position that is not a number, a key or program out of range) is taken from
        fallback, the record of the processor it is applied to. The source loop is trusted
        (it only comes from a processor). Pure; any thread.
    */
    SettingsRecord madeSafe (const SettingsRecord& fallback, int numPrograms) const;
};
} // namespace dravo
