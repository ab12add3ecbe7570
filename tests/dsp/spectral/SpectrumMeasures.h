#pragma once

#include "base/MathConstants.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

// Measures of rendered signals shared by the spectral tests.
namespace dravo::test
{
/** Strongest frequency of x[start .. start + 2^order) by a Hann-windowed FFT and log-parabolic
    interpolation of the peak; NaN when x is too short.
*/
inline double peakFrequency (const std::vector<float>& x, size_t start, int order, double lowHz = 20.0,
                             double highHz = 20000.0, double rate = 48000.0)
{
    const int n = 1 << order;

    if (start + (size_t) n > x.size())
        return std::nan ("");

    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) (2 * n), 0.0f);

    for (int i = 0; i < n; ++i)
        data[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (twoPi<double> * i / n));

    fft.performFrequencyOnlyForwardTransform (data.data());

    const double binHz = rate / n;
    int best = std::max (1, (int) (lowHz / binHz));

    for (int k = best; k < std::min (n / 2 - 1, (int) (highHz / binHz)); ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;

    const double a = std::log (data[(size_t) best - 1] + 1e-30);
    const double b = std::log (data[(size_t) best] + 1e-30);
    const double c = std::log (data[(size_t) best + 1] + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + offset) * binHz;
}

inline double cents (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

inline double rms (const std::vector<float>& x, size_t start, size_t length)
{
    double sum = 0.0;

    for (size_t i = start; i < start + length; ++i)
        sum += (double) x[i] * x[i];

    return std::sqrt (sum / (double) length);
}

/** The largest change from one sample to the next in x[from .. to). */
inline double largestStep (const std::vector<float>& x, int from, int to)
{
    double largest = 0.0;

    for (int i = std::max (1, from); i < to; ++i)
        largest = std::max (largest, (double) std::abs (x[(size_t) i] - x[(size_t) i - 1]));

    return largest;
}

/** Magnitude of the component at frequency (a single DFT bin over a Hann window). */
inline double levelAt (const std::vector<float>& x, size_t start, size_t length, double frequency,
                       double rate = 48000.0)
{
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi<double> * (double) i / (double) length);
        const double phase = twoPi<double> * frequency * (double) i / rate;
        re += w * x[start + i] * std::cos (phase);
        im -= w * x[start + i] * std::sin (phase);
    }

    return std::sqrt (re * re + im * im) / (0.25 * (double) length);
}
} // namespace dravo::test
