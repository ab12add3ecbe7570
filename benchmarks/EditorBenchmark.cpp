// The editor window's costs: building it (what a host waits for when it opens the window) and
// painting it whole into an image at the design size and at 1.5 times that, each as a ratio
// to copying one 960 x 780 ARGB image, measured in the same run.

#include "ui/frame/DravoEditor.h"
#include "ui/frame/ShadowCache.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

/** Per run: the time measured and the reference's, and their ratio. */
void report (benchmark::State& state, const std::string& what, double measuredUs, double copyUs)
{
    const auto runs = (double) state.iterations();
    state.counters[what + "_us"] = measuredUs / runs;
    state.counters["image_copy_us"] = copyUs / runs;
    state.counters[what + "_over_copy"] = measuredUs / copyUs;
}

/** The reference: one 960 x 780 ARGB image copied, pixel data and all. */
struct ImageCopy
{
    ImageCopy()
    {
        juce::Graphics g (source);
        g.fillAll (juce::Colour (0xfffbf8f4));
    }

    double time()
    {
        const auto start = Clock::now();
        auto copy = source.createCopy();
        benchmark::DoNotOptimize (copy.getPixelData());
        return microsecondsSince (start);
    }

    juce::Image source { juce::Image::ARGB, 960, 780, true };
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
    {
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, false);   // the first paint builds the caches
    }

    double paintUs = 0.0, copyUs = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        {
            juce::Graphics g (canvas);
            editor.paintEntireComponent (g, false);
        }
        paintUs += microsecondsSince (start);
        copyUs += reference.time();
    }

    report (state, "paint", paintUs, copyUs);
}
} // namespace

BENCHMARK (Editor_Construction)->Unit (benchmark::kMillisecond);
BENCHMARK (Editor_Paint)->Arg (960)->Arg (1440)->Unit (benchmark::kMillisecond);
