#pragma once

#include "core/DravoProcessor.h"
#include "loop/LoopLoader.h"
#include "playback/ExportFile.h"

#include "../loop/LoopFixtures.h"
#include "../support/Stall.h"

#include <cmath>

namespace dravo::test
{
/** Installs a 1 kHz-and-clicks loop of `beats` beats at `bpm`, made at `rate`, as the load job
    builds it (tempo and beats as if read from its tags). Message thread. */
inline Loop::Ptr installExportLoop (DravoProcessor& p, double rate, const juce::String& name = "Beat",
                                    double bpm = 120.0, double beats = 4.0, float level = 0.4f)
{
    const auto length = (int) std::lround (beats * 60.0 / bpm * rate);
    auto audio = makeSine (2, length, rate, 1000.0, level);
    for (int hit = 0; hit < (int) beats; ++hit)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, (int) (hit * length / beats), level * 2.0f);

    auto loop = buildLoop (audio, rate, p.getHostSampleRate(), bpm, name, TempoHint::fromTempo (bpm, beats, TempoSource::Tags), false);
    p.installLoop (loop, true);
    return loop;
}

/** Export writes that wait on the stall, as on a share that does not answer, then write. */
inline ExportWrite::Writer stalledExportWriter (const Stall& stall)
{
    return [wait = stall.waiter()] (const OffThreadWrite::Job& job, ExportWrite::Placement& placement)
    {
        wait();
        return ExportWrite::writeWithTheSystem (job, placement);
    };
}

/** Export writes whose flush waits on the stall, their temporary file made, written and locked:
    a share holding an fsync. */
inline ExportWrite::Writer syncStalledExportWriter (const Stall& stall)
{
    return [sync = stalledSync (stall)] (const OffThreadWrite::Job& job, ExportWrite::Placement& placement)
    {
        return ExportWrite::writeSyncingWith (job, placement, sync);
    };
}

/** The entries of a folder, hidden ones included (a temporary file left behind shows here). */
inline juce::StringArray entriesOf (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (true);
    return names;
}
} // namespace dravo::test
