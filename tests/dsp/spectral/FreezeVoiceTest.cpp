#include "dsp/spectral/FreezeVoice.h"
#include "base/MathConstants.h"
#include "dsp/spectral/SpectrumMeasures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr double rate = 48000.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using Source = FreezeVoice::Source;

Source makeSource (int channels, int length, const std::function<double (int channel, int index)>& sample)
{
    Source s (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            s.setSample (ch, i, (float) sample (ch, i));

    return s;
}

/** A sine of the given frequency and amplitude up to split, another one after it; the right
    channel is the left at 0.8 times the level. */
Source twoTones (int length, int split, double hzA, double levelA, double hzB, double levelB)
{
    return makeSource (2, length, [=] (int ch, int i)
    {
        const double x = i < split ? levelA * std::sin (twoPi<double> * hzA * i / rate) : levelB * std::sin (twoPi<double> * hzB * i / rate);
        return ch == 0 ? x : 0.8 * x;
    });
}

struct Output
{
    std::vector<float> left, right;

    int size() const { return (int) left.size(); }
};

/** Appends count samples of the voice, rendered in blocks. */
void play (FreezeVoice& voice, Output& out, int count, int block = 512)
{
    for (int done = 0; done < count;)
    {
        const int n = std::min (block, count - done);
        const auto at = out.left.size();
        out.left.resize (at + (size_t) n);
        out.right.resize (at + (size_t) n);
        voice.render (out.left.data() + at, out.right.data() + at, n);
        done += n;
    }
}

/** Prepares the voice, captures the first tone of the source, plays before samples and captures
    the second tone over it. */
void startCrossfade (FreezeVoice& voice, const Source& source, Output& out, int before, int crossfade)
{
    voice.prepare (rate);
    voice.capture (&source, 10000.0, 0.0f, crossfade, false);
    play (voice, out, before);
    voice.capture (&source, 60000.0, 0.0f, crossfade, false);
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

bool allFinite (const Output& out)
{
    for (const auto* channel : { &out.left, &out.right })
        for (float x : *channel)
            if (! std::isfinite (x))
                return false;

    return true;
}
} // namespace

TEST (FreezeVoice, SizesFollowTheRate)
{
    struct Case
    {
        double rate;
        int frameSize;
    };

    const Case cases[] = {
        { 44100.0, 8192 }, { 48000.0, 8192 }, { 60000.0, 8192 }, { 60001.0, 16384 }, { 120000.0, 16384 },
        { 120001.0, 32768 }, { 192000.0, 32768 }, { 8000.0, 8192 }, { 384000.0, 32768 },
        { 1.0e9, 32768 }, { 0.0, 8192 }, { notANumber, 8192 },
    };

    for (const auto& c : cases)
    {
        FreezeVoice voice;
        voice.prepare (c.rate);
        EXPECT_EQ (voice.getFrameSize(), c.frameSize) << c.rate;
        EXPECT_EQ (voice.getHop(), c.frameSize / 4) << c.rate;
        EXPECT_EQ (voice.getBins(), c.frameSize / 2 + 1) << c.rate;
        EXPECT_FALSE (voice.isActive());
    }
}

// Nothing to capture from, or nothing to capture with: no request, no sound.
TEST (FreezeVoice, CapturesWithoutSamplesOrPreparationAreIgnored)
{
    const auto tone = twoTones (48000, 48000, 440.0, 0.5, 440.0, 0.5);
    const Source empty (2, 0), noChannels (0, 48000);

    FreezeVoice unprepared;
    unprepared.capture (&tone, 1000.0, 0.0f, 100, false);
    EXPECT_FALSE (unprepared.isCapturePending());
    EXPECT_FALSE (unprepared.isActive());

    struct Case
    {
        const char* name;
        const Source* source;
        double position;
        float shift;
    };

    const Case cases[] = {
        { "no source", nullptr, 1000.0, 0.0f },
        { "no samples", &empty, 1000.0, 0.0f },
        { "no channels", &noChannels, 1000.0, 0.0f },
        { "position NaN", &tone, notANumber, 0.0f },
        { "position infinite", &tone, infinity, 0.0f },
        { "shift NaN", &tone, 1000.0, (float) notANumber },
        { "shift infinite", &tone, 1000.0, (float) -infinity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (bool async : { false, true })
        {
            FreezeVoice voice;
            voice.prepare (rate);
            voice.capture (c.source, c.position, c.shift, 100, async);
            EXPECT_FALSE (voice.isCapturePending());
            voice.runPendingCapture();
            EXPECT_FALSE (voice.isActive());
        }
    }
}

// A steady sine goes on at its own frequency (within 1 cent) and level (within 0.5 dB) from the
// first sample and for two minutes, through dozens of phasor renormalisations.
TEST (FreezeVoice, HeldSineKeepsItsFrequencyAndLevel)
{
    const double hz = 440.0, level = 0.5; // not on a bin: 75.09 bins
    const auto tone = twoTones (96000, 96000, hz, level, hz, level);
    FreezeVoice voice;
    voice.prepare (rate);
    voice.capture (&tone, 20000.3, 0.0f, 500, false);
    ASSERT_TRUE (voice.isActive());
    ASSERT_FALSE (voice.isCapturePending());

    const int window = 1 << 15;
    const int total = (int) (120.0 * rate);
    const double steady = level / std::sqrt (2.0);
    Output out, first;
    play (voice, first, 512);
    EXPECT_NEAR (decibels (rms (first.left, 0, 512) / steady), 0.0, 0.1) << "full gain from the first sample";

    for (int at = 512; at + window <= total; at += window)
    {
        out = {};
        play (voice, out, window, 4096);

        // A look every twenty seconds or so, and at the end.
        if ((at / window) % 29 != 0 && at + 2 * window <= total)
            continue;

        SCOPED_TRACE (testing::Message() << "at " << at / rate << " s");
        EXPECT_NEAR (cents (peakFrequency (out.left, 0, 15), hz), 0.0, 1.0);
        EXPECT_NEAR (decibels (rms (out.left, 0, (size_t) window) / steady), 0.0, 0.5);
        EXPECT_NEAR (decibels (rms (out.right, 0, (size_t) window) / (0.8 * steady)), 0.0, 0.5);
    }
}

// A capture over a sounding slot fades the old one out and the new one in linearly over the
// crossfade length, while everything else stays as it was: the old capture going on alone,
// scaled by the ramp (or the new one, against a voice that captures it over silence).
TEST (FreezeVoice, CrossfadeIsLinear)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 440.0, 0.0); // then silence
    const double tone = 10000.0, silence = 60000.0;
    const int before = 5000, length = 1000;

    struct Case
    {
        const char* name;
        double first, second;
        bool fadingIn;
    };

    for (const Case c : { Case { "fade out", tone, silence, false }, Case { "fade in", silence, tone, true } })
    {
        SCOPED_TRACE (c.name);
        FreezeVoice voice, reference;
        voice.prepare (rate);
        reference.prepare (rate);
        Output out, ref;

        voice.capture (&source, c.first, 0.0f, length, false);
        play (voice, out, before);
        voice.capture (&source, c.second, 0.0f, length, false);
        play (voice, out, 3 * length);

        // The tone alone, captured when the voice above captured it.
        if (! c.fadingIn)
            reference.capture (&source, tone, 0.0f, length, false);

        play (reference, ref, before);

        if (c.fadingIn)
            reference.capture (&source, tone, 0.0f, length, false);

        play (reference, ref, 3 * length);

        for (int j = 0; j < 3 * length; ++j)
        {
            const double ramp = std::min (1.0, j / (double) length);
            const double gain = c.fadingIn ? ramp : 1.0 - ramp;
            const auto k = (size_t) (before + j);
            ASSERT_NEAR (out.left[k], gain * ref.left[k], 1.0e-4) << "at " << j;
            ASSERT_NEAR (out.right[k], gain * ref.right[k], 1.0e-4) << "at " << j;
        }

        EXPECT_GT (rms (ref.left, (size_t) before, (size_t) length), 0.3);
    }
}

