/*
 * Checks that dravo::CutFilters gives, bit for bit, the output of the framework's Linkwitz-Riley
 * filters: a low-pass at the low cut and a high-pass at the high cut. A made-up stereo signal runs
 * through both sides in step, with the framework going sample by sample and CutFilters piece by
 * piece. Both get the same cutoffs at the same sample, since filter state carries over and a
 * single mismatch would spread to what follows. The outputs are collected whole, then compared,
 * and a short second run follows a reset.
 */
#include "core/CutFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// Builds n samples of the named kind; a name that matches none leaves both channels at zero. The
// fixed seed makes the noise the same on every run, so a failure can be repeated.
Stereo signal (const char* kind, int n)
{
    Stereo s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    juce::Random random (17);
    const auto tiny = std::numeric_limits<float>::denorm_min();

    for (int i = 0; i < n; ++i)
    {
        auto& l = s.left[(size_t) i];
        auto& r = s.right[(size_t) i];
        const juce::String k (kind);

        if (k == "noise")
        {
            l = 2.0f * random.nextFloat() - 1.0f;
            r = 2.0f * random.nextFloat() - 1.0f;
        }
        else if (k == "steps")
        {
            // Left flips sign every 700 samples, while right makes one jump at n / 3, so the
            // channels have their edges at different places.
            l = (i / 700) % 2 == 0 ? 1.0f : -1.0f;
            r = i < n / 3 ? 0.0f : 0.25f;
        }
        else if (k == "tiny")
        {
            // Denormals and the smallest normals, then silence: the states decay through them.
            l = i < 300 ? ((i % 2) == 0 ? tiny : -std::numeric_limits<float>::min()) : 0.0f;
            r = i < 300 ? 1.0e-30f * (float) (i % 7) : 0.0f;
        }
        else if (k == "loud")
        {
            // The channels differ in level by a factor of 3e7, so even a slight leak from left
            // into right would change right's bits.
            l = 3.0e4f * std::sin (0.01f * (float) i);
            r = -1.0e-3f * std::cos (0.37f * (float) i);
        }
    }

    return s;
}

// Compares bytes rather than values: +0 and -0 count as different, and a NaN equals another with
// the same bits. It stops at the first difference, but FAIL leaves only this helper, so the caller
// goes on to the next channel.
void expectSameBits (const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
{
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp (&expected[i], &actual[i], sizeof (float)) != 0)
            FAIL() << what << " differs at sample " << i << ": " << expected[i] << " vs " << actual[i];
}
} // namespace

// The vector filters against the framework's filters, one sample and one channel at a time,
// across cutoff changes in the middle of the stream and in pieces of uneven length.
TEST (CutFilters, GiveTheFrameworkFiltersBits)
{
    struct Case
    {
        double rate;
        float lowCut, highCut, laterLowCut, laterHighCut;
        const char* kind;
    };

    // The "tiny" row keeps its cutoffs throughout, so nothing but the decay acts on the states.
    // Several high cuts lie at about 0.45 of the rate, such as 19845 of 44100.
    const Case cases[] {
        { 48000.0, 200.0f, 8000.0f, 350.0f, 6000.0f, "noise" },
        { 44100.0, 1.0f, 19845.0f, 20.0f, 20000.0f, "steps" },
        { 96000.0, 40.0f, 43200.0f, 1000.0f, 1200.0f, "noise" },
        { 48000.0, 120.0f, 2500.0f, 120.0f, 2500.0f, "tiny" },
        { 22050.0, 5000.0f, 9922.0f, 30.0f, 100.0f, "loud" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + c.kind);
        // It covers both sides of the comparison, because a different treatment of denormals would
        // by itself change bits.
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        constexpr int n = 4000;
        const auto in = signal (c.kind, n);

        juce::dsp::LinkwitzRileyFilter<float> low, high;
        low.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        high.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        for (auto* f : { &low, &high })
            f->prepare ({ c.rate, 512, 2 });

        dravo::CutFilters filters;
        filters.prepare (c.rate);

        Stereo expectedLow { std::vector<float> (n), std::vector<float> (n) }, expectedHigh = expectedLow;
        Stereo actualLow = expectedLow, actualHigh = expectedLow;

        // Piece lengths stay between 1 and 517 and run 1, 4, 13, 40, 121, 364, 59 and so on; 364 *
        // 3 % 517 + 1 is 59. The position moves on by the old length before the next one is worked
        // out.
        for (int o = 0, piece = 1; o < n; o += piece, piece = piece * 3 % 517 + 1)
        {
            const auto m = std::min (piece, n - o);
            // Decided once a piece, so the later cutoffs begin with the first piece starting at or
            // after sample 2000, which is sample 2341.
            const bool later = o >= n / 2;
            const auto lc = later ? c.laterLowCut : c.lowCut, hc = later ? c.laterHighCut : c.highCut;
            low.setCutoffFrequency (lc);
            high.setCutoffFrequency (hc);
            filters.setCutoffs (lc, hc);

            for (int i = o; i < o + m; ++i)
            {
                const auto k = (size_t) i;
                expectedLow.left[k] = low.processSample (0, in.left[k]);
                expectedLow.right[k] = low.processSample (1, in.right[k]);
                expectedHigh.left[k] = high.processSample (0, in.left[k]);
                expectedHigh.right[k] = high.processSample (1, in.right[k]);
            }

            filters.process (in.left.data() + o, in.right.data() + o, actualLow.left.data() + o, actualLow.right.data() + o,
                             actualHigh.left.data() + o, actualHigh.right.data() + o, m);
        }

        expectSameBits (expectedLow.left, actualLow.left, "low left");
        expectSameBits (expectedLow.right, actualLow.right, "low right");
        expectSameBits (expectedHigh.left, actualHigh.left, "high left");
        expectSameBits (expectedHigh.right, actualHigh.right, "high right");

        // After a reset both start again from silence.
        low.reset();
        high.reset();
        filters.reset();
        float l[2], r[2], hl[2], hr[2];
        // No cutoffs are set after the reset, so this also shows that it clears the states but
        // keeps the later cutoffs.
        filters.process (in.left.data(), in.right.data(), l, r, hl, hr, 2);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (low.processSample (0, in.left[(size_t) i]), l[i]);
            EXPECT_EQ (low.processSample (1, in.right[(size_t) i]), r[i]);
            EXPECT_EQ (high.processSample (0, in.left[(size_t) i]), hl[i]);
            EXPECT_EQ (high.processSample (1, in.right[(size_t) i]), hr[i]);
        }
    }
}
