#pragma once

namespace dravo
{
class Loop;

/** Plays a loop against the song position. Until the engine proper is built this is a
    silent stand-in with the engine's interface: every call renders silence and reports
    no sounding source sample.
*/
class PlaybackEngine
{
public:
    /** Filled from the parameters once per block. */
    struct Settings
    {
        double stretch = 1.0;     // factor; +infinity freezes
        double resyncBeats = 0.0; // song beats between resync points; 0 = no grid
        bool fit = true;
        double shift = 0.0;       // semitones
        double scan = 0.0;        // beats of the arranged loop
        float punch = 0.0f;
        double grain = 0.08;      // seconds
        float spray = 0.0f;
        int orbit = 0;
        int orbitSteps = 8;
    };

    static constexpr int maxBlockSize = 512;

    PlaybackEngine() = default;

    void prepare (double sampleRate);
    void reset();

    void render (const Loop* loop, float* left, float* right, int numSamples,
                 double startBeat, double bpm, bool playing, const Settings& settings,
                 double* positions = nullptr);

    void renderBlock (const Loop* loop, float* left, float* right, int numSamples,
                      double startBeat, double bpm, bool playing, const Settings& settings,
                      double* positions = nullptr);

    bool started() const noexcept { return hasStarted; }

private:
    double sampleRate = 48000.0;
    bool hasStarted = false;
};
} // namespace dravo
