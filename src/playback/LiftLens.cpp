/*
 * Splits stereo sound into three bands, follows their powers and evens out their balance with two
 * shelves and an overall gain. process cuts a block into pieces of up to 64 samples and takes each
 * through followBands, computeGains and applyGains in that order, handing per-sample values on in
 * a Piece. The first and last pass carry filter and level state from sample to sample; the middle
 * one carries none. While the lens is idle only followBands runs, and the audio is left alone.
 * prepare must come before process, since it makes the coefficients.
 */
#include "playback/LiftLens.h"

#include "base/MathConstants.h"
#include "base/WideClones.h"
#include "playback/LensLimits.h"
#include "playback/LensMath.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    constexpr float sqrt2 = 1.41421356f;

    /** Within low..high, branch-free so that the gains' loop runs on vectors. */
    float limit (float x, float low, float high) noexcept
    {
        return lensmath::select (x < low, low, lensmath::select (x > high, high, x));
    }
} // namespace

void LiftLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);

    // The cap of 0.45 times the rate keeps both corners below half the rate, where the tangent
    // used for the shelves has its pole: at 4000 Hz the upper corner is 1800 Hz, not 2500.
    const auto lowCoeffs = svfCoefficients (sampleRate, std::min (120.0, 0.45 * sampleRate), 1.0 / sqrt2);
    const auto highCoeffs = svfCoefficients (sampleRate, std::min (2500.0, 0.45 * sampleRate), 1.0 / sqrt2);

    for (auto* s : { &low1, &low2, &low3 })
        s->setCoefficients (lowCoeffs);

    for (auto* s : { &high1, &high2, &high3 })
        s->setCoefficients (highCoeffs);

    lowShelf.g = (float) std::tan (pi<double> * std::min (120.0, 0.45 * sampleRate) / sampleRate);
    highShelf.g = (float) std::tan (pi<double> * std::min (2500.0, 0.45 * sampleRate) / sampleRate);
    lowShelf.clear();
    highShelf.clear();

    // One-pole steps with time constants of 1 s for what is learnt and 1.5 s for the powers of the
    // level match.
    statsCoef = (float) (1.0 - std::exp (-1.0 / sampleRate));
    powerCoef = (float) (1.0 - std::exp (-1.0 / (1.5 * sampleRate)));
    biasRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    biasRamp.setCurrentAndTarget (biasRamp.getTarget());
    levelGain.setRampLength ((int) std::floor (0.1 * sampleRate));
    madeForSpeed = -1.0f;   // the coefficients belong to the rate
    reset();
}

// Attack falls from 30 ms at speed 0 to 2 ms at speed 1 and release from 500 ms to 60 ms, both
// exponentially: speed 0.5 gives about 7.7 ms and 173 ms. Those are the highs' times; mids take
// 1.25 times as long and lows twice as long. The peaks' attack does not depend on speed.
void LiftLens::makeEnvelopeCoefficients (float speed) noexcept
{
    const auto attackMs = std::pow (0.0666667f, speed) * 30.0f;
    const auto releaseMs = std::pow (0.12f, speed) * 500.0f;
    const auto sr = (float) sampleRate;
    const auto coef = [sr] (float ms) { return 1.0f - std::exp (-1000.0f / (ms * sr)); };

    const float attack[3] = { coef (2.0f * attackMs), coef (1.25f * attackMs), coef (attackMs) };
    const float release[3] = { coef (2.0f * releaseMs), coef (1.25f * releaseMs), coef (releaseMs) };
    const float peak[3] = { coef (2.0f), coef (1.25f), coef (1.0f) };
    std::copy (attack, attack + 3, envAttack);
    std::copy (release, release + 3, envRelease);
    std::copy (peak, peak + 3, peakAttack);
    madeForSpeed = speed;
}

// Zeroing norm holds the gains at 0 dB until something is learnt again. inPower, outPower and
// levelGain are not touched, so the level match carries on across a change of loop.
void LiftLens::clearStatistics() noexcept
{
    envLow = envMid = envHigh = 0.0f;
    peakLow = peakMid = peakHigh = 0.0f;
    avgSum = norm = avgLow = avgMid = avgHigh = 0.0f;
}

void LiftLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);

    for (auto* s : { &low1, &low2, &low3, &high1, &high2, &high3 })
        s->reset();

    lowShelf.clear();
    highShelf.clear();
    idle = true;
    // With null remembered, the next non-null loop counts as new and starts the hold in process.
    rememberedLoop = nullptr;
    holdCounter = 0;
    clearStatistics();
    inPower = outPower = 0.0f;
    levelGain.setCurrentAndTarget (1.0f);
}

