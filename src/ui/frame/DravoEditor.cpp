/*
 * Builds the plug-in's window, lays it out in fixed design units and keeps it current by polling.
 * The constructor works in steps: panels, knobs made from one table, hints, callbacks, and last
 * the size, which triggers a layout through the knob pointers. From then on timer ticks drive
 * refresh(), which reads the processor into the views and runs the processor's periodic duties.
 * Input goes the other way, through knob callbacks into the processor. The panel rectangles serve
 * both the layout and Surface, which paints the panels into a cached picture, so a changed
 * rectangle moves a panel together with its knobs.
 */
#include "ui/frame/DravoEditor.h"

#include "ui/frame/HintTable.h"
#include "ui/frame/QueuedWindowEvents.h"
#include "ui/frame/ThemeDrawing.h"

#include <cmath>

namespace
{
using dravo::ParamId;

// Where everything sits, in design units.
const juce::Rectangle<int> topBarArea { 24, 12, 912, 44 };
const juce::Rectangle<int> loopViewArea { 34, 68, 892, 292 };
const juce::Rectangle<int> resyncArea { 38, 524, 236, 26 };
const juce::Rectangle<int> stutterPictureArea { 300, 526, 170, 22 };
const juce::Rectangle<int> envPictureArea { 722, 378, 200, 94 };
const juce::Rectangle<int> modeSwitchArea { 496, 524, 192, 26 };
const juce::Rectangle<int> bottomBarArea { 24, 736, 912, 34 };
// The chip hangs from its right edge, 10 units inside the STUTTER panel (286 + 198 - 474); its
// width comes from the chip itself.
constexpr int postChipRight = 474, postChipY = 377, postChipHeight = 24;

// The section panels; their rectangles also frame the knob rows.
const juce::Rectangle<int> playerPanel { 24, 60, 912, 308 };
// TIME, STUTTER and TUNE must stay edge to edge (24 to 286, 484 and 700) and equally high: they
// are painted as the union of the first and the last.
const juce::Rectangle<int> timePanel { 24, 372, 262, 188 };
const juce::Rectangle<int> stutterPanel { 286, 372, 198, 188 };
const juce::Rectangle<int> tunePanel { 484, 372, 216, 188 };
const juce::Rectangle<int> envPanel { 708, 372, 228, 188 };
const juce::Rectangle<int> lightPathPanel { 24, 570, 568, 156 };
const juce::Rectangle<int> bandsPanel { 600, 570, 164, 156 };
const juce::Rectangle<int> fieldPanel { 772, 570, 164, 156 };

// From a panel's top to the top of a 66 unit dial; layoutKnobRow sets smaller dials lower.
constexpr int knobRowOffset = 38;
constexpr float panelCorner = 20.0f;

// One knob as makeKnobs() builds it. A knob that the layout or a callback uses needs a row here,
// since those use the pointers from getKnob() without a null check.
struct KnobSpec
{
    ParamId id;
    juce::uint32 colour;
    bool bipolar;
    int dial;
    // Whether the knob gets a padlock tied to the processor's lock for this parameter.
    bool lock;
    const char* label;   // none: the parameter's name
    const char* tooltip;
    bool horizontal;
};

// In creation order, which is also their order above one another.
const KnobSpec knobSpecs[] {
    { ParamId::stretch, 0xff6faeff, false, 66, true, nullptr, "STRETCH: speed without changing pitch. At the top it freezes.", false },
    { ParamId::grain, 0xff7fc8ff, false, 50, true, nullptr, "GRAIN: how much of each hit plays untouched.", false },
    { ParamId::spray, 0xff5fd3b0, false, 50, true, nullptr, "SPRAY: random jumps of the read head, for texture.", false },
    { ParamId::punch, 0xfff27a9f, false, 50, false, nullptr, "PUNCH: how loud the loop's own hits sit on top.", false },
    { ParamId::stutterLoop, 0xffffb36b, false, 50, true, "LOOP", "LOOP: how much of each slice repeats to fill it.", false },
    { ParamId::stutterRamp, 0xffff9e7a, true, 50, true, "RAMP", "RAMP: a roll in each slice. Right slows down, left speeds up.", false },
    { ParamId::stutterPos, 0xfff2c94c, false, 50, true, "POS", "POS: where each slice starts playing. It shortens the loop.", false },
    { ParamId::envAttack, 0xffb79cff, false, 44, false, "ATK", "ATK: how each key fades in.", false },
    { ParamId::envRelease, 0xff9b87d8, false, 44, false, "REL", "REL: how a key fades out. Above 0, a key held past its end freezes.", false },
    { ParamId::tune, 0xffff7aa8, false, 66, false, nullptr, "TUNE: how far the loop moves into your key.", false },
    { ParamId::shift, 0xffff9e7a, true, 50, false, nullptr, "SHIFT: moves the loop in semitones. Turning it turns Auto off.", false },
    { ParamId::glide, 0xfff2a9c6, false, 50, false, nullptr, "GLIDE: how fast the tuning follows the notes.", false },
    { ParamId::mix, 0xff221e33, false, 24, false, nullptr, "MIX: the plain loop against everything after it.", true },
    { ParamId::output, 0xff8c87a0, true, 24, false, nullptr, "OUTPUT: the level going out.", true },
};

/** The room a knob takes: the face with its value and caption under it, or beside it. */
juce::Point<int> knobBox (const dravo::Knob& knob)
{
    // A 24 unit dial takes 120 x 24, the text beside it.
    if (knob.horizontal)
        return { knob.size + 96, knob.size };

    // The 54 unit minimum keeps room for the text under small dials: a 44 dial takes 54 x 76, a 66
    // dial 70 x 98.
    return { juce::jmax (knob.size + 4, 54), knob.size + 32 };
}

void placeKnob (dravo::Knob& knob, juce::Point<int> topLeft)
{
    const auto box = knobBox (knob);
    knob.setBounds (topLeft.x, topLeft.y, box.x, box.y);
}

void paintCaption (juce::Graphics& g, const char* caption, juce::Rectangle<int> panel)
{
    g.setColour (dravo::theme::dim);
    g.setFont (dravo::theme::font (8.5f, dravo::theme::extraBold));
    dravo::theme::drawSpacedText (g, caption, panel.toFloat().withTrimmedLeft (14.0f).withTrimmedRight (14.0f)
                                                   .withY ((float) panel.getY() + 8.0f).withHeight (14.0f),
                                  juce::Justification::centredLeft, 0.14f);
}

void paintSectionPanel (juce::Graphics& g, const char* caption, juce::Rectangle<int> panel)
{
    dravo::theme::drawPanel (g, panel.toFloat(), panelCorner);
    paintCaption (g, caption, panel);
}

/** The thin line between two sections that share one panel, at the right one's left edge. */
void paintDivider (juce::Graphics& g, juce::Rectangle<int> panel)
{
    g.setColour (dravo::theme::outline);
    // Stops 14 units short of the panel at both ends: at STUTTER it runs from y 386 to 546, in a
    // panel from 372 to 560.
    g.fillRect (panel.getX(), panel.getY() + 14, 1, panel.getHeight() - 28);
}
} // namespace

