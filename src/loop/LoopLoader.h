#pragma once

#include "loop/Loop.h"
#include "loop/LoopAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace dravo
{
/** Listens to a loop's audio: (audio, rate, song tempo, full analysis, hint, cut) -> analysis. */
using LoopAnalyser = std::function<LoopAnalysis (const juce::AudioBuffer<float>& audio, double rate, double songBpm,
                                                 bool full, const TempoHint& hint, bool cut)>;

/** An analyser that hears nothing and returns the defaults (tests that need a fixed analysis). */
LoopAnalysis analyseNothingHeard (const juce::AudioBuffer<float>& audio, double rate, double songBpm,
                                  bool full, const TempoHint& hint, bool cut);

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

/** Decodes a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file into a new source loop at the host's rate,
    with its stored copy. Touches nothing shared; a failure returns the status text only.
*/
LoopLoadResult loadLoopFile (const juce::String& path, double hostRate, double songBpm, TempoHint hint,
                             const LoopAnalyser& analyser = analyseLoop);

/** Builds a source loop from decoded audio (one or two channels at fileRate). No stored copy. */
Loop::Ptr buildLoop (const juce::AudioBuffer<float>& decoded, double fileRate, double hostRate, double songBpm,
                     const juce::String& name, TempoHint hint, bool cut,
                     const LoopAnalyser& analyser = analyseLoop);

/** Reads the LAME / Lavc / Lavf gapless info that follows an Xing or Info header. Any doubt gives
    the whole stream [0, streamLength).
*/
Mp3PlayRange readMp3GaplessRange (juce::InputStream& stream, juce::int64 streamLength);
Mp3PlayRange readMp3GaplessRange (const juce::AudioFormatReader& decoder, const juce::File& file);

/** The file name as shown in status texts (with its extension), and without the extension. */
juce::String loopFileName (const juce::String& path);
juce::String loopNameFromFileName (const juce::String& fileName);
} // namespace dravo
