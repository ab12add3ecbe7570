#pragma once

namespace dravo
{
/** Decides, chunk by chunk, whether Bloom runs: while its amount is up, and for two seconds
    after it returns to 0 so that its tail rings out; after that it stops and starts afresh
    (reset) on its next use.
*/
class BloomRunGate
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept { primed = false; idle = 0; }

    struct Decision
    {
        bool run = false;
        bool resetFirst = false;  // the first chunk after a stop: reset Bloom before it runs
    };

    /** One rendered chunk of numSamples; active = the Bloom amount is up or still moving. */
    Decision next (bool active, int numSamples) noexcept;

    bool isPrimed() const noexcept { return primed; }

private:
    int ringOut = 96000, idle = 0;
    bool primed = false;
};
} // namespace dravo
