#include "ui/frame/DravoEditor.h"
#include "ui/frame/Popover.h"

#include "base/Platform.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"
#include "playback/PrintRunner.h"
#include "support/AllocationCounter.h"
#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/ProcessorWithLoop.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

namespace
{
using namespace dravo;

/** Bytes the C heap holds in use. Under AddressSanitizer the heap is the sanitizer's own, which
    this does not see; its leak checker watches instead. */
#if defined (__SANITIZE_ADDRESS__)
constexpr bool heapIsVisible = false;
#else
constexpr bool heapIsVisible = true;
#endif

/** glibc keeps up to seven freed chunks of each small size (to 1 KB) in a cache of the thread's,
    which counts as in use: how full it is depends on what was freed last. Filling every size
    first makes two readings comparable. */
void fillThreadHeapCache()
{
    std::array<void*, 7> chunks {};

    for (std::size_t size = 16; size <= 1024; size += 16)
    {
        for (auto& chunk : chunks)
            chunk = std::malloc (size);

        for (auto* chunk : chunks)
            std::free (chunk);
    }
}

std::size_t heapInUse()
{
    fillThreadHeapCache();
    return mallinfo2().uordblks;
}

/** Runs the message loop until the editor's timer has ticked the given number of times more. */
bool runTicks (const DravoEditor& editor, int ticks)
{
    const auto from = editor.getTicks();
    return test::pumpMessagesUntil ([&] { return editor.getTicks() >= from + ticks; });
}

/** A loop file of one second, named as given. */
juce::File writeLoopFile (const test::TempFolder& folder, const juce::String& name)
{
    const auto file = folder.file (name + ".wav");
    juce::WavAudioFormat wav;
    EXPECT_TRUE (test::writeAudioFile (wav, file, test::makeSine (2, 48000, 48000.0, 330.0, 0.3f), 48000.0, 16));
    return file;
}

/** A card of a panel: as the panels hold theirs. */
struct PanelWithCard : juce::Component
{
    struct Card : Popover
    {
        int itemAt (juce::Point<float>) override { return -1; }
        void itemClicked (int) override {}
        void paintContent (juce::Graphics&) override {}
    } card;
};
} // namespace

//==============================================================================
TEST (EditorLifecycle, OpensAndClosesAHundredTimes)
{
    test::ProcessorWithLoop fixture;
    fixture.installDrumLoop();

    // A leaked editor keeps about 70 KB, 7 MB over the hundred; what a loaded machine's window
    // system and timers leave in flight stays below a megabyte.
    constexpr long slack = 1024 * 1024;

    /** The heap in use once the message loop has done what it defers (the window system frees
        some things only after the server answers). */
    const auto settledHeap = []
    {
        EXPECT_TRUE (test::DesktopHost::settle());
        return (long) heapInUse();
    };

    /** The bytes the heap grew by over 100 runs, after a few that fill the framework's caches
        (glyphs, shadows, the window system's own). A leak grows the heap in every hundred; work
        a loaded machine still had in flight when one was measured does not come back, so the
        least of up to three hundreds counts. */
    const auto growthOverAHundred = [&] (const std::function<void()>& run)
    {
        if (! heapIsVisible)
        {
            for (int i = 0; i < 100; ++i)
                run();

            return 0L;
        }

        for (int i = 0; i < 3; ++i)
            run();

        auto least = std::numeric_limits<long>::max();

        for (int attempt = 0; attempt < 3 && least >= slack; ++attempt)
        {
            const auto before = settledHeap();

            for (int i = 0; i < 100; ++i)
                run();

            least = std::min (least, settledHeap() - before);
        }

        return least;
    };

    /** A window for the component: mostly closed at once, with its first paint and hand-back
        still to come; every tenth time shown and painted first. */
    int opened = 0;
    const auto inAWindow = [&opened] (juce::Component& content)
    {
        content.setSize (960, 780);
        test::DesktopHost window (content);

        if (++opened % 10 == 0)
            test::pumpPendingMessages();
    };

    const auto openAndClose = [&] (bool withWindow)
    {
        auto editor = std::make_unique<DravoEditor> (fixture.processor);

        if (withWindow)
            inAWindow (*editor);

        // As a host's message loop would: the framework's messages to the editor get delivered.
        editor.reset();
        test::pumpPendingMessages();
    };

    const auto desktopWindows = juce::Desktop::getInstance().getNumComponents();
    EXPECT_LT (growthOverAHundred ([&] { openAndClose (false); }), slack);

    if (test::DesktopHost::hasDisplay())
    {
        // Every window costs the window system a little that it keeps: the reference is a
        // plain window of the same size, opened and closed the same way.
        const auto plainWindows = ! heapIsVisible ? 0L : growthOverAHundred ([&]
        {
            juce::Component plain;
            inAWindow (plain);
            test::pumpPendingMessages();
        });

        EXPECT_LT (growthOverAHundred ([&] { openAndClose (true); }), plainWindows + slack);
    }

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);

    // The processor goes on as if nothing happened.
    EXPECT_NE (fixture.processor.getArrangedLoop(), nullptr);
}

