#pragma once

#include "core/LoopJobs.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"
#include "support/StalledOpens.h"

namespace dravo::test
{
/** A loop file reader for the load and restore jobs, in place of the disk: a path with
    "stalled" in it is opened on an OffThreadFile whose opening step waits until released
    (StalledOpens), and the job waits for it as it waits for a real file, as long as its stop
    check lets it. Any other path, and a stalled one once released, reads as a one-second tone
    named after the file. */
class StalledReads : public StalledOpens
{
public:
    LoopJobs::FileReader reader() const
    {
        return [stall = opener (false)] (const juce::String& path, TempoHint hint, const StopCheck& stop)
        {
            if (path.contains ("stalled"))
            {
                OffThreadFile file (path, stall);

                if (! file.waitUntilOpen (stop).has_value())
                    return LoopFileAudio {};   // walked away from; the job drops it
            }

            LoopFileAudio file;
            file.audio = makeSine (2, 48000, 48000.0, 220.0, 0.5f);
            file.rate = 48000.0;
            file.path = path;
            file.name = loopNameFromFileName (loopFileName (path));
            file.hint = hint;
            return file;
        };
    }
};
} // namespace dravo::test
