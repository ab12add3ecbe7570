#include "dsp/spectral/SpectralStretch.h"

#include "base/SameBits.h"
#include "base/WordBits.h"
#include "base/Sse2.h"
#include "base/WideClones.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dravo
{
namespace
{
    using Complex = std::complex<float>;

    // Plain complex products: std::complex's operator* checks for NaN results through a
    // library call, which costs more than the whole multiply.
    inline Complex mul (Complex a, Complex b) noexcept
    {
        return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
    }

    inline Complex mulConj (Complex a, Complex b) noexcept // a * conj (b)
    {
        return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
    }

    inline float norm2 (Complex a) noexcept
    {
        return a.real() * a.real() + a.imag() * a.imag();
    }

    /** 1 / sqrt (x) for x > 0, correctly rounded twice: the same bits on every processor,
        where the approximate reciprocal square-root instruction differs between makers.
    */
    inline float inverseSqrt (float x) noexcept
    {
        return 1.0f / std::sqrt (x);
    }

    inline float cleanSample (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    /** Whether every sample of both channels (count from offset on) is finite. */
    bool allFinite (const float* const* samples, int offset, int count) noexcept
    {
        if (count <= 0)
            return true;

        for (int c = 0; c < 2; ++c)
        {
            const float* x = samples[c] + offset;
            int i = 0;

           #if DRAVO_SSE2
            // Finite means an exponent that is not all ones.
            const __m128i exponent = _mm_set1_epi32 (0x7f800000);
            __m128i special = _mm_setzero_si128();

            for (; i + 4 <= count; i += 4)
            {
                const __m128i bits = _mm_and_si128 (_mm_castps_si128 (_mm_loadu_ps (x + i)), exponent);
                special = _mm_or_si128 (special, _mm_cmpeq_epi32 (bits, exponent));
            }

            if (_mm_movemask_epi8 (special) != 0)
                return false;
           #endif

            for (; i < count; ++i)
                if (! std::isfinite (x[i]))
                    return false;
        }

        return true;
    }

    /** Whether the sum of the squares of both channels' samples (count from offset on, each
        cleaned when clean is set), added in double in channel and sample order, reaches
        threshold. Every term is at least 0, so no later partial sum can be smaller than an
        earlier one: the sum stops as soon as one reaches the threshold.
    */
    bool energyReaches (const float* const* samples, int offset, int count, bool clean, double threshold) noexcept
    {
        double energy = 0.0;

        if (count <= 0)
            return energy >= threshold;

        for (int c = 0; c < 2; ++c)
        {
            const float* x = samples[c] + offset;

            for (int start = 0; start < count; start += 64)
            {
                const int end = std::min (count, start + 64);

                for (int i = start; i < end; ++i)
                {
                    const double v = clean ? cleanSample (x[i]) : x[i];
                    energy += v * v;
                }

                if (energy >= threshold)
                    return true;
            }
        }

        return energy >= threshold;
    }

    /** The input spectrum at a fractional bin, linear between neighbours; bins outside the
        spectrum count as 0.
    */
    inline Complex inputAt (const Complex* input, int bins, float bin) noexcept
    {
        if (! (bin > -1.0f && bin < (float) bins))
            return {};

        const int j = (int) (bin + 1.0f) - 1; // floor, since bin + 1 > 0
        const float frac = bin - (float) j;
        const Complex lower = j >= 0 ? input[j] : Complex();
        const Complex upper = j + 1 < bins ? input[j + 1] : Complex();
        return lower + (upper - lower) * frac;
    }

    /** The same at bin j + frac with a whole j, for fixed offsets from the bin being worked on. */
    inline Complex inputAt (const Complex* input, int bins, int j, float frac) noexcept
    {
        const Complex lower = (unsigned) j < (unsigned) bins ? input[j] : Complex();
        const Complex upper = (unsigned) (j + 1) < (unsigned) bins ? input[j + 1] : Complex();
        return lower + (upper - lower) * frac;
    }

    /** inputAt() at bin j + frac of two spectra at once (both channels, or this frame's input
        and the previous one): they share the index and the fraction, so inside the spectrum
        one vector pass does both.
    */
    inline void inputPairAt (const Complex* input0, const Complex* input1, int bins, int j, float frac, Complex* out) noexcept
    {
       #if DRAVO_SSE2
        if (j >= 0 && j + 1 < bins)
        {
            const __m128 a = _mm_loadu_ps (reinterpret_cast<const float*> (input0 + j));
            const __m128 b = _mm_loadu_ps (reinterpret_cast<const float*> (input1 + j));
            const __m128 lower = _mm_movelh_ps (a, b), upper = _mm_movehl_ps (b, a);
            const __m128 value = _mm_add_ps (lower, _mm_mul_ps (_mm_sub_ps (upper, lower), _mm_set1_ps (frac)));
            _mm_storeu_ps (reinterpret_cast<float*> (out), value);
            return;
        }
       #endif

        out[0] = inputAt (input0, bins, j, frac);
        out[1] = inputAt (input1, bins, j, frac);
    }

    /** The same at a fractional bin; bins outside the spectrum count as 0. */
    inline void inputPairAt (const Complex* input0, const Complex* input1, int bins, float bin, Complex* out) noexcept
    {
        if (! (bin > -1.0f && bin < (float) bins))
        {
            out[0] = out[1] = Complex();
            return;
        }

        const int j = (int) (bin + 1.0f) - 1; // floor, since bin + 1 > 0
        inputPairAt (input0, input1, bins, j, bin - (float) j, out);
    }

   #if DRAVO_SSE2
    // mul() and mulConj() for two complex values at once, (re, im, re, im): the same products
    // and sums per element, so the same bits.
    inline __m128 mulPair (__m128 a, __m128 b) noexcept
    {
        const __m128 negateReal = _mm_castsi128_ps (_mm_set_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));
        const __m128 straight = _mm_mul_ps (a, _mm_shuffle_ps (b, b, _MM_SHUFFLE (2, 2, 0, 0)));
        const __m128 crossed = _mm_mul_ps (_mm_shuffle_ps (a, a, _MM_SHUFFLE (2, 3, 0, 1)), _mm_shuffle_ps (b, b, _MM_SHUFFLE (3, 3, 1, 1)));
        return _mm_add_ps (straight, _mm_xor_ps (negateReal, crossed));
    }

    inline __m128 mulConjPair (__m128 a, __m128 b) noexcept
    {
        const __m128 negateImag = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
        const __m128 straight = _mm_mul_ps (a, _mm_shuffle_ps (b, b, _MM_SHUFFLE (2, 2, 0, 0)));
        const __m128 crossed = _mm_mul_ps (_mm_shuffle_ps (a, a, _MM_SHUFFLE (2, 3, 0, 1)), _mm_shuffle_ps (b, b, _MM_SHUFFLE (3, 3, 1, 1)));
        return _mm_add_ps (straight, _mm_xor_ps (negateImag, crossed));
    }

    inline __m128 loadPair (const Complex* x) noexcept        { return _mm_loadu_ps (reinterpret_cast<const float*> (x)); }
    inline void storePair (Complex* x, __m128 v) noexcept     { _mm_storeu_ps (reinterpret_cast<float*> (x), v); }
   #endif

    /** One complex value per channel, worked on together: the same products and sums per
        element as mul() and mulConj() on each, so the same bits.
    */
    struct Both
    {
       #if DRAVO_SSE2
        __m128 v;
       #else
        Complex c[2];
       #endif
    };

    inline Both bothOf (const Complex* pair) noexcept // pair[0], pair[1]
    {
       #if DRAVO_SSE2
        return { loadPair (pair) };
       #else
        return { { pair[0], pair[1] } };
       #endif
    }

    inline Both bothAt (const Complex* first, const Complex* second) noexcept // *first, *second
    {
       #if DRAVO_SSE2
        // A 64-bit integer load: a pair of floats need not be aligned as a double would.
        const __m128 low = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (first)));
        return { _mm_loadh_pi (low, reinterpret_cast<const __m64*> (second)) };
       #else
        return { { *first, *second } };
       #endif
    }

    inline void store (Complex* pair, Both x) noexcept
    {
       #if DRAVO_SSE2
        storePair (pair, x.v);
       #else
        pair[0] = x.c[0];
        pair[1] = x.c[1];
       #endif
    }

    inline Both mul (Both a, Both b) noexcept
    {
       #if DRAVO_SSE2
        return { mulPair (a.v, b.v) };
       #else
        return { { mul (a.c[0], b.c[0]), mul (a.c[1], b.c[1]) } };
       #endif
    }

    inline Both mulConj (Both a, Both b) noexcept
    {
       #if DRAVO_SSE2
        return { mulConjPair (a.v, b.v) };
       #else
        return { { mulConj (a.c[0], b.c[0]), mulConj (a.c[1], b.c[1]) } };
       #endif
    }

    constexpr float silenceThreshold = 1.0e-15f;
    constexpr float magnitudeGuard = 1.0e-15f;

    /** The following channel's output at a bin from the leading channel's: the follower keeps
        its own level and its phase relation to the leader.
    */
    inline Complex followerOf (Complex result, Complex follow, Complex lead, float level) noexcept
    {
        Complex z = mulConj (mul (result, follow), lead);
        float zMagnitude = norm2 (z);

        if (zMagnitude <= magnitudeGuard)
        {
            z = follow;
            zMagnitude = norm2 (z) + magnitudeGuard;
        }

        return z * (level * inverseSqrt (zMagnitude));
    }

    /** Followers whose bins the chain no longer waits for, worked out four at a time: the
        same products, sums, square root and division per lane as followerOf(), so the same
        bits. Kept out of the chain, their square roots and divisions no longer fill the window
        the next bins' independent work needs.
    */
    class FollowerBatch
    {
    public:
        static constexpr int size = 4;

        bool isEmpty() const noexcept { return count == 0; }
        int firstBin() const noexcept { return first; }
        bool isFull() const noexcept { return count == size; }

        void add (int bin, Complex* target, Complex result, Complex follow, Complex lead, float level) noexcept
        {
            if (count == 0)
                first = bin;

            const auto i = (size_t) count++;
            targets[i] = target;

           #if DRAVO_SSE2
            // Whole vectors, loaded back as stored: smaller stores read back as one vector
            // would hold the load up until they have all left the core.
            resultAndLevel[i] = _mm_setr_ps (result.real(), result.imag(), level, 0.0f);
            leadAndFollow[i] = _mm_setr_ps (lead.real(), lead.imag(), follow.real(), follow.imag());
           #else
            results[i] = result;
            follows[i] = follow;
            leads[i] = lead;
            levels[i] = level;
           #endif
        }

        /** Writes every waiting follower to its bin. */
        void flush() noexcept
        {
           #if DRAVO_SSE2
            // Lanes past the count hold earlier values; they are worked out and dropped.
            __m128 rr = resultAndLevel[0], ri = resultAndLevel[1], level = resultAndLevel[2], unused = resultAndLevel[3];
            _MM_TRANSPOSE4_PS (rr, ri, level, unused);
            __m128 lr = leadAndFollow[0], li = leadAndFollow[1], fr = leadAndFollow[2], fi = leadAndFollow[3];
            _MM_TRANSPOSE4_PS (lr, li, fr, fi);

            // mul (result, follow), then mulConj (that, lead), lane by lane.
            const __m128 tr = _mm_sub_ps (_mm_mul_ps (rr, fr), _mm_mul_ps (ri, fi));
            const __m128 ti = _mm_add_ps (_mm_mul_ps (rr, fi), _mm_mul_ps (ri, fr));
            const __m128 zr = _mm_add_ps (_mm_mul_ps (tr, lr), _mm_mul_ps (ti, li));
            const __m128 zi = _mm_sub_ps (_mm_mul_ps (ti, lr), _mm_mul_ps (tr, li));
            const __m128 magnitude = _mm_add_ps (_mm_mul_ps (zr, zr), _mm_mul_ps (zi, zi));

            // Where the magnitude is no more than the guard, the follower's own value.
            const __m128 guard = _mm_set1_ps (magnitudeGuard);
            const __m128 small = _mm_cmple_ps (magnitude, guard);
            const __m128 followMagnitude = _mm_add_ps (_mm_add_ps (_mm_mul_ps (fr, fr), _mm_mul_ps (fi, fi)), guard);
            const auto pick = [small] (__m128 whenSmall, __m128 otherwise)
            {
                return _mm_or_ps (_mm_and_ps (small, whenSmall), _mm_andnot_ps (small, otherwise));
            };

            const __m128 scale = _mm_mul_ps (level, _mm_div_ps (_mm_set1_ps (1.0f), _mm_sqrt_ps (pick (followMagnitude, magnitude))));
            alignas (16) float re[size], im[size];
            _mm_store_ps (re, _mm_mul_ps (pick (fr, zr), scale));
            _mm_store_ps (im, _mm_mul_ps (pick (fi, zi), scale));

            for (size_t i = 0; i < (size_t) count; ++i)
                *targets[i] = { re[i], im[i] };
           #else
            for (size_t i = 0; i < (size_t) count; ++i)
                *targets[i] = followerOf (results[i], follows[i], leads[i], levels[i]);
           #endif

            count = 0;
        }

    private:
       #if DRAVO_SSE2
        __m128 resultAndLevel[size] {}, leadAndFollow[size] {};
       #else
        Complex results[size] {}, follows[size] {}, leads[size] {};
        float levels[size] {};
       #endif
        Complex* targets[size] {};
        int count = 0, first = 0;
    };
    constexpr float ratioGuard = 1.0e-30f;
    constexpr float resetWeight = 0.1f;
    constexpr int predictionParts = 8;
} // namespace

