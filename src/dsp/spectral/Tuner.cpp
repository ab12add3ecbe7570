#include "dsp/spectral/Tuner.h"

#include "base/FiniteValues.h"
#include "base/MathConstants.h"
#include "base/RingRuns.h"
#include "base/SameBits.h"
#include "base/Sse2.h"
#include "base/WideClones.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dravo
{
namespace
{
    constexpr float enableThreshold = 1.0e-4f;
    constexpr int maxWarmUp = 1 << 30;
    constexpr float silentPower = 1.0e-14f;
    constexpr int jumpSamples = 64;

    // Peaks of Pull and Filter.
    constexpr float peakFloor = 1.0e-7f;        // of the loudest bin
    constexpr int medianReach = 8;

    // Pull.
    constexpr int noVoice = -1;
    constexpr int notHarmonic = -2;
    constexpr int pullRegionReach = 8;
    constexpr float maxVoiceHz = 5000.0f;
    constexpr int settleAge = 8;
    constexpr float targetHysteresis = 0.3f;
    constexpr double offsetTimeConstant = 0.02;

    // Snap.
    constexpr float snapPeakFloor = 1.0e-8f;    // of the loudest bin
    constexpr float hannKernelEnergy = 0.375f;  // 0.5^2 + 2 x 0.25^2: the kernel's energy against its peak

    // Filter.
    constexpr int filterRegionReach = 3;
    constexpr int protectedHarmonics[] = { 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15 };
    constexpr float lowestFundamental = 40.0f;

    float smoothstep (double t) noexcept
    {
        t = std::clamp (t, 0.0, 1.0);
        return (float) (t * t * (3.0 - 2.0 * t));
    }

    /** Weight of the upper of two neighbouring notes for a fractional note z between them:
        a soft edge 0.1 semitone either side of the half-way point. */
    float upperNoteShare (double z, double lowerNote) noexcept
    {
        return smoothstep ((z - lowerNote - 0.4) / 0.2);
    }

    int pitchClass (int note) noexcept
    {
        return ((note % 12) + 12) % 12;
    }

    double midiNote (double hz) noexcept
    {
        return 12.0 * std::log2 (hz / 440.0) + 69.0;
    }

    /** sin (pi x) / (pi x), given sin (pi x). */
    double sinc (double x, double sinPiX) noexcept
    {
        return std::abs (x) < 1.0e-5 ? 1.0 : sinPiX / (pi<double> * x);
    }

    /** The Hann window's transform at x bins from its centre, against its value at 0; given
        sin (pi x), which is -sin (pi (x +- 1)). */
    float hannKernel (double x, double sinPiX) noexcept
    {
        return (float) (0.5 * sinc (x, sinPiX) + 0.25 * (sinc (x - 1.0, -sinPiX) + sinc (x + 1.0, -sinPiX)));
    }

    float re (const std::vector<float>& spectrum, int bin) noexcept   { return spectrum[(size_t) (2 * bin)]; }
    float im (const std::vector<float>& spectrum, int bin) noexcept   { return spectrum[(size_t) (2 * bin + 1)]; }

    float binPower (const std::vector<float>& spectrum, int bin) noexcept
    {
        return re (spectrum, bin) * re (spectrum, bin) + im (spectrum, bin) * im (spectrum, bin);
    }

    /** A run of samples while the crossfade rests, fully wet (fade 1) or fully dry: the input
        (non-finite as 0) goes into the dry ring, the output is the delayed dry sample mixed
        with the wet one, and the wet ring is cleared behind. The arrays do not overlap. */
    template <bool wet>
    void restingRun (int run, float fade, float* __restrict left, float* __restrict right, float* __restrict dryL,
                     float* __restrict dryR, float* __restrict wetL, float* __restrict wetR) noexcept
    {
        // finiteOrZero as a comparison (false for NaN), which vectorises.
        const auto finite = [] (float x) { return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f; };

        for (int j = 0; j < run; ++j)
        {
            const auto dl = dryL[j], dr = dryR[j];
            dryL[j] = finite (left[j]);
            dryR[j] = finite (right[j]);
            left[j] = wet ? dl + (wetL[j] - dl) * fade : dl;
            right[j] = wet ? dr + (wetR[j] - dr) * fade : dr;
            wetL[j] = wetR[j] = 0.0f;
        }
    }

    /** Each bin's power over both channels' spectra, as binPower() adds them. The arrays do
        not overlap. */
    void sumPowers (int bins, const float* __restrict left, const float* __restrict right, float* __restrict power) noexcept
    {
        for (int k = 0; k < bins; ++k)
        {
            const auto l = left[2 * k] * left[2 * k] + left[2 * k + 1] * left[2 * k + 1];
            const auto r = right[2 * k] * right[2 * k] + right[2 * k + 1] * right[2 * k + 1];
            power[k] = l + r;
        }
    }

    /** Filter's gains move towards their targets, recovering slower than they cut. The
        arrays do not overlap (so the loop vectorises). */
    void smoothGains (int bins, const float* __restrict target, float* __restrict gain) noexcept
    {
        for (int k = 0; k < bins; ++k)
        {
            const auto g = gain[k], t = target[k];
            gain[k] = g + (t - g) * (g <= t ? 0.3f : 0.6f);
        }
    }

    /** Both spectra times the gains, but for the bins of an attack. The arrays do not overlap. */
    inline void applyGains (int bins, const float* __restrict gain, const std::uint8_t* __restrict attack,
                            float* __restrict left, float* __restrict right) noexcept
    {
        int k = 0;

       #if DRAVO_SSE2
        // Four bins at a time, each gain doubled for its (re, im): the same products.
        const auto one = _mm_set1_ps (1.0f);
        const auto zero = _mm_setzero_si128();

        for (; k + 4 <= bins; k += 4)
        {
            std::int32_t marks;
            std::memcpy (&marks, attack + k, sizeof marks);
            const auto wide = _mm_unpacklo_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 (marks), zero), zero);
            const auto plain = _mm_castsi128_ps (_mm_cmpeq_epi32 (wide, zero));
            const auto g = _mm_or_ps (_mm_and_ps (plain, _mm_loadu_ps (gain + k)), _mm_andnot_ps (plain, one));
            const auto low = _mm_unpacklo_ps (g, g), high = _mm_unpackhi_ps (g, g);

            for (auto* x : { left + 2 * k, right + 2 * k })
            {
                _mm_storeu_ps (x, _mm_mul_ps (_mm_loadu_ps (x), low));
                _mm_storeu_ps (x + 4, _mm_mul_ps (_mm_loadu_ps (x + 4), high));
            }
        }
       #endif

        for (; k < bins; ++k)
        {
            const auto g = attack[k] != 0 ? 1.0f : gain[k];
            left[2 * k] *= g;
            left[2 * k + 1] *= g;
            right[2 * k] *= g;
            right[2 * k + 1] *= g;
        }
    }

    /** frame[to] += X[from] e^(i phase). */
    void addRotated (std::vector<float>& frame, int to, const std::vector<float>& spectrum, int from,
                     float cosPhase, float sinPhase) noexcept
    {
        const auto x = re (spectrum, from), y = im (spectrum, from);
        frame[(size_t) (2 * to)] += x * cosPhase - y * sinPhase;
        frame[(size_t) (2 * to + 1)] += x * sinPhase + y * cosPhase;
    }
} // namespace

