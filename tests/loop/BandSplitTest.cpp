/*
 * Checks the two ways of splitting a loop into layers: by fixed frequency bands, and by sounds
 * found in its spectrogram. Both work on overlapping frames that wrap round the loop's end, and
 * the first tests pin down that frame arithmetic. The rule behind most other tests is that the
 * layers keep the loop's shape and add up to it again, because the masks of each bin sum to one.
 * The last tests cover the ways a split can end early, by a stop request or a failed allocation,
 * where the result carries an outcome and no layers.
 */
#include "loop/AnalysisFixtures.h"
#include "loop/BandFrames.h"
#include "loop/FrequencySplit.h"
#include "loop/LoopFixtures.h"
#include "loop/SoundSplit.h"
#include "support/AllocationLimit.h"
#include "support/BitIdentical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double rate = 48000.0;

// The seed fixes the samples, so a failing case can be repeated exactly.
juce::AudioBuffer<float> noise (int channels, int length, int seed)
{
    juce::AudioBuffer<float> b (channels, length);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, random.nextFloat() - 0.5f);

    return b;
}

/** The largest difference between the audio and the sum of its layers. */
float sumError (const juce::AudioBuffer<float>& audio, const BandLayers& layers)
{
    float worst = 0.0f;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            float sum = 0.0f;
            for (const auto& layer : layers)
                sum += layer.getSample (ch, i);
            // The worst sample counts rather than an average, so a single click at a frame border
            // or at the loop's end is enough to fail.
            worst = std::max (worst, std::abs (sum - audio.getSample (ch, i)));
        }

    return worst;
}

void expectShapes (const BandLayers& layers, size_t count, int channels, int length)
{
    // Like any ASSERT in a helper, this leaves only the helper; a caller that then indexes the
    // layers still goes on.
    ASSERT_EQ (layers.size(), count);

    for (const auto& layer : layers)
    {
        EXPECT_EQ (layer.getNumChannels(), channels);
        EXPECT_EQ (layer.getNumSamples(), length);
    }
}

bool allFinite (const BandLayers& layers)
{
    for (const auto& layer : layers)
        for (int ch = 0; ch < layer.getNumChannels(); ++ch)
            for (int i = 0; i < layer.getNumSamples(); ++i)
                if (! std::isfinite (layer.getSample (ch, i)))
                    return false;
    return true;
}

bool identical (const BandLayers& a, const BandLayers& b)
{
    // With both end iterators given, std::equal also compares the number of layers, so a missing
    // layer counts as a difference instead of being read past the end.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const auto& x, const auto& y) { return bitIdentical (x, y); });
}

/** The share of a layer's energy that lies in the reference signal (its normalised
    correlation, squared). */
double shareOf (const juce::AudioBuffer<float>& layer, const juce::AudioBuffer<float>& reference)
{
    double cross = 0.0, layerEnergy = 0.0, referenceEnergy = 0.0;

    for (int ch = 0; ch < layer.getNumChannels(); ++ch)
        for (int i = 0; i < layer.getNumSamples(); ++i)
        {
            const double x = layer.getSample (ch, i), r = reference.getSample (ch, i);
            cross += x * r;
            layerEnergy += x * x;
            referenceEnergy += r * r;
        }

    // The result is 1 when the layer is the reference at any gain or sign, and 0 when they have
    // nothing in common. The lower limit keeps a silent layer from dividing by zero and gives it a
    // share of 0.
    return cross * cross / std::max (1.0e-30, layerEnergy * referenceEnergy);
}

/** A stop check that asks the split to give up at its n-th question (never for n = 0). */
struct StopAt
{
    // asked counts from 1, so n = 0 never matches. Only the n-th question answers yes: a split
    // that carried on after it would be told to go on, and the count would rise past n.
    int n, asked = 0;
    // The returned check points back at this object, which must stay where it is for as long as
    // the split runs.
    SplitStop check() { return [this] { return ++asked == n; }; }
};
} // namespace

