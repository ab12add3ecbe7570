/*
 * Turns a path into a blurred, coloured image and keeps it for the next request of the same shape.
 * A request hashes the path relative to its integer bounds, looks the key up under the lock,
 * renders outside the lock on a miss, then takes the lock again to insert. The images hold no
 * position: the origin is worked out afresh for each request.
 */
#include "ui/frame/ShadowCache.h"

#include "ui/frame/BoxBlur.h"

#include <cmath>

namespace dravo
{
namespace
{
// Xors and multiplies in the manner of FNV-1a, but takes a whole 64-bit value per step instead of
// a byte. The order of the values counts.
struct KeyHash
{
    std::uint64_t h = 0x14650fb0739d0383ull;

    void mix (std::int64_t v) noexcept { h = (h ^ (std::uint64_t) v) * 0x100000001b3ull; }
    // Rounds to 1/64 steps, so 10.25 becomes 656 and rounding noise far below a pixel rarely
    // changes the key.
    void mixScaled (double v) noexcept { mix ((std::int64_t) std::llround (v * 64.0)); }
};

/** The control points an element of this type really has: the iterator keeps stale values
    in the others, which would tie the key to where the shape stands. */
int pointsOf (juce::Path::Iterator::PathElementType type) noexcept
{
    switch (type)
    {
        case juce::Path::Iterator::startNewSubPath:
        case juce::Path::Iterator::lineTo:      return 1;
        case juce::Path::Iterator::quadraticTo: return 2;
        case juce::Path::Iterator::cubicTo:     return 3;
        case juce::Path::Iterator::closePath:   break;
    }

    return 0;
}

/** The program's cache goes with the framework's other singletons when it shuts down, while
    the framework's leak counters still stand. */
struct SharedShadowCache : private juce::DeletedAtShutdown
{
    ~SharedShadowCache() override { clearSingletonInstance(); }

    ShadowCache cache;

    // The false lets getInstance build a new cache after a shutdown has deleted the old one.
    JUCE_DECLARE_SINGLETON (SharedShadowCache, false)
};

JUCE_IMPLEMENT_SINGLETON (SharedShadowCache)
} // namespace

ShadowCache& ShadowCache::shared()
{
    return SharedShadowCache::getInstance()->cache;
}

std::uint64_t ShadowCache::keyFor (const juce::Path& path, juce::Rectangle<int> bounds, int radius, juce::Colour colour)
{
    KeyHash key;
    // Subtracting the bounds' corner makes whole-pixel moves share a key: x = 10.25 in bounds at
    // 10 and x = 110.25 in bounds at 110 both mix 16. A move by half a pixel changes the fraction,
    // and with it the key, as the edge pixels differ too.
    const auto bx = (double) bounds.getX(), by = (double) bounds.getY();

    for (juce::Path::Iterator i (path); i.next();)
    {
        key.mixScaled ((double) i.elementType);
        const float points[3][2] { { i.x1, i.y1 }, { i.x2, i.y2 }, { i.x3, i.y3 } };

        for (int p = 0; p < pointsOf (i.elementType); ++p)
        {
            key.mixScaled (points[p][0] - bx);
            key.mixScaled (points[p][1] - by);
        }
    }

    key.mix (radius);
    key.mix ((std::int64_t) colour.withAlpha ((juce::uint8) 0xff).getARGB());
    return key.h;
}

juce::Image ShadowCache::render (const juce::Path& path, juce::Rectangle<int> bounds, int margin, int radius,
                                 juce::Colour colour)
{
    const auto width = bounds.getWidth() + 2 * margin, height = bounds.getHeight() + 2 * margin;

    juce::Image mask (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        // Puts the bounds' corner at (margin, margin): with bounds at x = 100 and a margin of 5
        // the shift is -95, leaving 5 px for the blur to spread into.
        g.fillPath (path, juce::AffineTransform::translation ((float) (margin - bounds.getX()),
                                                              (float) (margin - bounds.getY())));
    }

    boxBlurSingleChannel (mask, radius);

    juce::Image shadow (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (shadow);
        g.setColour (colour.withAlpha ((juce::uint8) 0xff));
        // The blurred mask becomes the clip, so the flat fill below takes its coverage as alpha.
        g.reduceClipRegion (mask, {});
        g.fillAll();
    }

    return shadow;
}

ShadowCache::Shadow ShadowCache::get (const juce::Path& path, juce::Colour colour, int radius)
{
    if (radius <= 0)
        return {};

    const auto bounds = path.getBounds().getSmallestIntegerContainer();
    const auto margin = radius + 1;
    const auto origin = bounds.getPosition() - juce::Point<int> (margin, margin);

    if (bounds.getWidth() + 2 * margin <= 2 || bounds.getHeight() + 2 * margin <= 2)
        return {};

    const auto key = keyFor (path, bounds, radius, colour);

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (const auto found = images.find (key); found != images.end())
            return { found->second, origin };
    }

    auto image = render (path, bounds, margin, radius, colour);

    decltype (images) emptied;   // released after the lock is let go
    const juce::SpinLock::ScopedLockType sl (lock);

    // The test comes before the insertion, so the map can reach 513 images; the next miss then
    // empties it and starts again at one.
    if (images.size() > maxEntries)
        images.swap (emptied);

    // A concurrent caller may have built the same shadow meanwhile: keep the one present.
    return { images.emplace (key, std::move (image)).first->second, origin };
}

std::size_t ShadowCache::size() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return images.size();
}

void ShadowCache::clear()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    images.clear();
}
} // namespace dravo