//==============================================================================
DravoEditor::DravoEditor (DravoProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setLookAndFeel (&theme);
    // Holds because paint() fills the whole window; JUCE then draws nothing behind it.
    setOpaque (true);
    addPanels();
    // After the panels, so that the knobs lie in front of them: MIX and OUTPUT sit on top of the
    // bottom bar. Before connectCallbacks() and setUpSize(), which both use the knob pointers.
    makeKnobs();
    describeSectionControls();
    connectCallbacks();
    updateTooltipWindow (tooltipsWanted());
    setUpSize();

    loopView.refreshFromProcessor();
    hostKeyboardFocus = std::make_unique<dravo::HostKeyboardFocus> (*this, nullptr);

    // The processor's 100 ms duties ride on this timer while it runs, so the two never wake
    // the message thread apart.
    processor.setTimerDrivenByEditor (true);
    startTimer (33);
}

void DravoEditor::addPanels()
{
    // The surface itself lets the mouse through but its children do not, so a press on bare
    // background lands on the editor.
    surface.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (surface);

    for (auto* child : std::initializer_list<juce::Component*> { &topBar, &loopView, &resyncSwitch, &postChip,
                                                                 &modeSwitch, &stutterPicture, &envPicture,
                                                                 &lightPathView, &bandsView, &fieldView, &bottomBar })
        surface.addAndMakeVisible (child);
}

