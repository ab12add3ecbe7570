#include "core/DravoProcessor.h"

#include "core/OutputCurves.h"
#include "core/StretchCurve.h"
#include "playback/FxField.h"

#include <cmath>

namespace
{
using dravo::indexOf;
using dravo::isOn;
using dravo::valueOf;

dravo::MotionTarget motionTarget (const std::atomic<float>* shape, const std::atomic<float>* rate,
                                  const std::atomic<float>* depth) noexcept
{
    return { indexOf (shape, 9), indexOf (rate, 8), valueOf (depth) };
}

constexpr int stopDirection = 4;
constexpr int slicesMode = 1;
} // namespace

dravo::MainPath::Controls DravoProcessor::readControls() const
{
    dravo::MainPath::Controls c;

    // Engine A.
    auto& e = c.engine;
    const bool stopped = indexOf (params.direction, 4) == stopDirection;
    e.stretch = stopped ? std::numeric_limits<double>::infinity() : dravo::stretchFactor (valueOf (params.stretch));
    e.fit = isOn (params.fit);

    c.resyncBars = dravo::resyncBarsFor (indexOf (params.resync, 5));

    e.shift = valueOf (params.shift);
    e.scan = scanPosition.load (std::memory_order_relaxed);
    e.punch = valueOf (params.punch);
    e.grain = valueOf (params.grain) / 1000.0;
    e.spray = valueOf (params.spray);
    e.orbit = stopped ? 0 : indexOf (params.orbit, 3);

    e.orbitSteps = dravo::orbitStepsFor (indexOf (params.orbitSteps, 3));

    // Tuner; its cents follow the loop.
    c.tuner.mode = indexOf (params.tuneMode, 2);
    c.tuner.tune = valueOf (params.tune);
    c.tuner.glide = valueOf (params.glide);
    c.tuner.keyMask = getKeyMask();

    c.bloom = readBloomSettings();
    c.lenses = readLensSettings();

    c.motion.bloom = motionTarget (params.bloomMoShape, params.bloomMoRate, params.bloomMoDepth);
    c.motion.heat = motionTarget (params.heatMoShape, params.heatMoRate, params.heatMoDepth);
    c.motion.lift = motionTarget (params.liftMoShape, params.liftMoRate, params.liftMoDepth);
    c.motion.iris = motionTarget (params.irisMoShape, params.irisMoRate, params.irisMoDepth);
    c.motion.flicker = motionTarget (params.flickerMoShape, params.flickerMoRate, params.flickerMoDepth);
    c.motion.trails = motionTarget (params.trailsMoShape, params.trailsMoRate, params.trailsMoDepth);
    c.motion.haze = motionTarget (params.hazeMoShape, params.hazeMoRate, params.hazeMoDepth);

    c.fieldBase = { valueOf (params.fieldX), valueOf (params.fieldY) };
    c.fieldDepth = valueOf (params.fieldDepth);
    c.fieldSize = valueOf (params.fieldSize);
    c.fieldTurn = valueOf (params.fieldTurn);
    c.fieldShape = indexOf (params.fieldShape, 8);
    c.fieldPeriod = dravo::fieldRateBeats (indexOf (params.fieldRate, 7));

    // Output stage and the BYPASS compare.
    auto& o = c.output;
    o.lowCut = valueOf (params.lowCut);
    o.highCut = valueOf (params.highCut);
    o.mix = valueOf (params.mix);
    o.outputGain = dravo::decibelsToGain (valueOf (params.output));
    o.bypassed = bypassedCall || isOn (params.bypass);
    o.compare = bypassCompare.load (std::memory_order_relaxed);
    o.bloomAmount = valueOf (params.bloomAmt);

    c.attack = valueOf (params.envAttack) / 1000.0f;
    c.release = valueOf (params.envRelease) / 1000.0f;

    c.mode.previewPlaying = previewPlaying.load();
    c.mode.followPlayHead = followPlayHead.load();
    c.mode.slicesMode = indexOf (params.midiMode, 1) == slicesMode;
    c.mode.gateOpen = false;
    return c;
}

dravo::PlaybackEngine::Settings DravoProcessor::readPlaybackSettings (const dravo::Loop& loop, double songTempo) const
{
    return dravo::MainPath::engineSettings (readControls(), loop, songTempo);
}

dravo::Tuner::Settings DravoProcessor::readTunerSettings (const dravo::Loop* loop) const
{
    return dravo::MainPath::tunerSettings (readControls(), loop);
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
