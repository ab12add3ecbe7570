/*
 * Renders the slices of the arranged loop one at a time on a background thread and publishes each
 * as part of a new set. run repeats renderNext, which pulls the settings, raises generation when
 * they changed, picks a slice whose entry in renderedGeneration differs from it, and renders that
 * slice. When a step renders nothing, the thread sleeps until it is woken or msUntilDue has run
 * out. The lock guards the state that renderNext and msUntilDue share, while rate, generation and
 * wantedSlices are atomics. renderSlice touches no members: it works through the engine and tuner
 * it is handed, and both carry state from call to call.
 */
#include "playback/KeysRenderer.h"

#include "base/MathConstants.h"
#include "base/Platform.h"
#include "playback/ChunkSize.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
bool sameValue (double a, double b) noexcept
{
    // The equality test has to come first: the difference of two equal infinities is not a number
    // and would fail the comparison.
    return a == b || std::abs (a - b) < 1.0e-9;   // equal infinities included
}

bool sameSound (const PlaybackEngine::Settings& a, const PlaybackEngine::Settings& b) noexcept
{
    // Resync, scan and orbit are not compared: a slice render sets them itself.
    return sameValue (a.stretch, b.stretch) && sameValue (a.shift, b.shift) && sameValue (a.grain, b.grain)
           && a.fit == b.fit && a.punch == b.punch && a.spray == b.spray;
}

bool sameTuning (const Tuner::Settings& a, const Tuner::Settings& b) noexcept
{
    // With both amounts at 0 or below, differences in mode, glide, keys or cents do not count, so
    // changing them makes no slice stale.
    if (a.tune <= 0.0f && b.tune <= 0.0f)
        return true;

    return a.mode == b.mode && a.tune == b.tune && a.glide == b.glide && a.keyMask == b.keyMask && a.cents == b.cents;
}

bool sameTempo (double a, double b) noexcept
{
    return std::abs (a - b) <= 0.001;
}

std::uint64_t serialOf (const Loop::Ptr& loop) noexcept
{
    return loop != nullptr ? loop->getSerial() : 0;
}

/** The loops are cut alike: slices of one may stand in for the other's. */
bool sameCut (const KeysRenderer::Settings& a, const KeysRenderer::Settings& b)
{
    // A missing loop on either side counts as another cut, so the first loop after none never
    // inherits slices.
    return a.loop != nullptr && b.loop != nullptr && KeysCut (*a.loop).matches (*b.loop);
}

/** Where a source slice sits in the arranged loop: its first arranged slice (0 for an unsliced
    loop), its start and its length in samples; false when the loop does not play it. */
bool findRegion (const Loop& loop, int sourceSlice, int& arranged, double& start, double& length)
{
    const auto& table = loop.slices;
    const auto total = loop.getNumSamples();
    arranged = 0;
    start = 0.0;
    length = total;

    if (table.starts.empty())
        return true;

    // A source slice that the arrangement plays several times is rendered from its first place
    // only.
    const auto found = std::find (table.sources.begin(), table.sources.end(), sourceSlice);
    if (found == table.sources.end())
        return false;

    arranged = (int) (found - table.sources.begin());
    if (arranged >= (int) table.starts.size())
        return false;

    // The last arranged slice runs to the end of the loop. With starts 0, 1000 and 3000 in 4000
    // samples, the lengths are 1000, 2000 and 1000.
    const auto next = arranged + 1 < (int) table.starts.size() ? table.starts[(size_t) arranged + 1] : total;
    start = table.starts[(size_t) arranged];
    length = next - start;
    return length > 0.0;
}

/** A stuttered slice's repeats reuse what was rendered of the material they repeat, so each
    sounds the same and keeps its attack; where the offset changes, a 2 ms raised-cosine
    crossfade. sound and out hold count samples; positions say where each sample was made. */