void LiftLens::setTargets (float amount, float bias)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
    biasRamp.setTarget (limitSetting (bias, -1.0f, 1.0f, 0.0f));
}

void LiftLens::process (float* left, float* right, int numSamples, float amount, float speed,
                        bool adapt, const void* loop) noexcept
{
    // A new loop restarts the band split and the statistics, while the shelves and ramps, which
    // shape the audio itself, run on. Learning then waits 30 ms, 1440 samples at 48000 Hz, so that
    // the start of filters and envelopes from zero is not learnt.
    if (loop != rememberedLoop)
    {
        rememberedLoop = loop;
        clearStatistics();

        for (auto* s : { &low1, &low2, &low3, &high1, &high2, &high3 })
            s->reset();

        holdCounter = (int) (0.03 * sampleRate);
    }

    const auto active = lensIsActive (amount, amountRamp);

    if (! active)
    {
        // While idle the match rests at 1, and the shelves are emptied once, on the first idle
        // block, so that the lens later restarts without an old tail.
        levelGain.setCurrentAndTarget (1.0f);

        if (! idle)
        {
            lowShelf.clear();
            highShelf.clear();
        }
    }

    idle = ! active;

    const auto s = limitSetting (speed, 0.0f, 1.0f, 0.5f);

    if (s != madeForSpeed)
        makeEnvelopeCoefficients (s);

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const auto n = std::min (pieceLength, numSamples - offset);
        Piece piece;
        // Runs even when idle, so the envelopes are current when the amount comes up; it must read
        // the input before applyGains overwrites it.
        followBands (left + offset, right + offset, n, adapt, piece);

        if (! active)
        {
            // Equal powers let the level match start from a ratio of 1 when the lens becomes
            // active.
            outPower = inPower;
            continue;
        }

        amountRamp.fill (piece.amount, n);
        biasRamp.fill (piece.bias, n);

        computeGains (n, piece);
        applyGains (left + offset, right + offset, n, piece);
    }
}

namespace
{
    /** One filter section for both channels at once (lanes 0 and 1), or two sections side by
        side (the second in lanes 2 and 3): SvfSection::tick's operations, in its order. */
    struct StereoSection
    {
        explicit StereoSection (SvfSection& s) : StereoSection (s, s) {}

        // Takes a copy of the sections' state for the object's lifetime; the destructor writes it
        // back, so the sections themselves are out of date in between. A lone section starts lanes
        // 2 and 3 from zero.
        StereoSection (SvfSection& first, SvfSection& second) : sections { &first, &second }
        {
            const auto& c = first.getCoefficients();
            const auto& d = second.getCoefficients();
            a1 = _mm_setr_ps (c.a1, c.a1, d.a1, d.a1);
            a2 = _mm_setr_ps (c.a2, c.a2, d.a2, d.a2);
            a3 = _mm_setr_ps (c.a3, c.a3, d.a3, d.a3);
            k = _mm_setr_ps (c.k, c.k, d.k, d.k);
            float s1[2], s2[2], t1[2], t2[2];
            first.getState (s1, s2);
            second.getState (t1, t2);
            const auto paired = &first != &second;
            ic1 = _mm_setr_ps (s1[0], s1[1], paired ? t1[0] : 0.0f, paired ? t1[1] : 0.0f);
            ic2 = _mm_setr_ps (s2[0], s2[1], paired ? t2[0] : 0.0f, paired ? t2[1] : 0.0f);
        }

        ~StereoSection()
        {
            alignas (16) float s1[4], s2[4];
            _mm_store_ps (s1, ic1);
            _mm_store_ps (s2, ic2);
            sections[0]->setState (s1, s2);

            // With a single section, lanes 2 and 3 are spare, and storing them would overwrite the
            // state just saved.
            if (sections[1] != sections[0])
                sections[1]->setState (s1 + 2, s2 + 2);
        }

        void tick (__m128 x, __m128& band, __m128& low) noexcept
        {
            svfTickLanes (a1, a2, a3, ic1, ic2, x, band, low);
        }

