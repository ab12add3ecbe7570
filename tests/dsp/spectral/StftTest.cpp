/*
 * Exercises the overlap-add transform from its window design to complete resynthesis, with blocks
 * of eight intervals in most tests. A frame runs in a fixed order: input is stored for both
 * channels, the shared input position advances, the channels are analysed and then synthesised,
 * and output is read while the shared output position moves on. Small helpers build a prepared
 * two-channel object and a sweep signal. The tests either compare with values worked out
 * independently or drive two objects alike and demand identical bits. The last ones cover
 * allocation and out-of-range arguments.
 */
#include "dsp/spectral/Stft.h"
#include "dsp/spectral/KaiserWindow.h"
#include "dsp/spectral/FftReference.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace dravo
{
namespace
{
// The configurations the stretch engine builds: transform sizes with odd parts 1, 3 and 5.
struct StftConfig
{
    // The block is 8 * interval throughout, so fftSize must be at least that: 8 * 1654 = 13232
    // fits in 16384, while 8 * 160 = 1280 and 8 * 96 = 768 fill their transforms completely.
    int interval, fftSize;
};

const StftConfig configs[] = {
    { 1654, 16384 },  // 44.1 kHz
    { 160, 1280 },    // fftSize 4 * 64 * 5
    { 96, 768 },      // fftSize 4 * 32 * 6
};

// Builds a two-channel object ready to take input. The interval is set before reset because the
// products that reset primes are sums over the window belonging to that interval.
Stft makeStft (const StftConfig& c, float weight = 0.1f)
{
    Stft stft;
    stft.prepare (2, c.fftSize, 8 * c.interval);
    stft.setInterval (c.interval);
    stft.reset (weight);
    return stft;
}

std::vector<float> makeSweep (size_t count)
{
    // exponential sweep from 20 Hz to 20 kHz at 44.1 kHz
    std::vector<float> v (count);
    // Frequencies are in cycles per sample, so the sample rate drops out of the phase formula
    // below.
    const double f0 = 20.0 / 44100.0, f1 = 20000.0 / 44100.0;
    // Growth per sample of the exponent: f0 * exp (k * count) equals f1, a factor of 1000 over the
    // whole length however many samples are asked for.
    const double k = std::log (f1 / f0) / (double) count;

    // The phase is the integral of f0 * exp (k * n), which gives (exp (k * n) - 1) / k and starts
    // at zero. Multiplying the momentary frequency by n instead would make the sweep run too fast.
    for (size_t n = 0; n < count; ++n)
        v[n] = (float) (0.8 * std::sin (twoPi<double> * f0 * (std::exp (k * (double) n) - 1.0) / k));

    return v;
}

TEST (Stft, BesselSeriesMatchesTheLibraryFunction)
{
    // The value 12.274567 is the beta expected for an overlap of 8 in the next test, so the series
    // is checked at the argument the windows use.
    for (const double x : { 0.0, 0.5, 1.0, 3.0, 8.0, 12.274567, 20.0 })
    {
        const double expected = std::cyl_bessel_i (0.0, x);
        // the series stops at terms of 1e-4, so the error is absolute, not relative
        EXPECT_NEAR (besselI0 (x), expected, 2e-4 + 1e-12 * expected) << x;
        // The function is even, and the test demands the same bits for both signs, not just nearby
        // values.
        EXPECT_EQ (besselI0 (-x), besselI0 (x)) << x;
    }

    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_TRUE (std::isnan (besselI0 (std::nan (""))));
    EXPECT_TRUE (std::isinf (besselI0 (HUGE_VAL)));
    EXPECT_TRUE (std::isinf (besselI0 (1.0e6))); // overflows instead of looping
}

// Checks that the squared window, summed at steps of one interval, gives one for every starting
// offset. Analysis and synthesis use equal windows, so overlapping frames then add up to a
// constant gain.
TEST (Stft, WindowsAreNormalisedPerResidueClass)
{
    EXPECT_NEAR (kaiserBetaForOverlap (8.0), 12.274567, 1e-5);

    // interval, blockLength, fftSize at 44.1, 48, 96 and 32 kHz
    const int intervals[] = { 1654, 1800, 3600, 1200 };
    const int fftSizes[] = { 16384, 16384, 32768, 10240 };

    for (size_t c = 0; c < 4; ++c)
    {
        const int interval = intervals[c];
        SCOPED_TRACE ("interval = " + std::to_string (interval));
        Stft stft;
        stft.prepare (2, fftSizes[c], 8 * interval);
        stft.setInterval (interval);

        const auto& w = stft.getSynthesisWindow();
        const auto blockLength = (size_t) (8 * interval);
        ASSERT_EQ (w.size(), blockLength);
        EXPECT_EQ (stft.getAnalysisWindow(), w);
        EXPECT_EQ (stft.getAnalysisOffset(), 4 * interval);
        EXPECT_EQ (stft.getSynthesisOffset(), 4 * interval);
        // A block of 8 intervals plus one interval of delay spans 9 * interval samples, and the
        // ring has one more: 14887 for an interval of 1654.
        EXPECT_EQ (stft.getInputRingLength(), 9 * interval + 1);

        for (size_t rho = 0; rho < (size_t) interval; ++rho)
        {
            double sum = 0.0;

            // Visits the eight window samples that land on the same output sample in successive
            // frames, for example 0, 1654, 3308 and so on up to 11578 when rho is 0.
            for (size_t i = rho; i < blockLength; i += (size_t) interval)
                sum += (double) w[i] * w[i];

            // An assertion that ends the test, so a wrong window reports one residue instead of
            // thousands.
            ASSERT_NEAR (sum, 1.0, 1e-6) << "residue " << rho;
        }

        // Kaiser shape: symmetric about the centre, the edge far below the centre
        for (size_t i = 1; i < blockLength / 2; i += 97)
            EXPECT_NEAR (w[blockLength / 2 - i], w[blockLength / 2 + i], 1e-6f * w[blockLength / 2]);

        // Index 0 has no partner in the symmetry loop, since its mirror image would be
        // blockLength, one past the end. It is compared with the centre alone.
        EXPECT_LT (w[0], 1e-4f * w[blockLength / 2]);
    }
}

// Checks the state right after reset: the products already hold the overlap that earlier frames
// would have left behind, scaled by the weight, while the output itself is silent.
TEST (Stft, ResetPrimesTheWindowProducts)
{
    for (const auto& config : configs)
    {
        SCOPED_TRACE ("interval = " + std::to_string (config.interval));
        const auto stft = makeStft (config, 0.1f);
        const auto interval = (size_t) config.interval;
        const auto blockLength = 8 * interval;
        const auto& out = stft.getOutputState();
        const auto& w = stft.getSynthesisWindow();

        EXPECT_EQ (out.outputPos, interval);
        EXPECT_EQ (stft.getInputState().inputPos, blockLength);

        for (size_t i = 0; i < blockLength; ++i)
        {
            // The first interval lies behind outputPos and carries no primed overlap, only the
            // tiny constant that cleared entries hold.
            if (i < interval)
            {
                ASSERT_EQ (out.windowProducts[i], 1e-30f) << i;
                continue;
            }

            double overlap = 0.0;

            // Sums only the window samples from i to the end of the block. At i = interval seven
            // terms remain, and in the last interval just one, so the primed overlap thins out
            // towards the end.
            for (size_t j = i; j < blockLength; j += interval)
                overlap += (double) config.fftSize * w[j] * w[j];

            // A full residue class sums to one, so 0.1 * fftSize is the largest product possible.
            // The tolerance is a 1e-5 part of that, about 1.3e-3 for an fftSize of 1280.
            ASSERT_NEAR (out.windowProducts[i], 0.1 * overlap + 1e-30, 1e-5 * 0.1 * config.fftSize) << i;
        }

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (stft.outputSample (c), 0.0f);
    }
}

// Every frame resynthesised from its own unchanged analysis gives back the input, delayed.
// With each frame's interval read right after it is synthesised, the delay is
// blockLength - analysisOffset + synthesisOffset - interval; until the input gets there the
// output reads silence.
TEST (Stft, AnalysisThenSynthesisReconstructsNoiseAndSweep)
{
    for (const auto& config : configs)
    {
        SCOPED_TRACE ("interval = " + std::to_string (config.interval));
        auto stft = makeStft (config);
        const auto interval = (size_t) config.interval;
        const auto blockLength = 8 * interval;
        // With both offsets at half a block this is 8 - 4 + 4 - 1 = 7 intervals: 1120 samples for
        // an interval of 160.
        const auto delay = blockLength - (size_t) stft.getAnalysisOffset() + (size_t) stft.getSynthesisOffset() - interval;
        EXPECT_EQ (delay, blockLength - interval);
        const size_t frames = 8 + 24;
        const size_t length = frames * interval;

        const auto noise = test::makeNoise (length, 77u);
        const auto sweep = makeSweep (length);
        // The channels carry different signals, so samples leaking from one into the other would
        // show up as an error.
        const float* inputs[2] = { noise.data(), sweep.data() };
        std::vector<float> outputs[2] = { std::vector<float> (length), std::vector<float> (length) };

        for (size_t f = 0; f < frames; ++f)
        {
            for (int c = 0; c < 2; ++c)
                stft.storeInput (c, (int) interval, inputs[c] + f * interval);

            // One input position serves both channels. Advancing between the two stores would put
            // the second channel one interval later than the first.
            stft.advanceInput ((int) interval);

            for (int c = 0; c < 2; ++c)
                stft.analyse (c, 0);

            for (int c = 0; c < 2; ++c)
                stft.synthesise (c);

            for (size_t i = 0; i < interval; ++i)
            {
                for (int c = 0; c < 2; ++c)
                    outputs[c][f * interval + i] = stft.outputSample (c);

                // Advancing clears the position just read, so both channels have to be read before
                // it.
                stft.advanceOutput (1);
            }
        }

        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c == 0 ? "noise" : "sweep");
            float worst = 0.0f;

            for (size_t r = 0; r < length; ++r)
            {
                // The first seven intervals must be silent and count towards the worst error too.
                // The other 25 of the 32 frames are compared with the delayed input.
                const float expected = r >= delay ? inputs[c][r - delay] : 0.0f;
                worst = std::max (worst, std::abs (outputs[c][r] - expected));
            }

            EXPECT_LT (worst, 2e-6f);
        }
    }
}