TEST (EditorLifecycle, ClosedWhileALoadRunsTheNextEditorFindsTheLoop)
{
    test::ProcessorWithLoop fixture;
    test::TempFolder folder;
    const auto file = writeLoopFile (folder, "Late arrival");

    auto editor = std::make_unique<DravoEditor> (fixture.processor);
    editor->filesDropped ({ file.getFullPathName() }, 100, 100);
    editor.reset();

    EXPECT_TRUE (test::pumpMessagesUntil ([&]
    {
        const auto loop = fixture.processor.getLoop();
        return loop != nullptr && loop->name == "Late arrival" && ! fixture.processor.hasPendingJobs();
    }, 20000));

    // The new editor's ticks run the processor's duties too.
    editor = std::make_unique<DravoEditor> (fixture.processor);
    ASSERT_TRUE (runTicks (*editor, DravoProcessor::editorTicksPerDuty + 1));
    EXPECT_EQ (fixture.processor.getStatusText(), "");
}

TEST (EditorLifecycle, ClosedWhileAnExportRunsTheExportFinishes)
{
    test::TempFolder music;
    Platform::setMusicFolderOverride (music.folder);

    {
        DravoProcessor live (false);
        live.prepareToPlay (48000.0, 512);
        auto loop = buildLoop (test::makeSine (2, 48000, 48000.0, 440.0, 0.3f), 48000.0, 48000.0, 120.0, "Beat",
                               TempoHint::fromTempo (120.0, 2.0, TempoSource::Tags), false);
        live.installLoop (loop, true);
        auto& runner = *live.getPrintRunner();

        auto editor = std::make_unique<DravoEditor> (live);
        ASSERT_TRUE (runner.start ({ 1, false }));
        editor.reset();

        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return runner.getState() != DravoProcessor::PrintRunner::running; }));
        EXPECT_EQ (runner.getState(), DravoProcessor::PrintRunner::written);

        editor = std::make_unique<DravoEditor> (live);
        EXPECT_TRUE (juce::File (runner.lastFile()).existsAsFile());
    }

    Platform::clearMusicFolderOverride();
}

TEST (EditorLifecycle, ClosedWithACardOpen)
{
    test::ProcessorWithLoop fixture;
    int dismissals = 0;

    for (const auto withWindow : { false, true })
    {
        if (withWindow && ! test::DesktopHost::hasDisplay())
            continue;

        auto editor = std::make_unique<DravoEditor> (fixture.processor);
        editor->setSize (960, 780);
        std::unique_ptr<test::DesktopHost> window;

        if (withWindow)
            window = std::make_unique<test::DesktopHost> (*editor);

        // One card belongs to a panel inside the editor, one lives on beyond it.
        auto panel = std::make_unique<PanelWithCard>();
        editor->getSurface().addAndMakeVisible (*panel);
        panel->setBounds (100, 100, 300, 200);
        panel->card.onDismiss = [&] { ++dismissals; };
        panel->card.attachTo (*panel, {});
        panel->card.setCard ({ 10, 10, 200, 100 });
        panel->card.show (true);

        PanelWithCard::Card outliving;
        outliving.attachTo (editor->getLoopView(), {});
        outliving.setCard ({ 10, 10, 200, 100 });
        outliving.show (true);
        EXPECT_TRUE (test::DesktopHost::settle());

        window.reset();
        editor.reset();
        panel.reset();
        EXPECT_EQ (outliving.getParentComponent(), nullptr);
    }

    EXPECT_EQ (dismissals, 0) << "closing the window is no dismissal";
}