//==============================================================================
TEST (BandFramesTest, FramesReachOverTheLoopsEndAndWrap)
{
    // Frames start every 512 samples from -2048, so a loop of 1 to 512 samples has five, at -2048,
    // -1536, -1024, -512 and 0. Sample 513 needs one more, starting at 512.
    EXPECT_EQ (frameCount (1), 5);
    EXPECT_EQ (frameCount (512), 5);
    EXPECT_EQ (frameCount (513), 6);
    EXPECT_EQ (frameStart (0), -2048);
    EXPECT_EQ (frameStart (5), 512);

    EXPECT_EQ (wrapIndex (-1, 100), 99);
    // -2048 + 21 * 100 = 52. A plain % would leave a negative index here.
    EXPECT_EQ (wrapIndex (-2048, 100), 52);
    EXPECT_EQ (wrapIndex (250, 100), 50);
    // The smallest int is -2147483648, which leaves -2 when divided by 7 and so wraps to 5. It
    // cannot be negated without overflow.
    EXPECT_EQ (wrapIndex (std::numeric_limits<int>::min(), 7), 5);

    EXPECT_EQ (bandWindow (0), 0.0f);
    EXPECT_EQ (bandWindow (1024), 1.0f);
    EXPECT_NEAR (bandWindow (512), 0.5f, 1e-7f);
    // The window repeats after 2048 samples, so 2047 mirrors 1 and the closing zero is left out.
    // Overlapping frames need this form to add up evenly.
    EXPECT_NEAR (bandWindow (2047), bandWindow (1), 1e-7f);   // periodic
}

//==============================================================================
TEST (FrequencySplitTest, CrossoversRunFromOneTwentyHertzToEightKilohertz)
{
    // A split into count bands has count - 1 edges, spaced evenly in log frequency. Two bands meet
    // at the geometric mean, sqrt (120 * 8000) = 979.8 Hz, which is also the middle edge of four.
    struct Case { int count; std::vector<double> edges; };
    const Case cases[] = {
        { 1, {} },
        { 0, {} },   // clamped to one band
        { 2, { std::sqrt (960000.0) } },
        { 3, { 120.0, 8000.0 } },
        { 4, { 120.0, 979.7958971, 8000.0 } },
    };

    for (const auto& c : cases)
    {
        const auto edges = crossoverFrequencies (c.count);
        ASSERT_EQ (edges.size(), c.edges.size()) << c.count;
        for (size_t i = 0; i < edges.size(); ++i)
            EXPECT_NEAR (edges[i], c.edges[i], 1e-6) << c.count << " edge " << i;
    }

    const auto most = crossoverFrequencies (40);
    ASSERT_EQ (most.size(), 15u) << "clamped to 16 bands";
    EXPECT_NEAR (most.front(), 120.0, 1e-9);
    EXPECT_NEAR (most.back(), 8000.0, 1e-9);
    EXPECT_NEAR (most[1] / most[0], most[14] / most[13], 1e-9) << "even in log frequency";

    // A raised cosine over the third of an octave centred on the edge.
    const auto sixth = std::pow (2.0, 1.0 / 6.0);
    // The crossover round 1000 Hz runs from 890.9 to 1122.5 Hz, a sixth of an octave to each side.
    // The factor 1.0001 below steps just past its upper end, where the weight must be exactly 1.
    EXPECT_EQ (crossoverWeight (1000.0 / sixth, 1000.0), 0.0);
    EXPECT_NEAR (crossoverWeight (1000.0, 1000.0), 0.5, 1e-12);
    EXPECT_EQ (crossoverWeight (1000.0 * sixth * 1.0001, 1000.0), 1.0);
    EXPECT_EQ (crossoverWeight (0.0, 120.0), 0.0);
    // A NaN frequency has to give a plain 0, as it would otherwise spread through the masks into
    // the audio.
    EXPECT_EQ (crossoverWeight (std::numeric_limits<double>::quiet_NaN(), 120.0), 0.0);
}

TEST (FrequencySplitTest, MasksOfEveryBinSumToOne)
{
    for (const auto count : { 2, 4, 6, 8, 16 })
        for (const auto sampleRate : { 22050.0, 48000.0, 192000.0 })
        {
            // Sixteen bands put neighbouring edges a factor of 1.35 apart, more than the 1.26 of a
            // third of an octave, so even there two crossovers do not overlap.
            const auto masks = crossoverMasks (count, sampleRate);
            ASSERT_EQ (masks.size(), (size_t) (bandBins * count));

            for (int k = 0; k < bandBins; ++k)
            {
                float sum = 0.0f;
                for (int b = 0; b < count; ++b)
                {
                    // Masks are stored bin by bin with the bands side by side: with 4 bands, bin 2
                    // of band 1 is at 2 * 4 + 1 = 9.
                    const auto m = masks[(size_t) (k * count + b)];
                    EXPECT_TRUE (m >= 0.0f && m <= 1.0f);
                    sum += m;
                }
                ASSERT_NEAR (sum, 1.0f, 1e-6f) << count << " bands at " << sampleRate << ", bin " << k;
            }
        }
}

