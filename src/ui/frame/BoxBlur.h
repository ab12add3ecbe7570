#pragma once

#include <juce_graphics/juce_graphics.h>

namespace dravo
{
/** Blurs a single-channel image in place with a box of 2 radius + 1 pixels, first along the
    rows, then along the columns; pixels outside the image count as 0. A radius of 0 or less
    leaves the image as it is.

    Any thread (the image must not be drawn meanwhile). Allocates one line of work space.
*/
void boxBlurSingleChannel (juce::Image& image, int radius);
} // namespace dravo
