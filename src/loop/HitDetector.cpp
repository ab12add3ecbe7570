#include "loop/HitDetector.h"

#include "loop/FrameSpectrum.h"
#include "loop/NoteFlux.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace dravo
{
namespace
{
    constexpr int onsetOrder = 10;
    constexpr int meanReach = 16;
    constexpr int peakReach = 3;
    constexpr float topFloorRatio = 0.0001f;   // -80 dB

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

    /** The positions t whose rise the refinement of a hit at padded position P compares (the
        boundary of each is t + U). */
    struct SearchSpan
    {
        int from, to;

        SearchSpan (int P, int len, int U, double rate)
            : from (std::max (2 * U, P - (int) (0.01 * rate))),
              to (std::min (len - 2 * U - 1, P + (int) (0.02 * rate)))
        {
        }
    };

    /** The sum of value (i) for i in from .. to - 1, a millisecond or so: eight float lanes
        that run side by side, exact to a few parts in a million. */
    template <typename Value>
    double laneSum (int from, int to, Value&& value) noexcept
    {
        constexpr int lanes = 8;
        float lane[lanes] = {};
        auto i = from;

        for (; i + lanes <= to; i += lanes)
            for (int k = 0; k < lanes; ++k)
                lane[k] += value (i + k);

        for (; i < to; ++i)
            lane[0] += value (i);

        return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    }

    /** Drops the candidates of the curve's picking that are no real rise in the sound, or lie
        in near-silence (see HitFloors). Works on energies per 1 ms block of the loop, read
        round, measured once for all candidates.
    */
    class HitFloorCheck
    {
    public:
        HitFloorCheck (const PaddedLoop& x, double rate, int frames, const HitFloors& floors)
            : padded (x),
              U (std::max (1, (int) std::lround (0.001 * rate))),
              sampleRate (rate),
              checkRise (floors.riseDb > -std::numeric_limits<float>::infinity()),
              checkLevel (floors.belowLoudestDb < std::numeric_limits<float>::infinity()),
              riseRatio (std::pow (10.0, floors.riseDb / 10.0)),
              steadyRatio (std::pow (10.0, floors.steadyRiseDb / 10.0)),
              levelRatio (std::pow (10.0, -floors.belowLoudestDb / 10.0))
        {
            if (checkRise || checkLevel || floors.quietRatio < std::numeric_limits<float>::infinity())
                measure (frames);
        }

        /** Whether the candidate of frame f, at padded position P, is a hit. */
        bool passes (int f, int P) const
        {
            return audible (f) && rises (P);
        }

        /** The level floor alone. */
        bool audible (int f) const { return ! checkLevel || loudEnough (f); }

        /** The rise floors alone. */
        bool rises (int P) const noexcept
        {
            if (! checkRise)
                return true;

            const SearchSpan span (P, padded.length(), U, sampleRate);
            const auto first = blockOf (span.from + U);
            const auto rise = largestRise (first, blockOf (span.to + U) + 1, riseRatio);

            if (rise >= riseRatio)
                return true;

            // What the sound did by itself just before, up to where the windows would meet.
            return rise >= steadyRatio
                   && rise >= steadyRatio * largestRise (first - windowBlocks - contextBlocks, first - windowBlocks,
                                                         std::numeric_limits<double>::infinity());
        }

        /** Whether the signal's first difference (its top, where hats and ghost notes are
            heard) rises by at least the given power ratio around padded position P. */
        bool brightens (int P, double ratio) const noexcept
        {
            const SearchSpan span (P, padded.length(), U, sampleRate);
            const auto first = blockOf (span.from + U), last = blockOf (span.to + U) + 1;
            const auto after = std::max (1, std::min (windowBlocks, (int) std::lround (brightSeconds * sampleRate) / U));

            // The mean power of the first difference over a few milliseconds just after each
            // boundary (from its second block on, so that a lone step's spike is left out)
            // against its mean over the window before.
            for (int k = first; k <= last; ++k)
            {
                const auto before = differenceEnergy (k - windowBlocks, k) / windowBlocks;
                const auto kept = differenceEnergy (k + 1, k + 1 + after) / after;

                if (kept + quietBlock >= ratio * (before + quietBlock))
                    return true;
            }

            return false;
        }

    private:
        // Long enough to average out what moves a sustained sound from one moment to the next
        // (a saw's wave shape, beating between detuned voices), short enough to keep
        // sixteenths apart at fast tempi.
        static constexpr double riseWindowSeconds = 0.02;

        // How far back a steady sound's own movement is measured: a slow vibrato's cycle.
        static constexpr double contextSeconds = 0.3;

        // How long a hat or a ghost note's brightness is heard after its edge.
        static constexpr double brightSeconds = 0.005;

        PaddedLoop padded;
        int U;
        double sampleRate;
        bool checkRise, checkLevel;
        double riseRatio, steadyRatio, levelRatio;
        std::vector<double> blockE, blockD;   // per U samples of the loop from its sample 0
        std::vector<double> prefixD;          // blockD summed: prefixD[k] = blocks 0 .. k - 1
        double quietBlock = 0.0;              // the strengths' 1e-9 RMS floor as one block's energy
        std::vector<double> frameEnergy;
        double loudest = 0.0;
        int windowBlocks = 1, contextBlocks = 1;

        int blockCount() const noexcept { return (int) blockE.size(); }

        /** Block k of the loop read round: its index in the block arrays. */
        int wrapBlock (int k) const noexcept
        {
            k %= blockCount();
            return k < 0 ? k + blockCount() : k;
        }

        /** The first difference's energy over blocks from .. to - 1 (from <= to), read round. */
        double differenceEnergy (int from, int to) const noexcept
        {
            const auto count = blockCount();
            const auto upTo = [this, count] (int k)
            {
                const auto turns = k >= 0 ? k / count : -((-k + count - 1) / count);
                return turns * prefixD[(size_t) count] + prefixD[(size_t) (k - turns * count)];
            };

            return upTo (to) - upTo (from);
        }

        void nextBlock (int& index) const noexcept
        {
            if (++index == blockCount())
                index = 0;
        }

        /** The block holding padded position t, counted from the loop's sample 0 (the head
            holds the loop's end, before it). */
        int blockOf (int t) const noexcept
        {
            const auto q = t - padded.pre;
            return q >= 0 ? q / U : -((-q + U - 1) / U);
        }

        /** Energies of the signal and of its first difference per U samples of the loop (the
            first sample's difference taken from the loop's last) and, from the same blocks,
            the energy of each onset frame about the loop's mean. */
        void measure (int frames)
        {
            const auto* x = padded.mono;
            const auto n = padded.n;
            const auto blocks = (n + U - 1) / U;
            std::vector<double> blockSum ((size_t) blocks);
            blockE.resize ((size_t) blocks);
            blockD.resize ((size_t) blocks);
            double sum = 0.0;

            for (int k = 0; k < blocks; ++k)
            {
                const auto from = k * U, to = std::min (n, from + U);
                const auto firstDifference = from > 0 ? from : 1;
                const auto wrapped = from > 0 ? 0.0f : (x[0] - x[n - 1]) * (x[0] - x[n - 1]);
                blockSum[(size_t) k] = laneSum (from, to, [x] (int q) { return x[q]; });
                blockE[(size_t) k] = laneSum (from, to, [x] (int q) { return x[q] * x[q]; });
                blockD[(size_t) k] = wrapped + laneSum (firstDifference, to, [x] (int q) { return (x[q] - x[q - 1]) * (x[q] - x[q - 1]); });
                sum += blockSum[(size_t) k];
            }

            // A loop too short for the windows is measured in quarters of itself.
            windowBlocks = std::clamp ((int) std::lround (riseWindowSeconds * sampleRate) / U, 1, std::max (1, blocks / 4));
            prefixD.assign ((size_t) blocks + 1, 0.0);
            std::partial_sum (blockD.begin(), blockD.end(), prefixD.begin() + 1);
            quietBlock = U * 1.0e-18;
            contextBlocks = (int) std::lround (contextSeconds * sampleRate) / U;

            if (checkLevel)
                measureFrameLevels (frames, blockSum, sum / n);
        }

        /** The energy about the mean of the blocks each onset frame covers. */
        void measureFrameLevels (int frames, const std::vector<double>& blockSum, double mean)
        {
            const auto blocks = blockCount();
            std::vector<double> prefix ((size_t) blocks + 1, 0.0);

            for (int k = 0; k < blocks; ++k)
            {
                const auto length = std::min (U, padded.n - k * U);
                const auto aboutMean = blockE[(size_t) k] - 2.0 * mean * blockSum[(size_t) k] + length * mean * mean;
                prefix[(size_t) k + 1] = prefix[(size_t) k] + std::max (0.0, aboutMean);
            }

            // Blocks first .. last, where only the head's frames start before the loop.
            const auto rangeSum = [&prefix, blocks] (int first, int last)
            {
                const auto upTo = [&prefix, blocks] (int k) { return k >= 0 ? prefix[(size_t) k] : prefix[(size_t) (blocks + k)] - prefix[(size_t) blocks]; };
                return upTo (last + 1) - upTo (first);
            };

            frameEnergy.resize ((size_t) frames);

            for (int f = 0; f < frames; ++f)
            {
                const auto start = f * onsetHop;
                frameEnergy[(size_t) f] = rangeSum (blockOf (start), blockOf (start + onsetFrameSize - 1));
                loudest = std::max (loudest, frameEnergy[(size_t) f]);
            }
        }

        bool loudEnough (int f) const noexcept
        {
            auto level = frameEnergy[(size_t) f];

            if (f + 1 < (int) frameEnergy.size())
                level = std::max (level, frameEnergy[(size_t) f + 1]);

            return level >= loudest * levelRatio;
        }

        /** The largest rise, as a power ratio at least 1, from the windows before to the
            windows after each block boundary first .. last, on the signal and on its
            difference; stops once it reaches enough. */
        double largestRise (int first, int last, double enough) const noexcept
        {
            auto before = wrapBlock (first - windowBlocks), boundary = wrapBlock (first), after = boundary;
            double beforeE = 0.0, beforeD = 0.0, afterE = 0.0, afterD = 0.0;

            for (int i = 0; i < windowBlocks; ++i, nextBlock (after))
            {
                afterE += blockE[(size_t) after];
                afterD += blockD[(size_t) after];
            }

            for (auto k = wrapBlock (first - windowBlocks), i = 0; i < windowBlocks; ++i, nextBlock (k))
            {
                beforeE += blockE[(size_t) k];
                beforeD += blockD[(size_t) k];
            }

            // The 1e-9 RMS floor of the strengths, as energy over a window.
            const auto quiet = windowBlocks * U * 1.0e-18;
            double largest = 1.0;

            for (int k = first; k <= last && largest < enough; ++k)
            {
                largest = std::max ({ largest, (afterE + quiet) / (beforeE + quiet), (afterD + quiet) / (beforeD + quiet) });

                // Slide both windows on by one block: before, boundary and after are the
                // blocks that leave the first window, move between them and join the second.
                beforeE += blockE[(size_t) boundary] - blockE[(size_t) before];
                beforeD += blockD[(size_t) boundary] - blockD[(size_t) before];
                afterE += blockE[(size_t) after] - blockE[(size_t) boundary];
                afterD += blockD[(size_t) after] - blockD[(size_t) boundary];
                nextBlock (before);
                nextBlock (boundary);
                nextBlock (after);
            }

            return largest;
        }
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

        // Sums over each hit's own neighbourhood only: the same windows as sums over the
        // whole signal, without touching (or allocating for) the rest of it.
        LocalSums sums;
        std::vector<std::pair<int, float>> refined;
        refined.reserve (rough.size());

        for (auto p : rough)
        {
            const auto P = p + pre;
            const SearchSpan span (P, len, U, rate);
            const auto tFrom = span.from;
            const auto tTo = span.to;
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

    /** The onset curve's flux of one frame, and the part of it from bin top on, each bin's
        level floored at topFloor there. */
    float fluxWithTop (const float* mag, OnsetFrame& previous, int top, float topFloor, float& topPart) noexcept
    {
        OnsetFrame current {}, before {};

        for (int j = 1; j <= onsetBins; ++j)
            current[(size_t) j] = std::log (1.0f + 100.0f * mag[j]);

        // Each bin's largest neighbour in the frame before: the edges alone reach fewer.
        const auto neighbours = [&previous] (int lo, int hi)
        {
            auto m = previous[(size_t) lo];

            for (int i = lo + 1; i <= hi; ++i)
                m = std::max (m, previous[(size_t) i]);

            return m;
        };

        for (int j = 1; j <= 2; ++j)
            before[(size_t) j] = neighbours (1, j + 2);

        for (int j = 3; j <= onsetBins - 2; ++j)
            before[(size_t) j] = std::max ({ previous[(size_t) j - 2], previous[(size_t) j - 1], previous[(size_t) j],
                                             previous[(size_t) j + 1], previous[(size_t) j + 2] });

        for (int j = onsetBins - 1; j <= onsetBins; ++j)
            before[(size_t) j] = neighbours (j - 2, onsetBins);

        float sum = 0.0f;

        for (int j = 1; j <= onsetBins; ++j)
            sum += std::max (0.0f, current[(size_t) j] - before[(size_t) j]);

        const auto floor = std::log (1.0f + 100.0f * topFloor);
        topPart = 0.0f;

        for (int j = top; j <= onsetBins; ++j)
            topPart += std::max (0.0f, std::max (current[(size_t) j], floor) - std::max (before[(size_t) j], floor));

        previous = current;
        return sum;
    }

    /** The onset curve over frames given by a function from frame index to its samples, and
        beside it the same flux from bin top on. False when stop said so first. */
    template <typename FrameSource>
    bool runOnsetFrames (int frames, FrameSource&& magnitudesOfFrame, std::vector<float>& curve, int top,
                         float topFloor, std::vector<float>& topCurve, const StopCheck& stop = {})
    {
        constexpr int framesPerLook = 64;

        OnsetFrame previous {};
        curve.clear();
        curve.reserve ((size_t) frames);
        topCurve.clear();
        topCurve.reserve ((size_t) frames);

        for (int f = 0; f < frames; ++f)
        {
            if (f % framesPerLook == 0 && stopAsked (stop))
                return false;

            float topPart = 0.0f;
            curve.push_back (fluxWithTop (magnitudesOfFrame (f), previous, top, topFloor, topPart));
            topCurve.push_back (topPart);
        }

        return true;
    }

    /** The value a fraction q (0 .. 1) of the way up the sorted values v (i), i in from .. to
        (from <= to), using scratch for the copy. */
    template <typename Value>
    float quantile (Value&& v, int from, int to, double q, std::vector<float>& scratch)
    {
        scratch.clear();

        for (int i = from; i <= to; ++i)
            scratch.push_back (v (i));

        const auto at = scratch.begin() + (std::ptrdiff_t) std::lround (q * (double) (scratch.size() - 1));
        std::nth_element (scratch.begin(), at, scratch.end());
        return *at;
    }

    /** Whether v (i) is above 0 and the largest of v over i - reach .. i + reach (equals
        allowed). */
    template <typename Value>
    bool isPeak (Value&& v, int i, int reach)
    {
        const auto value = v (i);

        for (int k = i - reach; k <= i + reach; ++k)
            if (v (k) > value)
                return false;

        return value > 0.0f;
    }

    /** The hits the curve's picking passes over (see HitFloors): bright ones whose flux in the
        top of the spectrum stands out of its neighbourhood, and notes that come in, as
        NoteFlux hears them. Each must pass the level floor, and a rise, a brightening or a
        clearly new note; none comes within minGap of a hit already taken (the earlier of two
        new ones is kept).
    */
    class QuietHitSearch
    {
    public:
        QuietHitSearch (const PaddedLoop& x, double rate, const std::vector<float>& onsetCurve,
                        const std::vector<float>& onsetTop, const HitFloors& hitFloors, const HitFloorCheck& floorCheck)
            : padded (x), sampleRate (rate), curve (onsetCurve), topCurve (onsetTop), floors (hitFloors), check (floorCheck)
        {
        }

        /** Adds to taken (rough loop positions, ascending) the quiet hits found. */
        void addTo (std::vector<int>& taken, int minGap)
        {
            std::vector<int> found;
            addBright (found);
            addNotes (found, taken);
            std::sort (found.begin(), found.end());

            for (const auto p : found)
                if (clearOf (taken, p, minGap))
                    taken.insert (std::lower_bound (taken.begin(), taken.end(), p), p);
        }

    private:
        // The neighbourhood a candidate stands out of: 170 ms each side on the curve, half a
        // second each side on the notes' frames.
        static constexpr int curveReach = 16;
        static constexpr int noteReach = 12;

        // How far a candidate must be the largest: as the curve's picking (32 ms each side),
        // and a note's frame against the next either side (43 ms), so that sixteenths at
        // 130 BPM stay apart.
        static constexpr int curvePeakReach = 3;
        static constexpr int notePeakReach = 1;

        // Where the neighbourhood is all but silent, a bright candidate still needs a few
        // bins of the top to rise clearly (a hat 30 dB down reaches five times this).
        static constexpr float leastTopFlux = 8.0f;

        // How long a loud sound masks what follows, and by how much more flux: a bright
        // candidate within 70 ms after a top's flux ten times its own is not heard apart
        // (nor are that sound's own first echoes in a room).
        static constexpr double maskSeconds = 0.07;
        static constexpr float masking = 10.0f;

        const PaddedLoop& padded;
        double sampleRate;
        const std::vector<float>& curve;
        const std::vector<float>& topCurve;
        const HitFloors& floors;
        const HitFloorCheck& check;
        std::vector<float> scratch;

        int frames() const noexcept { return (int) curve.size(); }

        /** The loop position frame f of the curve stands for. */
        int positionOf (int f) const noexcept
        {
            return std::clamp (f * onsetHop - padded.pre + onsetHop / 2, 0, padded.n - 1);
        }

        /** The frame of the curve standing for loop position p (never frame 0, which was
            measured against silence). */
        int frameOf (int p) const noexcept
        {
            return std::clamp ((p + padded.pre - onsetHop / 2) / onsetHop, 1, frames() - 1);
        }

        bool clearOf (const std::vector<int>& taken, int p, int minGap) const
        {
            const auto n = padded.n;
            return std::none_of (taken.begin(), taken.end(), [p, n, minGap] (int q)
                                 {
                                     const auto d = std::abs (p - q);
                                     return std::min (d, n - d) <= minGap;
                                 });
        }

        void addBright (std::vector<int>& found)
        {
            // Frame 0 compares the loop's end with silence: neither a candidate nor context.
            const auto last = frames() - 1;
            const auto top = [this, last] (int f) { return topCurve[(size_t) std::clamp (f, 1, last)]; };
            const auto brighter = std::pow (10.0, floors.brightRiseDb / 10.0);
            const auto maskFrames = (int) std::ceil (maskSeconds * sampleRate / onsetHop);

            for (int f = 1; f < last; ++f)
            {
                if (! isPeak (top, f, curvePeakReach))
                    continue;

                const auto from = std::max (1, f - curveReach), to = std::min (last, f + curveReach);

                if (top (f) < std::max (leastTopFlux, floors.quietRatio * quantile (top, from, to, 0.5, scratch)))
                    continue;

                if (*std::max_element (topCurve.begin() + std::max (1, f - maskFrames), topCurve.begin() + f) > masking * top (f))
                    continue;

                const auto p = positionOf (f);
                const auto P = p + padded.pre;

                if (check.audible (f) && (check.brightens (P, brighter) || check.rises (P)))
                    found.push_back (p);
            }
        }

        void addNotes (std::vector<int>& found, const std::vector<int>& taken)
        {
            const NoteFlux notes (padded.mono, padded.n, sampleRate);
            const auto flux = [&notes] (int k) { return notes.fluxAt (k); };
            const auto n = (long long) padded.n;

            for (int k = 0; k < notes.frameCount(); ++k)
            {
                if (! isPeak (flux, k, notePeakReach)
                    || flux (k) < floors.quietRatio * quantile (flux, k - noteReach, k + noteReach, 0.25, scratch))
                    continue;

                // Where the onset curve changes most within the frame's span.
                auto best = -1;

                for (auto q = (long long) notes.hop() * (k - 1); q < (long long) notes.hop() * (k + 1); q += onsetHop)
                {
                    const auto f = frameOf ((int) ((q % n + n) % n));

                    if (best < 0 || curve[(size_t) f] > curve[(size_t) best])
                        best = f;
                }

                const auto p = positionOf (best);

                // What lasts over the next three frames may be what a hit taken just after brings.
                const auto lastsByItself = std::none_of (taken.begin(), taken.end(), [&] (int q)
                                                         {
                                                             const auto after = ((q - p) % n + n) % n;
                                                             return after > 0 && after <= 3LL * notes.hop();
                                                         });
                const auto newNote = (lastsByItself && notes.lastingGain (k) >= floors.lastingNoteGain)
                                     || notes.clearFluxAt (k) >= floors.clearNoteFlux;

                if (check.audible (best) && (newNote || check.rises (p + padded.pre)))
                    found.push_back (p);
            }
        }
    };
} // namespace

float onsetFluxFrame (const float* mag, OnsetFrame& previous) noexcept
{
    float topPart = 0.0f;
    return fluxWithTop (mag, previous, onsetHop, 0.0f, topPart);
}

void onsetStrength (const float* samples, int count, std::vector<float>& curve)
{
    FrameSpectrum spectrum (onsetOrder);
    std::vector<float> top;
    runOnsetFrames (FrameSpectrum::frameCount (count, onsetFrameSize, onsetHop),
                    [&] (int f) { return spectrum.magnitudes (samples, count, f * onsetHop); }, curve, onsetHop, 0.0f, top);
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

    // Value 0 compares the loop's end with silence: as large as any real hit whenever the end
    // rings, so it sets no part of the threshold (it is still context for the mean and the
    // peak test, and a first hit it hides is found among the quiet ones).
    const auto T = 0.08f * *std::max_element (v.begin() + 1, v.end());

    for (int f = 1; f <= count - 2; ++f)
    {
        const auto lo = std::max (0, f - meanReach);
        const auto hi = std::min (count - 1, f + meanReach);
        double sum = 0.0;

        for (int i = lo; i <= hi; ++i)
            sum += v[(size_t) i];

        const auto mean = (float) (sum / (hi - lo + 1));
        const auto value = v[(size_t) f];

        if (! (value > mean + T && value > 1.5f * mean))
            continue;

        bool isPeak = true;

        for (int i = std::max (0, f - peakReach); i <= std::min (count - 1, f + peakReach) && isPeak; ++i)
            isPeak = ! (v[(size_t) i] > value);

        if (isPeak)
            picked.push_back (f);
    }

    return picked;
}

HitFloors HitFloors::none() noexcept
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    return { -infinity, infinity, infinity, infinity, infinity, infinity, infinity };
}

HitList findHits (const float* mono, int n, double rate, const HitFloors& floors, const StopCheck& stop)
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

    // The top of the spectrum, from about 2.2 kHz, heard down to 80 dB below the flat
    // spectrum of a click at the loop's peak: lower, only window leakage moves, with every
    // beat of the partials it leaks from and every fall of the sound above it.
    const auto top = std::clamp ((int) std::lround (2250.0 * onsetFrameSize / rate), 1, onsetBins);
    const auto peak = std::accumulate (mono, mono + n, 0.0f, [] (float m, float x) { return std::max (m, std::abs (x)); });
    const auto topFloor = peak * (float) (onsetFrameSize / 2) * topFloorRatio;
    std::vector<float> topCurve;
    FrameSpectrum spectrum (onsetOrder);
    const auto framed = runOnsetFrames (FrameSpectrum::frameCount (padded.length(), onsetFrameSize, onsetHop),
                                        [&] (int f)
                                        {
                                            const auto start = f * onsetHop;
                                            return start < pre ? spectrum.magnitudes (head.data(), (int) head.size(), start)
                                                               : spectrum.magnitudes (mono, n, start - pre);
                                        },
                                        hits.curve, top, topFloor, topCurve, stop);

    if (! framed || stopAsked (stop))
        return hits;

    const auto minGap = (int) (0.05 * rate);
    const auto candidates = pickOnsets (hits.curve);
    const auto findsQuietHits = floors.quietRatio < std::numeric_limits<float>::infinity();
    std::vector<int> rough;

    if (! candidates.empty() || findsQuietHits)
    {
        const HitFloorCheck floorCheck (padded, rate, (int) hits.curve.size(), floors);

        // A candidate that fails the floors is no hit, so it holds no later one back.
        for (auto f : candidates)
        {
            const auto p = std::clamp (f * onsetHop - pre + onsetHop / 2, 0, n - 1);

            if ((rough.empty() || p - rough.back() > minGap) && floorCheck.passes (f, p + pre))
                rough.push_back (p);
        }

        if (findsQuietHits)
            QuietHitSearch (padded, rate, hits.curve, topCurve, floors, floorCheck).addTo (rough, minGap);
    }

    hits.curve.erase (hits.curve.begin(), hits.curve.begin() + std::min ((int) hits.curve.size(), pre / onsetHop));

    if (! rough.empty() && ! stopAsked (stop))
        refineHits (padded, rate, rough, hits);

    return hits;
}
} // namespace dravo
