/*
 * Checks the resampler from its kernel up to whole loops. Pure tones of one second go through
 * resampleBuffer, and a projection onto a single frequency measures how much of the tone, or of
 * its alias, comes out. Constant signals show how the two ends of a loop are treated, and a direct
 * call of resampleChannel gives the reference for chunked work. The last test follows hits, gain
 * and slices through Loop::resampledTo.
 */
#include "loop/Loop.h"
#include "loop/Resampler.h"
#include "LoopFixtures.h"

#include <gtest/gtest.h>

#include <complex>
#include <iostream>

namespace dravo
{
namespace
{
using namespace dravo::test;

/** Amplitude of a tone with a whole number of cycles in the buffer. */
double toneAmplitude (const float* x, int n, double frequency, double rate)
{
    // Projects the signal onto one complex frequency. A real tone splits evenly between the
    // positive and negative frequency, hence the factor 2. With a partial cycle in the buffer,
    // other tones would leak into the sum.
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return 2.0 * std::abs (sum) / n;
}

double rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / n);
}

// The floor of 1e-30 turns silence into -600 dB instead of minus infinity.
double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1e-30)); }

TEST (Resampler, BesselAndKernel)
{
    EXPECT_DOUBLE_EQ (resamplerBesselI0 (0.0), 1.0);
    EXPECT_NEAR (resamplerBesselI0 (1.0), 1.2660658777520082, 1e-12);
    EXPECT_NEAR (resamplerBesselI0 (8.0), 427.56411572180474, 1e-8);

    // The table is symmetric about entry 4096, and its peak there equals the cutoff passed in.
    // Entry k therefore pairs with entry 8192 - k.
    const auto kernel = makeResampleKernel (0.9);
    ASSERT_EQ (kernel.size(), 8193u);
    EXPECT_FLOAT_EQ (kernel[4096], 0.9f);
    EXPECT_NEAR (kernel[0], 0.0f, 1e-4f);
    for (size_t k = 0; k < 4096; ++k)
        ASSERT_NEAR (kernel[k], kernel[8192 - k], 1e-7f) << k;
}

TEST (Resampler, LengthsAndCopies)
{
    // Lengths scale with the ratio of the rates and are rounded: 3 * 44100 / 96000 = 1.38 gives 1.
    // One sample taken from 48 kHz to 8 kHz would round to 0 and is held at 1.
    struct Case { int length; double from, to; int expected; };
    const Case cases[] = {
        { 44100, 44100.0, 48000.0, 48000 },
        { 48000, 48000.0, 44100.0, 44100 },
        { 1, 48000.0, 8000.0, 1 },              // never shorter than one sample
        { 1000, 44100.0, 44100.0000005, 1000 }, // equal within 1e-6 Hz: a copy
        { 3, 96000.0, 44100.0, 1 },
    };

    for (const auto& c : cases)
    {
        auto in = makeSine (2, c.length, c.from, 100.0, 0.5f);
        const auto out = resampleBuffer (in, c.from, c.to);
        EXPECT_EQ (out.getNumSamples(), c.expected) << c.length << " " << c.from << " " << c.to;
        EXPECT_EQ (out.getNumChannels(), 2);
    }

    // Equal rates must bypass the filter, so the samples are compared exactly and not within a
    // tolerance.
    auto in = makeSine (2, 1000, 44100.0, 100.0, 0.5f);
    const auto same = resampleBuffer (in, 44100.0, 44100.0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (same.getSample (1, i), in.getSample (1, i));

    EXPECT_EQ (resampleBuffer (juce::AudioBuffer<float> (2, 0), 44100.0, 48000.0).getNumSamples(), 0);
}

// Resampled in chunks (so that a stop check is looked at between them), a loop comes out with
// the very samples of one pass.
TEST (Resampler, ChunksGiveTheSamplesOfOnePass)
{
    // The loop is longer than three chunks, so chunk borders fall inside it. The stop check
    // returns false throughout and lets the work run to its end.
    const auto in = makeSine (2, 3 * resampleChunk + 123, 44100.0, 330.0, 0.5f);
    const auto out = resampleBuffer (in, 44100.0, 48000.0, [] { return false; });
    const auto kernel = makeResampleKernel (0.95);
    std::vector<float> whole ((size_t) out.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
    {
        // The step is 44100 / 48000 = 0.91875 source samples per output sample. Step, kernel and
        // circular mode must match what resampleBuffer uses, or the exact comparison below would
        // fail.
        resampleChannel (in.getReadPointer (ch), in.getNumSamples(), 44100.0 / 48000.0, true, whole.data(),
                         (int) whole.size(), kernel);

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), whole[(size_t) i]) << ch << " " << i;
    }
}

