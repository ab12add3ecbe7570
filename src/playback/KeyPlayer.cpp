#include "playback/KeyPlayer.h"

#include "base/FiniteValues.h"
#include "base/WideClones.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    /** A long-sustained voice's piece into the outputs: the silent slice sample (0 after its
        fade) plus the sustain, times the gain. The arrays do not overlap (so it vectorises). */
    void addSustain (int n, float gain, const float* __restrict sustainL, const float* __restrict sustainR,
                     float* __restrict left, float* __restrict right) noexcept
    {
        for (int k = 0; k < n; ++k)
        {
            left[k] += (0.0f + sustainL[k]) * gain;
            right[k] += (0.0f + sustainR[k]) * gain;
        }
    }
} // namespace

KeyPlayer::KeyPlayer() = default;

void KeyPlayer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;

    for (auto& freeze : freezeVoices)
        freeze.prepare (sampleRate);

    scratchL.assign ((size_t) maxPiece, 0.0f);
    scratchR.assign ((size_t) maxPiece, 0.0f);
    voiceL.assign ((size_t) maxPiece, 0.0f);
    voiceR.assign ((size_t) maxPiece, 0.0f);
    voiceGain.assign ((size_t) maxPiece, 0.0f);
    previousL.assign ((size_t) maxPiece, 0.0f);
    previousR.assign ((size_t) maxPiece, 0.0f);
    reset();
}

void KeyPlayer::reset() noexcept
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i] = Voice();
        freezeVoices[i].reset();
    }

    tailL = tailR = 0.0f;
    tailCount = 0;
}

//==============================================================================
void KeyPlayer::noteOn (int note, int slice, float gain) noexcept
{
    const auto find = [this] (auto&& wanted)
    {
        for (size_t i = 0; i < voices.size(); ++i)
            if (wanted (voices[i]))
                return (int) i;
        return -1;
    };

    auto index = find ([note] (const Voice& v) { return v.active && v.note == note; });

    if (index < 0)
        index = find ([] (const Voice& v) { return ! v.active; });

    if (index < 0)
    {
        const auto oldest = std::min_element (voices.begin(), voices.end(), [] (const Voice& a, const Voice& b)
                                              { return a.startOrder < b.startOrder; });
        index = (int) (oldest - voices.begin());
    }

    auto& voice = voices[(size_t) index];

    if (voice.active)
        pushTail (voice);

    freezeVoices[(size_t) index].reset();
    voice = Voice();
    voice.note = note;
    voice.slice = slice;
    voice.velocity = finiteOrZero (gain);
    voice.active = voice.held = true;
    voice.startOrder = ++startCounter;
}

void KeyPlayer::noteOff (int note) noexcept
{
    for (auto& voice : voices)
    {
        if (voice.active && voice.held && (note < 0 || voice.note == note))
        {
            voice.held = false;
            voice.released = true;
        }
    }
}

//==============================================================================
KeyPlayer::Envelope KeyPlayer::envelopeFor (float attackSeconds, float releaseSeconds) const noexcept
{
    const auto sr = sampleRate;
    const auto attack = (double) finiteOrZero (attackSeconds);
    const auto release = (double) finiteOrZero (releaseSeconds);

    Envelope e;
    e.hasRelease = release > 1.0e-4;
    e.attackStep = (float) (1.0 / std::max (0.001 * sr, attack * sr));   // 1 ms at least
    e.releaseFactor = e.hasRelease ? (float) std::exp (std::log (0.001) / std::max (sr * release, 1.0)) : 1.0f;
    e.releaseStep = (float) (1.0 / (0.01 * sr));                          // 10 ms without a release time
    e.endFade = std::max (1, (int) (0.005 * sr));
    e.sliceFade = std::max (1, (int) (0.01 * sr));
    e.sustainFade = std::max (1, (int) (0.03 * sr));
    return e;
}