SpectralStretch::SpectralStretch() = default;
SpectralStretch::~SpectralStretch() = default;

//==============================================================================
void SpectralStretch::prepare (double sampleRate)
{
    if (! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    sampleRate = juce::jlimit (8000.0, 384000.0, sampleRate);

    interval = (int) std::lround (0.0375 * sampleRate);
    blockLength = 8 * interval;
    spreadWork = true;

    // The transform size is at least the block; its odd part is 1, 3 or 5.
    const int a = blockLength / 4;
    int b = 1;

    while (b < a && b < 16)
        b *= 2;

    while (8 * b < a)
        b *= 2;

    int c = (a + b - 1) / b;

    if (c == 7)
        c = 8;

    fftSize = 4 * b * c;
    bins = fftSize / 2;

    stft.prepare (channels, fftSize, blockLength);
    stft.setInterval (interval);
    stft.reset (resetWeight);
    sharedInput = stft.getInputRingLength();

    const auto bandCount = (size_t) (channels * bins);
    binInput.assign (bandCount, Complex());
    binPrevious.assign (bandCount, Complex());
    previousPending = false;
    binOutput.assign (bandCount, Complex());
    binEnergy.assign (bandCount, 0.0f);
    predictedEnergy.assign (bandCount, 0.0f);
    predictedInput.assign (bandCount, Complex());
    {
        const auto reach = (size_t) std::round ((float) fftSize / (float) interval);
        nearSources.assign ((size_t) (bins / predictionParts + 2), SourcePair {});
        partLevels.assign ((size_t) (channels * (bins / predictionParts + 2)), 0.0f);
        farSources.assign ((size_t) (bins / predictionParts + 2) + reach, SourcePair {});
    }

    // One interval's turn for a frequency at each bin's centre, built by the same running
    // product as ever so that every frame turns by the very same values.
    {
        const double turn = 2.0 * juce::MathConstants<double>::pi * (double) interval / (double) fftSize;
        const auto halfAngle = (float) (0.5 * turn);
        const auto stepAngle = (float) turn;
        Complex p (std::cos (halfAngle), std::sin (halfAngle));
        const Complex w (std::cos (stepAngle), std::sin (stepAngle));
        binTurn.resize ((size_t) bins);

        for (auto& t : binTurn)
        {
            t = p;
            p = mul (p, w);
        }
    }

    peaks.clear();
    peaks.reserve ((size_t) bins / 2);
    energySum.assign ((size_t) bins, 0.0f);
    smoothedEnergy.assign ((size_t) bins, 0.0f);
    binMap.assign ((size_t) bins, BinMapEntry {});
    sourceKind.assign ((size_t) bins, outsideSpectrum);
    sourceLower.assign ((size_t) bins, 0);
    sourceFraction.assign ((size_t) bins, 0.0f);
    sourceGradient.assign ((size_t) bins, 0.0f);
    locateSources();
    formantEnvelope.assign ((size_t) bins + 2, 0.0f);

    inputScratch.assign ((size_t) (9 * interval), 0.0f);
    seekScratch.assign ((size_t) (outputDelay() * channels), 0.0f);
    heldInput.assign ((size_t) (channels * seekLength()), 0.0f);
    frameOutput.assign ((size_t) (channels * interval), 0.0f);
    heldCount = 0;
    holdingInput = false;
    previousInputIndex = -1;

    resetFrame();
}

void SpectralStretch::setFrequencyMultiplier (float multiplier, float limit)
{
    if (! std::isfinite (multiplier) || multiplier <= 0.0f)
        multiplier = 1.0f;

    frequencyMultiplier = juce::jlimit (1.0f / 16.0f, 16.0f, multiplier);
    scalingLimit = (std::isfinite (limit) && limit > 0.0f) ? limit / std::sqrt (frequencyMultiplier) : 1.0f;
}

void SpectralStretch::setFormantFactor (float factor, bool compensatePitch)
{
    if (! std::isfinite (factor) || factor <= 0.0f)
        factor = 1.0f;

    formantFactor = juce::jlimit (0.125f, 8.0f, factor);
    formantCompensation = compensatePitch;
}

int SpectralStretch::inputDelay() const noexcept
{
    return blockLength - stft.getAnalysisOffset();
}

int SpectralStretch::outputDelay() const noexcept
{
    return (spreadWork ? interval : 0) + stft.getSynthesisOffset();
}

int SpectralStretch::seekLength() const noexcept
{
    return interval + blockLength;
}

SpectralStretch::FrameState SpectralStretch::getFrameState() const noexcept
{
    return { sampleInFrame, frameSteps, stepsDone, spectrumSteps,
             newInput, reanalysePrevious, mapActive, formantActive, stretchRatio };
}

//==============================================================================
void SpectralStretch::resetFrame() noexcept
{
    releaseHeldInput();
    sampleInFrame = ~std::uint64_t (0);
    frameSteps = stepsDone = 0;
    newInput = reanalysePrevious = mapActive = formantActive = false;
}

void SpectralStretch::clearBands() noexcept
{
    std::fill (binInput.begin(), binInput.end(), Complex());
    std::fill (binPrevious.begin(), binPrevious.end(), Complex());
    std::fill (binOutput.begin(), binOutput.end(), Complex());
    std::fill (binEnergy.begin(), binEnergy.end(), 0.0f);
    previousPending = false;
}

//==============================================================================
void SpectralStretch::storeInput (const float* const* inputs, int offset, int count)
{
    if (count <= 0)
        return;

    jassert (count <= seekLength());

    const float* channelStarts[channels];

    for (int c = 0; c < channels; ++c)
        channelStarts[c] = inputs[c] + offset;

    storeChannels (channelStarts, count);
}

void SpectralStretch::storeChannels (const float* const* samples, int count)
{
    if (holdingInput)
    {
        // Keep only the newest seekLength() samples: older ones would be overwritten in the
        // ring anyway.
        const int capacity = seekLength();
        const int taken = std::min (count, capacity);
        const int skipped = count - taken;
        const int dropped = std::max (0, heldCount + taken - capacity);

        for (int c = 0; c < channels; ++c)
        {
            float* held = heldInput.data() + (size_t) c * (size_t) capacity;

            if (dropped > 0)
                std::memmove (held, held + dropped, (size_t) (heldCount - dropped) * sizeof (float));

            held += heldCount - dropped;

            for (int i = 0; i < taken; ++i)
                held[i] = cleanSample (samples[c][skipped + i]);
        }

        heldCount += taken - dropped;
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        if (inputNeedsCleaning)
        {
            for (int i = 0; i < count; ++i)
                inputScratch[(size_t) i] = cleanSample (samples[c][i]);

            stft.storeInput (c, count, inputScratch.data());
        }
        else
        {
            stft.storeInput (c, count, samples[c]);
        }
    }

    stft.advanceInput (count);

    // The samples are compared as they came: equal bits clean to equal bits.
    const int shared = sameBitsAtEnd (samples[0], samples[1], count);
    sharedInput = shared == count ? std::min (stft.getInputRingLength(), sharedInput + count) : shared;
}

void SpectralStretch::releaseHeldInput()
{
    if (! holdingInput)
        return;

    holdingInput = false;

    if (heldCount > 0)
    {
        const float* held[channels];

        for (int c = 0; c < channels; ++c)
            held[c] = heldInput.data() + (size_t) c * (size_t) seekLength();

        const bool wasCleaning = inputNeedsCleaning;
        inputNeedsCleaning = false; // already cleaned on the way in
        storeChannels (held, heldCount);
        inputNeedsCleaning = wasCleaning;
        heldCount = 0;
    }
}

//==============================================================================
void SpectralStretch::seek (const float* const* inputs, int count, double rate)
{
    juce::ScopedNoDenormals noDenormals;

    if (inputs == nullptr || count < 0)
        count = 0;

    // The history is the newest seekLength() samples, zeros in front when fewer are given.
    const int length = seekLength();
    const int copied = std::min (count, length);
    const float* sources[channels];

    for (int c = 0; c < channels; ++c)
        sources[c] = copied > 0 ? inputs[c] + (count - copied) : nullptr;

    const bool finite = allFinite (sources, 0, copied);
    const bool wasCleaning = inputNeedsCleaning;

    if (copied == length)
    {
        inputNeedsCleaning = ! finite;
        storeChannels (sources, length);
    }
    else
    {
        // Channel 0 goes through the input scratch, channel 1 through the seek scratch (both
        // are at least that long and free while seeking).
        float* scratch[channels] = { inputScratch.data(), seekScratch.data() };
        jassert ((int) inputScratch.size() >= length && (int) seekScratch.size() >= length);

        for (int c = 0; c < channels; ++c)
        {
            std::fill (scratch[c], scratch[c] + (length - copied), 0.0f);

            for (int i = 0; i < copied; ++i)
                scratch[c][length - copied + i] = cleanSample (sources[c][i]);
        }

        inputNeedsCleaning = false;
        storeChannels (scratch, length);
    }

    inputNeedsCleaning = wasCleaning;

    if (energyReaches (sources, 0, copied, ! finite, (double) silenceThreshold))
    {
        silentSamples = 0;
        soundSeen = true;
    }

    didSeek = true;
    seekStretchRatio = ((double) interval * rate > 1.0) ? (float) (1.0 / rate) : (float) interval;
}

void SpectralStretch::clear() noexcept
{
    holdingInput = false;
    heldCount = 0;
    stft.reset (resetWeight);
    sharedInput = stft.getInputRingLength();
    previousInputIndex = -1;
    clearBands();
    silentSamples = 0;
    didSeek = false;
    resetFrame();
    weightedBin = weight = 0.0f;
}

void SpectralStretch::outputSeek (const float* const* inputs, int count)
{
    juce::ScopedNoDenormals noDenormals;

    if (inputs == nullptr || count < 0)
        count = 0;

    clear();

    const int li = inputDelay();
    const int lo = outputDelay();
    const int seekCount = std::min (count, li);
    const int surplus = count - seekCount;

    seek (inputs, seekCount, (double) surplus / (double) lo);

    float* seekOutputs[channels];

    for (int c = 0; c < channels; ++c)
        seekOutputs[c] = seekScratch.data() + (size_t) c * (size_t) lo;

    processViews (inputs, seekCount, surplus, seekOutputs, 0, lo);

    // The output before the first input sample is folded back, negated and reversed, so the
    // pre-echo of the first frames cancels around the start instead of being cut off.
    for (int c = 0; c < channels; ++c)
    {
        float* x = seekOutputs[c];
        std::reverse (x, x + lo);

        for (int i = 0; i < lo; ++i)
            x[i] = -x[i];

        stft.mixIntoOutput (c, lo, x);
    }
}

void SpectralStretch::process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount)
{
    juce::ScopedNoDenormals noDenormals;

    if (inputs == nullptr || inputCount < 0)
        inputCount = 0;

    if (outputs == nullptr || outputCount < 0)
        outputCount = 0;

    processViews (inputs, 0, inputCount, outputs, 0, outputCount);
}