void alignStutter (const float* const* sound, float* const* out, const double* positions, int count,
                   const std::vector<StutterSegment>& segments, double sliceStart, double sliceLength,
                   double increment, double sampleRate)
{
    // At 44100 Hz this is 88 samples; the minimum of 1 keeps the division by xf below valid.
    const int xf = std::max (1, (int) (0.002 * sampleRate));
    int current = 0, previous = 0, fade = 0;
    size_t cursor = 0;

    for (int k = 0; k < count; ++k)
    {
        int c = 0;
        // The small push forward lets a position that rounding left just short of a segment's
        // start count as inside that segment.
        const double q = positions[k] + 1.0e-4 - sliceStart;

        if (positions[k] >= 0.0 && q >= 0.0 && q < sliceLength)
        {
            // The cursor moves forward with the positions and starts over when they jump back,
            // which saves a search from the first segment for each sample.
            if (q < segments[cursor].start)
                cursor = 0;
            while (cursor + 1 < segments.size() && q >= (double) segments[cursor].start + segments[cursor].length)
                ++cursor;

            const auto& segment = segments[cursor];
            // The offset says how many output samples earlier the repeated material was rendered:
            // a segment at 1000 repeating from 0, at 2 loop samples per output sample, reads 500
            // samples back.
            c = (int) std::lround ((segment.start - segment.sourceStart) / increment);
            // An offset beyond k would read before the buffer. As k only grows, an offset accepted
            // here stays valid later, also as previous.
            if (c < 0 || c > k)
                c = 0;
        }

        // A change during a fade starts a new one from the latest offset; the older of the two
        // fading sounds is dropped.
        if (c != current)
        {
            previous = current;
            current = c;
            fade = xf;
        }

        if (fade < 1)
        {
            for (int ch = 0; ch < 2; ++ch)
                out[ch][k] = sound[ch][k - current];
        }
        else
        {
            // The half sample centres the steps, so w rises from just above 0 to just below 1 and
            // the two weights add up to 1.
            const auto w = (float) (0.5 - 0.5 * std::cos ((1.0 - (fade - 0.5) / xf) * pi<double>));
            for (int ch = 0; ch < 2; ++ch)
                out[ch][k] = (1.0f - w) * sound[ch][k - previous] + w * sound[ch][k - current];
            --fade;
        }
    }
}
} // namespace

//==============================================================================
KeysRenderer::KeysRenderer (SettingsProvider provider)
    : juce::Thread ("Dravo keys"), settingsProvider (std::move (provider))
{
}

KeysRenderer::~KeysRenderer()
{
    // The flag has to be set before the wake, or the thread could wake, find nothing to do and
    // sleep again.
    signalThreadShouldExit();
    wakeUp.wake();

    // A render looks at the exit flag between its chunks, so the thread ends soon however slow
    // the machine; stopped by force after a time limit, it would take the host down with it.
    waitForThreadToExit (-1);
}

void KeysRenderer::setSampleRate (double newSampleRate)
{
    // Stored without the lock: a slice render holds it for as long as it takes.
    rate.store (newSampleRate);

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);

    wakeUp.wake();
}

void KeysRenderer::noteHeard (const Heard& heard) noexcept
{
    // The comparison is with the block that last woke the renderer, not with the one just before.
    // A tempo creeping up by 0.0004 a block therefore still wakes it at the third block.
    if (heard.loopSerial == lastHeard.loopSerial && sameSound (heard.playback, lastHeard.playback)
        && sameTuning (heard.tuner, lastHeard.tuner) && sameTempo (heard.tempo, lastHeard.tempo))
        return;

    lastHeard = heard;
    wakeUp.wake();
}

void KeysRenderer::run()
{
    while (! threadShouldExit())
    {
        // Each step renders at most one slice, so replaced sets are released and the exit flag is
        // read between slices.
        const auto rendered = renderNext();
        releaseRetired();

        if (! rendered && ! threadShouldExit())
        {
            idleLooks.fetch_add (1, std::memory_order_relaxed);
            wakeUp.wait (msUntilDue());
        }
    }

    if (onThreadEnd != nullptr)
        onThreadEnd();
}

int KeysRenderer::msUntilDue()
{
    const auto now = Platform::getMillisecondCounter();
    auto due = published.msUntilRelease (now);

    const auto sooner = [&due, now] (std::uint32_t from)
    {
        // Unsigned subtraction gives the right time also when the millisecond counter has wrapped
        // round to 0.
        const auto passed = (std::uint32_t) (now - from);
        // The extra millisecond matches the checks elsewhere, which ask for more than restMs:
        // after 100 ms the wait is 151, not 150.
        const auto wait = passed > restMs ? 0 : (int) (restMs + 1 - passed);
        // A negative due means that nothing is pending yet, so the first wait replaces it instead
        // of losing to it in the minimum.
        due = due < 0 ? wait : std::min (due, wait);
    };

    const juce::ScopedLock sl (lock);

    if (! (rate.load() > 0.0) || lastSettings.loop == nullptr)
        return due;

    // Slices held back until the change has rested.
    const auto current = generation.load();
    if (std::any_of (renderedGeneration.begin(), renderedGeneration.end(), [current] (auto g) { return g != current; }))
        sooner (lastChangeTime);

    // A tempo that moved counts once it has held still.
    if (! sameTempo (lastTempo, lastSettings.tempo))
        sooner (tempoChangeTime);

    return due;
}

int KeysRenderer::releaseRetired()
{
    return published.releaseRetired (Platform::getMillisecondCounter());
}