void KeyPlayer::render (const KeysRender* slices, float* left, float* right, int numSamples,
                        float attackSeconds, float releaseSeconds) noexcept
{
    jassert (scratchL.size() == (size_t) maxPiece);
    const auto env = envelopeFor (attackSeconds, releaseSeconds);

    for (int o = 0; o < numSamples; o += maxPiece)
        renderPiece (slices, left + o, right + o, std::min (maxPiece, numSamples - o), env);
}

void KeyPlayer::renderPiece (const KeysRender* slices, float* left, float* right, int n, const Envelope& env) noexcept
{
    // At most one sustain capture starts per piece, over all the voices.
    int budget = 1;

    // The sustains' outputs are fetched from memory all at once rather than voice by voice.
    for (size_t i = 0; i < voices.size(); ++i)
        if (voices[i].freezeSounding)
            freezeVoices[i].prefetch (n);

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& voice = voices[i];
        auto& freeze = freezeVoices[i];

        if (! voice.active || ! followSlice (voice, freeze, slices, env.sliceFade))
            continue;

        startSustain (voice, freeze, env, budget);

        if (voice.freezeArmed)
        {
            freeze.runPendingCapture();

            if (! voice.freezeSounding && freeze.isActive())
            {
                voice.freezeSounding = true;
                voice.freezeFade = env.sustainFade;
            }
        }

        if (voice.freezeSounding)
            freeze.render (scratchL.data(), scratchR.data(), n);

        renderVoice (voice, freeze, left, right, n, env);
    }

    // After the voices, so that a voice cut at the start of this piece rings on from its last
    // sample at once, not a piece later.
    renderTail (left, right, n);
}

void KeyPlayer::renderTail (float* left, float* right, int n) noexcept
{
    for (int k = 0; k < n && tailCount > 0; ++k)
    {
        const auto x = (float) tailCount / (float) tailLength;
        left[k] += x * x * tailL;
        right[k] += x * x * tailR;
        --tailCount;
    }

    if (tailCount == 0)
        tailL = tailR = 0.0f;
}

// The voice's entry in the set: a newer rendering takes over with a crossfade; a vanished
// slice cuts the voice. Returns whether the voice plays a slice in this piece.
DRAVO_WIDE_CLONES
bool KeyPlayer::followSlice (Voice& voice, FreezeVoice& freeze, const KeysRender* slices, int sliceFade) noexcept
{
    const auto* entry = slices != nullptr ? slices->getSlice (voice.slice) : nullptr;

    // A slice made for another rate (its loop waits for a resample) is as good as none.
    if (entry != nullptr && std::abs (entry->audio->rate - sampleRate) > 0.5)
        entry = nullptr;

    if (entry == nullptr)
    {
        if (voice.current != nullptr)
        {
            pushTail (voice);
            endVoice (voice, freeze);
        }
        else if (voice.released)
        {
            endVoice (voice, freeze);   // its slice never came: nothing is left to play
        }

        return false;   // otherwise the held key waits for its slice, silent
    }

    if (entry != voice.current)
    {
        if (voice.current != nullptr)
        {
            voice.previous = voice.current;
            voice.sliceFadeRemaining = sliceFade;
        }

        if (voice.freezeArmed)
        {
            // Capture again from the new sound; nothing of the old slice is read any more.
            freeze.cancelCapture();
            voice.freezeArmed = false;
            voice.freezeRequested = true;
        }

        voice.current = entry;
    }

    return true;
}

void KeyPlayer::startSustain (Voice& voice, FreezeVoice& freeze, const Envelope& env, int& budget) noexcept
{
    if (budget <= 0 || voice.freezeArmed)
        return;

    const auto& slice = *voice.current;
    const auto length = (std::int64_t) slice.length;
    const bool nearEnd = voice.readIndex >= length - env.sustainFade - sustainLead;
    const bool wanted = voice.freezeRequested
                        || (nearEnd && ((env.hasRelease && (voice.held || voice.released)) || (slice.truncated && voice.held)));

    if (! wanted)
        return;

    if (freeze.isPrepared() && slice.audio->getNumSamples() > 0)
        freeze.capture (&slice.audio->audio, std::max (0.0, (double) length - 0.2 * sampleRate), 0.0f, env.sustainFade, true);

    --budget;
    voice.freezeArmed = true;
    voice.freezeRequested = false;
}

