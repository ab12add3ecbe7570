/*
 * Blurs in two passes, rows then columns, through one line routine that differs only in its stride
 * and whose running sum keeps the work per pixel independent of the radius.
 */
#include "ui/frame/BoxBlur.h"

#include <vector>

namespace dravo
{
namespace
{
/** One line of `count` pixels, `stride` bytes apart, blurred through a running sum. */
void blurLine (juce::uint8* pixels, int count, int stride, int radius, std::vector<juce::uint8>& line)
{
    // Works from a copy, because the results overwrite pixels that later windows still have to
    // subtract.
    for (int i = 0; i < count; ++i)
        line[(size_t) i] = pixels[i * stride];

    const auto width = 2 * radius + 1;
    auto sum = 0;

    // Leaves out pixel radius itself, which the main loop adds at i = 0.
    for (int i = 0; i < juce::jmin (radius, count); ++i)
        sum += line[(size_t) i];

    for (int i = 0; i < count; ++i)
    {
        if (i + radius < count)
            sum += line[(size_t) (i + radius)];

        if (i - radius - 1 >= 0)
            sum -= line[(size_t) (i - radius - 1)];

        // Half the width is added to round to nearest: radius 1 and a sum of 50 give 51 / 3 = 17.
        pixels[i * stride] = (juce::uint8) ((sum + width / 2) / width);
    }
}
} // namespace

void boxBlurSingleChannel (juce::Image& image, int radius)
{
    jassert (image.getFormat() == juce::Image::SingleChannel);

    if (radius <= 0 || ! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<juce::uint8> line ((size_t) juce::jmax (data.width, data.height));

    for (int y = 0; y < data.height; ++y)
        blurLine (data.getLinePointer (y), data.width, data.pixelStride, radius, line);

    for (int x = 0; x < data.width; ++x)
        blurLine (data.getPixelPointer (x, 0), data.height, data.lineStride, radius, line);
}
} // namespace dravo