TEST (FrequencySplitTest, FourBandsSumBackAndEachToneLandsInItsBand)
{
    // One second holds a whole number of cycles of each tone below, so they loop without a step at
    // the end. A step would spread energy into the other bands, since the frames wrap.
    const auto length = (int) rate;
    const auto audio = noise (2, length, 1);
    const auto split = splitByFrequency (audio, rate, 4);
    ASSERT_EQ (split.outcome, SplitOutcome::done);
    expectShapes (split.layers, 4, 2, length);
    EXPECT_LT (sumError (audio, split.layers), 1e-5f);

    // Bands: below 120 Hz, 120 .. 980 Hz, 980 Hz .. 8 kHz, above 8 kHz.
    const double tones[] = { 50.0, 400.0, 2500.0, 14000.0 };
    for (int b = 0; b < 4; ++b)
    {
        const auto tone = makeSine (2, length, rate, tones[b], 0.5f);
        const auto layers = splitByFrequency (tone, rate, 4).layers;
        EXPECT_GT (shareOf (layers[(size_t) b], tone), 0.999) << tones[b] << " Hz";
        // shareOf ignores gain, so the level is checked apart: a band may not come out louder than
        // the tone that went in.
        EXPECT_LT (layers[(size_t) b].getRMSLevel (0, 0, length) / tone.getRMSLevel (0, 0, length), 1.001f);

        for (int other = 0; other < 4; ++other)
        {
            if (other != b)
            {
                EXPECT_LT (layers[(size_t) other].getRMSLevel (0, 0, length), 1e-3f) << tones[b] << " Hz in band " << other;
            }
        }
    }
}

TEST (FrequencySplitTest, ShortAndOddLoopsKeepTheirShape)
{
    // count is what is asked for and layers what must come back. They differ where the count is
    // clamped to 1 .. 16.
    struct Case { int channels, length, count; size_t layers; };
    const Case cases[] = {
        { 2, 100, 4, 4 },
        { 2, 1, 4, 4 },
        { 2, 2047, 8, 8 },
        { 1, 3000, 6, 6 },     // mono
        { 2, 700, 40, 16 },    // clamped
        { 2, 500, 0, 1 },      // one band: a plain copy
        { 2, 0, 4, 4 },        // nothing to split
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " x " + juce::String (c.length) + ", " + juce::String (c.count) + " bands");
        const auto audio = noise (c.channels, c.length, c.length);
        const auto split = splitByFrequency (audio, rate, c.count);
        // An empty loop is no failure: it is done, with the four layers asked for, each without
        // samples.
        ASSERT_EQ (split.outcome, SplitOutcome::done);
        expectShapes (split.layers, c.layers, c.channels, c.length);
        EXPECT_LT (sumError (audio, split.layers), 1e-5f);
    }
}

//==============================================================================
TEST (SoundSplitTest, TheSeedDecidesAndTheLayersSumBack)
{
    const auto audio = drumLoop (120.0, 1, rate);
    const auto first = splitBySound (audio, rate, 4, 7);
    ASSERT_EQ (first.outcome, SplitOutcome::done);
    expectShapes (first.layers, 4, 2, audio.getNumSamples());
    EXPECT_LT (sumError (audio, first.layers), 1e-5f);

    // Equal seeds must give the same bits, so a split can be made again later from its settings
    // alone.
    EXPECT_TRUE (identical (first.layers, splitBySound (audio, rate, 4, 7).layers)) << "bit for bit";
    EXPECT_FALSE (identical (first.layers, splitBySound (audio, rate, 4, 8).layers));
    // The sign of the seed counts: 7 and -7 are two different splits.
    EXPECT_FALSE (identical (first.layers, splitBySound (audio, rate, 4, -7).layers));
}