Tuner::Tuner()
{
    keyWeights.fill (1.0f);
}

//==============================================================================
void Tuner::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;
    order = sampleRate <= 60000.0 ? 12 : (sampleRate <= 120000.0 ? 13 : 14);
    fftSize = 1 << order;
    hop = fftSize / 8;
    bins = fftSize / 2 + 1;
    binWidth = (float) (sampleRate / fftSize);
    minBin = (int) std::min<double> (bins, std::max (2.0, std::floor (30.0 / binWidth)));
    maxBin = (int) std::min<double> (bins - 3, std::ceil (8000.0 / binWidth));

    fft.setSize (order);

    window.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi<double> * i / fftSize));

    // Fades in over 30..60 Hz and out over 2500..8000 Hz, where tuning stops mattering.
    bandWeight.assign ((size_t) bins, 0.0f);
    for (int k = minBin; k <= maxBin; ++k)
    {
        const double f = k * (double) binWidth;
        auto w = f < 60.0 ? smoothstep ((f - 30.0) / 30.0) : 1.0f;
        if (f > 2500.0)
            w = 1.0f - smoothstep (std::log (f / 2500.0) / std::log (3.2));
        bandWeight[(size_t) k] = w;
    }

    const auto n = (size_t) fftSize;
    const auto b = (size_t) bins;

    for (auto* ring : { &dryL, &dryR, &wetL, &wetR })
        ring->assign (n, 0.0f);

    for (auto* frame : { &frameL, &frameR })
        frame->assign (2 * n, 0.0f);

    for (auto* spectrum : { &currentL, &currentR, &previousL, &previousR })
        spectrum->assign (n + 2, 0.0f);

    for (auto* perBin : { &power, &averagePower, &phaseAccumulator, &previousPhaseAccumulator, &offKeyDepth })
        perBin->assign (b, 0.0f);

    transient.assign (b, 0);
    covered.assign (b, 0);
    targetGain.assign (b, 1.0f);
    smoothedGain.assign (b, 1.0f);

    // A new size leaves the old table meaningless whatever the cents: rebuild it on the
    // first Filter frame.
    classTable.assign (12 * b, 0.0f);
    tableCents = 1.0e9f;
    offKeyStale = true;

    for (auto* list : { &peakBins, &regionStart, &regionEnd, &peakNote })
    {
        list->clear();
        list->reserve (b);
    }

    for (auto* list : { &peakFrequencies, &peakPowers, &peakWeights })
    {
        list->clear();
        list->reserve (b);
    }

    for (auto* list : { &voices, &previousVoices })
    {
        list->clear();
        list->reserve (b);
    }

    fadeStep = (float) (1.0 / (0.02 * sampleRate));
    reset();
}

void Tuner::reset() noexcept
{
    for (auto* ring : { &dryL, &dryR, &wetL, &wetR })
        std::fill (ring->begin(), ring->end(), 0.0f);

    currentMode = requestedMode;
    ringPos = hopCounter = 0;
    fade = 0.0f;
    warmUp = 0;
    sampleCount = 0;
    hitRingCount = hitRingWrite = 0;
    active = enabled = false;
    lastPosition = -1.0;
    resetVoices();
}

void Tuner::resetVoices() noexcept
{
    firstFrame = seedAverage = true;
    hasPrevious = false;
    std::fill (smoothedGain.begin(), smoothedGain.end(), 1.0f);
    std::fill (previousPhaseAccumulator.begin(), previousPhaseAccumulator.end(), 0.0f);
    voices.clear();
    previousVoices.clear();
    noteStamp.fill (-10);
    previousNoteStamp.fill (-10);
    claimedStamp.fill (-10);
    snapFrame = 0;
}

void Tuner::resetAtPhase (int phase) noexcept
{
    reset();
    hopCounter = std::clamp (phase, 0, hop - 1);

    if (tune > enableThreshold)
    {
        warmUp = hop + fftSize;
        active = true;
        fade = 1.0f;
    }
}

