/*
 * Splits a loop into sounds by factorising its magnitude spectrogram. soundSpectrogram gathers the
 * bins into groups and adds up the channels, findSounds alternates updates of activations and
 * spectra and ranks the components by frequency, and splitBySound hands the result on as per-frame
 * masks. The stages share row-major arrays whose layouts must agree: W by group, H and the
 * spectrogram with frames running fastest. A stop request ends either analysis stage with an empty
 * optional, which becomes the stopped outcome.
 */
#include "loop/SoundSplit.h"

#include "loop/BandFrames.h"
#include "loop/FrequencySplit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace dravo
{
namespace
{
constexpr float epsilon = 1.0e-12f;

bool stopped (const SplitStop& stop)
{
    // An empty callback means the work is not to be interrupted.
    return stop && stop();
}

/** Bins gathered from the bottom: a group opened at f takes the bins below
    max (f 2^(1/48), f + one bin). */
void groupBins (double sampleRate, SoundSpectrogram& s)
{
    const auto binWidth = sampleRate / bandFftSize;
    const auto quarterSemitone = std::pow (2.0, 1.0 / 48.0);
    s.binGroup.resize ((size_t) bandBins);
    s.groupFrequency.clear();
    double limit = 0.0;

    for (int k = 0; k < bandBins; ++k)
    {
        const auto f = k * binWidth;

        if (k == 0 || f >= limit)
        {
            // Low groups hold one bin, as a quarter semitone is narrower than a bin there. The
            // ratio is about 1.01455, so a group opened at bin 68 ends before bin 69 (68.99),
            // while one opened at bin 69 reaches 70.004 and takes bin 70 too.
            limit = std::max (f * quarterSemitone, f + binWidth);
            // The floor of 1 Hz keeps the logarithm in orderByCentroid finite for the bin at 0 Hz.
            s.groupFrequency.push_back (std::max (1.0, f));
        }

        s.binGroup[(size_t) k] = (int) s.groupFrequency.size() - 1;
    }

    s.groups = (int) s.groupFrequency.size();
}

/** Sum over n of a[i] b[i] in eight interleaved partial sums, added up in a fixed order:
    the same result on every run. */
float dot (const float* a, const float* b, int n) noexcept
{
    constexpr int lanes = 8;
    float partial[lanes] = {};
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
            partial[j] += a[i + j] * b[i + j];

    // The remainder goes to the first lanes: with n = 11, one block of eight is followed by three
    // products in lanes 0 to 2. Float addition depends on grouping, so changing the lanes can
    // change the split.
    for (int j = 0; i < n; ++i, ++j)
        partial[j] += a[i] * b[i];

    return ((partial[0] + partial[1]) + (partial[2] + partial[3])) + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

/** The Kullback-Leibler factorisation V ~ W H of a G x F spectrogram into K components. */
class Factorisation
{
public:
    Factorisation (const SoundSpectrogram& s, int components)
        : V (s.magnitudes), G (s.groups), F (s.frames), K (components),
          w ((size_t) G * (size_t) K), h ((size_t) K * (size_t) F),
          ratio ((size_t) G * (size_t) F), sums ((size_t) K * (size_t) F), norms ((size_t) K)
    {
    }

    /** W first (0.1 + r per entry), then H ((0.1 + r) times the spectrogram's mean), r the
        generator's successive floats; its state is the seed itself. */
    void start (int seed)
    {
        juce::Random random ((juce::int64) seed);
        double total = 0.0;

        for (auto v : V)
            total += v;

        // The small addend keeps the mean, and so the start of H, above zero for a silent
        // spectrogram.
        const auto mean = (float) ((1.0e-9 + total) / ((double) G * (double) F));

        // The 0.1 keeps each start value above zero; the updates only multiply, so an entry at
        // zero could not grow again. Filling W before H is part of the result, as both draw from
        // one generator.
        for (auto& x : w)
            x = 0.1f + random.nextFloat();

        for (auto& x : h)
            x = (0.1f + random.nextFloat()) * mean;
    }

    // Multiplies H by (W^T R) / (column sums of W). It needs a ratio that matches the current W
    // and H, so updateRatio has to run first. Going group by group lets each ratio row be added to
    // the K sums as a whole.
    void updateActivations() noexcept
    {
        std::fill (sums.begin(), sums.end(), 0.0f);
        std::fill (norms.begin(), norms.end(), 0.0f);

        for (int g = 0; g < G; ++g)
        {
            const auto* r = ratio.data() + (size_t) g * (size_t) F;

            for (int k = 0; k < K; ++k)
            {
                const auto wgk = w[(size_t) (g * K + k)];
                norms[(size_t) k] += wgk;
                juce::FloatVectorOperations::addWithMultiply (sums.data() + (size_t) k * (size_t) F, r, wgk, F);
            }
        }

        for (int k = 0; k < K; ++k)
        {
            // The epsilon avoids a division by zero for a component whose spectrum has died out.
            const auto norm = epsilon + norms[(size_t) k];
            auto* row = h.data() + (size_t) k * (size_t) F;
            const auto* sum = sums.data() + (size_t) k * (size_t) F;

            for (int t = 0; t < F; ++t)
                row[t] *= sum[t] / norm;
        }
    }

    // Multiplies W by (R H^T) / (row sums of H), again from a fresh ratio. The norms array is
    // reused here for the row sums of H, so nothing may rely on what updateActivations left in it.
    void updateSpectra() noexcept
    {
        for (int k = 0; k < K; ++k)
        {
            const auto* row = h.data() + (size_t) k * (size_t) F;
            float total = 0.0f;

            for (int t = 0; t < F; ++t)
                total += row[t];

            norms[(size_t) k] = epsilon + total;
        }

        for (int g = 0; g < G; ++g)
        {
            const auto* r = ratio.data() + (size_t) g * (size_t) F;

            for (int k = 0; k < K; ++k)
                w[(size_t) (g * K + k)] *= dot (r, h.data() + (size_t) k * (size_t) F, F) / norms[(size_t) k];
        }
    }

    /** R = V / (W H + epsilon), entry by entry. */
    void updateRatio() noexcept
    {
        for (int g = 0; g < G; ++g)
        {
            auto* r = ratio.data() + (size_t) g * (size_t) F;
            const auto* v = V.data() + (size_t) g * (size_t) F;
            // The row first collects the model W H and is then overwritten by the ratio. A
            // magnitude of 6 over a model of 3 gives 2, which pushes the factors up; a value below
            // 1 pushes them down.
            std::fill (r, r + F, 0.0f);

            for (int k = 0; k < K; ++k)
                juce::FloatVectorOperations::addWithMultiply (r, h.data() + (size_t) k * (size_t) F, w[(size_t) (g * K + k)], F);

            for (int t = 0; t < F; ++t)
                r[t] = v[t] / (r[t] + epsilon);
        }
    }

    /** Components by ascending centroid (mean log2 frequency weighted by W); equal ones keep
        their index order. */
    std::vector<int> orderByCentroid (const std::vector<double>& groupFrequency) const
    {
        std::vector<double> centroid ((size_t) K);

        for (int k = 0; k < K; ++k)
        {
            double weighted = 0.0, total = 0.0;

            for (int g = 0; g < G; ++g)
            {
                const auto x = (double) w[(size_t) (g * K + k)];
                weighted += x * std::log2 (groupFrequency[(size_t) g]);
                total += x;
            }

            // A component with all-zero weights gets centroid 0, the log of 1 Hz, and so sorts
            // among the lowest. A non-finite centroid is sent to the end, since a NaN would break
            // the ordering that stable_sort requires.
            const auto c = weighted / (1.0e-12 + total);
            centroid[(size_t) k] = std::isfinite (c) ? c : std::numeric_limits<double>::max();
        }

        std::vector<int> order ((size_t) K);
        std::iota (order.begin(), order.end(), 0);
        std::stable_sort (order.begin(), order.end(),
                          [&] (int a, int b) { return centroid[(size_t) a] < centroid[(size_t) b]; });
        return order;
    }

    // Held by reference, so the spectrogram must outlive this object. The sizes are declared ahead
    // of the vectors because members are initialised in declaration order and the vectors are
    // sized from them.
    const std::vector<float>& V;
    const int G, F, K;
    std::vector<float> w, h;

private:
    // Scratch space sized once in the constructor, so the updates allocate nothing.
    std::vector<float> ratio, sums, norms;
};
} // namespace

std::optional<SoundSpectrogram> soundSpectrogram (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                  const SplitStop& stop)
{
    const auto length = audio.getNumSamples();
    jassert (length > 0);

    SoundSpectrogram s;
    groupBins (sampleRate, s);
    s.frames = frameCount (length);
    s.magnitudes.assign ((size_t) s.groups * (size_t) s.frames, 0.0f);

    if (length < 1)
        return s;

    BandFrames frames;

    for (int j = 0; j < s.frames; ++j)
    {
        if (stopped (stop))
            return std::nullopt;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* X = frames.analyse (audio.getReadPointer (ch), length, j);

            for (int k = 0; k < bandBins; ++k)
            {
                // Spectrum values come as interleaved real and imaginary parts. Squaring in double
                // avoids float overflow, and adding magnitudes instead of complex values keeps
                // channels of opposite phase from cancelling.
                const auto re = (double) X[2 * k], im = (double) X[2 * k + 1];
                const auto magnitude = (float) std::sqrt (re * re + im * im);

                // A sample that is not a number must not poison the whole factorisation.
                if (std::isfinite (magnitude))
                    s.magnitudes[(size_t) s.binGroup[(size_t) k] * (size_t) s.frames + (size_t) j] += magnitude;
            }
        }
    }

    return s;
}

std::optional<SoundMaskSource> findSounds (const SoundSpectrogram& spectrogram, int componentCount, int seed,
                                           const SplitStop& stop)
{
    Factorisation nmf (spectrogram, juce::jlimit (minBandCount, maxBandCount, componentCount));
    nmf.start (seed);

    for (int i = 0; i < soundSplitIterations; ++i)
    {
        if (stopped (stop))
            return std::nullopt;

        // The ratio is refreshed before each half step, because changing H makes the one used for
        // it stale for W.
        nmf.updateRatio();
        nmf.updateActivations();
        nmf.updateRatio();
        nmf.updateSpectra();
    }

    SoundMaskSource sounds;
    sounds.binGroup = spectrogram.binGroup;
    sounds.componentCount = nmf.K;
    // The ranking reads W, so it must come before W is moved out. W and H keep their component
    // order; the masks apply the ranking through order.
    sounds.order = nmf.orderByCentroid (spectrogram.groupFrequency);
    sounds.w = std::move (nmf.w);
    sounds.h = std::move (nmf.h);
    sounds.frames = spectrogram.frames;
    return sounds;
}

BandSplitResult splitBySound (const juce::AudioBuffer<float>& audio, double sampleRate, int bandCount, int seed,
                              const SplitStop& stop)
{
    const auto count = juce::jlimit (minBandCount, maxBandCount, bandCount);

    // Tests the count as asked for, not the clamped one: a request of 0 takes this path with count
    // 1.
    if (bandCount <= 1 || audio.getNumSamples() < bandFftSize)
        return splitByFrequency (audio, sampleRate, count, stop);

    return guardedSplit ([&]() -> BandSplitResult
    {
        const auto spectrogram = soundSpectrogram (audio, sampleRate, stop);
        // A stop in the first stage skips the second, so one test below covers both.
        const auto sounds = spectrogram ? findSounds (*spectrogram, count, seed, stop) : std::nullopt;

        if (! sounds)
            return { {}, SplitOutcome::stopped };

        return splitBandsByFrameMasks (audio, count, *sounds, stop);
    });
}
} // namespace dravo