// A plug-in host's own UI thread makes and deletes the editor holding the message manager's
// lock, while the framework's message thread is another (as its plug-in client does on Linux
// until the host hands it a run loop). The editor, its theme among it, keeps to that contract:
// in a debug build a broken one is reported, and the test command fails on the report.
TEST (EditorLifecycle, MadeAndDeletedOnAHostThreadThatHoldsTheMessageManagersLock)
{
    test::ProcessorWithLoop fixture;
    fixture.installDrumLoop();
    std::atomic<bool> done { false };
    int widths = 0;

    std::thread host ([&]
    {
        for (int i = 0; i < 3; ++i)
        {
            const juce::MessageManagerLock lock;
            auto editor = std::make_unique<DravoEditor> (fixture.processor);
            widths += editor->getWidth() > 0 ? 1 : 0;
            editor.reset();
        }

        done = true;
    });

    // This thread is the message thread: it lets each lock in and the editors' timers run between.
    if (! test::pumpMessagesUntil ([&] { return done.load(); }))
    {
        host.detach();
        FAIL() << "the host thread never got the lock";
    }

    host.join();
    EXPECT_EQ (widths, 3);

    // Afterwards the message thread opens one as usual: the theme passed on cleanly.
    DravoEditor editor (fixture.processor);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &editor.getLookAndFeel());
}

//==============================================================================
TEST (EditorAudio, TheCallbackStaysRealTimeWithTheEditorOpen)
{
    test::ProcessorWithLoop fixture;
    auto& processor = fixture.processor;
    fixture.installDrumLoop();
    processor.setParameterById ("stutterLoop", 0.5f);
    processor.setParameterById ("heatAmt", 0.4f);
    processor.setParameterById ("bloomAmt", 0.5f);
    processor.setParameterById ("fieldRate", 3.0f);
    processor.setSliceStutterText ("fieldX=20,80,50;fieldY=70,70,20");
    processor.setPreviewPlaying (true);

    auto editor = std::make_unique<DravoEditor> (processor);
    editor->setSize (960, 780);
    std::unique_ptr<test::DesktopHost> window;

    if (test::DesktopHost::hasDisplay())
        window = std::make_unique<test::DesktopHost> (*editor);

    ASSERT_TRUE (test::DesktopHost::settle());

    // A child of the editor on top of everything counts the window's paints.
    struct PaintCounter : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    } paintCounter;
    paintCounter.setInterceptsMouseClicks (false, false);
    editor->addAndMakeVisible (paintCounter);
    paintCounter.setBounds (editor->getLocalBounds());

    std::atomic<bool> done { false }, enough { false };
    std::size_t allocations = 1;
    int blocks = 0;

    {
        // The message thread holds the processor's lock all along: a callback that waited for
        // it would never finish.
        const juce::ScopedLock held (processor.getSettingsLock());

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, fixture.blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            const test::AllocationCounter counter;

            while (blocks < 40 || ! enough)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                ++blocks;
            }

            allocations = counter.count();
            done = true;
        });

        // The editor's timer ticks and the window repaints meanwhile, ten times each.
        const auto ticks = editor->getTicks();
        const auto finished = test::pumpMessagesUntil ([&]
        {
            editor->repaint();
            enough = editor->getTicks() >= ticks + 10 && (window == nullptr || paintCounter.paints >= 10);
            return done.load();
        }, 120000);

        EXPECT_TRUE (finished) << "the audio thread waited for a lock, or the editor stood still";

        if (! finished)
        {
            // Stopped here, unless it waits for the lock: then it may never end.
            enough = true;

            if (! test::pumpMessagesUntil ([&] { return done.load(); }))
            {
                audio.detach();
                return;
            }
        }

        audio.join();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GE (blocks, 40);
    EXPECT_TRUE (processor.isSounding());
}
