#pragma once

#include "loop/LoopAnalysis.h"

#include <array>

namespace dravo
{
/** Energy per pitch class (C = 0 ... B = 11) of the frames heard so far. */
struct Chroma
{
    std::array<double, 12> bins {};
    double energy = 0.0;
    int frames = 0;
};

using KeyProfile = std::array<double, 12>;

/** Probe-tone profiles of the major and minor keys, indexed from the tonic. */
const KeyProfile& majorKeyProfile() noexcept;
const KeyProfile& minorKeyProfile() noexcept;

/** Adds one magnitude frame of frameSize points over the band lo .. hi Hz, each bin to the
    pitch class it lies in once the tuning is taken off. */
void addChromaFrame (const float* magnitudes, int frameSize, double rate, double lo, double hi,
                     float tuningCents, Chroma& chroma) noexcept;

/** The bass pass (32768 / 8192 over 30 .. 250 Hz) and the main pass (8192 / 2048 over
    250 Hz .. 4 kHz) over a mono signal, less its DC offset. */
void accumulateBassChroma (const float* mono, int count, double rate, float tuningCents, Chroma& chroma,
                           float offset = 0.0f);
void accumulateChroma (const float* mono, int count, double rate, float tuningCents, Chroma& chroma,
                       float offset = 0.0f);

/** Pearson correlation between the chroma rotated to root and the profile; 0 when either
    has no variance. */
double keyProfileCorrelation (const std::array<double, 12>& chroma, const KeyProfile& profile, int root) noexcept;

/** Fills the key fields of an analysis from the two chroma passes. */
void decideKey (const Chroma& bass, const Chroma& chroma, LoopAnalysis& analysis) noexcept;

/** The key of a combined chroma: best root and mode, and the correlation (may be negative). */
struct KeyMatch
{
    int root = 0;
    bool minor = false;
    double correlation = -2.0;
};

KeyMatch bestKeyMatch (const std::array<double, 12>& chroma) noexcept;

/** Below this correlation a loop has no clear key. */
constexpr float clearKeyConfidence = 0.7f;
} // namespace dravo
