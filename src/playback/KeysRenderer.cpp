#include "playback/KeysRenderer.h"

namespace dravo
{
KeysRenderer::KeysRenderer (SettingsProvider provider)
    : juce::Thread ("Dravo keys"), settingsProvider (std::move (provider))
{
}

KeysRenderer::~KeysRenderer()
{
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
}

void KeysRenderer::setSampleRate (double newSampleRate)
{
    {
        const juce::ScopedLock sl (lock);
        sampleRate = newSampleRate;
    }

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

void KeysRenderer::run()
{
    while (! threadShouldExit())
        wait (-1);
}
} // namespace dravo