// Checks that a delay of one interval yields the spectrum an undelayed analysis gave one frame
// earlier, down to the bits, although newer input has been stored since.
TEST (Stft, DelayedAnalysisReadsTheFrameOneIntervalOlder)
{
    const StftConfig config { 160, 1280 };
    auto stft = makeStft (config);
    const auto interval = (size_t) config.interval;
    const auto bins = (size_t) stft.getBins();
    const auto noise = test::makeNoise (20 * interval, 5u);
    // A copy is needed because getSpectrum points into the object, where the later analyses of
    // this channel write their results.
    std::vector<Stft::Complex> earlier (bins);

    for (size_t f = 0; f < 12; ++f)
    {
        stft.storeInput (0, (int) interval, noise.data() + f * interval);
        stft.advanceInput ((int) interval);

        // By this frame 11 intervals have been stored, more than the 8 in a block, so the frame
        // consists of noise alone. Frame 11 then adds the one interval that the delay must step
        // back over.
        if (f == 10)
        {
            stft.analyse (0, 0);
            std::copy (stft.getSpectrum (0), stft.getSpectrum (0) + bins, earlier.begin());
        }
    }

    stft.analyse (0, (int) interval);
    EXPECT_EQ (std::memcmp (earlier.data(), stft.getSpectrum (0), bins * sizeof (Stft::Complex)), 0);

    stft.analyse (0, 0);
    // The undelayed frame has to differ, which rules out a match caused by a spectrum that simply
    // never changed.
    EXPECT_NE (std::memcmp (earlier.data(), stft.getSpectrum (0), bins * sizeof (Stft::Complex)), 0);
}

