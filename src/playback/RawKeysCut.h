#pragma once

#include "base/AudioHandOver.h"
#include "loop/Loop.h"
#include "playback/KeysRender.h"

#include <cstdint>
#include <vector>

namespace dravo
{
/** The raw slices of the source loop that the BYPASS compare's key player plays, cut again
    whenever what they are cut from changes, and handed to the audio thread.

    The cut is keyed on the source loop's serial number (never its address, which a new loop
    may reuse), the crop, and the arranged loop's source slice count and start fractions. A
    replaced cut is retired like the keys renderer's sets: it goes once it is more than two
    seconds old and the audio thread's key player has let go of it (AudioHandOver).

    update(), getCurrent() and releaseRetired() run on the message thread; pickUp() and
    audioDroppedPointers() on the audio thread (atomics only).
*/
class RawKeysCut
{
public:
    /** Cuts again when the key changed since the last cut; with a loop missing, or a source
        without samples, there is no cut. Returns whether it published anything. */
    bool update (const Loop* source, const Loop* arranged, double cropStart, double cropEnd, std::uint32_t nowMs);

    /** Once per block: the cut to play (or none); see AudioHandOver::pickUp. */
    const KeysRender* pickUp (bool settled) noexcept { return handOver.pickUp (settled); }

    void audioDroppedPointers() noexcept { handOver.audioDroppedPointers(); }

    int releaseRetired (std::uint32_t nowMs) { return handOver.releaseRetired (nowMs); }

    KeysRender::Ptr getCurrent() const { return handOver.get(); }
    std::size_t numRetired() const { return handOver.numRetired(); }

private:
    struct Key
    {
        std::uint64_t sourceSerial = 0;   // 0: a loop is missing
        double cropStart = 0.0, cropEnd = 0.0;
        int sliceCount = 0;
        std::vector<double> fractions;

        bool operator== (const Key& o) const noexcept
        {
            return sourceSerial == o.sourceSerial && cropStart == o.cropStart && cropEnd == o.cropEnd
                   && sliceCount == o.sliceCount && fractions == o.fractions;
        }
    };

    Key key;
    AudioHandOver<KeysRender> handOver;
};
} // namespace dravo
