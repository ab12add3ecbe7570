#include "dsp/spectral/SpectralStretch.h"
#include "base/MathConstants.h"
#include "support/AllocationCounter.h"
#include "support/BitIdentical.h"
#include "dsp/spectral/SpectrumMeasures.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace dravo
{
namespace
{
using test::cents;
using test::levelAt;
using test::peakFrequency;
using test::rms;

constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
    const float* const* pointers (size_t offset, const float* (&storage)[2]) const
    {
        storage[0] = left.data() + offset;
        storage[1] = right.data() + offset;
        return storage;
    }
};

Stereo makeSine (size_t n, double frequency, float amplitude, double phase = 0.0)
{
    Stereo s (n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto x = amplitude * (float) std::sin (twoPi<double> * frequency * (double) i / rate + phase);
        s.left[i] = x;
        s.right[i] = 0.8f * x;
    }

    return s;
}

Stereo makeNoise (size_t n, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Stereo s (n);

    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = dist (rng);
        s.right[i] = dist (rng);
    }

    return s;
}

/** Harmonics of f0 (up to 8 kHz) whose levels follow a resonance at formantHz. */
Stereo makeVowel (size_t n, double f0, double formantHz)
{
    Stereo s (n);

    for (int h = 1; h * f0 < 8000.0; ++h)
    {
        const double f = h * f0;
        const double distance = std::log2 (f / formantHz);
        const auto amplitude = (float) (0.1 * std::exp (-distance * distance / (2.0 * 0.25 * 0.25)) + 0.002);

        for (size_t i = 0; i < n; ++i)
        {
            const auto x = amplitude * (float) std::sin (twoPi<double> * f * (double) i / rate + 0.7 * h);
            s.left[i] += x;
            s.right[i] += x;
        }
    }

    return s;
}

/** Runs the engine in blocks of blockSize output samples, taking input at factor output samples
    per input sample (the cumulative input count is rounded).
*/
Stereo runStretch (SpectralStretch& stretch, const Stereo& input, size_t inputStart, size_t outputLength,
                   double factor, int blockSize = 512)
{
    Stereo output (outputLength);
    size_t produced = 0;
    double inputPosition = (double) inputStart;
    const float* inputPointers[2];

    while (produced < outputLength)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, outputLength - produced);
        const double nextPosition = inputPosition + n / factor;
        const auto from = (size_t) std::llround (inputPosition);
        const auto to = std::min ((size_t) std::llround (nextPosition), input.size());
        const int inputCount = to > from ? (int) (to - from) : 0;
        float* outputPointers[2] = { output.left.data() + produced, output.right.data() + produced };

        stretch.process (input.pointers (std::min (from, input.size()), inputPointers), inputCount, outputPointers, n);
        produced += (size_t) n;
        inputPosition = nextPosition;
    }

    return output;
}

bool allFiniteAndNormal (const Stereo& s)
{
    for (const auto* channel : { &s.left, &s.right })
        for (float x : *channel)
            if (! std::isfinite (x) || (x != 0.0f && std::abs (x) < FLT_MIN))
                return false;

    return true;
}

/** The time where the smoothed level of x first rises above, and last falls below, half of
    its peak.
*/
std::pair<double, double> halfLevelEdges (const std::vector<float>& x)
{
    const int window = 480;
    std::vector<double> level (x.size(), 0.0);
    double sum = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += (double) x[i] * x[i];

        if (i >= (size_t) window)
            sum -= (double) x[i - window] * x[i - window];

        level[i] = std::sqrt (std::max (0.0, sum) / window);
    }

    const double peak = *std::max_element (level.begin(), level.end());
    size_t first = 0, last = 0;

    for (size_t i = 0; i < level.size(); ++i)
        if (level[i] > 0.5 * peak)
        {
            if (first == 0)
                first = i;

            last = i;
        }

    // The level lags by half the averaging window.
    return { ((double) first - window / 2) / rate, ((double) last - window / 2) / rate };
}
} // namespace

