#include "core/DravoProcessor.h"

#include "core/StretchCurve.h"

#include <cmath>

namespace
{
bool isOn (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed) > 0.5f; }
float valueOf (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }

// Choice values are stored as floats; truncate, as a host may leave them between steps.
int indexOf (const std::atomic<float>* p, int lastIndex) noexcept
{
    const auto v = valueOf (p);
    return std::isfinite (v) ? juce::jlimit (0, lastIndex, static_cast<int> (v)) : 0;
}

double roundHalfAway (double x) noexcept { return std::round (x); }

constexpr int stopDirection = 4;
} // namespace

dravo::PlaybackEngine::Settings DravoProcessor::readPlaybackSettings (const dravo::Loop& loop, double songTempo) const
{
    dravo::PlaybackEngine::Settings s;
    const bool stopped = indexOf (params.direction, 4) == stopDirection;

    s.stretch = stopped ? std::numeric_limits<double>::infinity() : dravo::stretchFactor (valueOf (params.stretch));
    s.fit = isOn (params.fit);

    static constexpr double resyncBars[] = { 0.0, 0.5, 1.0, 2.0, 4.0, -1.0 };
    const auto r = resyncBars[indexOf (params.resync, 5)];

    if (r == 0.0)
    {
        const auto beats = loop.analysis.beats;
        if (beats > 0.0)
            s.resyncBeats = s.fit ? beats
                                  : (loop.analysis.bpm > 0.0 ? beats * songTempo / loop.analysis.bpm : 0.0);
    }
    else if (r > 0.0)
    {
        s.resyncBeats = r * 4.0;
    }

    s.shift = valueOf (params.shift);
    s.scan = scanPosition.load (std::memory_order_relaxed);
    s.punch = valueOf (params.punch);
    s.grain = valueOf (params.grain) / 1000.0;
    s.spray = valueOf (params.spray);
    s.orbit = stopped ? 0 : indexOf (params.orbit, 3);

    static constexpr int orbitSteps[] = { 4, 8, 16, 32 };
    s.orbitSteps = orbitSteps[indexOf (params.orbitSteps, 3)];
    return s;
}

dravo::Tuner::Settings DravoProcessor::readTunerSettings (const dravo::Loop* loop) const
{
    dravo::Tuner::Settings s;
    s.mode = indexOf (params.tuneMode, 2);
    s.tune = valueOf (params.tune);
    s.glide = valueOf (params.glide);
    s.keyMask = getKeyMask();

    if (loop != nullptr)
    {
        const double x = valueOf (params.shift);
        const auto c = (x - roundHalfAway (x)) * 100.0 + loop->analysis.tuningCents;
        s.cents = static_cast<float> (c - roundHalfAway (c / 100.0) * 100.0);
    }

    return s;
}

dravo::BloomEngine::Settings DravoProcessor::readBloomSettings() const
{
    dravo::BloomEngine::Settings s;
    s.blur = valueOf (params.blur);
    s.swell = valueOf (params.swell);
    s.shimmer = valueOf (params.shimmer);
    s.focus = valueOf (params.focus);
    s.diffuse = valueOf (params.diffuse);
    s.motion = valueOf (params.motion);
    s.lowCut = valueOf (params.lowCut);
    s.highCut = valueOf (params.highCut);
    s.keyMask = getKeyMask();
    return s;
}

dravo::LensChain::Settings DravoProcessor::readLensSettings() const
{
    dravo::LensChain::Settings s;
    s.heatAmt = valueOf (params.heatAmt);
    s.heatColor = valueOf (params.heatColor);
    s.liftAmt = valueOf (params.liftAmt);
    s.liftBias = valueOf (params.liftBias);
    s.liftSpeed = valueOf (params.liftSpeed);
    s.irisAmt = valueOf (params.irisAmt);
    s.irisCut = valueOf (params.irisCut);
    s.irisTilt = valueOf (params.irisTilt);
    s.flickerAmt = valueOf (params.flickerAmt);
    s.flickerRate = indexOf (params.flickerRate, 5);
    s.flickerShape = valueOf (params.flickerShape);
    s.flickerInvert = isOn (params.flickerInvert);
    s.trailsAmt = valueOf (params.trailsAmt);
    s.trailsTime = indexOf (params.trailsTime, 5);
    s.trailsFeedback = valueOf (params.trailsFeedback);
    s.hazeAmt = valueOf (params.hazeAmt);
    s.hazeSize = valueOf (params.hazeSize);
    s.hazeDecay = valueOf (params.hazeDecay);
    s.order = getLensOrder();
    return s;
}

dravo::LensOrder DravoProcessor::getLensOrder() const
{
    return dravo::unpackLensOrder (lensOrder.load (std::memory_order_relaxed));
}

void DravoProcessor::moveLens (int lens, int place)
{
    dravo::moveLens (lensOrder, lens, place);
}

std::uint16_t DravoProcessor::getKeyMask() const
{
    const auto chord = midiKeyMask.load (std::memory_order_relaxed);

    if (indexOf (params.midiMode, 1) == 0 && chord != 0)
        return static_cast<std::uint16_t> (chord & 0xfff);

    return getNoteParameterMask();
}

std::uint16_t DravoProcessor::getNoteParameterMask() const
{
    std::uint16_t mask = 0;

    for (size_t i = 0; i < params.notes.size(); ++i)
        if (isOn (params.notes[i]))
            mask = static_cast<std::uint16_t> (mask | (1u << i));

    return mask;
}

void DravoProcessor::setPreferredKey (int root, int scale)
{
    keyRoot = juce::jlimit (0, 11, root);
    keyScale = juce::jlimit (-1, 17, scale);
    ++keyChangeCounter;
}
