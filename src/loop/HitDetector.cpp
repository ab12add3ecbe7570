#include "loop/HitDetector.h"

#include "loop/FrameSpectrum.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dravo
{
namespace
{
    constexpr int onsetOrder = 10;
    constexpr int meanReach = 16;
    constexpr int peakReach = 3;

    /** The loop's last pre samples followed by the whole loop, read in place. */
    struct PaddedLoop
    {
        const float* mono;
        int n, pre;

        int length() const noexcept { return n + pre; }
        float operator[] (int t) const noexcept { return t < pre ? mono[n - pre + t] : mono[t - pre]; }
    };

    /** Prefix sums of x^2 and of the squared first difference over one stretch of the padded
        signal; index i stands for the sum up to (not including) from + i. */
    struct LocalSums
    {
        std::vector<double> E, D;
        int from = 0;

        void measure (const PaddedLoop& x, int lo, int hi)
        {
            from = lo;
            E.assign ((size_t) (hi - lo + 1), 0.0);
            D.assign ((size_t) (hi - lo + 1), 0.0);

            for (int t = lo; t < hi; ++t)
            {
                const auto v = (double) x[t];
                const auto d = t > 0 ? v - (double) x[t - 1] : 0.0;
                E[(size_t) (t - lo + 1)] = E[(size_t) (t - lo)] + v * v;
                D[(size_t) (t - lo + 1)] = D[(size_t) (t - lo)] + d * d;
            }
        }

        double rmsE (int start, int window) const noexcept { return windowRms (E, start - from, window); }
        double rmsD (int start, int window) const noexcept { return windowRms (D, start - from, window); }
    };

    void refineHits (const PaddedLoop& x, double rate, const std::vector<int>& rough, HitList& hits)
    {
        const auto n = x.n;
        const auto pre = x.pre;
        const auto len = x.length();
        const auto U = std::max (1, (int) std::lround (0.001 * rate));

        // Too short for the windows: keep the rough positions.
        if (len < 4 * U + 2)
        {
            for (auto p : rough)
            {
                hits.positions.push_back (p);
                hits.strengths.push_back (0.0f);
            }
            return;
        }

        const auto before = (int) (0.01 * rate);
        const auto after = (int) (0.02 * rate);

        // Sums over each hit's own neighbourhood only: the same windows as sums over the
        // whole signal, without touching (or allocating for) the rest of it.
        LocalSums sums;
        std::vector<std::pair<int, float>> refined;
        refined.reserve (rough.size());

        for (auto p : rough)
        {
            const auto P = p + pre;
            const auto tFrom = std::max (2 * U, P - before);
            const auto tTo = std::min (len - 2 * U - 1, P + after);
            // Every window below: the rises from tFrom to tTo + 2U, the strength around the
            // boundary from B - 2U (at least tFrom - U) to B + U.
            auto lo = std::max (0, std::min (tFrom - U, P - 2 * U));
            auto hi = std::min (len, std::max (tTo + 2 * U, P + U));

            if (hi - lo < 3 * U)
            {
                lo = std::max (0, std::min (lo, hi - 3 * U));
                hi = std::min (len, lo + 3 * U);
            }

            sums.measure (x, lo, hi);

            auto B = P;
            double bestRise = 0.0;

            for (int t = tFrom; t <= tTo; ++t)
            {
                const auto rise = sums.rmsE (t + U, U) - sums.rmsE (t, U);

                if (rise > bestRise)
                {
                    bestRise = rise;
                    B = t + U;
                }
            }

            // Keep both windows inside the measured stretch, whatever the rate.
            B = std::clamp (B, lo + 2 * U, hi - U);

            const auto r1 = (sums.rmsE (B, U) + 1.0e-9) / (sums.rmsE (B - 2 * U, U) + 1.0e-9);
            const auto r2 = (sums.rmsD (B, U) + 1.0e-9) / (sums.rmsD (B - 2 * U, U) + 1.0e-9);
            const auto strength = (float) (20.0 * std::log10 (std::max (r1, r2)));

            auto position = B - U - pre;

            if (position < 0)
                position += n;

            refined.emplace_back (std::clamp (position, 0, n - 1), strength);
        }

        std::sort (refined.begin(), refined.end());

        for (size_t i = 0; i < refined.size(); ++i)
        {
            if (i > 0 && refined[i].first == refined[i - 1].first)
                continue;

            hits.positions.push_back (refined[i].first);
            hits.strengths.push_back (refined[i].second);
        }
    }

    /** The onset curve over frames given by a function from frame index to its samples. */
    template <typename FrameSource>
    void runOnsetFrames (int frames, FrameSource&& magnitudesOfFrame, std::vector<float>& curve)
    {
        OnsetFrame previous {};
        curve.clear();
        curve.reserve ((size_t) frames);

        for (int f = 0; f < frames; ++f)
            curve.push_back (onsetFluxFrame (magnitudesOfFrame (f), previous));
    }
} // namespace

float onsetFluxFrame (const float* mag, OnsetFrame& previous) noexcept
{
    OnsetFrame current {};

    for (int j = 1; j <= onsetBins; ++j)
        current[(size_t) j] = std::log (1.0f + 100.0f * mag[j]);

    float sum = 0.0f;

    for (int j = 1; j <= onsetBins; ++j)
    {
        float m = previous[(size_t) std::max (1, j - 2)];

        for (int i = std::max (1, j - 2) + 1; i <= std::min (onsetBins, j + 2); ++i)
            m = std::max (m, previous[(size_t) i]);

        sum += std::max (0.0f, current[(size_t) j] - m);
    }

    previous = current;
    return sum;
}

void onsetStrength (const float* samples, int count, std::vector<float>& curve)
{
    FrameSpectrum spectrum (onsetOrder);
    runOnsetFrames (FrameSpectrum::frameCount (count, onsetFrameSize, onsetHop),
                    [&] (int f) { return spectrum.magnitudes (samples, count, f * onsetHop); }, curve);
}

double windowRms (const std::vector<double>& prefix, int start, int window) noexcept
{
    // Rounding in the prefix sums can leave a tiny negative difference over silence.
    return std::sqrt (std::max (0.0, (prefix[(size_t) (start + window)] - prefix[(size_t) start]) / window));
}

std::vector<int> pickOnsets (const std::vector<float>& v)
{
    std::vector<int> picked;
    const auto count = (int) v.size();

    if (count < 3)
        return picked;

    const auto T = 0.08f * *std::max_element (v.begin() + 1, v.end());

    // Value 0 compares the loop's tail with silence: as large as any real hit whenever the
    // tail rings, so it takes part in neither the mean nor the peak test.
    for (int f = 1; f <= count - 2; ++f)
    {
        const auto lo = std::max (1, f - meanReach);
        const auto hi = std::min (count - 1, f + meanReach);
        double sum = 0.0;

        for (int i = lo; i <= hi; ++i)
            sum += v[(size_t) i];

        const auto mean = (float) (sum / (hi - lo + 1));
        const auto value = v[(size_t) f];

        if (! (value > mean + T && value > 1.5f * mean))
            continue;

        bool isPeak = true;

        for (int i = std::max (1, f - peakReach); i <= std::min (count - 1, f + peakReach) && isPeak; ++i)
            isPeak = ! (v[(size_t) i] > value);

        if (isPeak)
            picked.push_back (f);
    }

    return picked;
}

HitList findHits (const float* mono, int n, double rate)
{
    HitList hits;

    if (n < onsetFrameSize || ! (rate > 0.0))
        return hits;

    const PaddedLoop padded { mono, n, std::min (n / onsetHop, 2) * onsetHop };
    const auto pre = padded.pre;

    // Only the frames that reach into the wrapped-around end need a copy of their own.
    std::vector<float> head ((size_t) (pre + onsetFrameSize));

    for (int t = 0; t < (int) head.size(); ++t)
        head[(size_t) t] = padded[t];

    FrameSpectrum spectrum (onsetOrder);
    runOnsetFrames (FrameSpectrum::frameCount (padded.length(), onsetFrameSize, onsetHop),
                    [&] (int f)
                    {
                        const auto start = f * onsetHop;
                        return start < pre ? spectrum.magnitudes (head.data(), (int) head.size(), start)
                                           : spectrum.magnitudes (mono, n, start - pre);
                    },
                    hits.curve);

    const auto minGap = (int) (0.05 * rate);
    std::vector<int> rough;

    for (auto f : pickOnsets (hits.curve))
    {
        const auto p = std::clamp (f * onsetHop - pre + onsetHop / 2, 0, n - 1);

        if (rough.empty() || p - rough.back() > minGap)
            rough.push_back (p);
    }

    hits.curve.erase (hits.curve.begin(), hits.curve.begin() + std::min ((int) hits.curve.size(), pre / onsetHop));

    if (! rough.empty())
        refineHits (padded, rate, rough, hits);

    return hits;
}
} // namespace dravo
