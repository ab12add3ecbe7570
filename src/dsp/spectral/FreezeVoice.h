#pragma once

#include "dsp/spectral/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Holds one moment of a loop and plays it on without end.

    A capture analyses the audio from a position on into magnitudes, per-bin frequencies and
    phases (two frames half a hop apart); the voice then resynthesises that spectrum frame
    after frame, each bin turning at its own frequency, overlap-added with a Hann window at
    four frames per frame size. It has two slots, so a new capture fades in over the sounding
    one with its phases continuing the old ones where the magnitudes agree. A capture can move
    the sound by semitones while the spectral envelope stays in place, and the voice can follow
    a slowly moving read head by re-analysing its newest slot once per channel every hop.

    The source is the loop's audio at the host rate (one or more channels; a mono source plays
    on both sides, channels past the second are not read). The voice does not own it: the
    caller keeps it alive while a capture is pending or a read head is set. Positions are
    source samples, read cyclically, of any size.

    prepare() allocates (and is not for the audio thread); everything else allocates nothing,
    takes no lock and never waits. One thread uses a voice at a time.
*/
class FreezeVoice
{
public:
    using Source = juce::AudioBuffer<float>;

    /** A capture waiting to be made; pending while source is set. */
    struct CaptureRequest
    {
        const Source* source = nullptr;
        double position = 0.0; // the sample where the analysed stretch of audio begins
        float shift = 0.0f;    // semitones
        int crossfade = 1;     // samples, at least 1
        int stage = 0;         // 0 until analysed, then 1
        int targetSlot = -1;   // the slot being filled
        bool async = false;    // one step per runPendingCapture() call
    };

    /** Shifts further than this many semitones either way are clamped. */
    static constexpr float maxShift = 48.0f;

    FreezeVoice();
    ~FreezeVoice();

    /** Sizes the voice for the rate (8 kHz .. 384 kHz; others are clamped, non-finite ones
        give 48 kHz) and resets it. Up to 60 kHz the frames are 8192 samples, up to 120 kHz
        16384, above that 32768; the hop is a quarter frame. */
    void prepare (double sampleRate);

    /** Silences both slots, drops a pending capture and the read head. */
    void reset() noexcept;

    bool isPrepared() const noexcept { return ! window.empty(); }
    int getFrameSize() const noexcept { return frameSize; }
    int getHop() const noexcept { return hop; }
    int getBins() const noexcept { return bins; }

    /** Asks for a capture of the source from position on, moved by shift semitones, fading in
        over crossfade samples (at least 1) when a slot already sounds. Ignored when the voice is
        not prepared, the source has no samples, or position or shift is not finite. Unless
        async, the capture is made before returning, as far as it can be: while both slots still
        sound (the last crossfade runs) it stays pending for a later runPendingCapture().
    */
    void capture (const Source* source, double position, float shift, int crossfade, bool async) noexcept;

    /** One step of a pending asynchronous capture; all the steps it can make of a synchronous one. */
    void runPendingCapture() noexcept;

    /** One step of the pending capture: the analysis, then the commit. False when there is
        nothing to do or it cannot proceed because both slots still sound. */
    bool captureStep() noexcept;

    /** Drops a pending capture; what sounds goes on. */
    void cancelCapture() noexcept { request.source = nullptr; }

    bool isCapturePending() const noexcept { return request.source != nullptr; }
    bool isCaptureAsync() const noexcept { return request.async; }

    /** Follows a moving source: the read position is position + rate x (samples rendered
        since). jump lets the re-analysis start at position at once; without it re-analysis never
        reads before the last jump or capture. Non-finite values are ignored; a source without
        samples drops the read head.
    */
    void setReadHead (const Source* source, double position, double rate, float shift, bool jump) noexcept;

    /** Back to a static capture. */
    void clearReadHead() noexcept { readSource = nullptr; }

    bool hasReadHead() const noexcept { return readSource != nullptr; }

