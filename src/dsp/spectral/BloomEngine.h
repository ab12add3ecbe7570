#pragma once

#include <cstdint>

namespace dravo
{
/** The spectral glow. Until the engine is built this is a stand-in that passes audio
    through untouched with no latency.
*/
class BloomEngine
{
public:
    struct Settings
    {
        float blur = 0.0f;
        float swell = 0.0f;
        float snapBlend = 0.9f;
        float shift = 0.0f;      // semitones
        float shimmer = 0.0f;
        float focus = 0.0f;      // -1..1
        float diffuse = 0.0f;
        float motion = 0.0f;
        float tilt = 0.0f;       // dB per octave
        float lowCut = 20.0f;    // Hz
        float highCut = 20000.0f;
        bool hold = false;
        std::uint16_t keyMask = 0;
    };

    void prepare (double sampleRate);
    void reset();

    int getLatency() const noexcept { return 0; }

    void process (float* left, float* right, int numSamples, const Settings& settings);

    /** Settings for the following process calls (copied before each). */
    void setSettings (const Settings& newSettings) noexcept { settings = newSettings; }
    void process (float* left, float* right, int numSamples);

private:
    double sampleRate = 48000.0;
    Settings settings;
};
} // namespace dravo
