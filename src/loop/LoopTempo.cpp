/*
 * Settles how many beats a loop holds and at what tempo, and converts loop time to output time.
 * settleTempo tries its sources in order: a hint, fitted by fitTempo; then tempos at which the
 * length makes whole bars; then the beat heard in the curve. fitTempo asks soundingBeats whether a
 * quiet tail explains a length that doesn't fit. refittedByHand runs the same fit again for a
 * tempo given later.
 */
#include "loop/LoopTempo.h"

#include "loop/LoopAnalyser.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
void LoopAnalysis::setTempoChoices (double tempo)
{
    tempoChoices.clear();

    for (const auto t : { tempo / 2.0, tempo, tempo * 2.0 })
        if (t >= minTempoChoice && t <= maxTempoChoice)
            tempoChoices.push_back (t);
}

void fitTempo (LoopAnalysis& a, const float* mono, int n, double rate, const TempoHint& hint)
{
    const auto seconds = rate > 0.0 ? n / rate : 0.0;
    // A tempo in the hint goes before its beat count. Zero seconds can make this infinite or NaN,
    // which the next check turns away before anything in a is written.
    auto tempo = hint.bpm > 0.0 ? hint.bpm : hint.beats * 60.0 / seconds;

    if (! (seconds > 0.0) || ! std::isfinite (tempo) || ! (tempo > 0.0))
        return;

    auto b = tempo * seconds / 60.0;
    const auto f = std::round (b);

    a.tempoSource = hint.source;
    a.wholeBarsEnd = 1.0;

    // A project tempo is taken exactly, even when the beats come out fractional, and the tempo
    // choices are left as they were.
    if (hint.source == TempoSource::Project)
    {
        a.bpm = tempo;
        a.beats = b;
        return;
    }

    auto toWholeBeats = [&]
    {
        b = std::max (f, 1.0);
        tempo = b * 60.0 / seconds;
    };

    // A known beat count, or a length that is nearly whole or slightly short, bends the tempo to
    // fit: 120 BPM over 3.98 s is 7.96 beats, so 8 beats at about 120.6.
    if (hint.beats > 0.0 || std::abs (b - f) <= 0.002 || (b < f && f - b <= 0.08))
    {
        toWholeBeats();
    }
    else if (b > f && b - f <= 0.08 && f >= 1.0)
    {
        // A slight overhang keeps the tempo and marks where the whole beats end: 8.06 beats give 8
        // / 8.06.
        a.wholeBarsEnd = f / b;
    }
    else
    {
        // Further off, a silent tail keeps the given tempo and moves only wholeBarsEnd; without
        // one the tempo is bent to the nearest whole beat.
        const auto s = soundingBeats (mono, n, rate, tempo);

        if (s > 0)
            a.wholeBarsEnd = s / b;
        else
            toWholeBeats();
    }

    a.bpm = tempo;
    a.beats = b;
    a.setTempoChoices (a.bpm);
}

LoopAnalysis refittedByHand (const LoopAnalysis& analysis, const juce::AudioBuffer<float>& audio, double rate,
                             double bpm)
{
    // fitTempo doesn't write heardBpm or heardSource, so the copy still carries what was heard
    // before.
    auto refitted = analysis;
    const auto n = audio.getNumSamples();

    if (! (bpm > 0.0 && std::isfinite (bpm)) || n < minAnalysedSamples)
        return refitted;

    const auto mono = mixToMono (audio);
    fitTempo (refitted, mono.getReadPointer (0), n, rate, TempoHint::fromTempo (bpm, 0.0, TempoSource::ByHand));
    return refitted;
}

// Measures the level of each beat and walks back from the end through the quiet ones. Gives the
// sounding beats rounded up to a multiple of four, or 0 when there is no clear tail.
int soundingBeats (const float* mono, int n, double rate, double bpm)
{
    if (! (bpm > 0.0) || ! (rate > 0.0) || n <= 0)
        return 0;

    const auto spb = rate * 60.0 / bpm;
    const auto total = n / spb;
    // The small allowance stops a rounding error from adding a beat; the last beat may be a
    // partial one.
    const auto count = (int) std::ceil (total - 1.0e-6);

    if (count < 5)
        return 0;

    std::vector<double> level ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        const auto from = (int) std::min ((long) n, std::lround (spb * i));
        const auto to = (int) std::min ((long) n, std::lround (spb * (i + 1)));
        double sum = 0.0;

        for (int t = from; t < to; ++t)
            sum += (double) mono[t] * (double) mono[t];

        // The tiny addend makes digital silence -200 dB instead of minus infinity.
        level[(size_t) i] = 10.0 * std::log10 (sum / std::max (1, to - from) + 1.0e-20);
    }

    const auto w = std::max (1, (int) std::floor (3.0 * count / 4.0));
    // nth_element reorders its input, so it works on a copy; level must stay in beat order for the
    // walk below.
    std::vector<double> firstLevels (level.begin(), level.begin() + w);
    std::nth_element (firstLevels.begin(), firstLevels.begin() + w / 2, firstLevels.end());
    const auto median = firstLevels[(size_t) (w / 2)];

    if (level.back() > median - 20.0)
        return 0;

    auto h = count - 1;

    // h moves back while the beat before is still well under the median and not more than 1 dB
    // quieter than its successor, so a decaying tail is followed up to where it starts.
    while (h >= 1 && level[(size_t) h - 1] >= level[(size_t) h] - 1.0 && level[(size_t) h - 1] < median - 4.0)
        --h;

    // With 12 beats, h = 7 gives 8, but h = 10 gives 12, which leaves no tail to cut and returns
    // 0.
    const auto k = 4 * (int) std::ceil (h / 4.0 - 1.0e-9);
    return k >= 4 && k < total - 0.5 ? k : 0;
}