//==============================================================================
DRAVO_WIDE_CLONES
void SpectralStretch::processViews (const float* const* inputs, int inputOffset, int inputCount,
                                    float* const* outputs, int outputOffset, int outputCount)
{
    if (bins == 0)
    {
        for (int c = 0; c < channels && outputCount > 0; ++c)
            std::fill (outputs[c] + outputOffset, outputs[c] + outputOffset + outputCount, 0.0f);

        return;
    }

    inputNeedsCleaning = ! allFinite (inputs, inputOffset, inputCount);
    const bool audible = energyReaches (inputs, inputOffset, inputCount, inputNeedsCleaning, (double) silenceThreshold);

    const int storeLimit = seekLength();

    if (! audible)
    {
        if (silentSamples >= (std::uint64_t) (2 * blockLength))
        {
            if (soundSeen)
            {
                soundSeen = false;
                resetFrame();
                clearBands();
            }

            for (int c = 0; c < channels; ++c)
            {
                float* out = outputs[c] + outputOffset;

                if (inputCount < 1)
                    std::fill (out, out + outputCount, 0.0f);
                else
                    for (int i = 0; i < outputCount; ++i)
                        out[i] = cleanSample (inputs[c][inputOffset + i % inputCount]);
            }

            const int n = std::min (inputCount, storeLimit);
            storeInput (inputs, inputOffset + inputCount - n, n);
            inputNeedsCleaning = false;
            return;
        }

        silentSamples += (std::uint64_t) inputCount;
    }
    else
    {
        soundSeen = true;
        silentSamples = 0;
    }

    std::int64_t copiedInput = 0;
    const float frameScale = 1.0f / (float) interval;

    for (int i = 0; i < outputCount; ++i)
    {
        if (sampleInFrame >= (std::uint64_t) interval)
            startFrame (inputs, inputOffset, inputCount, i, outputCount, copiedInput);

        if (stepsDone < frameSteps)
        {
            std::uint64_t target = frameSteps;

            if (spreadWork)
            {
                // Truncation is the floor here: the value is never negative.
                const float due = (float) (sampleInFrame + 1) * frameScale * ((float) frameSteps + 0.999f);
                target = std::min (frameSteps, (std::uint64_t) due);
            }

            while (stepsDone < target)
                runFrameStep (stepsDone++);
        }

        ++sampleInFrame;

        if (spreadWork)
        {
            for (int c = 0; c < channels; ++c)
                outputs[c][outputOffset + i] = frameOutput[(size_t) c * (size_t) interval + (size_t) (sampleInFrame - 1)];
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                outputs[c][outputOffset + i] = stft.outputSample (c);

            stft.advanceOutput (1);
        }
    }

    const auto n = (int) std::min<std::int64_t> (inputCount - copiedInput, storeLimit);
    storeInput (inputs, inputOffset + inputCount - n, n);
    previousInputIndex -= inputCount;
    inputNeedsCleaning = false;
}

