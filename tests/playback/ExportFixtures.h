#pragma once

#include "playback/ExportFile.h"

#include "../support/Stall.h"

namespace dravo::test
{
/** Export writes that wait on the stall, as on a share that does not answer, then write. */
inline ExportWrite::Writer stalledExportWriter (const Stall& stall)
{
    return [wait = stall.waiter()] (const OffThreadWrite::Job& job, ExportWrite::Placement& placement)
    {
        wait();
        return ExportWrite::writeWithTheSystem (job, placement);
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