TEST (SoundSplitTest, TheLowSoundComesFirst)
{
    // Two tones that swell at different times: two sounds, each with its own spectrum.
    const auto length = (int) rate;
    auto low = makeSine (2, length, rate, 110.0, 0.4f);
    auto high = makeSine (2, length, rate, 3520.0, 0.2f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // The gains stay within 0 .. 1 and swell 2 and 3 times in the second, whole numbers
            // again, so the loop's end meets its start. Different rhythms are what tells the two
            // sounds apart over time.
            const auto t = i / rate;
            low.setSample (ch, i, low.getSample (ch, i) * (float) (0.5 + 0.5 * std::sin (twoPi<double> * 2.0 * t)));
            high.setSample (ch, i, high.getSample (ch, i) * (float) (0.5 + 0.5 * std::cos (twoPi<double> * 3.0 * t)));
        }

    // low and high stay untouched as references for shareOf; only the copy gets both tones.
    auto both = low;
    for (int ch = 0; ch < 2; ++ch)
        both.addFrom (ch, 0, high, ch, 0, length);

    // The seed may change how the search starts, but the low sound must come out as layer 0 each
    // time.
    for (const auto seed : { 1, 2, 3 })
    {
        const auto split = splitBySound (both, rate, 2, seed);
        ASSERT_EQ (split.outcome, SplitOutcome::done);
        EXPECT_GT (shareOf (split.layers[0], low), 0.99) << seed;
        EXPECT_GT (shareOf (split.layers[1], high), 0.99) << seed;
    }
}

TEST (SoundSplitTest, ShortLoopsAndSingleBandsTakeTheFreqSplit)
{
    // One sample less than a full frame is the longest loop that falls back, and the result must
    // match the frequency split bit for bit.
    const auto shortLoop = noise (2, bandFftSize - 1, 3);
    EXPECT_TRUE (identical (splitBySound (shortLoop, rate, 8, 5).layers, splitByFrequency (shortLoop, rate, 8).layers));

    const auto audio = noise (2, 4096, 4);
    for (const auto count : { 1, 0, -3 })
    {
        const auto split = splitBySound (audio, rate, count, 5);
        ASSERT_EQ (split.layers.size(), 1u);
        // A single band has to be the loop itself, exactly. A trip through the transform and back
        // would leave rounding errors and fail here.
        EXPECT_TRUE (identical (split.layers, BandLayers { audio })) << count;
    }
}

TEST (SoundSplitTest, SilenceDcAndMonoGiveNumbers)
{
    struct Case { const char* name; juce::AudioBuffer<float> audio; };
    juce::AudioBuffer<float> silence (2, 6000), dc (2, 6000);
    // A new juce::AudioBuffer does not clear its samples, so silence has to be made.
    silence.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.25f, dc.getNumSamples());

    auto mono = drumLoop (120.0, 1, rate);
    // The last argument keeps the samples, so channel 0 survives when the second channel is
    // dropped.
    mono.setSize (1, mono.getNumSamples(), true);

    const Case cases[] = { { "silence", silence }, { "dc", dc }, { "mono", mono } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto spectrogram = soundSpectrogram (c.audio, rate);
        ASSERT_TRUE (spectrogram.has_value());
        // Eight sounds are asked for although silence holds none and a constant level hardly more.
        // Sounds left without energy must not lead to 0 / 0 in the masks.
        const auto sounds = findSounds (*spectrogram, 8, 1);
        ASSERT_TRUE (sounds.has_value());

        std::vector<float> masks ((size_t) bandBins * 8);
        for (int t = 0; t < sounds->frames; ++t)
        {
            // Each call fills the same buffer for one frame, in the layout of crossoverMasks: bin
            // first, then the eight sounds.
            sounds->masksForFrame (t, masks.data());
            for (int k = 0; k < bandBins; ++k)
            {
                float sum = 0.0f;
                for (int b = 0; b < 8; ++b)
                    sum += masks[(size_t) (k * 8 + b)];
                ASSERT_NEAR (sum, 1.0f, 1e-5f) << "frame " << t << ", bin " << k;
            }
        }

        const auto split = splitBySound (c.audio, rate, 8, 1);
        ASSERT_EQ (split.outcome, SplitOutcome::done);
        expectShapes (split.layers, 8, c.audio.getNumChannels(), c.audio.getNumSamples());
        // This is checked apart from the sum because sumError can miss NaN: std::max keeps its
        // first argument when the comparison with NaN is false.
        EXPECT_TRUE (allFinite (split.layers));
        EXPECT_LT (sumError (c.audio, split.layers), 1e-5f);
    }
}