DRAVO_WIDE_CLONES
void SpectralStretch::startFrame (const float* const* inputs, int inputOffset, int inputCount,
                                  int outputIndex, int outputCount, std::int64_t& copiedInput)
{
    sampleInFrame = frameSteps = stepsDone = 0;

    const auto inputIndex = (std::int64_t) std::round ((float) outputIndex * (float) inputCount / (float) outputCount);
    const auto hop = inputIndex - previousInputIndex;
    previousInputIndex = inputIndex;

    const auto n = (int) std::min<std::int64_t> (inputIndex - copiedInput, seekLength());
    storeInput (inputs, inputOffset + (int) inputIndex - n, n);
    copiedInput = inputIndex;

    if (spreadWork)
    {
        // This interval plays what the frames so far left there; the frame built now goes
        // one interval further on.
        float* reads[channels];

        for (int c = 0; c < channels; ++c)
            reads[c] = frameOutput.data() + (size_t) c * (size_t) interval;

        stft.readOutput (reads, interval);
    }

    newInput = didSeek || hop > 0;
    mapActive = frequencyMultiplier != 1.0f;
    formantActive = formantCompensation ? (mapActive || formantFactor != 1.0f) : formantFactor != 1.0f;

    if (newInput)
        reanalysePrevious = didSeek || std::abs (hop - (std::int64_t) interval) > 1;

    stretchRatio = didSeek ? seekStretchRatio : (float) interval / (float) std::max<std::int64_t> (1, hop);
    didSeek = false;

    spectrumSteps = (std::uint64_t) ((newInput ? channels : 0) + (mapActive ? 4 : 0) + 1 + (formantActive ? 3 : 0)
                                     + channels + predictionParts + (newInput ? 1 : 0));
    frameSteps = (newInput ? (std::uint64_t) (channels + 1) * (reanalysePrevious ? 2u : 1u) : 0u)
               + spectrumSteps + 1 + channels;

    // Input arriving from now on waits until this frame has analysed.
    holdingInput = newInput;
}

void SpectralStretch::runFrameStep (std::uint64_t step)
{
    const auto channelCount = (std::uint64_t) channels;

    if (newInput && reanalysePrevious)
    {
        if (step < channelCount)
        {
            // The previous input is analysed afresh, so the last frame's input is not needed.
            previousPending = false;
            analyseChannel ((int) step, interval, binPrevious.data());
            return;
        }

        step -= channelCount;

        if (step == 0)
            return;

        --step;
    }

    if (newInput)
    {
        if (step < channelCount)
        {
            // The last frame's input becomes the previous one by a swap, not a copy: the
            // analysis overwrites all of binInput.
            if (previousPending)
            {
                binInput.swap (binPrevious);
                previousPending = false;
            }

            analyseChannel ((int) step, 0, binInput.data());
            return;
        }

        step -= channelCount;

        if (step == 0)
        {
            releaseHeldInput();
            return;
        }

        --step;
    }
    else if (previousPending)
    {
        std::copy (binInput.begin(), binInput.end(), binPrevious.begin());
        previousPending = false;
    }

    if (step < spectrumSteps)
    {
        processSpectrum (step);
        return;
    }

    step -= spectrumSteps;

    if (step == 0)
        return;

    --step;

    if (step < channelCount)
        stft.synthesise ((int) step, binOutput.data() + (size_t) step * (size_t) bins);
}

void SpectralStretch::analyseChannel (int channel, int delay, std::complex<float>* spectra) noexcept
{
    // A mono source: when the frame holds the same samples in both channels, the second
    // channel's spectrum is the first's (the same transform of the same bits), just made.
    auto* slots = spectra + (size_t) channel * (size_t) bins;

    if (channel == 1 && sharedInput >= blockLength + delay)
        std::copy (spectra, spectra + bins, slots);
    else
        stft.analyse (channel, delay, slots);
}

//==============================================================================
void SpectralStretch::processSpectrum (std::uint64_t step)
{
    const auto channelCount = (std::uint64_t) channels;

    if (newInput)
    {
        if (step < channelCount)
        {
            rotate ((int) step);
            return;
        }

        step -= channelCount;
    }

    if (mapActive)
    {
        if (step < 4)
        {
            if (step == 0)
                energyStep();
            else if (step < 3)
                smoothEnergy ((int) step - 1);
            else
                collectPeaks();

            return;
        }

        step -= 4;
    }

    if (step == 0)
    {
        buildBinMap();
        return;
    }

    --step;

    if (formantActive)
    {
        if (step < 3)
        {
            formantStep ((int) step);
            return;
        }

        step -= 3;
    }

    if (step < channelCount)
    {
        continueChannel ((int) step);
        return;
    }

    step -= channelCount;

    if (step < (std::uint64_t) predictionParts)
    {
        predict ((int) step);
        return;
    }

    step -= (std::uint64_t) predictionParts;

    // binPrevious takes binInput's values before it is next read (see runFrameStep()).
    if (newInput && step == 0)
        previousPending = true;
}

DRAVO_WIDE_CLONES
void SpectralStretch::rotate (int channel) noexcept
{
    // Moves the previous output and input one interval on, for a frequency at each bin's centre.
    // Without a frequency map every output bin's source is the bin itself, so the two turns
    // cancel in the continuation and the pass can be left out.
    if (! mapActive)
        return;

    const Complex* turn = binTurn.data();
    Complex* output = binOutput.data() + (size_t) channel * (size_t) bins;
    Complex* previous = binPrevious.data() + (size_t) channel * (size_t) bins;

    int k = 0;

   #if DRAVO_SSE2
    for (; k + 2 <= bins; k += 2)
    {
        const __m128 t = loadPair (turn + k);
        storePair (output + k, mulPair (loadPair (output + k), t));
        storePair (previous + k, mulPair (loadPair (previous + k), t));
    }
   #endif

    for (; k < bins; ++k)
    {
        output[k] = mul (output[k], turn[k]);
        previous[k] = mul (previous[k], turn[k]);
    }
}

