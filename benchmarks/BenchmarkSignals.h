#pragma once

#include <cmath>
#include <random>

#include <time.h>

namespace dravo::bench
{
/** CPU time of the calling thread: on a shared machine wall-clock block times mostly show
    preemption. */
inline double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** Adds a drum pattern at 120 BPM into two channels of `length` samples: kick, snare and
    closed hats on sixteenths (four bars take 8 s). */
inline void addDrumPattern (float* left, float* right, int length, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586;
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int sixteenth = (int) (0.125 * sampleRate);

    for (int step = 0; step < length / sixteenth; ++step)
    {
        const int start = step * sixteenth;
        const bool kick = step % 8 == 0 || step % 16 == 10;
        const bool snare = step % 8 == 4;
        float previous = 0.0f;

        for (int i = 0; i < sixteenth * 3 && start + i < length; ++i)
        {
            const double t = i / sampleRate;
            float l = 0.0f, r = 0.0f;

            if (kick)
            {
                const auto body = (float) (0.8 * std::exp (-t / 0.12)
                                           * std::sin (twoPi * (50.0 * t + 2.1 * (1.0 - std::exp (-t / 0.03)))));
                l += body;
                r += body;
            }

            if (snare)
            {
                const auto body = (float) (0.3 * std::exp (-t / 0.05) * std::sin (twoPi * 190.0 * t));
                const auto rattle = (float) (0.35 * std::exp (-t / 0.07)) * noise (rng);
                l += body + rattle;
                r += body + 0.9f * rattle;
            }

            if (i < sixteenth)
            {
                // Differenced noise: a bright hat, a little to the right.
                const float n = noise (rng);
                const auto hat = (float) (0.2 * std::exp (-t / 0.015)) * (n - previous);
                previous = n;
                l += 0.7f * hat;
                r += hat;
            }

            left[start + i] += l;
            right[start + i] += r;
        }
    }
}
} // namespace dravo::bench
