#include "core/CutFilters.h"

#include <cmath>
#include <initializer_list>

#include <emmintrin.h>

namespace dravo
{
void CutFilters::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void CutFilters::setLane (int lane, float cutoff) noexcept
{
    // As the framework's filter computes them: g and R2 in single precision, h through double.
    const auto gain = (float) std::tan (3.14159265358979323846 * (double) cutoff / sampleRate);
    const auto r2 = (float) std::sqrt (2.0);
    g[lane] = gain;
    r2PlusG[lane] = r2 + gain;
    h[lane] = (float) (1.0 / (1.0 + (double) (r2 * gain) + (double) (gain * gain)));
}

void CutFilters::setCutoffs (float lowCut, float highCut) noexcept
{
    setLane (0, lowCut);
    setLane (1, lowCut);
    setLane (2, highCut);
    setLane (3, highCut);
}

void CutFilters::reset() noexcept
{
    for (auto* s : { s1, s2, s3, s4 })
        for (int i = 0; i < lanes; ++i)
            s[i] = 0.0f;
}

void CutFilters::process (const float* left, const float* right, float* lowLeft, float* lowRight, float* highLeft,
                          float* highRight, int numSamples) noexcept
{
    const auto vg = _mm_load_ps (g), vh = _mm_load_ps (h), vr = _mm_load_ps (r2PlusG);
    auto v1 = _mm_load_ps (s1), v2 = _mm_load_ps (s2), v3 = _mm_load_ps (s3), v4 = _mm_load_ps (s4);

    // The low-pass lanes feed their second section with the first one's low output, the
    // high-pass lanes with its high output.
    const auto lowLanes = _mm_castsi128_ps (_mm_set_epi32 (0, 0, -1, -1));

    // One trapezoidal section: its high and low outputs, its two states moved on.
    const auto section = [vg, vh, vr] (__m128 x, __m128& sa, __m128& sb, __m128& yH, __m128& yL)
    {
        yH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (vr, sa)), sb), vh);
        const auto gH = _mm_mul_ps (vg, yH);
        const auto yB = _mm_add_ps (gH, sa);
        sa = _mm_add_ps (gH, yB);
        const auto gB = _mm_mul_ps (vg, yB);
        yL = _mm_add_ps (gB, sb);
        sb = _mm_add_ps (gB, yL);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = _mm_setr_ps (left[i], right[i], left[i], right[i]);

        __m128 yH, yL, yH2, yL2;
        section (x, v1, v2, yH, yL);
        section (_mm_or_ps (_mm_and_ps (lowLanes, yL), _mm_andnot_ps (lowLanes, yH)), v3, v4, yH2, yL2);

        alignas (16) float out[lanes];
        _mm_store_ps (out, _mm_or_ps (_mm_and_ps (lowLanes, yL2), _mm_andnot_ps (lowLanes, yH2)));
        lowLeft[i] = out[0];
        lowRight[i] = out[1];
        highLeft[i] = out[2];
        highRight[i] = out[3];
    }

    _mm_store_ps (s1, v1);
    _mm_store_ps (s2, v2);
    _mm_store_ps (s3, v3);
    _mm_store_ps (s4, v4);
}
} // namespace dravo