void DravoEditor::makeKnobs()
{
    for (const auto& spec : knobSpecs)
    {
        auto& knob = makeKnob (spec.id, juce::Colour (spec.colour), spec.bipolar, spec.dial, spec.lock);

        if (spec.label != nullptr)
            knob.setLabel (spec.label);

        if (spec.horizontal)
        {
            // The flag is a plain field, so the new arrangement has to be asked for by hand.
            knob.horizontal = true;
            knob.resized();
            knob.repaint();
        }

        knob.slider.setTooltip (spec.tooltip);
    }

    // Shortcuts into the knobs array, which owns the knobs; these pointers are never deleted.
    stretch = getKnob (ParamId::stretch);
    grain = getKnob (ParamId::grain);
    spray = getKnob (ParamId::spray);
    punch = getKnob (ParamId::punch);
    tune = getKnob (ParamId::tune);
    shift = getKnob (ParamId::shift);
    glide = getKnob (ParamId::glide);
    mix = getKnob (ParamId::mix);
    output = getKnob (ParamId::output);
    // The order is relied on by index: connectCallbacks() ties 0 to 2 to the slice setters, and
    // resized() puts 0 to 2 in the STUTTER row and 3 and 4 under the envelope picture.
    stutterAndEnvelope = { getKnob (ParamId::stutterLoop), getKnob (ParamId::stutterRamp),
                           getKnob (ParamId::stutterPos), getKnob (ParamId::envAttack),
                           getKnob (ParamId::envRelease) };
}

void DravoEditor::describeSectionControls()
{
    // These keys are what showHintFor() finds as it climbs from the component pressed; the knobs
    // get theirs in makeKnob().
    resyncSwitch.getProperties().set (dravo::hintProperty, dravo::rowOf (ParamId::resync).id);
    postChip.getProperties().set (dravo::hintProperty, "post");
    modeSwitch.getProperties().set (dravo::hintProperty, dravo::rowOf (ParamId::tuneMode).id);
    envPicture.getProperties().set (dravo::hintProperty, "env");
    // With true the watcher also hears events of nested children, whichever panel they belong to.
    addMouseListener (&hintWatcher, true);
    resyncSwitch.setTooltip ("RESYNC: how often the loop jumps back in time with the song.");
    postChip.setTooltip ("POST: the rolls repeat the lenses too. PRE: they come first.");
    envPicture.setTooltip ("ENV: a key's shape. Drag a node for ATK or REL.");
}

void DravoEditor::connectCallbacks()
{
    // The number handed over is ignored: writeToSelectedSlices() reads the parameter itself, so
    // the slices get its value in the parameter's own terms.
    stutterAndEnvelope[0]->onUserChange = [this] (double) { writeToSelectedSlices (ParamId::stutterLoop, &DravoProcessor::setSliceLoop); };
    stutterAndEnvelope[1]->onUserChange = [this] (double) { writeToSelectedSlices (ParamId::stutterRamp, &DravoProcessor::setSliceRamp); };
    stutterAndEnvelope[2]->onUserChange = [this] (double) { writeToSelectedSlices (ParamId::stutterPos, &DravoProcessor::setSlicePos); };

    // Grabbing SHIFT takes the transposition out of the key's hands.
    shift->onPress = [this] (const juce::MouseEvent&)
    {
        // Written only while Auto is on, so that a press with Auto already off sends the host no
        // needless change.
        if (processor.getParameterValue (ParamId::autoShift) > 0.5f)
            processor.setParameterById (ParamId::autoShift, 0.0f);
    };

    topBar.onRefract = [this] { loopView.repaint(); };
}

void DravoEditor::setUpSize()
{
    // The ratio and the limits are set before the size. setSize() does not ask the constrainer, so
    // the constrained call at the end is what applies them to the opening size.
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    updateSizeLimits();
    setSize (designWidth, designHeight);

    // On a display too small for the design size the window starts as large as it may be.
    setBoundsConstrained (getBounds());
}