DRAVO_WIDE_CLONES
void SpectralStretch::energyStep() noexcept
{
    const Complex* __restrict input = binInput.data();
    float* __restrict left = binEnergy.data();
    float* __restrict right = binEnergy.data() + bins;
    float* __restrict sum = energySum.data();
    float* __restrict smoothed = smoothedEnergy.data();
    const auto n = (size_t) bins;
    size_t k = 0;

   #if DRAVO_SSE2
    const auto energies = [] (const Complex* c)
    {
        const __m128 a = loadPair (c), b = loadPair (c + 2);
        const __m128 a2 = _mm_mul_ps (a, a), b2 = _mm_mul_ps (b, b);
        return _mm_add_ps (_mm_shuffle_ps (a2, b2, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (a2, b2, _MM_SHUFFLE (3, 1, 3, 1)));
    };

    for (; k + 4 <= n; k += 4)
    {
        const __m128 a = energies (input + k), b = energies (input + n + k), total = _mm_add_ps (a, b);
        _mm_storeu_ps (left + k, a);
        _mm_storeu_ps (right + k, b);
        _mm_storeu_ps (sum + k, total);
        _mm_storeu_ps (smoothed + k, total);
    }
   #endif

    // The smoothing starts from the sums, so they are written to both in the one pass.
    for (; k < n; ++k)
    {
        const float a = norm2 (input[k]);
        const float b = norm2 (input[n + k]);
        left[k] = a;
        right[k] = b;
        sum[k] = smoothed[k] = a + b;
    }

    smoothingCarry = 0.0f;

    // The formant envelope needs nothing but these energies, so it starts here and its
    // sweeps share the smoothing's loops.
    if (formantActive)
        startEnvelope();
}

void SpectralStretch::smoothEnergy (int pass) noexcept
{
    if (! formantActive)
        sweep<true, false, false>();
    else if (pass == 0)
        sweep<true, true, false>();
    else
        sweep<true, true, true>();
}

template <bool smooth, bool shape, bool erode>
void SpectralStretch::sweep() noexcept
{
    // One pass down the bins and back up. smooth: the energy smoothing. shape: the formant
    // envelope's peak hold with a decay of about one fundamental, or (erode) its erosion back.
    // Both are serial chains; running them in the same loops lets each hide the other's latency.
    const float r = (float) fftSize / (float) interval;
    const float x = 1.0f / (0.5f * r + 1.0f);
    float v = smoothingCarry;
    float* e = smoothedEnergy.data();

    // A fundamental below one bin (or none at all) would make the decay 0 and the growth
    // infinite.
    const float fundamental = fundamentalBin >= 1.0f ? fundamentalBin : 1.0f;
    const float f = 1.0f - 1.0f / (0.5f * fundamental + 1.0f);
    const float factor = erode ? 1.0f / f : f;
    float w = envelopeCarry;
    float* envelope = formantEnvelope.data();
    const int size = bins + 2;

    const auto smoothAt = [&] (int k)
    {
        if constexpr (smooth)
        {
            v += (e[k] - v) * x;
            e[k] = v;
        }
    };

    const auto shapeAt = [&] (int k)
    {
        if constexpr (shape)
            envelope[k] = w = erode ? std::min (w * factor, envelope[k]) : std::max (w * factor, envelope[k]);
    };

    for (int k = size - 1; k >= bins; --k)
        shapeAt (k);

    for (int k = bins - 1; k >= 0; --k)
    {
        smoothAt (k);
        shapeAt (k);
    }

    // The envelope's first shaping sweep also sums the energies the formant step scales by,
    // a chain of its own that costs nothing beside the others.
    constexpr bool sum = shape && ! erode;
    const float* left = binEnergy.data();
    const float* right = binEnergy.data() + bins;
    double before = 0.0;

    for (int k = 0; k < bins; ++k)
    {
        smoothAt (k);
        shapeAt (k);

        if constexpr (sum)
            before += (double) left[k] + (double) right[k];
    }

    for (int k = bins; k < size; ++k)
        shapeAt (k);

    smoothingCarry = v;
    envelopeCarry = w;

    if constexpr (sum)
        energyBefore = before;
}

void SpectralStretch::collectPeaks() noexcept
{
    peaks.clear();
    const float* sum = energySum.data();
    const float* smooth = smoothedEnergy.data();
    const auto size = (float) fftSize;

    int k = 0;

    while (k < bins)
    {
       #if DRAVO_SSE2
        // Most bins lie below the smoothed energy: pass over them four at a time.
        while (k + 4 <= bins)
        {
            const int above = _mm_movemask_ps (_mm_cmpgt_ps (_mm_loadu_ps (sum + k), _mm_loadu_ps (smooth + k)));

            if (above != 0)
            {
                k += lowestSetBit ((std::uint32_t) above);
                break;
            }

            k += 4;
        }

        if (k >= bins)
            break;
       #endif

        if (! (sum[k] > smooth[k]))
        {
            ++k;
            continue;
        }

        double weighted = 0.0, total = 0.0;

        while (k < bins && sum[k] > smooth[k])
        {
            weighted += (double) k * (double) sum[k];
            total += (double) sum[k];
            ++k;
        }

        const auto u = (float) (weighted / total);

        if (peaks.size() < peaks.capacity())
            peaks.push_back ({ u, mapFrequency ((u + 0.5f) / size) * size - 0.5f });

        k += 1; // continue two bins after the run's last bin
    }
}

float SpectralStretch::mapFrequency (float f) const noexcept
{
    return f <= scalingLimit ? f * frequencyMultiplier : f + (frequencyMultiplier - 1.0f) * scalingLimit;
}

void SpectralStretch::buildBinMap() noexcept
{
    buildMapEntries();
    locateSources();
}

DRAVO_WIDE_CLONES
void SpectralStretch::buildMapEntries() noexcept
{
    if (! mapActive)
    {
        const Complex* input = binInput.data();
        float* energy = binEnergy.data();

        for (size_t k = 0; k < binInput.size(); ++k)
            energy[k] = norm2 (input[k]);

        for (int k = 0; k < bins; ++k)
            binMap[(size_t) k] = { (float) k, 1.0f };

        return;
    }

    if (peaks.empty())
    {
        for (int k = 0; k < bins; ++k)
            binMap[(size_t) k] = { (float) k, 1.0f };

        return;
    }

    // First bin at or above an output position, kept within 0 .. bins.
    const auto firstBinFrom = [this] (float position)
    {
        return (int) juce::jlimit (0.0f, (float) bins, std::ceil (position));
    };

    const auto& first = peaks.front();
    const float firstOffset = first.inputBin - first.outputBin;

    for (int k = 0, end = firstBinFrom (first.outputBin); k < end; ++k)
        binMap[(size_t) k] = { (float) k + firstOffset, 1.0f };

    for (size_t i = 1; i < peaks.size(); ++i)
    {
        const auto& lower = peaks[i - 1];
        const auto& upper = peaks[i];
        const float lowerOffset = lower.inputBin - lower.outputBin;
        const float g = (upper.inputBin - upper.outputBin) - lowerOffset;
        const float span = upper.outputBin - lower.outputBin;

        for (int k = firstBinFrom (lower.outputBin), end = firstBinFrom (upper.outputBin); k < end; ++k)
        {
            // Smoothstep from one peak's offset to the next; the gradient is its derivative.
            const float h = ((float) k - lower.outputBin) / span;
            binMap[(size_t) k] = { (float) k + lowerOffset + (3.0f - 2.0f * h) * h * h * g,
                                   1.0f + 6.0f * h * (1.0f - h) * g / span };
        }
    }

    const auto& last = peaks.back();
    const float lastOffset = last.inputBin - last.outputBin;

    for (int k = firstBinFrom (last.outputBin); k < bins; ++k)
        binMap[(size_t) k] = { (float) k + lastOffset, 1.0f };
}

void SpectralStretch::locateSources() noexcept
{
    const auto locate = [this] (int k)
    {
        const auto& entry = binMap[(size_t) k];
        sourceGradient[(size_t) k] = std::max (entry.frequencyGradient, 0.0f);

        if (entry.inputBin == (float) k)
        {
            sourceKind[(size_t) k] = ownBin;
        }
        else if (entry.inputBin > -1.0f && entry.inputBin < (float) bins)
        {
            const int j = (int) (entry.inputBin + 1.0f) - 1; // floor, since inputBin + 1 > 0
            sourceKind[(size_t) k] = betweenBins;
            sourceLower[(size_t) k] = j;
            sourceFraction[(size_t) k] = entry.inputBin - (float) j;
        }
        else
        {
            sourceKind[(size_t) k] = outsideSpectrum;
        }
    };

    int k = 0;

   #if DRAVO_SSE2
    // The same conversions four bins at a time: cvttps truncates as the cast does, and the
    // lower bin and fraction are only read for bins inside the spectrum.
    const __m128 minusOne = _mm_set1_ps (-1.0f), one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    const __m128 binCount = _mm_set1_ps ((float) bins);
    const __m128i intOne = _mm_set1_epi32 (1);

    for (; k + 4 <= bins; k += 4)
    {
        const __m128 a = _mm_loadu_ps (&binMap[(size_t) k].inputBin);
        const __m128 b = _mm_loadu_ps (&binMap[(size_t) k + 2].inputBin);
        const __m128 position = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 gradient = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 own = _mm_cmpeq_ps (position, _mm_set_ps ((float) (k + 3), (float) (k + 2), (float) (k + 1), (float) k));
        const __m128 inside = _mm_and_ps (_mm_cmpgt_ps (position, minusOne), _mm_cmplt_ps (position, binCount));
        const __m128i lower = _mm_sub_epi32 (_mm_cvttps_epi32 (_mm_add_ps (position, one)), intOne);

        // std::max (g, 0) is 0 > g ? 0 : g, which is maxps with 0 first.
        _mm_storeu_ps (sourceGradient.data() + k, _mm_max_ps (zero, gradient));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (sourceLower.data() + k), lower);
        _mm_storeu_ps (sourceFraction.data() + k, _mm_sub_ps (position, _mm_cvtepi32_ps (lower)));

        // A bin's own position is inside the spectrum, so outsideSpectrum (2) less one for
        // inside and one for own gives each kind; the masks count -1 where they hold.
        static_assert (ownBin == 0 && betweenBins == 1 && outsideSpectrum == 2, "the sum below");
        const __m128i kind = _mm_add_epi32 (_mm_set1_epi32 (outsideSpectrum),
                                            _mm_add_epi32 (_mm_castps_si128 (inside), _mm_castps_si128 (own)));
        const __m128i packed = _mm_packus_epi16 (_mm_packs_epi32 (kind, kind), _mm_setzero_si128());
        const auto kinds = (std::uint32_t) _mm_cvtsi128_si32 (packed);
        std::memcpy (sourceKind.data() + k, &kinds, sizeof (kinds));
    }
   #endif

    for (; k < bins; ++k)
        locate (k);
}