//==============================================================================
TEST (SpectralStretchTest, SizesFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int interval, blockLength, fftSize;
    };

    const Case cases[] = {
        { 22050, 827, 6616, 8192 },    { 32000, 1200, 9600, 10240 },  { 44100, 1654, 13232, 16384 },
        { 48000, 1800, 14400, 16384 }, { 88200, 3308, 26464, 32768 }, { 96000, 3600, 28800, 32768 },
        { 192000, 7200, 57600, 65536 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        SpectralStretch stretch;
        stretch.prepare (c.rate);
        EXPECT_EQ (stretch.getInterval(), c.interval);
        EXPECT_EQ (stretch.getBlockLength(), c.blockLength);
        EXPECT_EQ (stretch.getFftSize(), c.fftSize);
        EXPECT_EQ (stretch.getBins(), c.fftSize / 2);
        EXPECT_EQ (stretch.inputDelay(), 4 * c.interval);
        EXPECT_EQ (stretch.outputDelay(), 5 * c.interval);
        EXPECT_EQ (stretch.seekLength(), 9 * c.interval);
    }

    SpectralStretch stretch;
    stretch.prepare (48000.0);
    EXPECT_EQ (stretch.inputDelay(), 7200);
    EXPECT_EQ (stretch.outputDelay(), 9000);
    EXPECT_EQ (stretch.seekLength(), 16200);

    // Rates nobody plays at are clamped rather than breaking the sizes.
    for (double odd : { 0.0, -1.0, std::nan (""), 1.0e9 })
    {
        SpectralStretch s;
        s.prepare (odd);
        EXPECT_GT (s.getInterval(), 0);
        EXPECT_GE (s.getFftSize(), s.getBlockLength());
    }
}

//==============================================================================
// At 1:1 without transposition the engine gives its input back, inputDelay + outputDelay later.
TEST (SpectralStretchTest, IdentityAfterTheStatedLatency)
{
    SpectralStretch stretch;
    stretch.prepare (rate);
    const int latency = stretch.inputDelay() + stretch.outputDelay();
    ASSERT_EQ (latency, 16200);

    // Noise and a chord: every bin carries something, and the channels differ.
    auto input = makeNoise (60000, 0.3f, 7);
    const auto chord = makeVowel (60000, 196.0, 900.0);

    for (size_t i = 0; i < input.size(); ++i)
        input.right[i] = 0.5f * input.right[i] + chord.right[i];

    const auto output = runStretch (stretch, input, 0, input.size(), 1.0);

    double worst = 0.0;

    for (size_t t = (size_t) latency; t < output.size(); ++t)
    {
        worst = std::max (worst, (double) std::abs (output.left[t] - input.left[t - (size_t) latency]));
        worst = std::max (worst, (double) std::abs (output.right[t] - input.right[t - (size_t) latency]));
    }

    // Measured: 2.4e-7, single-precision rounding.
    EXPECT_LT (worst, 1.0e-5);

    // Before the latency the output is what the silent history gives.
    EXPECT_LT (rms (output.left, 0, (size_t) latency - 1), 1.0e-6);
}

// Frames fall on output samples, not on call boundaries, so the way a stream is cut into calls
// changes nothing.
TEST (SpectralStretchTest, CallBoundariesDoNotChangeTheOutput)
{
    const auto input = makeNoise (30000, 0.5f, 3);

    for (double factor : { 1.0, 1.5 })
    {
        SCOPED_TRACE (factor);
        SpectralStretch a, b;
        a.prepare (rate);
        b.prepare (rate);
        a.setFrequencyMultiplier (1.5f, (float) (8000.0 / rate));
        b.setFrequencyMultiplier (1.5f, (float) (8000.0 / rate));

        const auto reference = runStretch (a, input, 0, 24000, factor, 512);

        // Same stream in uneven calls: the input per call follows the same cumulative rounding
        // only at 1:1, so the comparison is exact there and the other case just has to run.
        std::mt19937 rng (11);
        Stereo output (24000);
        size_t produced = 0;
        double position = 0.0;
        const float* in[2];

        while (produced < output.size())
        {
            const int n = std::min ((int) (output.size() - produced), 1 + (int) (rng() % 700));
            const double next = position + n / factor;
            const auto from = (size_t) std::llround (position), to = (size_t) std::llround (next);
            float* out[2] = { output.left.data() + produced, output.right.data() + produced };
            b.process (input.pointers (from, in), (int) (to - from), out, n);
            produced += (size_t) n;
            position = next;
        }

        if (factor == 1.0)
        {
            EXPECT_EQ (output.left, reference.left);
        }

        EXPECT_TRUE (allFiniteAndNormal (output));
    }
}

