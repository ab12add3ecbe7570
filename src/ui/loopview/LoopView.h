#pragma once

#include "core/DravoProcessor.h"
#include "base/NativeFileDialog.h"
#include "ui/loopview/CardMenu.h"
#include "ui/loopview/LoopFileChecks.h"
#include "ui/panels/KeyCard.h"

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <vector>

namespace dravo
{
/** The large panel at the top of the editor that shows the loop and edits it: the chips
    above (PLAY, the loop, FIT, KEY; direction, SLICES, CROP and the direction padlock on the
    right), the wave as it will be heard with its slices, flags and orb, the tool strip of the
    selected slices, and below it the play order with SCRAMBLE.

    Every region is computed from the view's size when needed (there is no resized). The view
    holds no audio and no settings of its own: it reads the processor each time, keeping only
    caches of what is slow to compute (the wave peaks and the bands overlay, one value per
    pixel column). The editor calls refreshFromProcessor at every tick.

    Message thread only. Loops are taken as counted references, the bands split as a shared
    pointer; nothing here touches the audio thread's data otherwise.
*/
class LoopView : public juce::Component,
                 public juce::FileDragAndDropTarget,
                 public juce::TooltipClient
{
public:
    explicit LoopView (DravoProcessor& processor);
    ~LoopView() override;

    //==============================================================================
    /** What a point is over; the numbers are also the keys of the tooltips, hints and cursors. */
    enum Zone : int
    {
        zoneNone = 0,
        zonePlay,
        zoneLoop,
        zoneFit,
        zoneKey,
        zoneCrop,
        zoneSlices,
        zoneDirection,
        zonePadlock,
        zoneToolButton,   // index: the tool
        zoneToolPill,     // index: the tool
        zoneStartFlag,
        zoneEndFlag,
        zoneCut,          // index: the slice that begins at the cut (1 for the first)
        zoneOrderCell,    // index: the place in the play order
        zoneScramble,
        zoneOrb,
        zoneWave          // index: the slice under the point, -1 when not sliced or without a loop
    };

    struct Hit
    {
        int zone = zoneNone;
        int index = -1;

        bool operator== (const Hit& o) const noexcept { return zone == o.zone && index == o.index; }
    };

    /** The selection tool strip's entries, in their order on the strip. */
    enum ToolIndex : int { toolRev, toolMute, toolChop, toolLevel, toolPitch, toolLoop, toolPos, toolRamp, toolClose };
    static constexpr int numTools = 9;

    struct Tool
    {
        const char* name;
        bool isPill;
        float width;   // 0 for the pills, which share what the others leave
    };
    static const std::array<Tool, numTools>& tools();

    struct ToolRange
    {
        double minimum, maximum, zero;
    };

    /** Selected slices, in ascending order. */
    using SelectionSet = std::set<int>;
    const SelectionSet& getSelection() const noexcept { return selection; }
    void setSelection (SelectionSet slices);

    /** The band layer the overlay emphasises (-1: none); the editor's tick writes it. */
    int highlightedLayer = -1;

    //==============================================================================
    /** The editor's tick: rebuilds the caches that are out of date, keeps the selection to
        slices that exist, refreshes the key card, and repaints when anything the view shows
        changed (the whole view), or on every tick while the loop sounds or PLAY is on (below
        the chip row, where the orb, the trail and the play order move). Returns whether it
        repainted. */
    bool refreshFromProcessor();

    //==============================================================================
    // Geometry, in the view's own coordinates (floats), from its current size.
    juce::Rectangle<float> waveArea() const;
    /** The row of chips above the wave, which nothing moving reaches. */
    juce::Rectangle<int> chipRowArea() const;
    /** 0 PLAY, 1 loop, 2 FIT, 3 KEY (with the MIDI sub-chip). */
    juce::Rectangle<float> headerChipArea (int chip) const;
    /** 0 direction, 1 SLICES, 2 CROP; empty without a loop (CROP also when not offered). */
    juce::Rectangle<float> rightChipArea (int chip) const;
    juce::Rectangle<float> toolArea (int tool) const;
    juce::Rectangle<float> toolStripArea() const;
    juce::Rectangle<float> selectionBoxArea() const;
    juce::Rectangle<float> orderStripArea() const;
    juce::Rectangle<float> orderCellArea (int cell, int cells) const;
    juce::Rectangle<float> scrambleArea() const;
    juce::Rectangle<float> scrambleTrack() const;
    juce::Rectangle<float> padlockArea() const;
    juce::Rectangle<float> padlockHitArea() const;
    juce::Point<float> orbPoint (float x) const;

    double xToPosition (float x) const;
    float positionToX (double position) const;

    /** The point's zone; see Zone. */
    Hit zoneAt (juce::Point<float> point) const;

    //==============================================================================
    // Slices. Positions are fractions 0..1 of the cropped loop across the view.
    int sliceCount() const;
    /** The marks, ascending, without the leading 0; none when not sliced. */
    std::vector<double> sliceMarks() const;
    int sliceAt (double position) const;
    struct Span
    {
        double start = 0.0, end = 1.0;
    };
    static Span sliceSpan (const std::vector<double>& marks, int slice);
    /** The span of a slice, or the flag range when not sliced. */
    Span spanAt (int slice) const;

    static juce::juce_wchar markAt (const juce::String& marks, int slice);
    static juce::juce_wchar markFor (bool reversed, bool muted);
    static bool isReversedMark (juce::juce_wchar mark);
    static bool isMutedMark (juce::juce_wchar mark);

    /** "1", "2", ... or in Slices mode the key that plays it ("C3", or "D#" for 12 or fewer). */
    juce::String sliceLabel (int slice) const;
    static juce::String sliceLabelFor (int slice, bool byKey, int slices);
    juce::Colour sliceColour (int slice) const;

    //==============================================================================
    // The tool strip's values, in the tools' own units (dB, semitones, fractions).
    static ToolRange toolRange (int tool);
    double toolValue (int tool, int slice) const;
    void setToolValue (int tool, int slice, double value);
    bool isToolActive (int tool, int slice) const;
    static juce::String toolValueText (int tool, double value);

    //==============================================================================
    // Chip texts.
    juce::String loopChipText() const;
    juce::String fitChipText() const;
    juce::String keyChipText() const;
    juce::String midiChipText() const;
    juce::String directionChipText() const;
    juce::String slicesChipText() const;
    juce::String cropChipText() const;

    /** "0", "+2", "−3" (U+2212). */
    static juce::String signedText (int value);
    static juce::Font chipFont();

    //==============================================================================
    // Play state.
    struct PlayPosition
    {
        double position = -1.0;   // 0..1 across the view, -1 when nothing sounds
        int slice = -1;           // the source slice heard, -1 when none or not sliced
    };
    PlayPosition playPosition() const;
    /** Where a fraction f of the slice's time reads in it, after its POS cut (0..1 of the slice). */
    double readPointInSlice (int slice, double elapsed, Span span) const;

    struct Orb
    {
        float x = 0.0f;
        bool playing = false;
    };
    Orb orbX() const;

    /** The slices in play order: the processor's order when it is a permutation, else 0..n-1. */
    std::vector<int> playOrder() const;
    static std::vector<int> playOrderFrom (const juce::String& text, int slices);

    /** The nearest hit of the loop within 6 px of the position, else the position itself. */
    double snapToHit (double position) const;

    /** The part of the source heard at view position p, and whether POS cuts p away. */
    struct Heard
    {
        double position = 0.0;
        bool cut = false;
    };
    Heard heardPosition (double position) const;

    //==============================================================================
    // Zone texts and the keyboard.
    juce::String getTooltip() override;
    static juce::String tooltipFor (Hit hit, bool hasLoop, bool hostGivesTempo, bool flagsActive);
    juce::String hoverHintKey() const;
    static juce::String hintKeyFor (int zone);
    static juce::MouseCursor::StandardCursorType cursorFor (int zone);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void updateKeyboardFocus();

    Hit getHover() const noexcept { return hover; }

    //==============================================================================
    /** Opens the card menu, filled by the caller, for an opener's area (this view's
        coordinates). The card goes on this view's parent, where every other card of the
        window lives and scales with it (on the view itself when it has none). */
    void showCardMenu (juce::Rectangle<float> area, std::function<void (int)> onChosen);

    CardMenu& getCardMenu() noexcept { return cardMenu; }
    KeyCard& getKeyCard() noexcept { return keyCard; }

    //==============================================================================
    // Gestures. A left press starts one on the zone under it; drags of the flags, pills,
    // SCRAMBLE and the orb act while moving, a cut line or a play-order cell only on release;
    // a release less than 4 px from the press (rounded) is a click. Every edit goes to the
    // processor at once, which coalesces the arrangements they ask for.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** Turns 'r' (reversed) or 'm' (muted) on or off for every slice of the set: the
        opposite of the lowest slice's state; the other property of each slice stays. */
    void toggleSliceFlag (const SelectionSet& slices, juce::juce_wchar mark);

    /** Opens the key card under the KEY chip, on this view's parent. */
    void openKeyCard();

    /** The gesture under way: its zone and index (zoneNone between gestures), where a cut
        line or play-order cell is drawn meanwhile, and the flags being dragged. */
    Hit getPress() const noexcept { return press; }
    float getDragX() const noexcept { return dragX; }
    int getAnchor() const noexcept { return anchor; }

    /** The SCRAMBLE box's part that moves the slider: the track and the knob at its left end
        (x from W - 75); a press on the caption leaves the play order alone. */
    bool isOnScrambleSlider (float x) const;

    //==============================================================================
    // The menus of the chips and of a right-click in the wave, all in the card menu.

    /** The loop chip: its tempo choices, a typed or tapped tempo, where the tempo came from,
        loading another loop and showing the file; the load dialog when there is no loop. */
    void showLoopMenu();
    void onLoopMenuItem (int id, const std::vector<double>& tempoChoices, const juce::String& path);

    /** TAP: from the fourth tap in a series (2 s of quiet starts a new one), the upper
        median of the last 16 taps' intervals as a tempo, 30..300 BPM, converted into the
        loop's own tempo and taken as the loop's re-reading will take it (whole beats unless
        the loop has a tail); shown in the field and applied, that same tempo, 1.5 s after the
        last tap while the menu stays open. */
    void onTap();
    void applyTappedTempo (int serial, double bpm);
    void onTempoTyped (double bpm);
    const std::vector<double>& getTapTimes() const noexcept { return tapTimes; }
    int getTapSerial() const noexcept { return tapSerial; }

    /** "Load a loop": asks for one file, starting in the loop's folder (the Music folder
        without a loop), and loads it when one is chosen. The folder is asked about off the
        message thread first; the dialog opens on a later tick (refreshFromProcessor). */
    void openLoadDialog();
    void onLoadChosen (const juce::File& file);

    /** What the view says of loading: its own refusal of a file the dialog gave (a path that is
        not UTF-8) until the next load is asked for, else the processor's status text. */
    juce::String getStatusText() const;

    void showFitMenu();
    void onFitMenuItem (int id, const std::vector<double>& songTempos);
    void showDirectionMenu();
    void onDirectionMenuItem (int id);
    void showSlicesMenu();
    void onSlicesMenuItem (int id);

    /** The per-slice menu at a point of the wave (nothing without a loop). */
    void showSliceMenu (juce::Point<float> point);
    void onSliceMenuItem (int id, int slice, double cutPosition);

    //==============================================================================
    // The ways out of the view, replaceable (tests). The defaults use the system's.

    /** Asks for a loop file, starting in a folder (an invalid File for the dialog's own
        choice); calls back with the file, or with none when cancelled. */
    std::function<void (const juce::File& startFolder, std::function<void (const juce::File&)> chosen)> chooseLoopFile;

    /** What the view knows of the loop's file and folders, learned off the message thread;
        its askKindOf is the way in for tests. */
    LoopFileChecks& getFileChecks() noexcept { return fileChecks; }

    /** Milliseconds of a steady high-resolution clock, for TAP. */
    std::function<double()> tapClock;

    /** Runs a call on the message thread after a delay in milliseconds, for TAP. */
    std::function<void (int delayMs, std::function<void()> call)> callLater;

    /** Any file with a loop's extension (wav, aif, aiff, flac, mp3, ogg; any case). */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    /** Loads the first path with a loop's extension, as a new loop; the position is ignored.
        Whatever lies there (a folder, a pipe) is the loader's to refuse, with its status text. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // The caches, for tests and benchmarks.
    const std::vector<float>& getWavePeaks() const noexcept { return wavePeaks; }
    const std::vector<std::vector<float>>& getBandsOverlay() const noexcept { return bandsOverlay; }
    int getPeakBuilds() const noexcept { return peakBuilds; }
    int getOverlayBuilds() const noexcept { return overlayBuilds; }
    bool isOverlayPending() const noexcept { return overlayJob.valid(); }

    /** Splits of more samples than this (all layers together) get their overlay built on a
        thread of its own, the wave drawn meanwhile; smaller ones at once. */
    juce::int64 overlayInlineLimit = 8 * 48000 * 30;

    /** The wave peaks of the audio between two fractions: one value per column, the loudest
        1, zeros for audio of one sample or none. */
    static std::vector<float> computePeaks (const juce::AudioBuffer<float>& audio, double cropStart,
                                            double cropEnd, int columns);

    /** One envelope per layer, as long as columns, scaled so that the stacked layers reach
        1 at the loudest column; empty for no layers or layers of one sample or none, or when
        cancel (if given) is raised meanwhile. Any thread. */
    static std::vector<std::vector<float>> computeOverlay (const std::vector<juce::AudioBuffer<float>>& layers,
                                                           int columns, const std::atomic<bool>* cancel = nullptr);

private:
    struct PaintFacts;

    DravoProcessor& processor;
    SelectionSet selection;
    CardMenu cardMenu;
    KeyCard keyCard { processor };

    // The caches and what they were built from.
    std::vector<float> wavePeaks;
    std::vector<std::vector<float>> bandsOverlay;
    std::weak_ptr<const DravoProcessor::BandsSplit> overlaySource;

    // An overlay being built on a thread of its own, for the split it is built from.
    std::future<std::vector<std::vector<float>>> overlayJob;
    std::shared_ptr<std::atomic<bool>> overlayJobCancel;
    std::weak_ptr<const DravoProcessor::BandsSplit> overlayJobSource;
    std::uint64_t peaksLoopSerial = 0;
    double peaksCropStart = 0.0, peaksCropEnd = 1.0;
    int peaksWidth = 0;
    int seenGeneration = -1, seenSliceCount = -1;
    int peakBuilds = 0, overlayBuilds = 0;

    Hit hover;
    Hit press;
    int anchor = -1;
    juce::Point<float> pressedAt;
    bool menuPress = false;
    double dragStartValue = 0.0;
    std::vector<double> tapTimes;
    int tapSerial = 0;
    std::unique_ptr<juce::FileChooser> loadChooser;
    std::unique_ptr<NativeFileDialog> nativeDialog;   // the desktop's dialog, open on a read thread
    juce::File dialogStart;
    std::function<void (const juce::File&)> dialogChosen;
    juce::String loadRefusal;
    LoopFileChecks fileChecks;
    bool dragOver = false;
    float dragX = 0.0f;
    double dragFlagStart = 0.0, dragFlagEnd = 1.0;

    /** Everything the view draws that may change without the view knowing: compared at every
        tick, so that an idle view is not repainted. */
    struct Shown
    {
        std::uint64_t loop = 0, arranged = 0;
        int width = 0, overlayBuilds = 0, pendingLoads = 0, keyRoot = 0, keyScale = 0;
        std::pair<double, double> crop, flags;
        bool cropActive = false, keyFromMidi = false, hostTempo = false, directionLocked = false, moving = false;
        std::vector<double> starts;
        SliceState slices;
        std::array<float, numParameters> parameters {};
        double scan = 0.0, songBpm = 0.0;
        std::uint16_t keyMask = 0;
        juce::String status;
        SelectionSet selection;

        bool operator== (const Shown& o) const;
    };
    Shown shown;
    Shown readShown() const;

    bool hasLoop() const;
    /** Whether a band split was made from the samples and the crop of the wave peaks, which
        are this loop's. */
    bool splitMatchesPeaks (const DravoProcessor::BandsSplit& split, const Loop& loop) const noexcept;
    void refreshOverlay();
    void startOverlay (std::shared_ptr<const DravoProcessor::BandsSplit> split);
    void cancelOverlayJob();
    float headerChipWidth (int chip) const;
    bool isSliced() const { return sliceCount() > 0; }
    PaintFacts gatherPaintFacts() const;
    Heard heardPositionWith (double position, const PaintFacts& facts) const;

    // Painting, in order.
    void drawWaveArea (juce::Graphics& g);
    void drawSelectionAndTrail (juce::Graphics& g, const PaintFacts& facts);
    void drawBandLayers (juce::Graphics& g, const PaintFacts& facts);
    void drawWaveColumns (juce::Graphics& g, const PaintFacts& facts);
    void drawStutterMarks (juce::Graphics& g, const PaintFacts& facts);
    void drawCutsAndLabels (juce::Graphics& g, const PaintFacts& facts);
    void drawSliceInfo (juce::Graphics& g, int slice, float chipRight, float x1, float waveY);
    void drawBeatTicks (juce::Graphics& g);
    void drawFlags (juce::Graphics& g, const PaintFacts& facts);
    void drawPlayLine (juce::Graphics& g, const PaintFacts& facts);
    void drawToolStrip (juce::Graphics& g, const PaintFacts& facts);
    void drawHintLine (juce::Graphics& g);
    void drawOrb (juce::Graphics& g, const PaintFacts& facts);
    void drawStripsAndChips (juce::Graphics& g);
    void drawOrderStrip (juce::Graphics& g);
    void drawScramble (juce::Graphics& g);
    void drawEmptyState (juce::Graphics& g);
    void drawHeaderChips (juce::Graphics& g);
    void drawRightChips (juce::Graphics& g);
    void drawChipLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        juce::Colour colour, juce::Justification justification) const;

