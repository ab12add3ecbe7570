#include "loop/Resampler.h"

#include <cmath>
#include <limits>

namespace dravo
{
double besselI0 (double z) noexcept
{
    const auto half = z / 2.0;
    double sum = 1.0;
    double term = 1.0;   // (z/2)^j / j!

    for (int j = 1; j <= 29; ++j)
    {
        term *= half / (double) j;
        sum += term * term;
    }

    return sum;
}

std::vector<float> makeResampleKernel (double cutoff)
{
    std::vector<float> kernel ((size_t) resampleKernelSize);
    const auto i0Beta = besselI0 (8.0);
    const auto halfWidth = (double) resampleTaps / 2.0;

    for (int k = 0; k < resampleKernelSize; ++k)
    {
        const auto t = (double) k / (double) resampleKernelPointsPerZero - halfWidth;
        const auto x = juce::MathConstants<double>::pi * t * cutoff;
        const auto sinc = std::abs (t) < 1e-9 ? 1.0 : std::sin (x) / x;
        const auto r = t / halfWidth;
        const auto window = besselI0 (8.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        kernel[(size_t) k] = (float) (sinc * window * cutoff);
    }

    return kernel;
}

void resampleChannel (const float* source, int sourceCount, double step, bool circular,
                      float* destination, int outputCount, const std::vector<float>& kernel)
{
    if (outputCount <= 0)
        return;

    if (source == nullptr || sourceCount <= 0 || kernel.size() < (size_t) resampleKernelSize
        || ! std::isfinite (step) || step < 0.0)
    {
        std::fill (destination, destination + outputCount, 0.0f);
        return;
    }

    const auto* table = kernel.data();
    const auto count = (juce::int64) sourceCount;
    constexpr int firstTap = 1 - resampleTaps / 2;   // -15
    constexpr int lastTap = resampleTaps / 2;        // +16
    constexpr int lastPoint = resampleKernelSize - 2;   // 8191: the table point after it is read too

    for (int i = 0; i < outputCount; ++i)
    {
        const auto p = (double) i * step;
        const auto fd = std::floor (p);
        const auto f = (juce::int64) fd;
        const auto e = p - fd;

        if (! circular && f - resampleTaps / 2 >= count)
        {
            std::fill (destination + i, destination + outputCount, 0.0f);
            return;
        }

        double sum = 0.0;
        const bool inside = f + firstTap >= 0 && f + lastTap < count;

        for (int o = firstTap; o <= lastTap; ++o)
        {
            const auto q = ((double) o - e + (double) (resampleTaps / 2)) * (double) resampleKernelPointsPerZero;
            const auto qi = (int) std::floor (q);

            if (qi < 0 || qi > lastPoint)
                continue;

            const auto frac = (float) (q - (double) qi);
            const auto w = table[qi] + (table[qi + 1] - table[qi]) * frac;
            auto index = f + o;

            if (! inside)
            {
                if (circular)
                {
                    index %= count;
                    if (index < 0)
                        index += count;
                }
                else if (index < 0 || index >= count)
                {
                    continue;
                }
            }

            sum += (double) w * (double) source[index];
        }

        destination[i] = (float) sum;
    }
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate)
{
    juce::AudioBuffer<float> result;
    const auto length = buffer.getNumSamples();

    if (length == 0 || buffer.getNumChannels() == 0 || std::abs (fromRate - toRate) < 1e-6
        || ! (fromRate > 0.0) || ! (toRate > 0.0) || ! std::isfinite (fromRate) || ! std::isfinite (toRate))
    {
        result.makeCopyOf (buffer);
        return result;
    }

    const auto ratio = fromRate / toRate;
    const auto outLength = std::max ((long long) 1, std::llrint ((double) length / ratio));

    if (outLength > (long long) std::numeric_limits<int>::max() / 2)
        return result;   // no loop gets this long; an empty result is refused by the caller

    const auto kernel = makeResampleKernel (0.95 * std::min (1.0, toRate / fromRate));
    result.setSize (buffer.getNumChannels(), (int) outLength);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        resampleChannel (buffer.getReadPointer (ch), length, ratio, true,
                         result.getWritePointer (ch), (int) outLength, kernel);

    return result;
}

juce::AudioBuffer<float> toStereo (const juce::AudioBuffer<float>& buffer)
{
    const auto length = buffer.getNumSamples();
    juce::AudioBuffer<float> result (2, length);

    if (buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
    {
        result.clear();
        return result;
    }

    result.copyFrom (0, 0, buffer, 0, 0, length);
    result.copyFrom (1, 0, buffer, buffer.getNumChannels() > 1 ? 1 : 0, 0, length);
    return result;
}
} // namespace dravo
