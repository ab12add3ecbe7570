#include "core/ParameterPointers.h"

#include "core/ParameterLayout.h"

namespace dravo
{
namespace
{
std::atomic<float>* find (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* value = state.getRawParameterValue (id);
    jassert (value != nullptr);
    return value;
}
} // namespace

double resyncBarsFor (int resyncIndex) noexcept
{
    static constexpr double bars[] { 0.0, 0.5, 1.0, 2.0, 4.0, -1.0 };
    return bars[juce::jlimit (0, 5, resyncIndex)];
}

int orbitStepsFor (int orbitStepsIndex) noexcept
{
    static constexpr int steps[] { 4, 8, 16, 32 };
    return steps[juce::jlimit (0, 3, orbitStepsIndex)];
}

ParameterPointers::ParameterPointers (juce::AudioProcessorValueTreeState& state)
    : stretch (find (state, "stretch")),
      grain (find (state, "grain")),
      spray (find (state, "spray")),
      punch (find (state, "punch")),
      resync (find (state, "resync")),
      orbit (find (state, "orbit")),
      orbitSteps (find (state, "orbitSteps")),
      fit (find (state, "fit")),
      slices (find (state, "slices")),
      direction (find (state, "direction")),
      stutterLoop (find (state, "stutterLoop")),
      stutterPos (find (state, "stutterPos")),
      stutterRamp (find (state, "stutterRamp")),
      stutterPost (find (state, "stutterPost")),
      fieldX (find (state, "fieldX")),
      fieldY (find (state, "fieldY")),
      fieldDepth (find (state, "fieldDepth")),
      fieldRate (find (state, "fieldRate")),
      fieldShape (find (state, "fieldShape")),
      fieldSize (find (state, "fieldSize")),
      fieldTurn (find (state, "fieldTurn")),
      bloomMoShape (find (state, "bloomMoShape")),
      bloomMoRate (find (state, "bloomMoRate")),
      bloomMoDepth (find (state, "bloomMoDepth")),
      heatMoShape (find (state, "heatMoShape")),
      heatMoRate (find (state, "heatMoRate")),
      heatMoDepth (find (state, "heatMoDepth")),
      liftMoShape (find (state, "liftMoShape")),
      liftMoRate (find (state, "liftMoRate")),
      liftMoDepth (find (state, "liftMoDepth")),
      irisMoShape (find (state, "irisMoShape")),
      irisMoRate (find (state, "irisMoRate")),
      irisMoDepth (find (state, "irisMoDepth")),
      flickerMoShape (find (state, "flickerMoShape")),
      flickerMoRate (find (state, "flickerMoRate")),
      flickerMoDepth (find (state, "flickerMoDepth")),
      trailsMoShape (find (state, "trailsMoShape")),
      trailsMoRate (find (state, "trailsMoRate")),
      trailsMoDepth (find (state, "trailsMoDepth")),
      hazeMoShape (find (state, "hazeMoShape")),
      hazeMoRate (find (state, "hazeMoRate")),
      hazeMoDepth (find (state, "hazeMoDepth")),
      bandsOn (find (state, "bandsOn")),
      bandsMode (find (state, "bandsMode")),
      bandsCount (find (state, "bandsCount")),
      band1Level (find (state, "band1Level")),
      band1Shift (find (state, "band1Shift")),
      band2Level (find (state, "band2Level")),
      band2Shift (find (state, "band2Shift")),
      band3Level (find (state, "band3Level")),
      band3Shift (find (state, "band3Shift")),
      band4Level (find (state, "band4Level")),
      band4Shift (find (state, "band4Shift")),
      band5Level (find (state, "band5Level")),
      band5Shift (find (state, "band5Shift")),
      band6Level (find (state, "band6Level")),
      band6Shift (find (state, "band6Shift")),
      band7Level (find (state, "band7Level")),
      band7Shift (find (state, "band7Shift")),
      band8Level (find (state, "band8Level")),
      band8Shift (find (state, "band8Shift")),
      tune (find (state, "tune")),
      tuneMode (find (state, "tuneMode")),
      shift (find (state, "shift")),
      autoShift (find (state, "autoShift")),
      glide (find (state, "glide")),
      bloomAmt (find (state, "bloomAmt")),
      blur (find (state, "blur")),
      swell (find (state, "swell")),
      shimmer (find (state, "shimmer")),
      focus (find (state, "focus")),
      diffuse (find (state, "diffuse")),
      motion (find (state, "motion")),
      lowCut (find (state, "lowCut")),
      highCut (find (state, "highCut")),
      mix (find (state, "mix")),
      output (find (state, "output")),
      bypass (find (state, "bypass")),
      heatAmt (find (state, "heatAmt")),
      heatColor (find (state, "heatColor")),
      liftAmt (find (state, "liftAmt")),
      liftBias (find (state, "liftBias")),
      liftSpeed (find (state, "liftSpeed")),
      irisAmt (find (state, "irisAmt")),
      irisCut (find (state, "irisCut")),
      irisTilt (find (state, "irisTilt")),
      flickerAmt (find (state, "flickerAmt")),
      flickerRate (find (state, "flickerRate")),
      flickerShape (find (state, "flickerShape")),
      flickerInvert (find (state, "flickerInvert")),
      trailsAmt (find (state, "trailsAmt")),
      trailsTime (find (state, "trailsTime")),
      trailsFeedback (find (state, "trailsFeedback")),
      hazeAmt (find (state, "hazeAmt")),
      hazeSize (find (state, "hazeSize")),
      hazeDecay (find (state, "hazeDecay")),
      midiMode (find (state, "midiMode")),
      envAttack (find (state, "envAttack")),
      envRelease (find (state, "envRelease"))
{
    for (int n = 0; n < 12; ++n)
        notes[(size_t) n] = find (state, noteParameterId (n));
}
} // namespace dravo
