/*
 * On each tick, reads the processor, rebuilds the wave peaks and the bands overlay when what they
 * were built from has changed, and repaints if the picture differs from the last one. The peaks
 * come first, since the overlay takes its column count from them and a split is checked against
 * their loop and crop. Small overlays are built at once, large ones in a job that later ticks
 * poll, so a result is used only if its split is still current. The rest turns the zone under the
 * mouse into cursor, tooltip and hint, follows the selection with keyboard focus, and passes
 * dropped files to the loader.
 */
#include "ui/loopview/LoopView.h"

#include "ui/frame/HostKeyboardFocus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dravo
{
namespace
{
// Semicolons separate the entries because hasFileExtension takes its list that way.
const char* const loopExtensions = "wav;aif;aiff;flac;mp3;ogg";

bool isLoopFile (const juce::String& path)
{
    // Looks at the text alone, without touching the disk. A File made without checking the path
    // also accepts one that is not absolute here, which the ordinary constructor does not expect.
    return juce::File::createFileWithoutCheckingPath (path).hasFileExtension (loopExtensions);
}

/** A dropped path worth asking the loader about: a loop's extension, and a full path here. What
    lies there is the loader's to judge, off the message thread: a folder named "x.wav" gets its
    "Can't find" text, a pipe its "Can't read" one. */
bool isDroppedLoop (const juce::String& path)
{
    // The absolute path is a precondition of the juce::File that filesDropped makes from the
    // result.
    return isLoopFile (path) && juce::File::isAbsolutePath (path);
}

/** The louder of |(L + R) / 2| over samples [from, to) of a stereo or mono buffer; the scratch
    holds at least to - from values. */
float loudestMix (const juce::AudioBuffer<float>& audio, juce::int64 from, juce::int64 to, float* scratch)
{
    // The caller keeps from below to and both inside the buffer; nothing is checked here.
    const auto count = (int) (to - from);
    const auto* left = audio.getReadPointer (0, (int) from);
    const auto* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0, (int) from);

    // A mono buffer is added to itself, so halving the sum gives the sample back. Channels in
    // opposite phase cancel: 0.5 and -0.5 make a column of 0.
    juce::FloatVectorOperations::add (scratch, left, right, count);
    const auto range = juce::FloatVectorOperations::findMinAndMax (scratch, count);
    const auto loudest = 0.5f * juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    // A result that is not finite counts as silence. An infinite one would become the loudest
    // value the callers scale by, and flatten every other column to 0.
    return std::isfinite (loudest) ? loudest : 0.0f;
}

/** Column i of c over a span of v samples from o: [o + v i / c, max (that + 1, o + v (i + 1) / c)),
    in 64 bits so that a minute at a high rate cannot overflow. */
juce::Range<juce::int64> columnSamples (juce::int64 o, juce::int64 v, int i, int c)
{
    // Each column starts where the one before ended, so no sample is skipped: 10 samples from 100
    // in 4 columns give 100-102, 102-105, 105-107 and 107-110, ends excluded. With fewer samples
    // than columns, neighbours share one: 2 samples in 4 columns give 100, 100, 101, 101.
    const auto from = o + v * (juce::int64) i / c;
    return { from, juce::jmax (from + 1, o + v * (juce::int64) (i + 1) / c) };
}

/** The longest column of a span, for the scratch buffer. */
int longestColumn (juce::int64 span, int columns)
{
    // Rounding makes a column at most one sample longer than the whole quotient, and one more is
    // spare: 10 samples in 4 columns give 4 values of room for columns of at most 3.
    return (int) (span / columns) + 2;
}
} // namespace

//==============================================================================
LoopView::LoopView (DravoProcessor& p) : processor (p)
{
    // The parent is painted behind the view, which does not promise to cover its whole area.
    setOpaque (false);
    useSystemDialogs();
}

LoopView::~LoopView()
{
    // The future of an std::async job blocks when destroyed until the job ends, so raising the
    // cancel flag first keeps closing the view short.
    cancelOverlayJob();
    // The dialogs go while the whole view still exists. Left to the members' own destruction, in
    // reverse order of declaration, they would outlive dialogChosen, loadRefusal and fileChecks.
    loadChooser.reset();
    nativeDialog.reset();
}

