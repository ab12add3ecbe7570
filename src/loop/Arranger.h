#pragma once

#include "loop/ArrangeSettings.h"
#include "loop/ArrangedLoopRenderer.h"
#include "loop/Loop.h"

#include <functional>
#include <vector>

namespace dravo
{
/** Builds an arranged loop from a source loop and its arrange settings: crop, band mix,
    slicing, play flags, play order, per-slice marks, stutter, pitch and level, the render,
    and the POST rolls, FX-field points and slice-start fractions the playback and the loop
    view read.

    Whatever needs no change is shared, not copied: with nothing to do the result is the
    source loop itself. Runs on any thread but the audio thread; one Arranger is not shared
    between threads.
*/
class Arranger
{
public:
    /** The band step: given the uncropped source and the cropped loop, returns the loop to
        slice (the cropped one itself when it leaves it alone). */
    using BandsStep = std::function<Loop::Ptr (const Loop& source, Loop::Ptr cropped, const ArrangeSettings&)>;

    explicit Arranger (BandsStep bands = {}, LoopAnalyser analyser = analyseNothingHeard);

    /** None when there is no source. A loop made here records the source's serial and the
        crop it was cut with (cutSourceSerial, cutStart, cutEnd). */
    Loop::Ptr build (Loop::Ptr source, const ArrangeSettings& settings);

    /** The play order of the kept slices for a direction; Random makes four passes in which no
        slice follows itself. */
    static std::vector<std::int32_t> playOrder (const std::vector<std::int32_t>& kept, int direction, int seed);

    /** The base order of k slices: the order text when it is a permutation of 0 .. k - 1, else
        the identity. */
    static std::vector<std::int32_t> baseOrder (const juce::String& orderText, int k);

private:
    Loop::Ptr arrange (Loop::Ptr source, const ArrangeSettings& s);
    Loop::Ptr buildUnsliced (Loop::Ptr loop, const ArrangeSettings&, bool flagsOn, juce::int64 a, juce::int64 b,
                             bool loopIsShared);

    BandsStep bandsStep;
    ArrangedLoopRenderer renderer;
};
} // namespace dravo
