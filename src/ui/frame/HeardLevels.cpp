/*
 * Turns pitch-class energies into display levels in two passes: the first finds the loudest class,
 * the second eases each level towards its target.
 */
#include "ui/frame/HeardLevels.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace dravo
{
namespace
{
constexpr float silentEnergy = 1.0e-9f;
constexpr float floorDb = -70.0f, rangeDb = 30.0f;
constexpr float rise = 0.5f, fall = 0.1f;

float heard (float energy) noexcept
{
    return std::isfinite (energy) && energy > 0.0f ? energy : 0.0f;
}
} // namespace

const HeardLevels::Levels& HeardLevels::update (const Levels& energies) noexcept
{
    // Starting above 0 keeps the logarithm and the division defined in silence.
    auto loudest = silentEnergy;

    for (auto e : energies)
        loudest = juce::jmax (loudest, heard (e));

    const auto loudness = juce::jlimit (0.0f, 1.0f, (10.0f * std::log10 (loudest) - floorDb) / rangeDb);

    for (size_t k = 0; k < levels.size(); ++k)
    {
        // A loudest energy of 1e-5 is -50 dB, so loudness is 0.67; a class with a quarter of it
        // aims at 0.33.
        const auto target = loudness * std::sqrt (heard (energies[k]) / loudest);
        auto& level = levels[k];
        level += (target - level) * (target > level ? rise : fall);
    }

    return levels;
}
} // namespace dravo
