/*
 * Saturates a stereo block in place and then matches its level to the dry input. The work goes in
 * pieces of up to 64 samples: the ramps are written out per sample, shape turns the dry input into
 * two shaped channels held in a Piece, and matchLevel filters and scales those and mixes them over
 * the input. The filter memory, power averages and level gain carry over between pieces and
 * blocks. The coefficients come from prepare, so it has to run before process.
 */
#include "playback/HeatLens.h"

#include "base/WideClones.h"
#include "playback/LensLimits.h"
#include "playback/LensMath.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
void HeatLens::prepare (double sampleRate)
{
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);
    colourRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    // The colour keeps its target over a change of rate and jumps straight to it, whereas reset
    // sends the amount back to zero.
    colourRamp.setCurrentAndTarget (colourRamp.getTarget());
    levelGain.setRampLength ((int) std::floor (0.1 * sampleRate));
    holdLength = (int) (0.1 * sampleRate);
    // One-pole averaging factors with time constants of 10 ms and 300 ms: at 48000 Hz they are
    // exp(-1/480) and exp(-1/14400), about 0.9979 and 0.99993.
    fastCoef = (float) std::exp (-1.0 / (0.01 * sampleRate));
    slowCoef = (float) std::exp (-1.0 / (0.3 * sampleRate));
    dcCoef = (float) (1.0 - 62.831856 / sampleRate);
    reset();
}

void HeatLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    // Takes holdLength as it stands, so prepare sets that before it calls reset.
    holdCounter = holdLength;
    inPower = outPower = 0.0f;
    levelGain.setCurrentAndTarget (1.0f);
    wasActive = false;
    dcLastIn[0] = dcLastIn[1] = dcLastOut[0] = dcLastOut[1] = 0.0f;
}

void HeatLens::setTargets (float amount, float colour)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
    colourRamp.setTarget (limitSetting (colour, -1.0f, 1.0f, 0.0f));
}

void HeatLens::process (float* left, float* right, int numSamples) noexcept
{
    // Resting at zero the lens is a bit-exact bypass; only the colour ramp moves on.
    if (amountRamp.restsAtZero())
    {
        colourRamp.skip (numSamples);
        // Makes the next rise from zero restart the power averages and the hold in matchLevel.
        wasActive = false;
        return;
    }

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const auto n = std::min (pieceLength, numSamples - offset);
        Piece piece;

        // A ramp at rest fills the whole piece with its target.
        piece.colourRests = ! colourRamp.isRamping();
        amountRamp.fill (piece.amount, n);
        // The isRamping query has to come before this fill: a ramp that lands inside the piece
        // would look at rest afterwards, although its earlier colours differ.
        colourRamp.fill (piece.colour, n);

        // shape has to finish first, because it reads the dry samples that matchLevel overwrites.
        shape (left + offset, right + offset, n, piece);
        matchLevel (left + offset, right + offset, n, piece);
    }
}

// The curve of every sample, with no sample depending on another: this runs on whole
// vectors of samples.
DRAVO_WIDE_CLONES
void HeatLens::shape (const float* left, const float* right, int n, Piece& piece) noexcept
{
    // Only a negative colour gives a bias: -0.5 gives 0.3, while 0 and above give 0.
    const auto biasOf = [] (float colour) { return 0.6f * lensmath::select (-colour < 0.0f, 0.0f, -colour); };

    // The curve, with the bias and its tanh of each sample given by biasAt.
    const auto curve = [&] (auto&& biasAt)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto u = piece.amount[i];
            const auto drive = 1.0f + 4.0f * u * u;
            float bias, tanhBias;
            biasAt (i, bias, tanhBias);
            piece.drive[i] = drive;
            // Taking off the tanh of the bias keeps silence at zero: without input the two terms
            // cancel.
            piece.shapedL[i] = lensmath::tanh (drive * left[i] + bias) - tanhBias;
            piece.shapedR[i] = lensmath::tanh (drive * right[i] + bias) - tanhBias;
        }
    };

    // The colour mostly rests: then the bias's tanh is the same for the whole piece.
    if (piece.colourRests)
    {
        const auto bias = biasOf (piece.colour[0]);
        const auto tanhBias = lensmath::tanh (bias);
        curve ([bias, tanhBias] (int, float& b, float& t) { b = bias; t = tanhBias; });
    }
    else
    {
        curve ([&] (int i, float& b, float& t)
        {
            b = biasOf (piece.colour[i]);
            t = lensmath::tanh (b);
        });
    }

    int hardSamples = 0;

    for (int i = 0; i < n; ++i)
        hardSamples += piece.colour[i] > 0.0f ? 1 : 0;

    // Above 0 the colour blends towards the hard knee.
    if (hardSamples == 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        const auto hard = std::max (piece.colour[i], 0.0f);

        if (hard > 0.0f)
        {
            float* shaped[2] = { piece.shapedL + i, piece.shapedR + i };
            const float x[2] = { left[i], right[i] };

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto y = piece.drive[i] * x[ch];
                const auto y2 = y * y;
                // This knee stays closer to a straight line than tanh before it flattens towards
                // 1: a y of 1 gives about 0.84, where tanh gives 0.76. The colour is the blend
                // weight, so 0.5 lands halfway between the two.
                const auto knee = y / std::sqrt (std::sqrt (1.0f + y2 * y2));
                *shaped[ch] += (knee - *shaped[ch]) * hard;
            }
        }
    }
}

