#pragma once

#include "base/MathConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Generated loops for the analysis and tempo tests: hits of several kinds, drum patterns
// and tonal loops. Everything that sounds past the loop's end wraps to its start, as it
// would in a loop cut from a longer take.
namespace dravo::test
{
enum class Timbre
{
    click,   // a few ms of noise
    kick,    // falling sine, 150 ms
    snare,   // noise and a 190 Hz body, 120 ms
    hat,     // bright noise, 30 ms
    pluck    // decaying harmonic tone, 400 ms
};

/** Adds one hit at sample start; what runs past the end wraps around. */
inline void addHit (juce::AudioBuffer<float>& b, double rate, int start, Timbre timbre, float level,
                    std::uint32_t seed = 1)
{
    const auto n = b.getNumSamples();
    auto length = 0;

    switch (timbre)
    {
        case Timbre::click: length = (int) (0.004 * rate); break;
        case Timbre::kick:  length = (int) (0.15 * rate); break;
        case Timbre::snare: length = (int) (0.12 * rate); break;
        case Timbre::hat:   length = (int) (0.03 * rate); break;
        case Timbre::pluck: length = (int) (0.4 * rate); break;
    }

    std::uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((state >> 8) & 0xffff) / 32768.0f - 1.0f;
    };

    double phase = 0.0;
    float lastNoise = 0.0f;

    for (int i = 0; i < std::min (length, n); ++i)
    {
        const auto t = i / rate;
        float v = 0.0f;

        switch (timbre)
        {
            case Timbre::click:
                v = noise() * (float) std::exp (-t / 0.001);
                break;
            case Timbre::kick:
                phase += twoPi<double> * (50.0 + 100.0 * std::exp (-t / 0.03)) / rate;
                v = (float) (std::sin (phase) * std::exp (-t / 0.05));
                break;
            case Timbre::snare:
                v = (float) ((0.6 * noise() + 0.5 * std::sin (twoPi<double> * 190.0 * t)) * std::exp (-t / 0.035));
                break;
            case Timbre::hat:
            {
                const auto w = noise();
                v = (w - lastNoise) * 0.5f * (float) std::exp (-t / 0.008);
                lastNoise = w;
                break;
            }
            case Timbre::pluck:
                for (int h = 1; h <= 5; ++h)
                    v += (float) (std::sin (twoPi<double> * 330.0 * h * t) / h);
                v *= 0.5f * (float) std::exp (-t / 0.12);
                break;
        }

        const auto at = (start + i) % n;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, at, level * v);
    }
}

/** A steady noise bed: the loop's end is never silent, as in most real loops. */
inline void addNoiseBed (juce::AudioBuffer<float>& b, float level, int seed = 7)
{
    juce::Random random (seed);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto v = level * (random.nextFloat() - 0.5f);

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, i, v);
    }
}

/** Silence with clicks at the given samples. */
inline juce::AudioBuffer<float> clickLoop (int n, double rate, const std::vector<int>& at, float level = 0.8f)
{
    juce::AudioBuffer<float> b (2, n);
    b.clear();

    for (size_t i = 0; i < at.size(); ++i)
        addHit (b, rate, at[i], Timbre::click, level, (std::uint32_t) i + 1);

    return b;
}

/** A click on every beat, beat 0 at sample 0. */
inline juce::AudioBuffer<float> clickTrack (double bpm, double beats, double rate)
{
    const auto n = (int) std::lround (beats * 60.0 / bpm * rate);
    std::vector<int> at;

    for (int k = 0; k < (int) std::ceil (beats); ++k)
        at.push_back ((int) std::lround (k * 60.0 / bpm * rate));

    return clickLoop (n, rate, at);
}

/** Kick on beats 1 and 3, snare on 2 and 4, hats on the eighths, a pluck ringing on the
    last beat into the loop point. */
