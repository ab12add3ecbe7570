#pragma once

#include "base/MathConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace dravo::test
{
/** A stereo signal for driving audio stages in tests. */
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    int size() const { return (int) left.size(); }
};

inline constexpr double testSampleRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

inline Stereo makeSine (double freq, double sampleRate, int n, float amplitude)
{
    Stereo s ((size_t) n);

    for (int i = 0; i < n; ++i)
        s.left[(size_t) i] = s.right[(size_t) i]
            = amplitude * (float) std::sin (twoPi<double> * freq * i / sampleRate);

    return s;
}

/** Independent uniform noise in each channel. */
inline Stereo stereoNoise (int n, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Stereo s ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = dist (rng);
        s.right[(size_t) i] = dist (rng);
    }

    return s;
}

/** Amplitude of one frequency in a stretch of a signal (a least-squares fit of a sine
    and a cosine; accurate when the stretch holds many cycles). */
inline double toneAmplitude (const std::vector<float>& x, int start, int length, double freq, double sampleRate)
{
    double s = 0.0, c = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto ph = twoPi<double> * freq * (start + i) / sampleRate;
        s += x[(size_t) (start + i)] * std::sin (ph);
        c += x[(size_t) (start + i)] * std::cos (ph);
    }

    return 2.0 * std::sqrt (s * s + c * c) / length;
}

inline double rms (const std::vector<float>& x, int start, int length)
{
    double sum = 0.0;

    for (int i = start; i < start + length; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];

    return std::sqrt (sum / std::max (1, length));
}

inline double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-30)); }

/** No NaN, infinity or denormal anywhere in the signal. */
inline ::testing::AssertionResult allNormalOrZero (const Stereo& s)
{
    for (const auto* channel : { &s.left, &s.right })
        for (size_t i = 0; i < channel->size(); ++i)
        {
            const auto c = std::fpclassify ((*channel)[i]);

            if (c == FP_NAN || c == FP_INFINITE || c == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "sample " << i << " is " << (*channel)[i];
        }

    return ::testing::AssertionSuccess();
}
} // namespace dravo::test