//==============================================================================
TEST (SpectralStretchTest, FrameScheduling)
{
    SpectralStretch stretch;
    stretch.prepare (rate);
    const int interval = stretch.getInterval();
    const auto input = makeNoise (40000, 0.3f, 5);
    const float* in[2];
    float left = 0.0f, right = 0.0f;
    float* out[2] = { &left, &right };
    size_t position = 0;

    // One sample per call: every step of a frame is done by its last sample, never more than
    // one step per sample.
    auto runSamples = [&] (int count, int inputPerSample)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto before = stretch.getFrameState();
            stretch.process (input.pointers (position, in), inputPerSample, out, 1);
            position += (size_t) inputPerSample;
            const auto after = stretch.getFrameState();

            if (after.sampleInFrame > 1)
            {
                EXPECT_LE (after.stepsDone - before.stepsDone, 1u);
            }

            if (after.sampleInFrame == (std::uint64_t) interval)
            {
                EXPECT_EQ (after.stepsDone, after.frameSteps);
            }
        }
    };

    runSamples (2 * interval, 1);
    auto state = stretch.getFrameState();
    EXPECT_TRUE (state.newInput);
    EXPECT_FALSE (state.reanalysePrevious);
    EXPECT_FLOAT_EQ (state.stretchRatio, 1.0f);
    EXPECT_EQ (state.spectrumSteps, 14u);
    EXPECT_EQ (state.frameSteps, 20u);

    // Holding the input: the next frame still takes what came during the last one; the frame
    // after that has nothing new, so no analysis and no rotation.
    runSamples (2 * interval, 0);
    state = stretch.getFrameState();
    EXPECT_FALSE (state.newInput);
    EXPECT_EQ (state.spectrumSteps, 11u);
    EXPECT_EQ (state.frameSteps, 14u);

    // A seek makes the next frame analyse twice and take the seek's ratio.
    const float* history[2];
    stretch.seek (input.pointers (0, history), stretch.seekLength(), 0.5);
    runSamples (interval, 1);
    state = stretch.getFrameState();
    EXPECT_TRUE (state.reanalysePrevious);
    EXPECT_FLOAT_EQ (state.stretchRatio, 2.0f);
    EXPECT_EQ (state.frameSteps, 23u);

    // A rate of 0 gives the interval as the ratio.
    stretch.seek (input.pointers (0, history), stretch.seekLength(), 0.0);
    runSamples (interval, 1);
    EXPECT_FLOAT_EQ (stretch.getFrameState().stretchRatio, (float) interval);

    // A frequency map adds the energy, peak and formant steps.
    stretch.setFrequencyMultiplier (1.25f, (float) (8000.0 / rate));
    runSamples (interval, 1);
    state = stretch.getFrameState();
    EXPECT_TRUE (state.mapActive);
    EXPECT_TRUE (state.formantActive);
    EXPECT_EQ (state.spectrumSteps, 21u);
    EXPECT_EQ (state.frameSteps, 27u);

    // Formants off with the pitch, factor 1: no formant steps.
    stretch.setFormantFactor (1.0f, false);
    runSamples (interval, 1);
    EXPECT_FALSE (stretch.getFrameState().formantActive);
    EXPECT_EQ (stretch.getFrameState().spectrumSteps, 18u);

    // A formant factor alone runs the formant steps without a frequency map.
    stretch.setFrequencyMultiplier (1.0f, 0.0f);
    stretch.setFormantFactor (1.2f, true);
    runSamples (interval, 1);
    EXPECT_FALSE (stretch.getFrameState().mapActive);
    EXPECT_TRUE (stretch.getFrameState().formantActive);
    EXPECT_EQ (stretch.getFrameState().spectrumSteps, 17u);
}

//==============================================================================
// outputSeek: the very next output sample corresponds to the first input sample.
TEST (SpectralStretchTest, OutputSeekStartsOnTheFirstInputSample)
{
    SpectralStretch stretch;
    stretch.prepare (rate);
    const int li = stretch.inputDelay(), lo = stretch.outputDelay();

    const auto source = makeNoise (40000, 0.4f, 21);
    const float* in[2];

    // Run something else first so the seek has state to clear.
    runStretch (stretch, makeSine (20000, 330.0, 0.5f), 0, 8000, 1.0);

    stretch.outputSeek (source.pointers (0, in), li + lo);
    const auto output = runStretch (stretch, source, (size_t) (li + lo), 20000, 1.0);

    // Exact once the reset's primed window sums have been read out (two intervals).
    const int settled = 2 * stretch.getInterval();
    double worst = 0.0;

    for (size_t t = (size_t) settled; t < output.size(); ++t)
        worst = std::max (worst, (double) std::abs (output.left[t] - source.left[t]));

    EXPECT_LT (worst, 1.0e-4);

    // From the first sample on the output is the source at lag 0 (only the level rises in).
    double best = -1.0;
    int bestLag = 99;

    for (int lag = -8; lag <= 8; ++lag)
    {
        double c = 0.0;

        for (size_t t = 8; t < (size_t) settled; ++t)
            c += (double) output.left[t] * source.left[(size_t) ((int) t + lag)];

        if (c > best)
        {
            best = c;
            bestLag = lag;
        }
    }

    EXPECT_EQ (bestLag, 0);
}