// Checks that samples mixed straight into the output come back at their own level despite the
// primed window products, and that advancing leaves silence behind it.
TEST (Stft, MixedInSamplesReadBackAndAdvanceClears)
{
    const StftConfig config { 96, 768 };
    auto stft = makeStft (config);
    const auto blockLength = (size_t) stft.getBlockLength();
    const auto a = test::makeNoise (blockLength, 1u), b = test::makeNoise (blockLength, 2u);

    stft.mixIntoOutput (0, (int) blockLength, a.data());
    stft.mixIntoOutput (1, (int) blockLength, b.data());

    for (size_t i = 0; i < blockLength; ++i)
    {
        ASSERT_NEAR (stft.outputSample (0), a[i], 1e-6f) << i;
        ASSERT_NEAR (stft.outputSample (1), b[i], 1e-6f) << i;
        stft.advanceOutput (1);
    }

    // everything read has been cleared: a full ring of silence follows
    for (size_t i = 0; i < blockLength; ++i)
    {
        ASSERT_EQ (stft.outputSample (0), 0.0f) << i;
        // The products must fall back to the same tiny constant that reset writes, otherwise old
        // overlap would weigh on the next frames in the ring.
        ASSERT_EQ (stft.getOutputState().windowProducts[stft.getOutputState().outputPos], 1e-30f);
        stft.advanceOutput (1);
    }
}