void Tuner::startImmediately() noexcept
{
    // Settings may have been given after the reset: start in the mode asked for, or the
    // first block would fade towards a mode change.
    currentMode = requestedMode;
    hopCounter = hop - 1;

    if (tune > enableThreshold)
    {
        warmUp = hop + fftSize;
        active = true;
        fade = 1.0f;
    }
}

void Tuner::setSettings (const Settings& s) noexcept
{
    const Settings defaults;
    requestedMode = s.mode == pull || s.mode == snap ? s.mode : (int) filter;
    tune = std::clamp (finiteOr (s.tune, defaults.tune), 0.0f, 1.0f);
    glide = std::clamp (finiteOr (s.glide, defaults.glide), 0.0f, 400.0f);
    keyMask = (std::uint16_t) (s.keyMask & 0xfff);
    cents = std::clamp (finiteOr (s.cents, defaults.cents), -50.0f, 50.0f);
}

void Tuner::setLoopHits (const std::int32_t* hits, int numHits, int length) noexcept
{
    loopLength = std::max (0, length);
    numHits = hits != nullptr ? std::max (0, numHits) : 0;

    if (hits == givenHits && numHits == numGivenHits)
        return;

    givenHits = hits;
    numGivenHits = numHits;
    lastPosition = -1.0;

    // Searching an unsorted list would cross hits at random: track none instead.
    const bool usable = numHits > 0 && std::is_sorted (hits, hits + numHits);
    loopHits = usable ? hits : nullptr;
    numLoopHits = usable ? numHits : 0;
}

std::int64_t Tuner::getLastHitSample() const noexcept
{
    return hitRingCount > 0 ? hitRing[(size_t) ((hitRingWrite + hitRingSize - 1) % hitRingSize)] : -1;
}

float Tuner::getKeyWeight (int pitchClass) const noexcept
{
    return keyWeights[(size_t) std::clamp (pitchClass, 0, 11)];
}

//==============================================================================
DRAVO_WIDE_CLONES
void Tuner::process (float* left, float* right, const double* positions, int numSamples) noexcept
{
    jassert (! dryL.empty()); // prepare() first

    if (numSamples <= 0 || dryL.empty())
        return;

    juce::ScopedNoDenormals noDenormals;
    beginBlock();

    const auto mask = fftSize - 1;
    const auto warmedUp = hop + fftSize;

    // In runs up to the next frame or the rings' end. While the crossfade rests (fully wet
    // or fully dry) a run is one plain pass over the samples.
    for (int i = 0; i < numSamples;)
    {
        const auto run = std::min ({ numSamples - i, hop - hopCounter, fftSize - ringPos });
        float* l = left + i;
        float* r = right + i;
        float* inL = dryL.data() + ringPos;
        float* inR = dryR.data() + ringPos;
        float* outL = wetL.data() + ringPos;
        float* outR = wetR.data() + ringPos;

        if (positions != nullptr)
        {
            for (int j = 0; j < run; ++j)
            {
                trackHits (positions[i + j]);
                ++sampleCount;
            }
        }
        else
        {
            sampleCount += run;
        }

        if (enabled && fade == 1.0f)
        {
            restingRun<true> (run, fade, l, r, inL, inR, outL, outR);

            if (active)
                warmUp = std::min (warmUp + run, maxWarmUp);
        }
        else if (! enabled && fade <= 0.0f)
        {
            restingRun<false> (run, fade, l, r, inL, inR, outL, outR);

            if (active)
                warmUp = std::min (warmUp + run, maxWarmUp);

            fade = 0.0f;
        }
        else
        {
            for (int j = 0; j < run; ++j)
            {
                const auto dl = inL[j], dr = inR[j];
                const auto wl = outL[j], wr = outR[j];
                inL[j] = finiteOrZero (l[j]);
                inR[j] = finiteOrZero (r[j]);
                outL[j] = outR[j] = 0.0f;

                if (active)
                    warmUp = std::min (warmUp + 1, maxWarmUp);

                if (! enabled)
                    fade = std::max (0.0f, fade - fadeStep);
                else if (warmUp >= warmedUp)
                    fade = std::min (1.0f, fade + fadeStep);

                if (fade > 0.0f)
                {
                    l[j] = dl + (wl - dl) * fade;
                    r[j] = dr + (wr - dr) * fade;
                }
                else
                {
                    l[j] = dl;
                    r[j] = dr;
                }
            }
        }

        ringPos = (ringPos + run) & mask;
        hopCounter += run;
        i += run;

        if (hopCounter >= hop)
        {
            hopCounter = 0;
            if (active)
                runFrame();
        }
    }
}

void Tuner::beginBlock() noexcept
{
    // A mode change waits until the old mode has faded out, then starts cold.
    if (requestedMode != currentMode && fade <= 0.0f)
    {
        currentMode = requestedMode;
        active = false;
    }

    enabled = tune > enableThreshold && requestedMode == currentMode;

    if (enabled && ! active)
    {
        active = true;
        warmUp = 0;
        resetVoices();
    }

    if (! enabled && fade <= 0.0f)
        active = false;
}

void Tuner::trackHits (double p) noexcept
{
    if (! (p >= 0.0) || ! std::isfinite (p))
        return;

    auto previous = lastPosition >= 0.0 ? lastPosition : p - 1.0;
    lastPosition = p;

    if (numLoopHits == 0 || loopLength <= 0)
        return;

    auto d = p - previous;
    if (d < -0.5 * loopLength)
        d += loopLength; // wrapped round the loop

    if (d == 0.0)
        return;

    // A jump (backwards, or a long way forwards) only crosses what sits under the new position.
    if (d <= 0.0 || d >= jumpSamples)
        previous = p - 1.0;

    // Across the wrap: the hits after the last position up to the loop's end, then those
    // from its start.
    const auto crossed = p >= previous ? countHitsUpTo (p) - countHitsUpTo (previous)
                                       : countHitsUpTo (loopLength - 1) - countHitsUpTo (previous) + countHitsUpTo (p);

    if (crossed > 0)
    {
        hitRing[(size_t) hitRingWrite] = sampleCount;
        hitRingWrite = (hitRingWrite + 1) % hitRingSize;
        hitRingCount = std::min (hitRingCount + 1, hitRingSize);
    }
}

