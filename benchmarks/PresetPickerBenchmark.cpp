// Opening the preset picker with the 67 factory presets and 500 user preset files, and one paint
// of the opened card, as ratios measured in the same run: the opening (which lays out the files
// last listed and asks for a fresh listing off the message thread) to one listing of the folder,
// which the opening no longer waits for; the paint to a plain fill of the card's area in white,
// the floor of any paint there.

#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "core/PresetFile.h"
#include "ui/frame/PresetPicker.h"

#include "loop/LoopFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

void PresetPicker_OpenAndPaint_500UserFiles (benchmark::State& state)
{
    dravo::test::TempFolder music;
    dravo::Platform::setMusicFolderOverride (music.folder);

    {
        DravoProcessor processor { true };
        const auto folder = processor.getPresetsFolder();
        folder.createDirectory();

        for (int i = 0; i < 500; ++i)
            folder.getChildFile ("Preset " + juce::String (i) + dravo::PresetFile::extension).create();

        juce::Component window;
        window.setSize (960, 780);
        dravo::PresetPicker picker (processor);
        const juce::Rectangle<float> presetBox { 307.52f, 17.0f, 272.0f, 34.0f };
        juce::Image canvas (juce::Image::ARGB, 960, 780, true);

        // The card shows the files as last listed: one listing first.
        processor.requestUserPresetFiles();

        for (int tries = 0; tries < 20000 && processor.getKnownUserPresetFiles().files.size() != 500; ++tries)
            juce::Thread::sleep (1);

        if (processor.getUserPresetFiles().size() != 500 || processor.getKnownUserPresetFiles().files.size() != 500)
        {
            state.SkipWithError ("the presets folder does not list 500 files");
            dravo::Platform::clearMusicFolderOverride();
            return;
        }

        double openUs = 0.0, listUs = 0.0, paintUs = 0.0, fillUs = 0.0;

        for (auto _ : state)
        {
            auto start = Clock::now();
            benchmark::DoNotOptimize (processor.getUserPresetFiles());
            listUs += microsecondsSince (start);

            start = Clock::now();
            picker.open (window, presetBox, 67 + 250);   // a user file: its list scrolls to it
            openUs += microsecondsSince (start);

            juce::Graphics g (canvas);
            start = Clock::now();
            g.setColour (juce::Colours::white);
            g.fillRect (picker.getCard());
            fillUs += microsecondsSince (start);

            start = Clock::now();
            picker.paintEntireComponent (g, false);
            paintUs += microsecondsSince (start);
        }

        const auto runs = (double) state.iterations();
        state.counters["open_us"] = openUs / runs;
        state.counters["list_us"] = listUs / runs;
        state.counters["paint_us"] = paintUs / runs;
        state.counters["fill_us"] = fillUs / runs;
        state.counters["open_over_list"] = openUs / listUs;
        state.counters["paint_over_fill"] = paintUs / fillUs;
    }

    dravo::Platform::clearMusicFolderOverride();
}
} // namespace

BENCHMARK (PresetPicker_OpenAndPaint_500UserFiles)->Unit (benchmark::kMicrosecond);
