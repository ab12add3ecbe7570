/*
 * Filters a stereo block through a low-pass, a high-pass and a tilt around a pivot, then blends
 * the result with the dry input by the amount. One cut setting drives both filters: below 0 it
 * lowers the low-pass corner, above 0 it raises the high-pass corner. For each piece process
 * writes out the ramps, sectionCoefficients turns the cuts into coefficients per sample, and
 * filter runs the recursion. The madeFor values record which settings the stored coefficients
 * belong to, so prepare or reset must invalidate them when the rate changes.
 */
#include "playback/IrisLens.h"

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
    constexpr double butterworthQ = 0.70710677;
} // namespace

// Falls evenly in octaves as the cut goes below 0: 0 and above give 20000 Hz, -0.5 gives 2000 Hz
// and -1 gives 200 Hz.
double IrisLens::lowPassCorner (float cut) noexcept
{
    return 20000.0 * std::pow (0.01, std::clamp ((double) -cut, 0.0, 1.0));
}

// The mirror of lowPassCorner for cuts above 0: 0 and below give 10 Hz, 0.5 gives about 173 Hz and
// 1 gives 3000 Hz.
double IrisLens::highPassCorner (float cut) noexcept
{
    return 10.0 * std::pow (300.0, std::clamp ((double) cut, 0.0, 1.0));
}

void IrisLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);
    cutRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    cutRamp.setCurrentAndTarget (cutRamp.getTarget());
    tiltRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    tiltRamp.setCurrentAndTarget (tiltRamp.getTarget());
    // A cut of 1 leaves the low-pass at 20000 Hz and a cut of -1 leaves the high-pass at 10 Hz.
    // These are the same calls that updateCoefficients makes for an unmoved corner, so a gliding
    // and a resting cut agree there.
    lowPassOpen = svfCoefficients (sampleRate, lowPassCorner (1.0f), butterworthQ);
    highPassOpen = svfCoefficients (sampleRate, highPassCorner (-1.0f), butterworthQ);
    reset();
}

void IrisLens::clearState() noexcept
{
    lowPass.reset();
    highPass.reset();
    tiltState[0] = tiltState[1] = 0.0f;
}

void IrisLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    clearState();
    // Settings lie within -1..1 and corners above 0, so these values match none of them and force
    // every coefficient to be made again, at the current rate.
    madeForCut = madeForTilt = 2.0f;
    madeForLowCorner = madeForHighCorner = -1.0;
    idle = true;
}

void IrisLens::setTargets (float amount)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
}

// The two callers each move one setting: sectionCoefficients passes madeForTilt back unchanged,
// and filter passes madeForCut back, so the other half is skipped.
DRAVO_WIDE_CLONES
void IrisLens::updateCoefficients (float cut, float tilt) noexcept
{
    // Only one corner moves with the cut (the other rests at its end of the range), and the
    // tilt mostly rests: what did not move keeps its coefficients.
    if (cut != madeForCut)
    {
        const auto lowCorner = lowPassCorner (cut);
        const auto highCorner = highPassCorner (cut);

        // A cut going from 0.2 to 0.4 changes only the high-pass corner; the low-pass corner is
        // 20000 Hz both times and keeps its coefficients.
        if (lowCorner != madeForLowCorner)
        {
            madeForLowCorner = lowCorner;
            lowPass.setCoefficients (svfCoefficients (sampleRate, lowCorner, butterworthQ));
        }

        if (highCorner != madeForHighCorner)
        {
            madeForHighCorner = highCorner;
            highPass.setCoefficients (svfCoefficients (sampleRate, highCorner, butterworthQ));
        }

        madeForCut = cut;
    }

    if (tilt != madeForTilt)
    {
        madeForTilt = tilt;
        // A tilt of 1 gives a gain of about 2 for the highs and its inverse, about 0.5, for the
        // lows; 0 gives 1 for both.
        tiltGain = std::exp (0.6907755f * tilt);
        invTiltGain = 1.0f / tiltGain;
        // Moving the corner with the gain keeps the pivot, where the tilt neither boosts nor cuts,
        // near 1000 Hz. The upper limit holds the angle at 0.45 pi, short of the pole of the
        // tangent at 0.5 pi.
        const auto corner = std::clamp (1000.0 * tiltGain, 10.0, 0.45 * sampleRate);
        const auto t = (float) std::tan (pi<double> * corner / sampleRate);
        tiltCoef = t / (1.0f + t);
    }
}

