#include "playback/PunchLayer.h"

#include "loop/Loop.h"
#include "playback/LoopPosition.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravo
{
namespace
{
    // The engine plays nothing shorter; a voice at the highest pitch then never skips a
    // whole loop in one sample.
    constexpr int minLength = 16;
    constexpr double maxShift = 48.0;

    // Keeps a voice's sample count inside an int however slowly the playback catches up.
    constexpr double maxDuckExtra = 1 << 30;

    constexpr float missingStrength = 30.0f; // dB

    float smoothstep (float t) noexcept
    {
        t = juce::jlimit (0.0f, 1.0f, t);
        return t * t * (3.0f - 2.0f * t);
    }

    /** Four-point Catmull-Rom read at a position in [0, length), wrapping round the loop. */
    float readCubic (const float* x, int length, double position) noexcept
    {
        const auto j = (int) position;
        const auto t = (float) (position - j);
        const int before = j == 0 ? length - 1 : j - 1;
        const int after = j + 1 < length ? j + 1 : j + 1 - length;
        const int next = after + 1 < length ? after + 1 : after + 1 - length;

        const float x0 = x[before], x1 = x[j], x2 = x[after], x3 = x[next];
        return x1 + 0.5f * t * ((x2 - x0) + t * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3
                                                 + t * (3.0f * (x1 - x2) + x3 - x0)));
    }

    /** The first index of a hit list at or above value (the list taken as ascending). */
    int firstAtOrAbove (const std::int32_t* hits, int count, double value) noexcept
    {
        int low = 0, high = count;

        while (low < high)
        {
            const int mid = low + (high - low) / 2;

            if (hits[mid] < value)
                low = mid + 1;
            else
                high = mid;
        }

        return low;
    }
} // namespace

//==============================================================================
void PunchLayer::prepare (double newSampleRate, int newLookahead)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    lookahead = std::max (0, newLookahead);
    unit = std::max (1, (int) std::lround (0.001 * sampleRate));
    fadeStep = 1.0f / (float) (5 * unit);

    hitMarks.assign ((size_t) (lookahead + maxChunk), 0);
    primePositions.assign ((size_t) (lookahead + maxChunk), -1.0);
    scratchL.assign ((size_t) maxChunk, 0.0f);
    scratchR.assign ((size_t) maxChunk, 0.0f);

    clear();
}

void PunchLayer::clear() noexcept
{
    for (auto& v : voices)
        v.active = false;

    lastPunchedSample = -1;
    lastPunchedPosition = -1.0;
    markedAhead = 0;
}

int PunchLayer::countActiveVoices() const noexcept
{
    return (int) std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; });
}

void PunchLayer::follow (const double* positions, int n) noexcept
{
    if (n <= 0)
        return;

    lastPunchedPosition = positions[n - 1];
    sampleCounter += n;
    markedAhead = 0;
}

//==============================================================================
void PunchLayer::add (const Loop& loop, float* left, float* right, const double* positions, int n,
                      const Chunk& chunk, int carried) noexcept
{
    jassert (n <= maxChunk && hitMarks.size() >= (size_t) (n + lookahead));

    if (n <= 0 || n > maxChunk || hitMarks.size() < (size_t) (n + lookahead)
        || loop.getNumSamples() < minLength || loop.audio.getNumChannels() < 1)
    {
        follow (positions, n);
        return;
    }

    const auto hits = hitsOf (loop);
    const auto shape = shapeFor (chunk);
    const double increment = chunk.increment > 0.0 && std::isfinite (chunk.increment) ? chunk.increment : 0.0;

    int kept = keptEntries (loop, hits, carried);

    if (lastPunchedPosition < 0.0 && positions[0] >= 0.0 && increment > 0.0 && hits.any())
    {
        prime (loop, hits, shape, positions[0], increment);
        kept = 0;
    }

    run (loop, hits, shape, left, right, positions, n, kept);
    sampleCounter += n;
    markedSerial = loop.getSerial();
}

int PunchLayer::keptEntries (const Loop& loop, const Hits& hits, int carried) noexcept
{
    const auto serial = loop.getSerial();

    if (carried <= 0 || markedAhead <= 0 || serial != markedSerial)
        return 0;

    // A mark then depends only on its position and the one before: the walk through the hits
    // in markHits() finds what a search finds only when they are in order.
    if (serial != checkedSerial)
    {
        checkedSerial = serial;
        checkedAscending = std::is_sorted (hits.positions + hits.first, hits.positions + hits.end);
    }

    return checkedAscending ? std::min ({ carried, markedAhead, lookahead }) : 0;
}

PunchLayer::Hits PunchLayer::hitsOf (const Loop& loop) noexcept
{
    const auto& a = loop.analysis;
    Hits h;
    h.positions = a.hits.data();
    h.strengths = a.hitStrengths.data();
    h.numStrengths = (int) std::min (a.hitStrengths.size(), (size_t) std::numeric_limits<int>::max());
    h.length = loop.getNumSamples();

    const auto count = (int) std::min (a.hits.size(), (size_t) std::numeric_limits<int>::max());
    h.first = firstAtOrAbove (h.positions, count, 0.0);
    h.end = std::max (h.first, firstAtOrAbove (h.positions, count, (double) h.length));
    return h;
}