int Tuner::countHitsUpTo (double position) const noexcept
{
    return (int) (std::upper_bound (loopHits, loopHits + numLoopHits, position,
                                    [] (double p, std::int32_t h) { return p < (double) h; })
                  - loopHits);
}

//==============================================================================
DRAVO_WIDE_CLONES
void Tuner::runFrame() noexcept
{
    analyseFrame();
    updateKeyWeights();

    switch (currentMode)
    {
        case pull: processPullFrame(); break;
        case snap: processSnapFrame(); break;
        default:   processFilterFrame(); break;
    }

    std::swap (currentL, previousL);
    std::swap (currentR, previousR);
    hasPrevious = true;

    transformBoth (false);
    overlapAdd();
}

DRAVO_WIDE_CLONES
void Tuner::analyseFrame() noexcept
{
    // Oldest sample first, rotated by N/2 so that the window centre is sample 0.
    const auto half = fftSize / 2;

    forEachRingRun (fftSize, ringPos, half, [this] (int i, int from, int to, int run)
    {
        const auto* w = window.data() + i;
        const auto* l = dryL.data() + from;
        const auto* r = dryR.data() + from;
        auto* outL = frameL.data() + to;
        auto* outR = frameR.data() + to;

        for (int j = 0; j < run; ++j)
        {
            outL[j] = w[j] * l[j];
            outR[j] = w[j] * r[j];
        }
    });

    // The transform reads the N samples only; what lies past them needs no clearing.
    transformBoth (true);
    std::copy (frameL.begin(), frameL.begin() + fftSize + 2, currentL.begin());
    std::copy (frameR.begin(), frameR.begin() + fftSize + 2, currentR.begin());

    sumPowers (bins, currentL.data(), currentR.data(), power.data());
}

DRAVO_WIDE_CLONES
void Tuner::transformBoth (bool forward) noexcept
{
    // A centred or mono signal gives both channels the same frame: one transform serves both.
    // The forward transform reads the N samples, the inverse the N + 2 floats of the spectrum.
    const auto used = fftSize + 2;
    const bool same = sameBits (frameL.data(), frameR.data(), forward ? fftSize : used);

    for (auto* frame : { &frameL, &frameR })
    {
        if (frame == &frameR && same)
        {
            std::copy (frameL.begin(), frameL.begin() + used, frameR.begin());
            break;
        }

        if (forward)
            fft.forward (frame->data());
        else
            fft.inverse (frame->data());
    }
}

void Tuner::updateKeyWeights() noexcept
{
    const auto g = glideCoefficient();

    for (int c = 0; c < 12; ++c)
    {
        const auto target = keyMask == 0 || ((keyMask >> c) & 1) != 0 ? 1.0f : 0.0f;
        auto& w = keyWeights[(size_t) c];
        w = firstFrame ? target : w + (target - w) * g;
    }

    firstFrame = false;
}

DRAVO_WIDE_CLONES
void Tuner::overlapAdd() noexcept
{
    // The squared Hann windows at hop N/8 add up to 3.
    constexpr float gain = 1.0f / 3.0f;
    const auto half = fftSize / 2;

    forEachRingRun (fftSize, ringPos, half, [this] (int i, int to, int from, int run)
    {
        const auto* w = window.data() + i;
        const auto* l = frameL.data() + from;
        const auto* r = frameR.data() + from;
        auto* outL = wetL.data() + to;
        auto* outR = wetR.data() + to;

        for (int j = 0; j < run; ++j)
        {
            const auto g = w[j] * gain;
            outL[j] += g * l[j];
            outR[j] += g * r[j];
        }
    });
}

//==============================================================================
float Tuner::glideCoefficient() const noexcept
{
    return glide > 0.5f ? (float) (1.0 - std::exp (-(1000.0 * hop / sampleRate) / glide)) : 1.0f;
}

float Tuner::clampedTune() const noexcept
{
    return std::clamp (tune, 0.0f, 1.0f);
}

float Tuner::peakFrequency (int k) const noexcept
{
    const bool useLeft = binPower (currentL, k) >= binPower (currentR, k);
    const auto& x = useLeft ? currentL : currentR;
    const auto& previous = useLeft ? previousL : previousR;

    if (hasPrevious && binPower (previous, k) > 1.0e-24f)
    {
        // Phase step against the previous frame: arg (X conj (Xprev)).
        const double a = re (x, k), b = im (x, k), c = re (previous, k), d = im (previous, k);
        const auto step = std::atan2 (b * c - a * d, a * c + b * d);
        const auto deviation = principalAngle (step - twoPi<double> * k * hop / fftSize);
        const auto trueBin = k + deviation * fftSize / (twoPi<double> * hop);

        if (std::abs (trueBin - k) <= 1.5)
            return (float) (trueBin * binWidth);
    }

    return parabolaFrequency (k);
}

