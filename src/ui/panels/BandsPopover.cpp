/*
 * Shows and edits the band layers in a card that sits above a panel. Geometry comes from the
 * card's rectangle and the current layer count, and painting and hit testing share the same area
 * methods, so what is drawn is what reacts. Clicks on items and drags on level bars write straight
 * to the processor's parameters, and the next paint reads them back. No copy of levels or shifts
 * is kept here. The anchor saved on opening lets the card be placed again when the layer count
 * changes its height.
 */
#include "ui/panels/BandsPopover.h"

#include "ui/frame/HintTable.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/BandLayers.h"

namespace dravo
{
namespace
{
// The row offsets count from the card's top. The buttons sit at buttonRow plus one rowHeight per
// layer, 8 px below the last row: with 6 layers the rows run from 74 to 206 and the buttons start
// at 214.
constexpr float rowHeight = 22.0f, firstRow = 74.0f, buttonRow = 82.0f, buttonHeight = 24.0f;
constexpr float gapAbovePanel = 6.0f;
constexpr int maxShift = 8;
constexpr int maxSeed = 1 << 30;

const juce::Colour pillFill (0xfff5f2fa);

/** REROLL's generator: one per thread, seeded at random the first time it is used. */
juce::Random& rerollRandom()
{
    thread_local juce::Random random;
    return random;
}

// A juce::String made from a plain char pointer expects ASCII, so text with other characters has
// to be marked as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

BandsPopover::BandsPopover (DravoProcessor& p)
    : processor (p)
{
    getProperties().set (hintProperty, "bands");
}

// Also used while the card is already open, to fit it to a new layer count. The anchor must be
// stored before placeCard, which reads it.
void BandsPopover::open (juce::Component& parent, juce::Rectangle<float> panel)
{
    attachTo (parent, panel);
    lastAnchor = panel;
    hoverLayer = -1;
    placeCard();
    show (true);
}

void BandsPopover::placeCard()
{
    const auto h = cardHeight (layerCount (processor));
    // The card lines up with the panel's right edge and grows upwards. For a panel at y 400 and a
    // card 250 high, the top is 400 - 6 - 250 = 144.
    setCard ({ lastAnchor.getRight() - cardWidth, lastAnchor.getY() - gapAbovePanel - h, cardWidth, h });
}

// Places the card again from the saved anchor and the current layer count. An unchanged rectangle
// costs no repaint.
void BandsPopover::refit()
{
    if (! isVisible())
        return;

    const auto before = card;
    placeCard();

    // Both the old card and the new one: the whole overlay.
    if (card != before)
        repaint();
}

//==============================================================================
int BandsPopover::bandsMode() const noexcept
{
    return processor.getLiveParameters().index (ParamId::bandsMode);
}

float BandsPopover::rowTop (int layer) const noexcept
{
    return card.getY() + firstRow + rowHeight * (float) layer;
}

// Items that repeat are numbered in runs, so the offset from the run's first item is the column or
// the layer. Areas are returned even for rows and buttons not on show; the callers decide which of
// them count.
juce::Rectangle<float> BandsPopover::itemArea (int item) const
{
    const auto cx = card.getX(), cy = card.getY(), cw = card.getWidth();
    const auto b = cy + buttonRow + rowHeight * (float) layerCount (processor);

    if (item == closeItem)
        return { cx + cw - 32.0f, cy + 14.0f, 18.0f, 20.0f };
    // The step of 58 relies on soundItem following freqItem directly: the pills start 14 and 72 px
    // in and leave 2 px between them.
    if (item == freqItem || item == soundItem)
        return { cx + 14.0f + 58.0f * (float) (item - freqItem), cy + 42.0f, 56.0f, 22.0f };
    if (item >= countItem && item < countItem + 3)
        return { cx + cw - 116.0f + 34.0f * (float) (item - countItem), cy + 42.0f, 32.0f, 22.0f };
    if (item >= earlierItem && item < earlierItem + maxLayers)
        return { cx + 14.0f, rowTop (item - earlierItem), 20.0f, rowHeight };
    if (item >= laterItem && item < laterItem + maxLayers)
        return { cx + cw - 62.0f, rowTop (item - laterItem), 20.0f, rowHeight };
    if (item == timeRandomItem)
        return { cx + 14.0f, b, 90.0f, buttonHeight };
    if (item == rerollItem)
        return { cx + 110.0f, b, 80.0f, buttonHeight };

    // An unknown item gets an empty rectangle, which contains no point and so cannot be hit.
    return {};
}

juce::Rectangle<float> BandsPopover::rowArea (int layer) const
{
    return { card.getX(), rowTop (layer), card.getWidth(), rowHeight };
}

juce::Rectangle<float> BandsPopover::levelBarArea (int layer) const
{
    // The bar starts 38 px in, after the left arrow, and ends 66 px before the card's right edge,
    // 4 px short of the right arrow. grabBand repeats these numbers, so change both together.
    return { card.getX() + 38.0f, rowTop (layer) + 6.0f, card.getWidth() - 104.0f, 10.0f };
}

// As wide as the bar but as high as the whole row, 22 px instead of 10, so the bar is easier to
// catch.
juce::Rectangle<float> BandsPopover::grabBand (int layer) const
{
    return { card.getX() + 38.0f, rowTop (layer), juce::jmax (card.getWidth() - 104.0f, 0.0f), rowHeight };
}

juce::Rectangle<float> BandsPopover::shiftArea (int layer) const
{
    return { card.getRight() - 40.0f, rowTop (layer), 26.0f, rowHeight };
}

// The sign is written separately and the number without one: 3 gives "+3", and 0 gives no text.
juce::String BandsPopover::shiftText (int shift)
{
    if (shift == 0)
        return {};

    return (shift > 0 ? juce::String ("+") : utf8 ("\xe2\x88\x92")) + juce::String (std::abs (shift));
}

//==============================================================================
int BandsPopover::itemAt (juce::Point<float> position)
{
    // The casts and the + 0 turn the items into plain int, so the braced list has a single type.
    for (int item : { (int) closeItem, (int) freqItem, (int) soundItem, countItem + 0, countItem + 1, countItem + 2,
                      (int) timeRandomItem })
        if (itemArea (item).contains (position))
            return item;

    // REROLL is painted in mode 1 only, so it may be hit only there.
    if (bandsMode() == 1 && itemArea (rerollItem).contains (position))
        return rerollItem;

    // Rows beyond the current count are skipped, because itemArea would still give them a place,
    // over the buttons or below the card.
    const auto n = layerCount (processor);

    for (int i = 0; i < n; ++i)
        for (int item : { earlierItem + i, laterItem + i })
            if (itemArea (item).contains (position))
                return item;

    return -1;
}

void BandsPopover::itemClicked (int item)
{
    if (item == closeItem)
    {
        // Returns at once, so the dismissed card is not repainted.
        dismiss();
        return;
    }

    if (item == freqItem || item == soundItem)
    {
        // The offset is the mode itself: 0 for FREQ, 1 for SOUND.
        processor.setParameterById (ParamId::bandsMode, (float) (item - freqItem));
    }
    else if (item >= countItem && item < countItem + 3)
    {
        // This writes the index of the choice, 0 to 2, not the number of layers. It must come
        // before open, which works out the height from the new count.
        processor.setParameterById (ParamId::bandsCount, (float) (item - countItem));

        // The card takes the height of the new count, over the same panel.
        if (auto* parent = getParentComponent())
            open (*parent, lastAnchor);
    }
    else if (item >= earlierItem && item < earlierItem + maxLayers)
    {
        stepShift (item - earlierItem, -1);
    }
    else if (item >= laterItem && item < laterItem + maxLayers)
    {
        stepShift (item - laterItem, 1);
    }
    else if (item == timeRandomItem)
    {
        scatterShifts();
    }
    else if (item == rerollItem)
    {
        reroll();
    }

    repaintCard();
}

void BandsPopover::stepShift (int layer, int step)
{
    // Steps from the rounded shift, so a stored 2.6 counts as 3 and goes to 4. At either limit a
    // further step changes nothing.
    const auto shift = juce::jlimit (-maxShift, maxShift, layerShift (processor, layer) + step);
    processor.setParameterById (layerShiftParam (layer), (float) shift);
}

void BandsPopover::scatterShifts()
{
    auto random = makeTimeRandom();
    const auto n = layerCount (processor);

    // The first layer keeps its place: the others move around it.
    for (int i = 1; i < n; ++i)
        processor.setParameterById (layerShiftParam (i), (float) (random.nextInt (5) - 2));
}

void BandsPopover::reroll()
{
    // The seed runs from 1 to 2^30, so it is never 0 and still fits an int. It is set before the
    // arrangement is requested.
    processor.getSliceEdits().setBandsSeed (rerollRandom().nextInt (maxSeed) + 1);
    processor.requestArrangement();
}

//==============================================================================
void BandsPopover::mouseMove (const juce::MouseEvent& e)
{
    Popover::mouseMove (e);

    hoverLayer = -1;
    const auto n = layerCount (processor);

    // Stops at the first match. The rows meet without overlapping, so the pointer is in one at
    // most.
    for (int i = 0; i < n && hoverLayer < 0; ++i)
        if (rowArea (i).contains (e.position))
            hoverLayer = i;
}

void BandsPopover::mouseExit (const juce::MouseEvent& e)
{
    Popover::mouseExit (e);

    // Off the card (onto the loop view, say) no row is under the pointer any more.
    hoverLayer = -1;
}

// A press on a level bar sets the level at once and is kept from Popover; a press elsewhere goes
// on to Popover.
void BandsPopover::mouseDown (const juce::MouseEvent& e)
{
    dragLayer = -1;
    const auto n = layerCount (processor);

    for (int i = 0; i < n; ++i)
        if (grabBand (i).contains (e.position))
            dragLayer = i;

    if (dragLayer >= 0)
        setLevelAt (dragLayer, e.position.x);
    else
        Popover::mouseDown (e);
}

void BandsPopover::mouseDrag (const juce::MouseEvent& e)
{
    // The layer is fixed by the press, so the pointer may wander into other rows, and past the
    // ends of the bar the level stays at 0 or 1.
    if (dragLayer >= 0)
        setLevelAt (dragLayer, e.position.x);
}

void BandsPopover::setLevelAt (int layer, float x)
{
    processor.setParameterById (layerLevelParam (layer), levelAtPointer (levelBarArea (layer), x));
    repaintCard();
}

// JUCE sends the presses of a double-click first, and those have already set a level through
// mouseDown. The reset comes after them and wins.
void BandsPopover::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto n = layerCount (processor);

