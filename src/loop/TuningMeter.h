#pragma once

namespace dravo
{
/** Where the peaks of the frames heard so far sit against the equal-tempered grid at
    A = 440 Hz, summed as phases on a circle so that -49 and +49 cents meet at 50. */
struct TuningSums
{
    double sumCos = 0.0;
    double sumSin = 0.0;

    /** The mean deviation in cents, -50 .. 50; 0 when nothing was heard. */
    float cents() const noexcept;
};

/** Frame size (as an FFT order) and hop of the tuning pass. */
constexpr int tuningFftOrder = 13;
constexpr int tuningHop = 2048;

/** Adds the peaks of one magnitude frame (8192-point FFT, bins 0 .. 4096) between 100 Hz
    and 4 kHz, each weighted by its power. */
void accumulateTuning (const float* magnitudes, double rate, TuningSums& sums) noexcept;

/** Runs the tuning pass over a mono signal (less its DC offset) and returns the tuning in cents. */
float measureTuning (const float* mono, int count, double rate, TuningSums& sums, float offset = 0.0f);
} // namespace dravo
