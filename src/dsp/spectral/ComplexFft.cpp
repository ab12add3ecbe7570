/*
 * Computes a complex DFT of M = P x L points, P a power of two and L odd, as a list of steps laid
 * down once and then run one by one. With L = 1 the core goes from input to output in a single
 * step. Otherwise the input is dealt into L rows in scratch, the core transforms each row into the
 * output, and the rows are twiddled and combined there in place. Steps hand their data on through
 * scratch and the output arrays, so one transform has to run them in order, with the same
 * direction and the same output throughout.
 */
#include "dsp/spectral/ComplexFft.h"

#include "base/MathConstants.h"

#include "dsp/spectral/FftKernels.h"

#include <cmath>

namespace dravo
{
namespace
{
    // The fraction is formed in double, so the angle is rounded just once. For the tables plan()
    // builds, k stays below n, which keeps the angle within one turn.
    std::complex<float> twiddle (size_t k, size_t n)
    {
        const auto angle = (float) (-twoPi<double> * (double) k / (double) n);
        return { std::cos (angle), std::sin (angle) };
    }
} // namespace

void ComplexFft::fillTwiddles (std::complex<float>* table, size_t count, size_t n)
{
    for (size_t k = 0; k < count; ++k)
        table[k] = twiddle (k, n);
}

// M = 12 gives P = 4, L = 3 and six steps: the split, three cores, the twiddles and the radix-3
// pass. An odd part above 1 gives L + 3 steps.
void ComplexFft::plan (size_t M)
{
    P = 1;
    L = M;
    steps.clear();
    levels.clear();

    // Zero has to leave here, because halving it gives zero again and the loop below would not
    // end. P = 1 and L = 0 remain, so getSize() is 0, and with no steps forward() and inverse() do
    // nothing.
    if (M == 0)
    {
        coreTwiddles.clear();
        coreScratch.clear();
        scratch.clear();
        combiningTwiddles.clear();
        combiningRe.clear();
        combiningIm.clear();
        oddTwiddles.clear();
        oddScratch.clear();
        return;
    }

    while (L % 2 == 0)
    {
        P *= 2;
        L /= 2;
    }

    // The highest index a radix-4 pass needs is 3 (n / 4 - 1) P / n, which is below 3P / 4, so the
    // last quarter of the circle is not stored.
    coreTwiddles.assign (3 * P / 4, {});
    fillTwiddles (coreTwiddles.data(), coreTwiddles.size(), P);
    coreScratch.assign (2 * P + fft::splitGap, 0.0f);
    scratch.assign (2 * M, 0.0f);

    // Row 0 would be multiplied by 1 throughout, so the table starts at row 1; with L = 1 it is
    // empty.
    combiningTwiddles.assign ((L - 1) * P, {});
    combiningRe.assign (combiningTwiddles.size(), 0.0f);
    combiningIm.assign (combiningTwiddles.size(), 0.0f);

    for (size_t r = 1; r < L; ++r)
    {
        for (size_t m = 0; m < P; ++m)
        {
            const auto index = (r - 1) * P + m;
            combiningTwiddles[index] = twiddle (r * m, M);
            combiningRe[index] = combiningTwiddles[index].real();
            combiningIm[index] = combiningTwiddles[index].imag();
        }
    }

    oddTwiddles.clear();
    oddScratch.clear();

    // Core passes, deepest first: a size-2 stage when log2 P is odd, then radix-4 passes.
    if (P > 1)
    {
        size_t log2P = 0;
        while (((size_t) 1 << log2P) < P)
            ++log2P;

        // A lone factor of 2 is taken first, so that the last n is exactly P. P = 32 gives n = 2,
        // 8, 32 with strides 16, 4, 1; P = 16 gives n = 4, 16 with strides 4, 1.
        for (size_t n = (log2P % 2 == 1) ? 2 : 4; n <= P; n *= 4)
        {
            Level level;
            level.n = n;
            level.s = P / n;

            if (n >= 4 && level.s < fft::vectorStride)
            {
                const auto quarter = n / 4;
                const auto stride = P / n;
                level.packedTwiddles.resize (6 * quarter);
                auto* re = level.packedTwiddles.data();
                auto* im = re + 3 * quarter;

                for (size_t k = 1; k <= 3; ++k)
                {
                    for (size_t i = 0; i < quarter; ++i)
                    {
                        // The same values the pass would pick from the core table with gaps of k x
                        // stride, laid side by side so that a vector load can take several groups
                        // at once.
                        const auto t = coreTwiddles[k * i * stride];
                        re[(k - 1) * quarter + i] = t.real();
                        im[(k - 1) * quarter + i] = t.imag();
                    }
                }
            }

            levels.push_back (std::move (level));
        }
    }

    if (L == 1)
    {
        steps.push_back ({ 0, 0 });
        return;
    }

    // Kinds 10, 12 and 13 are the combining passes for 3, 5 and other odd radices. Less 8 they
    // give 2, 4 and 5, the split kinds, which runStep() treats alike.
    const int32_t radixKind = L == 3 ? 10 : (L == 5 ? 12 : 13);
    steps.push_back ({ radixKind - 8, 0 });
    steps.push_back ({ 6, 0 });

    // The offset r P selects row r both in scratch and in the output.
    for (size_t r = 1; r < L; ++r)
        steps.push_back ({ 7, r * P });

    steps.push_back ({ 8, 0 });
    steps.push_back ({ radixKind, 0 });

    if (radixKind == 13)
    {
        oddTwiddles.assign (L, {});
        fillTwiddles (oddTwiddles.data(), L, L);
        oddScratch.assign (2 * L, 0.0f);
    }
}

void ComplexFft::runForwardStep (int stepIndex, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    runStep (stepIndex, false, inRe, inIm, outRe, outIm);
}

void ComplexFft::runInverseStep (int stepIndex, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    runStep (stepIndex, true, inRe, inIm, outRe, outIm);
}

void ComplexFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    for (int i = 0; i < getNumSteps(); ++i)
        runStep (i, false, inRe, inIm, outRe, outIm);
}

void ComplexFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    for (int i = 0; i < getNumSteps(); ++i)
        runStep (i, true, inRe, inIm, outRe, outIm);
}

void ComplexFft::runStep (int stepIndex, bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (stepIndex < 0 || (size_t) stepIndex >= steps.size())
        return;

    const auto step = steps[(size_t) stepIndex];
    const auto M = P * L;

    switch (step.kind)
    {
        case 0:
            runCore (inverse, inRe, inIm, outRe, outIm);
            break;

        case 2:
        case 4:
        case 5:
            splitByRadix (inRe, inIm);
            break;

        case 6:
        case 7:
        {
            // These kinds ignore the caller's input: they read the row that the split step left in
            // scratch.
            const auto offset = (size_t) step.offset;
            runCore (inverse, scratch.data() + offset, scratch.data() + M + offset, outRe + offset, outIm + offset);
            break;
        }

        case 8:
            applyCombiningTwiddles (inverse, outRe, outIm);
            break;

        case 10:
            radix3Pass (inverse, outRe, outIm);
            break;

        case 12:
            radix5Pass (inverse, outRe, outIm);
            break;

        case 13:
            genericOddPass (inverse, outRe, outIm);
            break;

        default:
            break;
    }
}

void ComplexFft::runCore (bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    // There are no levels when P is 1, so without this copy the output would stay unwritten. A
    // one-point transform is its own value.
    if (P == 1)
    {
        outRe[0] = inRe[0];
        outIm[0] = inIm[0];
        return;
    }

    // Self-sorting: each level reads what the level below wrote, the top level writes the
    // output, and the levels alternate between the output and the core's scratch.
    const auto numLevels = levels.size();
    const float* srcRe = inRe;
    const float* srcIm = inIm;

    for (size_t d = 0; d < numLevels; ++d)
    {
        // Counted back from the top level, so that the last one lands in the output. Three levels
        // write output, scratch, output; two write scratch, output. A level thus does not read the
        // buffer it writes.
        const bool toOutput = ((numLevels - 1 - d) % 2) == 0;
        float* dstRe = toOutput ? outRe : coreScratch.data();
        float* dstIm = toOutput ? outIm : coreScratch.data() + P + fft::splitGap;
        runLevel (levels[d], inverse, srcRe, srcIm, dstRe, dstIm);
        srcRe = dstRe;
        srcIm = dstIm;
    }
}

void ComplexFft::runLevel (const Level& level, bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept
{
    if (level.n == 2)
    {
        fft::butterfly2 (level.s, inRe, inIm, outRe, outIm);
        return;
    }

    fft::radix4Pass (level.n, level.s, P / level.n, coreTwiddles.data(),
                     level.packedTwiddles.empty() ? nullptr : level.packedTwiddles.data(),
                     inverse, inRe, inIm, outRe, outIm);
}

void ComplexFft::splitByRadix (const float* inRe, const float* inIm) noexcept
{
    const auto M = P * L;
    fft::splitByRadix (L, P, inRe, scratch.data());
    fft::splitByRadix (L, P, inIm, scratch.data() + M);
}

void ComplexFft::applyCombiningTwiddles (bool inverse, float* outRe, float* outIm) const noexcept
{
    const auto count = (L - 1) * P;
    fft::multiplyByTwiddles (count, combiningRe.data(), combiningIm.data(), inverse, outRe + P, outIm + P);
}

void ComplexFft::radix3Pass (bool inverse, float* outRe, float* outIm) const noexcept
{
    fft::radix3Pass (P, inverse, outRe, outIm);
}

void ComplexFft::radix5Pass (bool inverse, float* outRe, float* outIm) const noexcept
{
    fft::radix5Pass (P, inverse, outRe, outIm);
}

// A plain DFT of L points down each of the P columns, costing L x L complex products per column.
// The column is copied out first because its results overwrite the values the later sums still
// need.
void ComplexFft::genericOddPass (bool inverse, float* outRe, float* outIm) noexcept
{
    float* valueRe = oddScratch.data();
    float* valueIm = valueRe + L;

    for (size_t m = 0; m < P; ++m)
    {
        for (size_t r = 0; r < L; ++r)
        {
            valueRe[r] = outRe[r * P + m];
            valueIm[r] = outIm[r * P + m];
        }

        for (size_t k = 0; k < L; ++k)
        {
            float sumRe = 0.0f, sumIm = 0.0f;

            for (size_t r = 0; r < L; ++r)
            {
                // The twiddles repeat after L, so the index wraps: with L = 7, k = 3 and r = 5 it
                // is 15 % 7 = 1.
                const auto w = oddTwiddles[(k * r) % L];
                const float wIm = inverse ? -w.imag() : w.imag();
                sumRe += valueRe[r] * w.real() - valueIm[r] * wIm;
                sumIm += valueRe[r] * wIm + valueIm[r] * w.real();
            }

            outRe[k * P + m] = sumRe;
            outIm[k * P + m] = sumIm;
        }
    }
}
} // namespace dravo