void IrisLens::process (float* left, float* right, int numSamples, float amount, float cut, float tilt) noexcept
{
    // The targets are taken before the idle test, so an idle lens still follows the settings.
    cutRamp.setTarget (limitSetting (cut, -1.0f, 1.0f, 0.0f));
    tiltRamp.setTarget (limitSetting (tilt, -1.0f, 1.0f, 0.0f));

    const auto active = lensIsActive (amount, amountRamp);

    if (! active)
    {
        // Clearing once on the way into idle is enough, since nothing runs through the filters
        // until the lens wakes.
        if (! idle)
            clearState();

        idle = true;
        // With nothing to hear there is nothing to smooth: the next rise starts on the current
        // settings instead of gliding from old ones.
        cutRamp.setCurrentAndTarget (cutRamp.getTarget());
        tiltRamp.setCurrentAndTarget (tiltRamp.getTarget());
        return;
    }

    idle = false;

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const auto n = std::min (pieceLength, numSamples - offset);
        Piece piece;

        cutRamp.fill (piece.cut, n);
        tiltRamp.fill (piece.tilt, n);
        amountRamp.fill (piece.amount, n);

        // Has to precede filter, which reads these per-sample coefficients and also takes k from
        // the high-pass set up here.
        sectionCoefficients (n, piece);
        filter (left + offset, right + offset, n, piece);
    }
}

// A cut at rest has its sections' coefficients made once, exactly; while it glides towards
// its target they are worked out for every sample at once, as vectors. Which of the two a
// sample gets depends on that sample alone, so pieces and blocks do not change the sound.
DRAVO_WIDE_CLONES
void IrisLens::sectionCoefficients (int n, Piece& piece) noexcept
{
    // The stored sections are made for where the cut is heading, not for where it is now; gliding
    // samples get their own values below.
    const auto target = cutRamp.getTarget();
    updateCoefficients (target, madeForTilt);
    const auto& restLow = lowPass.getCoefficients();
    const auto& restHigh = highPass.getCoefficients();

    // Every sample first gets the resting coefficients. If the cut has arrived they are final,
    // otherwise the loop below replaces those of the gliding samples.
    for (int band = 0; band < 3; ++band)
    {
        const auto low = band == 0 ? restLow.a1 : (band == 1 ? restLow.a2 : restLow.a3);
        const auto high = band == 0 ? restHigh.a1 : (band == 1 ? restHigh.a2 : restHigh.a3);
        std::fill (piece.low[band], piece.low[band] + n, low);
        std::fill (piece.high[band], piece.high[band] + n, high);
    }

    // A ramp lands on its target and stays: a piece that starts there rests throughout.
    if (piece.cut[0] == target)
        return;

    const auto radiansPerHz = (float) (pi<double> / sampleRate);
    const auto highest = (float) (0.45 * sampleRate);
    const auto k = lowPassOpen.k;

    for (int i = 0; i < n; ++i)
    {
        const auto cut = piece.cut[i];
        // Splits the cut into two one-sided distances: -0.5 gives down 0.5 and up 0, and 0.5 the
        // reverse, so at most one corner moves.
        const auto down = lensmath::select (cut < 0.0f, lensmath::select (cut < -1.0f, 1.0f, -cut), 0.0f);
        const auto up = lensmath::select (cut > 0.0f, lensmath::select (cut > 1.0f, 1.0f, cut), 0.0f);

        // 20000 x 0.01^down and 10 x 300^up Hz, within 1 Hz .. 0.45 x the rate.
        auto lowCorner = 20000.0f * lensmath::exp (down * -4.60517019f);
        // The factors in the exponents are ln 0.01 and ln 300, which makes these the same curves
        // as lowPassCorner and highPassCorner in single precision.
        auto highCorner = 10.0f * lensmath::exp (up * 5.70378247f);
        // Keeps the tangent's angle below a quarter turn. At 44100 Hz the limit is 19845 Hz, so
        // even the open low-pass corner is pulled down here.
        lowCorner = lensmath::select (lowCorner > highest, highest, lensmath::select (lowCorner < 1.0f, 1.0f, lowCorner));
        highCorner = lensmath::select (highCorner > highest, highest, lensmath::select (highCorner < 1.0f, 1.0f, highCorner));

        const auto gLow = lensmath::tan (radiansPerHz * lowCorner);
        const auto gHigh = lensmath::tan (radiansPerHz * highCorner);
        const auto lowA1 = 1.0f / (1.0f + gLow * (gLow + k));
        const auto highA1 = 1.0f / (1.0f + gHigh * (gHigh + k));

        // A corner at its end of the range keeps its exact coefficients, as does the cut at rest.
        const auto gliding = cut != target;
        // All candidates are worked out and one is selected, which avoids branches in the loop.
        // With a cut of 0.2 gliding to 0.5, the low-pass takes its open value and the high-pass
        // its gliding one; a sample already at 0.5 takes the resting value.
        const auto pick = [gliding] (bool moves, float glidingValue, float openValue, float restValue)
        {
            return lensmath::select (gliding, lensmath::select (moves, glidingValue, openValue), restValue);
        };

        // The last argument reads the resting value stored in this slot above, before the result
        // overwrites it.
        piece.low[0][i] = pick (down > 0.0f, lowA1, lowPassOpen.a1, piece.low[0][i]);
        piece.low[1][i] = pick (down > 0.0f, gLow * lowA1, lowPassOpen.a2, piece.low[1][i]);
        piece.low[2][i] = pick (down > 0.0f, gLow * gLow * lowA1, lowPassOpen.a3, piece.low[2][i]);
        piece.high[0][i] = pick (up > 0.0f, highA1, highPassOpen.a1, piece.high[0][i]);
        piece.high[1][i] = pick (up > 0.0f, gHigh * highA1, highPassOpen.a2, piece.high[1][i]);
        piece.high[2][i] = pick (up > 0.0f, gHigh * gHigh * highA1, highPassOpen.a3, piece.high[2][i]);
    }
}