// Between two different sounds the crossfade moves no faster than either sound itself.
TEST (FreezeVoice, CrossfadeBetweenSoundsHasNoJump)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 660.0, 0.5);
    FreezeVoice voice;
    Output out;
    const int crossfade = 1440;
    startCrossfade (voice, source, out, 4000, crossfade);
    play (voice, out, 8000);

    const double steady = std::max (largestStep (out.left, 0, 4000), largestStep (out.left, 4000 + crossfade, 12000));
    EXPECT_LE (largestStep (out.left, 3990, 4000 + crossfade + 10), 1.01 * steady);
    EXPECT_NEAR (cents (peakFrequency (out.left, 12000 - 4096, 12), 660.0), 0.0, 20.0);
}

// Bins whose old and new magnitudes agree within 0.316 continue the old phase. The second
// capture is taken half a period later in the tone, so on its own it would start in opposite
// phase and the crossfade would cancel in the middle.
TEST (FreezeVoice, CrossfadeContinuesThePhaseWhereMagnitudesAgree)
{
    struct Case
    {
        double secondLevel, middleLevel;
    };

    // The first tone has level 0.5; half-way through the fade each adds half its level, or,
    // opposed, takes it away.
    const Case cases[] = {
        { 0.5, 0.5 },      // equal: aligned
        { 0.25, 0.375 },   // half: aligned
        { 0.125, 0.1875 }, // a quarter, below 0.316: each keeps its own phase
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secondLevel);
        const auto source = twoTones (96000, 48000, 480.0, 0.5, 480.0, c.secondLevel); // 100-sample period
        FreezeVoice voice;
        voice.prepare (rate);
        Output out;

        voice.capture (&source, 10000.0, 0.0f, 2000, false);
        play (voice, out, 5000); // whole periods
        voice.capture (&source, 60050.0, 0.0f, 2000, false);
        play (voice, out, 4000);

        const double middle = std::sqrt (2.0) * rms (out.left, 5900, 200);
        EXPECT_NEAR (middle, c.middleLevel, 0.03 * c.middleLevel);
        EXPECT_NEAR (std::sqrt (2.0) * rms (out.left, 7500, 1500), c.secondLevel, 0.02 * c.secondLevel);
    }
}

