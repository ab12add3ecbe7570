// The editor's painting costs: the soft shadow of the largest panel and of a chip drawn for
// the first time (built and blurred) against the same shadow from the cache, and one knob
// painted whole.
// Every ratio is measured in one run, so both sides see the same machine state. A cached
// shadow still blends its whole image; the reference for that floor is a plain fill of the
// same area in the same colour.

#include "core/DravoProcessor.h"
#include "ui/frame/Knob.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/ShadowCache.h"
#include "ui/frame/ThemeDrawing.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

/** Times one shadow draw, cache emptied first or not. */
double timeShadow (juce::Graphics& g, const juce::Path& shape, int radius, bool first)
{
    if (first)
        dravo::ShadowCache::shared().clear();

    const auto start = Clock::now();
    dravo::theme::drawShadow (g, shape, juce::Colour (0x1c664c9e), radius, { 0, 6 });
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

/** A rounded rectangle's first shadow against ten cached draws of it and ten plain fills of
    the shadow image's area. */
void shadowFirstAgainstCached (benchmark::State& state, juce::Rectangle<float> area, float corner, int radius)
{
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);
    const auto imageArea = area.getSmallestIntegerContainer().expanded (radius + 1).translated (0, 6);

    juce::Image canvas (juce::Image::ARGB, imageArea.getRight() + 10, imageArea.getBottom() + 10, true);
    juce::Graphics g (canvas);
    double firstUs = 0.0, cachedUs = 0.0, fillUs = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        firstUs += timeShadow (g, shape, radius, true);

        for (int i = 0; i < 10; ++i)
        {
            cachedUs += timeShadow (g, shape, radius, false) / 10.0;

            const auto start = Clock::now();
            g.setColour (juce::Colour (0x1c664c9e));
            g.fillRect (imageArea);
            fillUs += std::chrono::duration<double, std::micro> (Clock::now() - start).count() / 10.0;
        }

        ++runs;
    }

    state.counters["first_us"] = firstUs / runs;
    state.counters["cached_us"] = cachedUs / runs;
    state.counters["fill_us"] = fillUs / runs;
    state.counters["first_over_cached"] = firstUs / cachedUs;
    state.counters["cached_over_fill"] = cachedUs / fillUs;
    dravo::ShadowCache::shared().clear();
}

/** The player panel, the largest shadow of the editor. */
void Theme_Shadow912x308_FirstAgainstCached (benchmark::State& state)
{
    shadowFirstAgainstCached (state, { 34.0f, 68.0f, 912.0f, 308.0f }, 18.0f, 30);
}

/** A chip, the most frequent one. */
void Theme_ShadowChip_FirstAgainstCached (benchmark::State& state)
{
    shadowFirstAgainstCached (state, { 20.0f, 20.0f, 80.0f, 22.0f }, 11.0f, 4);
}

/** A stacked 76 px knob with its caption and value, as the editor paints it on a repaint:
    the knob face from the look-and-feel with its shadow from the cache. */
void Theme_KnobPaint (benchmark::State& state)
{
    DravoProcessor processor (true);
    processor.setParameterById ("mix", 0.65f);

    dravo::theme::LookAndFeel lookAndFeel;
    dravo::Knob knob (processor.getHostParameters(), dravo::ParamId::mix, juce::Colour (0xff7b5cf5), false);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setBounds (0, 0, 80, 108);

    juce::Image canvas (juce::Image::ARGB, 80, 108, true);
    double fillUs = 0.0, knobUs = 0.0;

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        auto start = Clock::now();
        g.fillAll (juce::Colour (0xfffbf8f4));   // the reference: the background under the knob
        fillUs += std::chrono::duration<double, std::micro> (Clock::now() - start).count();

        start = Clock::now();
        knob.paintEntireComponent (g, false);
        knobUs += std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    }

    state.counters["knob_us"] = knobUs / (double) state.iterations();
    state.counters["knob_over_fill"] = knobUs / fillUs;
    knob.setLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (Theme_Shadow912x308_FirstAgainstCached)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (Theme_ShadowChip_FirstAgainstCached)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (Theme_KnobPaint)->Unit (benchmark::kMicrosecond);
