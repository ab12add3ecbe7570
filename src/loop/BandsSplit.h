#pragma once

#include "loop/ArrangeSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace dravo
{
/** The band layers of one cropped loop, kept so that changing only the band levels or
    shifts remixes without splitting again. Keyed on the identity of the source loop's
    samples (its audio serial: a tempo edit's copy keeps it, any other loop has another; never
    an address, which a freed loop can hand on to a different one), the crop and the split's
    own settings.
*/
struct BandsSplit
{
    std::uint64_t sourceAudioSerial = 0;
    double cropStart = 0.0, cropEnd = 1.0;
    std::int32_t mode = -1, bandCount = 0, seed = 0;

    /** One buffer per layer, each as long as the cropped loop. */
    std::vector<juce::AudioBuffer<float>> bands;

    /** True when this split was made from the same samples with the same crop and split settings. */
    bool matches (std::uint64_t audioSerial, const ArrangeSettings& s) const noexcept
    {
        return sourceAudioSerial == audioSerial && cropStart == s.cropStart && cropEnd == s.cropEnd
            && mode == s.bandsMode && bandCount == s.bandCount && seed == s.bandsSeed;
    }
};
} // namespace dravo