PunchLayer::Shape PunchLayer::shapeFor (const Chunk& chunk) const noexcept
{
    const double shift = std::isfinite (chunk.shift) ? juce::jlimit (-maxShift, maxShift, chunk.shift) : 0.0;
    const double grain = std::isfinite (chunk.grain) ? juce::jlimit (0.0, 10.0, chunk.grain) : 0.0;
    const double increment = chunk.increment > 0.0 && std::isfinite (chunk.increment) ? chunk.increment : 0.0;
    const double m = std::pow (2.0, shift / 12.0);

    Shape s;
    s.ratio = m;
    s.amount = std::isfinite (chunk.amount) ? juce::jlimit (0.0f, 1.0f, chunk.amount) : 0.0f;

    double hold = std::max (4.0 * unit, (double) std::lround (sampleRate * grain));

    // When the playback runs ahead of the voice, the hold ends before the voice falls 10 ms
    // of audio behind it.
    if (increment > m)
        hold = std::min (hold, std::max (4.0 * unit, std::round (10.0 * unit / (increment - m))));

    s.hold = (int) hold;
    s.release = std::max (5 * unit, 3 * s.hold / 10);

    // When the voice runs ahead of the playback, the ducking lasts until the playback has
    // caught up with where the voice ended.
    if (increment > 0.0 && increment < m)
        s.extra = (int) std::round (std::min ((m / increment - 1.0) * s.hold, maxDuckExtra));

    return s;
}

//==============================================================================
void PunchLayer::prime (const Loop& loop, const Hits& hits, const Shape& shape, double first, double increment) noexcept
{
    // Plays the look-ahead's worth of material before the first position into scratch, as if
    // it had been heard: a hit crossed just before gets its voice, mid-envelope.
    const double length = hits.length;
    lastPunchedPosition = foldIntoLoop (first - (lookahead + 1) * increment, length);

    for (int before = lookahead; before > 0;)
    {
        const int d = std::min (maxChunk, before);

        for (int i = 0; i < d + lookahead; ++i)
            primePositions[(size_t) i] = foldIntoLoop ((i - before) * increment + first, length);

        std::fill (scratchL.begin(), scratchL.begin() + d, 0.0f);
        std::fill (scratchR.begin(), scratchR.begin() + d, 0.0f);
        run (loop, hits, shape, scratchL.data(), scratchR.data(), primePositions.data(), d);

        sampleCounter += d;
        before -= d;
    }
}

void PunchLayer::run (const Loop& loop, const Hits& hits, const Shape& shape, float* left, float* right,
                      const double* positions, int n, int kept) noexcept
{
    markHits (hits, positions, n, kept);

    const int length = hits.length;
    const float* loopLeft = loop.audio.getReadPointer (0);
    const float* loopRight = loop.audio.getNumChannels() > 1 ? loop.audio.getReadPointer (1) : loopLeft;
    const int marked = n + lookahead;

    for (auto& v : voices)
        if (v.active && ! (v.position >= 0.0 && v.position < length))
            v.position = foldIntoLoop (v.position, length);

    auto startMarked = [&] (int i, int h)
    {
        if (hitMarks[(size_t) i] <= 0)
            return;

        // De-duplicated by absolute sample: a hit seen in one chunk's look-ahead and again in
        // the next starts once.
        const auto sample = sampleCounter + i;

        if (sample > lastPunchedSample)
        {
            lastPunchedSample = sample;
            start (hits, shape, hitMarks[(size_t) i] - 1, i - h);
        }
    };

    for (int h = 0; h < n; ++h)
    {
        // At the chunk's first sample everything marked in the look-ahead starts at once; from
        // then on each hit starts exactly one look-ahead before it is heard. The last run went
        // through the kept entries' samples with the same marks, so they would start nothing.
        if (h == 0)
        {
            for (int i = kept; i < std::min (lookahead + 1, marked); ++i)
                startMarked (i, 0);
        }
        else if (h + lookahead < marked)
        {
            startMarked (h + lookahead, h);
        }

        float sumL = 0.0f, sumR = 0.0f, duck = 0.0f;
        bool sounding = false;

        for (auto& v : voices)
        {
            if (! v.active)
                continue;

            float e, f;

            if (v.count < v.attack)
            {
                e = f = smoothstep ((float) (v.count + 1) / (float) (v.attack + 1));
            }
            else if (v.count < v.attack + v.hold)
            {
                e = f = 1.0f;
            }
            else
            {
                const int k = v.count - v.attack - v.hold;
                const int duckRelease = std::max (v.release, v.extra);

                if (k >= duckRelease)
                {
                    v.active = false;
                    continue;
                }

                e = k < v.release ? 1.0f - smoothstep ((float) k / (float) v.release) : 0.0f;
                f = 1.0f - smoothstep ((float) k / (float) duckRelease);
            }

            if (v.fading)
            {
                e *= v.fade;
                f *= v.fade;
                v.fade -= fadeStep;

                if (v.fade <= 0.0f)
                    v.active = false;
            }

            if (e > 0.0f)
            {
                const float g = e * v.strength;
                sumL += g * readCubic (loopLeft, length, v.position);
                sumR += g * readCubic (loopRight, length, v.position);
            }

            duck = std::max (duck, f * v.strength);
            sounding = true;

            v.position += v.rate;

            if (v.position >= length)
                v.position -= length;

            ++v.count;
        }

        if (sounding)
        {
            const float keep = 1.0f - duck * shape.amount;
            left[h] = keep * left[h] + shape.amount * sumL;
            right[h] = keep * right[h] + shape.amount * sumR;
        }
    }
}

