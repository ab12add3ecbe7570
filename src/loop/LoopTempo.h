#pragma once

#include "loop/LoopAnalysis.h"
#include "loop/TempoHint.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace dravo
{
/** Tempi a user is offered, and the range every offered tempo lies in. */
constexpr double minTempoChoice = 40.0;
constexpr double maxTempoChoice = 300.0;

/** Fits bpm, beats, wholeBarsEnd, tempoSource and tempoChoices to a tempo the hint states:
    a loop just short of whole beats is taken as whole beats, a little extra is a tail. */
void fitTempo (LoopAnalysis& analysis, const float* mono, int n, double rate, const TempoHint& hint);

/** A loop's analysis re-fitted to a tempo the user typed or tapped, as its own ("by hand"):
    whole beats unless the audio has a tail past them; key, hits and the heard tempo kept.
    The analysis as it was for a tempo that is not a number above 0 or audio too short to
    listen to. What a tempo edit does to a loop, and what it will do (any thread). */
LoopAnalysis refittedByHand (const LoopAnalysis& analysis, const juce::AudioBuffer<float>& audio, double rate,
                             double bpm);

/** The beats before the loop's quiet tail, rounded up to whole bars of 4; 0 when the loop
    has no such tail. */
int soundingBeats (const float* mono, int n, double rate, double bpm);

/** 1, 2, 4, 8 and 16 bars of 4 beats over the loop's length, those within 50 .. 200 BPM. */
std::vector<double> tempoCandidatesFromLength (double seconds);

/** The candidate nearest the song tempo (log scale), or without one the first within
    75 .. 150, else the nearest to 110; 0 when there is none. */
double pickTempoCandidate (const std::vector<double>& candidates, double songBpm);

/** The tempo in 75 .. 149.5 (half steps) whose beat lag best correlates the onset curve
    (one value per 512 samples) with itself; the slowest on ties. */
double heardTempo (const std::vector<float>& curve, double rate);

/** A span of loop time as it sounds at the output, in the same unit: 0 for time <= 0 or a
    frozen (infinite) stretch factor; unchanged while nothing sounds; else scaled by the
    stretch factor and, when the loop is fitted to the song, by loop tempo / song tempo. */
double outputTimeOfLoopTime (double time, bool sounding, double stretchFactor, bool fitToSong,
                             double loopBpm, double songBpm);

/** Settles the tempo fields of a full analysis: from the hint, else the length, else by ear. */
void settleTempo (LoopAnalysis& analysis, const float* mono, int n, double rate, double songBpm,
                  const TempoHint& hint, bool cut, const std::vector<float>& curve);
} // namespace dravo