// Undoes the constructor while all members still exist. The timer goes first, so that no tick can
// reach a half-dismantled editor.
DravoEditor::~DravoEditor()
{
    stopTimer();
    // Hands the periodic duties back; otherwise the processor would go on relying on a timer that
    // has stopped.
    processor.setTimerDrivenByEditor (false);
    removeMouseListener (&hintWatcher);
    // The theme is a member and dies before the component base, so the editor has to let go of it
    // here.
    setLookAndFeel (nullptr);
    hostKeyboardFocus.reset();
    tooltipWindow.reset();
}

//==============================================================================
dravo::Knob& DravoEditor::makeKnob (ParamId parameter, juce::Colour colour, bool bipolar, int dialSize, bool lock)
{
    // The array owns the knob and the surface only shows it. The array is declared after the
    // surface, so the knobs are gone before the surface is.
    auto* knob = knobs.add (new dravo::Knob (processor.getHostParameters(), parameter, colour, bipolar));
    knob->size = dialSize;
    knob->resized();
    knob->repaint();
    knob->large = true;
    knob->repaint();
    knob->getProperties().set (dravo::hintProperty, dravo::rowOf (parameter).id);

    // The padlock asks the processor for the lock and sets it there, so a lock changed elsewhere
    // is seen through the same callback.
    if (lock)
        knob->setPadlock ([this, parameter] { return processor.isLocked (parameter); },
                          [this, parameter] (bool on) { processor.setLocked (parameter, on); });

    surface.addAndMakeVisible (knob);
    return *knob;
}

// Returns null for a parameter without a knob.
dravo::Knob* DravoEditor::getKnob (ParamId parameter) const
{
    for (auto* knob : knobs)
        if (knob->getParameter() == parameter)
            return knob;

    return nullptr;
}

// Copies the parameter's present value into every selected slice. With nothing selected no slice
// changes and only the parameter has moved. A chop-off entry of 50 or more counts as off and is
// set to 0 before the value is written.
void DravoEditor::writeToSelectedSlices (ParamId parameter, SliceSetter setter)
{
    const auto value = processor.getParameterValue (parameter);

    for (const auto slice : loopView.getSelection())
    {
        // A slice with its chop off would not hear the value: it stutters again.
        if (processor.getSliceListValue (dravo::SliceList::chopOff, slice) >= 50.0)
            processor.setSliceListValue (dravo::SliceList::chopOff, slice, 0.0);

        (processor.*setter) (slice, value);
    }
}

//==============================================================================
DravoEditor::SizeLimits DravoEditor::sizeLimitsFor (std::optional<int> userAreaHeight)
{
    // The limits share the design's ratio: 672 / 546 equals 960 / 780. A user area 1080 high gives
    // 1080 - 120 = 960, and a width of 960 * 960 / 780, rounded to 1182. One 600 high would give
    // 480, so the minimum of 546 holds and the window has one size only. With no display the
    // largest height stands, 1728 wide.
    constexpr int minWidth = 672, minHeight = 546, largestHeight = 1404;
    const auto maxHeight = userAreaHeight.has_value() ? juce::jlimit (minHeight, largestHeight, *userAreaHeight - 120)
                                                      : largestHeight;
    const auto maxWidth = juce::roundToInt ((double) maxHeight * designWidth / designHeight);
    return { minWidth, minHeight, juce::jmax (minWidth, maxWidth), juce::jmax (minHeight, maxHeight) };
}

void DravoEditor::updateSizeLimits()
{
    if (getConstrainer() == nullptr)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Until the window shows, its screen position says nothing about its display, so the main one
    // stands in. Either may be null, which sizeLimitsFor() takes as no display.
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();
    const auto limits = sizeLimitsFor (display != nullptr ? std::optional<int> (display->userArea.getHeight())
                                                          : std::nullopt);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
}

// Only the width counts: 1440 gives 1.5, and 672 gives 0.7. The height follows through the fixed
// ratio.
float DravoEditor::scaleForWidth (int width) noexcept
{
    // A host may hand the window any size; a zero scale would collapse the surface for good.
    return (float) juce::jmax (width, 1) / (float) designWidth;
}