void LoopView::setSelection (SelectionSet slices)
{
    // The indices are taken as given. Trimming them to existing slices and updating the keyboard
    // focus happen in refreshFromProcessor, when the slice count or the loop generation changes.
    selection = std::move (slices);
    repaint();
}

//==============================================================================
bool LoopView::refreshFromProcessor()
{
    {
        // The block gives the counted reference back before the rest of the tick. No loop counts
        // as serial 0, here and in readShown.
        const auto loop = processor.getLoop();
        const auto [cropStart, cropEnd] = processor.getCrop();
        const auto serial = loop != nullptr ? loop->getSerial() : 0;

        // These four values are the key of the peaks. The width belongs to it because there is one
        // peak per pixel column.
        if (serial != peaksLoopSerial || cropStart != peaksCropStart || cropEnd != peaksCropEnd
            || getWidth() != peaksWidth)
        {
            peaksLoopSerial = serial;
            peaksCropStart = cropStart;
            peaksCropEnd = cropEnd;
            peaksWidth = getWidth();
            const auto columns = juce::jmax (1, peaksWidth);
            wavePeaks = loop != nullptr ? computePeaks (loop->audio, cropStart, cropEnd, columns)
                                        : std::vector<float> ((size_t) columns, 0.0f);
            // The layers were made for the old columns, so they go together with the old peaks.
            ++peakBuilds;
            bandsOverlay.clear();

            // Asked now, so that the loop menu knows it when it opens.
            if (loop != nullptr)
            {
                // Called for the question it starts; the answer is picked up by
                // fileChecks.refresh() on this or a later tick. A resize or a crop change comes
                // through here too and asks again.
                fileChecks.fileAt (loopFileOf (loop->path));
                loadRefusal.clear();   // a loop came since: what was refused is old news
            }

            // Forgetting the source makes refreshOverlay start over even when the split is the
            // same one, as after a resize, where only the column count changed.
            overlaySource.reset();
            cancelOverlayJob();
        }
    }

    if (processor.getLiveParameters().isOn (ParamId::bandsOn))
        refreshOverlay();

    const auto count = sliceCount();
    const auto generation = processor.getLoopGeneration();

    if (count != seenSliceCount || generation != seenGeneration)
    {
        // With another number of slices an index no longer means the same part of the loop, so the
        // selection goes. A new generation with the same count keeps it.
        if (count != seenSliceCount)
            selection.clear();

        // The set is ascending, so this cuts off the tail: with 4 slices, 0 to 3 stay.
        selection.erase (selection.lower_bound (count), selection.end());
        seenSliceCount = count;
        seenGeneration = generation;
        updateKeyboardFocus();
    }

    // These run before readShown, so that what they change in the view is compared, and painted,
    // on this same tick.
    keyCard.refresh();
    fileChecks.refresh();
    followDialog();

    // The orb and the play order move with the sound; anything else only on a change.
    auto now = readShown();

    if (! now.moving && now == shown)
        return false;

    // Must be worked out before shown is overwritten, as the two would be equal afterwards.
    const auto onlyMotion = now == shown;
    shown = std::move (now);

    if (onlyMotion)
        repaint (getLocalBounds().withTrimmedTop (chipRowArea().getHeight()));
    else
        repaint();

    return true;
}

LoopView::Shown LoopView::readShown() const
{
    // Gathers in one value what the picture depends on, for comparison with the last tick.
    // Something newly drawn needs a field here and a term in operator==, or a change in it alone
    // will not cause a repaint.
    Shown s;
    const auto loop = processor.getLoop();
    const auto arranged = processor.getArrangedLoop();
    s.loop = loop != nullptr ? loop->getSerial() : 0;
    s.arranged = arranged != nullptr ? arranged->getSerial() : 0;
    s.width = getWidth();
    s.overlayBuilds = overlayBuilds;
    s.pendingLoads = processor.getPendingLoads();
    s.keyRoot = processor.getKeyRoot();
    s.keyScale = processor.getKeyScale();
    s.crop = processor.getCrop();
    s.flags = processor.getFlags();
    s.cropActive = processor.isCropActive();
    s.keyFromMidi = processor.isKeyFromMidi();
    s.hostTempo = processor.isHostTempoKnown();
    s.directionLocked = processor.isLocked (ParamId::direction);
    s.moving = processor.isSounding() || processor.isPreviewPlaying();
    s.starts = processor.getSliceStarts();
    s.slices = processor.getSliceState();

    for (int i = 0; i < numParameters; ++i)
        s.parameters[(size_t) i] = processor.getLiveParameters().value ((ParamId) i);

    s.scan = processor.getScanPosition();
    s.songBpm = processor.getSongBpm();
    s.keyMask = processor.getKeyMask();
    s.status = getStatusText();
    s.selection = selection;
    return s;
}

