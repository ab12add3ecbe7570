#pragma once

#include "loop/AnalysisFixtures.h"
#include "loop/Loop.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace dravo::test
{
/** Builds a loop in memory for the tests and benchmarks: its audio from one of a few
    generated signals, its rate, tempo, beats, channels and slices; optionally a file audio
    that is a copy of the audio. Everything is deterministic.

        auto loop = TestLoop().seconds (2.0).noise (7).tempo (120.0).build();
*/
class TestLoop
{
public:
    using Generator = std::function<float (int channel, int index)>;

    explicit TestLoop (double sampleRate = 48000.0) : rate (sampleRate) {}

    TestLoop& samples (int n) { length = n; return *this; }
    TestLoop& seconds (double s) { length = (int) std::lround (s * rate); return *this; }
    TestLoop& channels (int n) { numChannels = n; return *this; }

    /** White noise, level x uniform -0.5 .. 0.5, one stream through the channels in turn. */
    TestLoop& noise (unsigned seed = 5, float level = 1.0f)
    {
        kind = Kind::noise;
        noiseSeed = seed;
        amplitude = level;
        return *this;
    }

    /** level x sin (step x index + channel): a tone whose channels differ in phase. */
    TestLoop& sine (double radiansPerSample, float level)
    {
        kind = Kind::sine;
        step = radiansPerSample;
        amplitude = level;
        return *this;
    }

    /** Left rises from 0 to 1 across the loop, right falls: a sample's value gives its index. */
    TestLoop& ramp()
    {
        kind = Kind::ramp;
        return *this;
    }

    /** Kick, snare and hats on the beats, a pluck ringing into the loop point; the length and
        the tempo become the pattern's. */
    TestLoop& drums (double bpm, int beats)
    {
        kind = Kind::drums;
        length = (int) std::lround (beats * 60.0 / bpm * rate);
        return tempo (bpm, beats);
    }

    /** Any other signal. */
    TestLoop& fill (Generator g)
    {
        kind = Kind::custom;
        generate = std::move (g);
        return *this;
    }

    /** The analysed tempo and beats; without beats, those that fit the length at the tempo. */
    TestLoop& tempo (double bpm, double beats = -1.0)
    {
        loopBpm = bpm;
        loopBeats = beats;
        return *this;
    }

    TestLoop& slices (std::vector<std::int32_t> starts) { sliceStarts = std::move (starts); return *this; }

    /** The file audio becomes a copy of the audio, at the same rate. */
    TestLoop& withFileAudio() { fileAudio = true; return *this; }

    Loop::Ptr build() const
    {
        Loop::Ptr loop (new Loop());
        loop->rate = rate;
        auto& audio = loop->audio;
        audio.setSize (numChannels, length);
        audio.clear();

        if (kind == Kind::drums)
        {
            const auto pattern = drumLoop (loopBpm, (int) loopBeats, rate);
            for (int ch = 0; ch < numChannels; ++ch)
                audio.copyFrom (ch, 0, pattern, std::min (ch, 1), 0, length);
        }
        else if (kind != Kind::silence)
        {
            std::mt19937 rng (noiseSeed);
            std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < length; ++i)
                    audio.setSample (ch, i, valueAt (ch, i, rng, uniform));
        }

        if (loopBpm > 0.0)
        {
            loop->analysis.bpm = loopBpm;
            loop->analysis.beats = loopBeats >= 0.0 ? loopBeats : (double) length / rate * loopBpm / 60.0;
        }

        loop->slices.starts = sliceStarts;

        if (fileAudio)
        {
            loop->fileAudio.makeCopyOf (audio);
            loop->fileRate = rate;
        }

        return loop;
    }

private:
    enum class Kind { silence, noise, sine, ramp, drums, custom };

    float valueAt (int ch, int i, std::mt19937& rng, std::uniform_real_distribution<float>& uniform) const
    {
        switch (kind)
        {
            case Kind::noise:  return amplitude * uniform (rng);
            case Kind::sine:   return amplitude * (float) std::sin (step * i + ch);
            case Kind::ramp:   return (ch == 0 ? 1.0f : -1.0f) * (float) i / (float) length;
            case Kind::custom: return generate (ch, i);
            case Kind::silence:
            case Kind::drums:  break;
        }
        return 0.0f;
    }

    double rate;
    int length = 48000, numChannels = 2;
    Kind kind = Kind::silence;
    unsigned noiseSeed = 5;
    float amplitude = 1.0f;
    double step = 0.0;
    Generator generate;
    double loopBpm = 0.0, loopBeats = -1.0;
    std::vector<std::int32_t> sliceStarts;
    bool fileAudio = false;
};
} // namespace dravo::test
