#pragma once

#include "core/DravoProcessor.h"
#include "ui/panels/LensButton.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dravo
{
class LensCard;

/** The LIGHT PATH strip: BLOOM's tile fixed in the first slot, then the six lens tiles in the
    order the processor runs the lenses, faint chevrons between the slots. A sideways drag on a
    lens tile moves that lens in the processor's order at once (the sound follows at its next
    block); the other tiles glide to their new slots, and the dragged one glides into its own
    when released. A click on a tile's name opens that lens's card above the tile, in the
    strip's parent.

    It also holds the lens table: what each tile and card shows and which parameters they drive.

    The processor's lens order is the only source of the tile order: refresh(), called on every
    editor tick, takes it over (and lets the tiles glide there) unless a tile is being dragged.
    A packed order naming a lens more than once, or not at all, is drawn as read: each field
    clamped to 0..5, a lens it does not name in slot lens + 1.

    Lenses are numbered 0 heat .. 5 haze; -1 stands for BLOOM. Tile positions use the
    framework's shared component animator. Message thread only; the processor outlives it.
*/
class LightPathView : public juce::Component
{
public:
    /** One knob of a lens card. */
    struct KnobSpec
    {
        ParamId id;
        bool bipolar = false;
        juce::String label;
        juce::String tip;   // empty: none
    };

    /** One record of the lens table. */
    struct Lens
    {
        juce::String title;
        juce::String description;
        juce::Colour colour;
        std::vector<KnobSpec> knobs;   // the amount first
        std::optional<ParamId> toggleId;   // none: no toggle
        juce::String toggleLabel;
        bool hasBand = false;
        int motionIndex = -1;          // the lensMotionIds row; -1: no motion
        juce::String motionLabel;
        std::optional<ParamId> motionTarget;   // the parameter the motion moves
    };

    static constexpr int numLenses = 6;
    static constexpr int bloom = -1;
    static constexpr int noCard = -2;

    /** Lenses 0..5 in lens order, then BLOOM. */
    using LensTable = std::array<Lens, numLenses + 1>;
    static LensTable makeLensTable();

    explicit LightPathView (DravoProcessor& processor);
    ~LightPathView() override;

    /** The record of lens 0..5; anything else gives BLOOM's. */
    const Lens& getLens (int lens) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Puts BLOOM in slot 0 and each lens tile in its slot (the dragged one under the pointer);
        with animate, tiles not dragged glide there in 140 ms. */
    void layoutTiles (bool animate);

    /** A sideways drag step of a lens tile, dx pixels from where it was pressed: the tile
        follows the pointer between the centres of slots 1 and 6, and the lens moves in the
        processor's order to the slot nearest to it (the lower one on a tie). */
    void dragTile (int lens, float dx);

    /** The sideways drag ended: the tile glides into its slot. */
    void endDrag();

    /** Opens the lens's card (BLOOM's for -1) in the strip's parent, centred over the lens's
        slot with its bottom 6 px above the tiles, and marks that tile only. Nothing while the
        strip has no parent. */
    void openCard (int lens);

    /** The card went away: no tile is marked. */
    void cardDismissed();

    /** The editor tick: the card's and every tile's refresh, then the processor's lens order,
        unless a tile is being dragged. */
    void refresh();

    // Geometry: seven slots 8 px apart inside 10 px margins; tiles from y = 30 to 10 px above
    // the bottom. Slot 0 is BLOOM's.
    float slotWidth() const noexcept;
    float slotCentre (int slot) const noexcept;
    /** 1 + the lens's place in the order shown, or lens + 1 when the order does not name it. */
    int slotOf (int lens) const noexcept;
    /** The slot of 1..6 whose centre is nearest to x; a tie goes to the lower slot. */
    int nearestSlot (float x) const noexcept;

    LensButton& getBloomTile() noexcept { return *bloomTile; }
    LensButton& getLensTile (int lens) noexcept { return *lensTiles[(size_t) juce::jlimit (0, numLenses - 1, lens)]; }
    LensCard& getCard() noexcept { return *lensCard; }
    /** -2 no card, -1 BLOOM's, 0..5 that lens's. */
    int getOpenLens() const noexcept { return openLens; }
    /** The lens whose tile is being dragged sideways, -1 none. */
    int getDraggedLens() const noexcept { return draggedLens; }
    float getDragX() const noexcept { return dragX; }
    const LensOrder& getOrder() const noexcept { return order; }

private:
    void makeTiles();
    void addTile (LensButton& tile, const juce::String& tooltip, const juce::String& hint);
    juce::Rectangle<int> tileBounds (float centreX) const;
    void markTiles (int lens);
    void forEachTile (const std::function<void (LensButton&)>& action);

    DravoProcessor& processor;
    const LensTable lensTable;

    std::array<std::unique_ptr<LensButton>, numLenses> lensTiles;
    std::unique_ptr<LensButton> bloomTile;
    // After the tiles: it goes first, and its dismissal touches them.
    std::unique_ptr<LensCard> lensCard;

    int openLens = noCard;
    LensOrder order = defaultLensOrder();
    int draggedLens = -1;
    float dragStartX = 0.0f, dragX = 0.0f;

    juce::Path chevrons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LightPathView)
};
} // namespace dravo
