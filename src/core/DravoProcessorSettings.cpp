/*
 * Gathers the current parameter values, plus a few atomics that are not parameters, into plain
 * settings structs for the sound engines. readControls builds the whole snapshot and calls the
 * Bloom and lens readers on the way. The playback and tuner readers each take a fresh snapshot and
 * let MainPath derive their part from it together with the loop. The key mask feeds both the tuner
 * and Bloom and depends on the MIDI mode. The setters at the end change the lens order and the
 * preferred key.
 */
#include "core/DravoProcessor.h"

#include "base/MusicalKey.h"
#include "core/OutputCurves.h"
#include "base/StretchCurve.h"
#include "playback/FxField.h"

#include <cmath>

namespace
{
using dravo::ParamId;

// The tuner takes the "tuneMode" index as its own mode.
static_assert ((int) dravo::TuneMode::pull == dravo::Tuner::pull && (int) dravo::TuneMode::snap == dravo::Tuner::snap
               && (int) dravo::TuneMode::filter == dravo::Tuner::filter);

// Shape and rate travel as choice indices, depth as the plain value. The braces fill MotionTarget
// by position, so the order shape, rate, depth has to match that type.
dravo::MotionTarget motionTarget (const dravo::ParameterPointers& params, ParamId shape, ParamId rate, ParamId depth) noexcept
{
    return { params.index (shape), params.index (rate), params.value (depth) };
}
} // namespace

dravo::MainPath::Controls DravoProcessor::readControls() const
{
    dravo::MainPath::Controls c;

    // Engine A.
    auto& e = c.engine;
    // Stop is one of the direction choices, not a switch of its own. It overrides two engine
    // values below, the stretch and the orbit.
    const bool stopped = params.choice<dravo::Direction> (ParamId::direction) == dravo::Direction::stop;
    // Stop is expressed as an infinite stretch, and the stretch parameter is then not read at all.
    // Code that calculates with this factor has to cope with infinity.
    e.stretch = stopped ? std::numeric_limits<double>::infinity() : dravo::stretchFactor (params.value (ParamId::stretch));
    e.fit = params.isOn (ParamId::fit);

    c.resyncBars = dravo::resyncBarsFor (params.choice<dravo::Resync> (ParamId::resync));

    e.shift = params.value (ParamId::shift);
    // The scan position lives in an atomic instead of a parameter. Relaxed order is enough, since
    // nothing else here is read on the strength of it.
    e.scan = scanPosition.load (std::memory_order_relaxed);
    e.punch = params.value (ParamId::punch);
    // Scaled down by 1000: a parameter value of 80 reaches the engine as 0.08.
    e.grain = params.value (ParamId::grain) / 1000.0;
    e.spray = params.value (ParamId::spray);
    e.orbit = stopped ? (int) dravo::Orbit::off : params.index (ParamId::orbit);

    e.orbitSteps = dravo::orbitStepsFor (params.choice<dravo::OrbitLap> (ParamId::orbitSteps));

    // Tuner; its cents follow the loop.
    c.tuner.mode = params.index (ParamId::tuneMode);
    c.tuner.tune = params.value (ParamId::tune);
    c.tuner.glide = params.value (ParamId::glide);
    c.tuner.keyMask = getKeyMask();

    c.bloom = readBloomSettings();
    c.lenses = readLensSettings();

    c.motion.bloom = motionTarget (params, ParamId::bloomMoShape, ParamId::bloomMoRate, ParamId::bloomMoDepth);
    c.motion.heat = motionTarget (params, ParamId::heatMoShape, ParamId::heatMoRate, ParamId::heatMoDepth);
    c.motion.lift = motionTarget (params, ParamId::liftMoShape, ParamId::liftMoRate, ParamId::liftMoDepth);
    c.motion.iris = motionTarget (params, ParamId::irisMoShape, ParamId::irisMoRate, ParamId::irisMoDepth);
    c.motion.flicker = motionTarget (params, ParamId::flickerMoShape, ParamId::flickerMoRate, ParamId::flickerMoDepth);
    c.motion.trails = motionTarget (params, ParamId::trailsMoShape, ParamId::trailsMoRate, ParamId::trailsMoDepth);
    c.motion.haze = motionTarget (params, ParamId::hazeMoShape, ParamId::hazeMoRate, ParamId::hazeMoDepth);

    c.fieldBase = { params.value (ParamId::fieldX), params.value (ParamId::fieldY) };
    c.fieldDepth = params.value (ParamId::fieldDepth);
    c.fieldSize = params.value (ParamId::fieldSize);
    c.fieldTurn = params.value (ParamId::fieldTurn);
    c.fieldShape = params.index (ParamId::fieldShape);
    // The engine gets a period in beats, so the choice index is translated here and does not
    // travel further.
    c.fieldPeriod = dravo::fieldRateBeats (params.index (ParamId::fieldRate));

    // Output stage and the BYPASS compare.
    auto& o = c.output;
    o.lowCut = params.value (ParamId::lowCut);
    o.highCut = params.value (ParamId::highCut);
    o.mix = params.value (ParamId::mix);
    // The parameter is in decibels, the output stage multiplies: 0 dB gives a gain of 1, -6 dB
    // about 0.5.
    o.outputGain = dravo::decibelsToGain (params.value (ParamId::output));
    // Either source is enough to bypass, and neither can cancel the other.
    o.bypassed = bypassedCall || params.isOn (ParamId::bypass);
    o.compare = bypassCompare.load (std::memory_order_relaxed);
    o.bloomAmount = params.value (ParamId::bloomAmt);

    // Both envelope times are divided by 1000, so 250 becomes 0.25.
    c.attack = params.value (ParamId::envAttack) / 1000.0f;
    c.release = params.value (ParamId::envRelease) / 1000.0f;

    c.mode.previewPlaying = previewPlaying.load();
    c.mode.followPlayHead = followPlayHead.load();
    // getKeyMask tests the same parameter for chord, so one MIDI mode value can never mean both
    // slices and chord.
    c.mode.slicesMode = params.choice<dravo::MidiMode> (ParamId::midiMode) == dravo::MidiMode::slices;
    // No parameter holds the gate, so the snapshot starts with it closed; a caller that needs it
    // open sets it on its own copy.
    c.mode.gateOpen = false;
    return c;
}