// A tone pulse in the source appears where the stretch puts it, after outputSeek and after seek.
TEST (SpectralStretchTest, SeeksLandOnTheRequestedPosition)
{
    // Source: Gaussian pulses of a 1 kHz tone every 0.5 s.
    const size_t length = (size_t) (6.0 * rate);
    Stereo source (length);

    for (size_t i = 0; i < length; ++i)
    {
        const double time = (double) i / rate;
        const double fromPulse = std::fmod (time, 0.5) - 0.25;
        const auto x = (float) (0.5 * std::exp (-fromPulse * fromPulse / (2.0 * 0.03 * 0.03)) * std::sin (twoPi<double> * 1000.0 * time));
        source.left[i] = x;
        source.right[i] = x;
    }

    // Centre of energy of out within [from, to).
    const auto centreOf = [] (const std::vector<float>& out, size_t from, size_t to)
    {
        double weighted = 0.0, total = 0.0;

        for (size_t i = from; i < to; ++i)
        {
            weighted += (double) i * out[i] * out[i];
            total += (double) out[i] * out[i];
        }

        return weighted / total / rate;
    };

    for (double factor : { 1.0, 2.0, 0.75 })
    {
        SCOPED_TRACE (factor);
        SpectralStretch stretch;
        stretch.prepare (rate);
        const int li = stretch.inputDelay(), lo = stretch.outputDelay();
        const float* in[2];

        // Start at source time 0.1 s: the first pulse (0.25 s) is heard at 0.15 s x factor.
        const auto start = (size_t) (0.1 * rate);
        const auto count = li + (int) std::ceil (lo / factor);
        stretch.outputSeek (source.pointers (start, in), count);
        const auto output = runStretch (stretch, source, start + (size_t) count, (size_t) (0.6 * factor * rate), factor);

        const double expected = 0.15 * factor;
        const double window = 0.2 * factor;
        EXPECT_NEAR (centreOf (output.left, (size_t) (std::max (0.0, expected - window) * rate), (size_t) ((expected + window) * rate)),
                     expected, 0.002);
    }

    // seek: jump mid-stream to source time 2.1 s; after outputDelay the output continues from
    // there, so the pulse at 2.25 s is heard 0.15 s + outputDelay after the seek. 30700 output
    // samples lands the seek just after a frame start, while that frame has yet to analyse.
    for (size_t before : { 30000u, 30700u })
    {
        SCOPED_TRACE (before);
        SpectralStretch stretch;
        stretch.prepare (rate);
        const float* in[2];
        runStretch (stretch, source, 0, before, 1.0);

        const auto target = (size_t) (2.1 * rate);
        const auto historyStart = target + (size_t) stretch.inputDelay() - (size_t) stretch.seekLength();
        stretch.seek (source.pointers (historyStart, in), stretch.seekLength(), 1.0);
        const auto output = runStretch (stretch, source, target + (size_t) stretch.inputDelay(), (size_t) (0.6 * rate), 1.0);

        const double expected = 0.15 + stretch.outputDelay() / rate;
        EXPECT_NEAR (centreOf (output.left, (size_t) ((expected - 0.12) * rate), (size_t) ((expected + 0.12) * rate)),
                     expected, 0.002);
    }
}

// The same history gives the same output however it is handed over: exactly seekLength()
// samples, more (only the newest count), fewer (zeros in front) or with non-finite samples
// (taken as zeros); both while no frame is analysing and while one still has to.
TEST (SpectralStretchTest, SeekHistoriesGiveTheSameOutputHoweverTheyArrive)
{
    auto source = makeNoise (120000, 0.4f, 31);
    const size_t target = 70000;
    const int zeros = 3000, extra = 500;

    for (size_t before : { 30000u, 30700u })
    {
        SCOPED_TRACE (before);
        SpectralStretch probe;
        probe.prepare (rate);
        const int length = probe.seekLength();
        const auto historyStart = target + (size_t) probe.inputDelay() - (size_t) length;
        std::fill (source.left.begin() + (long) historyStart, source.left.begin() + (long) historyStart + zeros, 0.0f);
        std::fill (source.right.begin() + (long) historyStart, source.right.begin() + (long) historyStart + zeros, 0.0f);

        Stereo broken (source);
        broken.left[historyStart + 10] = std::numeric_limits<float>::quiet_NaN();
        broken.right[historyStart + 2000] = -std::numeric_limits<float>::infinity();

        struct Way
        {
            const char* name;
            const Stereo* samples;
            size_t start;
            int count;
        };

        const Way ways[] = { { "whole", &source, historyStart, length },
                             { "longer", &source, historyStart - extra, length + extra },
                             { "shorter", &source, historyStart + zeros, length - zeros },
                             { "non-finite", &broken, historyStart, length } };
        std::vector<Stereo> outputs;

        for (const auto& way : ways)
        {
            SpectralStretch stretch;
            stretch.prepare (rate);
            stretch.setFrequencyMultiplier (1.2f, (float) (8000.0 / rate));
            runStretch (stretch, source, 0, before, 1.0);
            const float* in[2];
            stretch.seek (way.samples->pointers (way.start, in), way.count, 1.0);
            outputs.push_back (runStretch (stretch, source, target + (size_t) stretch.inputDelay(), 20000, 1.0));
        }

        EXPECT_GT (rms (outputs[0].left, 10000, 10000), 0.05);

        for (size_t i = 1; i < outputs.size(); ++i)
        {
            SCOPED_TRACE (ways[i].name);
            EXPECT_EQ (outputs[i].left, outputs[0].left);
            EXPECT_EQ (outputs[i].right, outputs[0].right);
        }
    }
}