float Tuner::parabolaFrequency (int k) const noexcept
{
    const auto a = std::log ((double) power[(size_t) (k - 1)] + 1.0e-30);
    const auto b = std::log ((double) power[(size_t) k] + 1.0e-30);
    const auto c = std::log ((double) power[(size_t) (k + 1)] + 1.0e-30);
    const auto den = a - 2.0 * b + c;
    const auto delta = den < 0.0 ? std::clamp (0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return (float) ((k + delta) * binWidth);
}

DRAVO_WIDE_CLONES
void Tuner::findPeaks (int lowBin, int highBin, float floorShare, bool clearOfMedian) noexcept
{
    peakBins.clear();

    float loudest = 0.0f;
    for (int k = lowBin; k <= highBin; ++k)
        loudest = std::max (loudest, power[(size_t) k]);

    if (loudest <= silentPower)
        return;

    const auto floor = floorShare * loudest;

    const auto consider = [&] (int k)
    {
        const auto p = power[(size_t) k];

        if (clearOfMedian)
        {
            // A peak must stand well clear of its neighbourhood's median (the element at
            // count / 2 in sorted order): p > 8 x median exactly when more than count / 2
            // of the neighbourhood lies below p / 8, which needs no sorting.
            const auto from = std::max (1, k - medianReach);
            const auto to = std::min (bins - 1, k + medianReach);
            const auto count = to - from + 1;
            const auto eighth = p / 8.0f;
            auto below = 0;
            for (int b = from; b <= to; ++b)
                below += power[(size_t) b] < eighth ? 1 : 0;

            if (below <= count / 2)
                return;
        }

        peakBins.push_back (k);
    };

    const auto* pw = power.data();
    int k = lowBin;

   #if DRAVO_SSE2
    // Four bins' local-maximum tests at once (the same comparisons); few bins pass.
    const auto floors = _mm_set1_ps (floor);

    for (; k + 3 <= highBin; k += 4)
    {
        const auto p = _mm_loadu_ps (pw + k);
        const auto m = _mm_and_ps (_mm_and_ps (_mm_cmpgt_ps (p, floors), _mm_cmpgt_ps (p, _mm_loadu_ps (pw + k - 1))),
                                   _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (p, _mm_loadu_ps (pw + k + 1)),
                                                           _mm_cmpgt_ps (p, _mm_loadu_ps (pw + k - 2))),
                                               _mm_cmpge_ps (p, _mm_loadu_ps (pw + k + 2))));

        if (const auto bits = _mm_movemask_ps (m); bits != 0)
            for (int j = 0; j < 4; ++j)
                if ((bits >> j) & 1)
                    consider (k + j);
    }
   #endif

    for (; k <= highBin; ++k)
    {
        const auto p = pw[k];

        if (p > floor && p > pw[k - 1] && p >= pw[k + 1] && p > pw[k - 2] && p >= pw[k + 2])
            consider (k);
    }
}

inline void Tuner::limitRegionToMinima (int i, int& low, int& high) const noexcept
{
    // Neighbours in the whole peak list, whether or not they are processed themselves.
    const auto k = peakBins[(size_t) i];

    if (i > 0)
    {
        auto least = k;
        for (int b = peakBins[(size_t) (i - 1)] + 1; b <= k; ++b)
            if (power[(size_t) b] <= power[(size_t) least])
                least = b; // the highest on ties

        low = std::max (low, least + 1);
    }

    if (i + 1 < (int) peakBins.size())
    {
        auto least = k;
        for (int b = k; b < peakBins[(size_t) (i + 1)]; ++b)
            if (power[(size_t) b] < power[(size_t) least])
                least = b; // the lowest on ties

        high = std::min (high, least);
    }
}

DRAVO_WIDE_CLONES
void Tuner::markTransients() noexcept
{
    if (seedAverage)
    {
        std::copy (power.begin(), power.end(), averagePower.begin());
        seedAverage = false;
    }

    // A hit inside the analysed window: bins that jumped are left alone and the average
    // keeps what it knew before the attack.
    const bool recentHit = hitRingCount > 0 && getLastHitSample() >= sampleCount - fftSize;

    if (! recentHit)
    {
        std::fill (transient.begin(), transient.end(), 0);
        for (int k = 0; k < bins; ++k)
            averagePower[(size_t) k] += (power[(size_t) k] - averagePower[(size_t) k]) * 0.15f;
        return;
    }

    // Sums over the five bins k - 2 .. k + 2, slid along (in double, so that leaving a loud
    // bin leaves no rounding residue beside quiet ones).
    double now = 0.0, before = 0.0;
    for (int b = 0; b < std::min (bins, 2); ++b)
    {
        now += power[(size_t) b];
        before += averagePower[(size_t) b];
    }

    for (int k = 0; k < bins; ++k)
    {
        if (k + 2 < bins)
        {
            now += power[(size_t) (k + 2)];
            before += averagePower[(size_t) (k + 2)];
        }

        if (k - 3 >= 0)
        {
            now -= power[(size_t) (k - 3)];
            before -= averagePower[(size_t) (k - 3)];
        }

        transient[(size_t) k] = now > 2.0 * before ? 1 : 0;
    }
}

bool Tuner::inKey (int note) const noexcept
{
    return ((keyMask >> pitchClass (note)) & 1) != 0;
}

int Tuner::nearestInKeyNote (double note) const noexcept
{
    // Upward scan: a later candidate must be 0.1 semitone closer, so the lower of two
    // equally near notes wins.
    const auto q = (int) std::lround (note);
    auto best = 1.0e9;
    auto answer = -1;

    for (int n = q - 7, c = pitchClass (n); n <= q + 7; ++n, c = c == 11 ? 0 : c + 1)
        if (((keyMask >> c) & 1) != 0 && std::abs (n - note) < best - 0.1)
        {
            best = std::abs (n - note);
            answer = n;
        }

    return answer;
}

int Tuner::nearestKeyNote (double note) const noexcept
{
    if (keyMask == 0 || inKey ((int) std::lround (note)))
        return noTarget;

    return std::max (noTarget, nearestInKeyNote (note));
}

