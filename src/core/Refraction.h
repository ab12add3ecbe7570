#pragma once

#include "core/PadlockList.h"
#include "core/ParameterPointers.h"
#include "core/RefractLensGroup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace dravo
{
/** One REFRACT: a random variation of the playback, stutter, direction and lens parameters
    of a processor made with the plug-in's parameter layout. Subtle nudges what is there and
    may bring in one more lens or a stutter; full throws new values and picks a new set of
    lenses. Nothing else is touched.

    Every write skips a padlocked id and is made in a change gesture of its own, so the host
    records it. The generator's draws come in a fixed order, also where a write is then
    skipped for a padlock, so one seed on one state always gives one result. A current value
    that is not a number counts as the start of its range; every value written lies inside
    its range.

    Message thread (parameter writes reach the audio thread through the parameter tree).
    Allocates a little; keeps nothing once run.
*/
class Refraction
{
public:
    /** The processor's parameters (made with the plug-in's layout) with their live values,
        its padlocks and the generator to draw from. */
    Refraction (juce::AudioProcessor& processor, const ParameterPointers& values,
                const PadlockList& locks, juce::Random& random);

    /** full: the wild variation (Shift-click); otherwise the subtle one. */
    void run (bool full);

    /** The loop lengths a stutter is given, as "stutterLoop" values. */
    static constexpr std::array<float, 5> stutterLoopValues { 0.125f, 0.25f, 0.33333334f, 0.5f, 0.75f };

private:
    // The steps, in the order run takes them.
    void refractPlayback (bool full);
    bool isStutterActive() const;
    void nudgeStutter();
    void chooseDirection();
    void sortLensGroups();
    void refractLensesFully();
    void refractLensesSubtly (bool stutterActive);
    void addLens();

    void randomiseLensGroup (const RefractLensGroup& group, float lowestAmount, float highestAmount);
    void randomiseStutter (bool allowNone);

    // The three ways of writing; each skips a padlocked id.
    bool isWritable (ParamId p) const;
    void setPlain (ParamId p, float value);
    void setNormalised (ParamId p, float value);
    void jitter (ParamId p, float amount);
    void writeNormalised (ParamId p, float value);

    juce::RangedAudioParameter& parameterFor (ParamId p) const;
    float normalisedOf (ParamId p) const;
    float plainOf (ParamId p) const;

    /** The next float, 0 .. 1 (1 excluded), and the same spread over -1 .. 1. */
    float draw();
    float drawSigned();

    juce::AudioProcessor& processor;
    const ParameterPointers& values;
    const PadlockList& locks;
    juce::Random& random;

    // The lens groups whose amount is not padlocked, on and off, in table order.
    std::vector<const RefractLensGroup*> lensesOn, lensesOff;
    int groupsOn = 0, lockedGroupsOn = 0;   // padlocked or not / padlocked only
};
} // namespace dravo