// The DC blocker and the level match: one sample after the other.
void HeatLens::matchLevel (float* left, float* right, int n, const Piece& piece) noexcept
{
    // The state in locals, kept out of memory that the output could overwrite.
    auto active = wasActive;
    auto hold = holdCounter;
    auto powerIn = inPower, powerOut = outPower;
    auto gainRamp = levelGain;
    float lastIn[2] = { dcLastIn[0], dcLastIn[1] }, lastOut[2] = { dcLastOut[0], dcLastOut[1] };
    const auto dcK = dcCoef, fastK = fastCoef, slowK = slowCoef;

    for (int i = 0; i < n; ++i)
    {
        const auto wet = std::min (6.0f * piece.amount[i], 1.0f);

        if (wet > 0.0f && ! active)
        {
            // A rise from zero measures afresh, so powers from before the pause cannot steer the
            // gain.
            hold = holdLength;
            powerIn = powerOut = 0.0f;
        }

        active = wet > 0.0f;

        if (! active)
            continue;

        const float x[2] = { left[i], right[i] };
        const float shaped[2] = { piece.shapedL[i], piece.shapedR[i] };
        float out[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            out[ch] = shaped[ch] - lastIn[ch] + dcK * lastOut[ch];
            lastIn[ch] = shaped[ch];
            lastOut[ch] = out[ch];
        }

        // During the hold the averages follow quickly to find the level; afterwards they move
        // slowly, so the gain does not chase single peaks.
        const auto a = hold >= 1 ? fastK : slowK;
        powerIn = (x[0] * x[0] + x[1] * x[1]) * (1.0f - a) + a * powerIn;
        powerOut = (out[0] * out[0] + out[1] * out[1]) * (1.0f - a) + a * powerOut;

        // Near silence the gain keeps its course and the division is avoided. The hold does not
        // count down either, so it is spent only on samples with measurable output.
        if (powerOut > 1e-10f)
        {
            // Powers become an amplitude ratio through the root: 0.04 in and 0.16 out give a gain
            // of 0.5.
            const auto ratio = std::clamp (std::sqrt (powerIn / powerOut), 0.05f, 2.0f);

            if (hold >= 1)
            {
                gainRamp.setCurrentAndTarget (ratio);
                --hold;
            }
            else
            {
                gainRamp.setTarget (ratio);
            }
        }

        const auto gain = gainRamp.next();
        left[i] = x[0] + wet * (gain * out[0] - x[0]);
        right[i] = x[1] + wet * (gain * out[1] - x[1]);
    }

    wasActive = active;
    holdCounter = hold;
    inPower = powerIn;
    outPower = powerOut;
    // The ramp was advanced as a copy, so without this its progress would be lost at the next
    // piece.
    levelGain = gainRamp;

    for (int ch = 0; ch < 2; ++ch)
    {
        dcLastIn[ch] = lastIn[ch];
        dcLastOut[ch] = lastOut[ch];
    }
}
} // namespace dravo
