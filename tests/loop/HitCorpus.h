#pragma once

#include "loop/AnalysisFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// Generated loops with the moments a listener marks as hits: drum patterns with quiet notes
// between loud ones, tonal loops whose notes and chords change without a rise in level, and
// the two mixed. Every sound wraps round the loop's end, as in a loop cut from a longer take.
namespace dravo::test
{
/** Hit times closer than this to an earlier one are the same hit to a listener (a kick and
    the hat on top of it). */
inline std::vector<int> mergedOnsets (std::vector<int> onsets, double rate)
{
    std::sort (onsets.begin(), onsets.end());
    std::vector<int> merged;

    for (const auto o : onsets)
        if (merged.empty() || o - merged.back() > (int) (0.03 * rate))
            merged.push_back (o);

    return merged;
}

/** Adds two loops of the same length, and their hits. */
inline GeneratedLoop mixed (GeneratedLoop a, const GeneratedLoop& b, double rate)
{
    for (int ch = 0; ch < a.audio.getNumChannels(); ++ch)
        a.audio.addFrom (ch, 0, b.audio, std::min (ch, b.audio.getNumChannels() - 1), 0,
                         std::min (a.audio.getNumSamples(), b.audio.getNumSamples()));

    a.onsets.insert (a.onsets.end(), b.onsets.begin(), b.onsets.end());
    a.onsets = mergedOnsets (a.onsets, rate);
    return a;
}

/** A room's tail after everything in the loop: four short all-passes that smear each sound,
    then eight delay lines fed back through a Householder matrix, so that the echoes grow
    dense within a few tens of milliseconds, as in a real room. Run round the loop twice so
    that the tail of its end rings into its start. */
inline void addRoom (juce::AudioBuffer<float>& b, double rate, double decaySeconds, float wet)
{
    const auto n = b.getNumSamples();
    std::vector<float> dry ((size_t) n, 0.0f);

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            dry[(size_t) i] += b.getSample (ch, i) / (float) b.getNumChannels();

    struct Line
    {
        std::vector<float> memory;
        size_t at = 0;

        Line (double seconds, double rate) : memory ((size_t) std::max (1.0, seconds * rate), 0.0f) {}

        float read() const { return memory[at]; }

        void write (float v)
        {
            memory[at] = v;
            at = (at + 1) % memory.size();
        }
    };

    std::vector<Line> diffusers, lines;
    std::vector<float> gains;

    for (const auto seconds : { 0.0047, 0.0036, 0.0127, 0.0093 })
        diffusers.emplace_back (seconds, rate);

    for (const auto seconds : { 0.0297, 0.0371, 0.0411, 0.0437, 0.0503, 0.0571, 0.0631, 0.0683 })
    {
        lines.emplace_back (seconds, rate);
        gains.push_back ((float) std::pow (10.0, -3.0 * seconds / decaySeconds));
    }

    std::vector<float> outs (lines.size());

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < n; ++i)
        {
            auto x = dry[(size_t) i];

            for (auto& d : diffusers)
            {
                const auto delayed = d.read();
                const auto v = x + 0.6f * delayed;
                d.write (v);
                x = delayed - 0.6f * v;
            }

            float sum = 0.0f;

            for (size_t k = 0; k < lines.size(); ++k)
            {
                outs[k] = lines[k].read();
                sum += outs[k];
            }

            // Householder: each line takes the others' sum, less twice its own share.
            const auto share = 2.0f * sum / (float) lines.size();

            for (size_t k = 0; k < lines.size(); ++k)
                lines[k].write (x + gains[k] * (outs[k] - share));

            if (pass == 1)
                for (int ch = 0; ch < b.getNumChannels(); ++ch)
                    b.addSample (ch, i, wet * 0.1f * sum);
        }
    }
}

/** One drum note of a pattern: where in the bar (in sixteenths), what and how loud. */
struct DrumStep
{
    double sixteenth;
    Timbre timbre;
    float db;   // below full scale
};