// One sample after the other, the two channels side by side.
void IrisLens::filter (float* left, float* right, int n, const Piece& piece) noexcept
{
#if DRAVO_SSE2
    // Left goes in lane 0 and right in lane 1; the two upper lanes stay zero.
    const auto lanes = [] (const float v[2]) { return _mm_setr_ps (v[0], v[1], 0.0f, 0.0f); };
    float s1[2], s2[2];
    lowPass.getState (s1, s2);
    auto low1 = lanes (s1), low2 = lanes (s2);
    highPass.getState (s1, s2);
    auto high1 = lanes (s1), high2 = lanes (s2), tilted = lanes (tiltState);
    const auto k = _mm_set1_ps (highPass.getCoefficients().k);
    auto coef = _mm_set1_ps (tiltCoef), gain = _mm_set1_ps (tiltGain), invGain = _mm_set1_ps (invTiltGain);

    for (int i = 0; i < n; ++i)
    {
        // Runs only on samples where the tilt moved. The vectors are copies of the members, so
        // they have to be loaded again after the update.
        if (piece.tilt[i] != madeForTilt)
        {
            updateCoefficients (madeForCut, piece.tilt[i]);
            coef = _mm_set1_ps (tiltCoef);
            gain = _mm_set1_ps (tiltGain);
            invGain = _mm_set1_ps (invTiltGain);
        }

        const auto x = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);
        __m128 band, lp, low;
        svfTickLanes (_mm_set1_ps (piece.low[0][i]), _mm_set1_ps (piece.low[1][i]), _mm_set1_ps (piece.low[2][i]),
                      low1, low2, x, band, lp);
        // Fed with the low-pass output, so the sections run in series. It overwrites band, and the
        // next step needs the band of this section, not of the first.
        svfTickLanes (_mm_set1_ps (piece.high[0][i]), _mm_set1_ps (piece.high[1][i]), _mm_set1_ps (piece.high[2][i]),
                      high1, high2, lp, band, low);
        // What remains of the input after taking off the damped band and the low part is the
        // high-pass output.
        const auto h = _mm_sub_ps (_mm_sub_ps (lp, _mm_mul_ps (k, band)), low);

        // A one-pole low-pass splits the signal at the tilt corner. The state moves by v twice,
        // once into tiltLow and once more after it, as trapezoidal integration requires.
        const auto v = _mm_mul_ps (_mm_sub_ps (h, tilted), coef);
        const auto tiltLow = _mm_add_ps (v, tilted);
        tilted = _mm_add_ps (tiltLow, v);
        const auto high = _mm_sub_ps (h, tiltLow);

        // The two parts add up to h, so at a tilt of 0, with both gains at 1, the tilt changes
        // nothing beyond rounding.
        const auto shaped = _mm_add_ps (_mm_mul_ps (high, gain), _mm_mul_ps (tiltLow, invGain));
        const auto out = _mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (piece.amount[i]), _mm_sub_ps (shaped, x)));
        _mm_store_ss (left + i, out);
        // The scalar store writes only lane 0, so the right channel is moved there first.
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    // The state lived in registers during the loop and goes back to the members here, ready for
    // the next piece.
    alignas (16) float state[5][4];
    _mm_store_ps (state[0], low1);
    _mm_store_ps (state[1], low2);
    _mm_store_ps (state[2], high1);
    _mm_store_ps (state[3], high2);
    _mm_store_ps (state[4], tilted);
    lowPass.setState (state[0], state[1]);
    highPass.setState (state[2], state[3]);
    tiltState[0] = state[4][0];
    tiltState[1] = state[4][1];
#else
    for (int i = 0; i < n; ++i)
    {
        // Done before the channel loop, so both channels of a sample use the same tilt.
        if (piece.tilt[i] != madeForTilt)
            updateCoefficients (madeForCut, piece.tilt[i]);

        const auto a = piece.amount[i];

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = ch == 0 ? left : right;
            const auto x = data[i];
            float band, lp;
            lowPass.tickWith (piece.low[0][i], piece.low[1][i], piece.low[2][i], ch, x, band, lp);
            float low;
            highPass.tickWith (piece.high[0][i], piece.high[1][i], piece.high[2][i], ch, lp, band, low);
            const auto h = lp - highPass.getCoefficients().k * band - low;

            // A reference, so the assignment to s below updates the state of this channel
            // directly.
            auto& s = tiltState[ch];
            const auto v = (h - s) * tiltCoef;
            const auto tiltLow = v + s;
            s = tiltLow + v;
            const auto high = h - tiltLow;

            data[i] = x + a * (high * tiltGain + tiltLow * invTiltGain - x);
        }
    }
#endif
}
} // namespace dravo