bool LoopView::Shown::operator== (const Shown& o) const
{
    // Parameters compare bit for bit, so that a value that is not a number still compares equal to itself.
    return loop == o.loop && arranged == o.arranged && width == o.width && overlayBuilds == o.overlayBuilds
        && pendingLoads == o.pendingLoads && keyRoot == o.keyRoot && keyScale == o.keyScale && crop == o.crop
        && flags == o.flags && cropActive == o.cropActive && keyFromMidi == o.keyFromMidi && hostTempo == o.hostTempo
        && directionLocked == o.directionLocked && moving == o.moving && starts == o.starts && slices == o.slices
        && std::memcmp (parameters.data(), o.parameters.data(), sizeof (parameters)) == 0 && scan == o.scan
        && songBpm == o.songBpm && keyMask == o.keyMask && status == o.status && selection == o.selection;
}

bool LoopView::splitMatchesPeaks (const DravoProcessor::BandsSplit& split, const Loop& loop) const noexcept
{
    // The first test ties the loop to the peaks, the second ties the split to that loop's samples,
    // and the last two compare the crop fractions exactly, without tolerance.
    return loop.getSerial() == peaksLoopSerial && split.sourceAudioSerial == loop.getAudioSerial()
        && split.cropStart == peaksCropStart && split.cropEnd == peaksCropEnd;
}

