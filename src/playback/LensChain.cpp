/*
 * Runs six effects in place over one stereo signal, in the order the settings give. prepare has to
 * come first, as it hands each lens the rate; process then sets the smoothed targets and sends the
 * block through processLens once per entry of the order. The lenses keep their state between
 * blocks until reset.
 */
#include "playback/LensChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace dravo
{
void LensChain::prepare (double newSampleRate)
{
    // A rate that is not finite or lies below 1000 Hz is replaced by 48000, and getSampleRate then
    // reports that value.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 48000.0;
    heat.prepare (sampleRate);
    lift.prepare (sampleRate);
    iris.prepare (sampleRate);
    flicker.prepare (sampleRate);
    trails.prepare (sampleRate);
    haze.prepare (sampleRate);
    reset();
}

void LensChain::reset()
{
    heat.reset();
    lift.reset();
    iris.reset();
    flicker.reset();
    trails.reset();
    haze.reset();
}

void LensChain::setTargets (const Settings& s)
{
    heat.setTargets (s.heatAmt, s.heatColor);
    lift.setTargets (s.liftAmt, s.liftBias);
    iris.setTargets (s.irisAmt);
    // FLICKER and TRAILS learn their amounts only here, as processLens does not pass them on;
    // whoever calls processLens directly has to call this first.
    flicker.setTargets (s.flickerAmt);
    trails.setTargets (s.trailsAmt);
    haze.setTargets (s.hazeAmt);
}

void LensChain::processLens (int lens, float* left, float* right, int numSamples, const Settings& s,
                             double tempoBpm, double startBeat) noexcept
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    // Filter and reverb states decay towards zero after the sound stops.
    const juce::ScopedNoDenormals noDenormals;

    // The tempo-driven lenses need a usable tempo, so anything else becomes 120 BPM.
    if (! std::isfinite (tempoBpm) || tempoBpm <= 0.0)
        tempoBpm = 120.0;

    if (! std::isfinite (startBeat))
        startBeat = 0.0;

    switch (lens)
    {
        case heatLens:    heat.process (left, right, numSamples); break;
        case liftLens:    lift.process (left, right, numSamples, s.liftAmt, s.liftSpeed, s.sounding, s.loop); break;
        case irisLens:    iris.process (left, right, numSamples, s.irisAmt, s.irisCut, s.irisTilt); break;
        case flickerLens: flicker.process (left, right, numSamples, s.flickerRate, s.flickerShape,
                                           s.flickerInvert, tempoBpm, startBeat); break;
        case trailsLens:  trails.process (left, right, numSamples, s.trailsTime, s.trailsFeedback, tempoBpm); break;
        case hazeLens:    haze.process (left, right, numSamples, s.hazeAmt, s.hazeSize, s.hazeDecay); break;
        default: break;
    }
}

void LensChain::process (float* left, float* right, int numSamples, const Settings& s,
                         double tempoBpm, double startBeat) noexcept
{
    setTargets (s);

    // The order is not checked: a lens listed twice runs twice on the same state, one left out
    // does not run, and an index above 5 is skipped.
    for (auto lens : s.order)
        processLens ((int) lens, left, right, numSamples, s, tempoBpm, startBeat);
}
} // namespace dravo