void SpectralStretch::formantStep (int step) noexcept
{
    // With a frequency map the energy steps already built and shaped the envelope.
    if (step == 0)
    {
        if (! mapActive)
            startEnvelope();

        // The running estimate moves on only here, so a frame cut short before this step
        // (by silence) leaves it as it was.
        weight = nextWeight;
        weightedBin = nextWeightedBin;
        return;
    }

    if (step == 1)
    {
        // Peak hold, then eroded back. One sweep each way settles each stage: after it every
        // value already holds its neighbours' decayed (grown) values, and since rounding keeps
        // order, x * f <= x and x * g >= x, further sweeps would leave every bit as it is. The
        // carry is never NaN (a NaN energy loses the comparison and is replaced) and nothing
        // is subnormal (flushed).
        if (! mapActive)
        {
            sweep<false, true, false>();
            sweep<false, true, true>();
        }

        return;
    }

    // Move each bin's energy so that the envelope lands where the formants should be.
    const float* envelope = formantEnvelope.data();
    float* left = binEnergy.data();
    float* right = binEnergy.data() + bins;
    const double before = energyBefore; // summed by the shaping sweep, from these very energies
    double after = 0.0;

    const auto fft = (float) fftSize;
    const float inverseFactor = 1.0f / formantFactor;

    const auto gainAt = [&] (int k)
    {
        const float centre = ((float) k + 0.5f) / fft;
        const float source = formantCompensation ? mapFrequency (centre) * inverseFactor * fft - 0.5f
                                                 : centre * inverseFactor * fft - 0.5f;
        float target = 0.0f;

        if (source >= 0.0f)
        {
            const float s = std::min (source, (float) bins);
            const auto j = (int) s;
            const float frac = s - (float) j;
            target = envelope[j] + (envelope[j + 1] - envelope[j]) * frac;
        }

        return target / (envelope[k] + ratioGuard);
    };

    // The gains of a run of bins first (the same operations, four bins at a time), then the
    // sum, which must keep its order.
    constexpr int run = 64;
    float gains[run];

    for (int start = 0; start < bins; start += run)
    {
        const int count = std::min (run, bins - start);
        int i = 0;

       #if DRAVO_SSE2
        const __m128 half = _mm_set1_ps (0.5f), fftSizes = _mm_set1_ps (fft), inverse = _mm_set1_ps (inverseFactor);
        const __m128 multiplier = _mm_set1_ps (frequencyMultiplier), limit = _mm_set1_ps (scalingLimit);
        const __m128 shift = _mm_set1_ps ((frequencyMultiplier - 1.0f) * scalingLimit);
        const __m128 top = _mm_set1_ps ((float) bins), guard = _mm_set1_ps (ratioGuard);

        for (; i + 4 <= count; i += 4)
        {
            const int k = start + i;
            const __m128 centre = _mm_div_ps (_mm_add_ps (_mm_cvtepi32_ps (_mm_setr_epi32 (k, k + 1, k + 2, k + 3)), half), fftSizes);
            __m128 mapped = centre;

            if (formantCompensation) // mapFrequency()
            {
                const __m128 below = _mm_cmple_ps (centre, limit);
                mapped = _mm_or_ps (_mm_and_ps (below, _mm_mul_ps (centre, multiplier)),
                                    _mm_andnot_ps (below, _mm_add_ps (centre, shift)));
            }

            const __m128 source = _mm_sub_ps (_mm_mul_ps (_mm_mul_ps (mapped, inverse), fftSizes), half);
            const __m128 inside = _mm_cmpge_ps (source, _mm_setzero_ps());
            // min (source, bins) is bins < source ? bins : source; outside bins it is not read.
            const __m128 clamped = _mm_and_ps (inside, _mm_min_ps (top, source));
            const __m128i whole = _mm_cvttps_epi32 (clamped);
            const __m128 frac = _mm_sub_ps (clamped, _mm_cvtepi32_ps (whole));
            alignas (16) int j[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (j), whole);
            const __m128 lower = _mm_setr_ps (envelope[j[0]], envelope[j[1]], envelope[j[2]], envelope[j[3]]);
            const __m128 upper = _mm_setr_ps (envelope[j[0] + 1], envelope[j[1] + 1], envelope[j[2] + 1], envelope[j[3] + 1]);
            const __m128 target = _mm_and_ps (inside, _mm_add_ps (lower, _mm_mul_ps (_mm_sub_ps (upper, lower), frac)));
            _mm_storeu_ps (gains + i, _mm_div_ps (target, _mm_add_ps (_mm_loadu_ps (envelope + k), guard)));
        }
       #endif

        for (; i < count; ++i)
            gains[i] = gainAt (start + i);

        for (i = 0; i < count; ++i)
        {
            const int k = start + i;
            left[k] *= gains[i];
            right[k] *= gains[i];
            after += (double) left[k] + (double) right[k];
        }
    }

    const auto scale = (float) (before / (after + (double) ratioGuard));

    for (int k = 0; k < bins; ++k)
    {
        left[k] *= scale;
        right[k] *= scale;
    }
}

void SpectralStretch::startEnvelope() noexcept
{
    float* envelope = formantEnvelope.data();
    std::fill (formantEnvelope.begin() + bins, formantEnvelope.end(), 0.0f);
    const float* left = binEnergy.data();
    const float* right = binEnergy.data() + bins;

    for (int k = 0; k < bins; ++k)
        envelope[k] = left[k] + right[k];

    fundamentalBin = estimateFundamentalBin();
    envelopeCarry = 0.0f;
}

float SpectralStretch::estimateFundamentalBin() noexcept
{
    const float* envelope = formantEnvelope.data();
    int a = 0, b = 0, c = 0;

    // Only the local maxima count, in bin order.
    const auto consider = [&] (int k)
    {
        const float value = envelope[k];

        if (! (value >= envelope[k - 1] && value > envelope[k + 1]))
            return;

        if (value > envelope[a])
        {
            c = b;
            b = a;
            a = k;
        }
        else if (value > envelope[b])
        {
            c = b;
            b = k;
        }
        else if (value > envelope[c])
        {
            c = k;
        }
    };

    int k = 1;

   #if DRAVO_SSE2
    // Four bins at a time find the maxima; each is then taken in order as above.
    for (; k + 4 <= bins - 1; k += 4)
    {
        const __m128 value = _mm_loadu_ps (envelope + k);
        auto maxima = (std::uint32_t) _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (value, _mm_loadu_ps (envelope + k - 1)),
                                                              _mm_cmpgt_ps (value, _mm_loadu_ps (envelope + k + 1))));

        for (; maxima != 0; maxima &= maxima - 1)
            consider (k + lowestSetBit (maxima));
    }
   #endif

    for (; k < bins - 1; ++k)
        consider (k);

    const float d = envelope[a];

    // Two strong peaks q apart bring a down towards the fundamental, a step of Euclid's
    // algorithm. When a is a whole multiple of q (within the bins' accuracy) the remainder
    // would be about 0, a meaningless fundamental; the spacing itself is the answer then.
    const auto reduce = [&a] (int other)
    {
        const int q = std::abs (a - other);

        if (a / 8 < q && q < 7 * a / 8)
        {
            const int multiple = (a + q / 2) / q;
            a = std::abs (a - multiple * q) <= 2 * multiple + 1 ? q : a % q;
        }
    };

    if (envelope[b] > 0.1f * d)
        reduce (b);

    if (envelope[c] > 0.01f * d)
        reduce (c);

    // Kept aside until the frame reaches its formant steps (see formantStep()).
    nextWeight = weight + (d - weight) * 0.25f;
    nextWeightedBin = weightedBin + ((float) a * d - weightedBin) * 0.25f;
    return nextWeightedBin / (nextWeight + ratioGuard);
}

