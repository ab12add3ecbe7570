#include "core/Refraction.h"

#include "base/FiniteValues.h"
#include "core/ParameterLayout.h"

#include <algorithm>

namespace dravo
{
namespace
{
/** How far one REFRACT moves things. Full strength throws a value over (part of) the range,
    subtle strength moves it by up to the given amount either way. */
struct PlaybackStep
{
    ParamId param;
    float fullScale;      // of the normalised range
    float subtleJitter;   // normalised
};

// "stretch" stays below 0.9 at full strength, clear of freeze (0.95 and up).
constexpr std::array<PlaybackStep, 3> playbackSteps { {
    { ParamId::stretch, 0.9f, 0.06f },
    { ParamId::grain, 1.0f, 0.15f },
    { ParamId::spray, 1.0f, 0.15f },
} };

constexpr float stutterLoopNudge = 0.08f, stutterRampNudge = 0.15f, stutterPosNudge = 0.15f;
constexpr float shortestNudgedLoop = 0.05f;

constexpr float noStutterChance = 0.5f;    // full strength: no loop at all
constexpr float noRampChance = 0.55f;
constexpr float shortestRamp = 0.2f, rampSpread = 0.6f;
constexpr float stutterFromStartChance = 0.5f;

// Full strength: the cumulative chances of Forward, Reverse and Bounce; Random takes the rest.
// "Stop" is never chosen.
constexpr float forwardBelow = 0.55f, reverseBelow = 0.7f, bounceBelow = 0.85f;

// Full strength: 1 to 3 lenses on, lit between these amounts.
constexpr int mostLensesLit = 3;
constexpr float fullLowestAmount = 0.1f, fullHighestAmount = 0.7f;

// Subtle strength: lenses on are nudged but stay on; one is added between these amounts,
// replacing one when this many are on.
constexpr float lensAmountNudge = 0.12f, companionJitter = 0.1f, quietestNudgedAmount = 0.02f;
constexpr float addedLowestAmount = 0.2f, addedHighestAmount = 0.5f;
constexpr int crowdedLenses = 3;
constexpr float stutterInsteadOfLensChance = 0.25f;
} // namespace

Refraction::Refraction (juce::AudioProcessor& p, const ParameterPointers& v, const PadlockList& l, juce::Random& r)
    : processor (p), values (v), locks (l), random (r)
{
}

void Refraction::run (bool full)
{
    refractPlayback (full);

    // Read before the stutter is changed below.
    const auto stutterActive = isStutterActive();

    if (full)
    {
        randomiseStutter (true);
        chooseDirection();
    }
    else if (stutterActive)
    {
        nudgeStutter();
    }

    sortLensGroups();

    if (full)
        refractLensesFully();
    else
        refractLensesSubtly (stutterActive);
}

//==============================================================================
void Refraction::refractPlayback (bool full)
{
    for (const auto& step : playbackSteps)
    {
        if (! isWritable (step.param))
            continue;

        if (full)
            setNormalised (step.param, draw() * step.fullScale);
        else
            jitter (step.param, step.subtleJitter);
    }
}

bool Refraction::isStutterActive() const
{
    return plainOf (ParamId::stutterLoop) > 0.0f || plainOf (ParamId::stutterRamp) != 0.0f;
}

void Refraction::nudgeStutter()
{
    const auto loop = plainOf (ParamId::stutterLoop);
    const auto ramp = plainOf (ParamId::stutterRamp);

    if (loop > 0.0f)
        setPlain (ParamId::stutterLoop, juce::jlimit (shortestNudgedLoop, 1.0f, loop + drawSigned() * stutterLoopNudge));

    if (ramp != 0.0f)
        setPlain (ParamId::stutterRamp, juce::jlimit (-1.0f, 1.0f, ramp + drawSigned() * stutterRampNudge));

    if (loop > 0.0f)
        setPlain (ParamId::stutterPos,
                  juce::jlimit (0.0f, 1.0f, plainOf (ParamId::stutterPos) + drawSigned() * stutterPosNudge));
}

void Refraction::chooseDirection()
{
    const auto r = draw();
    const auto direction = r < forwardBelow   ? Direction::forward
                         : r < reverseBelow   ? Direction::reverse
                         : r < bounceBelow    ? Direction::bounce
                                              : Direction::random;

    setPlain (ParamId::direction, choiceValue (direction));
}

void Refraction::sortLensGroups()
{
    for (const auto& group : refractLensGroups())
    {
        const auto on = plainOf (group.amount) > 0.0f;
        groupsOn += on ? 1 : 0;

        // A padlocked lens keeps its amount and its companions: it joins neither list.
        if (! isWritable (group.amount))
            lockedGroupsOn += on ? 1 : 0;
        else
            (on ? lensesOn : lensesOff).push_back (&group);
    }
}

void Refraction::refractLensesFully()
{
    auto shuffled = lensesOn;
    shuffled.insert (shuffled.end(), lensesOff.begin(), lensesOff.end());

    for (auto n = (int) shuffled.size(); n >= 2; --n)
        std::swap (shuffled[(size_t) n - 1], shuffled[(size_t) random.nextInt (n)]);

    // Padlocked lenses that are on count towards the target; drawn also with nothing to light.
    const auto target = std::max (0, 1 + random.nextInt (mostLensesLit) - lockedGroupsOn);
    const auto lit = std::min ((size_t) target, shuffled.size());

    for (size_t i = 0; i < shuffled.size(); ++i)
    {
        if (i < lit)
            randomiseLensGroup (*shuffled[i], fullLowestAmount, fullHighestAmount);
        else
            setPlain (shuffled[i]->amount, 0.0f);
    }
}

void Refraction::refractLensesSubtly (bool stutterActive)
{
    for (const auto* group : lensesOn)
    {
        setPlain (group->amount, juce::jlimit (quietestNudgedAmount, 1.0f,
                                               plainOf (group->amount) + drawSigned() * lensAmountNudge));

        for (auto companion : group->companions)
            jitter (companion, companionJitter);
    }

    const auto canAddLens = ! lensesOff.empty() && (groupsOn < crowdedLenses || ! lensesOn.empty());
    const auto stutterFree = ! stutterActive && isWritable (ParamId::stutterLoop) && isWritable (ParamId::stutterRamp);

    if (stutterFree)
    {
        if (! canAddLens)
            randomiseStutter (false);
        else if (draw() < stutterInsteadOfLensChance)
            randomiseStutter (false);
        else
            addLens();
    }
    else if (canAddLens)
    {
        addLens();
    }
}

void Refraction::addLens()
{
    // With this many on one makes room; then there is one on that is not padlocked.
    if (groupsOn >= crowdedLenses)
    {
        jassert (! lensesOn.empty());
        setPlain (lensesOn[(size_t) random.nextInt ((int) lensesOn.size())]->amount, 0.0f);
    }

    jassert (! lensesOff.empty());
    randomiseLensGroup (*lensesOff[(size_t) random.nextInt ((int) lensesOff.size())],
                        addedLowestAmount, addedHighestAmount);
}

void Refraction::randomiseLensGroup (const RefractLensGroup& group, float lowestAmount, float highestAmount)
{
    setPlain (group.amount, lowestAmount + (highestAmount - lowestAmount) * draw());

    // Anywhere over the whole range, choices and switches too.
    for (auto companion : group.companions)
        if (isWritable (companion))
            setNormalised (companion, draw());
}

void Refraction::randomiseStutter (bool allowNone)
{
    auto loop = 0.0f;

    if (! allowNone || draw() >= noStutterChance)
        loop = stutterLoopValues[(size_t) random.nextInt ((int) stutterLoopValues.size())];

    setPlain (ParamId::stutterLoop, loop);

    auto ramp = 0.0f;

    if (draw() >= noRampChance)
    {
        const auto sign = random.nextBool() ? 1.0f : -1.0f;
        ramp = sign * (shortestRamp + rampSpread * draw());
    }

    setPlain (ParamId::stutterRamp, ramp);

    // Without a loop there is nothing to place.
    if (loop > 0.0f)
        setPlain (ParamId::stutterPos, draw() < stutterFromStartChance ? 0.0f : draw());
}

//==============================================================================
bool Refraction::isWritable (ParamId p) const
{
    return ! locks.isLocked (rowOf (p).id);
}

void Refraction::setPlain (ParamId p, float value)
{
    if (isWritable (p))
        setPlainInGesture (parameterFor (p), value);
}

void Refraction::setNormalised (ParamId p, float value)
{
    if (isWritable (p))
        writeNormalised (p, value);
}

void Refraction::jitter (ParamId p, float amount)
{
    // Only a parameter that will be written draws.
    if (isWritable (p))
        writeNormalised (p, normalisedOf (p) + drawSigned() * amount);
}

void Refraction::writeNormalised (ParamId p, float value)
{
    auto& parameter = parameterFor (p);

    // A switch would keep an in-between value as it is (a choice snaps itself): the host and
    // the preset values should see the step that plays.
    if (parameter.isDiscrete())
        value = parameter.convertTo0to1 (parameter.convertFrom0to1 (value));

    setNormalisedInGesture (parameter, value);
}

juce::RangedAudioParameter& Refraction::parameterFor (ParamId p) const
{
    return parameterOf (processor, p);
}

float Refraction::plainOf (ParamId p) const
{
    // A value that is not a number (an older state's) counts as the start of the range. Read
    // as it is stored, so it is never converted while it is not a number.
    return finiteOr (values.value (p), rowOf (p).min);
}

float Refraction::normalisedOf (ParamId p) const
{
    return parameterFor (p).convertTo0to1 (plainOf (p));
}

float Refraction::draw()
{
    return random.nextFloat();
}

float Refraction::drawSigned()
{
    return 2.0f * random.nextFloat() - 1.0f;
}
} // namespace dravo