void LoopView::refreshOverlay()
{
    // A split of another loop (the one a new loop replaces, until the new one is split) or of
    // another crop is no overlay for this wave: the wave shows meanwhile.
    auto split = processor.bandsSplitSnapshot();
    const auto loop = processor.getLoop();

    if (split != nullptr && (loop == nullptr || ! splitMatchesPeaks (*split, *loop)))
        split = nullptr;

    // A wait of zero only polls, so the message thread does not block on a running job.
    if (overlayJob.valid() && overlayJob.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
    {
        // Taking the result leaves the future invalid, so the test further down sees no job and
        // may start the next one in this same call.
        auto built = overlayJob.get();

        // A result whose split has been replaced meanwhile is dropped, as it would lay old layers
        // over the new wave.
        if (overlayJobSource.lock() == split && split != nullptr)
        {
            bandsOverlay = std::move (built);
            overlaySource = split;
            ++overlayBuilds;
        }

        overlayJobSource.reset();
    }

    // The split itself is the key: a weak reference cannot be mistaken for a new split that
    // took the old one's place in memory.
    if (split != overlaySource.lock() && ! (overlayJob.valid() && split == overlayJobSource.lock()))
        startOverlay (split);
}

void LoopView::startOverlay (std::shared_ptr<const DravoProcessor::BandsSplit> split)
{
    // One job at a time: the old one is stopped before its future and flag are replaced.
    cancelOverlayJob();
    bandsOverlay.clear();
    // Remembered before the early returns, so that a split which yields no layers is not tried
    // again on every tick.
    overlaySource = split;

    if (split == nullptr || wavePeaks.empty() || split->bands.empty())
    {
        // The count is part of Shown, so raising it is what gets the changed overlay painted.
        ++overlayBuilds;
        return;
    }

    const auto columns = (int) wavePeaks.size();
    // Widened before multiplying, so the product is formed in 64 bits. Channels do not count: at
    // the default limit of 11,520,000, two layers of 5,760,000 samples are still built at once.
    const auto samples = (juce::int64) split->bands.size() * split->bands.front().getNumSamples();

    if (samples <= overlayInlineLimit)
    {
        bandsOverlay = computeOverlay (split->bands, columns);
        ++overlayBuilds;
        return;
    }

    // A long loop's layers take too long for the message thread: the wave shows until they are done.
    overlaySource.reset();
    // Marks the split as in progress, while the reset above says that nothing is built from it
    // yet. Without this mark refreshOverlay would cancel and restart the job on every tick.
    overlayJobSource = split;
    // A flag of its own for each job, shared with the thread, so that stopping one job cannot stop
    // the next.
    overlayJobCancel = std::make_shared<std::atomic<bool>> (false);
    // The async policy is needed: a deferred call would never report ready to the poll in
    // refreshOverlay. The job captures no view, only the shared split, which keeps the layers
    // alive, the column count and the flag.
    overlayJob = std::async (std::launch::async, [split, columns, cancel = overlayJobCancel]
                             { return computeOverlay (split->bands, columns, cancel.get()); });
}

void LoopView::cancelOverlayJob()
{
    if (! overlayJob.valid())
        return;

    // The flag exists whenever the future is valid, since startOverlay sets it first. The job
    // looks at it before each column, so the wait lasts about one column's work.
    overlayJobCancel->store (true);
    overlayJob.wait();
    overlayJob = {};
    overlayJobSource.reset();
}

std::vector<float> LoopView::computePeaks (const juce::AudioBuffer<float>& audio, double cropStart, double cropEnd,
                                           int columns)
{
    const auto c = juce::jmax (1, columns);
    std::vector<float> peaks ((size_t) c, 0.0f);
    const auto n = (juce::int64) audio.getNumSamples();

    // Crop values that are not finite must be turned away before llrint, whose result for them is
    // unspecified.
    if (n <= 1 || audio.getNumChannels() < 1 || ! std::isfinite (cropStart) || ! std::isfinite (cropEnd))
        return peaks;

    // The limits leave at least one sample inside the audio even for an empty or reversed crop. Of
    // 1000 samples, a crop of 0.25 to 0.75 gives o = 250, e = 750 and v = 500; 0.5 to 0.5 gives
    // sample 500 alone.
    const auto o = juce::jlimit ((juce::int64) 0, n - 1, (juce::int64) std::llrint (cropStart * (double) n));
    const auto e = juce::jlimit (o + 1, n, (juce::int64) std::llrint (cropEnd * (double) n));
    const auto v = e - o;
    std::vector<float> scratch ((size_t) longestColumn (v, c));
    float loudest = 0.0f;

    for (int i = 0; i < c; ++i)
    {
        const auto range = columnSamples (o, v, i, c);
        peaks[(size_t) i] = loudestMix (audio, range.getStart(), juce::jmin (n, range.getEnd()), scratch.data());
        loudest = juce::jmax (loudest, peaks[(size_t) i]);
    }

    // The loudest column becomes 1: peaks of 0.2 and 0.5 turn into 0.4 and 1. The floor keeps
    // silence at 0 instead of dividing by it.
    const auto scale = 1.0f / juce::jmax (1.0e-6f, loudest);

    for (auto& peak : peaks)
        peak *= scale;

    return peaks;
}

std::vector<std::vector<float>> LoopView::computeOverlay (const std::vector<juce::AudioBuffer<float>>& layers,
                                                         int columns, const std::atomic<bool>* cancel)
{
    if (layers.empty() || columns < 1)
        return {};

    // The first layer sets the time scale for the whole stack, so a column means the same moment
    // in each layer.
    const auto a = (juce::int64) layers.front().getNumSamples();

    if (a <= 1)
        return {};

    std::vector<std::vector<float>> overlay;
    std::vector<float> sums ((size_t) columns, 0.0f);
    std::vector<float> scratch ((size_t) longestColumn (a, columns));

    for (const auto& layer : layers)
    {
        std::vector<float> envelope ((size_t) columns, 0.0f);
        // A shorter layer ends early and its remaining columns stay 0; a longer one is read only
        // up to the first layer's length.
        const auto length = juce::jmin (a, (juce::int64) layer.getNumSamples());

        for (int i = 0; i < columns && layer.getNumChannels() > 0; ++i)
        {
            // Relaxed order is enough, because the flag carries no other data with it. The partial
            // layers are thrown away.
            if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
                return {};

            const auto range = columnSamples (0, a, i, columns);
            const auto end = juce::jmin (length, range.getEnd());

            if (range.getStart() < end)
                envelope[(size_t) i] = loudestMix (layer, range.getStart(), end, scratch.data());

            sums[(size_t) i] += envelope[(size_t) i];
        }

        overlay.push_back (std::move (envelope));
    }

    // One factor for the whole stack keeps the layers' proportions: if the loudest column holds
    // 0.3 and 0.5, the factor is 1.25 and they become 0.375 and 0.625, together 1. The early
    // return for no columns means sums is not empty here.
    const auto scale = 1.0f / juce::jmax (1.0e-6f, *std::max_element (sums.begin(), sums.end()));

    for (auto& envelope : overlay)
        for (auto& value : envelope)
            value *= scale;

    return overlay;
}

//==============================================================================
void LoopView::updateKeyboardFocus()
{
    // Focus is held only while there is a selection for Escape to clear, and not while
    // hostTransportKeysActive says otherwise. Call this after a change to the selection.
    if (selection.empty() || hostTransportKeysActive (this))
    {
        setWantsKeyboardFocus (false);

        // The false argument asks about this component alone, so a child's focus is left as it is.
        if (hasKeyboardFocus (false))
            giveAwayKeyboardFocus();

        return;
    }

    setWantsKeyboardFocus (true);

    // A component that is not on screen cannot take the focus, and one that has it need not grab
    // it again.
    if (isShowing() && ! hasKeyboardFocus (false))
        grabKeyboardFocus();
}

bool LoopView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Returning false leaves the key to others, so Escape without a selection can still reach the
    // parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown()
        || mods.isAltDown() || selection.empty())
        return false;

    // Cleared before the focus update, which reads the selection to decide whether to let go.
    selection.clear();
    updateKeyboardFocus();
    repaint();
    return true;
}