DRAVO_WIDE_CLONES
void KeyPlayer::renderVoice (Voice& voice, FreezeVoice& freeze, float* left, float* right, int n, const Envelope& env) noexcept
{
    // The read index moves on by one a sample up to the end of the slice and stays there.
    const auto readAt = voice.readIndex;
    const auto length = (std::int64_t) voice.current->length;
    const auto indexAt = [readAt, length] (int k) { return readAt >= length ? readAt : std::min (readAt + k, length); };
    float* x = voiceL.data();
    float* y = voiceR.data();

    const auto read = [&indexAt, n, readAt, length] (const KeySlice* slice, float* l, float* r, int count)
    {
        const auto sliceLength = (std::int64_t) slice->length;
        const float* sourceL = slice->audio->audio.getReadPointer (0);
        const float* sourceR = slice->audio->audio.getReadPointer (1);
        jassert (count <= n);

        // Mostly the whole piece lies inside the slice: a plain copy.
        if (readAt + count <= std::min (length, sliceLength))
        {
            std::copy (sourceL + readAt, sourceL + readAt + count, l);
            std::copy (sourceR + readAt, sourceR + readAt + count, r);
            return;
        }

        // Or all past its end (the index never falls below readAt): a sustained voice.
        if (readAt >= sliceLength)
        {
            std::fill (l, l + count, 0.0f);
            std::fill (r, r + count, 0.0f);
            return;
        }

        for (int k = 0; k < count; ++k)
        {
            const auto index = indexAt (k);
            l[k] = index < sliceLength ? sourceL[index] : 0.0f;
            r[k] = index < sliceLength ? sourceR[index] : 0.0f;
        }
    };

    const auto floor = env.hasRelease && voice.released ? 0.001f : 0.0f;
    const bool endFades = ! voice.freezeArmed && ! voice.freezeRequested;
    float* gain = voiceGain.data();
    auto envelope = voice.envelope;
    int played = n;
    bool ended = false;

    // Held at full level and clear of the end fade: the envelope rests for the whole piece.
    const bool resting = ! voice.released && ! (envelope < 1.0f) && ! (envelope <= floor)
                         && (! endFades || indexAt (n - 1) < length - env.endFade);

    // Long sustained: the slice is over and faded out under the sustain, so the piece is the
    // sustain times the resting gain, in one pass (the same steps as below: the silent slice
    // sample, scaled by 0, plus the sustain, times the gain).
    if (resting && voice.freezeSounding && voice.freezeFade <= 0 && readAt >= length
        && ! (voice.sliceFadeRemaining > 0 && voice.previous != nullptr))
    {
        const float g = envelope * voice.velocity;
        addSustain (n, g, scratchL.data(), scratchR.data(), left, right);
        voice.lastOutL = (0.0f + scratchL[(size_t) n - 1]) * g;
        voice.lastOutR = (0.0f + scratchR[(size_t) n - 1]) * g;
        voice.freezeFade = 0;
        return;
    }

    read (voice.current, x, y, n);

    // A newer rendering takes over from the previous one.
    if (voice.sliceFadeRemaining > 0 && voice.previous != nullptr)
    {
        const int fading = std::min (n, voice.sliceFadeRemaining);
        float* px = previousL.data();
        float* py = previousR.data();
        read (voice.previous, px, py, fading);

        for (int k = 0; k < fading; ++k)
        {
            const auto g = (float) (voice.sliceFadeRemaining - k) / (float) env.sliceFade;
            x[k] = g * px[k] + (1.0f - g) * x[k];
            y[k] = g * py[k] + (1.0f - g) * y[k];
        }
    }

    // The slice fades out under the sustain, which comes in with its own crossfade.
    if (voice.freezeSounding)
    {
        const float* sustainL = scratchL.data();
        const float* sustainR = scratchR.data();

        for (int k = 0; k < n; ++k)
        {
            const auto c = (float) std::max (0, voice.freezeFade - k) / (float) env.sustainFade;
            x[k] = c * x[k] + sustainL[k];
            y[k] = c * y[k] + sustainR[k];
        }
    }

    // The envelope, sample by sample, up to where the voice ends.
    if (resting)
        std::fill (gain, gain + n, envelope * voice.velocity);

    for (int k = resting ? n : 0; k < n; ++k)
    {
        if (voice.released)
            envelope = env.hasRelease ? envelope * env.releaseFactor : std::max (0.0f, envelope - env.releaseStep);
        else if (envelope < 1.0f)
            envelope = std::min (1.0f, envelope + env.attackStep);

        const auto index = indexAt (k);

        if (endFades && index >= length - env.endFade)
            envelope = std::min (envelope, (float) std::max<std::int64_t> (0, length - index - 1) / (float) env.endFade);

        if (envelope <= floor)
        {
            played = k;
            ended = true;
            break;
        }

        gain[k] = envelope * voice.velocity;
    }

    voice.envelope = envelope;

    for (int k = 0; k < played; ++k)
    {
        x[k] *= gain[k];
        y[k] *= gain[k];
        left[k] += x[k];
        right[k] += y[k];
    }

    if (played > 0)
    {
        voice.lastOutL = x[played - 1];
        voice.lastOutR = y[played - 1];
    }

    // The fades count every sample looked at, the one the voice ended on included.
    const int looked = ended ? played + 1 : n;

    if (voice.freezeSounding)
        voice.freezeFade = std::max (0, voice.freezeFade - looked);

    if (voice.sliceFadeRemaining > 0 && voice.previous != nullptr)
    {
        voice.sliceFadeRemaining = std::max (0, voice.sliceFadeRemaining - looked);

        if (voice.sliceFadeRemaining == 0)
            voice.previous = nullptr;
    }

    voice.readIndex = indexAt (played);

    if (ended)
        endVoice (voice, freeze);
}

