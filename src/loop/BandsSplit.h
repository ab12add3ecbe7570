#pragma once

#include "loop/ArrangeSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace dravo
{
/** The band layers of one cropped loop, kept so that changing only the band levels or
    shifts remixes without splitting again. Keyed on the source loop's serial number (never
    its address: a freed loop's address can come back for a different loop), the crop and
    the split's own settings.
*/
struct BandsSplit
{
    std::uint64_t sourceSerial = 0;
    double cropStart = 0.0, cropEnd = 1.0;
    std::int32_t mode = 0, bandCount = 0, seed = 0;

    /** One buffer per layer, each as long as the cropped loop. Empty: nothing was split. */
    std::vector<juce::AudioBuffer<float>> bands;

    /** True when this split was made from the same loop with the same crop and split settings. */
    bool matches (std::uint64_t serial, const ArrangeSettings& s) const noexcept
    {
        return sourceSerial == serial && cropStart == s.cropStart && cropEnd == s.cropEnd
            && mode == s.bandsMode && bandCount == s.bandCount && seed == s.bandsSeed;
    }
};
} // namespace dravo
