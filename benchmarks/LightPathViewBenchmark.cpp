// The lens strip's costs on the editor tick while the sound plays with all seven tiles lit and
// moving (every tile repaints on every tick then): its refresh, and its paint as the repaint
// it asks for would draw it. Both as ratios measured in the same run: the paint to a plain
// fill of the strip's area in the window's paper colour (the floor of any paint there), the
// refresh to that paint.

#include "PanelTick.h"

#include <benchmark/benchmark.h>

namespace
{
void LightPathView_TickWhilePlaying (benchmark::State& state)
{
    dravo::bench::PlayingProcessor playing;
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

    dravo::bench::TickTimes times;

    for (auto _ : state)
    {
        playing.tick();
        times.measure (strip, canvas, juce::Colour (0xfffbf8f4), [&] { strip.refresh(); });
    }

    times.report (state);
}
} // namespace

BENCHMARK (LightPathView_TickWhilePlaying)->Unit (benchmark::kMicrosecond);
