#pragma once

#include "playback/LinearRamp.h"

namespace dravo
{
/** HEAT: drive into a soft or hard saturation, with a DC blocker and level matching so
    that the lens colours the sound without making it louder.
*/
class HeatLens
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Amount 0..1 (fully wet from 1/6 on, drive 5 at 1); colour -1..1. */
    void setTargets (float amount, float colour);

    void process (float* left, float* right, int numSamples) noexcept;

    const LinearRamp& getAmountRamp() const noexcept { return amountRamp; }
    float getLevelGain() const noexcept { return levelGain.getCurrent(); }
    const LinearRamp& getLevelRamp() const noexcept { return levelGain; }

private:
    static constexpr int pieceLength = 64;

    /** What one piece of a block carries from the curve to the level match, per sample. */
    struct Piece
    {
        float amount[pieceLength], colour[pieceLength], drive[pieceLength];
        float shapedL[pieceLength], shapedR[pieceLength];
        bool colourRests;   // every colour of the piece is the same
    };

    void shape (const float* left, const float* right, int n, Piece& piece) noexcept;
    void matchLevel (float* left, float* right, int n, const Piece& piece) noexcept;

    LinearRamp amountRamp, colourRamp, levelGain;
    float inPower = 0.0f, outPower = 0.0f;
    float slowCoef = 0.0f, fastCoef = 0.0f, dcCoef = 0.0f;
    int holdCounter = 0, holdLength = 0;
    bool wasActive = false;
    float dcLastIn[2] {}, dcLastOut[2] {};
};
} // namespace dravo
