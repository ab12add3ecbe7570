#pragma once

#include "dsp/spectral/Tuner.h"
#include "loop/Loop.h"
#include "playback/PlaybackEngine.h"

#include <functional>

namespace dravo
{
/** Pre-renders every slice for the keys mode on its own thread ("Dravo keys"). Until the
    renderer is built the thread only waits to be stopped; it renders nothing.
*/
class KeysRenderer : private juce::Thread
{
public:
    struct Settings
    {
        Loop::Ptr arrangedLoop;
        PlaybackEngine::Settings playback;
        Tuner::Settings tuner;
        double bpm = 120.0;
        Loop::Ptr sourceLoop;
        double cropStart = 0.0;
        double cropEnd = 1.0;
    };

    using SettingsProvider = std::function<Settings()>;

    explicit KeysRenderer (SettingsProvider provider);
    ~KeysRenderer() override;

    /** Stores the rate and starts the thread when it is not running. */
    void setSampleRate (double sampleRate);

    bool isRunning() const { return isThreadRunning(); }

    static constexpr int stopTimeoutMs = 4000;

private:
    void run() override;

    SettingsProvider settingsProvider;
    juce::CriticalSection lock;
    double sampleRate = 0.0;
};
} // namespace dravo
