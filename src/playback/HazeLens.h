#pragma once

#include "playback/LinearRamp.h"

#include <array>
#include <vector>

namespace dravo
{
/** HAZE: a diffuse reverb (pre-delay, four allpass diffusers and eight slowly modulated
    feedback lines) with a decay of 0.6 to 10 s. Going idle clears the tail, so a new
    rise of the amount starts from silence.
*/
class HazeLens
{
public:
    void prepare (double sampleRate);
    void reset();

    void setTargets (float amount);

    void process (float* left, float* right, int numSamples, float amount, float size, float decay) noexcept;

    const LinearRamp& getAmountRamp() const noexcept { return amountRamp; }
    bool isIdle() const noexcept { return idle; }
    int getReverbLineSize() const noexcept { return (int) lines[0].size(); }

    static constexpr int numLines = 8;

private:
    static constexpr int pieceLength = 64;

    void clearLines() noexcept;
    void makeLineSettings (float size, float decay) noexcept;

    double sampleRate = 48000.0;
    LinearRamp amountRamp;
    std::vector<float> preLine;
    int preWrite = 0;
    std::array<std::vector<float>, 4> allpass;
    std::array<int, 4> allpassIndex {};
    std::array<std::vector<float>, numLines> lines;
    std::array<int, numLines> writeIndex {};
    std::array<float, numLines> damp {}, phase {}, phaseStep {};
    float dampingCoef = 0.0f;

    // The lines' lengths and feedback gains, and the longest piece that reads nothing written
    // within it, for the size and decay they were made for at the prepared rate; both settings
    // mostly rest, so these are remade only when one moves.
    std::array<float, numLines> lineLengths {}, lineGains {};
    int readAheadPiece = 1;
    float madeForSize = -1.0f, madeForDecay = -1.0f;   // outside the range: the first block makes them
    bool idle = true;
};
} // namespace dravo