inline juce::AudioBuffer<float> drumLoop (double bpm, int beats, double rate)
{
    const auto spb = 60.0 / bpm * rate;
    const auto n = (int) std::lround (beats * spb);
    juce::AudioBuffer<float> b (2, n);
    b.clear();

    for (int k = 0; k < beats; ++k)
    {
        const auto at = (int) std::lround (k * spb);
        addHit (b, rate, at, k % 2 == 0 ? Timbre::kick : Timbre::snare, 0.7f, (std::uint32_t) k + 1);
        addHit (b, rate, at, Timbre::hat, 0.25f, (std::uint32_t) k + 100);
        addHit (b, rate, (int) std::lround ((k + 0.5) * spb), Timbre::hat, 0.15f, (std::uint32_t) k + 200);
    }

    addHit (b, rate, (int) std::lround ((beats - 1) * spb), Timbre::pluck, 0.3f);
    return b;
}

/** Frequency of a MIDI note, detuned by cents. */
inline double noteHz (int midiNote, double cents = 0.0)
{
    return 440.0 * std::pow (2.0, (midiNote - 69 + cents / 100.0) / 12.0);
}

/** Adds a harmonic tone (decaying harmonics) from start for length samples. */
inline void addTone (juce::AudioBuffer<float>& b, double rate, int start, int length, double hz, float level)
{
    for (int i = 0; i < length && start + i < b.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        const auto env = std::min (1.0, t / 0.01) * std::min (1.0, (length - i) / (0.01 * rate));
        double v = 0.0;

        for (int h = 1; h <= 4; ++h)
            v += std::sin (twoPi<double> * hz * h * t) / (h * h);

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, start + i, (float) (level * env * v));
    }
}

/** Four bars, one chord each (I IV V I in major, i iv v i in minor) over a bass walking
    from the chord's root to its third, every pitch detuned by cents. */
inline juce::AudioBuffer<float> cadenceLoop (int tonic, bool minor, double cents, double rate, double seconds = 4.0)
{
    const auto n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, n);
    b.clear();

    const int third = minor ? 3 : 4;
    const int degrees[] = { 0, 5, 7, 0 };
    const auto bar = n / 4;

    for (int c = 0; c < 4; ++c)
    {
        const auto root = 60 + tonic + degrees[c];
        const auto chordThird = (c == 2 && minor) ? 3 : third;   // v in natural minor

        for (const auto note : { root, root + chordThird, root + 7 })
            addTone (b, rate, c * bar, bar, noteHz (note, cents), 0.15f);

        addTone (b, rate, c * bar, bar / 2, noteHz (root - 24, cents), 0.3f);
        addTone (b, rate, c * bar + bar / 2, bar - bar / 2, noteHz (root - 24 + chordThird, cents), 0.3f);
    }

    return b;
}

/** A loop and where the notes that must be heard as hits start. */
struct GeneratedLoop
{
    juce::AudioBuffer<float> audio;
    std::vector<int> onsets;
};

/** Four bars of a pad, one chord a bar (Am F C G): every note five saws spread over 24 cents,
    each with its own slow vibrato, a slow linear attack, and a release that ends on the next
    bar line (the last chord's wraps into the first). */
