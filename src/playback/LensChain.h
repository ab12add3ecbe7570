#pragma once

#include <array>
#include <cstdint>

namespace dravo
{
class Loop;

/** The six lenses in one chain. Until the lenses are built this is a stand-in that
    leaves the audio untouched.
*/
class LensChain
{
public:
    struct Settings
    {
        float heatAmt = 0.0f;
        float heatColor = 0.0f;
        float liftAmt = 0.0f;
        float liftBias = 0.4f;
        float liftSpeed = 0.5f;
        float irisAmt = 0.0f;
        float irisCut = -0.3f;
        float irisTilt = 0.0f;
        float flickerAmt = 0.0f;
        int flickerRate = 3;
        float flickerShape = 0.3f;
        bool flickerInvert = false;
        float trailsAmt = 0.0f;
        int trailsTime = 2;
        float trailsFeedback = 0.4f;
        float hazeAmt = 0.0f;
        float hazeSize = 0.6f;
        float hazeDecay = 0.5f;
        std::array<std::uint8_t, 6> order { 0, 1, 2, 3, 4, 5 };
        bool sounding = true;
        const Loop* loop = nullptr;
    };

    void prepare (double sampleRate, int maxBlockSize);
    void reset();

private:
    double sampleRate = 48000.0;
};
} // namespace dravo
