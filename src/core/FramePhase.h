#pragma once

namespace dravo
{
/** Where the tuner's and Bloom's frames fall relative to each other. Bloom's frames are kept
    half a tuner hop after the tuner's (modulo the tuner hop), so that the two bursts of work
    never land in the same few samples, and so that the output does not depend on where a
    start or a restart happened to fall.

    Pure functions of counters; hops must be above 0 (anything else gives 0).
*/

/** The phase to reset the tuner at (Tuner::resetAtPhase) before priming a start, when Bloom
    is primed too: the tuner then processes primedSamples (tuner latency + Bloom latency) and
    Bloom the last bloomLatency of them, after which their next frames lie half a tuner hop
    apart. bloomHopCounter is Bloom's first channel's (0 when it has none). 0 .. tunerHop - 1.
*/
int tunerPhaseForStart (int tunerHop, int bloomHop, int bloomHopCounter, int bloomLatency, int primedSamples) noexcept;

/** Bloom's hop counter (for every channel) when it starts again inside a chunk of
    chunkLength samples that the tuner has already processed, leaving its hop counter at
    tunerHopCounter. 0 .. bloomHop - 1.
*/
int bloomHopCounterForRestart (int tunerHop, int tunerHopCounter, int bloomHop, int chunkLength) noexcept;
} // namespace dravo