//==============================================================================
void Tuner::processPullFrame() noexcept
{
    findPeaks (minBin, bins - 3, peakFloor, true);
    makePullVoices();
    shiftPullRegions();
    std::swap (phaseAccumulator, previousPhaseAccumulator);
}

void Tuner::makePullVoices() noexcept
{
    std::swap (voices, previousVoices);
    voices.clear();
    for (auto& v : previousVoices)
        v.matched = false;

    const auto g = glideCoefficient();
    const auto decay = (float) std::exp (-(hop / sampleRate) / offsetTimeConstant);

    peakFrequencies.clear();
    peakPowers.clear();
    peakNote.clear();

    for (const auto k : peakBins)
    {
        const auto f = peakFrequency (k);
        const auto p = power[(size_t) k];
        peakFrequencies.push_back (f);
        peakPowers.push_back (p);

        auto voice = harmonicVoice (f, p);

        if (voice == notHarmonic && f <= maxVoiceHz)
        {
            voices.push_back (makeVoice (f, p, g, decay));
            voice = (int) voices.size() - 1;
        }

        peakNote.push_back (std::max (noVoice, voice));
    }
}

int Tuner::harmonicVoice (float f, float p) const noexcept
{
    // A harmonic of a voice made earlier in this frame moves with it; noVoice when that voice
    // is left where it is. Voices come in ascending frequency, so only those between f / 25
    // and f / 1.5 can be fundamentals of harmonics 2 to 24.
    auto fundamental = notHarmonic;
    auto bestDeviation = 30.0;
    bool anyInactive = false;

    const auto first = std::partition_point (voices.begin(), voices.end(),
                                             [f] (const Voice& v) { return v.frequency < f / 25.0f; });

    for (auto v = first; v != voices.end() && v->frequency <= f / 1.5f; ++v)
    {
        const auto r = std::round (f / v->frequency);

        if (r < 2.0f || r > 24.0f || v->power < 0.1f * p)
            continue;

        const auto deviation = std::abs (1200.0 * std::log2 (f / (r * v->frequency)));
        if (deviation >= 30.0)
            continue;

        anyInactive = anyInactive || ! v->active;

        if (fundamental < 0 || deviation < bestDeviation)
        {
            fundamental = (int) (v - voices.begin());
            bestDeviation = deviation;
        }
    }

    return fundamental >= 0 && anyInactive ? noVoice : fundamental;
}

Tuner::Voice Tuner::makeVoice (float f, float p, float g, float decay) noexcept
{
    const auto t = clampedTune();
    Voice v;
    v.frequency = f;
    v.power = p;
    v.note = (float) (midiNote (f) - cents / 100.0);

    // The nearest unmatched voice of the last frame within half a semitone (they come in
    // ascending notes).
    Voice* match = nullptr;
    auto old = std::partition_point (previousVoices.begin(), previousVoices.end(),
                                     [&v] (const Voice& o) { return o.note <= v.note - 0.5f; });

    for (; old != previousVoices.end() && old->note < v.note + 0.5f; ++old)
        if (! old->matched && std::abs (old->note - v.note) < 0.5f
            && (match == nullptr || std::abs (old->note - v.note) < std::abs (match->note - v.note)))
            match = &*old;

    auto shiftTo = [t] (int target, float from) { return target == noTarget ? 0.0f : ((float) target - from) * t; };

    if (match == nullptr)
    {
        v.smoothed = v.note;
        v.target = nearestKeyNote (v.note);
        v.shift = shiftTo (v.target, v.note);
    }
    else
    {
        match->matched = true;
        v.age = match->age + 1;

        if (v.age <= settleAge)
        {
            v.smoothed = v.note;
            v.target = nearestKeyNote (v.note);
        }
        else
        {
            v.smoothed = match->smoothed + (v.note - match->smoothed) * g;
            const auto n = nearestKeyNote (v.smoothed);
            v.target = n;

            // A new target must be clearly closer than the one being held.
            if (n != noTarget && match->target != noTarget && match->target != n && inKey (match->target)
                && std::abs ((float) n - v.smoothed) + targetHysteresis > std::abs ((float) match->target - v.smoothed))
                v.target = match->target;
        }

        // A new target starts from the old shift and glides to the new one.
        const auto newShift = shiftTo (v.target, v.smoothed);
        const auto oldShift = shiftTo (match->target, v.smoothed);
        v.offset = decay * match->offset + (v.target == match->target ? 0.0f : oldShift - newShift);
        v.shift = newShift + v.offset;
    }

    v.active = std::abs (v.shift) > 0.001f;
    return v;
}

void Tuner::shiftPullRegions() noexcept
{
    const auto count = (int) peakBins.size();
    regionStart.assign ((size_t) count, 0);
    regionEnd.assign ((size_t) count, -1);

    for (int i = 0; i < count; ++i)
    {
        const auto voice = peakNote[(size_t) i];
        if (voice < 0 || ! voices[(size_t) voice].active)
            continue;

        const auto k = peakBins[(size_t) i];
        auto low = std::max (1, k - pullRegionReach);
        auto high = std::min (bins - 2, k + pullRegionReach);
        limitRegionToMinima (i, low, high);
        regionStart[(size_t) i] = low;
        regionEnd[(size_t) i] = high;

        std::fill (frameL.begin() + 2 * low, frameL.begin() + 2 * (high + 1), 0.0f);
        std::fill (frameR.begin() + 2 * low, frameR.begin() + 2 * (high + 1), 0.0f);
    }

    std::fill (phaseAccumulator.begin(), phaseAccumulator.end(), 0.0f);

    for (int i = 0; i < count; ++i)
    {
        const auto low = regionStart[(size_t) i], high = regionEnd[(size_t) i];
        if (high < low)
            continue;

        const auto k = peakBins[(size_t) i];
        const auto f = (double) peakFrequencies[(size_t) i];
        const auto ratio = std::exp2 (voices[(size_t) peakNote[(size_t) i]].shift / 12.0);
        const auto df = (ratio - 1.0) * f;
        const auto d = (int) std::lround (df / binWidth);
        const auto phase = (float) principalAngle (previousPhaseAccumulator[(size_t) k] + df * twoPi<double> * hop / sampleRate);
        const auto c = std::cos (phase), s = std::sin (phase);

        for (int b = low; b <= high; ++b)
        {
            phaseAccumulator[(size_t) b] = phase;
            const auto to = b + d;

            if (to >= 1 && to <= bins - 2)
            {
                addRotated (frameL, to, currentL, b, c, s);
                addRotated (frameR, to, currentR, b, c, s);
            }
        }
    }
}