    for (int i = 0; i < n; ++i)
        if (grabBand (i).contains (e.position))
            resetLayer (processor, i);

    repaintCard();
}

//==============================================================================
void BandsPopover::drawSegment (juce::Graphics& g, int item, const juce::String& label, bool selected) const
{
    const auto area = itemArea (item);
    g.setColour (selected ? theme::ink : pillFill);
    g.fillRoundedRectangle (area, area.getHeight() / 2.0f);

    g.setColour (selected ? theme::white : (hoverItem == item ? theme::ink : theme::dim));
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, label, area, juce::Justification::centred, 0.08f);
}

// Reads the mode, the count and the values afresh on each paint, so changes made elsewhere show up
// with the next repaint.
void BandsPopover::paintContent (juce::Graphics& g)
{
    const auto cx = card.getX(), cy = card.getY(), cw = card.getWidth();
    const auto mode = bandsMode();
    const auto on = processor.getLiveParameters().isOn (ParamId::bandsOn);
    const auto n = layerCount (processor);

    g.setColour (theme::ink);
    g.setFont (theme::font (9.0f, theme::extraBold));
    theme::drawSpacedText (g, "BANDS", { cx + 14.0f, cy + 14.0f, cw - 28.0f, 20.0f }, juce::Justification::centredLeft,
                           0.16f);

    g.setColour (theme::dim);
    g.setFont (theme::font (9.5f, theme::semiBold));
    // Leaves 24 px for the closing cross on top of the 14 px margin. On a card 320 wide that is
    // 320 - 14 - 72 - 24 = 210, which ends 6 px before the cross.
    const auto subtitleWidth = juce::jmax (juce::jmax (cx + cw - 14.0f - (cx + 72.0f), 0.0f) - 24.0f, 0.0f);
    g.drawText (mode == 1 ? "the loop in layers by sound (low to high)" : "the loop in layers by frequency",
                juce::Rectangle<float> (cx + 72.0f, cy + 14.0f, subtitleWidth, 20.0f), juce::Justification::centredLeft,
                true);

    g.setColour (hoverItem == closeItem ? theme::ink : theme::dim);
    g.setFont (theme::font (14.0f, theme::bold));
    g.drawText (utf8 ("\xc3\x97"), itemArea (closeItem), juce::Justification::centred, false);

    drawSegment (g, freqItem, "FREQ", mode == 0);
    drawSegment (g, soundItem, "SOUND", mode == 1);

    // This is the index of the choice, so it is compared with k and not with the label: 1 selects
    // "6".
    const auto count = processor.getLiveParameters().index (ParamId::bandsCount);
    const char* countLabels[] { "4", "6", "8" };

    for (int k = 0; k < 3; ++k)
        drawSegment (g, countItem + k, countLabels[k], k == count);

    for (int i = 0; i < n; ++i)
    {
        g.setFont (theme::font (13.0f, theme::bold));

        for (auto [item, arrow] : { std::pair { earlierItem + i, "\xe2\x80\xb9" }, { laterItem + i, "\xe2\x80\xba" } })
        {
            g.setColour (hoverItem == item ? theme::ink : theme::dim);
            g.drawText (utf8 (arrow), itemArea (item), juce::Justification::centred, false);
        }

        drawLayerBar (g, levelBarArea (i), i, layerLevel (processor, i), i == dragLayer, on, false);

        g.setColour (theme::dim);
        g.setFont (theme::font (9.0f, theme::extraBold));
        g.drawText (shiftText (layerShift (processor, i)), shiftArea (i), juce::Justification::centredLeft, true);
    }

    drawSegment (g, timeRandomItem, "TIME RND", false);

    if (mode == 1)
        drawSegment (g, rerollItem, "REROLL", false);

    // The footer starts 10 px after the last button on show. With REROLL there it begins 200 px
    // into the card instead of 114, hence the shorter text in mode 1.
    const auto lastButton = itemArea (mode == 1 ? rerollItem : timeRandomItem);
    const auto footerLeft = lastButton.getRight() + 10.0f;
    g.setColour (theme::faint);
    g.setFont (theme::font (9.0f, theme::semiBold));
    g.drawText (mode == 1 ? utf8 ("\xe2\x80\xb9 \xe2\x80\xba = 16ths")
                          : utf8 ("drag a bar = level  \xc2\xb7  \xe2\x80\xb9 \xe2\x80\xba = 16ths"),
                juce::Rectangle<float> (footerLeft, lastButton.getY(), juce::jmax (cx + cw - 14.0f - footerLeft, 0.0f),
                                        lastButton.getHeight()),
                juce::Justification::centredLeft, true);
}
} // namespace dravo
