// The editor window's costs: building it (what a host waits for when it opens the window) and
// painting it whole into an image at the design size and at 1.5 times that, each as a ratio
// to copying one 960 x 780 ARGB image, measured in the same run.

#include "ui/frame/DravoEditor.h"
#include "ui/frame/ShadowCache.h"

#include "ImageCopy.h"

#include <benchmark/benchmark.h>

namespace
{
using dravo::bench::Clock;
using dravo::bench::microsecondsSince;
using dravo::bench::report;
using dravo::bench::timePaint;

/** The reference: one 960 x 780 ARGB image copied. */
struct ImageCopy : dravo::bench::ImageCopy
{
    ImageCopy() : dravo::bench::ImageCopy (960, 780) {}
};

void Editor_Construction (benchmark::State& state)
{
    DravoProcessor processor (true);
    ImageCopy reference;
    double buildUs = 0.0, copyUs = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        {
            DravoEditor editor (processor);
            benchmark::DoNotOptimize (&editor);
        }
        buildUs += microsecondsSince (start);
        copyUs += reference.time();
    }

    report (state, "build_and_close", buildUs, copyUs);
}

/** The whole window painted as a host's repaint would, the background and shadows cached. */
void Editor_Paint (benchmark::State& state)
{
    const auto width = (int) state.range (0);
    const auto height = width * 780 / 960;

    DravoProcessor processor (true);
    DravoEditor editor (processor);
    editor.setSize (width, height);
    ImageCopy reference;

    juce::Image canvas (juce::Image::ARGB, width, height, true);
    timePaint (editor, canvas);   // the first paint builds the caches

    dravo::bench::measurePaints (state, "paint", editor, canvas, reference);
}
} // namespace

BENCHMARK (Editor_Construction)->Unit (benchmark::kMillisecond);
BENCHMARK (Editor_Paint)->Arg (960)->Arg (1440)->Unit (benchmark::kMillisecond);
