#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>

namespace dravo
{
class Loop;

/** Replays stutter segments from the final output. While a POST segment of the arranged
    loop plays, the listener hears what the whole chain put out when the segment's source
    part first played, so the repeat carries the effects as they were then. Keeps the last
    eight seconds of output; a lag change crossfades over 2 ms.
*/
class PostReplay
{
public:
    /** Sizes the eight-second history and resets everything. */
    void prepare (double sampleRate);

    /** Forgets where in the arranged loop playback was (a restart, a jump). */
    void resetTracking() noexcept;

    /** Writes the chunk into the history and replaces it where a segment replays. positions
        are the heard source positions in samples of `arranged` (-1 for none); `arranged` is
        the loop in use, or null. */
    void process (float* left, float* right, const double* positions, int numSamples, const Loop* arranged) noexcept;

    int getCurrentLag() const noexcept { return currentLag; }
    double getRate() const noexcept { return rate; }
    int getHistoryLength() const noexcept { return history.getNumSamples(); }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }

private:
    /** lround (span / rate), remembered over the range of rates known to give it. */
    long lagFor (double span) noexcept;

    juce::AudioBuffer<float> history;
    int writeIndex = 0, filled = 0, crossfadeLength = 1;

    int lastSlice = -1;
    std::uint64_t segment = 0;
    double sliceStart = 0.0, lastPosition = -1.0, rate = 1.0;
    int currentLag = 0, previousLag = 0, countdown = 0;
    std::uint64_t trackedLoop = 0; // serial of the arranged loop the tracking belongs to

    double lagSpan = std::numeric_limits<double>::quiet_NaN(), lagRateLow = 0.0, lagRateHigh = 0.0;
    long lagWanted = 0;
};
} // namespace dravo
