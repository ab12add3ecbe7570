/*
 * Renders sines, noise and broken input through the spectral glow engine and checks what comes
 * out: delay, levels, pitch, display and allocations. Signals pass through it in blocks and are
 * overwritten in place, with the settings handed over before each block by a shared helper. An
 * engine has to be prepared for a sample rate first, which fixes its frame length N (also its
 * latency) and a hop of N / 4. Comparisons for identical output rely on freshly prepared engines
 * repeating themselves bit for bit, while measurements skip the start of the output, where the
 * delay and the build-up lie.
 */
#include "dsp/spectral/BloomEngine.h"
#include "base/MathConstants.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace dravo
{
namespace
{
using test::Stereo;

// toneLevel measures at this rate whatever signal it is given, so renders made at another rate
// need a different measure, such as the RMS in the test of the cuts.
constexpr double rate = 48000.0;

/** Nothing but the glow: no smoothing, no shimmer, no jitter, no wobble, no key. */
BloomEngine::Settings plain()
{
    BloomEngine::Settings s;
    // Nine tenths of a peak's power go to the copy snapped to the key and one tenth stays at its
    // own frequency. With no key both copies fall on the same frequency.
    s.snapBlend = 0.9f;
    return s;
}

/** What the processor passes at the parameters' defaults, with a C major key. */
BloomEngine::Settings defaults()
{
    BloomEngine::Settings s;
    s.blur = 0.45f;
    s.swell = 0.6f;
    s.shimmer = 0.25f;
    s.focus = 0.2f;
    s.diffuse = 0.15f;
    s.motion = 0.3f;
    // Bit 0 is C and bit 11 is B: 0xab5 sets bits 0, 2, 4, 5, 7, 9 and 11, the notes C D E F G A
    // B.
    s.keyMask = 0xab5;
    return s;
}

/** Runs a signal through an engine in blocks; the output replaces the signal. */
void run (BloomEngine& bloom, Stereo& s, const BloomEngine::Settings& settings, int blockSize = 512)
{
    for (int pos = 0; pos < s.size(); pos += blockSize)
    {
        // The last block may be shorter: 12288 samples in blocks of 333 make 36 full blocks and
        // one of 300.
        const auto n = std::min (blockSize, s.size() - pos);
        bloom.setSettings (settings);
        bloom.process (s.left.data() + pos, s.right.data() + pos, n);
    }
}

// Takes the signal by value, so the caller's input can be rendered again. A new engine for each
// call means two calls start from the same state, random phases included; without that the
// identical() checks on two renders could not hold.
Stereo bloomed (Stereo s, const BloomEngine::Settings& settings, double sampleRate = rate)
{
    BloomEngine bloom;
    bloom.prepare (sampleRate);
    run (bloom, s, settings);
    return s;
}

Stereo noise (int n)
{
    return test::stereoNoise (n, 0.3f, 7);
}

// Equal temperament with note 69 at 440 Hz, so note 60 is 261.63 Hz and note 71 is 493.88 Hz.
double noteHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

Stereo sines (std::initializer_list<std::pair<double, float>> partials, int n, double sampleRate = rate)
{
    Stereo s ((size_t) n);
    for (const auto& [hz, amplitude] : partials)
    {
        const auto one = test::makeSine (hz, sampleRate, n, amplitude);
        for (int i = 0; i < n; ++i)
        {
            s.left[(size_t) i] += one.left[(size_t) i];
            s.right[(size_t) i] += one.right[(size_t) i];
        }
    }
    return s;
}

// Exact equality, without a tolerance. A NaN is not equal to itself, so a render that holds one
// fails here even against the same render.
bool identical (const Stereo& a, const Stereo& b)
{
    return a.left == b.left && a.right == b.right;
}

// Gives 0 when `from` is at or past the end, so a check for silence needs a signal longer than
// `from`.
double maxAbs (const std::vector<float>& x, int from)
{
    double m = 0.0;
    for (size_t i = (size_t) from; i < x.size(); ++i)
        m = std::max (m, (double) std::abs (x[i]));
    return m;
}

//==============================================================================
TEST (BloomEngine, SizesFollowTheRateAndOddRatesWork)
{
    // The frame length doubles just above 60 kHz and then stays: 60000 Hz still uses 4096, while
    // 60001 Hz and 384000 Hz both use 8192.
    struct Case { double rate; int latency; };
    for (const auto& c : { Case { 8000.0, 4096 }, Case { 44100.0, 4096 }, Case { 60000.0, 4096 },
                           Case { 60001.0, 8192 }, Case { 192000.0, 8192 }, Case { 384000.0, 8192 } })
    {
        SCOPED_TRACE (c.rate);
        BloomEngine bloom;
        bloom.prepare (c.rate);
        EXPECT_EQ (bloom.getLatency(), c.latency);
        EXPECT_EQ (bloom.getHop(), c.latency / 4);

        // Three frame lengths of input: the output lags by one, so the level is taken over the
        // third, when the glow has had time to build up.
        auto s = noise (3 * c.latency);
        run (bloom, s, defaults());
        EXPECT_TRUE (test::allNormalOrZero (s));
        EXPECT_GT (test::rms (s.left, 2 * c.latency, c.latency), 0.01);
    }
}

// The output lags the input by N: a short tone pip centred on a frame centre comes out with
// its energy centred N samples later. (Bloom resynthesises peaks, so the waveform is not kept,
// and a bare click has a flat spectrum without peaks.)
TEST (BloomEngine, OutputIsCentredOneFrameLengthAfterTheInput)
{
    for (const auto sampleRate : test::testSampleRates)
    {
        SCOPED_TRACE (sampleRate);
        BloomEngine bloom;
        bloom.prepare (sampleRate);
        const auto N = bloom.getLatency(), hop = bloom.getHop();

        // With the hop counter at 0 frames end at samples k hop - 1, centred on multiples of the hop.
        const auto centre = 5 * hop;
        // At N = 4096 the pip reaches 64 samples to either side of its centre, short against the
        // frame. The buffer goes on for 2N + hop after the centre, which leaves N before the
        // expected output centre and N + hop after it, so that the glow is not cut off on one
        // side.
        const auto half = N / 64;
        Stereo s ((size_t) (centre + 2 * N + hop));
        // Both the envelope and the cosine are even in i, so the input's energy is centred exactly
        // on `centre` and any shift measured later comes from the engine.
        for (int i = -half; i <= half; ++i)
        {
            const auto envelope = 0.5 + 0.5 * std::cos (pi<double> * i / half);
            s.left[(size_t) (centre + i)] = s.right[(size_t) (centre + i)]
                = (float) (envelope * std::cos (twoPi<double> * i / 24.0));
        }
        run (bloom, s, plain());

        // The centre of energy is the mean sample index weighted by the squared samples of both
        // channels. It needs no recognisable waveform, but it does need some energy to divide by,
        // hence the assertion on the sum first.
        double sum = 0.0, weighted = 0.0;
        for (int i = 0; i < s.size(); ++i)
        {
            const auto e = (double) s.left[(size_t) i] * s.left[(size_t) i] + (double) s.right[(size_t) i] * s.right[(size_t) i];
            sum += e;
            weighted += e * i;
        }

        ASSERT_GT (sum, 1.0e-6);
        EXPECT_NEAR (weighted / sum, centre + N, 0.5); // an off-by-one lands a whole sample away
    }
}

/** Amplitude of one frequency over the last `length` samples of the left channel, through a
    Hann window so that a strong partial elsewhere does not leak in. */
double toneLevel (const Stereo& s, double hz, int length = 16384)
{
    // The signal must be at least `length` long. At 8 * 4096 samples the default measures the
    // second half, after the delay and the build-up.
    const auto start = s.size() - length;
    double re = 0.0, im = 0.0, weights = 0.0;
    for (int i = 0; i < length; ++i)
    {
        // Over 16384 samples at 48 kHz a bin is 2.93 Hz wide and the Hann main lobe reaches two
        // bins to each side. 440 and 455 Hz lie about five bins apart, so the two can be told
        // apart.
        const auto w = 0.5 - 0.5 * std::cos (twoPi<double> * i / length);
        const auto phase = twoPi<double> * hz * i / rate;
        re += w * s.left[(size_t) (start + i)] * std::cos (phase);
        im += w * s.left[(size_t) (start + i)] * std::sin (phase);
        weights += w;
    }
    // A sine of amplitude A correlates to A / 2 times the sum of the weights, which the factor 2
    // undoes. Using both sine and cosine makes the result independent of phase.
    return 2.0 * std::sqrt (re * re + im * im) / weights;
}

// Level of one partial relative to another in the same render, so an overall gain cancels out:
// 0.05 against 0.5 is -20 dB.
double levelDb (const Stereo& s, double hz, double reference)
{
    return test::toDb (toneLevel (s, hz) / toneLevel (s, reference));
}

TEST (BloomEngine, EdgeCasesOfTheSettings)
{
    // The sizes the engine uses at 48 kHz. The sections below place their measuring ranges by
    // them, so they have to follow if `rate` moves to another frame length.
    const int N = 4096, hop = 1024;
    struct Case
    {
        const char* name;
        std::function<void()> check;
    };

    // A sine for two frame lengths, then three frame lengths of silence.
    const auto toneThenSilence = [&]
    {
        auto s = sines ({ { 440.0, 0.5f } }, 2 * N);
        s.left.resize (5 * N, 0.0f);
        s.right.resize (5 * N, 0.0f);
        return s;
    };

    const Case cases[] = {
        { "blur 0: no smoothing, so nothing is left two frame lengths after the input stops", [&]
          {
              const auto s = toneThenSilence();
              EXPECT_GT (maxAbs (bloomed (s, plain()).left, N), 0.1);
              // Exact zero is right here: the tone stops at 2N, a frame that still holds part of
              // it ends before 3N, and the latency adds one more N.
              EXPECT_EQ (maxAbs (bloomed (s, plain()).left, 4 * N), 0.0);

              auto blurred = plain();
              blurred.blur = 0.45f;
              EXPECT_GT (maxAbs (bloomed (s, blurred).left, 4 * N), 0.01);
          } },
        { "swell 0: the attack is as quick as without blur, the release still slow", [&]
          {
              const auto s = toneThenSilence();
              auto instant = plain(), slow = plain();
              instant.blur = slow.blur = 0.5f;
              instant.swell = 0.0f;
              slow.swell = 1.0f;

              const auto sharp = bloomed (s, plain()), quick = bloomed (s, instant), lagging = bloomed (s, slow);
              // Samples 1024 to 5119, where the glow is still rising. The unblurred render sets
              // the reference: without swell the level stays within 5 % of it, with full swell it
              // must remain under 70 %.
              const auto onset = test::rms (sharp.left, hop, 4 * hop);
              EXPECT_NEAR (test::rms (quick.left, hop, 4 * hop), onset, 0.05 * onset);
              EXPECT_LT (test::rms (lagging.left, hop, 4 * hop), 0.7 * onset);
              // The tail past 4N, silent without blur, shows that swell 0 shortens the rise and
              // leaves the decay slow.
              EXPECT_GT (maxAbs (quick.left, 4 * N), 0.01);
          } },
        { "shimmer 0: no octave and no twelfth; shimmer 1 adds them", [&]
          {
              const auto s = sines ({ { 440.0, 0.5f } }, 8 * N);
              auto shimmering = plain();
              shimmering.shimmer = 1.0f;
              const auto none = bloomed (s, plain()), some = bloomed (s, shimmering);

              EXPECT_LT (levelDb (none, 880.0, 440.0), -60.0);
              // 2.9966 is 2 to the power 19 / 12, the twelfth in equal temperament: 1318.5 Hz
              // above 440 Hz, slightly below the third harmonic at 1320 Hz.
              EXPECT_LT (levelDb (none, 440.0 * 2.9966, 440.0), -60.0);
              EXPECT_GT (levelDb (some, 880.0, 440.0), -20.0);
              EXPECT_GT (levelDb (some, 440.0 * 2.9966, 440.0), -30.0);
          } },
        { "shimmer 1 with blur 1 keeps within its energy ceiling", [&]
          {
              const auto s = noise (12 * N);
              auto still = plain(), rising = plain();
              still.blur = rising.blur = 1.0f;
              rising.shimmer = 1.0f;
              // Measured over the last four of twelve frame lengths, once the long blur has built
              // up.
              const auto ratio = test::rms (bloomed (s, rising).left, 8 * N, 4 * N) / test::rms (bloomed (s, still).left, 8 * N, 4 * N);
              EXPECT_GT (ratio, 1.05);
              // The ceiling of 2.5 is on energy, so the RMS may grow by its square root, 1.58; a
              // tenth of tolerance makes the limit 1.74. The lower bound above proves that shimmer
              // added something at all.
              EXPECT_LT (ratio, std::sqrt (2.5) * 1.1);
          } },
        { "focus within 0.01: no power law", [&]
          {
              const auto s = sines ({ { 440.0, 0.5f }, { 1250.0, 0.05f } }, 3 * N);
              auto a = defaults(), b = defaults(), c = defaults();
              a.focus = 0.0f;
              b.focus = 0.005f;
              c.focus = -0.005f;
              const auto reference = bloomed (s, a);
              // Bit-exact, since a power law with an exponent merely close to 1 would already
              // change some samples.
              EXPECT_TRUE (identical (bloomed (s, b), reference));
              EXPECT_TRUE (identical (bloomed (s, c), reference));
          } },
        { "focus -1 and 1: levels follow the power law (exponents 1 / 1.75 and 4)", [&]
          {
              // Only the snapped copies: their level follows the energy of the peak's region.
              const auto s = sines ({ { 440.0, 0.5f }, { 1250.0, 0.05f } }, 8 * N);
              auto level = [&s] (float focus)
              {
                  auto settings = plain();
                  settings.snapBlend = 1.0f;
                  settings.focus = focus;
                  return levelDb (bloomed (s, settings), 1250.0, 440.0);
              };

              // The input partials are 20 dB apart and the exponent multiplies that distance.
              // Focus -1 gives 20 / 1.75 = 11.4 dB; focus 0.5 lies half way between exponents 1
              // and 4, at 2.5, which gives 50 dB.
              EXPECT_NEAR (level (0.0f), -20.0, 0.5);
              EXPECT_NEAR (level (-1.0f), -20.0 / 1.75, 0.5);
              EXPECT_NEAR (level (0.5f), -20.0 * 2.5, 0.5);
          } },
        { "key mask 0: both copies stay at the input frequency", [&]
          {
              const auto s = sines ({ { 455.0, 0.5f } }, 8 * N);
              const auto out = bloomed (s, plain());
              const auto at = toneLevel (out, 455.0);
              EXPECT_GT (at, 0.25);
              // A lone sine has an RMS of its amplitude over the square root of 2. A further
              // partial of any weight would lift the RMS above that.
              EXPECT_NEAR (test::rms (out.left, 2 * N, 4 * N), at / std::sqrt (2.0), 0.02 * at); // nothing else sounds
          } },
        { "an off-key sine: 90 % of its power moves to the key note, 10 % stays", [&]
          {
              const auto s = sines ({ { 455.0, 0.5f } }, 8 * N);
              auto keyed = plain();
              keyed.keyMask = 0xab5; // C major: A is the nearest note
              const auto out = bloomed (s, keyed);
              const auto onKey = toneLevel (out, 440.0), stays = toneLevel (out, 455.0);
              // Power goes with the square of the amplitude, so the split is compared in squares.
              // 455 Hz is note 69.58: A is 0.58 semitones away and B 1.42, while A sharp is not in
              // the key.
              EXPECT_NEAR (onKey * onKey / (onKey * onKey + stays * stays), 0.9, 0.01);
          } },
        { "a sine half way between two key notes goes to the lower one", [&]
          {
              // 440 Hz is bin 32 at 56320 Hz, so the tie is exact: G# and A# around A.
              const auto binWidth = 56320.0f / 4096.0f;
              // snapToKey works in fractional bins, not in Hz, so the expected note is divided by
              // the bin width too. Mask bits 8 and 10 are G sharp and A sharp, each one semitone
              // from A.
              const auto gSharp = (float) (noteHz (68) / binWidth);
              EXPECT_FLOAT_EQ (BloomEngine::snapToKey (32.0f, binWidth, (1 << 8) | (1 << 10)), gSharp);
          } },
        { "the default cuts leave every band weight at 1", [&]
          {
              BloomEngine bloom;
              bloom.prepare (rate);
              auto s = noise (N);
              run (bloom, s, defaults());
              for (const auto w : bloom.getBandWeights())
                  ASSERT_EQ (w, 1.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check();
    }
}

// A sine an octave outside the cuts gives no glow, also after a prepare at another rate
// (the cut weights are rebuilt for the new size and rate).
TEST (BloomEngine, CutsKeepBloomInsideTheirBand)
{
    auto cut = plain();
    cut.lowCut = 200.0f;
    cut.highCut = 2000.0f;

    // One engine serves all the rates, so weights left over from the previous size or rate would
    // show up in the next round.
    BloomEngine bloom;
    for (const auto sampleRate : { 48000.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE (sampleRate);
        bloom.prepare (sampleRate);
        const auto N = bloom.getLatency();

        for (const auto hz : { 100.0, 700.0, 4000.0 })
        {
            SCOPED_TRACE (hz);
            // Drops the previous tone's audio, which would otherwise still sound while the next
            // level is measured.
            bloom.reset();
            auto s = sines ({ { hz, 0.5f } }, 4 * N, sampleRate);
            run (bloom, s, cut);
            // The RMS of a sine times the square root of 2 is its amplitude; 0.5 went in.
            const auto level = test::rms (s.left, 2 * N, 2 * N) * std::sqrt (2.0);
            if (hz == 700.0)
                EXPECT_GT (level, 0.25);
            else
                EXPECT_LT (level, 1.0e-3);
        }

        // Half way down the edge exactly at the cut.
        const auto binWidth = sampleRate / N;
        const auto& weights = bloom.getBandWeights();
        // The edge runs from an octave below the cut to an octave above it. Rounding picks a bin
        // on the flat side: at 48 kHz a bin is 11.72 Hz, so 100 Hz truncates to bin 8 (93.75 Hz,
        // weight 0) and 400 Hz rounds up to bin 35 (410 Hz, weight 1).
        EXPECT_EQ (weights[(size_t) (100.0 / binWidth)], 0.0f);
        EXPECT_EQ (weights[(size_t) std::ceil (400.0 / binWidth)], 1.0f);
        EXPECT_EQ (weights[(size_t) (4000.0 / binWidth) + 1], 0.0f);
    }

    bloom.prepare (51200.0); // 12.5 Hz bins: 200 Hz is bin 16
    auto s = noise (1024);
    run (bloom, s, cut);
    EXPECT_FLOAT_EQ (bloom.getBandWeights()[16], 0.5f);
}

TEST (BloomEngine, DisplayShowsTheGlowsSpectrumAndPitchClasses)
{
    const int N = 4096, hop = 1024;

    // Renders a sine through a new engine and returns what the display shows afterwards: the
    // spectrum bands and the energy of the twelve pitch classes.
    auto displayed = [] (double hz)
    {
        BloomEngine bloom;
        bloom.prepare (rate);
        auto s = sines ({ { hz, 1.0f } }, 4 * N);
        run (bloom, s, plain());

        // read() writes through bare pointers, so both vectors need their full size beforehand.
        std::vector<float> bands (BloomEngine::Display::numBands), energies (BloomEngine::Display::numPitchClasses);
        bloom.getDisplay().read (bands.data(), energies.data());
        return std::make_pair (bands, energies);
    };

    // A5: its partial's main lobe (four bins) stays well inside the note.
    const auto [bands, energies] = displayed (880.0);
    // Bands are spaced evenly in log frequency, from 30 Hz at band 0 to 16 kHz at band 255. For
    // 880 Hz that is 255 * 3.379 / 6.279 = 137.2, so band 137; twenty bands further up is about
    // 1430 Hz.
    const auto band = (int) std::lround (255.0 * std::log (880.0 / 30.0) / std::log (16000.0 / 30.0));
    EXPECT_EQ (bands[(size_t) band], 1.0f);
    EXPECT_LT (bands[(size_t) band + 20], 0.5f);
    // Pitch classes count from C, so index 9 is A.
    EXPECT_GT (energies[9], 0.1f);
    for (int c = 0; c < 12; ++c)
    {
        if (c != 9)
        {
            EXPECT_LT (energies[(size_t) c], 1.0e-3f * energies[9]) << c;
        }
    }

    for (const auto hz : { 50.0, 5000.0 })
    {
        SCOPED_TRACE (hz);
        const auto outside = displayed (hz);
        // The spectrum shows these tones although they lie outside the range that feeds the pitch
        // classes.
        EXPECT_GT (*std::max_element (outside.first.begin(), outside.first.end()), 0.9f);
        double sum = 0.0;
        for (const auto e : outside.second)
            sum += e;
        EXPECT_LT (sum, 0.02 * energies[9]); // 50 Hz: only the edge of its partial reaches 60 Hz
    }

    // The counter moves once per block in which a frame ran, however many frames that was.
    BloomEngine bloom;
    bloom.prepare (rate);
    const auto& display = bloom.getDisplay();
    auto s = noise (16 * hop);
    bloom.setSettings (plain());
    auto expected = display.getUpdateCount();
    int done = 0;
    for (const auto n : { 256, 256, 256, 256, 100, 1000, 4 * hop, 3, 1 })
    {
        bloom.process (s.left.data() + done, s.right.data() + done, n);
        // A block holds a frame if it crosses a multiple of the hop. The running totals are 256,
        // 512, 768, 1024, 1124, 2124, 6220, 6223 and 6224, so the count moves at 1024, 2124 and
        // 6220; the last of these blocks crosses four multiples and still adds one.
        expected += (done + n) / hop > done / hop ? 1u : 0u;
        done += n;
        EXPECT_EQ (display.getUpdateCount(), expected) << done;
    }
    // Comparing with a plain 3 also requires that the count started at 0 after prepare.
    EXPECT_EQ (expected, 3u);

    // The display keeps its picture across a reset.
    std::vector<float> before (BloomEngine::Display::numBands), after (BloomEngine::Display::numBands);
    display.read (before.data());
    bloom.reset();
    display.read (after.data());
    EXPECT_EQ (before, after);
}

TEST (BloomEngine, APrepareRepeatsTheOutputAResetDoesNot)
{
    const auto input = noise (6 * 4096);
    BloomEngine bloom;
    auto render = [&]
    {
        auto s = input;
        run (bloom, s, defaults());
        return s;
    };

    bloom.prepare (rate);
    const auto first = render();
    // A detour through the larger frame size: if the return to 48 kHz left any buffer, counter or
    // random state behind, the next render would differ from the first.
    bloom.prepare (96000.0);
    (void) render();
    bloom.prepare (rate);
    EXPECT_TRUE (identical (render(), first));

    // The random phases carry on across a reset.
    bloom.reset();
    EXPECT_FALSE (identical (render(), first));
}

TEST (BloomEngine, SettingsOutOfRangeAreBroughtIntoRange)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    using Change = std::function<void (BloomEngine::Settings&)>;
    struct Case
    {
        const char* name;
        Change bad, good;
    };

    // Pairs of settings that must sound exactly alike. An infinite value goes to the end of the
    // range on its side (tilt 48, shift -48), a NaN to a fixed value (swell 0, tilt 0, high cut
    // 20000), and a low cut above the high cut is pulled down to it.
    const Case cases[] = {
        { "blur above 1", [] (auto& s) { s.blur = 5.0f; }, [] (auto& s) { s.blur = 1.0f; } },
        { "blur below 0", [] (auto& s) { s.blur = -1.0f; }, [] (auto& s) { s.blur = 0.0f; } },
        { "swell above 1", [] (auto& s) { s.swell = 2.0f; }, [] (auto& s) { s.swell = 1.0f; } },
        { "swell not a number", [=] (auto& s) { s.swell = nan; }, [] (auto& s) { s.swell = 0.0f; } },
        { "focus 5", [] (auto& s) { s.focus = 5.0f; }, [] (auto& s) { s.focus = 1.0f; } },
        { "focus -5", [] (auto& s) { s.focus = -5.0f; }, [] (auto& s) { s.focus = -1.0f; } },
        { "tilt not a number", [=] (auto& s) { s.tilt = nan; }, [] (auto& s) { s.tilt = 0.0f; } },
        { "tilt infinite", [=] (auto& s) { s.tilt = inf; }, [] (auto& s) { s.tilt = 48.0f; } },
        { "low cut 0", [] (auto& s) { s.lowCut = 0.0f; }, [] (auto& s) { s.lowCut = 20.0f; } },
        { "low cut above the high cut", [] (auto& s) { s.lowCut = 5000.0f; s.highCut = 2000.0f; },
                                        [] (auto& s) { s.lowCut = 2000.0f; s.highCut = 2000.0f; } },
        { "high cut not a number", [=] (auto& s) { s.highCut = nan; }, [] (auto& s) { s.highCut = 20000.0f; } },
        { "high cut far above", [] (auto& s) { s.highCut = 1.0e6f; }, [] (auto& s) { s.highCut = 20000.0f; } },
        { "snap blend 2", [] (auto& s) { s.snapBlend = 2.0f; }, [] (auto& s) { s.snapBlend = 1.0f; } },
        { "shift infinite", [=] (auto& s) { s.shift = -inf; }, [] (auto& s) { s.shift = -48.0f; } },
        { "shimmer, diffuse and motion out of range", [] (auto& s) { s.shimmer = 3.0f; s.diffuse = -2.0f; s.motion = 9.0f; },
                                                      [] (auto& s) { s.shimmer = 1.0f; s.diffuse = 0.0f; s.motion = 1.0f; } },
        { "key mask bits above 11", [] (auto& s) { s.keyMask = 0xfab5; }, [] (auto& s) { s.keyMask = 0x0ab5; } },
    };

    // 455 Hz lies off the key, so the snapping settings have something to move. The noise goes
    // into the left channel alone, which makes the two channels differ.
    auto input = sines ({ { 455.0, 0.4f }, { 3000.0, 0.1f } }, 3 * 4096);
    const auto extra = test::stereoNoise (input.size(), 0.05f, 3);
    for (int i = 0; i < input.size(); ++i)
        input.left[(size_t) i] += extra.left[(size_t) i];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bad = defaults(), good = defaults();
        c.bad (bad);
        c.good (good);
        const auto out = bloomed (input, bad);
        EXPECT_TRUE (test::allNormalOrZero (out));
        EXPECT_TRUE (identical (out, bloomed (input, good)));
    }
}

TEST (BloomEngine, OutputStaysCleanWhateverComesIn)
{
    const int n = 6 * 4096;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    Stereo square ((size_t) n), impulses ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // The sign flips after 120 samples, a full-scale square wave of 200 Hz. The impulses are
        // 3001 samples apart, not a multiple of the hop, so they fall at changing places within
        // the frames.
        square.left[(size_t) i] = square.right[(size_t) i] = (i / 120) % 2 == 0 ? 1.0f : -1.0f;
        if (i % 3001 == 0)
            impulses.left[(size_t) i] = impulses.right[(size_t) i] = 1.0f;
    }
    auto broken = noise (n);
    // Steps of 97 put bad samples into all the frames. As 97 is odd, i alternates between even and
    // odd, giving NaN and minus infinity in turn; the right channel is hit five samples later,
    // with the modulo keeping its index in range.
    for (int i = 0; i < n; i += 97)
        broken.left[(size_t) i] = broken.right[(size_t) (i + 5) % (size_t) n] = i % 2 == 0 ? nan : -std::numeric_limits<float>::infinity();

    auto extreme = defaults();
    extreme.blur = 1.0f;
    extreme.swell = 0.0f;
    extreme.shimmer = 1.0f;
    extreme.diffuse = 1.0f;
    extreme.motion = 1.0f;
    extreme.tilt = 48.0f;

    for (const auto focus : { -1.0f, 1.0f })
    {
        extreme.focus = focus;
        // Silence has to stay at exactly zero even with the flattening or sharpening power law and
        // the largest tilt applied to it.
        EXPECT_EQ (maxAbs (bloomed (Stereo ((size_t) n), extreme).left, 0), 0.0);

        for (const auto* s : { &square, &impulses, &broken })
            EXPECT_TRUE (test::allNormalOrZero (bloomed (*s, extreme)));
    }

    // One bad sample leaves nothing behind: a sine after it glows as usual.
    BloomEngine bloom;
    bloom.prepare (rate);
    Stereo bad (4096);
    bad.left[100] = nan;
    bad.right[200] = std::numeric_limits<float>::infinity();
    run (bloom, bad, defaults());
    // The same engine goes on without a reset or a prepare, so anything the bad samples left in
    // its buffers or smoothing would reach this sine.
    auto after = sines ({ { 440.0, 0.5f } }, 8 * 4096);
    run (bloom, after, defaults());
    EXPECT_TRUE (test::allNormalOrZero (after));
    EXPECT_GT (test::rms (after.left, 6 * 4096, 2 * 4096), 0.1);
}

TEST (BloomEngine, ProcessAllocatesNothing)
{
    for (const auto sampleRate : { 48000.0, 192000.0 })
    {
        BloomEngine bloom;
        bloom.prepare (sampleRate);
        auto s = noise (3 * bloom.getLatency());
        auto settings = defaults();
        settings.lowCut = 300.0f;
        settings.tilt = 3.0f;

        // Counting starts once the engine is prepared and the test signal exists, as both may
        // allocate. Within the count the cuts change twice, so working out new band weights is
        // covered as well, along with a reset and a moved hop counter.
        test::AllocationCounter allocations;
        run (bloom, s, settings, 64);
        settings.highCut = 5000.0f;
        run (bloom, s, settings, 512);
        bloom.reset();
        bloom.setHopCounter (10);
        run (bloom, s, settings, 333);
        EXPECT_EQ (allocations.count(), 0u) << sampleRate;
    }
}

TEST (BloomEngine, TheHopCounterSetsWhenFramesRun)
{
    BloomEngine bloom;
    EXPECT_EQ (bloom.getHopCounter(), 0); // no channel yet
    // Without a prepare there is nothing to move, so the value is dropped rather than kept for
    // later.
    bloom.setHopCounter (5);
    EXPECT_EQ (bloom.getHopCounter(), 0);

    bloom.prepare (rate);
    bloom.setSettings (plain());
    const auto& display = bloom.getDisplay();
    auto s = noise (4096);
    const auto count = display.getUpdateCount();

    bloom.setHopCounter (1000);
    EXPECT_EQ (bloom.getHopCounter(), 1000);
    // 1000 + 23 leaves the counter one short of the hop of 1024, and no frame runs. The single
    // sample after it completes the hop: the counter returns to 0 and the display is updated.
    bloom.process (s.left.data(), s.right.data(), 23);
    EXPECT_EQ (bloom.getHopCounter(), 1023);
    EXPECT_EQ (display.getUpdateCount(), count);
    bloom.process (s.left.data() + 23, s.right.data() + 23, 1);
    EXPECT_EQ (bloom.getHopCounter(), 0);
    EXPECT_EQ (display.getUpdateCount(), count + 1);

    // Both channels moved: the right one runs no frame of its own in between.
    bloom.process (s.left.data() + 24, s.right.data() + 24, 1023);
    EXPECT_EQ (display.getUpdateCount(), count + 1);
    EXPECT_EQ (bloom.getHopCounter(), 1023);

    bloom.reset();
    EXPECT_EQ (bloom.getHopCounter(), 0);
}

TEST (BloomEngine, KeySnapAndNoteNumbers)
{
    const auto binWidth = 48000.0f / 4096.0f;
    // Turns Hz into the fractional bin that the engine's functions expect; results are multiplied
    // by the bin width to get back.
    const auto bin = [binWidth] (double hz) { return (float) (hz / binWidth); };
    constexpr std::uint16_t cMajor = 0xab5;

    struct Case
    {
        const char* name;
        double hz;
        std::uint16_t mask;
        double expectedHz;
    };

    for (const auto& c : { Case { "no key", 455.0, 0, 455.0 },
                           Case { "nearest key note", 455.0, cMajor, 440.0 },
                           Case { "up to the key note", 480.0, cMajor, noteHz (71) },
                           Case { "already in key", noteHz (60), cMajor, noteHz (60) },
                           Case { "only bits above 11", 455.0, 0xf000, 455.0 },
                           Case { "below 1 Hz", 0.5, cMajor, 0.5 },
                           Case { "a single class, six semitones off: the lower", noteHz (66), 1, noteHz (60) } })
    {
        SCOPED_TRACE (c.name);
        // A tolerance of 0.1 % is far below a semitone, which is about 5.9 %, so a wrong note
        // cannot pass.
        EXPECT_NEAR (BloomEngine::snapToKey (bin (c.hz), binWidth, c.mask) * binWidth, c.expectedHz, 1.0e-3 * c.expectedHz);
    }

    // Every key, from 1 Hz to beyond the top bin, against the nearest of the key's notes
    // (the lower on a tie).
    for (std::uint16_t mask = 1; mask < 0x1000; ++mask)
        for (int step = 1; step <= 560; ++step)
        {
            // 37 steps to the octave do not line up with its 12 semitones, so the frequencies fall
            // at varying distances from the notes. Step 560 is about 36 kHz, above the 24 kHz of
            // the top bin.
            const auto frequency = bin (std::exp2 (step / 37.0));
            // Worked out from the rounded float that is passed on, so that the reference and the
            // function judge the same frequency when it lies near the middle between two notes.
            const auto z = 12.0 * std::log2 ((double) frequency * binWidth / 440.0) + 69.0;
            const auto below = (int) std::floor (z);

            auto best = 0;
            auto bestDistance = 1.0e9;
            // The range spans an octave to both sides, so even a key of one note has a candidate
            // below and one above. Notes go down to about -36 at 1 Hz, and % keeps the sign in
            // C++: -37 % 12 is -1, which the added 12 turns into 11, a B.
            for (int n = below - 12; n <= below + 13; ++n)
                if (((mask >> (((n % 12) + 12) % 12)) & 1) != 0 && std::abs (n - z) < bestDistance)
                {
                    // Notes are tried from low to high and replaced on a strictly smaller
                    // distance, so the lower one stays on a tie.
                    best = n;
                    bestDistance = std::abs (n - z);
                }

            const auto snapped = (double) BloomEngine::snapToKey (frequency, binWidth, mask) * binWidth;
            ASSERT_NEAR (snapped, noteHz (best), 1.0e-5 * noteHz (best)) << "mask " << mask << ", step " << step;
        }

    EXPECT_EQ (BloomEngine::frequencyToNote (bin (440.0), binWidth), 69);
    // A factor of 1.02 is 0.34 semitones, which rounds back to note 60. The two checks below hold
    // the result to 0 to 127, even for bin 0, whose logarithm has no finite value.
    EXPECT_EQ (BloomEngine::frequencyToNote (bin (noteHz (60) * 1.02), binWidth), 60);
    EXPECT_EQ (BloomEngine::frequencyToNote (0.0f, binWidth), 0);
    EXPECT_EQ (BloomEngine::frequencyToNote (1.0e6f, binWidth), 127);
}
} // namespace
} // namespace dravo
