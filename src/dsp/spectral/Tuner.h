#pragma once

#include <cstdint>

namespace dravo
{
/** Pulls, snaps or filters notes into the key. Until the spectral tuner is built this is
    a stand-in that passes audio through untouched with no latency.
*/
class Tuner
{
public:
    struct Settings
    {
        int mode = 0;            // 0 Pull, 1 Snap, 2 Filter
        float tune = 0.0f;       // 0..1
        float glide = 100.0f;    // ms
        std::uint16_t keyMask = 0;
        float cents = 0.0f;      // -50..50
    };

    void prepare (double sampleRate);
    void reset();

    /** Samples of delay the stage adds. */
    int getLatency() const noexcept { return 0; }

    void process (float* left, float* right, int numSamples, const Settings& settings);

    /** Settings for the following process calls (copied once per block). */
    void setSettings (const Settings& newSettings) noexcept { settings = newSettings; }

    /** The arranged loop's hits (samples, ascending) and its length; not copied, so the
        caller keeps them alive while it processes. Null and 0 for no loop. */
    void setLoopHits (const std::int32_t* hits, int numHits, int loopLength) noexcept;

    /** Tunes a block in place; positions are the source positions of each sample (samples
        of the loop, -1 where none sounds). */
    void process (float* left, float* right, const double* positions, int numSamples);
    void process (float* left, float* right, const double* positions, int numSamples, const Settings& settings);

private:
    double sampleRate = 48000.0;
    Settings settings;
    const std::int32_t* loopHits = nullptr;
    int numLoopHits = 0, loopLength = 0;
};
} // namespace dravo