TEST (SoundSplitTest, GroupsAreAQuarterSemitoneAndAtLeastOneBin)
{
    // Ten silent samples will do, as the groups are compared only with the sample rate and the bin
    // width. soundSpectrogram takes a loop this short, while splitBySound would hand it to the
    // frequency split.
    juce::AudioBuffer<float> audio (1, 10);
    audio.clear();
    const auto s = soundSpectrogram (audio, rate);
    ASSERT_TRUE (s.has_value());

    const auto binWidth = rate / bandFftSize;
    EXPECT_EQ (s->frames, frameCount (10));
    ASSERT_EQ (s->binGroup.size(), (size_t) bandBins);
    EXPECT_EQ (s->groups, (int) s->groupFrequency.size());
    EXPECT_EQ (s->groupFrequency[0], 1.0) << "bin 0 stands at 1 Hz";

    // One bin per group at the bottom, then groups that widen with frequency: a bin opens a
    // new group exactly when it lies at or past the last group's limit.
    const auto limitOf = [&] (int g)
    {
        // Group 0 counts from 0 Hz here, not from the 1 Hz it stands at. Otherwise its limit would
        // lie 1 Hz above bin 1, and bins 0 and 1 would share a group.
        const auto opened = g == 0 ? 0.0 : s->groupFrequency[(size_t) g];
        // A quarter semitone is a factor of 2^(1/48), about 1.0145. At bin 60 that is 0.87 of a
        // bin, so the minimum of one bin still rules; from about bin 69 on the factor is wider and
        // groups begin to hold several bins.
        return std::max (opened * std::pow (2.0, 1.0 / 48.0), opened + binWidth);
    };

    for (int k = 0; k < 60; ++k)
        EXPECT_EQ (s->binGroup[(size_t) k], k);

    for (int k = 1; k < bandBins; ++k)
    {
        const auto previous = s->binGroup[(size_t) k - 1];
        const auto opens = s->binGroup[(size_t) k] != previous;
        // Group numbers rise by one at a time, so no group is empty and each bin follows on from
        // the one before.
        ASSERT_TRUE (! opens || s->binGroup[(size_t) k] == previous + 1);
        // At the bottom a bin lies exactly on the limit, and the 1e-9 keeps rounding from deciding
        // whether it opens a group.
        EXPECT_EQ (opens, k * binWidth >= limitOf (previous) - 1e-9) << "bin " << k;
    }

    EXPECT_EQ (s->binGroup.back(), s->groups - 1);
}

//==============================================================================
TEST (BandSplitTest, AStopGivesUpWhereverItIsAsked)
{
    const auto audio = drumLoop (120.0, 1, rate);
    const auto frames = frameCount (audio.getNumSamples());

    // Asked once per spectrogram frame, before every update and once per splitter frame.
    for (const auto n : { 1, frames + 1, frames + soundSplitIterations / 2, frames + soundSplitIterations + 3 })
    {
        StopAt stop { n };
        const auto split = splitBySound (audio, rate, 4, 1, stop.check());
        EXPECT_EQ (split.outcome, SplitOutcome::stopped) << n;
        EXPECT_TRUE (split.layers.empty());
        EXPECT_EQ (stop.asked, n) << "nothing more is done once it gave up";
    }

    StopAt never { 0 };
    EXPECT_EQ (splitBySound (audio, rate, 4, 1, never.check()).outcome, SplitOutcome::done);
    // The full count is one question per frame in the spectrogram, one per update and one per
    // frame in the splitter. Code that asks more or less often breaks this sum and moves the stops
    // above.
    EXPECT_EQ (never.asked, 2 * frames + soundSplitIterations);

    StopAt freq { 2 };
    EXPECT_EQ (splitByFrequency (audio, rate, 4, freq.check()).outcome, SplitOutcome::stopped);
}

TEST (BandSplitTest, AFailedAllocationIsReportedNotThrown)
{
    const auto audio = noise (2, (int) rate, 9);
    std::vector<BandSplitResult> results;
    // Room for both results is taken before the limit applies, so push_back itself has nothing to
    // allocate and only the splits can fail.
    results.reserve (2);

    {
        // One layer alone needs 2 * 48000 * 4 = 384000 bytes, far above the 65536 allowed. The
        // inner block ends the limit before the checks, as a failing EXPECT allocates its message.
        AllocationLimit limit (64 * 1024);
        results.push_back (splitByFrequency (audio, rate, 4));
        results.push_back (splitBySound (audio, rate, 8, 1));
    }

    for (const auto& split : results)
    {
        EXPECT_EQ (split.outcome, SplitOutcome::outOfMemory);
        EXPECT_TRUE (split.layers.empty());
    }
}