//==============================================================================
void LoopView::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = zoneAt (e.position);

    // The index is compared too, so moving from one slice to the next repaints, while moving
    // within one does not.
    if (! (hit == hover))
    {
        hover = hit;
        repaint();
    }

    setMouseCursor (cursorFor (hover.zone));
}

void LoopView::mouseExit (const juce::MouseEvent&)
{
    hover = {};
    repaint();
}

juce::MouseCursor::StandardCursorType LoopView::cursorFor (int zone)
{
    switch (zone)
    {
        case zoneOrderCell:
            return juce::MouseCursor::DraggingHandCursor;
        case zoneToolPill:
        case zoneStartFlag:
        case zoneEndFlag:
        case zoneCut:
        case zoneScramble:
        case zoneOrb:
            return juce::MouseCursor::LeftRightResizeCursor;
        case zoneWave:
            return juce::MouseCursor::NormalCursor;
        // Zones not listed, zoneNone among them, get the pointing hand; a new zone needs a case
        // only when it is dragged or should look plain.
        default:
            return juce::MouseCursor::PointingHandCursor;
    }
}

juce::String LoopView::getTooltip()
{
    return tooltipFor (hover, hasLoop(), processor.isHostTempoKnown(), processor.areFlagsActive());
}

juce::String LoopView::tooltipFor (Hit hit, bool withLoop, bool hostGivesTempo, bool flagsActive)
{
    // Static, with the state passed in, so the texts depend on the arguments alone.
    switch (hit.zone)
    {
        case zonePlay:
            return "PLAY: preview the loop from the orb. Your DAW's play doesn't start it.";
        case zoneLoop:
            return "The loop: click for its tempo, or to load another.";
        case zoneFit:
            return hostGivesTempo ? "FIT: keeps the loop on the song's tempo."
                                  : "FIT: keeps the loop on the song's tempo. Click to set it.";
        case zoneKey:
            return "KEY: your song's key. Click for scales, notes and MIDI.";
        case zoneCrop:
            return flagsActive ? "CROP: the part between the flags becomes the loop."
                               : "UNCROP: back to the whole file.";
        case zoneSlices:
            return "SLICES: equal slices, at the loop's hits, or cut by hand.";
        case zoneDirection:
            return "How the slices play: forward, reverse, bounce, random, stop or orbit.";
        case zonePadlock:
            return "Padlock: REFRACT leaves the direction alone.";
        case zoneToolButton:
            switch (hit.index)
            {
                case toolRev:  return "REV: play the selected slices backwards.";
                case toolMute: return "MUTE: silence the selected slices.";
                case toolChop: return "CHOP: let the selected slices stutter.";
                default:       return "Close";
            }
        case zoneToolPill:
            switch (hit.index)
            {
                case toolLevel: return "LEVEL of the selected slices. Double-click: 0 dB.";
                case toolPitch: return "PITCH of the selected slices, in semitones. Double-click: 0.";
                case toolLoop:  return "LOOP for the selected slices. Double-click: follow the knob.";
                case toolPos:   return "POS for the selected slices. Double-click: follow the knob.";
                default:        return "RAMP for the selected slices. Double-click: follow the knob.";
            }
        case zoneStartFlag:
        case zoneEndFlag:
            return "The flags mark the part that plays. Double-click: back to the ends.";
        case zoneCut:
            return "Drag to move this cut. Shift: off the hits.";
        case zoneOrderCell:
            return "The play order: drag a slice to move it. Double-click: in order.";
        case zoneScramble:
            return "SCRAMBLE: mixes up the play order. All the way left: in order.";
        case zoneOrb:
            return "The orb: where the loop reads from. Drag it; double-click: the start.";
        case zoneWave:
            if (! withLoop)
                return "Drop a loop here, or click to browse.";
            // An index of -1 with a loop present means that it is not sliced yet.
            return hit.index < 0 ? "Right-click to cut the loop here."
                                 : "Click to select, double-click to reverse, right-click for more.";
        default:
            return {};
    }
}

