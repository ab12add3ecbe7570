#pragma once

#include "base/OffThreadFile.h"
#include "base/StopCheck.h"
#include "loop/Loop.h"
#include "loop/LoopAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace dravo
{
/** Listens to a loop's audio: (audio, rate, song tempo, full analysis, hint, cut, stop) -> analysis.
    Stopped, what it gives is dropped. */
using LoopAnalyser = std::function<LoopAnalysis (const juce::AudioBuffer<float>& audio, double rate, double songBpm,
                                                 bool full, const TempoHint& hint, bool cut, const StopCheck& stop)>;

/** An analyser that hears nothing and returns the defaults (tests that need a fixed analysis). */
LoopAnalysis analyseNothingHeard (const juce::AudioBuffer<float>& audio, double rate, double songBpm,
                                  bool full, const TempoHint& hint, bool cut, const StopCheck& stop = {});

/** A new loop, or none and the status text that says why. */
struct LoopLoadResult
{
    Loop::Ptr loop;
    juce::String error;
};

/** Where an MP3's real audio lies in the decoded stream, without encoder delay and padding. */
struct Mp3PlayRange
{
    juce::int64 start = 0;
    juce::int64 end = 0;   // exclusive
};

constexpr int minLoopSamples = 256;

/** A loop file as read from its disk: its audio at the file's own rate (one channel for a mono
    file, else two), as far as the file's data really go and at most 60 seconds, with what is
    known of its tempo; or no audio and the status text that says why. */
struct LoopFileAudio
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    juce::String path, name;
    TempoHint hint;
    bool cut = false;       // the file was longer than 60 seconds
    juce::String error;     // not empty: nothing was read
};

/** Reads and decodes a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file. Only regular files are read:
    a pipe, a device or a socket is refused without being opened. This is the one step of a
    load that touches the file system; it does so through an OffThreadFile, so a file system
    that does not answer blocks only that file's read thread, and this call waits for it only
    as long as stop lets it. The decoder sees only what decoding needs and decodes at most
    what the 60-second cap needs (LoopDecoder), in blocks of 4096 samples, looking at stop
    before each; stopped, what it gives is dropped by the caller. Touches nothing shared. A
    file cut short after it was opened gives what it still holds; a read the system refuses
    (an I/O error) refuses the file, saying so. Tests open the file their own way (opener).
*/
LoopFileAudio readLoopFile (const juce::String& path, TempoHint hint, const StopCheck& stop = {},
                            const OffThreadFile::Opener& opener = OffThreadFile::openWithTheSystem);

/** The source loop at the host's rate, analysed, with its stored copy, from what readLoopFile
    read (its audio becomes the loop's, without a copy); a failed read gives its status text.
    Each step looks at stop; stopped, it gives no loop and no text. Touches nothing shared.
*/
LoopLoadResult makeLoopFromFile (LoopFileAudio file, double hostRate, double songBpm,
                                 const LoopAnalyser& analyser = analyseLoop, const StopCheck& stop = {});

/** readLoopFile then makeLoopFromFile. */
LoopLoadResult loadLoopFile (const juce::String& path, double hostRate, double songBpm, TempoHint hint,
                             const LoopAnalyser& analyser = analyseLoop, const StopCheck& stop = {});

/** Builds a source loop from decoded audio (one or two channels at fileRate; two become the
    loop's file audio as they are). No stored copy. Looks at stop between and inside its steps
    (copy, resampling, analysis); stopped, none. */
Loop::Ptr buildLoop (juce::AudioBuffer<float> decoded, double fileRate, double hostRate, double songBpm,
                     const juce::String& name, TempoHint hint, bool cut,
                     const LoopAnalyser& analyser = analyseLoop, const StopCheck& stop = {});

/** Reads the LAME / Lavc / Lavf gapless info that follows an Xing or Info header. Any doubt gives
    the whole stream [0, streamLength).
*/
Mp3PlayRange readMp3GaplessRange (juce::InputStream& stream, juce::int64 streamLength);

/** Where an MP3 that is cut short (its last frame runs past the end of the file, as after an
    interrupted copy) ends: the samples of its whole audio frames, in the decoded stream. Nothing
    when its Layer III frames, walked from the first until they hold enough samples, end whole,
    or when something else than a frame comes first (a tag, junk, a free-format frame): then
    there is no telling. The decoder would make the missing frames up from stale bytes. */
std::optional<juce::int64> readMp3CutEnd (juce::InputStream& stream, juce::int64 enough);

/** Why a file could not be read now: too many reads are stuck in the system. */
juce::String busyReadError (const juce::String& fileName);

/** The file name as shown in status texts (with its extension), and without the extension. */
juce::String loopFileName (const juce::String& path);
juce::String loopNameFromFileName (const juce::String& fileName);
} // namespace dravo