// Reads all controls anew on each call. Where several settings must agree, take one readControls
// snapshot and derive them from that.
dravo::PlaybackEngine::Settings DravoProcessor::readPlaybackSettings (const dravo::Loop& loop, double songTempo) const
{
    return dravo::MainPath::engineSettings (readControls(), loop, songTempo);
}

// The loop pointer goes on as it comes, with no null test at this level.
dravo::Tuner::Settings DravoProcessor::readTunerSettings (const dravo::Loop* loop) const
{
    return dravo::MainPath::tunerSettings (readControls(), loop);
}

dravo::BloomEngine::Settings DravoProcessor::readBloomSettings() const
{
    dravo::BloomEngine::Settings s;
    s.blur = params.value (ParamId::blur);
    s.swell = params.value (ParamId::swell);
    s.shimmer = params.value (ParamId::shimmer);
    s.focus = params.value (ParamId::focus);
    s.diffuse = params.value (ParamId::diffuse);
    s.motion = params.value (ParamId::motion);
    s.lowCut = params.value (ParamId::lowCut);
    s.highCut = params.value (ParamId::highCut);
    s.keyMask = getKeyMask();
    return s;
}

dravo::LensChain::Settings DravoProcessor::readLensSettings() const
{
    dravo::LensChain::Settings s;
    s.heatAmt = params.value (ParamId::heatAmt);
    s.heatColor = params.value (ParamId::heatColor);
    s.liftAmt = params.value (ParamId::liftAmt);
    s.liftBias = params.value (ParamId::liftBias);
    s.liftSpeed = params.value (ParamId::liftSpeed);
    s.irisAmt = params.value (ParamId::irisAmt);
    s.irisCut = params.value (ParamId::irisCut);
    s.irisTilt = params.value (ParamId::irisTilt);
    s.flickerAmt = params.value (ParamId::flickerAmt);
    s.flickerRate = params.index (ParamId::flickerRate);
    s.flickerShape = params.value (ParamId::flickerShape);
    s.flickerInvert = params.isOn (ParamId::flickerInvert);
    s.trailsAmt = params.value (ParamId::trailsAmt);
    s.trailsTime = params.index (ParamId::trailsTime);
    s.trailsFeedback = params.value (ParamId::trailsFeedback);
    s.hazeAmt = params.value (ParamId::hazeAmt);
    s.hazeSize = params.value (ParamId::hazeSize);
    s.hazeDecay = params.value (ParamId::hazeDecay);
    s.order = getLensOrder();
    return s;
}

// The whole order is packed into one atomic value, so a reader gets either the old order or the
// new one, never half a move.
dravo::LensOrder DravoProcessor::getLensOrder() const
{
    return dravo::unpackLensOrder (lensOrder.load (std::memory_order_relaxed));
}

// Passes the atomic itself, so the change is made on the shared value. The dravo:: prefix is
// needed: inside the class the plain name would find this method instead.
void DravoProcessor::moveLens (int lens, int place)
{
    dravo::moveLens (lensOrder, lens, place);
}

std::uint16_t DravoProcessor::getKeyMask() const
{
    return dravo::keyMaskFor (params.choice<dravo::MidiMode> (ParamId::midiMode) == dravo::MidiMode::chord,
                              midiKeyMask.load (std::memory_order_relaxed), getNoteParameterMask());
}

// Pitch class n sets bit n: with 0, 4 and 7 on, the mask is 1 + 16 + 128 = 145. With none on it is
// 0, with all twelve 4095.
std::uint16_t DravoProcessor::getNoteParameterMask() const
{
    std::uint16_t mask = 0;

    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if (params.isOn (dravo::noteParam (pitchClass)))
            mask = static_cast<std::uint16_t> (mask | (1u << pitchClass));

    return mask;
}

// Values out of range are clamped, not wrapped: root 12 becomes 11, not 0. The counter goes up
// after both values are stored, and also when the key is the same as before.
void DravoProcessor::setPreferredKey (int root, int scale)
{
    keyRoot = juce::jlimit (0, 11, root);
    keyScale = juce::jlimit (-1, 17, scale);
    ++keyChangeCounter;
    wakeTimer();
}