juce::String LoopView::hoverHintKey() const
{
    return hintKeyFor (hover.zone);
}

juce::String LoopView::hintKeyFor (int zone)
{
    // Several zones share a key when they belong to one control, such as the flags with CROP.
    // Where the control is a parameter, the key is read from its row rather than spelled out
    // again.
    switch (zone)
    {
        case zonePlay:       return "play";
        case zoneLoop:       return "loop";
        case zoneFit:        return rowOf (ParamId::fit).id;
        case zoneKey:        return "key";
        case zoneCrop:
        case zoneStartFlag:
        case zoneEndFlag:    return "crop";
        case zoneSlices:
        case zoneCut:
        case zoneWave:       return rowOf (ParamId::slices).id;
        case zoneDirection:
        case zonePadlock:
        case zoneOrb:        return rowOf (ParamId::direction).id;
        case zoneToolButton:
        case zoneToolPill:   return "strip";
        case zoneOrderCell:
        case zoneScramble:   return "order";
        default:             return {};
    }
}

//==============================================================================
juce::Component& LoopView::cardParent()
{
    auto* parent = getParentComponent();
    return parent != nullptr ? *parent : *this;
}

void LoopView::showCardMenu (juce::Rectangle<float> area, std::function<void (int)> onChosen)
{
    auto& parent = cardParent();
    // The area is converted to the parent's coordinates: with the view at (10, 40), an opener at
    // (5, 6) becomes (15, 46). Without a parent it stays unchanged.
    cardMenu.showAt (parent, parent.getLocalArea (this, area), std::move (onChosen));
}

bool LoopView::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Goes by extension only, and one match among the files is enough. The drop is stricter and
    // also wants an absolute path, so an accepted drag can still load nothing.
    return std::any_of (files.begin(), files.end(), isLoopFile);
}

void LoopView::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void LoopView::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void LoopView::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;

    // The loader reports what it cannot read (a vanished, unreadable or huge file, a folder) in
    // its status text, and the loop that plays stays until a new one is ready.
    const auto first = std::find_if (files.begin(), files.end(), isDroppedLoop);

    // Only the first match is loaded; further files in the same drop are ignored.
    if (first != files.end())
        requestLoad (juce::File (*first));
    else
        repaint();
}
} // namespace dravo
