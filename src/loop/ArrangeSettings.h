#pragma once

#include "loop/StutterLists.h"
#include "loop/StutterSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Everything one arranged loop is built from, gathered in one step: the slicing, the
    direction and the slice edits, the stutter knobs and the bands settings.

    Two records compare equal only when every field is exactly equal (a NaN never is), so
    an arrangement is rebuilt whenever anything it depends on changed and never otherwise.
*/
struct ArrangeSettings
{
    static constexpr int maxBands = 8;

    std::int32_t sliceCode = 0;    // 0 not sliced, N equal slices, -1 at hits, -2 by hand
    std::int32_t direction = 0;    // 0 Forward, 1 Reverse, 2 Bounce, 3 Random, 4 Stop
    std::int32_t seed = 0;         // the random seed for Random, else 0
    juce::String marks, order, pitch, level;
    std::vector<double> handCuts;  // only when slicing by hand
    double cropStart = 0.0, cropEnd = 1.0;
    double flagStart = 0.0, flagEnd = 1.0;
    float stutterLoop = 0.0f, stutterPos = 0.0f, stutterRamp = 0.0f;
    std::int32_t stutterPost = 1;
    std::int32_t bandsMode = -1;   // -1 off, 0 Freq, 1 Sound
    std::int32_t bandCount = 0;    // 0 off, else 4, 6 or 8
    std::int32_t bandsSeed = 1;    // Sound mode only; 0 in Freq mode
    std::array<float, maxBands> bandLevels {};
    std::array<std::int32_t, maxBands> bandShifts {};
    StutterLists lists;            // chopOff, loop, pos, ramp, fieldX, fieldY

    StutterSettings knobs() const noexcept { return { stutterLoop, stutterPos, stutterRamp }; }

    /** The stutter of a source slice: the knobs with the slice's own overrides. */
    StutterSettings sliceStutter (int slice) const;

    bool operator== (const ArrangeSettings& other) const;
    bool operator!= (const ArrangeSettings& other) const { return ! operator== (other); }
};
} // namespace dravo