/** The steps repeated every bar; every step is a hit. */
inline GeneratedLoop drumPattern (double bpm, int bars, double rate, const std::vector<DrumStep>& steps,
                                  std::uint32_t seed = 1)
{
    const auto sixteenth = 60.0 / bpm / 4.0 * rate;
    const auto n = (int) std::lround (bars * 16 * sixteenth);
    GeneratedLoop loop { juce::AudioBuffer<float> (2, n), {} };
    loop.audio.clear();

    for (int bar = 0; bar < bars; ++bar)
    {
        for (const auto& s : steps)
        {
            const auto at = (int) std::lround ((bar * 16 + s.sixteenth) * sixteenth);
            addHit (loop.audio, rate, at, s.timbre, std::pow (10.0f, s.db / 20.0f), seed++);
            loop.onsets.push_back (at);
        }
    }

    loop.onsets = mergedOnsets (loop.onsets, rate);
    return loop;
}

/** Adds a harmonic note: a linear attack, then an exponential decay (none when decay is 0),
    and a 5 ms release at its end; what runs past the loop's end wraps round. */
inline void addNote (juce::AudioBuffer<float>& b, double rate, int start, int length, double hz, float level,
                     double attack, double decay, int harmonics = 6, double tilt = 1.0)
{
    const auto n = b.getNumSamples();
    const auto release = 0.005 * rate;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        auto env = std::min (1.0, t / std::max (attack, 1.0 / rate)) * std::min (1.0, (length - i) / release);

        if (decay > 0.0)
            env *= std::exp (-t / decay);

        double v = 0.0;

        for (int h = 1; h <= harmonics && h * hz < 0.45 * rate; ++h)
            v += std::sin (twoPi<double> * hz * h * t) / std::pow (h, tilt);

        const auto at = (start + i) % n;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, at, (float) (level * env * v));
    }
}

/** Chords held a given time each, each chord given as MIDI notes. Each chord comes in over
    crossfade seconds from its start while the one before goes out over the same time: the
    level stays flat, only the notes change. The hits are the chords' starts. Notes are
    harmonic tones, or (saws) five detuned saws a note, each with its own slow vibrato, whose
    beating moves the sound all the time. */
inline GeneratedLoop crossfadePad (double rate, const std::vector<std::vector<int>>& chords, double secondsPerChord,
                                   double crossfade, bool saws = false)
{
    const auto chordLength = (int) std::lround (secondsPerChord * rate);
    const auto n = chordLength * (int) chords.size();
    const auto fade = std::max (1, (int) std::lround (crossfade * rate));
    GeneratedLoop loop { juce::AudioBuffer<float> (2, n), {} };
    std::vector<double> mix ((size_t) n, 0.0);
    juce::Random random (31);

    const auto addVoice = [&] (int start, double hz, double level, double vibratoCents)
    {
        auto phase = random.nextDouble();
        const auto baseStep = hz / rate;
        const auto vibratoHz = 3.5 + random.nextDouble();
        const auto vibratoPhase = twoPi<double> * random.nextDouble();

        for (int i = 0; i < chordLength + fade; ++i)
        {
            const auto t = i / rate;
            const auto step = baseStep * std::exp2 (vibratoCents * std::sin (twoPi<double> * vibratoHz * t + vibratoPhase) / 1200.0);
            const auto in = std::min (1.0, (double) i / fade);
            const auto out = i < chordLength ? 1.0 : 1.0 - (double) (i - chordLength) / fade;
            double v = 0.0;

            if (saws)
                v = 2.0 * phase - 1.0;
            else
                for (int h = 1; h <= 6; ++h)
                    v += std::sin (twoPi<double> * h * phase) / h;

            mix[(size_t) ((start + i) % n)] += level * in * out * v;
            phase += step;
            phase -= std::floor (phase);
        }
    };

    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto start = (int) c * chordLength;
        loop.onsets.push_back (start);

        for (const auto note : chords[c])
        {
            if (saws)
                for (const auto cents : { -12.0, -6.0, 0.0, 6.0, 12.0 })
                    addVoice (start, noteHz (note, cents), 0.04, 10.0);
            else
                addVoice (start, noteHz (note), 0.08, 0.0);
        }
    }

    lowPassRound (mix, rate, 3000.0, loop.audio);

    return loop;
}