// A capture asked for while both slots sound waits, pending, until the older one has faded;
// asynchronous captures take one step per call: the analysis, then the commit.
TEST (FreezeVoice, CaptureWaitsForAFreeSlot)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 660.0, 0.5);
    FreezeVoice voice;
    Output out;
    const int crossfade = 1440;
    startCrossfade (voice, source, out, 1000, crossfade);
    EXPECT_FALSE (voice.isCapturePending());
    play (voice, out, 100);

    voice.capture (&source, 20000.0, 0.0f, crossfade, false);
    EXPECT_TRUE (voice.isCapturePending());
    EXPECT_FALSE (voice.isCaptureAsync());
    EXPECT_FALSE (voice.captureStep());
    voice.runPendingCapture();
    EXPECT_TRUE (voice.isCapturePending());

    play (voice, out, crossfade - 100);
    voice.runPendingCapture();
    EXPECT_FALSE (voice.isCapturePending()) << "the fade has ended";
    play (voice, out, 8000);
    EXPECT_NEAR (cents (peakFrequency (out.left, (size_t) out.size() - 4096, 12), 440.0), 0.0, 20.0);

    voice.capture (&source, 60000.0, 0.0f, crossfade, true);
    EXPECT_TRUE (voice.isCaptureAsync());
    EXPECT_TRUE (voice.captureStep());
    EXPECT_TRUE (voice.isCapturePending()) << "analysed, not yet sounding";
    EXPECT_TRUE (voice.captureStep());
    EXPECT_FALSE (voice.isCapturePending());
    EXPECT_FALSE (voice.captureStep()) << "nothing left to do";
}

namespace
{
/** A breathy vowel: harmonics of f0 and a noise floor 30 dB down, both shaped by a resonance
    at formantHz a third of an octave wide. */
Source makeVowel (double f0, double formantHz)
{
    const auto envelope = [formantHz] (double hz)
    {
        const double distance = std::log2 (std::max (hz, 1.0) / formantHz);
        return 0.1 * std::exp (-distance * distance / (2.0 * 0.25 * 0.25)) + 0.002;
    };

    // The noise, made in the frequency domain with random phases.
    const int order = 17, length = 1 << order;
    std::vector<float> noise ((size_t) length + 2, 0.0f);
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> angle (0.0, twoPi<double>);

    for (int k = 1; k < length / 2; ++k)
    {
        const double a = 0.03 / 40.0 * length * envelope (k * rate / length);
        const double p = angle (rng);
        noise[(size_t) (2 * k)] = (float) (a * std::cos (p));
        noise[(size_t) (2 * k + 1)] = (float) (a * std::sin (p));
    }

    RealFft fft;
    fft.setSize (order);
    fft.inverse (noise.data());

    std::vector<double> levels;

    for (int h = 1; h * f0 < 8000.0; ++h)
        levels.push_back (envelope (h * f0));

    for (int i = 0; i < length; ++i)
        for (size_t h = 1; h <= levels.size(); ++h)
            noise[(size_t) i] += (float) (levels[h - 1] * std::sin (twoPi<double> * (double) h * f0 * i / rate + 0.7 * (double) h));

    return makeSource (2, length, [&] (int, int i) { return noise[(size_t) i]; });
}
} // namespace

