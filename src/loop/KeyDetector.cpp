/*
 * Estimates a loop's musical key by summing spectral energy per pitch class and correlating the
 * result with 24 rotated key profiles. Two passes, a long-frame one for the bass and a shorter one
 * above it, each add frames to a Chroma the caller owns; neither clears it. Both must have run
 * before decideKey, which blends the two, picks the best root and mode and writes them to the
 * analysis.
 */
#include "loop/KeyDetector.h"

#include "loop/FrameSpectrum.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    // Low semitones lie close together: at 44.1 kHz these bins are about 1.35 Hz apart, against a
    // semitone of about 1.8 Hz at 30 Hz. The main pass has bins of about 5.4 Hz, enough from 250
    // Hz up, where a semitone is about 15 Hz.
    constexpr int bassOrder = 15, bassHop = 8192;
    constexpr int chromaOrder = 13, chromaHop = 2048;

    void runChromaPass (const float* mono, int count, double rate, float tuningCents, int order, int hop,
                        double lo, double hi, Chroma& chroma, float offset)
    {
        FrameSpectrum spectrum (order);
        const auto frames = FrameSpectrum::frameCount (count, spectrum.getSize(), hop);

        for (int f = 0; f < frames; ++f)
            addChromaFrame (spectrum.magnitudes (mono, count, f * hop, offset), spectrum.getSize(), rate, lo, hi,
                            tuningCents, chroma);
    }
} // namespace

const KeyProfile& majorKeyProfile() noexcept
{
    static const KeyProfile p { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    return p;
}

const KeyProfile& minorKeyProfile() noexcept
{
    static const KeyProfile p { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    return p;
}

void addChromaFrame (const float* mag, int frameSize, double rate, double lo, double hi, float tuningCents,
                     Chroma& chroma) noexcept
{
    const auto b = rate / frameSize;

    // Written as a negation so that a NaN rate is turned away too; the frame is then not counted.
    if (! (b > 0.0))
        return;

    // Bin 0 has no logarithm, so the band starts at bin 1 at the lowest.
    const auto kLo = std::max (1, (int) std::ceil (lo / b));
    const auto kHi = std::min (frameSize / 2, (int) (hi / b));
    const auto n2 = (double) frameSize * (double) frameSize;

    for (int k = kLo; k <= kHi; ++k)
    {
        // 440 Hz gives 69, and 69 % 12 = 9, which is A. With a tuning of +30 cents, a partial at
        // 69.3 comes back to 69.
        const auto note = 12.0 * std::log2 (k * b / 440.0) + 69.0 - tuningCents / 100.0;
        auto p = (int) std::lround (note) % 12;

        // The remainder keeps the sign of a negative note: -1 becomes 11, B.
        if (p < 0)
            p += 12;

        // Dividing by the squared frame size makes energies from the two frame lengths comparable,
        // which decideKey's bass weight relies on.
        const auto e = (double) mag[k] * (double) mag[k] / n2;
        chroma.bins[(size_t) p] += e;
        chroma.energy += e;
    }

    ++chroma.frames;
}

void accumulateBassChroma (const float* mono, int count, double rate, float tuningCents, Chroma& chroma, float offset)
{
    runChromaPass (mono, count, rate, tuningCents, bassOrder, bassHop, 30.0, 250.0, chroma, offset);
}

void accumulateChroma (const float* mono, int count, double rate, float tuningCents, Chroma& chroma, float offset)
{
    runChromaPass (mono, count, rate, tuningCents, chromaOrder, chromaHop, 250.0, 4000.0, chroma, offset);
}

double keyProfileCorrelation (const std::array<double, 12>& q, const KeyProfile& profile, int root) noexcept
{
    double meanQ = 0.0, meanP = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        // Reading starts at the root, so with root 9 the A bin meets the profile's tonic.
        meanQ += q[(size_t) ((root + i) % 12)];
        meanP += profile[(size_t) i];
    }

    meanQ /= 12.0;
    meanP /= 12.0;

    double sqq = 0.0, spp = 0.0, sqp = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        const auto dq = q[(size_t) ((root + i) % 12)] - meanQ;
        const auto dp = profile[(size_t) i] - meanP;
        sqq += dq * dq;
        spp += dp * dp;
        sqp += dq * dp;
    }

    // A flat chroma leaves rounding noise in sqq; treat it as no variance at all.
    if (sqq <= 1.0e-24 * (meanQ * meanQ * 12.0 + 1.0e-300) || spp <= 0.0)
        return 0.0;

    return sqp / std::sqrt (sqq * spp);
}

KeyMatch bestKeyMatch (const std::array<double, 12>& q) noexcept
{
    KeyMatch best;

    for (int r = 0; r < 12; ++r)
    {
        for (const bool minor : { false, true })
        {
            const auto c = keyProfileCorrelation (q, minor ? minorKeyProfile() : majorKeyProfile(), r);

            // Strictly greater, so a tie keeps the earlier candidate: lower root first, major
            // before minor.
            if (c > best.correlation)
                best = { r, minor, c };
        }
    }

    return best;
}

void decideKey (const Chroma& bass, const Chroma& chroma, LoopAnalysis& analysis) noexcept
{
    const auto bassMean = bass.energy / std::max (1, bass.frames);
    const auto chromaMean = chroma.energy / std::max (1, chroma.frames);
    // Means of 3 and 1 give 0.75, capped to 0.6, so the main pass keeps at least 0.4 of the say.
    // Silence gives 0 instead of 0 / 0.
    const auto wb = bassMean + chromaMean > 0.0 ? std::min (bassMean / (bassMean + chromaMean), 0.6) : 0.0;

    double chromaSum = 0.0, bassSum = 0.0;

    for (int p = 0; p < 12; ++p)
    {
        chromaSum += chroma.bins[(size_t) p];
        bassSum += bass.bins[(size_t) p];
    }

    std::array<double, 12> q {};

    for (int p = 0; p < 12; ++p)
        q[(size_t) p] = (1.0 - wb) * chroma.bins[(size_t) p] / (chromaSum + 1.0e-30)
                      + wb * bass.bins[(size_t) p] / (bassSum + 1.0e-30);

    const auto best = bestKeyMatch (q);
    const auto confidence = (float) std::max (best.correlation, 0.0);

    analysis.heardKeyRoot = best.root;
    analysis.heardMinor = best.minor;
    analysis.minor = best.minor;
    analysis.keyConfidence = confidence;
    // An unclear key is reported as -1, while heardKeyRoot still holds the best guess. Silence
    // correlates 0 everywhere, so it gives root 0, major, confidence 0 and keyRoot -1.
    analysis.keyRoot = confidence < clearKeyConfidence ? -1 : best.root;
}
} // namespace dravo
