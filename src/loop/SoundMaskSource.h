#pragma once

#include <vector>

namespace dravo
{
/** What the Sound split found: the spectrogram's frequency groups, the spectral shape of
    each sound (W), how loud each sound is in each frame (H) and the sounds' order from low
    to high. Gives the per-frame masks that cut a loop into one layer per sound.

    Filled once by the split and then only read; masksForFrame allocates nothing.
*/
struct SoundMaskSource
{
    /** The group of each of the 1025 bins; groups rise with the bin. */
    std::vector<int> binGroup;

    int componentCount = 0;        // K
    std::vector<float> w;          // groups x K, row-major by group
    std::vector<int> order;        // K component indices, lowest sound first
    std::vector<float> h;          // K x frames, row-major by component
    int frames = 0;
    float epsilon = 1.0e-12f;

    /** The masks of frame t (0 .. frames - 1) into out (1025 x K floats, entry [k K + b] for
        bin k and layer b): each sound's share of its group's model, or 1 / K where the
        model is silent. The masks of a bin sum to 1. */
    void masksForFrame (int frame, float* out) const noexcept;
};
} // namespace dravo