// Shifted captures move the pitch and keep the spectral envelope: a vowel whose partials peak
// at 1600 Hz, an octave up, still peaks at 1600 Hz. Shifts below 1e-4 semitones change nothing.
TEST (FreezeVoice, ShiftMovesThePitchAndKeepsTheFormant)
{
    const double f0 = 200.0, formant = 1600.0;
    const auto vowel = makeVowel (f0, formant);

    const auto captured = [&] (float shift)
    {
        FreezeVoice voice;
        voice.prepare (rate);
        voice.capture (&vowel, 30000.0, shift, 100, false);
        Output out;
        play (voice, out, 40000);
        return out;
    };

    const auto plain = captured (0.0f);
    EXPECT_EQ (captured (5.0e-5f).left, plain.left);

    const auto octave = captured (12.0f);
    const double pitch = 2.0 * f0;
    int loudest = 1;

    for (int h = 1; h * pitch < 6000.0; ++h)
        if (levelAt (octave.left, 4000, 32768, h * pitch) > levelAt (octave.left, 4000, 32768, loudest * pitch))
            loudest = h;

    EXPECT_EQ (loudest * pitch, formant);
    const double measured = peakFrequency (octave.left, 4000, 15, formant - 0.4 * pitch, formant + 0.4 * pitch) / loudest;
    EXPECT_NEAR (cents (measured, pitch), 0.0, 2.0);
}

// The audio is read cyclically: a capture that begins just before the loop's end hears its
// start, and positions any number of loops away, past 2^31 samples, are the same place.
TEST (FreezeVoice, PositionsWrapAroundTheLoop)
{
    const int length = 96000;
    const auto source = twoTones (length, 24000, 440.0, 0.5, 1000.0, 0.5);

    const auto captured = [&] (double position)
    {
        FreezeVoice voice;
        voice.prepare (rate);
        voice.capture (&source, position, 0.0f, 100, false);
        Output out;
        play (voice, out, 20000);
        return out;
    };

    const auto nearEnd = captured (length - 50.0);
    EXPECT_NEAR (cents (peakFrequency (nearEnd.left, 2000, 14), 440.0), 0.0, 5.0);
    EXPECT_LT (levelAt (nearEnd.left, 2000, 16384, 1000.0), 0.02 * levelAt (nearEnd.left, 2000, 16384, 440.0));

    for (double elsewhere : { -50.0, 30000.0 * length - 50.0, -5.0e5 * length - 50.0, 1.0e11 * length - 50.0 })
        EXPECT_EQ (captured (elsewhere).left, nearEnd.left) << elsewhere;
}

// A read head far out (positions past 2^32) plays exactly what it plays at the same place
// inside the loop.
TEST (FreezeVoice, FarReadHeadMatchesTheFoldedOne)
{
    const int length = 96000; // even, so whole loops never change how halves round
    const auto chirp = makeSource (2, length, [] (int ch, int i)
    {
        const double t = i / rate;
        return (ch == 0 ? 0.5 : 0.4) * std::sin (twoPi<double> * (300.0 * t + 75.0 * t * t));
    });

    const auto played = [&] (double offset)
    {
        FreezeVoice voice;
        voice.prepare (rate);
        voice.capture (&chirp, 1000.0 + offset, 0.0f, 100, false);
        voice.setReadHead (&chirp, 1000.0 + offset, 0.25, 0.0f, true);
        Output out;
        play (voice, out, 30000);
        return out;
    };

    const auto near = played (0.0);
    const auto far = played (50000.0 * length);
    EXPECT_EQ (far.left, near.left);
    EXPECT_EQ (far.right, near.right);
}

