#pragma once

#include <array>

/** The choice parameters' items: one enum per choice, its texts beside it (index 0 first,
    as the host shows them) and what an item means where it stands for a number. Code
    compares a choice with these names, never with a bare index.

    Everything here is constant and pure; any thread may use it.
*/
namespace dravo
{
/** A choice's item texts as the parameter table holds them. */
struct ChoiceTexts
{
    const char* const* texts = nullptr;
    int size = 0;

    constexpr ChoiceTexts() = default;

    template <std::size_t n>
    constexpr ChoiceTexts (const std::array<const char*, n>& list) : texts (list.data()), size ((int) n) {}
};

/** A choice item as the plain value the parameter holds, its index. */
template <typename Choice>
constexpr float choiceValue (Choice choice) noexcept { return (float) static_cast<int> (choice); }

//==============================================================================
/** "resync": where playback jumps back into line with the song. */
enum class Resync { loop, halfBar, oneBar, twoBars, fourBars, free };
inline constexpr std::array<const char*, 6> resyncTexts { "Loop", "1/2 bar", "1 bar", "2 bars", "4 bars", "Free" };

/** Bars between resync points: 0 for the loop's own length, below 0 for none. */
constexpr double resyncBarsFor (Resync resync) noexcept
{
    switch (resync)
    {
        case Resync::loop:     return 0.0;
        case Resync::halfBar:  return 0.5;
        case Resync::oneBar:   return 1.0;
        case Resync::twoBars:  return 2.0;
        case Resync::fourBars: return 4.0;
        case Resync::free:     return -1.0;
    }

    return -1.0;
}

/** "orbit": how each lap of the orbit moves the play start. */
enum class Orbit { off, sweep, swing, drift };
inline constexpr std::array<const char*, 4> orbitTexts { "Off", "Sweep", "Swing", "Drift" };

/** "orbitSteps": the laps of one orbit. */
enum class OrbitLap { fourSteps, eightSteps, sixteenSteps, thirtyTwoSteps };
inline constexpr std::array<const char*, 4> orbitLapTexts { "4 steps", "8 steps", "16 steps", "32 steps" };

constexpr int orbitStepsFor (OrbitLap lap) noexcept
{
    switch (lap)
    {
        case OrbitLap::fourSteps:      return 4;
        case OrbitLap::eightSteps:     return 8;
        case OrbitLap::sixteenSteps:   return 16;
        case OrbitLap::thirtyTwoSteps: return 32;
    }

    return 8;
}

//==============================================================================
/** "slices": how the loop is cut. */
enum class Slices { off, four, eight, sixteen, thirtyTwo, attacks, byHand };
inline constexpr std::array<const char*, 7> slicesTexts { "Off", "4", "8", "16", "32", "Attacks", "By hand" };

/** The slice count code the arrangement works with: 0 not sliced, 4, 8, 16 or 32 equal
    slices, or one of the two below. */
constexpr int notSliced = 0;
constexpr int slicedAtHits = -1;
constexpr int slicedByHand = -2;

constexpr int sliceCountFor (Slices slices) noexcept
{
    switch (slices)
    {
        case Slices::off:       return notSliced;
        case Slices::four:      return 4;
        case Slices::eight:     return 8;
        case Slices::sixteen:   return 16;
        case Slices::thirtyTwo: return 32;
        case Slices::attacks:   return slicedAtHits;
        case Slices::byHand:    return slicedByHand;
    }

    return notSliced;
}

/** The code of a "slices" index: a negative index reads as "Off", one past the end as "By hand". */
constexpr int sliceCountForChoice (int slicesIndex) noexcept
{
    const auto last = (int) slicesTexts.size() - 1;
    return sliceCountFor (static_cast<Slices> (slicesIndex < 0 ? 0 : (slicesIndex > last ? last : slicesIndex)));
}

/** "direction": the order the slices play in. */
enum class Direction { forward, reverse, bounce, random, stop };
inline constexpr std::array<const char*, 5> directionTexts { "Forward", "Reverse", "Bounce", "Random", "Stop" };

//==============================================================================
/** "fieldRate": one lap of the FX field's moving point. */
inline constexpr std::array<const char*, 8> fieldRateTexts { "Off", "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };

/** "fieldShape": the path the point moves along. */
inline constexpr std::array<const char*, 9> fieldShapeTexts { "Circle", "Figure 8", "Square", "Triangle", "Line", "Star", "Rose", "Heart", "Spiral" };

/** The lens motion shapes ("...MoShape"); the first switches motion off. */
enum class MotionShape { off, sine, triangle, rise, fall, square, stepsUp, stepsDown, zigzag, random };
inline constexpr std::array<const char*, 10> motionShapeTexts { "Off", "Sin", "Tri", "Rise", "Fall", "Sqr", "St+", "St-", "Zig", "Rnd" };

/** The lens motion rates ("...MoRate"). */
inline constexpr std::array<const char*, 9> motionRateTexts { "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };

//==============================================================================
/** "bandsMode": how the loop is split into bands. */
enum class BandsMode { freq, sound };
inline constexpr std::array<const char*, 2> bandsModeTexts { "Freq", "Sound" };

/** "bandsCount". */
enum class BandsCount { four, six, eight };
inline constexpr std::array<const char*, 3> bandsCountTexts { "4", "6", "8" };

constexpr int bandCountFor (BandsCount count) noexcept
{
    switch (count)
    {
        case BandsCount::four:  return 4;
        case BandsCount::six:   return 6;
        case BandsCount::eight: return 8;
    }

    return 4;
}

//==============================================================================
/** "tuneMode": how the tuner brings notes into the key. */
enum class TuneMode { pull, snap, filter };
inline constexpr std::array<const char*, 3> tuneModeTexts { "Pull", "Snap", "Filter" };

/** "flickerRate" and "trailsTime": the lenses' note values. */
inline constexpr std::array<const char*, 6> flickerRateTexts { "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32" };
inline constexpr std::array<const char*, 6> trailsTimeTexts { "1/16", "1/8", "1/8.", "1/4", "1/4.", "1/2" };

/** "midiMode": what MIDI keys do. */
enum class MidiMode { chord, slices };
inline constexpr std::array<const char*, 2> midiModeTexts { "Chord", "Slices" };
} // namespace dravo