        /** x - k band - low */
        __m128 highOf (__m128 x, __m128 band, __m128 low) const noexcept
        {
            return _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, band)), low);
        }

        /** The low pass of the first section and the high pass of the second, side by side. */
        __m128 lowAndHighPass (__m128 x) noexcept
        {
            __m128 band, low;
            tick (x, band, low);
            return _mm_shuffle_ps (low, highOf (x, band, low), _MM_SHUFFLE (3, 2, 1, 0));
        }

        SvfSection* sections[2];
        __m128 a1, a2, a3, k, ic1, ic2;
    };

    /** follow() on every lane. */
    __m128 followLanes (__m128 env, __m128 power, __m128 attack, __m128 release) noexcept
    {
        const auto rising = _mm_cmpgt_ps (power, env);
        const auto coef = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, release));
        return _mm_add_ps (env, _mm_mul_ps (_mm_sub_ps (power, env), coef));
    }
} // namespace

// Band split, envelopes and what is learnt: one sample after the other, the band split of
// both channels side by side, two sections at a time where they do not feed each other, and
// the three bands' envelopes side by side (lanes 0, 2 and 3; lane 1 repeats the lows).
DRAVO_WIDE_CLONES
void LiftLens::followBands (const float* left, const float* right, int n, bool adapt, Piece& piece) noexcept
{
    // Each band edge takes two sections in a row: low1 splits the input, low2 low-passes its lows
    // again and low3 high-passes its remainder again. high1 to high3 do the same at the upper
    // corner to what low3 lets through.
    StereoSection l1 (low1), h1 (high1), lowSplit (low2, low3), highSplit (high2, high3);
    const auto envA = _mm_setr_ps (envAttack[0], envAttack[0], envAttack[1], envAttack[2]);
    const auto envR = _mm_setr_ps (envRelease[0], envRelease[0], envRelease[1], envRelease[2]);
    const auto peakA = _mm_setr_ps (peakAttack[0], peakAttack[0], peakAttack[1], peakAttack[2]);
    auto env = _mm_setr_ps (envLow, envLow, envMid, envHigh);
    auto peak = _mm_setr_ps (peakLow, peakLow, peakMid, peakHigh);
    alignas (16) float e[4], p[4];

    // What is learnt in locals, kept out of memory that the piece's stores could overwrite.
    auto sumAvg = avgSum, normSoFar = norm, lowAvg = avgLow, midAvg = avgMid, highAvg = avgHigh, powerIn = inPower;
    auto hold = holdCounter;
    const auto statsK = statsCoef, powerK = powerCoef;

    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { left[i], right[i] };
        const auto input = _mm_setr_ps (x[0], x[1], 0.0f, 0.0f);

        __m128 band, lp1;
        l1.tick (input, band, lp1);
        const auto hp1 = l1.highOf (input, band, lp1);
        // The low pass goes to lanes 0 and 1 for low2 and the high pass to lanes 2 and 3 for low3;
        // the next line brings low3's result down to lanes 0 and 1.
        const auto lowAndRest = lowSplit.lowAndHighPass (_mm_movelh_ps (lp1, hp1));
        const auto rest = _mm_movehl_ps (lowAndRest, lowAndRest);

        __m128 lp4;
        h1.tick (rest, band, lp4);
        const auto hp4 = h1.highOf (rest, band, lp4);
        const auto midAndHigh = highSplit.lowAndHighPass (_mm_movelh_ps (lp4, hp4));

        // Powers summed over the channels, left first (the sum of two is the same either way).
        const auto lowSquares = _mm_mul_ps (lowAndRest, lowAndRest);
        const auto upperSquares = _mm_mul_ps (midAndHigh, midAndHigh);
        // The first shuffle gives low L, low R, mid L, high L and the second low R, low L, mid R,
        // high R, so the sum holds lows, lows, mids, highs.
        const auto power = _mm_add_ps (_mm_shuffle_ps (lowSquares, upperSquares, _MM_SHUFFLE (2, 0, 1, 0)),
                                       _mm_shuffle_ps (lowSquares, upperSquares, _MM_SHUFFLE (3, 1, 0, 1)));

        env = followLanes (env, power, envA, envR);
        peak = followLanes (peak, power, peakA, envR);
        _mm_store_ps (e, env);
        _mm_store_ps (p, peak);

        if (hold > 0)
        {
            --hold;
        }
        else
        {
            const auto sum = e[0] + e[2] + e[3];

            // Silence is not learnt, or pauses would pull the averages towards zero.
            if (adapt && sum > 1e-12f)
            {
                sumAvg += (sum - sumAvg) * statsK;
                // norm steps towards 1 just as the averages step towards their inputs, so dividing
                // by it removes their start from zero: after one step an average is e k and norm
                // is k, which gives e.
                normSoFar += (1.0f - normSoFar) * statsK;
                lowAvg += (e[0] - lowAvg) * statsK;
                midAvg += (e[2] - midAvg) * statsK;
                highAvg += (e[3] - highAvg) * statsK;
            }
        }

        powerIn += (x[0] * x[0] + x[1] * x[1] - powerIn) * powerK;

        piece.env[0][i] = e[0];
        piece.env[1][i] = e[2];
        piece.env[2][i] = e[3];
        piece.peak[0][i] = p[0];
        piece.peak[1][i] = p[2];
        piece.peak[2][i] = p[3];
        piece.avg[0][i] = lowAvg;
        piece.avg[1][i] = midAvg;
        piece.avg[2][i] = highAvg;
        piece.avgSum[i] = sumAvg;
        piece.norm[i] = normSoFar;
        piece.inPower[i] = powerIn;
    }

    avgSum = sumAvg;
    norm = normSoFar;
    avgLow = lowAvg;
    avgMid = midAvg;
    avgHigh = highAvg;
    inPower = powerIn;
    holdCounter = hold;

    _mm_store_ps (e, env);
    _mm_store_ps (p, peak);
    envLow = e[0];
    envMid = e[2];
    envHigh = e[3];
    peakLow = p[0];
    peakMid = p[2];
    peakHigh = p[3];
}