// Channels that agree share the frames' work; each must still play as if alone once they part
// (a capture or a read head where they differ): a channel's output depends on that channel of
// the source only, whether the other one agrees with it or not.
TEST (FreezeVoice, ChannelsThatAgreeAndPartEachPlayTheirOwn)
{
    // They agree, part at split and (but for the second source's left) agree again at rejoin.
    const int length = 96000, split = 48000, rejoin = 70000;
    const auto tone = [] (double hz, int i) { return std::sin (twoPi<double> * hz * i / rate); };
    const auto source = [&] (bool agreeFirst)
    {
        return makeSource (2, length, [=] (int ch, int i)
        {
            const double right = i < split || i >= rejoin ? 0.5 * tone (330.0, i) : 0.3 * tone (520.0, i) + 0.1 * tone (330.0, i);
            return ch == 1 ? right : (agreeFirst ? 0.5 * tone (330.0, i) : 0.4 * tone (440.0, i));
        });
    };

    const auto played = [&] (const Source& s)
    {
        FreezeVoice voice;
        voice.prepare (rate);
        Output out;
        voice.capture (&s, 10000.0, 0.0f, 100, false);
        play (voice, out, 9000);
        voice.setReadHead (&s, 20000.0, 1.0, 1.0f, true); // reads on into where they part
        play (voice, out, 36000);
        voice.clearReadHead();
        voice.capture (&s, 20000.0, -3.0f, 2000, false);
        play (voice, out, 9000);
        voice.capture (&s, 60000.0, 2.0f, 2000, false);
        play (voice, out, 9000);
        voice.setReadHead (&s, 56000.0, 1.0, 0.0f, true); // on until they agree again, and past
        play (voice, out, 30000);
        voice.reset(); // a start on its own, then a capture continuing its phases
        voice.capture (&s, 30000.0, 0.0f, 2000, false);
        play (voice, out, 9000);
        voice.capture (&s, 40000.0, 0.0f, 2000, false);
        play (voice, out, 9000);
        return out;
    };

    const auto agreeing = source (true), apart = source (false);
    const auto a = played (agreeing);
    const auto b = played (apart);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (std::vector<float> (a.left.begin(), a.left.begin() + 8000),
               std::vector<float> (a.right.begin(), a.right.begin() + 8000)); // they did agree
}

// Values no caller should send: clamped or ignored, never a crash or a non-finite sample.
TEST (FreezeVoice, BadInputStaysSafe)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 440.0, 0.0);

    // A crossfade of 0 or less is one sample.
    for (int crossfade : { 0, -5, std::numeric_limits<int>::min() })
    {
        FreezeVoice voice;
        Output out;
        startCrossfade (voice, source, out, 3000, crossfade);
        play (voice, out, 3000);
        EXPECT_NE (out.left[3000], 0.0f) << crossfade;
        EXPECT_EQ (rms (out.left, 3001, 2999), 0.0) << crossfade;
    }

    // Shifts past four octaves are four octaves.
    const auto shifted = [&] (float shift)
    {
        FreezeVoice voice;
        voice.prepare (rate);
        voice.capture (&source, 10000.0, shift, 100, false);
        voice.setReadHead (&source, 10000.0, 0.3, shift, false);
        Output out;
        play (voice, out, 6000);
        EXPECT_TRUE (allFinite (out));
        return out.left;
    };

    EXPECT_EQ (shifted (100.0f), shifted (48.0f));
    EXPECT_EQ (shifted (-1.0e30f), shifted (-48.0f));

    // A one-sample loop, and a mono one, which sounds the same on both sides.
    const auto one = makeSource (2, 1, [] (int, int) { return 0.5; });
    const auto mono = makeSource (1, 30000, [] (int, int i) { return 0.5 * std::sin (twoPi<double> * 300.0 * i / rate); });

    for (const auto* s : { &one, &mono })
    {
        FreezeVoice voice;
        voice.prepare (rate);
        voice.capture (s, 17.5, 3.0f, 100, false);
        voice.setReadHead (s, 17.5, 0.25, 3.0f, true);
        Output out;
        play (voice, out, 9000);
        EXPECT_TRUE (allFinite (out));
        EXPECT_EQ (out.left, out.right);
    }

    // Read heads: on a loop without samples there is none; non-finite values change nothing.
    {
        FreezeVoice voice;
        voice.prepare (rate);
        voice.capture (&source, 10000.0, 0.0f, 100, false);
        const Source empty (2, 0), noChannels (0, 100);

        for (const auto* s : { &empty, &noChannels })
        {
            voice.setReadHead (&source, 10000.0, 0.25, 0.0f, true);
            voice.setReadHead (s, 10000.0, 0.25, 0.0f, true);
            EXPECT_FALSE (voice.hasReadHead());
        }

        voice.setReadHead (&source, 10000.0, 0.25, 0.0f, true);
        voice.setReadHead (&source, notANumber, 0.25, 0.0f, true);
        voice.setReadHead (&source, 10000.0, infinity, 0.0f, true);
        voice.setReadHead (&source, 10000.0, 0.25, (float) notANumber, true);
        EXPECT_TRUE (voice.hasReadHead());
        EXPECT_EQ (voice.expectedReadPosition(), 10000.0);

        Output out;
        play (voice, out, 9000);
        EXPECT_TRUE (allFinite (out));
    }

    // The lowest and highest rates.
    for (double r : { 8000.0, 384000.0 })
    {
        for (float shift : { 0.0f, 7.0f })
        {
            FreezeVoice voice;
            voice.prepare (r);
            voice.capture (&source, 10000.0, shift, 100, false);
            voice.setReadHead (&source, 10000.0, 0.25, shift, true);
            Output out;
            play (voice, out, 3 * voice.getFrameSize());
            EXPECT_TRUE (allFinite (out)) << r;

            if (shift == 0.0f)
            {
                EXPECT_GT (rms (out.left, 0, (size_t) out.size()), 0.3) << r;
            }
        }
    }
}

