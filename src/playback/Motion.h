#pragma once

#include "playback/LensChain.h"

namespace dravo
{
/** Motion period in beats for a rate index ("1/16" .. "16 bars"); the index is clamped. */
double motionRateBeats (int rate) noexcept;

/** The raw motion shape value (0..1) at a song position, for shapes 1..9 ("Sin" .. "Rnd");
    0.5 for "Off" or any other shape. "Rnd" repeats exactly for the same position. */
float motionShapeValue (int shape, int rate, double beat) noexcept;

/** Moves a base value by a tempo-synced shape: clamp (base + (v - 0.5) x depth, 0, 1).
    Shape "Off" (or anything outside 1..9) or a depth of 0 gives the base unchanged.
    Pure: the audio callback and the editor get the same value for the same beat. */
float applyMotion (float base, int shape, int rate, float depth, double beat) noexcept;

/** One target's motion parameters. */
struct MotionTarget
{
    int shape = 0;
    int rate = 4;
    float depth = 0.5f;

    bool isActive() const noexcept { return shape != 0 && depth > 0.0f; }
};

/** The seven motion targets. */
struct MotionSettings
{
    MotionTarget bloom, heat, lift, iris, flicker, trails, haze;

    bool isActive() const noexcept;
};

/** The per-chunk motion step: every amount above 0 (Bloom's too) is moved and kept at
    1e-4 or more, so a lens that is on never stops through motion; for IRIS the cut
    moves instead of the amount, and only while the amount is above 0. */
void applyMotionToLenses (LensChain::Settings& settings, float& bloomAmount, const MotionSettings& motion,
                          double beat) noexcept;
} // namespace dravo