// A seek history with audible energy (the sum of both channels' squares) ends a long-silence
// bypass; a quieter one, or one with nothing but non-finite samples, leaves it on.
TEST (SpectralStretchTest, AudibleSeekHistoryEndsTheBypass)
{
    struct Case
    {
        const char* name;
        float leftLevel;      // every left sample
        float rightLast;      // the newest right sample
        bool nonFinite;       // a NaN and an infinity in the left channel
        bool wakes;
    };

    const Case cases[] = { { "silent", 0.0f, 0.0f, false, false },
                           { "below the threshold in sum", 1.0e-10f, 2.8e-8f, false, false },
                           { "at the threshold only with the right channel", 1.0e-10f, 3.0e-8f, false, true },
                           { "non-finite only", 0.0f, 0.0f, true, false },
                           { "non-finite beside sound", 0.0f, 1.0e-3f, true, true } };

    const auto quiet = makeNoise (512, 1.0e-12f, 17);
    const float* in[2];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectralStretch stretch;
        stretch.prepare (rate);
        Stereo out (512);
        float* outPointers[2] = { out.left.data(), out.right.data() };

        for (int block = 0; block * 512 < 3 * stretch.getBlockLength(); ++block)
            stretch.process (quiet.pointers (0, in), 512, outPointers, 512);

        ASSERT_EQ (out.left, quiet.left);

        Stereo history ((size_t) stretch.seekLength());
        std::fill (history.left.begin(), history.left.end(), c.leftLevel);
        history.right.back() = c.rightLast;

        if (c.nonFinite)
        {
            history.left[100] = std::numeric_limits<float>::quiet_NaN();
            history.left[200] = std::numeric_limits<float>::infinity();
        }

        stretch.seek (history.pointers (0, in), stretch.seekLength(), 1.0);
        stretch.process (quiet.pointers (0, in), 512, outPointers, 512);
        EXPECT_EQ (out.left == quiet.left && out.right == quiet.right, ! c.wakes);
    }
}

//==============================================================================
// Stretching keeps the pitch and scales the duration.
TEST (SpectralStretchTest, StretchKeepsPitchAndScalesLength)
{
    const double frequency = 1000.0;

    for (double factor : { 0.5, 1.5, 2.0, 4.0 })
    {
        SCOPED_TRACE (factor);
        SpectralStretch stretch;
        stretch.prepare (rate);

        // A tone burst between silences; the engine starts on it with outputSeek.
        const double toneSeconds = std::min (1.0, 2.0 / factor);
        const auto lead = (size_t) (0.25 * rate), toneLength = (size_t) (toneSeconds * rate);
        Stereo input (lead + toneLength + lead);
        const auto tone = makeSine (toneLength, frequency, 0.5f);

        for (size_t i = 0; i < toneLength; ++i)
        {
            input.left[lead + i] = tone.left[i];
            input.right[lead + i] = tone.right[i];
        }

        const float* in[2];
        const auto count = stretch.inputDelay() + (int) std::ceil (stretch.outputDelay() / factor);
        stretch.outputSeek (input.pointers (0, in), count);
        const auto output = runStretch (stretch, input, (size_t) count, (size_t) ((double) input.size() * factor), factor);

        ASSERT_TRUE (allFiniteAndNormal (output));

        const auto [rise, fall] = halfLevelEdges (output.left);
        EXPECT_NEAR (rise, 0.25 * factor, 0.03);
        EXPECT_NEAR (fall - rise, toneSeconds * factor, 0.02 + 0.04 * toneSeconds * factor);

        // Pitch over the steady middle of the burst.
        const int order = 14;
        const auto middle = (size_t) (0.5 * (rise + fall) * rate) - (size_t) (1 << (order - 1));
        EXPECT_NEAR (cents (peakFrequency (output.left, middle, order), frequency), 0.0, 2.0);
        EXPECT_NEAR (cents (peakFrequency (output.right, middle, order), frequency), 0.0, 2.0);

        // The level stays near the input's.
        EXPECT_NEAR (rms (output.left, middle, 1 << order), 0.5 / std::sqrt (2.0), 0.5 * 0.25);
    }
}