void DravoEditor::parentHierarchyChanged()
{
    // Being put into a window can change which display counts, so the limits are worked out again.
    updateSizeLimits();
}

//==============================================================================
void DravoEditor::paint (juce::Graphics& g)
{
    // Also covers any strip the surface leaves free when a host gives the window another shape
    // than 960 x 780.
    g.fillAll (dravo::theme::paper);
}

void DravoEditor::resized()
{
    // The surface keeps its design size and only its transform follows the window. Everything
    // placed below is therefore in design units, and a resize gives the same rectangles each time.
    surface.setBounds (0, 0, designWidth, designHeight);
    surface.setTransform (juce::AffineTransform::scale (scaleForWidth (getWidth())));

    topBar.setBounds (topBarArea);
    loopView.setBounds (loopViewArea);
    lightPathView.setBounds (lightPathPanel);
    bandsView.setBounds (bandsPanel);
    fieldView.setBounds (fieldPanel);
    bottomBar.setBounds (bottomBarArea);

    layoutKnobRow (timePanel, { stretch, grain, spray, punch }, knobRowOffset);
    resyncSwitch.setBounds (resyncArea);

    const auto chipWidth = postChip.preferredWidth();
    postChip.setBounds (postChipRight - chipWidth, postChipY, chipWidth, postChipHeight);
    layoutKnobRow (stutterPanel, { stutterAndEnvelope[0], stutterAndEnvelope[1], stutterAndEnvelope[2] }, knobRowOffset);
    stutterPicture.setBounds (stutterPictureArea);

    layoutKnobRow (tunePanel, { tune, shift, glide }, knobRowOffset);
    envPicture.setBounds (envPictureArea);

    // The envelope knobs under the picture, at a third and three quarters of the panel.
    for (auto [knob, at] : { std::pair { stutterAndEnvelope[3], 0.34 }, std::pair { stutterAndEnvelope[4], 0.74 } })
    {
        // The place is a knob's centre, so half its box is taken off: 708 + 0.34 * 228 rounds to
        // 786, less 27 gives a left edge of 759. The top, 372 + 103 = 475, clears the picture,
        // which ends at 472.
        const auto centre = juce::roundToInt (envPanel.getX() + at * envPanel.getWidth());
        placeKnob (*knob, { centre - knobBox (*knob).x / 2, envPanel.getY() + 103 });
    }

    modeSwitch.setBounds (modeSwitchArea);

    // MIX and OUTPUT at the bottom bar's right, from the right.
    auto right = bottomBar.getX() + (bottomBar.getWidth() - 14 - 120) - 16;

    // OUTPUT comes first, as each knob's left edge sets the next one's right. Starting at 24 + 778
    // - 16 = 786, OUTPUT (120 wide) lies from 666 to 786 and MIX, 12 units further left, from 534
    // to 654. The 17 is half the bar's height, which centres them in it.
    for (auto* knob : { output, mix })
    {
        const auto box = knobBox (*knob);
        placeKnob (*knob, { right - box.x, bottomBar.getY() + 17 - box.y / 2 });
        right = knob->getX() - 12;
    }
}

// Spreads the row over the panel, less 6 units at each side, with equal gaps between the boxes and
// half a gap at either end. In TIME the boxes take 70 + 3 * 54 = 232 of 250 units, so the gap is
// 18 / 4 = 4.5 and the first box starts at 24 + 6 + 2.25 = 32.25, rounded to 32.
void DravoEditor::layoutKnobRow (juce::Rectangle<int> panel, std::initializer_list<dravo::Knob*> row, int rowOffset)
{
    // The gap below is divided by the number of knobs.
    if (row.size() == 0)
        return;

    auto widths = 0;

    for (auto* knob : row)
        widths += knobBox (*knob).x;

    // The dials share one centre line, whatever their sizes.
    const auto gap = (float) (panel.getWidth() - 12 - widths) / (float) row.size();
    auto left = (float) panel.getX() + 6.0f + gap / 2.0f;

    for (auto* knob : row)
    {
        // Half the difference to 66 is added to the top: in TIME the 66 dial starts at 410 and a
        // 50 dial at 418, and both have their centre at 443.
        placeKnob (*knob, { juce::roundToInt (left),
                            juce::roundToInt ((float) (panel.getY() + rowOffset) + (float) (66 - knob->size) / 2.0f) });
        // The running edge stays unrounded, so rounding errors do not add up along the row.
        left += (float) knobBox (*knob).x + gap;
    }
}

