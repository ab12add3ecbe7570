#pragma once

#include "base/OffThreadFileStream.h"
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
/** A loop file reader for the load and restore jobs that first makes the framework's WAV decoder
    on the whole file, through the file's stream and with the job's stop check, as the loader
    does but without the header check: on a header that sends the decoder round for ever, it
    goes round (counting its looks at the stop check) until the stream, told to stop, ends it.
    A decoder that is made is dropped and the file is read as the loader reads it. */
inline LoopJobs::FileReader readWithoutHeaderCheck (std::shared_ptr<std::atomic<int>> looks)
{
    return [looks] (const juce::String& path, TempoHint hint, const StopCheck& stop)
    {
        const StopCheck counted = [looks, stop]
        {
            ++*looks;
            return stopAsked (stop);
        };

        auto file = std::make_shared<OffThreadFile> (path);

        if (file->waitUntilOpen (counted) == OffThreadFile::Status::open)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> decoder (wav.createReaderFor (new OffThreadFileStream (file, counted), true));

            if (stopAsked (stop))
                return LoopFileAudio {};   // walked away from; the job drops it
        }

        return readLoopFile (path, hint, stop);
    };
}
} // namespace dravo::test