TEST (Stft, ReadingARunMatchesReadingSampleBySample)
{
    // Runs of these lengths start at every phase of the ring, so some cross its end.
    const StftConfig config { 96, 768 };
    const int blockLength = 8 * config.interval;
    // The run lengths are 1, 7, 96, 765 and 768. The longer ones read well past the newest
    // interval, and the last takes a full ring in one call.
    const int runs[] = { 1, 7, config.interval, blockLength - 3, blockLength };
    const auto noise = test::makeNoise ((size_t) (2 * config.interval), 9u);

    auto bySample = makeStft (config);
    auto byRun = makeStft (config);
    std::vector<float> expected[2], got[2];

    for (int f = 0; f < 40; ++f)
    {
        const int count = runs[f % (int) std::size (runs)];

        // Both objects receive identical frames, so any difference further down can only come from
        // the way the output is read.
        for (auto* stft : { &bySample, &byRun })
        {
            for (int c = 0; c < 2; ++c)
                stft->storeInput (c, config.interval, noise.data() + c * config.interval);

            stft->advanceInput (config.interval);

            for (int c = 0; c < 2; ++c)
                stft->analyse (c, 0);

            for (int c = 0; c < 2; ++c)
                stft->synthesise (c);
        }

        for (int c = 0; c < 2; ++c)
        {
            expected[c].resize ((size_t) count);
            got[c].resize ((size_t) count);
        }

        for (int i = 0; i < count; ++i)
        {
            for (int c = 0; c < 2; ++c)
                expected[c][(size_t) i] = bySample.outputSample (c);

            bySample.advanceOutput (1);
        }

        float* reads[2] = { got[0].data(), got[1].data() };
        byRun.readOutput (reads, count);

        SCOPED_TRACE ("frame " + std::to_string (f) + ", run " + std::to_string (count));

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (expected[c].data(), got[c].data(), (size_t) count * sizeof (float)), 0);

        const auto& a = bySample.getOutputState();
        const auto& b = byRun.getOutputState();
        // Equal samples are not enough: the run must also leave the position, the cleared ring and
        // the products as single steps do, or later frames would drift apart.
        ASSERT_EQ (a.outputPos, b.outputPos);
        ASSERT_EQ (a.outputRing, b.outputRing);
        ASSERT_EQ (a.windowProducts, b.windowProducts);
    }
}