std::vector<double> tempoCandidatesFromLength (double seconds)
{
    std::vector<double> candidates;

    if (! (seconds > 0.0))
        return candidates;

    for (const int bars : { 1, 2, 4, 8, 16 })
    {
        // Four beats to the bar: 4 seconds give 60 for one bar and 120 for two, while 240 is out
        // of range. Under 1.2 or over 76.8 seconds the list stays empty.
        const auto tempo = 60.0 * 4.0 * bars / seconds;

        if (tempo >= 50.0 && tempo <= 200.0)
            candidates.push_back (tempo);
    }

    return candidates;
}

double pickTempoCandidate (const std::vector<double>& candidates, double songBpm)
{
    if (candidates.empty())
        return 0.0;

    auto nearest = [&candidates] (double target)
    {
        auto best = candidates.front();
        // Distance is measured in octaves, so half and double the target are equally far. For a
        // song at 90, 120 is nearer than 60. On a tie the earlier candidate stays.
        auto bestDistance = std::abs (std::log2 (best / target));

        for (const auto c : candidates)
        {
            const auto d = std::abs (std::log2 (c / target));

            if (d < bestDistance)
            {
                best = c;
                bestDistance = d;
            }
        }
        return best;
    };

    if (songBpm > 0.0)
        return nearest (songBpm);

    for (const auto c : candidates)
        if (c >= 75.0 && c < 150.0)
            return c;

    return nearest (110.0);
}

// Scores tempos from 75 to 149.5 by multiplying the curve with itself shifted by one beat; the
// highest sum wins, and the slower tempo on a tie. The curve must hold one value per 512 samples.
double heardTempo (const std::vector<float>& curve, double rate)
{
    const auto framesPerMinute = 60.0 * rate / 512.0;
    const auto length = (long) curve.size();
    double bestTempo = 75.0, bestScore = -1.0;

    for (int step = 0; step < 150; ++step)
    {
        const auto T = 75.0 + 0.5 * step;
        const auto lag = framesPerMinute / T;
        double score = 0.0;

        for (long j = 0;; ++j)
        {
            const auto x = (double) j + lag;
            const auto i = (long) std::floor (x);

            if (i + 1 >= length)
                break;

            // A beat is rarely a whole number of frames (about 43.07 at 120 BPM and 44100 Hz), so
            // the shifted value is interpolated between two neighbours.
            const auto e = x - (double) i;
            const auto v = (1.0 - e) * curve[(size_t) i] + e * curve[(size_t) i + 1];
            score += (double) curve[(size_t) j] * v;
        }

        if (score > bestScore)
        {
            bestScore = score;
            bestTempo = T;
        }
    }

    return bestTempo;
}

double outputTimeOfLoopTime (double time, bool sounding, double stretchFactor, bool fitToSong,
                             double loopBpm, double songBpm)
{
    if (! (time > 0.0))
        return 0.0;

    if (! sounding)
        return time;

    if (! std::isfinite (stretchFactor))
        return 0.0;

    auto out = time * stretchFactor;

    // A song tempo of 0 leaves the loop at its own speed rather than dividing by it.
    if (fitToSong && songBpm > 0.0 && loopBpm > 0.0)
        out *= loopBpm / songBpm;

    return out;
}

void settleTempo (LoopAnalysis& a, const float* mono, int n, double rate, double songBpm,
                  const TempoHint& hint, bool cut, const std::vector<float>& curve)
{
    const auto seconds = n / rate;

    if (hint.hasTempo())
    {
        fitTempo (a, mono, n, rate, hint);
        a.heardBpm = a.bpm;
        a.heardSource = a.tempoSource;

        if (hint.source == TempoSource::Project)
        {
            // Replaced only after heardSource has taken its value from the fit; a tempo heard
            // earlier then overrides both heard fields.
            a.tempoSource = hint.projectSource;

            if (hint.heardBpm > 0.0)
            {
                a.heardBpm = hint.heardBpm;
                a.heardSource = hint.heardSource;
            }
        }
        return;
    }

    // The length of a cut file comes from the 60-second cap and says nothing about its bars.
    a.tempoChoices = cut ? std::vector<double> {} : tempoCandidatesFromLength (seconds);
    auto tempo = pickTempoCandidate (a.tempoChoices, songBpm);

    if (tempo > 0.0)
    {
        a.tempoSource = TempoSource::Length;
    }
    else
    {
        a.tempoSource = TempoSource::Heard;
        const auto T = heardTempo (curve, rate);
        // Rounding to whole beats shifts the heard tempo a little: 97.5 BPM over 60 seconds
        // becomes 98 beats, so 98 BPM.
        const auto beats = std::max (1.0, std::round (seconds * T / 60.0));
        tempo = 60.0 * beats / seconds;
        a.setTempoChoices (tempo);

        if (cut && beats >= 8.0)
            a.wholeBarsEnd = std::floor (beats / 4.0) * 4.0 / beats;
    }

    a.bpm = tempo;
    a.beats = seconds * tempo / 60.0;
    a.heardBpm = tempo;
    a.heardSource = a.tempoSource;
}
} // namespace dravo