//==============================================================================
bool KeysRenderer::renderNext()
{
    // The lock is held through the whole render, so whoever calls msUntilDue meanwhile waits for
    // the slice to finish. The provider is called under it too.
    const juce::ScopedLock sl (lock);
    const auto sampleRate = rate.load();

    if (! (sampleRate > 0.0))
        return false;

    const auto settings = settingsProvider();
    const auto now = Platform::getMillisecondCounter();

    // No loop, or one still waiting for its resample: keys are silent.
    if (settings.loop == nullptr || std::abs (settings.loop->rate - sampleRate) > 0.5)
    {
        // Publishing only while there are entries keeps a loopless renderer from handing over a
        // new empty set at each step.
        if (hasEntries())
            publish (new KeysRender());

        renderedGeneration.clear();
        lastSettings = Settings();
        return false;
    }

    // The cleared settings hold no loop, so hasChanged reports a change and takeChange finds
    // another cut; slices made at the old rate are thus withdrawn at once.
    if (preparedRate != sampleRate)
    {
        engine.prepare (sampleRate);
        tuner.prepare (sampleRate);
        preparedRate = sampleRate;
        lastSettings = Settings();   // everything is stale
    }

    // Each further move restarts the stillness time. This has to come before hasChanged, which
    // reads tempoChangeTime.
    if (! sameTempo (settings.tempo, lastTempo))
    {
        lastTempo = settings.tempo;
        tempoChangeTime = now;
    }

    if (hasChanged (settings, now))
        takeChange (settings, now);

    jassert (lastSettings.loop != nullptr);
    const auto n = KeysCut::sliceCountOf (*lastSettings.loop);

    // After an empty set this publishes n empty entries that already carry the new loop's cut, and
    // withSlice then fills them one by one.
    if (currentRender->size() != n)
        publish (currentRender->resized (n, KeysCut (*lastSettings.loop)));

    // Added entries start at 0, which is always stale, as takeChange has raised the generation to
    // at least 1 by now.
    renderedGeneration.resize ((size_t) n, 0);

    const auto j = pickStaleSlice (now);
    if (j < 0)
        return false;

    // The slices share about 60 seconds of sound but may each have at least 4: 8 slices get 7.5
    // seconds each, 16 get 4.
    const auto maxLength = (int) (sampleRate * std::max (60.0 / n, 4.0));
    auto slice = renderSlice (lastSettings, j, sampleRate, maxLength, engine, tuner, [this] { return threadShouldExit(); });

    // An abandoned render also returns null. Leaving here keeps it from being published as a slice
    // that has no sound.
    if (threadShouldExit())
        return false;

    // The slice is marked even when it rendered as none; otherwise it would be picked again at
    // each step and the thread would never sleep.
    renderedGeneration[(size_t) j] = generation.load();
    publish (currentRender->withSlice (j, std::move (slice)));
    return true;
}

bool KeysRenderer::hasChanged (const Settings& s, std::uint32_t now) const
{
    if (serialOf (s.loop) != serialOf (lastSettings.loop))
        return true;

    if (! sameSound (s.playback, lastSettings.playback) || ! sameTuning (s.tuner, lastSettings.tuner))
        return true;

    // A tempo counts once it has held still.
    return ! sameTempo (s.tempo, lastSettings.tempo) && (std::uint32_t) (now - tempoChangeTime) > restMs;
}

void KeysRenderer::takeChange (const Settings& s, std::uint32_t now)
{
    // The cuts have to be compared before lastSettings is overwritten below.
    const bool keepsCut = sameCut (s, lastSettings);

    // Raising one number makes all slices stale at once, while their old renders stay published.
    generation.fetch_add (1);
    lastSettings = s;
    // Each change restarts the rest, so while a control keeps moving only the wanted slices are
    // rendered.
    lastChangeTime = now;

    // No key may play a slice of another cut.
    if (! keepsCut && hasEntries())
        publish (new KeysRender());
}

int KeysRenderer::pickStaleSlice (std::uint32_t now) const
{
    const auto wanted = wantedSlices.load();
    const auto current = generation.load();
    const auto n = (int) renderedGeneration.size();

    // The mask has 64 bits, so a slice from 64 up cannot be asked for and waits for the rest
    // below.
    for (int j = 0; j < std::min (n, 64); ++j)
        if (renderedGeneration[(size_t) j] != current && ((wanted >> j) & 1u) != 0)
            return j;

    if ((std::uint32_t) (now - lastChangeTime) > restMs)
        for (int j = 0; j < n; ++j)
            if (renderedGeneration[(size_t) j] != current)
                return j;

    return -1;
}

bool KeysRenderer::hasEntries() const
{
    // Null entries count too: a set sized for a loop has entries before its first slice is
    // rendered.
    return currentRender->size() > 0;
}

void KeysRenderer::publish (KeysRender::Ptr render)
{
    // The renderer keeps its own reference, as the next set is built from this one.
    currentRender = render;
    published.publish (std::move (render), Platform::getMillisecondCounter());
}

