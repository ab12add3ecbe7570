/*
 * Computes the soft masks of one spectrogram frame: each bin weighs the sounds by W times H, then
 * scales the weights to add up to 1.
 */
#include "loop/SoundMaskSource.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace dravo
{
void SoundMaskSource::masksForFrame (int frame, float* out) const noexcept
{
    const auto K = componentCount;
    jassert (K > 0 && frame >= 0 && frame < frames);
    jassert (order.size() == (size_t) K && h.size() == (size_t) K * (size_t) frames);

    for (size_t k = 0; k < binGroup.size(); ++k)
    {
        auto* masks = out + k * (size_t) K;
        const auto g = (size_t) binGroup[k];

        // Bins of one group share their masks.
        if (k > 0 && binGroup[k - 1] == binGroup[k])
        {
            // The bin below has just been written, so its K masks can be copied without summing
            // the model again.
            std::copy (masks - K, masks, masks);
            continue;
        }

        float sum = 0.0f;
        for (int b = 0; b < K; ++b)
        {
            const auto c = (size_t) order[(size_t) b];
            masks[b] = w[g * (size_t) K + c] * h[c * (size_t) frames + (size_t) frame];
            sum += masks[b];
        }

        // Weights of 3 and 1 give masks of 0.75 and 0.25.
        for (int b = 0; b < K; ++b)
            masks[b] = sum > epsilon && std::isfinite (sum) ? masks[b] / sum : 1.0f / (float) K;
    }
}
} // namespace dravo