inline GeneratedLoop padLoop (double bpm, double rate, double attackSeconds)
{
    const auto bar = 4.0 * 60.0 / bpm * rate;
    const auto n = (int) std::lround (4.0 * bar);
    const auto release = (int) (0.2 * rate);
    const int chords[4][4] = { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } };

    GeneratedLoop loop { juce::AudioBuffer<float> (2, n), {} };
    std::vector<double> mix ((size_t) n, 0.0);
    juce::Random random (23);

    for (int c = 0; c < 4; ++c)
    {
        const auto start = (int) std::lround (c * bar);
        const auto held = (int) std::lround ((c + 1) * bar) - start - release;
        loop.onsets.push_back (start);

        for (const auto note : chords[c])
        {
            for (const auto cents : { -12.0, -6.0, 0.0, 6.0, 12.0 })
            {
                auto phase = random.nextDouble();
                const auto baseStep = noteHz (note, cents) / rate;
                const auto vibratoHz = 3.5 + random.nextDouble();
                const auto vibratoPhase = twoPi<double> * random.nextDouble();

                for (int i = 0; i < held + release; ++i)
                {
                    const auto t = i / rate;
                    const auto vibratoCents = 10.0 * std::sin (twoPi<double> * vibratoHz * t + vibratoPhase);
                    const auto step = baseStep * std::exp2 (vibratoCents / 1200.0);
                    const auto attack = std::min (1.0, t / attackSeconds);
                    const auto fade = i < held ? 1.0 : 1.0 - (double) (i - held) / release;

                    // A saw with its step smoothed over one sample either side (polyBLEP).
                    auto saw = 2.0 * phase - 1.0;

                    if (phase < step)
                    {
                        const auto x = phase / step;
                        saw -= x + x - x * x - 1.0;
                    }
                    else if (phase > 1.0 - step)
                    {
                        const auto x = (phase - 1.0) / step;
                        saw -= x * x + x + x + 1.0;
                    }

                    mix[(size_t) ((start + i) % n)] += 0.04 * attack * fade * saw;
                    phase += step;
                    phase -= std::floor (phase);
                }
            }
        }
    }

    // A gentle low-pass, run round the loop twice so that it has settled at the start.
    const auto a = std::exp (-twoPi<double> * 2500.0 / rate);
    double y = 0.0;

    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i)
        {
            y = (1.0 - a) * mix[(size_t) i] + a * y;

            if (pass == 1)
                for (int ch = 0; ch < 2; ++ch)
                    loop.audio.setSample (ch, i, (float) y);
        }

    return loop;
}

/** A sixteenth-note groove over a faint room: kicks and snares (the main hits), closed hats
    on the eighths and ghost snares ghostDb below the snare. */
inline GeneratedLoop ghostNoteDrumLoop (double bpm, int bars, double rate, const std::vector<float>& ghostDb)
{
    const auto sixteenth = 60.0 / bpm / 4.0 * rate;
    const auto n = (int) std::lround (bars * 16 * sixteenth);
    GeneratedLoop loop { juce::AudioBuffer<float> (2, n), {} };
    loop.audio.clear();
    addNoiseBed (loop.audio, 0.002f, 5);

    const auto kicks = { 0, 7, 10 };
    const auto snares = { 4, 12 };
    const auto ghosts = { 2, 6, 9, 15 };
    constexpr float snareLevel = 0.6f;
    std::uint32_t seed = 1;

    for (int b = 0; b < bars; ++b)
    {
        const auto at = [&] (int step) { return (int) std::lround ((b * 16 + step) * sixteenth); };
        int g = 0;

        for (const auto s : kicks)
        {
            addHit (loop.audio, rate, at (s), Timbre::kick, 0.8f, seed++);
            addHit (loop.audio, rate, at (s), Timbre::click, 0.3f, seed++);   // the beater
            loop.onsets.push_back (at (s));
        }

        for (const auto s : snares)
        {
            addHit (loop.audio, rate, at (s), Timbre::snare, snareLevel, seed++);
            loop.onsets.push_back (at (s));
        }

        for (int s = 0; s < 16; s += 2)
            addHit (loop.audio, rate, at (s), Timbre::hat, s % 4 == 0 ? 0.2f : 0.12f, seed++);

        for (const auto s : ghosts)
        {
            const auto db = ghostDb[(size_t) (g++ % (int) ghostDb.size())];
            addHit (loop.audio, rate, at (s), Timbre::snare, snareLevel * std::pow (10.0f, db / 20.0f), seed++);
        }
    }

    std::sort (loop.onsets.begin(), loop.onsets.end());
    return loop;
}
} // namespace dravo::test