//==============================================================================
TEST (SpectralStretchTest, TranspositionMovesThePitch)
{
    const double frequency = 440.0;

    for (float semitones : { 12.0f, -12.0f, 7.0f })
    {
        SCOPED_TRACE (semitones);
        SpectralStretch stretch;
        stretch.prepare (rate);
        stretch.setFrequencyMultiplier (std::pow (2.0f, semitones / 12.0f), (float) (8000.0 / rate));

        const auto input = makeSine (70000, frequency, 0.5f);
        const float* in[2];
        const int count = stretch.inputDelay() + stretch.outputDelay();
        stretch.outputSeek (input.pointers (0, in), count);
        const auto output = runStretch (stretch, input, (size_t) count, 44000, 1.0);

        ASSERT_TRUE (allFiniteAndNormal (output));
        const double expected = frequency * std::pow (2.0, semitones / 12.0);
        EXPECT_NEAR (cents (peakFrequency (output.left, 10000, 15), expected), 0.0, 2.0);
        EXPECT_NEAR (cents (peakFrequency (output.right, 10000, 15), expected), 0.0, 2.0);
        EXPECT_NEAR (rms (output.left, 10000, 30000), 0.5 / std::sqrt (2.0), 0.5 * 0.3);
    }
}

// The formant factor moves the envelope of a harmonic tone and leaves its pitch; transposing
// moves the pitch and, with compensation, leaves the envelope.
TEST (SpectralStretchTest, FormantFactorMovesTheEnvelopeNotThePitch)
{
    // The envelope follows harmonics up to about the eighth; the formant sits on the fifth.
    const double f0 = 200.0, formant = 1000.0;
    const auto input = makeVowel (70000, f0, formant);

    struct Case
    {
        float semitones, formantFactor;
    };

    // The frequency of the loudest harmonic, and the pitch read from it.
    const auto analyse = [&] (const Case& c)
    {
        SpectralStretch stretch;
        stretch.prepare (rate);
        stretch.setFrequencyMultiplier (std::pow (2.0f, c.semitones / 12.0f), (float) (8000.0 / rate));
        stretch.setFormantFactor (c.formantFactor, true);

        const float* in[2];
        const int count = stretch.inputDelay() + stretch.outputDelay();
        stretch.outputSeek (input.pointers (0, in), count);
        const auto output = runStretch (stretch, input, (size_t) count, 50000, 1.0);
        EXPECT_TRUE (allFiniteAndNormal (output));

        const double pitch = f0 * std::pow (2.0, c.semitones / 12.0);
        double loudestLevel = 0.0;
        int loudest = 1;

        for (int h = 1; h * pitch < 6000.0; ++h)
        {
            const double level = levelAt (output.left, 12000, 32768, h * pitch);

            if (level > loudestLevel)
            {
                loudestLevel = level;
                loudest = h;
            }
        }

        // The pitch, from the loudest partial over its harmonic number.
        const double fundamental = peakFrequency (output.left, 12000, 15, (loudest - 0.4) * pitch, (loudest + 0.4) * pitch) / loudest;
        return std::make_pair (fundamental, loudest * pitch);
    };

    const auto [plainPitch, plainFormant] = analyse ({ 0.0f, 1.0f });
    EXPECT_NEAR (cents (plainPitch, f0), 0.0, 2.0);
    EXPECT_NEAR (plainFormant, formant, 160.0);

    const auto [scaledPitch, scaledFormant] = analyse ({ 0.0f, 1.5f });
    EXPECT_NEAR (cents (scaledPitch, f0), 0.0, 2.0);
    EXPECT_NEAR (scaledFormant, 1.5 * formant, 250.0);

    const auto [shiftedPitch, shiftedFormant] = analyse ({ 7.0f, 1.0f });
    EXPECT_NEAR (cents (shiftedPitch, f0 * std::pow (2.0, 7.0 / 12.0)), 0.0, 2.0);
    EXPECT_NEAR (shiftedFormant, formant, 250.0);
}

// A harmonic tone whose strongest partials sit a whole number of spacings apart once drove the
// fundamental estimate to 0, and the envelope to NaN for good.
TEST (SpectralStretchTest, HarmonicTonesNeverGiveNonFiniteOutput)
{
    for (double f0 : { 100.0, 146.484375, 187.5, 234.375, 375.0 })
    {
        SCOPED_TRACE (f0);
        SpectralStretch stretch;
        stretch.prepare (rate);
        stretch.setFrequencyMultiplier (std::pow (2.0f, 7.0f / 12.0f), (float) (8000.0 / rate));

        // Second harmonic strongest, fundamental next: the two peaks one spacing apart.
        Stereo input (48000);

        for (int h = 1; h <= 6; ++h)
        {
            const float amplitude = h == 2 ? 0.4f : (h == 1 ? 0.3f : 0.05f);

            for (size_t i = 0; i < input.size(); ++i)
            {
                const auto x = amplitude * (float) std::sin (twoPi<double> * h * f0 * (double) i / rate);
                input.left[i] += x;
                input.right[i] += x;
            }
        }

        const auto output = runStretch (stretch, input, 0, input.size(), 1.0);
        EXPECT_TRUE (allFiniteAndNormal (output));
        EXPECT_GT (rms (output.left, 30000, 18000), 0.1);
    }
}

