#pragma once

#include "playback/FlickerLens.h"
#include "playback/HazeLens.h"
#include "playback/HeatLens.h"
#include "playback/IrisLens.h"
#include "playback/LiftLens.h"
#include "playback/TrailsLens.h"

#include <array>
#include <cstdint>

namespace dravo
{
class Loop;

/** The complete signal state of the six lenses for one stereo signal, run in the order
    the settings give. Copying a chain copies every line buffer; between two chains
    prepared at the same rate that never allocates.
*/
class LensChain
{
public:
    /** Lens indices, as they appear in an order. */
    enum Lens
    {
        heatLens = 0,
        liftLens,
        irisLens,
        flickerLens,
        trailsLens,
        hazeLens,
        numLenses
    };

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
        bool sounding = true;       // LIFT learns only while set
        const Loop* loop = nullptr; // identity of the loop now heard; compared only
    };

    /** Sizes every line for the rate and resets. */
    void prepare (double sampleRate);

    /** Clears all state; every lens fades in over 30 ms afterwards. */
    void reset();

    /** Sets the smoothed targets (the six amounts, HEAT's colour, LIFT's bias). */
    void setTargets (const Settings& settings);

    /** Runs one lens (0..5) in place; any other index does nothing. tempoBpm is the song
        tempo, startBeat the song position at the first sample. */
    void processLens (int lens, float* left, float* right, int numSamples, const Settings& settings,
                      double tempoBpm, double startBeat) noexcept;

    /** setTargets, then the six lenses of settings.order, first to last. */
    void process (float* left, float* right, int numSamples, const Settings& settings,
                  double tempoBpm, double startBeat) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    HeatLens heat;
    LiftLens lift;
    IrisLens iris;
    FlickerLens flicker;
    TrailsLens trails;
    HazeLens haze;

private:
    double sampleRate = 48000.0;
};
} // namespace dravo
