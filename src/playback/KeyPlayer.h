#pragma once

#include <cstdint>

namespace dravo
{
class KeysRender;

/** Eight voices that play rendered slices from MIDI keys. Until the key players are
    built this is a stand-in that adds nothing to its outputs.
*/
class KeyPlayer
{
public:
    void prepare (double sampleRate);
    void noteOn (int note, int slice, float gain);

    /** Releases every gated voice playing the note; -1 releases them all. */
    void release (int note);

    /** Adds the voices into the outputs (the caller clears them first). */
    void render (const KeysRender* slices, float* left, float* right, int numSamples,
                 float attackSeconds, float releaseSeconds);

    /** A voice is active or a released one still rings. */
    bool isSounding() const noexcept { return false; }

    std::uint64_t wantedSlices() const noexcept { return 0; }

private:
    double sampleRate = 48000.0;
};
} // namespace dravo