//==============================================================================
bool DravoEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return loopView.isInterestedInFileDrag (files);
}

void DravoEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    loopView.filesDropped (files, x, y);
}

void DravoEditor::timerCallback()
{
    // Input the framework took in with some other call, a close click among it, is not left
    // waiting for the next event.
    dravo::QueuedWindowEvents::deliver();

    // Counts timer runs only; refreshFromProcessor() goes straight to refresh() and leaves this
    // number alone.
    ++ticks;
    refresh();
}

void DravoEditor::refresh()
{
    // The pitch classes heard, each energy read as one word of Bloom's display.
    dravo::HeardLevels::Levels energies {};
    const auto& display = processor.getBloomDisplay();

    for (int k = 0; k < dravo::HeardLevels::numPitchClasses; ++k)
        energies[(size_t) k] = display.getEnergy (k);

    // The key card belongs to the loop view and gets its levels before that view is refreshed
    // below.
    loopView.getKeyCard().setHeardLevels (heardLevels.update (energies));

    topBar.refresh();
    loopView.refreshFromProcessor();
    lightPathView.refresh();
    resyncSwitch.refresh();
    postChip.refresh();
    modeSwitch.refresh();
    stutterPicture.refresh();
    envPicture.refresh();
    bandsView.syncFromProcessor();

    // The band layer under the mouse in the BANDS card (while it shows) or panel stands out
    // in the loop view's overlay.
    const auto& bandsCard = bandsView.getPopover();
    // Read after bandsView has been synced above. A visible card wins over the panel, even when
    // the mouse is on none of the card's layers.
    const auto layer = bandsCard.isVisible() ? bandsCard.getHoverLayer() : bandsView.getHoverLayer();

    // Compared first, so that a resting mouse does not repaint the loop view on every tick.
    if (layer != loopView.highlightedLayer)
    {
        loopView.highlightedLayer = layer;
        loopView.repaint();
    }

    fieldView.syncFromProcessor();
    bottomBar.updateText();
    // Asked on every tick, so the tooltip window comes and goes within about a tick of the mouse
    // entering or leaving, or of hints being switched.
    updateTooltipWindow (tooltipsWanted());

    // Counts refreshes, not time, so a direct refreshFromProcessor() also brings the next duties
    // nearer.
    if (++ticksSinceDuties >= DravoProcessor::editorTicksPerDuty)
    {
        ticksSinceDuties = 0;
        processor.runTimerDutiesForEditor();
    }
}

bool DravoEditor::tooltipsWanted() const
{
    // A tooltip window watches the mouse on two timers of its own; it is only needed while the
    // mouse is over the window, where every tip it could show lies. The component under the
    // mouse is what the last mouse event left, so asking costs no round trip to the display.
    const auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // Null when the mouse is over none of the components JUCE knows of, which counts as outside.
    return processor.areHintsOn() && under != nullptr && (under == this || isParentOf (under));
}

//==============================================================================
juce::String DravoEditor::showHintFor (juce::Component* component)
{
    juce::String key;

    // The nearest key wins: a part inside a knob without a key of its own leads on to the knob's
    // parameter id. The climb stops short of the editor, so a press on bare background finds
    // nothing.
    for (auto* c = component; c != nullptr && c != this && key.isEmpty(); c = c->getParentComponent())
    {
        if (auto* bar = dynamic_cast<dravo::TopBar*> (c))
            key = bar->hintKeyAt();
        else if (auto* view = dynamic_cast<dravo::LoopView*> (c))
            key = view->hoverHintKey();
        else
            key = c->getProperties()[dravo::hintProperty].toString();
    }

    // Without a key the bottom bar is left as it is. The key returned lets HintWatcher repeat the
    // hint during a drag.
    if (key.isNotEmpty())
        bottomBar.showHint (key);

    return key;
}

