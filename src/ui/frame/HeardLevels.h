#pragma once

#include <array>

namespace dravo
{
/** The key display's twelve pitch-class levels (C first), 0..1, smoothed from the energies
    Bloom publishes: the louder the loudest class (-70 dB and below nothing, -40 dB and above
    full), the higher all of them, each by the square root of its share of the loudest. A
    level rises half way to its target per tick and falls a tenth of the way, so notes light
    up at once and fade slowly. Energies that are not numbers or below 0 count as silence.

    Starts at 0. No allocation, no lock; one owner thread (the editor's message thread). */
class HeardLevels
{
public:
    static constexpr int numPitchClasses = 12;
    using Levels = std::array<float, numPitchClasses>;

    /** One tick: moves every level towards what the energies give, and returns them. */
    const Levels& update (const Levels& energies) noexcept;

    const Levels& get() const noexcept { return levels; }

private:
    Levels levels {};
};
} // namespace dravo
