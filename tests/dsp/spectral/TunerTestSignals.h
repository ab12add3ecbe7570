#pragma once

#include "base/MathConstants.h"
#include "dsp/spectral/RealFft.h"
#include "dsp/spectral/Tuner.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Signals, settings and measurements shared by the tuner tests.
namespace dravo::test
{
inline constexpr std::uint16_t cMajor = 0xab5; // C D E F G A B
inline constexpr std::uint16_t allNotes = 0xfff;

inline double noteHz (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }
inline double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

inline Tuner::Settings tunerSettings (int mode, float tune, std::uint16_t keyMask, float glide = 100.0f, float cents = 0.0f)
{
    Tuner::Settings s;
    s.mode = mode;
    s.tune = tune;
    s.keyMask = keyMask;
    s.glide = glide;
    s.cents = cents;
    return s;
}

/** Adds a sine to both channels over [from, to) (to < 0: to the end), its phase counted
    from sample 0. */
inline void addSine (Stereo& s, double hz, double sampleRate, float amplitude, int from = 0, int to = -1)
{
    to = to < 0 ? s.size() : std::min (to, s.size());

    for (int i = from; i < to; ++i)
    {
        const auto v = amplitude * (float) std::sin (twoPi<double> * hz * i / sampleRate);
        s.left[(size_t) i] += v;
        s.right[(size_t) i] += v;
    }
}

/** Source positions of a loop played straight through from 0. */
inline std::vector<double> straightPositions (int n)
{
    std::vector<double> p ((size_t) n);
    for (int i = 0; i < n; ++i)
        p[(size_t) i] = i;
    return p;
}

/** Tunes a whole signal in place, in blocks, with the same settings in every block. */
inline void runTuner (Tuner& tuner, Stereo& s, const Tuner::Settings& settings, int blockSize = 512,
                      const double* positions = nullptr)
{
    for (int o = 0; o < s.size(); o += blockSize)
    {
        const auto n = std::min (blockSize, s.size() - o);
        tuner.setSettings (settings);
        tuner.process (s.left.data() + o, s.right.data() + o, positions != nullptr ? positions + o : nullptr, n);
    }
}

/** Samples after which a tuner enabled at sample 0 is fully wet and its frames have
    settled: its latency, the warm-up of hop + N, the 20 ms fade and twenty more frames. */
inline int settledAfter (const Tuner& t, double sampleRate)
{
    return 2 * t.getLatency() + 21 * t.getHop() + (int) std::ceil (0.02 * sampleRate);
}

/** Frequency of the strongest component between lowHz and highHz in the 32768 samples of
    x from start on: a Hann window, zero-padded to 65536 points, and a parabola through the
    log magnitudes around the top bin. */
inline double strongestHz (const std::vector<float>& x, int start, double sampleRate, double lowHz, double highHz)
{
    constexpr int length = 32768, size = 65536;
    std::vector<float> frame (size + 2, 0.0f);

    for (int i = 0; i < length; ++i)
        frame[(size_t) i] = x[(size_t) (start + i)]
                            * (float) (0.5 - 0.5 * std::cos (twoPi<double> * i / length));

    RealFft fft;
    fft.setSize (16);
    fft.forward (frame.data());

    const auto logMagnitude = [&] (int k)
    {
        const double re = frame[(size_t) (2 * k)], im = frame[(size_t) (2 * k + 1)];
        return std::log (re * re + im * im + 1.0e-30);
    };

    const auto binHz = sampleRate / size;
    const auto low = std::max (1, (int) (lowHz / binHz)), high = std::min (size / 2 - 1, (int) (highHz / binHz) + 1);
    auto top = low;
    for (int k = low; k <= high; ++k)
        if (logMagnitude (k) > logMagnitude (top))
            top = k;

    const auto a = logMagnitude (top - 1), b = logMagnitude (top), c = logMagnitude (top + 1);
    const auto den = a - 2.0 * b + c;
    const auto delta = den < 0.0 ? 0.5 * (a - c) / den : 0.0;
    return (top + delta) * binHz;
}

/** The input of a tuner as it comes out of it: delayed by its latency. */
inline Stereo delayedBy (const Stereo& s, int latency)
{
    Stereo d ((size_t) s.size());
    for (int i = latency; i < s.size(); ++i)
    {
        d.left[(size_t) i] = s.left[(size_t) (i - latency)];
        d.right[(size_t) i] = s.right[(size_t) (i - latency)];
    }
    return d;
}

/** Largest sample difference between two signals over [from, to). */
inline float largestDifference (const Stereo& a, const Stereo& b, int from = 0, int to = -1)
{
    to = to < 0 ? a.size() : to;
    float worst = 0.0f;
    for (int i = from; i < to; ++i)
    {
        worst = std::max (worst, std::abs (a.left[(size_t) i] - b.left[(size_t) i]));
        worst = std::max (worst, std::abs (a.right[(size_t) i] - b.right[(size_t) i]));
    }
    return worst;
}
} // namespace dravo::test