/** A held harmonic note with a vibrato of the given width (cents either way) and speed,
    tuned a hair so that it comes round the loop in whole cycles (no click at the loop point). */
inline void addVibratoNote (juce::AudioBuffer<float>& b, double rate, double hz, float level, double cents, double speed)
{
    const auto step = [&] (int i) { return hz * std::exp2 (cents * std::sin (twoPi<double> * speed * i / rate) / 1200.0) / rate; };
    double cycles = 0.0;

    for (int i = 0; i < b.getNumSamples(); ++i)
        cycles += step (i);

    const auto tune = std::max (1.0, std::round (cycles)) / cycles;
    double phase = 0.0;

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        phase += tune * step (i);
        phase -= std::floor (phase);
        double v = 0.0;

        for (int h = 1; h <= 8; ++h)
            v += std::sin (twoPi<double> * h * phase) / h;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, i, (float) (level * v));
    }
}

/** Multiplies the loop by 1 - depth (1 + sin (2 pi speed t)) / 2: a tremolo. */
inline void applyTremolo (juce::AudioBuffer<float>& b, double rate, double depth, double speed)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, b.getSample (ch, i) * (float) (1.0 - depth * 0.5 * (1.0 + std::sin (twoPi<double> * speed * i / rate))));
}

/** Runs the loop through a low-pass whose cutoff sweeps between lowHz and highHz and back
    every period seconds (on a log scale), twice round so that it has settled. */
inline void applySweep (juce::AudioBuffer<float>& b, double rate, double lowHz, double highHz, double period)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        double y1 = 0.0, y2 = 0.0;
        std::vector<float> out ((size_t) b.getNumSamples());

        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto sweep = 0.5 * (1.0 - std::cos (twoPi<double> * i / (period * rate)));
                const auto hz = lowHz * std::pow (highHz / lowHz, sweep);
                const auto a = std::exp (-twoPi<double> * hz / rate);
                y1 = (1.0 - a) * b.getSample (ch, i) + a * y1;
                y2 = (1.0 - a) * y1 + a * y2;
                out[(size_t) i] = (float) y2;
            }

        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, out[(size_t) i]);
    }
}

/** A note of a line: where it starts (in sixteenths), how many sixteenths it lasts, its MIDI
    note and its level in dB below full scale. */
struct LineNote
{
    double sixteenth, sixteenths;
    int note;
    float db;
};

/** Notes of one sound, repeated every bar; every note is a hit. */
inline GeneratedLoop notePattern (double bpm, int bars, double rate, const std::vector<LineNote>& notes,
                                  double attack, double decay, int harmonics, double tilt = 1.0)
{
    const auto sixteenth = 60.0 / bpm / 4.0 * rate;
    const auto n = (int) std::lround (bars * 16 * sixteenth);
    GeneratedLoop loop { juce::AudioBuffer<float> (2, n), {} };
    loop.audio.clear();

    for (int bar = 0; bar < bars; ++bar)
    {
        for (const auto& note : notes)
        {
            const auto at = (int) std::lround ((bar * 16 + note.sixteenth) * sixteenth);
            const auto length = (int) std::lround (note.sixteenths * sixteenth);
            addNote (loop.audio, rate, at, length, noteHz (note.note), std::pow (10.0f, note.db / 20.0f), attack, decay,
                     harmonics, tilt);
            loop.onsets.push_back (at);
        }
    }

    loop.onsets = mergedOnsets (loop.onsets, rate);
    return loop;
}

/** Chords of one sound, each held until the next (level unchanged across a change). */
inline GeneratedLoop chordPattern (double bpm, int bars, double rate, const std::vector<std::vector<int>>& chords,
                                   double sixteenthsPerChord, double attack, double decay, int harmonics, float db)
{
    std::vector<LineNote> notes;
    const auto perBar = (int) std::lround (16.0 / sixteenthsPerChord);

    for (int k = 0; k < perBar; ++k)
        for (const auto note : chords[(size_t) k % chords.size()])
            notes.push_back ({ k * sixteenthsPerChord, sixteenthsPerChord, note, db });

    return notePattern (bpm, bars, rate, notes, attack, decay, harmonics);
}
} // namespace dravo::test