TEST (Resampler, CircularModeSeesTheOtherEnd)
{
    // A constant loop stays constant right up to its ends: no click where the loop joins.
    juce::AudioBuffer<float> dc (1, 5000);
    juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.8f, 5000);
    const auto out = resampleBuffer (dc, 44100.0, 48000.0);

    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.8f, 1e-3f) << i;

    // Plain mode: silent outside the source, and zero once past its end.
    const auto kernel = makeResampleKernel (0.95);
    // Filled with ones, so that zeros past the source prove they were written and not just left
    // over.
    std::vector<float> plain (6000, 1.0f);
    resampleChannel (dc.getReadPointer (0), 5000, 1.0, false, plain.data(), 6000, kernel);
    EXPECT_LT (plain[0], 0.79f);              // the first sample sees silence before the start
    EXPECT_NEAR (plain[2500], 0.8f, 1e-3f);
    // Outputs 5000 to 5016 are left out, since the kernel may still overlap the last source
    // samples there.
    for (int i = 5017; i < 6000; ++i)
        ASSERT_EQ (plain[(size_t) i], 0.0f) << i;
}

TEST (Resampler, SineKeepsItsPitchAndLevel44100To48000)
{
    const double from = 44100.0, to = 48000.0;
    const auto in = makeSine (1, 44100, from, 1000.0, 0.5f);   // one second: a whole number of cycles
    const auto out = resampleBuffer (in, from, to);
    ASSERT_EQ (out.getNumSamples(), 48000);

    const auto* y = out.getReadPointer (0);
    const auto amplitude = toneAmplitude (y, 48000, 1000.0, to);
    const auto gainDb = toDb (amplitude / 0.5);

    // What is left after taking the 1 kHz tone away: images and other faults.
    std::complex<double> sum;
    // The same projection as in toneAmplitude, repeated here because the phase is needed too: the
    // fitted cosine must line up with the output before it can be subtracted.
    for (int i = 0; i < 48000; ++i)
        sum += (double) y[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * 1000.0 * i / to);
    const auto phase = std::arg (sum);
    std::vector<float> residual (48000);
    for (int i = 0; i < 48000; ++i)
        residual[(size_t) i] = y[i] - (float) (amplitude * std::cos (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / to + phase));
    // Relative to the RMS of the tone itself, 0.5 / sqrt (2), or about 0.354.
    const auto residualDb = toDb (rms (residual.data(), 48000) / (0.5 / std::sqrt (2.0)));

    // Level through the passband.
    std::cout << "[ resampler ] 1 kHz 44.1->48 kHz: gain " << gainDb << " dB, residual " << residualDb << " dB\n";

    // These levels are printed for reading, while the expectations below concern the 1 kHz tone.
    for (const double f : { 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
    {
        const auto tone = makeSine (1, 44100, from, f, 0.5f);
        const auto r = resampleBuffer (tone, from, to);
        std::cout << "[ resampler ] passband " << f << " Hz: " << toDb (toneAmplitude (r.getReadPointer (0), 48000, f, to) / 0.5) << " dB\n";
    }

    EXPECT_NEAR (gainDb, 0.0, 0.01);
    EXPECT_LT (residualDb, -70.0);

    // Zero crossings confirm the pitch: 2000 per second.
    int crossings = 0;
    for (int i = 1; i < 48000; ++i)
        crossings += (y[i - 1] < 0.0f) != (y[i] < 0.0f) ? 1 : 0;
    // A crossing that falls on the edge of the buffer may go uncounted, hence the tolerance of
    // one.
    EXPECT_NEAR (crossings, 2000, 1);
}

TEST (Resampler, DownsamplingKeepsAliasesLow)
{
    // 96 kHz to 44.1 kHz: tones above the new Nyquist must not fold back into the band.
    const double from = 96000.0, to = 44100.0;

    struct Case { double tone; double alias; double limitDb; };
    // A tone above 22050 Hz folds to 44100 minus its frequency, so 30000 lands on 14100. The 24000
    // Hz tone lies just above the new Nyquist, where the filter is still falling, and so gets a
    // much looser limit.
    for (const auto& c : { Case { 30000.0, 14100.0, -70.0 }, Case { 40000.0, 4100.0, -70.0 }, Case { 24000.0, 20100.0, -3.0 } })
    {
        const auto in = makeSine (1, 96000, from, c.tone, 0.5f);
        const auto out = resampleBuffer (in, from, to);
        const auto aliasDb = toDb (toneAmplitude (out.getReadPointer (0), 44100, c.alias, to) / 0.5);
        std::cout << "[ resampler ] 96->44.1 kHz: " << c.tone << " Hz folds to " << c.alias << " Hz at " << aliasDb << " dB\n";
        EXPECT_LT (aliasDb, c.limitDb) << c.tone;
    }
}

TEST (Resampler, ResampledLoopMovesHitsAndKeepsThemInside)
{
    Loop::Ptr loop (new Loop());
    loop->fileAudio = makeSine (2, 88200, 44100.0, 100.0, 0.5f);
    loop->fileRate = 44100.0;
    loop->audio.makeCopyOf (loop->fileAudio);
    loop->rate = 44100.0;
    loop->analysis.hits = { 0, 44100, 88199 };
    loop->analysis.hitStrengths = { 10.0f, 20.0f, 30.0f };
    loop->analysis.bpm = 97.0;
    // Slices, post-rolls, gain and the whole-loop flag get values other than those expected after
    // resampling, so the checks show that the new loop doesn't inherit them.
    loop->slices.starts = { 0 };
    loop->postRolls = { {} };
    loop->loopGain = 0.5f;
    loop->wholeLoop = false;
    loop->makeStoredCopy();

    const auto r = loop->resampledTo (48000.0);
    EXPECT_EQ (r->getNumSamples(), 96000);
    EXPECT_DOUBLE_EQ (r->rate, 48000.0);
    // Hits scale by 48000 / 44100: 88199 becomes 95998.9 and rounds to 95999, the last sample of
    // the new loop.
    EXPECT_EQ (r->analysis.hits, (std::vector<std::int32_t> { 0, 48000, 95999 }));
    EXPECT_DOUBLE_EQ (r->analysis.bpm, 97.0);
    EXPECT_EQ (r->storedCopy, nullptr);
    EXPECT_FLOAT_EQ (r->loopGain, 1.0f);
    EXPECT_TRUE (r->wholeLoop);
    EXPECT_TRUE (r->slices.starts.empty());
    EXPECT_TRUE (r->postRolls.empty());
    EXPECT_EQ (r->fileAudio.getNumSamples(), 88200);

    // Downsampling can round the last hit onto the end and two hits onto one sample.
    Loop::Ptr small (new Loop());
    small->fileAudio = makeSine (2, 1001, 48000.0, 100.0, 0.5f);
    small->fileRate = 48000.0;
    small->audio.makeCopyOf (small->fileAudio);
    small->rate = 48000.0;
    // Divided by 6, the hits fall at 0.83, 166 and 166.67. The last rounds to 167, which is the
    // length, and is pulled back to 166 where it meets the second. One hit remains there with
    // strength 3, the later and larger of the two.
    small->analysis.hits = { 5, 996, 1000 };
    small->analysis.hitStrengths = { 1.0f, 2.0f, 3.0f };

    const auto down = small->resampledTo (8000.0);
    ASSERT_EQ (down->getNumSamples(), 167);
    EXPECT_EQ (down->analysis.hits, (std::vector<std::int32_t> { 1, 166 }));
    EXPECT_EQ (down->analysis.hitStrengths, (std::vector<float> { 1.0f, 3.0f }));
}
} // namespace
} // namespace dravo
