// The loop view's cards: a 60-item card menu filled, laid out and painted, as every opening of
// a long menu does; and the key card painted whole with all twelve keys glowing, as its
// keyboard repaints while the loop plays. Each as a ratio to copying an ARGB image of the
// painted size, measured in the same run. Shadows come from the warm cache, as on screen.

#include "core/DravoProcessor.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/loopview/CardMenu.h"
#include "ui/panels/KeyCard.h"

#include "ImageCopy.h"

#include <benchmark/benchmark.h>

namespace
{
using dravo::bench::Clock;
using dravo::bench::microsecondsSince;
using dravo::bench::report;
using dravo::bench::timePaint;

/** 60 items: captions, 33 rows (one ticked, one disabled), a separator, two notes, a
    20-segment group in 5 columns and the number field. */
void fillLongMenu (dravo::CardMenu& menu)
{
    menu.clear();
    menu.addHeader ("Tempo");

    for (int i = 0; i < 33; ++i)
        menu.addItem (100 + i, juce::String (60 + 4 * i) + " BPM, " + juce::String (1 + i % 4) + " bars", i == 3, i != 7);

    menu.addSeparator();
    menu.addNote ("Read from the file's name.");
    menu.addNote ("Type a tempo, or tap it in time with the loop to set another one.");
    menu.addHeader ("Slices");

    std::vector<dravo::CardMenu::Choice> choices;
    for (int i = 0; i < 20; ++i)
        choices.push_back ({ 200 + i, juce::String (i + 1) });
    menu.addSegments (choices, 205, 5);

    menu.addHeader ("Type or tap");
    menu.addNumberField ("120", "BPM", "TAP", [] (double) {}, [] {});
}

void CardMenu_FillLayOutAndPaint (benchmark::State& state)
{
    dravo::theme::LookAndFeel lookAndFeel;
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    parent.setSize (600, 1400);

    dravo::CardMenu menu;
    fillLongMenu (menu);
    jassert (menu.getItems().size() == 60);
    menu.showAt (parent, { 40, 10, 80, 24 }, {});

    juce::Image canvas (juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true);
    dravo::bench::ImageCopy reference (parent.getWidth(), parent.getHeight());
    timePaint (menu, canvas);   // warms the shadow cache

    double menuUs = 0.0, copyUs = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        fillLongMenu (menu);
        const auto card = menu.getCard();
        benchmark::DoNotOptimize (menu.layoutItems (card.getX(), card.getY(), menu.cardWidth()));
        menuUs += microsecondsSince (start) + timePaint (menu, canvas);
        copyUs += reference.time();
    }

    report (state, "menu", menuUs, copyUs);
    parent.setLookAndFeel (nullptr);
}

void KeyCard_PaintAllKeysGlowing (benchmark::State& state)
{
    DravoProcessor processor (true);
    processor.setKeyMask (0xfff);   // every key one of the notes, so every key glows

    juce::Component parent;
    parent.setSize (500, 500);
    dravo::KeyCard card (processor);
    card.open (parent, { 40, 10, 60, 20 });

    std::array<float, 12> levels {};
    for (size_t n = 0; n < levels.size(); ++n)
        levels[n] = 0.3f + 0.7f * (float) n / 11.0f;
    card.setHeardLevels (levels);

    juce::Image canvas (juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true);
    dravo::bench::ImageCopy reference (parent.getWidth(), parent.getHeight());
    timePaint (card, canvas);

    dravo::bench::measurePaints (state, "key_card", card, canvas, reference);
}
} // namespace

BENCHMARK (CardMenu_FillLayOutAndPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (KeyCard_PaintAllKeysGlowing)->Unit (benchmark::kMicrosecond);