// Band gains and shelf coefficients of every sample, with no sample depending on another:
// this loop runs on whole vectors of samples.
DRAVO_WIDE_CLONES
void LiftLens::computeGains (int n, Piece& piece) const noexcept
{
    const auto lowG = lowShelf.g, highG = highShelf.g;

    for (int i = 0; i < n; ++i)
    {
        const auto e = piece.amount[i];
        const auto b = piece.bias[i];
        // Bias 0 leaves both weights at 1; -0.5 halves the boost and keeps the cut whole; +1
        // removes the cut.
        const auto boostWeight = lensmath::select (1.0f + b < 1.0f, 1.0f + b, 1.0f);
        const auto cutWeight = lensmath::select (1.0f - b < 1.0f, 1.0f - b, 1.0f);

        // With nothing learnt yet (norm 0) every gain is 0 dB.
        const auto learnt = piece.norm[i] > 0.0f;
        // select evaluates both sides, so the divisor must not be 0 even where the result is
        // dropped.
        const auto normaliser = lensmath::select (learnt, piece.norm[i], 1.0f);
        const auto mean = piece.avgSum[i] / normaliser + 1e-10f;

        float gain[3];

        for (int band = 0; band < 3; ++band)
        {
            // A band 22 dB below the mean total gets 0.6 x 10 = 6 dB of boost, halved to 3 dB for
            // lows and highs. The added 1e-10 keeps the logarithm's argument above 0 when a band
            // is silent.
            const auto share = lensmath::powerToDb ((piece.env[band][i] + 1e-10f) / mean);
            const auto boost = limit (0.6f * (-12.0f - share), 0.0f, 12.0f) * (band == 1 ? 1.0f : 0.5f);
            // Peaks are measured against the band's own average: 4 dB above it asks for a cut of
            // 0.6 x 10 = 6 dB, and from 6 dB below it there is none.
            const auto crest = lensmath::powerToDb ((piece.peak[band][i] + 1e-10f) / (piece.avg[band][i] / normaliser + 1e-10f));
            const auto cut = limit (0.6f * (crest + 6.0f), 0.0f, 12.0f);
            gain[band] = lensmath::select (learnt, (boost * boostWeight - cut * cutWeight) * e, 0.0f);
        }

        // The shelves' gains A = 10^(dB / 40) and their square roots, each straight from the dB.
        const auto lowA = lensmath::exp ((gain[0] - gain[1]) * 0.05756463f);
        const auto highA = lensmath::exp ((gain[2] - gain[1]) * 0.05756463f);
        const auto gLow = lowG / lensmath::exp ((gain[0] - gain[1]) * 0.028782315f);
        const auto gHigh = highG * lensmath::exp ((gain[2] - gain[1]) * 0.028782315f);
        // At 0 Hz the band output is 0 and low equals the input, so the low shelf gives 1 + (A A -
        // 1) = A A there and the high shelf A A + (1 - A A) = 1.
        piece.lowBand[i] = sqrt2 * (lowA - 1.0f);
        piece.lowLow[i] = lowA * lowA - 1.0f;
        piece.highInput[i] = highA * highA;
        piece.highBand[i] = sqrt2 * highA * (1.0f - highA);
        piece.highLow[i] = 1.0f - highA * highA;
        // Blends the processed sound in over the first sixth of the amount: 0.1 gives 0.6, and
        // near 0 the output approaches the input.
        piece.wet[i] = lensmath::select (1.0f < 6.0f * e, 1.0f, 6.0f * e); // std::min (6 e, 1)
        // The root of A shifts the corner, so the filter coefficients change with the gains and
        // are made for each sample.
        piece.lowA1[i] = 1.0f / (1.0f + gLow * (gLow + sqrt2));
        piece.lowA2[i] = gLow * piece.lowA1[i];
        piece.lowA3[i] = gLow * piece.lowA2[i];
        piece.highA1[i] = 1.0f / (1.0f + gHigh * (gHigh + sqrt2));
        piece.highA2[i] = gHigh * piece.highA1[i];
        piece.highA3[i] = gHigh * piece.highA2[i];
        piece.midGain[i] = lensmath::exp (gain[1] * 0.11512925f);
    }
}

