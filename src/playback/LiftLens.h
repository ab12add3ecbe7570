#pragma once

#include "playback/LinearRamp.h"
#include "playback/SvfSection.h"

namespace dravo
{
/** LIFT: a three-band dynamic tilt. It learns the loop's long-term balance between
    lows (below 120 Hz), mids and highs (above 2500 Hz), lifts bands that sit far
    below it and tames bands whose peaks stand out, then matches the level.
*/
class LiftLens
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Amount 0..1; bias -1 (only tame peaks) .. +1 (only lift quiet bands). */
    void setTargets (float amount, float bias);

    /** speed 0..1 sets the envelope times; learning happens only while adapt is set;
        a new loop identity restarts what was learnt. */
    void process (float* left, float* right, int numSamples, float amount, float speed,
                  bool adapt, const void* loop) noexcept;

    const LinearRamp& getAmountRamp() const noexcept { return amountRamp; }
    bool isIdle() const noexcept { return idle; }

    /** Long-term share learnt so far (0 until anything was learnt). */
    float getNormaliser() const noexcept { return norm; }

private:
    struct Shelf
    {
        float g = 0.0f;   // tan (pi f / sample rate) of the corner
        float ic1[2] {}, ic2[2] {};

        void clear() noexcept { ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f; }
    };

    static constexpr int pieceLength = 64;

    /** What one piece of a block carries from one pass to the next, per sample. */
    struct Piece
    {
        float env[3][pieceLength], peak[3][pieceLength], avg[3][pieceLength];
        float avgSum[pieceLength], norm[pieceLength], inPower[pieceLength];
        float amount[pieceLength], bias[pieceLength], wet[pieceLength];
        float lowBand[pieceLength], lowLow[pieceLength];                    // the low shelf's mix
        float highInput[pieceLength], highBand[pieceLength], highLow[pieceLength]; // the high shelf's mix
        float midGain[pieceLength];
        float lowA1[pieceLength], lowA2[pieceLength], lowA3[pieceLength];
        float highA1[pieceLength], highA2[pieceLength], highA3[pieceLength];
    };

    void clearStatistics() noexcept;
    void makeEnvelopeCoefficients (float speed) noexcept;
    void followBands (const float* left, const float* right, int n, bool adapt, Piece& piece) noexcept;
    void computeGains (int n, Piece& piece) const noexcept;
    void applyGains (float* left, float* right, int n, const Piece& piece) noexcept;

    double sampleRate = 48000.0;
    LinearRamp amountRamp, biasRamp, levelGain;
    SvfSection low1, low2, low3, high1, high2, high3;
    Shelf lowShelf, highShelf;

    float envLow = 0, envMid = 0, envHigh = 0;
    float peakLow = 0, peakMid = 0, peakHigh = 0;
    float avgSum = 0, norm = 0, avgLow = 0, avgMid = 0, avgHigh = 0;
    float inPower = 0, outPower = 0;
    float statsCoef = 0, powerCoef = 0;

    // The envelopes' coefficients (lows, mids, highs) for the speed they were made for, at the
    // prepared rate; the speed mostly rests, so they are remade only when it moves.
    float envAttack[3] {}, envRelease[3] {}, peakAttack[3] {};
    float madeForSpeed = -1.0f;   // outside the range: the first block makes them
    const void* rememberedLoop = nullptr;
    int holdCounter = 0;
    bool idle = true;
};
} // namespace dravo
