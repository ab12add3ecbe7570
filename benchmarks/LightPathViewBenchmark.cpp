// The lens strip's costs on the editor tick while the sound plays with all seven tiles lit and
// moving (every tile repaints on every tick then): its refresh, and its paint as the repaint
// it asks for would draw it. Both as ratios measured in the same run: the paint to a plain
// fill of the strip's area in the window's paper colour (the floor of any paint there), the
// refresh to that paint.

#include "core/DravoProcessor.h"
#include "support/TestLoop.h"
#include "ui/panels/LensMotionIds.h"
#include "ui/panels/LightPathView.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

/** A processor playing a loop with every lens and BLOOM on and moving. */
struct PlayingProcessor
{
    PlayingProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.installLoop (dravo::test::TestLoop (48000.0).samples (96000).sine (0.03, 0.4f).withFileAudio().build(),
                               false);

        for (const auto& lens : dravo::LightPathView::makeLensTable())
        {
            const auto motion = dravo::lensMotionIds (lens.motionIndex);
            processor.setParameterById (lens.knobs.front().id, 0.6f);
            processor.setParameterById (dravo::rowOf (motion.shape).id, 1.0f);
            processor.setParameterById (dravo::rowOf (motion.depth).id, 0.7f);
        }

        processor.setPreviewPlaying (true);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** The next editor tick's song position: 33 ms on at 120 BPM. */
    void tick() { processor.currentBeat.store (processor.currentBeat.load() + 0.066); }

    DravoProcessor processor { true };
};

void LightPathView_TickWhilePlaying (benchmark::State& state)
{
    PlayingProcessor playing;
    dravo::LightPathView strip (playing.processor);
    strip.setSize (568, 156);

    if (! playing.processor.isSounding())
    {
        state.SkipWithError ("the processor does not play");
        return;
    }

    juce::Image canvas (juce::Image::ARGB, 568, 156, true);
    {
        juce::Graphics g (canvas);
        strip.paintEntireComponent (g, false);   // the first paint builds the lamps' glows
    }

    double refreshUs = 0.0, paintUs = 0.0, fillUs = 0.0;

    for (auto _ : state)
    {
        playing.tick();

        auto start = Clock::now();
        strip.refresh();
        refreshUs += microsecondsSince (start);

        juce::Graphics g (canvas);
        start = Clock::now();
        g.fillAll (juce::Colour (0xfffbf8f4));
        fillUs += microsecondsSince (start);

        start = Clock::now();
        strip.paintEntireComponent (g, false);
        paintUs += microsecondsSince (start);
    }

    const auto runs = (double) state.iterations();
    state.counters["refresh_us"] = refreshUs / runs;
    state.counters["paint_us"] = paintUs / runs;
    state.counters["fill_us"] = fillUs / runs;
    state.counters["refresh_over_paint"] = refreshUs / paintUs;
    state.counters["paint_over_fill"] = paintUs / fillUs;
}
} // namespace

BENCHMARK (LightPathView_TickWhilePlaying)->Unit (benchmark::kMicrosecond);