    /** Where the read head is now, in source samples. */
    double expectedReadPosition() const noexcept { return readPosition + readRate * (double) elapsed; }

    /** Writes count samples of every sounding slot into both outputs (zeros when none). */
    void render (float* left, float* right, int count) noexcept;

    /** Asks the processor to fetch what render() reads for the next count samples (the output
        of every sounding slot) into the cache, so that many voices' fetches overlap; changes
        nothing. */
    void prefetch (int count) const noexcept;

    /** Either slot sounds. */
    bool isActive() const noexcept { return slots[0].active || slots[1].active; }

private:
    struct Slot
    {
        using Channels = std::array<std::vector<float>, 2>;

        Channels magnitude, frequency, phasorRe, phasorIm, rotationCos, rotationSin;

        // The output: each frame adds into a ring over its whole length but writes its last hop,
        // where the ring was just read out, so reading needs no clearing.
        Channels ring;

        // The next frame, made ahead while its data can no longer change: its samples, zero-phase
        // and not yet windowed (N + 2 floats a channel, the room its spectrum needs), and the
        // phasors after it, taken over when its time comes.
        Channels next, nextRe, nextIm;
        int preparedSteps = 0;

        // Channel 1 holds the same bits as channel 0 (a mono or centred capture): channel 0's
        // steps serve both, and channel 1's phasors and next frame are not kept meanwhile (its
        // phasors are brought up from channel 0's when the channels part).
        bool channelsAlike = false;

        // The rings hold the same bits: ring 0 serves both channels and ring 1 is not kept.
        // From a start with the channels alike until they part.
        bool ringShared = false;

        int ringIndex = 0, samplesUntilFrame = 0, frameCounter = 0;
        float gain = 0.0f, targetGain = 0.0f, gainStep = 0.0f;
        bool active = false;
    };

    // A frame made ahead: each channel's spectrum, then its transform (windowed as it is added).
    static constexpr int stepsPerFrame = 4;

    static bool hasSamples (const Source* source) noexcept;

    bool renderSlot (int slotIndex, float* left, float* right, int count, bool withOutput) noexcept;
    void fetchFrame (const float* samples, int length, double centre, float* frame) noexcept;
    void analyseFrames (const Source& source, double position, float shift, Slot& slot, bool writePhasors,
                        int channel) noexcept;
    void measureSpectrum() noexcept;
    void smoothEnvelope() noexcept;
    void moveSpectrum (float shift, Slot& slot, bool writePhasors, int channel) noexcept;
    void updateRotation (Slot& slot, int channel) noexcept;
    bool channelsAlike (const Slot& slot) const noexcept;
    void alignPhases (Slot& fresh, const Slot& sounding) noexcept;
    void primeSlot (int slotIndex) noexcept;
    int stepLimit (int step, bool mayReanalyse) const noexcept;
    void prepareStep (Slot& slot) noexcept;
    void synthesiseFrame (Slot& slot) noexcept;
    void addFrame (float* ring, const float* frame, int ringIndex) const noexcept;
    void separateChannels (Slot& slot) noexcept;

    CaptureRequest request;

    double sampleRate = 48000.0;
    int order = 13, frameSize = 8192, hop = 2048, bins = 4097;
    RealFft fft;
    std::vector<float> window, synthesisWindow;
    std::vector<float> frameA, frameB;        // analysis work buffers

    // The last analysis
    std::vector<float> envelope, magnitude, frequency, phase;
    std::vector<int> peaks;

    std::array<Slot, 2> slots;
    int currentSlot = 0;

    // The read head
    const Source* readSource = nullptr;
    double readPosition = 0.0, readRate = 0.0, anchor = 0.0;
    float readShift = 0.0f;
    std::int64_t elapsed = 0; // output samples since the read head was set

    JUCE_DECLARE_NON_COPYABLE (FreezeVoice)
};
} // namespace dravo
