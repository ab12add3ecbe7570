#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <unordered_map>

namespace dravo
{
/** The finished soft shadows of the editor, keyed by shape (relative to its own integer
    bounds), blur radius and opaque colour, so that a shape moved, repeated or drawn at
    another alpha reuses one image. Once an insertion finds more than maxEntries images,
    the whole map is emptied first: memory stays bounded without keeping track of use.

    Thread-safe: lookups and insertions run under a spin lock, the blur runs outside it, and
    the images are reference-counted, so a caller's image outlives an emptying. One cache
    serves the program (shared()) until the framework shuts down; tests may make their own.
*/
class ShadowCache
{
public:
    static constexpr std::size_t maxEntries = 512;

    /** A shadow image and where its top left goes for the path as it is placed. */
    struct Shadow
    {
        juce::Image image;
        juce::Point<int> origin;
    };

    static ShadowCache& shared();

    /** The shadow of the path's filled shape blurred by radius, in the colour at full alpha
        (the caller applies the alpha as opacity). Built and cached on a miss. An invalid
        image when there is nothing to draw: radius <= 0, or an image of 2 px or less. */
    Shadow get (const juce::Path& path, juce::Colour colour, int radius);

    /** The cache key: the path's elements at 1/64 px relative to its integer bounds, the
        radius and the colour with its alpha forced opaque. */
    static std::uint64_t keyFor (const juce::Path& path, juce::Rectangle<int> bounds, int radius, juce::Colour colour);

    std::size_t size() const;
    void clear();

private:
    static juce::Image render (const juce::Path& path, juce::Rectangle<int> bounds, int margin, int radius,
                               juce::Colour colour);

    mutable juce::SpinLock lock;
    std::unordered_map<std::uint64_t, juce::Image> images;
};
} // namespace dravo