void KeyPlayer::pushTail (const Voice& voice) noexcept
{
    const auto x = (float) tailCount / (float) tailLength;
    tailL = x * x * tailL + voice.lastOutL;
    tailR = x * x * tailR + voice.lastOutR;
    tailCount = tailLength;
}

void KeyPlayer::endVoice (Voice& voice, FreezeVoice& freeze) noexcept
{
    voice.active = false;
    voice.current = voice.previous = nullptr;
    voice.sliceFadeRemaining = 0;
    voice.lastOutL = voice.lastOutR = 0.0f;
    freeze.reset();
}

//==============================================================================
const KeyPlayer::Voice* KeyPlayer::newestActive (bool withSlice) const noexcept
{
    const Voice* newest = nullptr;

    for (const auto& voice : voices)
        if (voice.active && (! withSlice || voice.current != nullptr)
            && (newest == nullptr || voice.startOrder > newest->startOrder))
            newest = &voice;

    return newest;
}

int KeyPlayer::currentNote() const noexcept
{
    const auto* voice = newestActive (false);
    return voice != nullptr ? voice->note : -1;
}

std::uint64_t KeyPlayer::wantedSlices() const noexcept
{
    std::uint64_t mask = 0;

    for (const auto& voice : voices)
        if (voice.active && voice.slice >= 0 && voice.slice < 64)
            mask |= std::uint64_t { 1 } << voice.slice;

    return mask;
}

bool KeyPlayer::isActive() const noexcept
{
    return tailCount > 0 || std::any_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; });
}

double KeyPlayer::currentSourcePosition() const noexcept
{
    const auto* voice = newestActive (true);
    return voice != nullptr ? voice->current->positionAt (voice->readIndex) : -1.0;
}

bool KeyPlayer::isSettled() const noexcept
{
    return std::none_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.previous != nullptr; });
}
} // namespace dravo