void PunchLayer::markHits (const Hits& hits, const double* positions, int n, int kept) noexcept
{
    // The first `kept` entries were marked by the last run, which has been through them: run()
    // skips them, so they are not looked at again.
    const int count = n + lookahead;
    std::fill (hitMarks.begin() + kept, hitMarks.begin() + count, 0);

    const double length = hits.length;
    double previous = kept > 0 ? positions[kept - 1] : lastPunchedPosition;

    // The last hit at or before the previous position (first - 1 for none): stepping forward
    // walks on from it instead of searching the whole list at every position.
    int cursor = 0;
    bool cursorKnown = false;

    for (int i = kept; i < count; ++i)
    {
        const double v = positions[i];

        if (v >= 0.0 && hits.any())
        {
            if (previous < 0.0)
                previous = v - 1.0;

            double d = v - previous;

            if (d < -0.5 * length)
                d += length; // wrapped round the loop's end

            if (d != 0.0)
            {
                const bool step = d > 0.0 && d < 64.0;

                // A jump or a backward step only looks at the last sample.
                if (! step)
                    previous = v - 1.0;

                int hit;

                if (step && cursorKnown && previous <= v)
                {
                    while (cursor + 1 < hits.end && hits.positions[cursor + 1] <= v)
                        ++cursor;

                    hit = cursor >= hits.first && hits.positions[cursor] > previous ? cursor : -1;
                }
                else
                {
                    hit = hits.crossed (previous, v);
                    cursor = hits.lastAtOrBefore (v);
                    cursorKnown = true;
                }

                hitMarks[(size_t) i] = 1 + hit;
            }
        }
        else
        {
            cursorKnown = false;
        }

        previous = v;
    }

    lastPunchedPosition = positions[n - 1];

    markedAhead = lookahead;
}

void PunchLayer::start (const Hits& hits, const Shape& shape, int hit, int attack) noexcept
{
    // 12 dB or less never punches, 20 dB and more fully.
    const float z = (hits.strengthOf (hit) - 12.0f) * 0.125f;

    if (z < 0.0f)
        return;

    const float strength = std::min (z, 1.0f);

    if (strength <= 0.0f)
        return;

    // Room before the next hit, in output samples at the voice's rate.
    const double at = hits.positions[hit];
    const double next = hit + 1 < hits.end ? hits.positions[hit + 1] : hits.positions[hits.first] + (double) hits.length;
    const auto room = (int) juce::jlimit (-1.0e9, 1.0e9, std::floor ((next - at - unit) / shape.ratio));
    const int hold = room - shape.release < 0 ? 0 : std::min (shape.hold, room - shape.release);
    const int release = std::max (unit, std::min (room - hold, shape.release));

    auto& v = takeVoice();
    v.position = foldIntoLoop (at - attack * shape.ratio, hits.length);
    v.rate = shape.ratio;
    v.count = 0;
    v.attack = attack;
    v.hold = hold;
    v.release = release;
    v.extra = shape.extra;
    v.strength = strength;
    v.fade = 1.0f;
    v.active = true;
    v.fading = false;
}

PunchLayer::Voice& PunchLayer::takeVoice() noexcept
{
    // A newer hit forces every sounding voice out; a free voice is taken first, else the
    // one closest to silence.
    Voice* taken = nullptr;

    for (auto& v : voices)
    {
        if (v.active)
            v.fading = true;
        else if (taken == nullptr)
            taken = &v;
    }

    if (taken != nullptr)
        return *taken;

    return *std::min_element (voices.begin(), voices.end(),
                              [] (const Voice& a, const Voice& b) { return a.fade < b.fade; });
}

//==============================================================================
int PunchLayer::Hits::crossed (double from, double to) const noexcept
{
    const int last = lastAtOrBefore (to);

    if (from <= to)
        return last >= first && positions[last] > from ? last : -1;

    // The positions wrapped round the loop's end.
    if (last >= first)
        return last;

    return any() && positions[end - 1] > from ? end - 1 : -1;
}

int PunchLayer::Hits::lastAtOrBefore (double x) const noexcept
{
    int low = first, high = end;

    while (low < high)
    {
        const int mid = low + (high - low) / 2;

        if (positions[mid] <= x)
            low = mid + 1;
        else
            high = mid;
    }

    return low - 1;
}

float PunchLayer::Hits::strengthOf (int hit) const noexcept
{
    const float db = hit < numStrengths ? strengths[hit] : missingStrength;
    return std::isnan (db) ? missingStrength : db;
}
} // namespace dravo
