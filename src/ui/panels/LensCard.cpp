/*
 * Fills, lays out, paints and operates the pop-up card for one lens at a time. open() copies the
 * lens's record, and that copy, with the card rectangle inherited from Popover, then decides which
 * controls exist, where they sit and what is painted. The area functions compute their rectangles
 * from the card on demand, so painting and hit testing share one geometry. Clicks and DEPTH drags
 * write to the processor and painting reads the values back from there, while refresh() catches
 * changes made elsewhere.
 */
#include "ui/panels/LensCard.h"

#include "base/FiniteValues.h"
#include "base/ParameterChoices.h"
#include "core/ParameterLayout.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/LensMotionIds.h"

#include <cmath>

namespace dravo
{
namespace
{
constexpr float margin = 12.0f;
constexpr float headerHeight = 20.0f;
// Heights count down from the card's top: graph 40 to 120, shape pills 126 to 144, rate pills 149
// to 167, bottom boxes 174 to 194. That last edge is motionTop + motionHeight, so moving a row
// means adjusting motionHeight and motionSection too.
constexpr float motionTop = 40.0f, motionHeight = 154.0f, graphHeight = 80.0f;
constexpr float motionSection = 166.0f; // the motion section and the gap below it
constexpr float shapeRowY = 126.0f, rateRowY = 149.0f, pillHeight = 18.0f, pillGap = 3.0f;
constexpr float rowCaptionWidth = 46.0f; // "MOTION", "EVERY" left of the pills
constexpr float boxRowY = 174.0f, boxHeight = 20.0f, movesWidth = 110.0f, depthLeft = 130.0f, boxCorner = 10.0f;
// bandBottom runs from the card's bottom edge up to the band's top, so a band 34 px high leaves 12
// px below it.
constexpr float bandHeight = 34.0f, bandInset = 16.0f, bandBottom = 46.0f, bandRoom = 40.0f;
constexpr float titleSpacing = 0.16f;

// The knob grid: 60 px cells 6 px apart, rows 80 px apart; knobs of size 42 in 54 x 72 boxes.
constexpr int maxColumns = 4;
constexpr int knobSize = 42, knobWidth = 54, knobHeight = 72;
constexpr float cellWidth = 60.0f, cellGap = 6.0f, rowPitch = 80.0f;
// sizeFor() counts rowHeight + rowGap while resized() steps by rowPitch, so the two must stay
// equal (72 + 8 = 80). gridMargins is the 40 px above the knobs plus 12 px below them.
constexpr float rowHeight = 72.0f, rowGap = 8.0f, gridMargins = 52.0f;

// Card widths: with motion, with a toggle, without either.
constexpr float motionWidth = 400.0f, toggleWidth = 330.0f, plainWidth = 250.0f;

// The counts also bound the item numbers: more than 20 shapes would run into the rate items, which
// start at 120.
constexpr int numShapes = (int) motionShapeTexts.size();
constexpr int numRates = (int) motionRateTexts.size();

float gridWidth (int columns) noexcept
{
    // Gaps lie only between cells: four columns take 3 * 6 + 4 * 60 = 258 px.
    return (float) (columns - 1) * cellGap + cellWidth * (float) columns;
}

/** A pill of a row of count pills right of the row's caption; empty when there is no room. */
juce::Rectangle<float> pillOf (juce::Rectangle<float> card, float rowY, int count, int index)
{
    const auto room = card.getWidth() - 2.0f * margin;
    // On a 400 px card the room is 376, so ten pills get (376 - 46 - 27) / 10 = 30.3 px each and
    // nine get (376 - 46 - 24) / 9 = 34 px.
    const auto width = (room - rowCaptionWidth - pillGap * (float) (count - 1)) / (float) count;

    if (room <= 0.0f || width <= 0.0f)
        return {};

    return { card.getX() + margin + rowCaptionWidth + (float) index * (width + pillGap), card.getY() + rowY, width, pillHeight };
}
} // namespace

LensCard::LensCard (DravoProcessor& p) : processor (p), band (p), graph (p)
{
    // Until the first open() the card counts as having no motion, so nothing looks up motion
    // parameters for a lens that isn't there.
    lens.motionIndex = -1;
    lens.motionLabel = "AMOUNT";
    addChildComponent (band);
    addChildComponent (graph);
    // The depth can also change from within the graph, and the DEPTH bar is painted by the card,
    // so the card has to repaint with it.
    graph.onDepthChange = [this] { repaintCard(); };
}

LensCard::~LensCard()
{
    clearControls();
}

//==============================================================================
int LensCard::columnsFor (int knobs) noexcept
{
    // Even without knobs there is one column, which keeps sizeFor() from dividing by zero.
    return juce::jlimit (1, maxColumns, knobs);
}

int LensCard::columns() const noexcept
{
    return columnsFor ((int) lens.knobs.size());
}

juce::Point<float> LensCard::sizeFor (const Lens& record)
{
    const auto knobs = (int) record.knobs.size();
    const auto c = columnsFor (knobs);
    // Rounds up to whole rows: five knobs in four columns give (5 + 3) / 4 = 2. No knobs give 0
    // rows, which is why the gap count below is held at 0.
    const auto rows = (knobs + c - 1) / c;
    const auto d = gridWidth (c) + 2.0f * margin;
    const auto motion = record.motionIndex >= 0;

    // Four columns need 258 + 24 = 282 px, so they widen a plain card of 250 but fit within one
    // with motion. The height of a motion card with one row is 72 + 52 + 166 = 290; a second row
    // adds 80 and the band 40, giving 410.
    const auto width = juce::jmax (d, motion ? motionWidth : (record.toggleId.has_value() ? toggleWidth : plainWidth));
    const auto height = rowHeight * (float) rows + rowGap * (float) juce::jmax (rows - 1, 0) + gridMargins
                        + (motion ? motionSection : 0.0f) + (record.hasBand ? bandRoom : 0.0f);
    return { width, height };
}

//==============================================================================
void LensCard::open (juce::Component& parent, const Lens& record, float centreX, float bottom, juce::Rectangle<float> anchorArea)
{
    attachTo (parent, anchorArea);

    // The record is copied before any control is made, because the knobs, the toggle and sizeFor()
    // below all take their data from this copy.
    lens = record;
    clearControls();
    makeKnobs();
    makeToggle();

    band.setVisible (lens.hasBand);
    graph.setVisible (hasMotion());

    // The last two arguments depend on the target being irisCut and on the exact title "FLICKER",
    // so retitling that lens changes what the graph is told.
    if (hasMotion())
        graph.bind (lens.motionIndex, lens.motionTarget, lens.motionTarget == ParamId::irisCut, lens.title == "FLICKER");

    // motionText() is never empty, so an empty signature makes the next refresh() of a lens with
    // motion repaint, even if the values equal those of the lens shown before.
    signature = {};
    depthDragging = false;

    const auto size = sizeFor (lens);
    setCard ({ centreX - size.x / 2.0f, bottom - size.y, size.x, size.y });
    // Called directly because the controls are new and have no bounds yet, and JUCE calls
    // resized() by itself only when a component's size changes.
    resized();
    show (true);
}

void LensCard::clearControls()
{
    // The attachment refers to the button and unregisters from it when destroyed, so it has to go
    // before the toggle.
    cardKnobs.clear();
    toggleAttachment.reset();
    toggle.reset();
}

void LensCard::makeKnobs()
{
    for (const auto& spec : lens.knobs)
    {
        // The vector holds pointers, so this reference stays valid while further knobs are added.
        auto& knob = *cardKnobs.emplace_back (std::make_unique<Knob> (processor.getHostParameters(), spec.id, lens.colour, spec.bipolar));
        // size is a plain member and setting it triggers nothing, hence the explicit layout and
        // repaint.
        knob.size = knobSize;
        knob.resized();
        knob.repaint();
        knob.setLabel (spec.label.toUpperCase());

        if (spec.tip.isNotEmpty())
            knob.slider.setTooltip (spec.tip);

        // The id is copied because the padlock callbacks outlive this loop and its reference to
        // the spec.
        const auto id = spec.id;
        knob.setPadlock ([this, id] { return isLockedFor (id); }, [this, id] (bool locked) { setLockedFor (id, locked); });
        addAndMakeVisible (knob);
    }
}

void LensCard::makeToggle()
{
    if (! lens.toggleId.has_value())
        return;

    toggle = std::make_unique<LensToggle> (lens.toggleLabel, lens.colour);
    toggleAttachment = std::make_unique<juce::ButtonParameterAttachment> (parameterOf (processor, *lens.toggleId), *toggle,
                                                                          processor.getHostParameters().undoManager);

    addAndMakeVisible (*toggle);
}

bool LensCard::isLockedFor (ParamId id) const
{
    return processor.isLocked (id);
}

void LensCard::setLockedFor (ParamId id, bool locked)
{
    processor.setLocked (id, locked);

    // The opened tile shows its amount's padlock too.
    if (auto* parent = getParentComponent())
        parent->repaint (getAnchor().getSmallestIntegerContainer());
}

//==============================================================================
juce::Rectangle<float> LensCard::closeBox() const
{
    return { card.getRight() - 30.0f, card.getY() + margin, 18.0f, headerHeight };
}

juce::Rectangle<float> LensCard::motionArea() const
{
    if (card.getWidth() - 2.0f * margin <= 0.0f)
        return {};

    return { card.getX() + margin, card.getY() + motionTop, card.getWidth() - 2.0f * margin, motionHeight };
}

juce::Rectangle<float> LensCard::movesBox() const
{
    if (card.getWidth() - 2.0f * margin <= 0.0f)
        return {};

    return { card.getX() + margin, card.getY() + boxRowY, movesWidth, boxHeight };
}

juce::Rectangle<float> LensCard::depthBar() const
{
    if (card.getWidth() - 2.0f * margin <= 0.0f)
        return {};

    return { card.getX() + depthLeft, card.getY() + boxRowY, juce::jmax (card.getWidth() - depthLeft - margin, 0.0f), boxHeight };
}

juce::Rectangle<float> LensCard::itemRect (int item) const
{
    // Only the card's size is looked at here: pill areas come back even for a lens without motion,
    // so callers check hasMotion() themselves. An unknown item gives an empty rectangle.
    if (item == closeItem)
        return closeBox();

    if (item >= firstShapeItem && item < firstShapeItem + numShapes)
        return pillOf (card, shapeRowY, numShapes, item - firstShapeItem);

    if (item >= firstRateItem && item < firstRateItem + numRates)
        return pillOf (card, rateRowY, numRates, item - firstRateItem);

    return {};
}

int LensCard::itemAt (juce::Point<float> position)
{
    if (closeBox().contains (position))
        return closeItem;

    // Without this check a click among the knobs of a lens without motion could land on an
    // invisible pill.
    if (! hasMotion())
        return -1;

    for (auto [first, count] : { std::pair { firstShapeItem, numShapes }, std::pair { firstRateItem, numRates } })
        for (int item = first; item < first + count; ++item)
            if (itemRect (item).contains (position))
                return item;

    return -1;
}

void LensCard::itemClicked (int item)
{
    if (item == closeItem)
    {
        dismiss();
        return;
    }

    if (! hasMotion())
        return;

    // The distance from the row's first item is the choice index: item 122 sets rate 2, item 103
    // sets shape 3. paintMotion() lights the pill whose index matches the value read back.
    const auto ids = lensMotionIds (lens.motionIndex);

    if (item >= firstRateItem && item < firstRateItem + numRates)
        processor.setParameterById (ids.rate, (float) (item - firstRateItem));
    else if (item >= firstShapeItem && item < firstShapeItem + numShapes)
        processor.setParameterById (ids.shape, (float) (item - firstShapeItem));
    else
        return;

    repaintCard();
    graph.repaint();
}

//==============================================================================
void LensCard::resized()
{
    if (card.getWidth() <= 0.0f || card.getHeight() <= 0.0f)
        return;

    const auto c = columns();
    // With motion the grid starts at 40 + 166 = 206 px below the card's top, otherwise at 40.
    const auto top = card.getY() + motionTop + (hasMotion() ? motionSection : 0.0f);
    const auto gx = card.getCentreX() - gridWidth (c) / 2.0f;

    for (size_t k = 0; k < cardKnobs.size(); ++k)
    {
        // Knobs fill row by row: with four columns, knob 5 goes to column 1, row 1. On a 400 px
        // card column 0 is centred 200 - 129 + 30 = 101 px from the left edge, and each further
        // column 66 px on.
        const auto column = (int) k % c, row = (int) k / c;
        const auto centreX = juce::roundToInt (gx + (cellWidth + cellGap) * (float) column + cellWidth / 2.0f);
        const auto centreY = juce::roundToInt (top + rowPitch * (float) row + (float) knobHeight / 2.0f);
        cardKnobs[k]->setBounds (centreX - knobWidth / 2, centreY - knobHeight / 2, knobWidth, knobHeight);
    }

    if (toggle != nullptr)
        toggle->setBounds (juce::Rectangle<float> (card.getRight() - 100.0f, card.getY() + 13.0f, 64.0f, 18.0f).toNearestInt());

    band.setBounds (juce::Rectangle<float> (card.getX() + bandInset, card.getBottom() - bandBottom,
                                            juce::jmax (card.getWidth() - 2.0f * bandInset, 0.0f), bandHeight)
                        .toNearestInt());

    if (hasMotion())
        graph.setBounds (juce::Rectangle<float> (card.getX() + margin, card.getY() + motionTop,
                                                 juce::jmax (card.getWidth() - 2.0f * margin, 0.0f), graphHeight)
                             .toNearestInt());
}

//==============================================================================
juce::String LensCard::depthText (int shape, float depth)
{
    // Shape 0 reads "off" whatever the depth is. Otherwise the depth is made finite and clamped
    // before rounding, so 0.37 gives "37%" and NaN gives "0%".
    return "DEPTH  "
           + (shape != 0 ? juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, finiteOrZero (depth)) * 100.0f)) + "%"
                         : juce::String ("off"));
}

