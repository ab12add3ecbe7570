#include "loop/AnalysisFixtures.h"
#include "loop/HitCorpus.h"
#include "loop/LoopAnalyser.h"
#include "loop/NoteFlux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double rate = 48000.0;

NoteFlux fluxOf (const juce::AudioBuffer<float>& audio)
{
    const auto mono = mixToMono (audio);
    return NoteFlux (mono.getReadPointer (0), mono.getNumSamples(), rate);
}

/** The largest of measure (k) over the frames within reach of loop sample at (or, with
    away, over every frame farther than reach from each of them). */
float largestNear (const NoteFlux& notes, const std::vector<int>& at, int reach, const std::function<float (int)>& measure,
                   bool away = false)
{
    float largest = 0.0f;
    const auto count = notes.frameCount();

    for (int k = 0; k < count; ++k)
    {
        const auto near = std::any_of (at.begin(), at.end(), [&] (int s)
                                       {
                                           const auto d = std::abs (k - (int) std::lround ((double) s / notes.hop())) % count;
                                           return std::min (d, count - d) <= reach;
                                       });

        if (near != away)
            largest = std::max (largest, measure (k));
    }

    return largest;
}
} // namespace

TEST (NoteFluxScratch, Numbers)
{
    const auto pad = crossfadePad (rate, { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } }, 2.0, 0.3);
    const auto notes = fluxOf (pad.audio);
    const auto lasting = [&] (int k) { return notes.lastingGain (k); };
    const auto clear = [&] (int k) { return notes.clearFluxAt (k); };
    for (auto c : pad.onsets) std::cout << "pad change " << c << " lasting " << largestNear (notes, { c }, 1, lasting) << " clear " << largestNear (notes, { c }, 1, clear) << "\n";
    std::cout << "pad away lasting " << largestNear (notes, pad.onsets, 5, lasting, true) << " clear " << largestNear (notes, pad.onsets, 5, clear, true) << "\n";

    const auto saw = crossfadePad (rate, { { 57, 60, 64, 69 }, { 57, 60, 64, 69 } }, 2.0, 0.3, true);
    const auto sawNotes = fluxOf (saw.audio);
    std::cout << "saw lasting " << largestNear (sawNotes, {}, 0, [&] (int k) { return sawNotes.lastingGain (k); }, true) << " clear " << largestNear (sawNotes, {}, 0, [&] (int k) { return sawNotes.clearFluxAt (k); }, true) << "\n";

    for (const auto cents : { 30.0, 50.0, 70.0, 80.0 })
    {
        juce::AudioBuffer<float> v (2, 4 * (int) rate);
        v.clear();
        addVibratoNote (v, rate, noteHz (76), 0.1f, cents, 6.0);
        const auto vn = fluxOf (v);
        std::cout << "vibrato " << cents << " lasting " << largestNear (vn, {}, 0, [&] (int k) { return vn.lastingGain (k); }, true) << " clear " << largestNear (vn, {}, 0, [&] (int k) { return vn.clearFluxAt (k); }, true) << "\n";
    }

    // a loud pluck and a quiet one a sixteenth later, another pitch
    juce::AudioBuffer<float> p (2, 2 * (int) rate);
    p.clear();
    addNote (p, rate, 0, 24000, noteHz (57), 0.3f, 0.002, 0.15, 8);
    addNote (p, rate, 6000, 24000, noteHz (64), 0.06f, 0.002, 0.15, 8);
    const auto pn = fluxOf (p);
    std::cout << "quiet pluck clear " << largestNear (pn, { 6000 }, 1, [&] (int k) { return pn.clearFluxAt (k); }) << "\n";

    // a sound cut short
    juce::AudioBuffer<float> cut (2, 2 * (int) rate);
    cut.clear();
    addHit (cut, rate, 0, Timbre::pluck, 0.3f);
    const auto cn = fluxOf (cut);
    std::cout << "cut clear " << largestNear (cn, { 19200 }, 2, [&] (int k) { return cn.clearFluxAt (k); }) << " lasting " << largestNear (cn, { 19200 }, 2, [&] (int k) { return cn.lastingGain (k); }) << "\n";
}