//==============================================================================
TEST (SpectralStretchTest, HostileSignalsStayFiniteAndNormal)
{
    const size_t n = 40000;
    std::vector<std::pair<const char*, Stereo>> signals;
    signals.emplace_back ("silence", Stereo (n));
    signals.emplace_back ("noise", makeNoise (n, 1.0f, 9));

    Stereo square (n), impulse (n), tiny (n);

    for (size_t i = 0; i < n; ++i)
    {
        square.left[i] = square.right[i] = ((i / 55) % 2 == 0) ? 1.0f : -1.0f;
        tiny.left[i] = tiny.right[i] = ((i % 3) == 0 ? 1.0e-30f : -1.0e-30f);
    }

    impulse.left[100] = impulse.right[100] = 1.0f;
    impulse.left[20000] = -1.0f;
    signals.emplace_back ("square", square);
    signals.emplace_back ("impulse", impulse);
    signals.emplace_back ("tiny", tiny);

    struct Setting
    {
        double factor;
        float semitones;
    };

    for (const auto& [name, signal] : signals)
        for (const Setting setting : { Setting { 1.0, 0.0f }, Setting { 3.0, 7.0f }, Setting { 0.5, -12.0f } })
        {
            SCOPED_TRACE (name);
            SCOPED_TRACE (setting.factor);
            SpectralStretch stretch;
            stretch.prepare (rate);
            stretch.setFrequencyMultiplier (std::pow (2.0f, setting.semitones / 12.0f), (float) (8000.0 / rate));
            const auto output = runStretch (stretch, signal, 0, 20000, setting.factor);
            EXPECT_TRUE (allFiniteAndNormal (output));
        }

    // Calls carrying far more input than the history holds, while frames are still analysing.
    {
        SpectralStretch stretch;
        stretch.prepare (rate);
        const auto big = makeNoise (3 * 40000, 0.5f, 12);
        const float* in[2];
        Stereo output (512);
        float* out[2] = { output.left.data(), output.right.data() };

        for (size_t call = 0; call < 3; ++call)
        {
            stretch.process (big.pointers (call * 40000, in), 40000, out, 512);
            EXPECT_TRUE (allFiniteAndNormal (output));
        }
    }

    // Non-finite input samples count as silence and leave no trace.
    SpectralStretch stretch;
    stretch.prepare (rate);
    auto broken = makeSine (40000, 500.0, 0.5f);
    broken.left[5000] = std::numeric_limits<float>::quiet_NaN();
    broken.right[7000] = std::numeric_limits<float>::infinity();
    const auto output = runStretch (stretch, broken, 0, 40000, 1.0);
    EXPECT_TRUE (allFiniteAndNormal (output));
    EXPECT_GT (rms (output.left, 30000, 10000), 0.2);
}

// After two blocks' worth of silent input the engine passes its input straight through, and the
// first audible call processes again.
TEST (SpectralStretchTest, LongSilenceIsBypassed)
{
    SpectralStretch stretch;
    stretch.prepare (rate);
    const auto quiet = makeNoise (64 * 512, 1.0e-10f, 4);
    const float* in[2];
    Stereo out (512);
    float* outPointers[2] = { out.left.data(), out.right.data() };
    const int bypassAfter = 2 * stretch.getBlockLength();

    for (int block = 0; block < 64; ++block)
    {
        const auto offset = (size_t) block * 512;
        stretch.process (quiet.pointers (offset, in), 512, outPointers, 512);

        if ((block - 1) * 512 >= bypassAfter)
        {
            ASSERT_TRUE (std::equal (out.left.begin(), out.left.end(), quiet.left.begin() + (long) offset));
            ASSERT_TRUE (std::equal (out.right.begin(), out.right.end(), quiet.right.begin() + (long) offset));
        }
    }

    // Held input (count 0) in bypass gives zeros.
    stretch.process (quiet.pointers (0, in), 0, outPointers, 512);
    EXPECT_EQ (*std::max_element (out.left.begin(), out.left.end()), 0.0f);

    // Audible again: the output is the delayed (here still quiet) processed signal, not the input.
    const auto loud = makeSine (512, 1000.0, 0.5f);
    stretch.process (loud.pointers (0, in), 512, outPointers, 512);
    EXPECT_LT (rms (out.left, 0, 512), 1.0e-3);
}