float LensCard::titleWidth() const
{
    const auto font = theme::font (9.0f, theme::extraBold);
    // Adds the letter spacing that paintHeader() draws with, one step per character; both must use
    // titleSpacing or the description would start at the wrong place.
    return font.getStringWidthFloat (lens.title) + font.getHeight() * titleSpacing * (float) lens.title.length();
}

void LensCard::paintContent (juce::Graphics& g)
{
    paintHeader (g);

    if (hasMotion())
        paintMotion (g);
}

void LensCard::paintHeader (juce::Graphics& g) const
{
    const auto tw = titleWidth();
    const auto left = card.getX() + margin, top = card.getY() + margin;

    g.setColour (lens.colour.darker (0.25f));
    g.setFont (theme::font (9.0f, theme::extraBold));
    theme::drawSpacedText (g, lens.title, { left, top, tw + 4.0f, headerHeight }, juce::Justification::centredLeft, titleSpacing);

    const auto from = left + tw + 10.0f;
    // The description ends 6 px before the toggle, or 4 px before the close box when there is no
    // toggle; a negative width is cut to 0.
    const auto to = toggle != nullptr ? (float) toggle->getX() - 6.0f : card.getRight() - 34.0f;
    g.setColour (theme::inkMuted);
    g.setFont (theme::font (9.5f, theme::semiBold));
    g.drawText (lens.description, juce::Rectangle<float> (from, top, juce::jmax (to - from, 0.0f), headerHeight),
                juce::Justification::centredLeft, true);

    g.setColour (hoverItem == closeItem ? theme::ink : theme::inkMuted);
    g.setFont (theme::font (14.0f, theme::bold));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), closeBox(), juce::Justification::centred, false);
}