TEST (Stft, SpectraHeldOutsideMatchTheOwnSpectrum)
{
    // Analysing into and synthesising from the caller's arrays must give the very bits of the
    // object's own spectrum, also for delayed frames and a spectrum changed between the two.
    for (const auto& config : configs)
    {
        SCOPED_TRACE ("fftSize " + std::to_string (config.fftSize));
        const auto noise = test::makeNoise ((size_t) (2 * config.interval), 5u);
        auto own = makeStft (config);
        auto outside = makeStft (config);
        const auto bins = (size_t) own.getBins();
        // One array holds both channels, the spectrum of channel c starting at c * bins.
        std::vector<Stft::Complex> held (2 * bins);

        for (int f = 0; f < 12; ++f)
        {
            for (auto* stft : { &own, &outside })
            {
                for (int c = 0; c < 2; ++c)
                    stft->storeInput (c, config.interval, noise.data() + c * config.interval);

                stft->advanceInput (config.interval);
            }

            // Frames 0, 3, 6 and 9 are analysed one interval late, the others without delay.
            const int delay = f % 3 == 0 ? config.interval : 0;

            for (int c = 0; c < 2; ++c)
            {
                own.analyse (c, delay);
                outside.analyse (c, delay, held.data() + (size_t) c * bins);
                ASSERT_EQ (std::memcmp (own.getSpectrum (c), held.data() + (size_t) c * bins, bins * sizeof (Stft::Complex)), 0);

                // Both change the spectrum alike before resynthesis.
                own.getSpectrum (c)[(size_t) f % bins] *= 0.5f;
                held[(size_t) c * bins + (size_t) f % bins] *= 0.5f;
            }

            for (int c = 0; c < 2; ++c)
            {
                own.synthesise (c);
                outside.synthesise (c, held.data() + (size_t) c * bins);
            }

            // Moves on by a whole interval without reading, so the rings and products are compared
            // directly.
            own.advanceOutput (config.interval);
            outside.advanceOutput (config.interval);
            ASSERT_EQ (own.getOutputState().outputRing, outside.getOutputState().outputRing);
            ASSERT_EQ (own.getOutputState().windowProducts, outside.getOutputState().windowProducts);
        }
    }
}

TEST (Stft, RunningFramesDoesNotAllocate)
{
    const StftConfig config { 1654, 16384 };
    Stft stft;
    stft.prepare (2, config.fftSize, 8 * config.interval);
    stft.setInterval (config.interval);
    const auto noise = test::makeNoise ((size_t) config.interval, 3u);
    std::vector<float> reads0 ((size_t) config.interval), reads1 ((size_t) config.interval);

    // Counting starts after prepare, setInterval and the test's own buffers, which may allocate.
    // From here on reset and the frame calls must not.
    test::AllocationCounter counter;
    stft.reset (0.1f);

    for (int f = 0; f < 3; ++f)
    {
        for (int c = 0; c < 2; ++c)
            stft.storeInput (c, config.interval, noise.data());

        stft.advanceInput (config.interval);

        for (int c = 0; c < 2; ++c)
        {
            stft.analyse (c, config.interval);
            stft.analyse (c, 0);
        }

        for (int c = 0; c < 2; ++c)
            stft.synthesise (c);

        stft.mixIntoOutput (0, config.interval, noise.data());

        for (int i = 0; i < config.interval / 2; ++i)
        {
            // The volatile variable keeps the compiler from discarding the reads.
            volatile float sink = stft.outputSample (0) + stft.outputSample (1);
            (void) sink;
            stft.advanceOutput (1);
        }

        float* reads[2] = { reads0.data(), reads1.data() };
        // Takes the rest of the interval in one run, 1654 - 827 = 827 samples, so each frame
        // consumes exactly one interval and both ways of reading are counted.
        stft.readOutput (reads, config.interval - config.interval / 2);
    }

    EXPECT_EQ (counter.count(), 0u);
}

