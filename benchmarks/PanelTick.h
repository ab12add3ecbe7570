#pragma once

#include "core/DravoProcessor.h"
#include "ImageCopy.h"
#include "support/ProcessorTestSeam.h"
#include "support/TestLoop.h"
#include "ui/panels/LensMotionIds.h"
#include "ui/panels/LightPathView.h"

#include <benchmark/benchmark.h>

#include <chrono>

// What the lens panels' benchmarks share: a processor that plays with every lens moving, and
// the timing of a panel's editor tick.
namespace dravo::bench
{
/** A processor playing a loop with every lens and BLOOM on and moving. */
struct PlayingProcessor
{
    PlayingProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.installLoop (test::TestLoop (48000.0).samples (96000).sine (0.03, 0.4f).withFileAudio().build(), false);

        for (const auto& lens : LightPathView::makeLensTable())
        {
            const auto motion = lensMotionIds (lens.motionIndex);
            processor.setParameterById (lens.knobs.front().id, 0.6f);
            processor.setParameterById (rowOf (motion.shape).id, 1.0f);
            processor.setParameterById (rowOf (motion.depth).id, 0.7f);
        }

        processor.setPreviewPlaying (true);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** The next editor tick's song position: 33 ms on at 120 BPM. */
    void tick() { DravoProcessor::TestSeam::setCurrentBeat (processor, processor.getCurrentBeat() + 0.066); }

    DravoProcessor processor { true };
};

/** One panel's editor ticks, summed: its refresh, a plain fill of its area (the floor of any
    paint there) and its paint as the repaint it asks for would draw it. */
struct TickTimes
{
    template <typename Refresh>
    void measure (juce::Component& panel, juce::Image& canvas, juce::Colour background, Refresh&& refresh)
    {
        auto start = Clock::now();
        refresh();
        refreshUs += microsecondsSince (start);

        juce::Graphics g (canvas);
        start = Clock::now();
        g.fillAll (background);
        fillUs += microsecondsSince (start);

        start = Clock::now();
        panel.paintEntireComponent (g, false);
        paintUs += microsecondsSince (start);
    }

    /** Per tick, and the ratios: refresh to paint, paint to fill. */
    void report (benchmark::State& state) const
    {
        const auto runs = (double) state.iterations();
        state.counters["refresh_us"] = refreshUs / runs;
        state.counters["paint_us"] = paintUs / runs;
        state.counters["fill_us"] = fillUs / runs;
        state.counters["refresh_over_paint"] = refreshUs / paintUs;
        state.counters["paint_over_fill"] = paintUs / fillUs;
    }

    double refreshUs = 0.0, fillUs = 0.0, paintUs = 0.0;
};
} // namespace dravo::bench
