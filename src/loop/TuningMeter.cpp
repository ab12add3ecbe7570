/*
 * Estimates how many cents a recording lies off the equal-tempered scale at A = 440 Hz. Spectral
 * peaks of successive frames become angles, where a full turn is one semitone, and are summed as
 * vectors weighted by squared magnitude. The caller's sums are added to, not reset, so several
 * calls can share them.
 */
#include "loop/TuningMeter.h"

#include "base/MathConstants.h"
#include "loop/FrameSpectrum.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
float TuningSums::cents() const noexcept
{
    if (sumCos == 0.0 && sumSin == 0.0)
        return 0.0f;

    // The result lies within -50 .. 50. Averaging angles keeps deviations of +49 and -49 cents
    // near the half-semitone edge instead of cancelling to 0.
    return (float) (std::atan2 (sumSin, sumCos) * 100.0 / twoPi<double>);
}

void accumulateTuning (const float* mag, double rate, TuningSums& sums) noexcept
{
    constexpr int frameSize = 1 << tuningFftOrder;
    const auto b = rate / frameSize;

    if (! (b > 0.0))
        return;

    // The bin limits keep both neighbours of k inside the half spectrum.
    const auto kLo = std::max (2, (int) (100.0 / b));
    const auto kHi = std::min (frameSize / 2 - 2, (int) (4000.0 / b));

    if (kLo > kHi)
        return;

    float peak = 0.0f;

    for (int k = kLo; k <= kHi; ++k)
        peak = std::max (peak, mag[k]);

    if (peak <= 1.0e-6f)
        return;

    const auto threshold = 0.05f * peak;

    for (int k = kLo; k <= kHi; ++k)
    {
        const auto m = mag[k];

        // Strict on one side only, so two equal top bins count once.
        if (m < threshold || ! (m > mag[k - 1]) || ! (m >= mag[k + 1]))
            continue;

        const auto a = std::log ((double) mag[k - 1] + 1.0e-12);
        const auto c = std::log ((double) m + 1.0e-12);
        const auto g = std::log ((double) mag[k + 1] + 1.0e-12);
        const auto den = a - 2.0 * c + g;
        // Vertex of a parabola through three log magnitudes, in bins from k.
        const auto d = std::abs (den) <= 1.0e-12 ? 0.0 : 0.5 * (a - g) / den;

        const auto note = 12.0 * std::log2 ((k + d) * b / 440.0) + 69.0;
        const auto deviation = note - std::round (note);
        const auto angle = twoPi<double> * deviation;
        const auto weight = (double) m * (double) m;

        sums.sumCos += weight * std::cos (angle);
        sums.sumSin += weight * std::sin (angle);
    }
}

float measureTuning (const float* mono, int count, double rate, TuningSums& sums, float offset)
{
    FrameSpectrum spectrum (tuningFftOrder);
    const auto frames = FrameSpectrum::frameCount (count, spectrum.getSize(), tuningHop);

    for (int f = 0; f < frames; ++f)
        accumulateTuning (spectrum.magnitudes (mono, count, f * tuningHop, offset), rate, sums);

    return sums.cents();
}
} // namespace dravo