void LensCard::paintMotion (juce::Graphics& g) const
{
    const auto ids = lensMotionIds (lens.motionIndex);
    const auto shape = processor.getLiveParameters().index (ids.shape);
    const auto rate = processor.getLiveParameters().index (ids.rate);
    // Clamped because the depth scales the bar's fill: 0.5 of a 258 px bar fills 129 px.
    const auto depth = juce::jlimit (0.0f, 1.0f, finiteOrZero (processor.getLiveParameters().value (ids.depth)));

    g.setColour (theme::inkMuted);
    g.setFont (theme::font (7.5f, theme::extraBold));

    for (auto [caption, rowY] : { std::pair { "MOTION", shapeRowY }, std::pair { "EVERY", rateRowY } })
        theme::drawSpacedText (g, caption, { card.getX() + margin, card.getY() + rowY, rowCaptionWidth, pillHeight },
                               juce::Justification::centredLeft, 0.14f);

    // A name missing from a list would leave its pill empty.
    for (int i = 0; i < numShapes; ++i)
        paintPill (g, itemRect (firstShapeItem + i), motionShapeNames[i], shape == i, hoverItem == firstShapeItem + i);

    for (int i = 0; i < numRates; ++i)
        paintPill (g, itemRect (firstRateItem + i), motionRateNames[i], rate == i, hoverItem == firstRateItem + i);

    const auto moves = movesBox();
    g.setColour (theme::inkShade);
    g.drawRoundedRectangle (moves.reduced (0.5f), boxCorner, 1.0f);
    g.setColour (theme::ink);
    g.setFont (theme::font (8.0f, theme::extraBold));
    theme::drawSpacedText (g, "MOVES  " + lens.motionLabel, moves, juce::Justification::centred, 0.08f);

    // The DEPTH bar: filled up to the depth, pale while the shape is "Off".
    const auto bar = depthBar();
    {
        // Clipping to the rounded outline keeps the fill's left end round at small depths. The
        // scope restores the clip before the border is drawn.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path outline;
        outline.addRoundedRectangle (bar, boxCorner);
        g.reduceClipRegion (outline);
        g.setColour (lens.colour.withAlpha (shape != 0 ? 0.35f : 0.14f));
        g.fillRect (bar.withWidth (bar.getWidth() * depth));
    }

    g.setColour (theme::inkShade);
    g.drawRoundedRectangle (bar.reduced (0.5f), boxCorner, 1.0f);
    g.setColour (theme::ink);
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, depthText (shape, depth), bar, juce::Justification::centred, 0.08f);
}

