/*
 * Lays out seven tiles in a row, turns sideways drags into moves in the processor's lens order and
 * opens one shared card for whichever tile asks for it. The constructor builds the lens table
 * first, then makes the tiles from its records. The member order is a copy of the processor's
 * order, from which slotOf and layoutTiles place the tiles; it is read again after a move and on a
 * tick that finds it changed. While draggedLens is set, dragTile owns the layout and refresh
 * leaves the order alone until endDrag.
 */
#include "ui/panels/LightPathView.h"

#include "ui/frame/Theme.h"
#include "ui/panels/LensCard.h"
#include "ui/panels/LensGlyph.h"

namespace dravo
{
namespace
{
constexpr float margin = 10.0f, gap = 8.0f, tileTop = 30.0f, tileBottomMargin = 10.0f;
constexpr int glideMs = 140;
// Used as both the start and the end speed of a glide; being below 1, it makes a tile move slower
// at both ends than in the middle.
constexpr double glideSpeed = 0.4;

using Lens = LightPathView::Lens;
using KnobSpec = LightPathView::KnobSpec;

// Builds one record, with the motion aimed at the first knob. knobs must not be empty, because
// front() is read without a check. The motion row is index + 1, so BLOOM (-1) gets row 0 and haze
// (5) row 6.
Lens lens (int index, const char* title, const char* description, std::vector<KnobSpec> knobs)
{
    Lens l;
    l.title = title;
    l.description = description;
    l.colour = lensColour (index);
    l.knobs = std::move (knobs);
    l.motionIndex = index + 1;
    l.motionLabel = "AMOUNT";
    l.motionTarget = l.knobs.front().id;
    return l;
}
} // namespace

LightPathView::LensTable LightPathView::makeLensTable()
{
    // The records must stay in this order: getLens and makeTiles index the table by lens number,
    // with BLOOM last. The flag after a knob's id marks a range that runs both ways from the
    // centre.
    LensTable table {
        lens (0, "HEAT", "Warm saturation.", { { ParamId::heatAmt, false, "Amount", {} }, { ParamId::heatColor, true, "Color", {} } }),
        lens (1, "LIFT", "Lifts buried detail or tames the peaks.",
              { { ParamId::liftAmt, false, "Amount", "How much Lift works. The loudness stays put." },
                { ParamId::liftBias, true, "Bias", "Left tames the peaks, right lifts what's buried." },
                { ParamId::liftSpeed, false, "Speed", "How fast it follows: slow is smooth, fast catches hits." } }),
        lens (2, "IRIS", "One-knob filter, and a tilt.",
              { { ParamId::irisAmt, false, "Amount", "How much of the filtered sound you hear." },
                { ParamId::irisCut, true, "Cut", "Left darkens (lowpass), right thins (highpass)." },
                { ParamId::irisTilt, true, "Tilt", "Leans the sound brighter (right) or darker (left)." } }),
        lens (3, "FLICKER", "A gate in time with the song.",
              { { ParamId::flickerAmt, false, "Amount", {} }, { ParamId::flickerRate, false, "Rate", {} },
                { ParamId::flickerShape, false, "Shape", {} } }),
        lens (4, "TRAILS", "Echoes in time.",
              { { ParamId::trailsAmt, false, "Amount", {} }, { ParamId::trailsTime, false, "Time", {} },
                { ParamId::trailsFeedback, false, "Feedback", {} } }),
        lens (5, "HAZE", "A soft space around everything.",
              { { ParamId::hazeAmt, false, "Amount", {} }, { ParamId::hazeSize, false, "Size", {} }, { ParamId::hazeDecay, false, "Decay", {} } }),
        lens (bloom, "BLOOM", "The glow under the loop, where the light comes in.",
              { { ParamId::bloomAmt, false, "Amount", {} }, { ParamId::blur, false, "Blur", {} }, { ParamId::swell, false, "Swell", {} },
                { ParamId::shimmer, false, "Shimmer", {} }, { ParamId::focus, true, "Focus", {} }, { ParamId::diffuse, false, "Diffuse", {} },
                { ParamId::motion, false, "Drift", {} } }),
    };

    // IRIS's motion sweeps its cut rather than its amount.
    auto& iris = table[2];
    iris.motionLabel = "CUT";
    iris.motionTarget = ParamId::irisCut;

    auto& flicker = table[3];
    flicker.toggleId = ParamId::flickerInvert;
    flicker.toggleLabel = "Invert";

    table[numLenses].hasBand = true;
    return table;
}

const LightPathView::Lens& LightPathView::getLens (int lens) const
{
    // BLOOM's -1 fails the range test and so lands on the last record, as does any other index
    // outside 0..5.
    return lensTable[lens >= 0 && lens < numLenses ? (size_t) lens : (size_t) numLenses];
}

//==============================================================================
LightPathView::LightPathView (DravoProcessor& p)
    : processor (p), lensTable (makeLensTable()), lensCard (std::make_unique<LensCard> (p))
{
    makeTiles();
    getProperties().set ("hint", "lenses");
    lensCard->onDismiss = [this] { cardDismissed(); };
    // Read before the first layout, so the tiles start in the processor's slots instead of gliding
    // there from the default order.
    order = processor.getLensOrder();
}

LightPathView::~LightPathView()
{
    // The animator belongs to the desktop and outlives this strip, so glides still running are
    // dropped before the tiles go. Passing false leaves the tiles where they are. BLOOM's tile is
    // placed directly and has no glide to cancel.
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (auto& tile : lensTiles)
        animator.cancelAnimation (tile.get(), false);
}

void LightPathView::makeTiles()
{
    for (int i = 0; i < numLenses; ++i)
    {
        const auto& record = lensTable[(size_t) i];
        const auto amountId = record.knobs.front().id;
        auto& tile = *(lensTiles[(size_t) i] = std::make_unique<LensButton> (processor, amountId, record.title,
                                                                              record.colour, lensGlyphType (i)));
        tile.motionIndex = record.motionIndex;
        // True for IRIS alone among these six: its motion moves the cut, while the tile is given
        // the amount.
        tile.motionTargetsOther = record.motionTarget != amountId;
        tile.onOpenCard = [this, i] { openCard (i); };
        tile.onDrag = [this, i] (float dx) { dragTile (i, dx); };
        tile.onDragEnd = [this] { endDrag(); };

        const auto& description = record.description;
        // Joins title and description into one sentence, as in "FLICKER: a gate in time with the
        // song."
        addTile (tile, record.title + ": " + description.substring (0, 1).toLowerCase() + description.substring (1),
                 record.title.toLowerCase());
    }

    // BLOOM always runs first: it has no reorder gesture.
    const auto& record = getLens (bloom);
    bloomTile = std::make_unique<LensButton> (processor, record.knobs.front().id, record.title, record.colour,
                                              lensGlyphType (bloom));
    bloomTile->motionIndex = record.motionIndex;
    bloomTile->onOpenCard = [this] { openCard (bloom); };
    addTile (*bloomTile, "BLOOM: the glow under the loop. It always comes first.", "bloom");
}

void LightPathView::addTile (LensButton& tile, const juce::String& tooltip, const juce::String& hint)
{
    tile.setTooltip (tooltip);
    tile.getProperties().set ("hint", hint);
    addAndMakeVisible (tile);
}

void LightPathView::forEachTile (const std::function<void (LensButton&)>& action)
{
    action (*bloomTile);

    for (auto& tile : lensTiles)
        action (*tile);
}

//==============================================================================
float LightPathView::slotWidth() const noexcept
{
    // Two margins and six gaps take 68 px: a strip 768 px wide leaves 700, or 100 per slot. A
    // narrower strip than 68 px gives a negative width, which tileBounds turns into 0.
    return ((float) getWidth() - 2.0f * margin - 6.0f * gap) / 7.0f;
}

float LightPathView::slotCentre (int slot) const noexcept
{
    const auto sw = slotWidth();
    // In a strip 768 px wide, slot 0 is centred at 60, slot 1 at 168 and slot 6 at 708.
    return (sw + gap) * (float) slot + sw / 2.0f + margin;
}

int LightPathView::slotOf (int lens) const noexcept
{
    // The first match wins, so a lens named twice is shown at its earlier place. The 1 added skips
    // BLOOM's slot.
    for (size_t place = 0; place < order.size(); ++place)
        if (order[place] == lens)
            return 1 + (int) place;

    return lens + 1;
}

int LightPathView::nearestSlot (float x) const noexcept
{
    // Starts at slot 1, so BLOOM's slot is no candidate however far left x lies.
    auto best = 1;
    auto bestDistance = std::abs (x - slotCentre (1));

    for (int slot = 2; slot <= numLenses; ++slot)
    {
        const auto distance = std::abs (x - slotCentre (slot));

        // The strict comparison settles ties: with centres at 168 and 276, x = 222 stays with slot
        // 1.
        if (distance < bestDistance)
        {
            best = slot;
            bestDistance = distance;
        }
    }

    return best;
}

juce::Rectangle<int> LightPathView::tileBounds (float centreX) const
{
    const auto sw = slotWidth();
    return { juce::roundToInt (centreX - sw / 2.0f), (int) tileTop, juce::jmax (0, juce::roundToInt (sw)),
             juce::jmax (0, juce::roundToInt ((float) getHeight() - tileTop - tileBottomMargin)) };
}

//==============================================================================
void LightPathView::resized()
{
    const auto sw = slotWidth();
    const auto y = ((float) getHeight() - tileTop - tileBottomMargin) / 2.0f + tileTop;
    chevrons.clear();

    // One chevron per gap, the first between BLOOM and slot 1. They depend on the size alone, so a
    // reorder does not rebuild them.
    for (int g = 0; g < numLenses; ++g)
    {
        const auto x = (sw + gap) * (float) g + sw + margin + gap / 2.0f;
        chevrons.startNewSubPath (x - 1.5f, y - 3.5f);
        chevrons.lineTo (x + 1.5f, y);
        chevrons.lineTo (x - 1.5f, y + 3.5f);
    }

    // Places the tiles at once: a glide still heading for the old size's bounds is cancelled.
    layoutTiles (false);
}

void LightPathView::paint (juce::Graphics& g)
{
    g.setColour (theme::faint);
    g.strokePath (chevrons, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void LightPathView::layoutTiles (bool animate)
{
    bloomTile->setBounds (tileBounds (slotCentre (0)).withX ((int) margin));
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (int i = 0; i < numLenses; ++i)
    {
        auto* tile = lensTiles[(size_t) i].get();
        const auto bounds = tileBounds (i == draggedLens ? dragX : slotCentre (slotOf (i)));

        if (! animate || i == draggedLens)
        {
            // A running glide would go on moving the tile after setBounds, so it is stopped first.
            animator.cancelAnimation (tile, false);
            tile->setBounds (bounds);
        }
        else if (animator.getComponentDestination (tile) != bounds)
        {
            // Drag steps call this repeatedly. Starting a glide only for a new destination lets a
            // running one finish instead of beginning its 140 ms again, and leaves a tile already
            // in place alone.
            animator.animateComponent (tile, bounds, 1.0f, glideMs, false, glideSpeed, glideSpeed);
        }
    }
}

void LightPathView::dragTile (int lens, float dx)
{
    jassert (lens >= 0 && lens < numLenses);

    if (lens < 0 || lens >= numLenses)
        return;

    // There is no separate call for the start of a drag: the first step is known by a lens that
    // differs from draggedLens. The start centre is taken once, because dx counts from the press
    // and the lens's slot may change on the way.
    if (lens != draggedLens)
    {
        draggedLens = lens;
        dragStartX = slotCentre (slotOf (lens));
        lensTiles[(size_t) lens]->toFront (false);
    }

    // A lens never takes BLOOM's slot.
    dragX = juce::jmax (slotCentre (1), juce::jmin (slotCentre (numLenses), dragStartX + dx));
    const auto slot = nearestSlot (dragX);

    // In a strip 768 px wide, a lens from slot 1 dragged by 60 px has its centre at 228, nearest
    // to slot 2 (276), so it moves to place 1. The processor counts places from 0 without BLOOM,
    // hence slot - 1.
    if (slot != slotOf (lens))
    {
        processor.moveLens (lens, slot - 1);
        // Read back before layoutTiles, so the other tiles glide to the order the processor now
        // holds.
        order = processor.getLensOrder();
    }

    layoutTiles (true);
    repaint();
}

void LightPathView::endDrag()
{
    // Cleared before the layout, so that layoutTiles treats the released tile like the others and
    // lets it glide from where it was dropped.
    draggedLens = -1;
    layoutTiles (true);
    repaint();
}

//==============================================================================
void LightPathView::openCard (int lens)
{
    jassert (lens >= bloom && lens < numLenses);
    auto* parent = getParentComponent();

    // Repeats the assertion's range test because jassert does nothing in release builds.
    if (parent == nullptr || lens < bloom || lens >= numLenses)
        return;

    openLens = lens;
    const auto& record = getLens (lens);
    lensCard->getProperties().set ("hint", lens < 0 ? juce::String ("bloom") : record.title.toLowerCase());
    markTiles (lens);

    auto& tile = lens < 0 ? *bloomTile : *lensTiles[(size_t) lens];
    // The card is placed in the parent's coordinates, hence getX() and getY(). The centre comes
    // from the slot, not from the tile's bounds, so a tile still gliding does not put the card off
    // its final place.
    const auto centreX = (float) getX() + slotCentre (lens < 0 ? 0 : slotOf (lens));
    const auto bottom = (float) getY() + tileTop - 6.0f;
    lensCard->open (*parent, record, centreX, bottom, parent->getLocalArea (&tile, tile.getLocalBounds()).toFloat());
}

void LightPathView::cardDismissed()
{
    openLens = noCard;
    markTiles (noCard);
}

// noCard (-2) equals neither bloom (-1) nor a tile index, so passing it clears every mark.
void LightPathView::markTiles (int lens)
{
    bloomTile->selected = lens == bloom;

    for (int i = 0; i < numLenses; ++i)
        lensTiles[(size_t) i]->selected = i == lens;

    forEachTile ([] (LensButton& tile) { tile.repaint(); });
}

void LightPathView::refresh()
{
    lensCard->refresh();
    forEachTile ([] (LensButton& tile) { tile.refresh(); });

    // During a drag dragTile keeps order up to date itself. A change from elsewhere that is still
    // pending is picked up by the first refresh after endDrag.
    if (draggedLens >= 0)
        return;

    const auto now = processor.getLensOrder();

    if (now != order)
    {
        order = now;
        layoutTiles (true);
        repaint();
    }
}
} // namespace dravo
