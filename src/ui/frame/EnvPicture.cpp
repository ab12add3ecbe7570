/*
 * Draws an attack and release curve with two nodes and turns sideways dragging into normalised
 * parameter values. Values come in through refresh, which reads the live parameters, keeps plain
 * and normalised copies, rebuilds the outline and repaints. geometry derives the positions from
 * the component's size and those copies; the outline, the painting, the hit test and the drag
 * conversion share it, so they agree. The outline is a cache that must be rebuilt when the size or
 * a position changes. A press on a node sets dragged and opens a host gesture, which mouseUp or
 * the destructor closes.
 */
#include "ui/frame/EnvPicture.h"

#include "core/ParameterLayout.h"
#include "ui/frame/ThemeDrawing.h"

#include <cmath>

namespace dravo
{
namespace
{
constexpr float margin = 14.0f;          // left and right of the curve
constexpr float topLine = 34.0f;         // the sustain level
constexpr float wellTop = 20.0f;         // above it the section's caption shows through
constexpr float attackShare = 0.75f;     // of the way to the sustain end that a full ATK takes
constexpr float sustainShare = 0.6f;     // of the width where the release starts
constexpr float grabDistance = 12.0f;
constexpr int releaseSteps = 32;

const juce::Colour attackKnob { 0xffb79cff }, releaseKnob { 0xff9b87d8 };
const juce::Colour attackLine { 0xff8f70f5 }, releaseLine { 0xff7a63d6 };
const juce::Colour nodeShadow { 0x40462882 };

/** The release's exponential fall from the top (t = 0) to the base (t = 1), 1 .. 0. */
float releaseFall (float t) noexcept
{
    // Subtracting the value at t = 1 and rescaling makes the curve end exactly at 0; a bare exp
    // (-4t) would stop about 1.8 % above the base line. Half way along, the result is already down
    // to about 0.12.
    const auto floor = std::exp (-4.0f);
    return (std::exp (-4.0f * t) - floor) / (1.0f - floor);
}

/** A parameter's normalised position for a plain value; 0 for one that is not a number. */
float normalised (const juce::RangedAudioParameter* parameter, float plain) noexcept
{
    if (parameter == nullptr || ! std::isfinite (plain))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plain));
}
} // namespace

// Both pointers must be set before refresh, which converts through them. The dravo:: qualifier is
// needed because the member parameterOf hides the free function of that name.
EnvPicture::EnvPicture (DravoProcessor& p)
    : processor (p),
      attack (&dravo::parameterOf (p, ParamId::envAttack)),
      release (&dravo::parameterOf (p, ParamId::envRelease))
{
    jassert (attack != nullptr && release != nullptr);
    refresh();
}

EnvPicture::~EnvPicture()
{
    // Closed in the middle of a drag: the host must still see the gesture end.
    if (auto* parameter = parameterOf (dragged))
        parameter->endChangeGesture();
}

juce::RangedAudioParameter* EnvPicture::parameterOf (int node) const noexcept
{
    // Null for none, so the mouse handlers and the destructor use the result as their test for "a
    // node is held".
    return node == attackNode ? attack : (node == releaseNode ? release : nullptr);
}

//==============================================================================
EnvPicture::Geometry EnvPicture::geometry() const noexcept
{
    const auto w = (float) getWidth();
    Geometry geo;
    geo.left = margin;
    geo.right = w - margin;
    geo.top = topLine;
    // The base line lies 11 units above the bottom edge: a height of 120 gives 109. The limit
    // stops it rising above 9 when the height is less than wellTop.
    geo.base = juce::jmax ((float) getHeight() - wellTop, 0.0f) + 9.0f;
    geo.sustainEnd = margin + (w - 2.0f * margin) * sustainShare;
    // At a width of 228 the curve spans 14 to 214 and sustainEnd is 134. The attack node then
    // travels from 14 to 104 and the release node from 134 to 214, so a flat stretch remains even
    // at full attack.
    geo.attack = { margin + attackPosition * attackShare * (geo.sustainEnd - margin), geo.top };
    geo.release = { geo.sustainEnd + releasePosition * (geo.right - geo.sustainEnd), geo.base };
    return geo;
}

bool EnvPicture::refresh()
{
    const auto attackValue = processor.getLiveParameters().value (ParamId::envAttack);
    const auto releaseValue = processor.getLiveParameters().value (ParamId::envRelease);

    // A value that is not a number never equals what is shown: it always counts as changed.
    if (attackValue == shownAttack && releaseValue == shownRelease)
        return false;

    shownAttack = attackValue;
    shownRelease = releaseValue;
    // The positions must be stored before buildOutline, because geometry reads them.
    attackPosition = normalised (attack, attackValue);
    releasePosition = normalised (release, releaseValue);
    buildOutline();
    repaint();
    return true;
}

void EnvPicture::resized()
{
    buildOutline();
}

void EnvPicture::buildOutline()
{
    const auto geo = geometry();
    outline.clear();
    outline.startNewSubPath (geo.left, geo.base);

    // The control point sits at full height 30 % of the way across, so the attack rises steeply
    // and flattens into the sustain line. An attack of a unit or less becomes a straight line.
    if (geo.attack.x - geo.left > 1.0f)
        outline.quadraticTo (geo.left + 0.3f * (geo.attack.x - geo.left), geo.top, geo.attack.x, geo.attack.y);
    else
        outline.lineTo (geo.attack);

    outline.lineTo (geo.sustainEnd, geo.top);

    if (geo.release.x - geo.sustainEnd > 1.0f)
    {
        // Starts at 1 because the path is already at the top of the fall. The last step has t = 1,
        // where releaseFall is 0, so the curve lands exactly on the release node.
        for (int i = 1; i <= releaseSteps; ++i)
        {
            const auto t = (float) i / (float) releaseSteps;
            outline.lineTo (geo.sustainEnd + t * (geo.release.x - geo.sustainEnd),
                            geo.base - (geo.base - geo.top) * releaseFall (t));
        }
    }
    else
    {
        outline.lineTo (geo.sustainEnd, geo.base);
    }
}