void LensCard::paintPill (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool lit, bool hovered) const
{
    if (area.isEmpty())
        return;

    // Half the shorter side makes the ends semicircular, 9 px for a pill 18 px high.
    const auto corner = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;

    if (lit)
    {
        g.setColour (theme::accent);
        g.fillRoundedRectangle (area, corner);
    }
    else
    {
        if (hovered)
        {
            g.setColour (theme::ink.withAlpha ((juce::uint8) 10));
            g.fillRoundedRectangle (area, corner);
        }

        g.setColour (theme::outline);
        g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
    }

    g.setColour (lit ? theme::white : (hovered ? theme::ink : theme::inkMuted));
    g.setFont (theme::font (7.5f, theme::extraBold));
    theme::drawSpacedText (g, text, area, juce::Justification::centred, 0.04f);
}

//==============================================================================
void LensCard::mouseDown (const juce::MouseEvent& e)
{
    Popover::mouseDown (e);
    // The base class handles the press first and may dismiss the card, so visibility is read only
    // afterwards. The flag lets a drag that began on the bar go on outside it, and keeps other
    // drags from changing the depth.
    depthDragging = isVisible() && hasMotion() && depthBar().contains (e.position);

    if (depthDragging)
        setDepthAt (e.position.x);
}

void LensCard::mouseDrag (const juce::MouseEvent& e)
{
    if (depthDragging)
        setDepthAt (e.position.x);
}