//==============================================================================
TEST (SpectralStretchTest, NoAllocationAfterPrepare)
{
    SpectralStretch stretch;
    stretch.prepare (rate);
    const auto input = makeVowel (80000, 220.0, 1000.0);
    Stereo output (512);
    float* out[2] = { output.left.data(), output.right.data() };
    const float* in[2];

    test::AllocationCounter counter;
    stretch.setFrequencyMultiplier (1.3f, (float) (8000.0 / rate));
    stretch.setFormantFactor (0.8f, true);
    stretch.outputSeek (input.pointers (0, in), 20000);

    size_t position = 20000;

    for (int block = 0; block < 60; ++block)
    {
        const int inputCount = (block % 3 == 0) ? 1200 : (block % 3 == 1 ? 0 : 300);
        stretch.process (input.pointers (position, in), inputCount, out, 512);
        position += (size_t) inputCount;

        if (block == 30)
            stretch.seek (input.pointers (1000, in), stretch.seekLength(), 0.4);
    }

    EXPECT_EQ (counter.count(), 0u);
}

// Where both channels carry the same samples the second channel's spectrum is taken from the
// first; a single sample that differs, on either side, must still change the second channel
// from the frames that hold it on, and nothing before them.
TEST (SpectralStretchTest, ASingleDifferingSampleStillReachesTheOutput)
{
    const size_t length = 60000, at = 30000;
    const auto mono = makeVowel (length, 220.0, 900.0);

    for (const bool onTheRight : { true, false })
    {
        for (const double factor : { 1.0, 1.5 })
        {
            SCOPED_TRACE (std::string (onTheRight ? "right" : "left") + " x" + std::to_string (factor));
            auto marked = mono;
            (onTheRight ? marked.right : marked.left)[at] += 0.25f;

            SpectralStretch a, b;
            a.prepare (rate);
            b.prepare (rate);
            const auto outputLength = (size_t) ((double) length * factor);
            const auto plain = runStretch (a, mono, 0, outputLength, factor);
            const auto changed = runStretch (b, marked, 0, outputLength, factor);

            const auto firstDifference = [] (const std::vector<float>& x, const std::vector<float>& y)
            {
                return (size_t) (std::mismatch (x.begin(), x.end(), y.begin()).first - x.begin());
            };

            // The mark is heard about where it was fed, less a frame's reach ahead of it.
            const auto heard = (double) at * factor + (double) a.outputDelay();
            const auto reach = (double) (a.getBlockLength() + a.getInterval());
            const auto right = firstDifference (plain.right, changed.right);
            const auto left = firstDifference (plain.left, changed.left);
            EXPECT_LT (right, plain.right.size());
            EXPECT_GT ((double) right, heard - 2.0 * reach);
            EXPECT_LT ((double) right, heard + reach);
            EXPECT_GT ((double) left, heard - 2.0 * reach);
        }
    }
}

TEST (SpectralStretchTest, FreshEnginesAreDeterministic)
{
    const auto input = makeNoise (30000, 0.5f, 13);
    SpectralStretch a, b;
    a.prepare (rate);
    b.prepare (rate);
    const auto x = runStretch (a, input, 0, 30000, 3.0);
    const auto y = runStretch (b, input, 0, 30000, 3.0);
    EXPECT_EQ (x.left, y.left);
    EXPECT_EQ (x.right, y.right);
}

// Two different voices, one per channel: which channel is louder changes from bin to bin, so
// the prediction's chain passes from one channel to the other. A regrouping of the work must
// render these exactly as before, for each way the neighbours' sources are found (whole
// offsets, fractional ones, through the frequency map, at random distances).
TEST (SpectralStretchTest, StereoWithChangingLeadRendersAsPinned)
{
    struct Case { double factor; float multiplier, formant; std::uint64_t left, right; };
    const Case cases[] = {
        { 1.0, 1.0f, 1.0f, 0xb77ba69fa4730959ull, 0xd0a93d3b48fe8254ull },
        { 1.5, 1.0f, 1.0f, 0xc09bbe1a3e066cafull, 0x1e74769e350265b9ull },
        { 1.5, 1.3f, 1.0f, 0x3240de9ced216ca1ull, 0x3cbdf64421f7b6dfull },
        { 0.7, 0.8f, 1.2f, 0xa14d080b0c116589ull, 0x6e88e910b9319e90ull },
        { 3.0, 1.0f, 1.0f, 0xa9730e40944a45d9ull, 0x069f92463a239378ull },
    };

    const size_t length = 40000;
    auto input = makeVowel (length, 220.0, 900.0);
    input.right = makeVowel (length, 330.0, 1800.0).right;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x" + std::to_string (c.factor) + " multiplier " + std::to_string (c.multiplier));
        SpectralStretch stretch;
        stretch.prepare (rate);
        stretch.setFrequencyMultiplier (c.multiplier, 0.0f);
        stretch.setFormantFactor (c.formant, true);
        const auto output = runStretch (stretch, input, 0, (size_t) ((double) length * c.factor), c.factor);
        EXPECT_EQ (test::sampleBitsHash (output.left), c.left);
        EXPECT_EQ (test::sampleBitsHash (output.right), c.right);
    }
}
} // namespace dravo
