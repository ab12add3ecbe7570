#pragma once

#include <cstdint>

namespace dravo
{
/** Eight voices that play rendered slices from MIDI keys. Until the key players are
    built this is a stand-in that adds nothing to its outputs.
*/
class KeyPlayer
{
public:
    void prepare (double sampleRate);
    void noteOn (int note, int slice, float gain);
    std::uint64_t wantedSlices() const noexcept { return 0; }

private:
    double sampleRate = 48000.0;
};
} // namespace dravo