// The two shelves, the mid gain and the level match: one sample after the other, the two
// channels side by side.
DRAVO_WIDE_CLONES
void LiftLens::applyGains (float* left, float* right, int n, const Piece& piece) noexcept
{
    auto l1 = _mm_setr_ps (lowShelf.ic1[0], lowShelf.ic1[1], 0.0f, 0.0f);
    auto l2 = _mm_setr_ps (lowShelf.ic2[0], lowShelf.ic2[1], 0.0f, 0.0f);
    auto h1 = _mm_setr_ps (highShelf.ic1[0], highShelf.ic1[1], 0.0f, 0.0f);
    auto h2 = _mm_setr_ps (highShelf.ic2[0], highShelf.ic2[1], 0.0f, 0.0f);

    // The level match's state in locals, kept out of memory that the output could overwrite.
    auto power = outPower;
    auto gainRamp = levelGain;
    const auto powerK = powerCoef;

    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { left[i], right[i] };
        const auto input = _mm_setr_ps (x[0], x[1], 0.0f, 0.0f);

        __m128 band, low;
        svfTickLanes (_mm_set1_ps (piece.lowA1[i]), _mm_set1_ps (piece.lowA2[i]), _mm_set1_ps (piece.lowA3[i]),
                      l1, l2, input, band, low);
        const auto afterLow = _mm_add_ps (_mm_add_ps (input, _mm_mul_ps (_mm_set1_ps (piece.lowBand[i]), band)),
                                          _mm_mul_ps (_mm_set1_ps (piece.lowLow[i]), low));

        svfTickLanes (_mm_set1_ps (piece.highA1[i]), _mm_set1_ps (piece.highA2[i]), _mm_set1_ps (piece.highA3[i]),
                      h1, h2, afterLow, band, low);
        const auto afterHigh = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (piece.highInput[i]), afterLow),
                                                       _mm_mul_ps (_mm_set1_ps (piece.highBand[i]), band)),
                                           _mm_mul_ps (_mm_set1_ps (piece.highLow[i]), low));

        alignas (16) float y[4];
        _mm_store_ps (y, _mm_mul_ps (afterHigh, _mm_set1_ps (piece.midGain[i])));

        // Measured before the match gain and the wet mix, so the gain does not feed back into its
        // own target.
        power += (y[0] * y[0] + y[1] * y[1] - power) * powerK;

        // An output power four times the input's gives a target of 0.5; the limits are about 12 dB
        // either way. Near silence the last target stays, which also avoids dividing by 0.
        if (power > 1e-10f)
            gainRamp.setTarget (std::clamp (std::sqrt (piece.inPower[i] / power), 0.25f, 4.0f));

        const auto gain = gainRamp.next();
        const auto wet = piece.wet[i];
        left[i] = x[0] + wet * (gain * y[0] - x[0]);
        right[i] = x[1] + wet * (gain * y[1] - x[1]);
    }

    outPower = power;
    levelGain = gainRamp;

    alignas (16) float state[4][4];
    _mm_store_ps (state[0], l1);
    _mm_store_ps (state[1], l2);
    _mm_store_ps (state[2], h1);
    _mm_store_ps (state[3], h2);

    for (int ch = 0; ch < 2; ++ch)
    {
        lowShelf.ic1[ch] = state[0][ch];
        lowShelf.ic2[ch] = state[1][ch];
        highShelf.ic1[ch] = state[2][ch];
        highShelf.ic2[ch] = state[3][ch];
    }
}
} // namespace dravo
