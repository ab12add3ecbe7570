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
    bool idle = true;
};
} // namespace dravo