TEST (FreezeVoice, ResetSilencesAndForgets)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 660.0, 0.5);
    FreezeVoice voice;
    voice.prepare (rate);
    voice.capture (&source, 10000.0, 0.0f, 100, false);
    voice.setReadHead (&source, 10000.0, 0.25, 0.0f, true);
    voice.capture (&source, 60000.0, 0.0f, 100, true);
    voice.reset();

    EXPECT_FALSE (voice.isActive());
    EXPECT_FALSE (voice.isCapturePending());
    EXPECT_FALSE (voice.hasReadHead());

    Output out;
    play (voice, out, 5000);
    EXPECT_EQ (rms (out.left, 0, 5000), 0.0);
}

// Captures of both kinds, shifted or not, crossfades and a moving read head that re-analyses
// every hop allocate nothing once the voice is prepared.
TEST (FreezeVoice, CaptureAndRenderAllocateNothing)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 660.0, 0.5);
    FreezeVoice voice;
    voice.prepare (rate);
    std::vector<float> left (512), right (512);
    const auto run = [&] (int count)
    {
        for (int done = 0; done < count; done += 512)
            voice.render (left.data(), right.data(), 512);
    };

    AllocationCounter counter;
    voice.capture (&source, 10000.0, 0.0f, 100, false);
    run (4096);
    voice.capture (&source, 60000.0, 5.0f, 1440, false);
    voice.setReadHead (&source, 60000.0, 0.25, 5.0f, true);
    run (1024);
    voice.capture (&source, 20000.0, -3.0f, 1440, true);

    for (int i = 0; i < 10; ++i)
    {
        voice.runPendingCapture();
        run (512);
    }

    run (20000);
    voice.reset();
    EXPECT_EQ (counter.count(), 0u);
}

// Frames are made ahead across the hop: that must not depend on where the host's blocks end,
// whether the voice holds still, follows a read head or changes between the two mid-hop.
TEST (FreezeVoice, OutputIsTheSameInEveryBlockSize)
{
    const auto source = twoTones (96000, 48000, 440.0, 0.5, 660.0, 0.4);

    struct Event
    {
        int at;
        std::function<void (FreezeVoice&)> apply;
    };

    const std::vector<Event> events {
        { 0, [&] (FreezeVoice& v) { v.capture (&source, 10000.0, 0.0f, 100, false); } },
        { 5000, [&] (FreezeVoice& v) { v.setReadHead (&source, 52000.0, 0.25, 3.0f, true); } },
        { 9001, [&] (FreezeVoice& v) { v.capture (&source, 60000.0, -2.0f, 700, true); } },
        { 9500, [] (FreezeVoice& v) { v.runPendingCapture(); } },
        { 9800, [] (FreezeVoice& v) { v.runPendingCapture(); } },
        { 13333, [] (FreezeVoice& v) { v.clearReadHead(); } },
        { 17000, [&] (FreezeVoice& v) { v.capture (&source, 30000.0, 1.0f, 1500, false); } },
    };
    constexpr int total = 26000;

    const auto played = [&] (int block)
    {
        FreezeVoice voice;
        voice.prepare (rate);
        Output out;
        int done = 0;

        for (size_t e = 0; e <= events.size(); ++e)
        {
            const int until = e < events.size() ? events[e].at : total;
            play (voice, out, until - done, block);
            done = until;

            if (e < events.size())
                events[e].apply (voice);
        }

        return out;
    };

    const auto reference = played (total);

    for (const int block : { 1, 37, 64, 512, 2048 })
    {
        SCOPED_TRACE (block);
        const auto out = played (block);
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);
    }
}