void SpectralStretch::continueChannel (int channel) noexcept
{
    const auto offset = (size_t) channel * (size_t) bins;
    const Complex* input = binInput.data() + offset;
    const Complex* previousInput = binPrevious.data() + offset;
    const float* bandEnergy = binEnergy.data() + offset;
    Complex* output = binOutput.data() + offset;
    float* predictionEnergy = predictedEnergy.data() + offset;
    Complex* predictionInput = predictedInput.data() + offset;

    // A run of bins first takes its sources (a lookup that does not vectorise), then carries
    // the phases on all at once.
    constexpr int run = 64;
    float energies[run];
    Complex previous[run];

    const auto carryRun = [&] (int start, int count)
    {

        for (int i = 0; i < count; ++i)
        {
            const int k = start + i;
            float energy;
            Complex in, before;

            if (sourceKind[(size_t) k] == ownBin)
            {
                energy = sourceGradient[(size_t) k] * bandEnergy[k];
                in = input[k];
                before = previousInput[k];
            }
            else if (sourceKind[(size_t) k] == betweenBins)
            {
                const int j = sourceLower[(size_t) k];
                const float frac = sourceFraction[(size_t) k];
                const bool hasLower = j >= 0, hasUpper = j + 1 < bins;
                const float e0 = hasLower ? bandEnergy[j] : 0.0f;
                const float e1 = hasUpper ? bandEnergy[j + 1] : 0.0f;
                Complex sources[2];
                inputPairAt (input, previousInput, bins, j, frac, sources);

                energy = sourceGradient[(size_t) k] * (e0 + (e1 - e0) * frac);
                in = sources[0];
                before = sources[1];
            }
            else
            {
                energy = 0.0f;
            }

            energies[i] = energy;
            predictionInput[k] = in;
            previous[i] = before;
        }

        float* oldEnergy = predictionEnergy + start;
        const Complex* in = predictionInput + start;
        Complex* out = output + start;
        int i = 0;

       #if DRAVO_SSE2
        const __m128 guard = _mm_set1_ps (magnitudeGuard), one = _mm_set1_ps (1.0f);

        for (; i + 4 <= count; i += 4)
        {
            const __m128 e = _mm_loadu_ps (energies + i);
            // max (e, old) is old > e ? old : e, which is what maxps does with old first.
            const __m128 scale = _mm_div_ps (one, _mm_add_ps (_mm_max_ps (_mm_loadu_ps (oldEnergy + i), e), guard));
            _mm_storeu_ps (oldEnergy + i, e);

            for (int pair = 0; pair < 2; ++pair)
            {
                const int b = i + 2 * pair;
                const __m128 advanced = mulConjPair (mulPair (loadPair (out + b), loadPair (in + b)), loadPair (previous + b));
                storePair (out + b, _mm_mul_ps (advanced, pair == 0 ? _mm_unpacklo_ps (scale, scale) : _mm_unpackhi_ps (scale, scale)));
            }
        }
       #endif

        for (; i < count; ++i)
        {
            // Carry the output phase on by what the source's phase did since the previous frame.
            const float scale = 1.0f / (std::max (energies[i], oldEnergy[i]) + magnitudeGuard);
            oldEnergy[i] = energies[i];
            const Complex advanced = mulConj (mul (out[i], in[i]), previous[i]);
            out[i] = { advanced.real() * scale, advanced.imag() * scale };
        }
    };

    int k = 0;

   #if DRAVO_SSE2
    // Four bins at a time where all four take their sources from inside the spectrum, between
    // bins or at their own bin: the same operations as the run above, without the round trip
    // through the run's arrays.
    const __m128 guard = _mm_set1_ps (magnitudeGuard), one = _mm_set1_ps (1.0f);
    const __m128i lowest = _mm_set1_epi32 (-1), highest = _mm_set1_epi32 (bins - 1);
    constexpr std::uint32_t allOwn = 0, allBetween = 0x01010101u;
    static_assert (ownBin == 0 && betweenBins == 1, "the patterns above");

    const auto carry = [&] (int at, __m128 energy, __m128 inPair0, __m128 beforePair0, __m128 inPair1, __m128 beforePair1)
    {
        // max (e, old) is old > e ? old : e, which is what maxps does with old first.
        const __m128 scale = _mm_div_ps (one, _mm_add_ps (_mm_max_ps (_mm_loadu_ps (predictionEnergy + at), energy), guard));
        _mm_storeu_ps (predictionEnergy + at, energy);
        storePair (predictionInput + at, inPair0);
        storePair (predictionInput + at + 2, inPair1);
        const __m128 advanced0 = mulConjPair (mulPair (loadPair (output + at), inPair0), beforePair0);
        const __m128 advanced1 = mulConjPair (mulPair (loadPair (output + at + 2), inPair1), beforePair1);
        storePair (output + at, _mm_mul_ps (advanced0, _mm_unpacklo_ps (scale, scale)));
        storePair (output + at + 2, _mm_mul_ps (advanced1, _mm_unpackhi_ps (scale, scale)));
    };

    for (; k + 4 <= bins; k += 4)
    {
        std::uint32_t kinds;
        std::memcpy (&kinds, sourceKind.data() + k, sizeof (kinds));
        const __m128 gradient = _mm_loadu_ps (sourceGradient.data() + k);

        if (kinds == allOwn)
        {
            const __m128 energy = _mm_mul_ps (gradient, _mm_loadu_ps (bandEnergy + k));
            carry (k, energy, loadPair (input + k), loadPair (previousInput + k),
                   loadPair (input + k + 2), loadPair (previousInput + k + 2));
            continue;
        }

        const __m128i lower = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (sourceLower.data() + k));

        if (kinds != allBetween
            || _mm_movemask_epi8 (_mm_and_si128 (_mm_cmpgt_epi32 (lower, lowest), _mm_cmplt_epi32 (lower, highest))) != 0xffff)
        {
            carryRun (k, 4);
            continue;
        }

        alignas (16) int j[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (j), lower);
        const __m128 fraction = _mm_loadu_ps (sourceFraction.data() + k);

        // Both neighbours' energies, then e0 + (e1 - e0) * frac as in the run.
        const auto energyPair = [&] (int a, int b)
        {
            const __m128 low = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (bandEnergy + a)));
            return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (bandEnergy + b));
        };

        const __m128 e01 = energyPair (j[0], j[1]), e23 = energyPair (j[2], j[3]);
        const __m128 e0 = _mm_shuffle_ps (e01, e23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 e1 = _mm_shuffle_ps (e01, e23, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 energy = _mm_mul_ps (gradient, _mm_add_ps (e0, _mm_mul_ps (_mm_sub_ps (e1, e0), fraction)));

        // This frame's and the previous frame's input at one source, as inputPairAt() has them.
        const auto source = [&] (int i, __m128 frac)
        {
            const __m128 a = _mm_loadu_ps (reinterpret_cast<const float*> (input + j[i]));
            const __m128 b = _mm_loadu_ps (reinterpret_cast<const float*> (previousInput + j[i]));
            const __m128 low = _mm_movelh_ps (a, b), high = _mm_movehl_ps (b, a);
            return _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (high, low), frac));
        };

        const __m128 s0 = source (0, _mm_shuffle_ps (fraction, fraction, _MM_SHUFFLE (0, 0, 0, 0)));
        const __m128 s1 = source (1, _mm_shuffle_ps (fraction, fraction, _MM_SHUFFLE (1, 1, 1, 1)));
        const __m128 s2 = source (2, _mm_shuffle_ps (fraction, fraction, _MM_SHUFFLE (2, 2, 2, 2)));
        const __m128 s3 = source (3, _mm_shuffle_ps (fraction, fraction, _MM_SHUFFLE (3, 3, 3, 3)));
        carry (k, energy, _mm_movelh_ps (s0, s1), _mm_movehl_ps (s1, s0), _mm_movelh_ps (s2, s3), _mm_movehl_ps (s3, s2));
    }
   #endif

    for (; k < bins; k += run)
        carryRun (k, std::min (run, bins - k));
}

float SpectralStretch::drawDistance (float v) noexcept
{
    if (v > 2.0f)
    {
        const float lo = 4.0f - v;
        const float u = (float) (generator() >> 8) * (1.0f / 16777216.0f);
        return lo + u * (v - lo);
    }

    return v;
}

void SpectralStretch::predict (int part) noexcept
{
    const int begin = (int) ((std::int64_t) part * bins / predictionParts);
    const int end = (int) ((std::int64_t) (part + 1) * bins / predictionParts);
    const float v = std::max (0.5f, stretchRatio);
    const auto reach = std::round ((float) fftSize / (float) interval);

    // Without a frequency map and with a fixed distance the neighbours' sources sit at fixed
    // offsets from each bin, often whole ones (at 1:1).
    if (! mapActive && v <= 2.0f)
    {
        if (v == std::floor (v) && reach * v == std::floor (reach * v))
            predictRange<wholeOffsets> (begin, end);
        else
            predictRange<fixedOffsets> (begin, end);
    }
    else
    {
        predictRange<mappedSources> (begin, end);
    }
}

