#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <functional>

// Pixel and region probes for painting tests: a few well-chosen probes say more about a
// drawing than a snapshot and break less often. Any thread.
namespace dravo::test
{
/** True when every channel (alpha included) of a and b differs by at most tolerance. */
inline bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The pixels of a region (clipped to the image) for which the predicate holds. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> region,
                        const std::function<bool (juce::Colour)>& predicate)
{
    region = region.getIntersection (image.getBounds());
    int count = 0;

    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            count += predicate (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour,
                            int tolerance = 2)
{
    return countPixels (image, region, [&] (juce::Colour c) { return nearColour (c, colour, tolerance); });
}

/** The smallest rectangle holding every pixel of the region for which the predicate holds
    (empty when none does). */
inline juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> region,
                                            const std::function<bool (juce::Colour)>& predicate)
{
    region = region.getIntersection (image.getBounds());
    juce::Rectangle<int> found;
    bool any = false;

    for (int y = region.getY(); y < region.getBottom(); ++y)
    {
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            if (! predicate (image.getPixelAt (x, y)))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            found = any ? found.getUnion (pixel) : pixel;
            any = true;
        }
    }

    return found;
}

/** An image of the given size, filled, painted by the function: for helpers that draw on a
    Graphics context rather than in a component. */
inline juce::Image paintedImage (int width, int height, juce::Colour background,
                                 const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        paint (g);
    }
    return image;
}
} // namespace dravo::test