TEST (Stft, OutOfRangeArgumentsAreHarmless)
{
    Stft unprepared;
    EXPECT_EQ (unprepared.outputSample (0), 0.0f);
    unprepared.reset (0.1f);
    unprepared.analyse (0, 0);
    unprepared.synthesise (0);
    unprepared.advanceOutput (10);
    // Without prepare there is nothing to read, so the null array must not be touched.
    unprepared.readOutput (nullptr, 10);
    EXPECT_EQ (unprepared.getSpectrum (0), nullptr);

    Stft stft;
    stft.prepare (2, 100, 101); // odd sizes are made even, fftSize at least blockLength
    EXPECT_EQ (stft.getBlockLength(), 102);
    EXPECT_GE (stft.getFftSize(), stft.getBlockLength());
    EXPECT_EQ (stft.getFftSize() % 2, 0);
    // The interval is held between 1 and the block length, here 102, so 0 becomes 1 and 1000
    // becomes 102.
    stft.setInterval (0);
    EXPECT_EQ (stft.getInterval(), 1);
    stft.setInterval (1000);
    EXPECT_EQ (stft.getInterval(), 102);
    stft.setInterval (12);
    stft.reset (0.1f);

    const auto big = test::makeNoise (10000, 9u);
    stft.storeInput (0, 10000, big.data());
    stft.advanceInput (10000);

    {
        // more than a ring's worth keeps the newest samples, the newest just before inputPos
        const auto& in = stft.getInputState();
        const auto ringLength = (size_t) stft.getInputRingLength();
        // Adding ringLength before subtracting 1 keeps the unsigned index from wrapping below zero
        // when inputPos is 0.
        EXPECT_EQ (in.inputRing[(in.inputPos + ringLength - 1) % ringLength], big[9999]);
        EXPECT_EQ (in.inputRing[in.inputPos % ringLength], big[10000 - ringLength]);
    }

    stft.prepare (1 << 30, 100, 101); // clamped, no huge allocation
    EXPECT_EQ (stft.getChannels(), 8);
    // Back to two channels, because indices such as 3, 4, 5 and 7 would be valid with the eight
    // left by the clamped call.
    stft.prepare (2, 100, 101);
    stft.setInterval (12);
    stft.reset (0.1f);
    stft.storeInput (5, 10, big.data());
    stft.storeInput (-1, 10, big.data());
    stft.advanceInput (-3);
    stft.advanceInput (100000);
    stft.analyse (0, 1 << 30);
    stft.analyse (0, -5);
    stft.analyse (3, 0);
    stft.synthesise (7);
    // The source has only 10000 samples, so this call depends on the count being cut down before
    // anything is copied.
    stft.mixIntoOutput (0, 1 << 20, big.data());
    stft.mixIntoOutput (9, 10, big.data());
    stft.advanceOutput (1 << 30);

    // One block per channel is enough room for the oversized read below, which must stop after a
    // ring's worth.
    std::vector<float> left ((size_t) stft.getBlockLength()), right ((size_t) stft.getBlockLength());
    float* reads[2] = { left.data(), right.data() };
    stft.readOutput (reads, 1 << 30); // a ring's worth at most
    stft.readOutput (reads, -1);
    EXPECT_EQ (stft.outputSample (4), 0.0f);
    // After such calls no particular value is expected from a valid channel, only a finite one.
    EXPECT_TRUE (std::isfinite (stft.outputSample (0)));
}
} // namespace
} // namespace dravo