//==============================================================================
int EnvPicture::nodeAt (juce::Point<float> position) const noexcept
{
    const auto geo = geometry();
    const auto toAttack = position.getDistanceFrom (geo.attack);
    const auto toRelease = position.getDistanceFrom (geo.release);

    // Release is tested first and wins a tie: with both nodes 10 units away it is taken, while
    // release at 11 and attack at 5 gives the attack node.
    if (toRelease <= grabDistance && toRelease <= toAttack)
        return releaseNode;

    return toAttack <= grabDistance ? attackNode : none;
}

float EnvPicture::valueForDrag (int node, float x) const noexcept
{
    const auto geo = geometry();
    // The inverse of geometry for one node, so both must change together or a dragged node would
    // leave the pointer. At a width of 228 the attack span is 90 from 14, so x = 59 gives 0.5; the
    // release span is 80 from 134, so x = 174 gives 0.5.
    const auto span = node == attackNode ? attackShare * (geo.sustainEnd - margin) : geo.right - geo.sustainEnd;
    const auto start = node == attackNode ? margin : geo.sustainEnd;

    // A component no wider than its two margins leaves no travel to divide by. The negated test
    // also catches a span that is not a number.
    if (! (span > 0.0f) || ! std::isfinite (x))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (x - start) / span);
}

void EnvPicture::setHovered (int node)
{
    setMouseCursor (node != none ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);

    if (node == hovered)
        return;

    hovered = node;
    repaint();
}

void EnvPicture::mouseMove (const juce::MouseEvent& e)
{
    setHovered (nodeAt (e.position));
}

void EnvPicture::mouseExit (const juce::MouseEvent&)
{
    setHovered (none);
}

void EnvPicture::mouseDown (const juce::MouseEvent& e)
{
    // The node is chosen once, at the press; later drag events follow dragged without a new hit
    // test, so the pointer may leave the node's grab distance.
    dragged = nodeAt (e.position);

    if (auto* parameter = parameterOf (dragged))
        parameter->beginChangeGesture();
}

void EnvPicture::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* parameter = parameterOf (dragged))
    {
        parameter->setValueNotifyingHost (valueForDrag (dragged, e.position.x));
        refresh();
    }
}

void EnvPicture::mouseUp (const juce::MouseEvent&)
{
    if (auto* parameter = parameterOf (dragged))
        parameter->endChangeGesture();

    // Cleared only after the gesture has ended, since parameterOf needs the node. The repaint lets
    // the node shrink again if it is not hovered.
    dragged = none;
    repaint();
}

void EnvPicture::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE calls this after the second click's mouseUp, so the gesture opened by that press is
    // already closed and the two do not nest.
    if (auto* parameter = parameterOf (nodeAt (e.position)))
    {
        // A change of its own: hosts record only what comes inside a gesture.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }

    refresh();
}

//==============================================================================
void EnvPicture::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    const auto w = (float) getWidth();

    theme::drawWell (g, { 0.0f, wellTop, w, juce::jmax ((float) getHeight() - wellTop, 0.0f) }, 12.0f);

    g.setColour (theme::inkWash);
    g.fillRect (juce::Rectangle<float> (geo.left, geo.base, geo.right - geo.left, 1.0f));

    const float dashes[] { 2.0f, 3.0f };
    g.setColour (theme::inkShade);
    g.drawDashedLine ({ geo.sustainEnd, 26.0f, geo.sustainEnd, geo.base }, dashes, 2, 1.0f);

    {
        // A copy is closed along the base line for filling, so that the stroke further down does
        // not draw that edge. The saved state ends with this block; otherwise the clip would cut
        // off the outer half of the stroke.
        auto area = outline;
        area.closeSubPath();
        const juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (area);
        g.setGradientFill (juce::ColourGradient::horizontal (attackKnob.withAlpha ((juce::uint8) 0x99), geo.left,
                                                             releaseKnob.withAlpha ((juce::uint8) 0x99), geo.right));
        g.fillPath (area);
        // White over the tint, from clear at the top to about 85 % at the base, makes the colour
        // fade downwards.
        g.setGradientFill (juce::ColourGradient::vertical (theme::white.withAlpha ((juce::uint8) 0), geo.top,
                                                           theme::white.withAlpha ((juce::uint8) 0xd9), geo.base));
        g.fillPath (area);
    }

    g.setGradientFill (juce::ColourGradient::horizontal (attackLine, geo.left, releaseLine, geo.right));
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    paintNode (g, geo.attack, hovered == attackNode || dragged == attackNode, attackLine);
    paintNode (g, geo.release, hovered == releaseNode || dragged == releaseNode, releaseLine);
}

void EnvPicture::paintNode (juce::Graphics& g, juce::Point<float> centre, bool large, juce::Colour colour) const
{
    const auto radius = large ? 5.5f : 4.5f;
    juce::Path circle;
    circle.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);

    theme::drawShadow (g, circle, nodeShadow, 4, { 0, 1 });
    g.setColour (theme::white);
    g.fillPath (circle);
    g.setColour (colour);
    g.strokePath (circle, juce::PathStrokeType (2.0f));
}
} // namespace dravo
