#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

namespace dravo
{
/** The live plain value of a parameter; relaxed, as each is read once per block. */
inline float valueOf (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }

/** A switch parameter's state. */
inline bool isOn (const std::atomic<float>* p) noexcept { return valueOf (p) > 0.5f; }

/** A choice parameter's index, 0..lastIndex. Choices are stored as floats and truncated, as a
    host may leave them between steps; a value that is not a number reads as the first. */
inline int indexOf (const std::atomic<float>* p, int lastIndex) noexcept
{
    const auto v = valueOf (p);
    return std::isfinite (v) ? juce::jlimit (0, lastIndex, static_cast<int> (v)) : 0;
}

/** Bars between resync points for a "resync" index: 0 for the loop's own length, below 0
    for none. */
double resyncBarsFor (int resyncIndex) noexcept;

/** Steps of an orbit lap for an "orbitSteps" index. */
int orbitStepsFor (int orbitStepsIndex) noexcept;

/** The live plain values of all parameters, one field per id, looked up once so the audio
    thread never searches by id. Every pointer is valid for the lifetime of the tree. */
struct ParameterPointers
{
    explicit ParameterPointers (juce::AudioProcessorValueTreeState& state);

    std::atomic<float>* stretch;
    std::atomic<float>* grain;
    std::atomic<float>* spray;
    std::atomic<float>* punch;
    std::atomic<float>* resync;
    std::atomic<float>* orbit;
    std::atomic<float>* orbitSteps;
    std::atomic<float>* fit;
    std::atomic<float>* slices;
    std::atomic<float>* direction;
    std::atomic<float>* stutterLoop;
    std::atomic<float>* stutterPos;
    std::atomic<float>* stutterRamp;
    std::atomic<float>* stutterPost;
    std::atomic<float>* fieldX;
    std::atomic<float>* fieldY;
    std::atomic<float>* fieldDepth;
    std::atomic<float>* fieldRate;
    std::atomic<float>* fieldShape;
    std::atomic<float>* fieldSize;
    std::atomic<float>* fieldTurn;
    std::atomic<float>* bloomMoShape;
    std::atomic<float>* bloomMoRate;
    std::atomic<float>* bloomMoDepth;
    std::atomic<float>* heatMoShape;
    std::atomic<float>* heatMoRate;
    std::atomic<float>* heatMoDepth;
    std::atomic<float>* liftMoShape;
    std::atomic<float>* liftMoRate;
    std::atomic<float>* liftMoDepth;
    std::atomic<float>* irisMoShape;
    std::atomic<float>* irisMoRate;
    std::atomic<float>* irisMoDepth;
    std::atomic<float>* flickerMoShape;
    std::atomic<float>* flickerMoRate;
    std::atomic<float>* flickerMoDepth;
    std::atomic<float>* trailsMoShape;
    std::atomic<float>* trailsMoRate;
    std::atomic<float>* trailsMoDepth;
    std::atomic<float>* hazeMoShape;
    std::atomic<float>* hazeMoRate;
    std::atomic<float>* hazeMoDepth;
    std::atomic<float>* bandsOn;
    std::atomic<float>* bandsMode;
    std::atomic<float>* bandsCount;
    std::atomic<float>* band1Level;
    std::atomic<float>* band1Shift;
    std::atomic<float>* band2Level;
    std::atomic<float>* band2Shift;
    std::atomic<float>* band3Level;
    std::atomic<float>* band3Shift;
    std::atomic<float>* band4Level;
    std::atomic<float>* band4Shift;
    std::atomic<float>* band5Level;
    std::atomic<float>* band5Shift;
    std::atomic<float>* band6Level;
    std::atomic<float>* band6Shift;
    std::atomic<float>* band7Level;
    std::atomic<float>* band7Shift;
    std::atomic<float>* band8Level;
    std::atomic<float>* band8Shift;
    std::atomic<float>* tune;
    std::atomic<float>* tuneMode;
    std::atomic<float>* shift;
    std::atomic<float>* autoShift;
    std::atomic<float>* glide;
    std::atomic<float>* bloomAmt;
    std::atomic<float>* blur;
    std::atomic<float>* swell;
    std::atomic<float>* shimmer;
    std::atomic<float>* focus;
    std::atomic<float>* diffuse;
    std::atomic<float>* motion;
    std::atomic<float>* lowCut;
    std::atomic<float>* highCut;
    std::atomic<float>* mix;
    std::atomic<float>* output;
    std::atomic<float>* bypass;
    std::atomic<float>* heatAmt;
    std::atomic<float>* heatColor;
    std::atomic<float>* liftAmt;
    std::atomic<float>* liftBias;
    std::atomic<float>* liftSpeed;
    std::atomic<float>* irisAmt;
    std::atomic<float>* irisCut;
    std::atomic<float>* irisTilt;
    std::atomic<float>* flickerAmt;
    std::atomic<float>* flickerRate;
    std::atomic<float>* flickerShape;
    std::atomic<float>* flickerInvert;
    std::atomic<float>* trailsAmt;
    std::atomic<float>* trailsTime;
    std::atomic<float>* trailsFeedback;
    std::atomic<float>* hazeAmt;
    std::atomic<float>* hazeSize;
    std::atomic<float>* hazeDecay;
    std::atomic<float>* midiMode;
    std::atomic<float>* envAttack;
    std::atomic<float>* envRelease;

    /** note0 to note11, indexed by pitch class. */
    std::array<std::atomic<float>*, 12> notes {};
};
} // namespace dravo