//==============================================================================
void Tuner::processSnapFrame() noexcept
{
    markTransients();

    if (keyMask == 0)
        return;

    findPeaks (minBin, bins - 3, snapPeakFloor, false);
    if (peakBins.empty())
        return;

    tileSnapRegions();
    assignSnapNotes();

    const auto keep = std::sqrt (1.0f - clampedTune());
    for (size_t i = 0; i < peakBins.size(); ++i)
    {
        if (peakNote[i] < 0)
            continue;

        for (int b = regionStart[i]; b <= regionEnd[i]; ++b)
            for (auto* frame : { &frameL, &frameR })
            {
                (*frame)[(size_t) (2 * b)] *= keep;
                (*frame)[(size_t) (2 * b + 1)] *= keep;
            }
    }

    writeSnapPartials();
}

void Tuner::tileSnapRegions() noexcept
{
    const auto count = peakBins.size();
    regionStart.assign (count, minBin);
    regionEnd.assign (count, bins - 3);

    for (size_t i = 1; i < count; ++i)
    {
        auto least = peakBins[i - 1] + 1;
        for (int b = least; b < peakBins[i]; ++b)
            if (power[(size_t) b] < power[(size_t) least])
                least = b;

        regionStart[i] = least;
        regionEnd[i - 1] = least - 1;
    }
}

void Tuner::assignSnapNotes() noexcept
{
    previousNotePhase = notePhase;
    previousNoteFrequency = noteFrequency;
    previousNoteStamp = noteStamp;
    ++snapFrame;

    peakNote.clear();

    for (const auto k : peakBins)
    {
        auto note = transient[(size_t) k] != 0 ? -1 : nearestInKeyNote (midiNote (peakFrequency (k)));
        if (note >= numNotes || note < 0)
            note = -1;

        if (note >= 0)
            claimedStamp[(size_t) note] = snapFrame;

        peakNote.push_back (note);
    }
}

void Tuner::writeSnapPartials() noexcept
{
    const auto count = peakBins.size();
    leftEnergy.fill (0.0f);
    rightEnergy.fill (0.0f);

    for (size_t i = 0; i < count; ++i)
        if (const auto note = peakNote[i]; note >= 0)
            for (int b = regionStart[i]; b <= regionEnd[i]; ++b)
            {
                leftEnergy[(size_t) note] += binPower (currentL, b);
                rightEnergy[(size_t) note] += binPower (currentR, b);
            }

    const auto t = clampedTune();

    for (size_t i = 0; i < count; ++i)
    {
        const auto note = peakNote[i];
        if (note < 0)
            continue;

        const auto n = (size_t) note;
        const auto frequency = 440.0 * std::exp2 ((note - 69) / 12.0);
        const auto position = frequency / binWidth;

        // One partial per note, however many peaks it gathered.
        if (position < 2.0 || position > bins - 4 || noteStamp[n] == snapFrame)
            continue;

        const auto phase = snapPhase (note, peakBins[i]);
        notePhase[n] = phase;
        noteFrequency[n] = (float) frequency;
        noteStamp[n] = snapFrame;

        const auto aL = std::sqrt (leftEnergy[n] / hannKernelEnergy * t);
        const auto aR = std::sqrt (rightEnergy[n] / hannKernelEnergy * t);
        const auto c = std::cos (phase), s = std::sin (phase);
        const auto first = (int) std::floor (position) - 3;
        auto sinPiX = std::sin (pi<double> * (first - position)); // changes sign from bin to bin

        for (int b = first; b <= first + 7; ++b, sinPiX = -sinPiX)
        {
            const auto kernel = hannKernel (b - position, sinPiX);

            if (std::abs (kernel) < 1.0e-4f || b < 1 || b > bins - 2)
                continue;

            frameL[(size_t) (2 * b)] += kernel * aL * c;
            frameL[(size_t) (2 * b + 1)] += kernel * aL * s;
            frameR[(size_t) (2 * b)] += kernel * aR * c;
            frameR[(size_t) (2 * b + 1)] += kernel * aR * s;
        }
    }
}

float Tuner::snapPhase (int note, int bin) const noexcept
{
    const auto n = (size_t) note;
    const auto frequency = (double) 440.0 * std::exp2 ((note - 69) / 12.0);
    const auto last = snapFrame - 1;

    // The same note last frame: continue its phase.
    if (previousNoteStamp[n] == last)
        return (float) principalAngle (previousNotePhase[n] + frequency * twoPi<double> * hop / sampleRate);

    // A neighbour that sounded last frame and is free now: glide from it (a bend between notes).
    for (const auto step : { -1, 1, -2, 2, -3, 3 })
    {
        const auto d = note + step;
        if (d < 0 || d >= numNotes)
            continue;

        if (previousNoteStamp[(size_t) d] == last && claimedStamp[(size_t) d] != snapFrame)
            return (float) principalAngle (previousNotePhase[(size_t) d]
                                           + (frequency + previousNoteFrequency[(size_t) d]) * pi<double> * hop / sampleRate);
    }

    // A new note takes the phase of the partial it replaces.
    return (float) principalAngle (std::atan2 (im (currentL, bin) + im (currentR, bin), re (currentL, bin) + re (currentR, bin)));
}