void LensCard::setDepthAt (float x)
{
    const auto bar = depthBar();
    // Positions beyond either end clamp to 0 or 1, and the minimum width of 1 avoids dividing by
    // zero on a bar with no width.
    const auto depth = juce::jlimit (0.0f, 1.0f, (x - bar.getX()) / juce::jmax (bar.getWidth(), 1.0f));
    processor.setParameterById (lensMotionIds (lens.motionIndex).depth, depth);
    repaintCard();
    graph.repaint();
}

//==============================================================================
juce::String LensCard::motionText() const
{
    // Joins shape, rate and depth into one string, such as "3 2 0.5", so refresh() can spot a
    // change in any of them with a single comparison.
    const auto ids = lensMotionIds (lens.motionIndex);
    return juce::String (processor.getLiveParameters().index (ids.shape)) + " " + juce::String (processor.getLiveParameters().index (ids.rate)) + " "
           + juce::String (processor.getLiveParameters().value (ids.depth));
}

void LensCard::refresh()
{
    if (! isVisible() || ! hasMotion())
        return;

    // The graph is refreshed on every tick, even when the three values stand still; only the
    // card's own repaint depends on the comparison.
    graph.refresh();
    auto text = motionText();

    if (text != signature)
    {
        signature = std::move (text);
        repaintCard();
    }
}
} // namespace dravo
