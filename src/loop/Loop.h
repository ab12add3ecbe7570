#pragma once

#include "base/StopCheck.h"
#include "loop/FieldPoint.h"
#include "loop/LoopAnalysis.h"
#include "loop/SliceTable.h"
#include "loop/StutterSegment.h"
#include "loop/TempoHint.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace dravo
{
/** One loop, source or arranged.

    A loop is filled completely by whoever makes it and then published; from then on it is
    read-only and shared by reference between threads. Every edit works on a copy (the copy
    constructor) and publishes the copy. Each object carries a serial number that no other
    loop object in the process ever gets, so caches can key on it instead of an address.

    Its audio has a serial of its own, which a copy keeps: a tempo edit copies a loop without
    touching its samples, and what was computed from them (a band split) stays good. So audio
    is only ever given to a loop made afresh (a new Loop, or copyWithAudio), never changed in
    a copy.
*/
class Loop : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Loop>;

    /** Sample rates a loop's file audio may have; anything else is refused before allocating. */
    static constexpr double minFileRate = 8000.0;
    static constexpr double maxFileRate = 384000.0;

    static bool isUsableFileRate (double r) noexcept { return r >= minFileRate && r <= maxFileRate; }

    Loop();

    /** Deep copy of everything but the stored copy, which is shared. The copy gets a new
        serial and keeps the audio serial. */
    Loop (const Loop& other);
    Loop& operator= (const Loop&) = delete;

    ~Loop() override;

    std::uint64_t getSerial() const noexcept { return serial; }

    /** The identity of the samples in audio: equal for a loop and its copies, unique otherwise. */
    std::uint64_t getAudioSerial() const noexcept { return audioSerial; }

    /** Encodes fileAudio as 24-bit FLAC into storedCopy (scaled down first when it peaks above 1)
        and sets loopGain. On failure storedCopy stays empty, and so it does when stop says so
        (it is asked between chunks of the encoding). Call before publishing.
    */
    void makeStoredCopy (const StopCheck& stop = {});

    /** Sets bpm and the beats that fit the audio at that tempo; returns the beats, or 0 (and
        changes nothing) for a tempo of 0 or below. Only for unpublished copies.
    */
    double setTempo (double newBpm);

    /** Copies every field but the two audio buffers, the file audio's owner and the serials:
        the one list of a loop's fields that copies go through, so a new field belongs there.
        Only for unpublished loops. */
    void copyDetailsFrom (const Loop& other);

    /** Re-fits bpm, beats, wholeBarsEnd, tempoSource and tempoChoices to a tempo typed or
        tapped by the user; key, hits and the heard tempo stay. Nothing happens for a tempo of 0
        or below or a loop too short to listen to. Only for unpublished copies.
    */
    void refitTempo (double newBpm);

    /** A new source loop with fileAudio resampled to newRate and the hits moved along; none when
        stop said so (it is asked between chunks of the copy and the resampling). */
    Ptr resampledTo (double newRate, const StopCheck& stop = {}) const;

    int getNumSamples() const noexcept { return audio.getNumSamples(); }

    juce::String path;
    juce::String name;
    juce::AudioBuffer<float> fileAudio { 2, 0 };
    double fileRate = 44100.0;
    juce::AudioBuffer<float> audio { 2, 0 };
    double rate = 44100.0;
    bool cut = false;
    LoopAnalysis analysis;
    SliceTable slices;
    bool wholeLoop = true;
    std::shared_ptr<const juce::MemoryBlock> storedCopy;
    float loopGain = 1.0f;
    std::vector<std::vector<StutterSegment>> postRolls;
    std::vector<FieldPoint> fieldPoints;

    /** Set in loops derived without copying fileAudio: the loop that owns the samples this
        loop's fileAudio refers to, kept alive with it. Null when fileAudio owns its samples. */
    Ptr fileAudioOwner;

    /** What an arranged loop was cut from: the source loop's serial (0: the loop is its own
        source) and the crop, as fractions of the source. Set by whoever arranges it. */
    std::uint64_t cutSourceSerial = 0;
    double cutStart = 0.0, cutEnd = 1.0;

    /** The serial of the source loop this loop was cut from. */
    std::uint64_t getCutSource() const noexcept { return cutSourceSerial != 0 ? cutSourceSerial : serial; }

private:
    const std::uint64_t serial, audioSerial;
};

/** Decodes a stored copy, as a loop file is decoded (LoopDecoder): in place, block by block,
    never past its limit, one that gives no length too. Refuses (false, buffer and rate
    untouched) anything that is not a FLAC stream of 1 .. 60 s + 16 samples at a usable rate
    (or claims to be longer), or whose header its decoder cannot read. Keeps at most two
    channels. Looks at stop before each block; stopped, false and nothing touched.
*/
bool readStoredCopy (const juce::MemoryBlock& block, juce::AudioBuffer<float>& buffer, double& sampleRate,
                     const StopCheck& stop = {});

/** The largest number of samples a stored copy at this rate may hold. */
juce::int64 storedCopyLimit (double sampleRate) noexcept;
} // namespace dravo
