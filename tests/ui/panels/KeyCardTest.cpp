/*
 * Checks the card that shows and edits the musical key of a processor. Item numbers tie the tests
 * together: itemArea gives an item's rectangle, itemAt finds the item at a point and itemClicked
 * acts on it, so layout, clicks and painting can be checked apart. One test sends its input
 * through a desktop window; the others call the card directly. Loops with a chosen key, held
 * chords and a load kept waiting supply the state behind the texts. Clicks are followed through to
 * the note mask, the stored root and scale, and the parameters.
 */
#include "ui/panels/KeyCard.h"

#include "ui/frame/HintTable.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/Theme.h"
#include "ui/frame/ThemeDrawing.h"

#include "loop/LoopFixtures.h"
#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "support/TestLoop.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace
{
using namespace dravo;
using Rect = juce::Rectangle<float>;

// Bit n is the note n semitones above C. 0xab5 is 1010 1011 0101, which sets bits 0, 2, 4, 5, 7, 9
// and 11: C D E F G A B.
constexpr std::uint16_t whiteKeys = 0xab5;   // A minor, the notes a new processor starts with
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

const juce::Colour blackKeyIn { 0xff8e6bff };
const juce::Colour blackKeyOut { 0xff2a2536 };

/** What a loop's analysis says of its key. */
struct LoopKey
{
    // -1 means no key; 0 is C, so a test for a key must not treat 0 as none.
    int root = -1;
    bool minor = false;
    // The guess that is shown when root is -1: root -1 with heardRoot 9 and heardMinor reads "A
    // Minor?".
    int heardRoot = -1;
    bool heardMinor = false;
    bool fromName = false;
    float tuning = 0.0f;
};

::testing::AssertionResult near (Rect a, Rect b)
{
    // Cell widths such as 404 / 3 are not exact in float, so edges are compared within 0.01 px.
    const auto close = [] (float x, float y) { return std::abs (x - y) < 0.01f; };

    if (close (a.getX(), b.getX()) && close (a.getY(), b.getY()) && close (a.getWidth(), b.getWidth())
        && close (a.getHeight(), b.getHeight()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << a.toString() << " is not " << b.toString();
}

/** A card opened under a KEY chip at (40, 10, 60, 20) of a 500 x 500 parent: the card lies at
    (20, 36, 440, 440) and its rows start at x = 34. */
struct KeyCardTest : ::testing::Test
{
    KeyCardTest()
    {
        // A processor has to be prepared before processBlock runs; 512 is the block size that
        // play() uses.
        processor.prepareToPlay (48000.0, 512);
        parent.setSize (500, 500);
    }

    void open() { card.open (parent, chip); }

    void install (LoopKey key)
    {
        // 48000 samples at 48000 Hz last 1 s, which is 2 beats at 120 per minute. The key fields
        // are overwritten after the build, so the sine has no say in them.
        auto loop = test::TestLoop (48000.0).samples (48000).sine (0.03, 0.4f).tempo (120.0, 2.0).build();
        loop->analysis.keyRoot = key.root;
        loop->analysis.minor = key.minor;
        loop->analysis.heardKeyRoot = key.heardRoot;
        loop->analysis.heardMinor = key.heardMinor;
        loop->analysis.keyFromName = key.fromName;
        loop->analysis.tuningCents = key.tuning;
        processor.installLoop (loop, false);
        // Waits for the jobs that the install starts, so that callers read a settled state. A
        // failed ASSERT leaves only this helper, and the test goes on.
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    /** One block of the audio callback with these keys pressed. */
    void play (std::initializer_list<int> notes)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        // No note-off follows, so the notes stay held after the block and a chord lasts into the
        // rest of the test.
        for (const auto note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 10);

        processor.processBlock (buffer, midi);
    }

    juce::Image paint()
    {
        // Draws the card without a window. The image has the size of the parent, so item areas
        // serve as image positions unchanged.
        return test::paintedImage (500, 500, theme::paper, [this] (juce::Graphics& g) { card.paintEntireComponent (g, false); });
    }

    juce::Colour pixel (const juce::Image& image, juce::Point<float> p) const
    {
        return image.getPixelAt ((int) p.x, (int) p.y);
    }

    float value (ParamId id) const { return processor.getParameterValue (rowOf (id).id); }

    // Members are destroyed from the last to the first: the card goes before the processor it was
    // built on and before the parent it is shown in. Keep this order.
    juce::Component parent;
    DravoProcessor processor { true };
    KeyCard card { processor };
    const Rect chip { 40, 10, 60, 20 };
};
} // namespace

//==============================================================================
TEST_F (KeyCardTest, RowsAndItemsSitWhereTheyShould)
{
    EXPECT_EQ (card.getLayout().keyboard, Rect()) << "nothing before the first opening";

    open();
    EXPECT_EQ (card.getCard(), Rect (20, 36, 440, 440)) << "20 px left of the chip, 6 px below it";
    EXPECT_EQ (card.getProperties()[hintProperty].toString(), "key");
    EXPECT_FALSE (hintsFor ("key").isEmpty()) << "the bottom bar has tips for it";

    const auto& l = card.getLayout();
    EXPECT_EQ (l.title, Rect (34, 48, 412, 16));
    EXPECT_EQ (l.key, Rect (34, 74, 412, 40));
    EXPECT_EQ (l.root, Rect (34, 142, 412, 22));
    EXPECT_EQ (l.scales, Rect (34, 192, 412, 66));
    EXPECT_EQ (l.chords, Rect (34, 286, 412, 66));
    EXPECT_EQ (l.keyboard, Rect (34, 380, 412, 46));
    EXPECT_EQ (l.midi, Rect (34, 438, 412, 24));

    // Twelve root cells have eleven gaps of 3 px, three grid columns have two gaps of 4 px, and
    // seven white keys share the whole width: about 31.6, 134.7 and 58.9 px.
    const auto rootCell = (412.0f - 33.0f) / 12.0f, gridCell = (412.0f - 8.0f) / 3.0f, white = 412.0f / 7.0f;

    struct Case
    {
        // Numbers group the items: 0 closes, 1 is auto shift, 2 and 3 choose the MIDI mode, 10 to
        // 21 are roots, 30 to 47 scales and chords, 60 to 71 notes. Numbers between the groups
        // belong to nothing.
        int item;
        Rect area;
    };

    // Item 38 is place 8 of the scales: column 2, row 2, so y = 192 + 2 * 23 = 238. Item 43 is
    // place 4 of the chords: column 1, row 1, y = 286 + 23 = 309. C# (61) is 0.6 of a white key
    // wide around the border at 1.0, so it starts at 0.7; its height is 0.6 * 46 = 27.6. Items 4,
    // 22, 48 and 72 lie just past a group and have an empty area.
    for (const auto& c : { Case { 0, { 426, 45, 22, 22 } }, Case { 1, { 340, 74, 106, 40 } }, Case { 2, { 115, 441, 104, 18 } },
                           Case { 3, { 219, 441, 152, 18 } }, Case { 10, { 34, 142, rootCell, 22 } },
                           Case { 21, { 34 + 11 * (rootCell + 3), 142, rootCell, 22 } }, Case { 30, { 34, 192, gridCell, 20 } },
                           Case { 38, { 34 + 2 * (gridCell + 4), 238, gridCell, 20 } }, Case { 39, { 34, 286, gridCell, 20 } },
                           Case { 43, { 34 + gridCell + 4, 309, gridCell, 20 } }, Case { 60, { 34, 380, white - 2, 46 } },
                           Case { 71, { 34 + 6 * white, 380, white - 2, 46 } },
                           Case { 61, { 34 + 0.7f * white - 1, 380, 0.6f * white, 27.6f } },
                           Case { 66, { 34 + 3.7f * white - 1, 380, 0.6f * white, 27.6f } },
                           Case { 70, { 34 + 5.7f * white - 1, 380, 0.6f * white, 27.6f } },
                           Case { 4, {} }, Case { 22, {} }, Case { 48, {} }, Case { 72, {} } })
        EXPECT_TRUE (near (card.itemArea (c.item), c.area)) << "item " << c.item;

    // Every item answers at its centre.
    std::vector<int> items { 0, 1, 2, 3 };
    for (int i = 10; i < 22; ++i) items.push_back (i);
    for (int i = 30; i < 48; ++i) items.push_back (i);
    for (int i = 60; i < 72; ++i) items.push_back (i);

    // This holds for white keys too, though their centres are 23 px down, at the height of the
    // black ones: D's is at 1.5 key widths, while C# ends near 1.3 and D# starts near 1.7.
    for (const auto item : items)
        EXPECT_EQ (card.itemAt (card.itemArea (item).getCentre()), item) << item;

    // A black key over a white one wins; below it, and in the gaps, the white key or nothing.
    EXPECT_EQ (card.itemAt ({ 80, 390 }), 61);
    // x = 80 is inside both C (34 to 90.9) and C# (74.2 to 109.5). At y = 390 the black key is
    // there to win; 420 is 40 px down, below its 27.6.
    EXPECT_EQ (card.itemAt ({ 80, 420 }), 60);
    // 91.9 falls in the 2 px between C, which ends at 90.9, and D, which starts at 92.9.
    EXPECT_EQ (card.itemAt ({ 34 + white - 1, 420 }), -1);
    EXPECT_EQ (card.itemAt ({ 200, 130 }), -1);
}

TEST_F (KeyCardTest, TheCurrentKeyFallsBackFromTheNotesToTheStoredRoot)
{
    struct Case
    {
        const char* name;
        std::function<void()> set;
        // scale is an index into scaleTable(), where 0 is minor, 1 major and 2 Dorian; -1 means
        // that the notes name no scale on this root.
        int root, scale;
        const char* shown;
    };

    // The cases run in order on one processor and build on each other: the second keeps the white
    // notes of the first. There the stored scale 5 gives way to the notes, which are Dorian on D.
    // In the last one the same notes on C are major.
    const Case cases[] {
        { "a new processor", [] {}, 9, 0, "A Minor" },
        { "the notes at another preferred root", [this] { processor.setPreferredKey (2, 5); }, 2, 2, "D Dorian" },
        { "notes that name no scale", [this] { processor.setKeyMask (0x003); processor.setPreferredKey (4, 1); }, 4, -1, "Custom" },
        { "no notes", [this] { processor.setKeyMask (0); processor.setPreferredKey (7, 0); }, 7, -1, "No notes" },
        { "a stored key out of range is clamped", [this] { processor.setKeyMask (0x003); processor.setPreferredKey (99, 99); }, 11, -1, "Custom" },
        { "a scale out of range is not preferred", [this] { processor.setKeyMask (whiteKeys); processor.setPreferredKey (0, -7); }, 0, 1, "C Major" },
    };

    for (const auto& c : cases)
    {
        c.set();
        const auto key = card.currentKey();
        EXPECT_EQ (key.root, c.root) << c.name;
        EXPECT_EQ (key.scale, c.scale) << c.name;
        EXPECT_EQ (card.yourKeyText(), std::make_pair (juce::String ("YOUR KEY"), juce::String (c.shown))) << c.name;
    }
}

TEST_F (KeyCardTest, ClicksOnRootsScalesAndNotes)
{
    test::GestureRecorder gestures (processor);
    open();

    // Root D with the notes in C major: D major, still "Major".
    processor.setPreferredKey (0, 1);
    // Roots start at item 10, so 12 is D. The scale stays and the notes follow: C major becomes D
    // major.
    card.itemClicked (12);
    EXPECT_EQ (processor.getNoteParameterMask(), scaleMask (2, scaleTable()[1]));
    EXPECT_EQ (processor.getKeyRoot(), 2);
    EXPECT_EQ (processor.getKeyScale(), 1);
    EXPECT_EQ (card.currentKey().scale, 1);
    EXPECT_EQ (processor.currentScaleName().name, "D Major");

    // A root with notes that name no scale moves the notes and selects no scale.
    processor.setKeyMask (0x003);
    processor.setPreferredKey (9, 0);
    // Item 10 is C. From root 9 to root 0 is 3 semitones up in the circle of 12, so the mask moves
    // by three bits: 0x003 << 3 = 0x018.
    card.itemClicked (10);
    EXPECT_EQ (processor.getNoteParameterMask(), 0x018) << "C and C# moved up three with the root, from A to C";
    EXPECT_EQ (processor.getKeyRoot(), 0);
    EXPECT_EQ (processor.getKeyScale(), -1);
    EXPECT_EQ (card.currentKey().root, 0);
    EXPECT_EQ (card.currentKey().scale, -1);

    // "Root" (entry 15) at A: only A.
    processor.setKeyMask (whiteKeys);
    processor.setPreferredKey (9, 0);
    card.itemClicked (45);
    EXPECT_EQ (processor.getNoteParameterMask(), 1 << 9);
    EXPECT_EQ (processor.getKeyScale(), 15);
    EXPECT_EQ (processor.currentScaleName().name, "A Root");

    // A scale on the root shown.
    card.itemClicked (30 + 7);
    EXPECT_EQ (processor.currentScaleName().name, "A Pentatonic Minor");

    // A note that breaks the scale: the stored root stays selected, no scale.
    processor.setKeyMask (whiteKeys);
    processor.setPreferredKey (9, 0);
    card.itemClicked (card.itemAt ({ 80, 390 }));   // C#, over C
    EXPECT_EQ (processor.getNoteParameterMask(), whiteKeys | 0x002);
    EXPECT_EQ (card.currentKey().root, 9);
    EXPECT_EQ (card.currentKey().scale, -1);
    card.itemClicked (61);
    EXPECT_EQ (processor.getNoteParameterMask(), whiteKeys);

    // Things that are not items do nothing.
    for (const auto item : { -1, 4, 22, 48, 72 })
        card.itemClicked (item);
    EXPECT_EQ (processor.getNoteParameterMask(), whiteKeys);
    EXPECT_TRUE (card.isVisible());

    card.itemClicked (0);
    EXPECT_FALSE (card.isVisible()) << "the close button";
    EXPECT_EQ (gestures.problems(), "");
    EXPECT_EQ (gestures.changesOutsideGestures ("note2"), 0);
}

TEST_F (KeyCardTest, AutoShiftAndTheMidiKeys)
{
    test::GestureRecorder gestures (processor);
    install ({ 2, false });   // D major; the notes say A minor, so the loop goes down 2
    processor.setParameterById ("autoShift", 0.0f);
    processor.setParameterById ("shift", 5.0f);
    open();

    card.itemClicked (1);
    EXPECT_EQ (value (ParamId::autoShift), 1.0f);
    // The notes of A minor are those of C major, and D major reaches C major by 2 semitones down
    // rather than 10 up.
    EXPECT_EQ (value (ParamId::shift), -2.0f) << "switched on, it shifts at once";

    card.itemClicked (1);
    EXPECT_EQ (value (ParamId::autoShift), 0.0f);
    EXPECT_EQ (value (ParamId::shift), -2.0f) << "switched off, the shift stays";

    card.itemClicked (3);
    EXPECT_EQ (value (ParamId::midiMode), 0.0f) << "SET THE KEY (CHORD)";
    card.itemClicked (2);
    EXPECT_EQ (value (ParamId::midiMode), 1.0f) << "PLAY SLICES";
    EXPECT_EQ (gestures.problems(), "");
    EXPECT_EQ (gestures.changesOutsideGestures ("midiMode"), 0);
}

TEST_F (KeyCardTest, ClicksThroughTheWindow)
{
    SKIP_WITHOUT_DISPLAY();

    struct Below : juce::Component
    {
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        int presses = 0;
    } below;

    parent.addAndMakeVisible (below);
    below.setBounds (parent.getLocalBounds());
    test::DesktopHost host (parent);
    test::GestureRecorder gestures (processor);
    processor.setParameterById ("autoShift", 0.0f);
    open();

    const auto centre = [this] (int item) { return card.itemArea (item).getCentre(); };
    const auto click = [&host] (juce::Point<float> at)
    {
        host.wait (1000);   // never a double-click
        host.click (at);
    };

    // Hover follows the pointer; a black key wins over the white key under it.
    host.moveTo ({ 80, 390 });
    EXPECT_EQ (card.getHoverItem(), 61);
    host.moveTo ({ 80, 420 });
    EXPECT_EQ (card.getHoverItem(), 60);

    click (centre (1));
    EXPECT_EQ (value (ParamId::autoShift), 1.0f) << "AUTO SHIFT";

    click (centre (12));
    EXPECT_EQ (processor.currentScaleName().name, "D Minor") << "root D moves A minor with it";

    click (centre (3));
    EXPECT_EQ (value (ParamId::midiMode), 0.0f) << "SET THE KEY (CHORD)";

    // A press that moves more than 3 px is no click.
    host.wait (1000);
    // 10 px stay inside the item, so the press is refused for its length alone; a click would have
    // set the mode to 1.
    host.drag (centre (2), centre (2).translated (10, 0));
    EXPECT_EQ (value (ParamId::midiMode), 0.0f);

    // C# over C flips C# alone; below it, C.
    const auto dMinor = processor.getNoteParameterMask();
    click ({ 80, 390 });
    // XOR flips the named bits and leaves the rest: D minor has C but no C#, so this adds C#, and
    // the next click takes C out.
    EXPECT_EQ (processor.getNoteParameterMask(), dMinor ^ 0x002);
    click ({ 80, 420 });
    EXPECT_EQ (processor.getNoteParameterMask(), dMinor ^ 0x003);

    EXPECT_EQ (below.presses, 0) << "presses on the card stay on it";
    EXPECT_EQ (gestures.problems(), "");

    click (centre (0));
    EXPECT_FALSE (card.isVisible()) << "the close button";

    // The card is not modal: a press outside closes it and reaches what is below.
    open();
    // The card covers x from 20 to 460 and y from 36 to 476, so (5, 480) lies outside it.
    click ({ 5, 480 });
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (below.presses, 1);
}

TEST (KeyCardShift, TextInTenthsOfASemitone)
{
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    struct Case
    {
        float shift;
        juce::String text;
    };

    // The sign follows the rounded value, so -0.04 gives "0 st" without a minus. 5.26 becomes 5.3,
    // a whole number drops its decimal, and NaN and infinity read as 0.
    for (const auto& c : { Case { 0.04f, "0 st" }, Case { -0.04f, "0 st" }, Case { -1.5f, minus + "1.5 st" }, Case { 1.0f, "+1 st" },
                           Case { 12.0f, "+12 st" }, Case { 2.0f, "+2 st" }, Case { 0.1f, "+0.1 st" }, Case { -0.1f, minus + "0.1 st" },
                           Case { -12.0f, minus + "12 st" }, Case { 5.26f, "+5.3 st" }, Case { notANumber, "0 st" }, Case { infinity, "0 st" } })
        EXPECT_EQ (KeyCard::shiftText (c.shift), c.text) << c.shift;
}

TEST_F (KeyCardTest, WhatIsHeard)
{
    struct Case
    {
        const char* name;
        // Empty installs nothing. That works only for the first case, as the loop of a case stays
        // in the processor for the next.
        std::optional<LoopKey> loop;
        KeyCard::HeardText::Kind kind;
        const char *caption, *value, *tuning;
        bool unclearTip;
    };

    const auto dot = juce::String::fromUTF8 ("\xc2\xb7 ");
    // A root of 0 or more is a key in use, even when heardRoot is -1. With root -1, heardRoot
    // decides between an unclear key with a question mark and no key at all. Tuning is shown only
    // for a key in use, and NaN reads as 0.
    const Case cases[] {
        { "no loop", {}, KeyCard::HeardText::none, "HEARD", "no loop yet", "", false },
        { "no key", LoopKey {}, KeyCard::HeardText::none, "HEARD", "no key", "", false },
        { "a key", LoopKey { 9, true, 9, true, false, 12.4f }, KeyCard::HeardText::inUse, "HEARD", "A Minor", "+12 c", false },
        { "flat", LoopKey { 2, false, 2, false, false, -7.4f }, KeyCard::HeardText::inUse, "HEARD", "D Major", "-7 c", false },
        { "in tune", LoopKey { 0, false, -1, false, false, 0.3f }, KeyCard::HeardText::inUse, "HEARD", "C Major", "0 c", false },
        { "no tuning", LoopKey { 0, false, -1, false, false, notANumber }, KeyCard::HeardText::inUse, "HEARD", "C Major", "0 c", false },
        { "from the name", LoopKey { 6, true, -1, false, true, 0.0f }, KeyCard::HeardText::inUse, "FROM ITS NAME", "F# Minor", "0 c", false },
        { "not clear", LoopKey { -1, false, 9, true }, KeyCard::HeardText::unclear, "HEARD", "A Minor?", "", true },
        { "not clear, major", LoopKey { -1, false, 2, false }, KeyCard::HeardText::unclear, "HEARD", "D Major?", "", true },
    };

    open();
    const auto heardBox = card.getLayout().key.withWidth (136).getCentre();

    for (const auto& c : cases)
    {
        if (c.loop)
            install (*c.loop);

        const auto loop = processor.getLoop();
        const auto text = card.heardText (loop.get());
        EXPECT_EQ (text.kind, c.kind) << c.name;
        EXPECT_EQ (text.caption, c.caption) << c.name;
        EXPECT_EQ (text.value, c.value) << c.name;
        EXPECT_EQ (text.tuning, juce::String (c.tuning).isEmpty() ? juce::String() : dot + c.tuning) << c.name;
        EXPECT_EQ (card.tooltipAt (heardBox), c.unclearTip ? "HEARD: no clear key, so Auto Shift leaves the loop alone."
                                                           : "HEARD: the loop's own key, found when it loads.") << c.name;
    }

    // While a load waits (held at its install here), the box is listening.
    test::TempFolder temp;
    const auto file = temp.file ("Pad.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudioFile (wav, file, test::makeSine (2, 48000, 48000.0, 220.0, 0.5f), 48000.0, 24));
    {
        // The load cannot install its loop while this lock is held, so it is sure to be waiting
        // when the text is read. waitForJobs has to come after the scope ends: inside it, it would
        // wait for a job that waits for this lock.
        const juce::ScopedLock hold (processor.getSettingsLock());
        processor.loadLoopFile (file, false);
        EXPECT_EQ (card.heardText (processor.getLoop().get()).caption, "LISTENING");
    }
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_NE (card.heardText (processor.getLoop().get()).caption, "LISTENING");
}

TEST_F (KeyCardTest, AHeldChordIsTheKeyInChordMode)
{
    open();
    processor.setParameterById ("midiMode", 0.0f);
    play ({ 61, 65, 68, 72 });   // C#, F, G#, C
    ASSERT_TRUE (processor.isKeyFromMidi());
    EXPECT_EQ (card.yourKeyText(), std::make_pair (juce::String ("FROM THE CHORD YOU HOLD"), juce::String ("C# Maj7 Chord")));

    const auto c = card.itemArea (61).getCentre(), d = card.itemArea (62).getCentre().translated (0, -10);
    auto image = paint();
    EXPECT_EQ (pixel (image, c), blackKeyIn) << "the held C#";
    // D belongs to the stored notes but paints white: while a chord is held in this mode, the
    // chord alone is the key.
    EXPECT_EQ (pixel (image, d), theme::white) << "D, one of the notes, not held";

    // In Slices mode the notes are the key again.
    processor.setParameterById ("midiMode", 1.0f);
    // The four notes are still held here; only the mode has changed, so the mode decides which key
    // is shown.
    EXPECT_EQ (card.yourKeyText(), std::make_pair (juce::String ("YOUR KEY"), juce::String ("A Minor")));
    image = paint();
    EXPECT_EQ (pixel (image, c), blackKeyOut);
    EXPECT_EQ (pixel (image, d), theme::lilac);
}

TEST_F (KeyCardTest, HeardLevelsMoveTheKeyboardOnlyByMoreThanAHundredth)
{
    std::array<float, 12> levels { 0.5f, notANumber, 2.0f, -1.0f, infinity, -infinity, 0.25f };

    // Hidden: every level is kept, as the keyboard would draw it.
    card.setHeardLevels (levels);
    // Levels are brought into 0 to 1: 2 and infinity become 1, while -1, minus infinity and NaN
    // become 0.
    EXPECT_EQ (card.getHeardLevels(), (std::array<float, 12> { 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.25f }));

    // Shown: a level follows only a move of more than 0.01.
    open();
    levels[0] = 0.505f;
    card.setHeardLevels (levels);
    EXPECT_EQ (card.getHeardLevels()[0], 0.5f);
    // The distance is taken from the level kept, not from the last one given: 0.515 is only 0.01
    // from 0.505 but 0.015 from the 0.5 still shown, so it is taken.
    levels[0] = 0.515f;
    card.setHeardLevels (levels);
    EXPECT_EQ (card.getHeardLevels()[0], 0.515f);
    levels[0] = 0.52f;
    levels[6] = notANumber;
    card.setHeardLevels (levels);
    EXPECT_EQ (card.getHeardLevels()[0], 0.515f);
    EXPECT_EQ (card.getHeardLevels()[6], 0.0f) << "NaN draws as 0";

    // Hidden again: taken whole.
    card.dismiss();
    card.setHeardLevels (levels);
    EXPECT_EQ (card.getHeardLevels()[0], 0.52f);
}

TEST_F (KeyCardTest, TheSignatureFollowsWhatTheCardShows)
{
    test::TempFolder temp;
    const auto file = temp.file ("Keys.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudioFile (wav, file, test::makeSine (2, 48000, 48000.0, 220.0, 0.5f), 48000.0, 24));

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };

    const Case cases[] {
        { "a note", [this] { processor.setKeyMask (whiteKeys | 0x002); } },
        { "the stored root", [this] { processor.setPreferredKey (4, 0); } },
        { "the stored scale", [this] { processor.setPreferredKey (4, 1); } },
        { "auto shift", [this] { processor.setParameterById ("autoShift", 0.0f); } },
        { "shift", [this] { processor.setParameterById ("shift", 3.0f); } },
        { "MIDI mode", [this] { processor.setParameterById ("midiMode", 0.0f); } },
        { "a held chord", [this] { play ({ 60, 64, 67 }); } },
        { "a new loop", [this] { install ({ 9, true }); } },
        { "a load waiting", [this, file]
          {
              // With the lock held the load stays pending, so the refresh is sure to meet that
              // state; the signature ends with a 1 for it.
              const juce::ScopedLock hold (processor.getSettingsLock());
              processor.loadLoopFile (file, false);
              card.refresh();
              EXPECT_TRUE (card.getSignature().endsWith ("1 ")) << "pending";
          } },
    };

    // Hidden, the card keeps no signature.
    card.refresh();
    EXPECT_EQ (card.getSignature(), "");

    open();
    card.refresh();
    EXPECT_EQ (card.getSignature(), card.makeSignature());
    // The note mask comes first in the signature as a decimal number: 0xab5 is 2741.
    EXPECT_EQ (card.getSignature().upToFirstOccurrenceOf (" ", false, false), juce::String (whiteKeys));

    for (const auto& c : cases)
    {
        const auto before = card.getSignature();
        c.change();
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
        EXPECT_NE (card.makeSignature(), before) << c.name;
    }

    // Each opening forces the next refresh to repaint.
    card.refresh();
    EXPECT_EQ (card.getSignature(), card.makeSignature());
    open();
    EXPECT_EQ (card.getSignature(), "");
}

TEST_F (KeyCardTest, TooltipsByRegion)
{
    open();
    const auto& l = card.getLayout();
    const auto item = [this] (int i) { return card.itemArea (i).getCentre(); };

    struct Case
    {
        juce::Point<float> at;
        const char* tip;
    };

    // The key row holds three boxes with gaps between: 60 px in is the heard key, 150 px lies in
    // the gap after its 136 px, 230 px is your key, and auto shift starts at 306. The point (30,
    // 300) is on the card but left of the rows.
    for (const auto& c : { Case { { 5, 5 }, "" }, Case { { 30, 300 }, "" }, Case { item (0), "" },
                           Case { l.title.getPosition().translated (4, 4), "" },
                           Case { l.key.getPosition().translated (150, 20), "" },
                           Case { l.key.getPosition().translated (60, 20), "HEARD: the loop's own key, found when it loads." },
                           Case { l.key.getPosition().translated (230, 20), "YOUR KEY: Tune pulls the loop into it." },
                           Case { item (1), "AUTO SHIFT: moves the loop the smallest step into your key." },
                           Case { item (2), "PLAY SLICES: each MIDI key plays a slice. C is the first." },
                           Case { item (3), "SET THE KEY: the chord you hold becomes the key." },
                           Case { item (60), "Click a note to add it to your key or take it out." },
                           Case { item (70), "Click a note to add it to your key or take it out." },
                           Case { item (30), "A scale or chord on the root above." },
                           Case { item (47), "A scale or chord on the root above." },
                           Case { item (10), "The key's root." }, Case { item (21), "The key's root." } })
        EXPECT_EQ (card.tooltipAt (c.at), c.tip) << c.at.toString();
}

TEST_F (KeyCardTest, PaintsTheKeyboardGlowAndTheRootDot)
{
    install ({ 9, true, 9, true, true, 12.0f });
    open();

    std::array<float, 12> levels {};
    for (int n = 0; n < 12; ++n)
        levels[(size_t) n] = (float) n / 11.0f;
    card.setHeardLevels (levels);
    // Item 14 is the root E; the pointer over it puts the hover state into the snapshot.
    card.mouseMove (test::makeMouseEvent (card, card.itemArea (14).getCentre()));

    auto image = paint();
    EXPECT_TRUE (test::matchesSnapshot (image, "ui/panels/KeyCardGlow"));

    // The root's dot on A while the notes name a scale; the root A filled in its colour.
    const auto a = card.itemArea (69);
    const juce::Point<float> dot (a.getCentreX(), a.getBottom() - 18.0f);
    EXPECT_TRUE (test::nearColour (pixel (image, dot), theme::ink, 8));
    EXPECT_TRUE (test::nearColour (pixel (image, card.itemArea (19).getCentre().translated (-8, -6)),
                                   theme::pitchClassColour (9, 0.78f, 0.62f), 2));

    // A and E equally loud, E not one of the notes: only A glows below the keyboard. The notes
    // name no scale now, so A has no dot.
    processor.setKeyMask (whiteKeys & ~(1 << 4));
    levels.fill (0.0f);
    levels[4] = levels[9] = 1.0f;
    card.setHeardLevels (levels);
    image = paint();

    const auto below = [&] (int note)
    {
        const auto key = card.itemArea (60 + note).toNearestInt();
        // A strip from 2 to 10 px under the key. It ends at y = 436, before the MIDI row at 438,
        // so that row cannot add to the count.
        return test::countPixels (image, { key.getX(), key.getBottom() + 2, key.getWidth(), 8 },
                                  [] (juce::Colour c) { return c != theme::white; });
    };
    EXPECT_GT (below (9), 100);
    EXPECT_EQ (below (4), 0);
    EXPECT_EQ (card.currentKey().scale, -1);
    EXPECT_EQ (pixel (image, dot), theme::lilac);
}
