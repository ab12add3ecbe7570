#include "core/BloomRunGate.h"

namespace dravo
{
void BloomRunGate::prepare (double sampleRate) noexcept
{
    ringOut = static_cast<int> (2.0 * sampleRate);
    reset();
}

BloomRunGate::Decision BloomRunGate::next (bool active, int numSamples) noexcept
{
    // Stop counting once past the ring-out, so a long silence cannot wrap the counter.
    idle = active ? 0 : (idle >= ringOut ? idle : idle + numSamples);

    Decision d;
    if (active || (primed && idle < ringOut))
    {
        d.run = true;
        d.resetFirst = ! primed;
        primed = true;
    }
    else
    {
        primed = false;
    }

    return d;
}
} // namespace dravo
