#pragma once

#include "loop/Loop.h"
#include "loop/LoopLoader.h"
#include "loop/StutterPlan.h"

#include <cstdint>
#include <map>
#include <vector>

namespace dravo
{
/** One source slice: a range of a loop's audio, in samples. */
struct SourceSlice
{
    std::int32_t start = 0;
    std::int32_t length = 0;
};

/** Everything that says how the slices of a loop are played, indexed by source slice
    (order holds source indices in play order). Missing per-slice entries count as 0. */
struct ArrangementPlan
{
    std::vector<SourceSlice> slices;
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> marks;   // 0 plain, 1 reversed, 2 muted
    std::vector<float> pitches;        // semitones
    std::vector<float> levels;         // dB
    std::vector<StutterSettings> stutters;
};

/** Renders an arranged loop: the slices in play order, each cut into its stutter segments,
    reversed, pitched by resampling and levelled, with short fades wherever the audio
    jumps. Plain neighbours from the source, played whole, join untouched, so an unedited
    forward arrangement reproduces its loop sample for sample.

    The result is a new loop with the slice table filled and its hits found afresh by the
    analyser; the rest of the analysis is the input loop's. One renderer keeps its
    resampling kernels, so several renders reuse them; it is not shared between threads.
*/
class ArrangedLoopRenderer
{
public:
    explicit ArrangedLoopRenderer (LoopAnalyser analyser = analyseNothingHeard);

    Loop::Ptr render (const Loop& loop, const ArrangementPlan& plan);

    static constexpr double pitchLimit = 24.0;
    static constexpr double levelLowest = -60.0, levelHighest = 12.0;

private:
    const std::vector<float>& kernelFor (float semitones);

    LoopAnalyser analyser;
    std::map<float, std::vector<float>> kernels;
};

/** One render with a fresh renderer. */
Loop::Ptr renderArrangement (const Loop& loop, const ArrangementPlan& plan,
                             const LoopAnalyser& analyser = analyseNothingHeard);
} // namespace dravo
