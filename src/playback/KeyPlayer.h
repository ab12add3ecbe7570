#pragma once

#include "dsp/spectral/FreezeVoice.h"
#include "playback/KeysRender.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Eight voices that play key slices from MIDI notes.

    A voice plays its slice from the start with an attack and release envelope, crossfades over
    10 ms to a newer rendering of its slice when one is given, and fades out over 5 ms at the
    slice's end. Held with a release time near the end (or held on a truncated slice), it
    sustains the slice's end through a freeze voice of its own instead. A voice cut off by a
    new note or by a vanished slice leaves a 64-sample decaying tail instead of a click.

    Audio thread only, after prepare() (which allocates): nothing here allocates, locks or
    waits. Voices keep plain pointers to the slices of the sets they are given, across blocks:
    the caller keeps a set alive while isSettled() has not been true since it was last given.
*/
class KeyPlayer
{
public:
    static constexpr int numVoices = 8;
    static constexpr int maxPiece = 512;
    static constexpr int tailLength = 64;

    /** A held voice arms its sustain this many samples (plus the sustain fade) before the end. */
    static constexpr int sustainLead = 5632;

    struct Voice
    {
        int note = -1;
        int slice = -1;
        const KeySlice* current = nullptr;
        const KeySlice* previous = nullptr;   // the slice being crossfaded out of
        int sliceFadeRemaining = 0;
        std::int64_t readIndex = 0;           // never past the current slice's length
        float velocity = 1.0f;
        float envelope = 0.0f;
        bool active = false;
        bool held = false;
        bool released = false;
        bool freezeArmed = false;             // a sustain capture was started
        bool freezeRequested = false;         // capture again from a newly given slice
        bool freezeSounding = false;
        int freezeFade = 0;                   // samples left of the slice's fade under the sustain
        float lastOutL = 0.0f, lastOutR = 0.0f;
        std::int64_t startOrder = 0;
    };

    KeyPlayer();

    /** Stores the rate, prepares the freeze voices and the scratch buffers, silences every
        voice and the tail. Not on the audio thread. */
    void prepare (double sampleRate);

    /** prepare() without preparing or sizing anything. */
    void reset() noexcept;

    /** Starts a voice: the one already playing the note, else a free one, else the oldest.
        gain: 0..1. */
    void noteOn (int note, int slice, float gain) noexcept;

    /** Releases every held voice playing the note; a negative note releases them all. */
    void noteOff (int note) noexcept;

    /** Adds the voices into the outputs (the caller clears them first), in pieces of at most
        maxPiece samples. slices: the set to play from, or none; a slice made for another rate
        counts as none. attack and release in seconds;
        a release above 0.1 ms decays by 60 dB over that time, else a note-off fades in 10 ms. */
    void render (const KeysRender* slices, float* left, float* right, int numSamples,
                 float attackSeconds, float releaseSeconds) noexcept;

    //==============================================================================
    /** The note of the most recently started active voice; -1 when none. */
    int currentNote() const noexcept;

    /** Bit s for the slice of every active voice (slices below 64). */
    std::uint64_t wantedSlices() const noexcept;

    /** A voice is active or the tail still rings. */
    bool isActive() const noexcept;

    /** The source position (samples of the arranged loop) now heard of the most recently
        started active voice that has a slice; -1 when none, or when its slice has no positions. */
    double currentSourcePosition() const noexcept;

    /** No voice holds a slice of a set but the one it was last given (no crossfade out of a
        replaced slice runs): sets given before may be released. */
    bool isSettled() const noexcept;

    //==============================================================================
    const Voice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int getTailCount() const noexcept { return tailCount; }

    /** Test seam: moves a voice's read position. */
    void setReadIndex (int voice, std::int64_t index) noexcept { voices[(size_t) voice].readIndex = index; }

private:
    /** Per-piece constants of render(). */
    struct Envelope
    {
        bool hasRelease = false;
        float attackStep = 1.0f, releaseFactor = 1.0f, releaseStep = 1.0f;
        int endFade = 1, sliceFade = 1, sustainFade = 1;
    };

    Envelope envelopeFor (float attackSeconds, float releaseSeconds) const noexcept;
    void renderPiece (const KeysRender* slices, float* left, float* right, int n, const Envelope& env) noexcept;
    void renderTail (float* left, float* right, int n) noexcept;
    bool followSlice (Voice& voice, FreezeVoice& freeze, const KeysRender* slices, int sliceFade) noexcept;
    void startSustain (Voice& voice, FreezeVoice& freeze, const Envelope& env, int& budget) noexcept;
    void renderVoice (Voice& voice, FreezeVoice& freeze, float* left, float* right, int n, const Envelope& env) noexcept;
    void pushTail (const Voice& voice) noexcept;
    void endVoice (Voice& voice, FreezeVoice& freeze) noexcept;
    const Voice* newestActive (bool withSlice) const noexcept;

    double sampleRate = 48000.0;
    std::array<Voice, numVoices> voices;
    std::array<FreezeVoice, numVoices> freezeVoices;
    float tailL = 0.0f, tailR = 0.0f;
    int tailCount = 0;
    std::int64_t startCounter = 0;
    std::vector<float> scratchL, scratchR;          // the sustain voice's output
    std::vector<float> voiceL, voiceR, voiceGain;   // one voice's piece before it is added
    std::vector<float> previousL, previousR;        // the rendering it crossfades out of
};
} // namespace dravo