//==============================================================================
KeySlice::Ptr KeysRenderer::renderSlice (const Settings& settings, int j, double sampleRate, int maxLength,
                                         PlaybackEngine& engine, Tuner& tuner, const std::function<bool()>& shouldStop)
{
    const auto* loop = settings.loop.get();

    if (loop == nullptr || maxLength <= 0 || ! (sampleRate > 0.0) || loop->getNumSamples() <= 0)
        return nullptr;

    const auto total = loop->getNumSamples();
    int arranged = 0;
    double h = 0.0, u = 0.0;

    if (! findRegion (*loop, j, arranged, h, u))
        return nullptr;

    const auto beats = loop->analysis.beats;
    if (! (beats > 0.0) || ! (settings.tempo > 0.0))
        return nullptr;

    // Loop samples per output sample, and how many output samples the slice takes.
    const double spb = total / beats;
    // Song beats per output sample: 120 BPM at 48000 Hz gives 1 / 24000.
    const double bps = settings.tempo / (sampleRate * 60.0);
    const auto stretch = settings.playback.stretch;
    const double ratio = settings.playback.fit ? 1.0 : loop->analysis.bpm / settings.tempo;
    // With 24000 loop samples per beat, fit on and stretch 2, that tempo and rate give m = 0.5, so
    // a slice of 24000 samples takes 48000 output samples. A stretch of 0 or below, or one that is
    // not finite, freezes the sound.
    double m = std::isfinite (stretch) && stretch > 0.0 ? ratio / stretch * spb * bps : 0.0;
    int count = 0;

    if (m > 0.0 && std::isfinite (m))
    {
        // The limit is applied before the conversion, as a very small m can give a length that
        // does not fit an int.
        count = (int) std::min (std::ceil (u / m), (double) maxLength);
    }
    else
    {
        m = 0.0;   // frozen: two seconds of the frozen sound
        count = std::min ((int) (2.0 * sampleRate), maxLength);
    }

    if (count < 1)
        return nullptr;

    auto engineSettings = settings.playback;
    engineSettings.resyncBeats = 0.0;
    // The slice's start is given in beats: sample 48000 at 24000 samples per beat is beat 2.
    engineSettings.scan = h / spb;
    engineSettings.orbit = 0;

    // The same engine and tuner rendered the slice before, so both are reset to keep its state out
    // of this one.
    engine.reset();
    tuner.reset();
    tuner.setSettings (settings.tuner);
    tuner.setLoopHits (loop->analysis.hits.data(), (int) loop->analysis.hits.size(), total);
    tuner.startImmediately();

    // The tuner's delay is rendered on and skipped.
    const auto latency = tuner.getLatency();
    const auto rendered = count + latency;
    std::vector<float> left ((size_t) rendered), right ((size_t) rendered);
    // A position of -1 means that no loop position is known; alignStutter gives such samples no
    // offset.
    std::vector<double> positions ((size_t) rendered, -1.0);

    for (int o = 0; o < rendered; o += maxChunkSize)
    {
        if (shouldStop != nullptr && shouldStop())
            return nullptr;

        const auto piece = std::min (maxChunkSize, rendered - o);
        engine.render (loop, left.data() + o, right.data() + o, piece, o * bps, settings.tempo, true, engineSettings,
                       positions.data() + o);
        tuner.process (left.data() + o, right.data() + o, positions.data() + o, piece);
    }

    Loop::Ptr audio (new Loop());
    audio->rate = sampleRate;
    audio->analysis.beats = 1.0;
    audio->audio.setSize (2, count);

    // The sound is read from latency on but the positions from 0: the tuner delays the sound,
    // while the positions were noted ahead of that delay. Sample k of both then belongs together.
    const float* sound[] = { left.data() + latency, right.data() + latency };
    float* out[] = { audio->audio.getWritePointer (0), audio->audio.getWritePointer (1) };
    const auto& rolls = loop->postRolls;

    // A frozen slice skips the alignment, which divides by m.
    if (m > 0.0 && arranged < (int) rolls.size() && ! rolls[(size_t) arranged].empty())
    {
        alignStutter (sound, out, positions.data(), count, rolls[(size_t) arranged], h, u, m, sampleRate);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy (sound[ch], sound[ch] + count, out[ch]);
    }

    // The division rounds up, so a last partial step still gets its entry.
    std::vector<float> table ((size_t) ((count + KeySlice::positionStep - 1) / KeySlice::positionStep));
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (float) positions[i * KeySlice::positionStep];

    // A frozen slice always counts as truncated. Otherwise count is u / m rounded up unless
    // maxLength cut it: 200000 samples limited to 192000 are truncated, while a loss of up to one
    // sample is ignored.
    const bool truncated = m <= 0.0 || u / m > count + 1.0;
    return new KeySlice (std::move (audio), count, truncated, std::move (table));
}
} // namespace dravo