template <int sources>
void SpectralStretch::predictRange (int begin, int end) noexcept
{
    const float v = std::max (0.5f, stretchRatio);
    const auto h = (int) std::round ((float) fftSize / (float) interval);
    const auto reach = (float) h;

    const auto n = (size_t) bins;
    const Complex* inputs[channels] = { binInput.data(), binInput.data() + n };
    Complex* outputs[channels] = { binOutput.data(), binOutput.data() + n };
    const float* energies[channels] = { predictedEnergy.data(), predictedEnergy.data() + n };
    const Complex* predicted[channels] = { predictedInput.data(), predictedInput.data() + n };

    const float nearOffset = -v, farOffset = -reach * v;
    const int nearWhole = (int) std::floor (nearOffset), farWhole = (int) std::floor (farOffset);
    const float nearFrac = nearOffset - (float) nearWhole, farFrac = farOffset - (float) farWhole;

    // The source value of one neighbour: at a whole offset, at a fixed fractional one, or at
    // the mapped position less a (possibly random) distance.
    const auto wholeAt = [this] (const Complex* input, int j)
    {
        return (unsigned) j < (unsigned) bins ? input[j] : Complex();
    };

    // Without random draws every mapped source is one fixed distance below a bin's input
    // position, and bin k + 1's position serves bin k (its upper neighbour) and bin k + 1
    // itself, as bin k + h's serves both far terms: each position's values are worked out once.
    const bool fixedDistance = sources == mappedSources && ! (v > 2.0f);
    const SourcePair* nearAt = nearSources.data() - begin;
    const SourcePair* farAt = farSources.data() - begin;

    if constexpr (sources == mappedSources)
    {
        if (fixedDistance)
        {
            const float farDistance = reach * v;
            const BinMapEntry* map = binMap.data();

            // Both channels at map[i].inputBin - distance for the bins from begin to last.
            const auto fill = [&] (int last, float distance, SourcePair* out)
            {
                int i = begin;

               #if DRAVO_SSE2
                // Four positions at a time when all four lie between two bins of the spectrum:
                // the same subtraction, truncation and interpolation as inputPairAt().
                const __m128 lowest = _mm_set1_ps (-1.0f), count = _mm_set1_ps ((float) bins), one = _mm_set1_ps (1.0f);
                const __m128i firstLower = _mm_set1_epi32 (-1), lastLower = _mm_set1_epi32 (bins - 1), intOne = _mm_set1_epi32 (1);

                for (; i + 4 <= last; i += 4)
                {
                    const __m128 a = _mm_loadu_ps (&map[i].inputBin);
                    const __m128 b = _mm_loadu_ps (&map[i + 2].inputBin);
                    const __m128 position = _mm_sub_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), _mm_set1_ps (distance));
                    const __m128i lower = _mm_sub_epi32 (_mm_cvttps_epi32 (_mm_add_ps (position, one)), intOne);
                    const __m128 inside = _mm_and_ps (_mm_cmpgt_ps (position, lowest), _mm_cmplt_ps (position, count));
                    const __m128i between = _mm_and_si128 (_mm_cmpgt_epi32 (lower, firstLower), _mm_cmplt_epi32 (lower, lastLower));

                    if (_mm_movemask_ps (_mm_and_ps (inside, _mm_castsi128_ps (between))) != 0xf)
                    {
                        for (int lane = 0; lane < 4; ++lane)
                            inputPairAt (inputs[0], inputs[1], bins, map[i + lane].inputBin - distance, out[i + lane - begin].channel);

                        continue;
                    }

                    alignas (16) int j[4];
                    alignas (16) float frac[4];
                    _mm_store_si128 (reinterpret_cast<__m128i*> (j), lower);
                    _mm_store_ps (frac, _mm_sub_ps (position, _mm_cvtepi32_ps (lower)));

                    for (int lane = 0; lane < 4; ++lane)
                    {
                        const __m128 first = loadPair (inputs[0] + j[lane]), second = loadPair (inputs[1] + j[lane]);
                        const __m128 low = _mm_movelh_ps (first, second), high = _mm_movehl_ps (second, first);
                        storePair (out[i + lane - begin].channel, _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (high, low), _mm_set1_ps (frac[lane]))));
                    }
                }
               #endif

                for (; i < last; ++i)
                    inputPairAt (inputs[0], inputs[1], bins, map[i].inputBin - distance, out[i - begin].channel);
            };

            fill (std::min (end + 1, bins), v, nearSources.data());
            fill (std::min (end + h, bins), farDistance, farSources.data());
        }
    }

    // Both channels' levels, four bins at a time (sqrt rounds correctly either way).
    const int partLength = end - begin;
    const float* levels[channels] = { partLevels.data() - begin, partLevels.data() + partLength - begin };

    for (int c = 0; c < channels; ++c)
    {
        float* level = partLevels.data() + c * partLength;
        const float* energy = energies[c] + begin;
        int i = 0;

       #if DRAVO_SSE2
        for (; i + 4 <= partLength; i += 4)
            _mm_storeu_ps (level + i, _mm_sqrt_ps (_mm_loadu_ps (energy + i)));
       #endif

        for (; i < partLength; ++i)
            level[i] = std::sqrt (energy[i]);
    }

    // Each neighbour's output, moved by the phase difference its source shows against this
    // bin's source over the stretched distance, predicts this bin; only the louder channel's
    // terms are used, but both channels' cost what one does. The upper neighbours still hold the
    // previous frame's continuation here.
    const auto wholePair = [&] (int j)
    {
        SourcePair pair;
        pair.channel[0] = wholeAt (inputs[0], j);
        pair.channel[1] = wholeAt (inputs[1], j);
        return bothOf (pair.channel);
    };

    const auto fractionalPair = [&] (int j, float frac)
    {
        SourcePair pair;
        inputPairAt (inputs[0], inputs[1], bins, j, frac, pair.channel);
        return bothOf (pair.channel);
    };

    const auto mappedPair = [&] (float position)
    {
        SourcePair pair;
        inputPairAt (inputs[0], inputs[1], bins, position, pair.channel);
        return bothOf (pair.channel);
    };

    const auto predictedAt = [&] (int j) { return bothAt (predicted[0] + j, predicted[1] + j); };
    const auto outputAt = [&] (int j) { return bothAt (outputs[0] + j, outputs[1] + j); };

    // The chain: each bin's nearest lower neighbour is the previous bin's result, kept at hand
    // for both channels, and the far lower one is h bins back. Each bin's other terms depend
    // on no earlier bin, so they are worked out in the same loop, where they fill the time the
    // chain's square root and division leave idle (the random distances are drawn in bin order
    // as ever). The terms are summed in the order they always were.
    // The louder channel leads; the other follows its phase. A follower is worked out at once
    // only where the next bin's chain continues from it (the lead changes channel there);
    // otherwise it waits in a batch, written well before the far term reads it h bins on.
    const auto leaderAt = [&] (int k) { return energies[1][k] > energies[0][k] ? 1 : 0; };
    jassert (h >= 2 * FollowerBatch::size);
    FollowerBatch batch;
    int nextLeader = begin < end ? leaderAt (begin) : 0;
    Complex previousOutput = begin > 0 ? outputs[nextLeader][begin - 1] : Complex();

    for (int k = begin; k < end; ++k)
    {
        SourcePair lower {}, upperNear {}, upperFar {}, farTerm {};

        if (k >= 1)
        {
            Both nearSource {};

            if constexpr (sources == wholeOffsets)
            {
                nearSource = wholePair (k + nearWhole);
                store (farTerm.channel, wholePair (k + farWhole));
            }
            else if constexpr (sources == fixedOffsets)
            {
                nearSource = fractionalPair (k + nearWhole, nearFrac);
                store (farTerm.channel, fractionalPair (k + farWhole, farFrac));
            }
            else if (fixedDistance)
            {
                nearSource = bothOf (nearAt[k].channel);
            }
            else
            {
                const float d = drawDistance (v);
                const float position = binMap[(size_t) k].inputBin;
                nearSource = mappedPair (position - d);

                if (k >= h)
                    store (farTerm.channel, mappedPair (position - reach * d));
            }

            store (lower.channel, mulConj (predictedAt (k), nearSource));
        }

        if (k < bins - 1)
        {
            Both nearSource {}, farSource {};

            if constexpr (sources == wholeOffsets)
            {
                nearSource = wholePair (k + 1 + nearWhole);
                farSource = wholePair (k + h + farWhole);
            }
            else if constexpr (sources == fixedOffsets)
            {
                nearSource = fractionalPair (k + 1 + nearWhole, nearFrac);
                farSource = fractionalPair (k + h + farWhole, farFrac);
            }
            else if (fixedDistance)
            {
                nearSource = bothOf (nearAt[k + 1].channel);

                if (k < bins - h)
                    farSource = bothOf (farAt[k + h].channel);
            }
            else
            {
                const float d = drawDistance (v);
                nearSource = mappedPair (binMap[(size_t) k + 1].inputBin - d);

                if (k < bins - h)
                    farSource = mappedPair (binMap[(size_t) (k + h)].inputBin - reach * d);
            }

            store (upperNear.channel, mulConj (mul (outputAt (k + 1), nearSource), predictedAt (k + 1)));

            if (k < bins - h)
                store (upperFar.channel, mulConj (mul (outputAt (k + h), farSource), predictedAt (k + h)));
        }

        const int m = nextLeader;
        const Complex lead = predicted[m][k];
        const Complex follow = predicted[1 - m][k];
        const Complex farSourceValue = fixedDistance ? farAt[k].channel[m] : farTerm.channel[m];
        Complex s;

        if (k >= 1 && k >= h)
            s += mul (mulConj (outputs[m][k - h], farSourceValue), lead);

        if (k < bins - 1)
        {
            s += upperNear.channel[m];

            if (k < bins - h)
                s += upperFar.channel[m];
        }

        s += mul (previousOutput, lower.channel[m]);
        float magnitude = norm2 (s);

        if (magnitude <= magnitudeGuard)
        {
            s = lead;
            magnitude = norm2 (s) + magnitudeGuard;
        }

        const Complex result = s * (levels[m][k] * inverseSqrt (magnitude));
        outputs[m][k] = result;
        nextLeader = k + 1 < end ? leaderAt (k + 1) : m;

        if (nextLeader == m)
        {
            batch.add (k, outputs[1 - m] + k, result, follow, lead, levels[1 - m][k]);
            previousOutput = result;
        }
        else
        {
            previousOutput = followerOf (result, follow, lead, levels[1 - m][k]);
            outputs[1 - m][k] = previousOutput;
        }

        if (batch.isFull() || (! batch.isEmpty() && k - batch.firstBin() >= FollowerBatch::size - 1))
            batch.flush();
    }

    batch.flush();
}
} // namespace dravo