    bool shouldDrawBands (const PaintFacts& facts) const;

    /** Where the view's cards go: its parent, or the view itself when it has none. */
    juce::Component& cardParent();

    // Gesture steps.
    void setScrambleAt (float x);
    void pressZone (const juce::MouseEvent& e);
    void dragPill (float x, bool fine);
    void dragFlag (float x, bool free);
    void dragCut (float x, bool free);
    void dragOrb (float x);
    void endDrag (Hit ended, float x);
    void click (Hit clicked, juce::ModifierKeys mods);
    void clickSlice (int slice, juce::ModifierKeys mods);
    void clickToolButton (int tool);
    void useSystemDialogs();
    /** Asks the processor to load the file as a new loop (a drop, the load dialog). */
    void requestLoad (const juce::File& file);
    /** Takes the desktop dialog's answer once it is in; without such a dialog here, opens the
        framework's own. */
    void followDialog();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopView)
};

/** A length in beats as bars: "2 bars", "1 bar", "6 beats", "2.5 bars". */
juce::String lengthInBarsText (double beats);

/** The info text beside a slice's label: "+2  −3dB  loop 50%", "no chop" or empty. */
juce::String sliceInfoText (int pitch, float level, double chopOff, double loop, double pos, double ramp);

/** What a slice's label shows for the room it has: a chip, a dot, or nothing. */
enum class LabelFit { chip, dot, none };
LabelFit labelFitFor (float labelWidth, bool reversed, float sliceWidth);

/** The beat ticks of B beats in view: every beat, or every bar (4 beats) past 64 beats. */
int beatTickStep (double beats);

/** The play order with the entry at `from` moved to `to` (the ones between shift by one). */
std::vector<int> movedOrder (std::vector<int> order, int from, int to);

/** The upper median of the intervals between taps (ms, oldest first) as a tempo; 0 with
    fewer than 4 taps or an interval of 0. */
double tapTempo (const std::vector<double>& taps);

/** The loop menu's note on where the loop's tempo came from. */
juce::String tempoSourceText (TempoSource source, double heardBpm, TempoSource heardSource);

/** The fit menu's song tempos: the loop's choices, the usual tempos not within 0.5 of one
    of them, ascending. */
std::vector<double> fitMenuTempos (const std::vector<double>& loopChoices);

/** The file a loop's saved path names here, or an invalid File when it names none (empty,
    or not an absolute path here, e.g. a Windows path in a project opened on Linux). */
juce::File loopFileOf (const juce::String& path);

/** A pill's bar as fractions of its width, from the zero point to the value. */
juce::Range<double> pillBarFor (LoopView::ToolRange range, double value);
} // namespace dravo