void DravoEditor::updateTooltipWindow (bool on)
{
    // Calling again with the same answer changes nothing, which refresh() relies on: an existing
    // window is kept, not rebuilt.
    if (on && tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<dravo::TooltipWindow> (this, 500);
        tooltipWindow->setOpaque (false);
    }
    else if (! on)
    {
        tooltipWindow.reset();
    }
}

//==============================================================================
void DravoEditor::Surface::paint (juce::Graphics& g)
{
    // Nearly every tick repaints something over the panels, so they come from one picture at
    // the screen's own pixel scale: text and edges stay as sharp as drawn directly.
    auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The scale sizes the picture and is divided by below, so zero, negative or non-finite values
    // fall back to 1.
    if (! std::isfinite (scale) || scale <= 0.0f)
        scale = 1.0f;

    // Resizing the window changes the surface's transform and with it the scale, so the picture is
    // drawn anew at the new sharpness. At 1.5 it is 1440 x 1170 pixels.
    if (! picture.isValid() || pictureScale != scale || pictureSize != getLocalBounds())
    {
        pictureScale = scale;
        pictureSize = getLocalBounds();
        picture = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                               juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), false);
        juce::Graphics pg (picture);
        // Lets both painters go on working in design units. The picture starts uncleared, so
        // paintBackground() has to come first and cover all of it.
        pg.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (pg);
        paintPanels (pg);
    }

    // Undoes the picture's scale, so that its pixels meet the screen's one to one.
    g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
}

void DravoEditor::Surface::paintPanels (juce::Graphics& g) const
{
    // The player panel is painted by hand: the shadow first, then a fill that is slightly
    // see-through (alpha 240 at the top, 217 at the bottom), so the glows behind tint it.
    juce::Path player;
    player.addRoundedRectangle (playerPanel.toFloat(), panelCorner);
    dravo::theme::drawShadow (g, player, juce::Colour (0x33664c9e), 30, { 0, 12 });
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha ((juce::uint8) 0xf0), (float) playerPanel.getY(),
                                                       juce::Colour (0xd9faf6ff), (float) playerPanel.getBottom()));
    g.fillPath (player);

    // TIME, STUTTER and TUNE share one panel.
    dravo::theme::drawPanel (g, timePanel.getUnion (tunePanel).toFloat(), panelCorner);
    // Captions only, since the shared panel is already there; paintSectionPanel() would draw a
    // separate one for each.
    paintCaption (g, "TIME", timePanel);
    paintCaption (g, "STUTTER", stutterPanel);
    paintCaption (g, "TUNE", tunePanel);
    paintDivider (g, stutterPanel);
    paintDivider (g, tunePanel);

    paintSectionPanel (g, "ENV", envPanel);
    paintSectionPanel (g, "LIGHT PATH", lightPathPanel);
    paintSectionPanel (g, "BANDS", bandsPanel);
    paintSectionPanel (g, "FX FIELD", fieldPanel);
}

void DravoEditor::Surface::paintBackground (juce::Graphics& g) const
{
    struct Glow
    {
        juce::uint32 colour;
        float x, y, radius;   // centre as fractions of width and height, radius of width
    };

    // A centre may lie outside: 1.04 of 780 is 811, so just the upper part of that glow shows.
    const Glow glows[] { { 0xffffd9c7, 0.06f, 0.02f, 0.46f },
                         { 0xffd9ccff, 0.94f, 0.10f, 0.50f },
                         { 0xffc6f2e2, 0.70f, 1.04f, 0.56f },
                         { 0xffcfe6ff, 0.02f, 0.98f, 0.46f } };

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (dravo::theme::paper);

    for (const auto& glow : glows)
    {
        const juce::Colour colour (glow.colour);
        const juce::Point<float> centre (glow.x * w, glow.y * h);
        // Fades to the same colour at alpha 0, so the hue stays put on the way out. Past the
        // radius the fill adds nothing, which is why each glow may fill the whole surface over the
        // ones before it. The first has its centre at about (58, 16) and a radius of 0.46 * 960,
        // about 442.
        g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f),
                                                 centre.translated (glow.radius * w, 0.0f), true));
        g.fillAll();
    }
}