//==============================================================================
DRAVO_WIDE_CLONES
void Tuner::processFilterFrame() noexcept
{
    if (std::abs (cents - tableCents) > 0.5f)
        updateClassTable();

    std::fill (targetGain.begin(), targetGain.end(), 1.0f);
    findPeaks (minBin, maxBin, peakFloor, true);

    if (! peakBins.empty() || power[(size_t) minBin] > 0.0f)
    {
        weighFilterPeaks();
        setFilterTargets();
    }

    smoothGains (bins, targetGain.data(), smoothedGain.data());
    markTransients();
    applyGains (bins, smoothedGain.data(), transient.data(), frameL.data(), frameR.data());
}

DRAVO_WIDE_CLONES
void Tuner::updateClassTable() noexcept
{
    // Each bin's share of the twelve pitch classes, from eight points across the bin: a
    // frequency belongs to its nearest note, with a soft edge around the half-way point.
    tableCents = cents;
    offKeyStale = true;
    std::fill (classTable.begin(), classTable.end(), 0.0f);

    const auto stride = (size_t) bins;

    for (int k = minBin; k <= maxBin; ++k)
    {
        for (int j = 0; j < 8; ++j)
        {
            const auto f = (k - 0.5 + (j + 0.5) / 8.0) * binWidth;
            const auto z = midiNote (f) - cents / 100.0;
            const auto n = std::floor (z);
            const auto s = upperNoteShare (z, n);
            const auto c = pitchClass ((int) n);
            classTable[(size_t) c * stride + (size_t) k] += (1.0f - s) / 8.0f;
            classTable[(size_t) ((c + 1) % 12) * stride + (size_t) k] += s / 8.0f;
        }
    }
}

DRAVO_WIDE_CLONES
void Tuner::weighFilterPeaks() noexcept
{
    peakFrequencies.clear();
    peakPowers.clear();
    peakWeights.clear();

    for (const auto k : peakBins)
    {
        const auto f = parabolaFrequency (k);
        const auto z = midiNote (f) - cents / 100.0;
        const auto n = std::floor (z);
        const auto c = pitchClass ((int) n);
        const auto s = upperNoteShare (z, n);
        peakFrequencies.push_back (f);
        peakPowers.push_back (power[(size_t) k]);
        peakWeights.push_back ((1.0f - s) * keyWeights[(size_t) c] + s * keyWeights[(size_t) ((c + 1) % 12)]);
    }

    // An off-key peak that is a harmonic of an in-key one keeps the in-key weight.
    for (size_t i = 0; i < peakBins.size(); ++i)
    {
        if (peakWeights[i] > 0.999f)
            continue;

        const auto f = peakFrequencies[i];

        for (const auto h : protectedHarmonics)
        {
            const auto fundamental = f / (float) h;
            if (fundamental < lowestFundamental)
                break;

            const auto lower = peakFrequencies.begin();
            const auto above = (size_t) (std::upper_bound (lower, lower + (long) i, fundamental) - lower);

            for (const auto c : { above, above - 1 })
                if (c < i && std::abs (1200.0 * std::log2 (f / (h * peakFrequencies[c]))) < 25.0
                    && peakPowers[c] >= 0.5f * peakPowers[i])
                    peakWeights[i] = std::max (peakWeights[i], peakWeights[c]);
        }
    }
}

DRAVO_WIDE_CLONES
void Tuner::setFilterTargets() noexcept
{
    const auto cut = (float) std::pow (10.0, -2.0 * clampedTune());
    std::fill (covered.begin(), covered.end(), 0);

    for (int i = 0; i < (int) peakBins.size(); ++i)
    {
        const auto k = peakBins[(size_t) i];
        auto low = std::max (minBin, k - filterRegionReach);
        auto high = std::min (maxBin, k + filterRegionReach);
        limitRegionToMinima (i, low, high);

        const auto depth = (1.0f - peakWeights[(size_t) i]) * (1.0f - cut);
        for (int b = low; b <= high; ++b)
        {
            targetGain[(size_t) b] = 1.0f - depth * bandWeight[(size_t) b];
            covered[(size_t) b] = 1;
        }
    }

    // Once the key weights settle, the off-key depths stay the same from frame to frame.
    auto* depth = offKeyDepth.data();

    if (offKeyStale || ! sameBits (shareWeights.data(), keyWeights.data(), 12))
    {
        offKeyStale = false;
        shareWeights = keyWeights;

        // Every bin's in-key share, a class at a time across the bins (the same sum per bin).
        std::fill (depth + minBin, depth + maxBin + 1, 0.0f);

        for (int c = 0; c < 12; ++c)
        {
            const auto w = keyWeights[(size_t) c];
            const auto* column = classTable.data() + (size_t) c * (size_t) bins;

            for (int b = minBin; b <= maxBin; ++b)
                depth[b] += w * column[b];
        }

        for (int b = minBin; b <= maxBin; ++b)
            depth[b] = (1.0f - depth[b]) * bandWeight[(size_t) b];
    }

    for (int b = minBin; b <= maxBin; ++b)
        if (covered[(size_t) b] == 0)
            targetGain[(size_t) b] = 1.0f - depth[b] * (1.0f - cut);
}
} // namespace dravo
