#pragma once

namespace dravo
{
class Loop;

/** The loop the lenses are told about, delayed until its audio has come through the tuner
    and Bloom, so LIFT starts learning a new loop when the new loop is heard.
*/
class LensLoopDelay
{
public:
    void reset() noexcept { current = pending = nullptr; countdown = 0; }

    /** Once per block of numSamples: candidate is what plays now, latency the samples until
        it is heard. Returns the loop the lenses see in this block. */
    const Loop* next (const Loop* candidate, int latency, int numSamples) noexcept;

    const Loop* get() const noexcept { return current; }

private:
    const Loop* current = nullptr;
    const Loop* pending = nullptr;
    int countdown = 0;
};
} // namespace dravo
