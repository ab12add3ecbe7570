/*
 * Inner loops of a split-array FFT, along with the passes that turn interleaved data into split
 * arrays and back and those that fold a complex transform into a paired spectrum and unfold it. An
 * outer function asks on each call whether the AVX2/FMA path may be used. The radix-2 and radix-4
 * passes then run wholly in one version or the other; the remaining kernels let the vector version
 * do blocks of eight and return where it stopped, and the plain version finishes from there. Both
 * versions keep the same input and output layout, so the path can change between two calls of one
 * transform.
 */
#include "dsp/spectral/FftKernels.h"

#include <atomic>
#include <cstdint>

#if (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
 #define DRAVO_FFT_AVX 1
 // Lets the marked functions use AVX2 and FMA although the rest of the program may be built for
 // older processors. They must therefore be reached only behind useVectorPath(); on a processor
 // without these instructions they would fault.
 #define DRAVO_FFT_AVX_TARGET __attribute__ ((target ("avx2,fma")))
 #include <immintrin.h>
#else
 // With 0 the vector code is left out altogether and the plain versions do all the work.
 #define DRAVO_FFT_AVX 0
#endif

namespace dravo::fft
{
namespace
{
    constexpr float sin60 = 0.8660254f;
    // The cosine of 144 degrees is negative and is kept here with its sign turned, so the radix-5
    // formulas subtract it. The sine of 36 degrees also serves as the sine of 144.
    constexpr float cos72 = 0.309017f, minusCos144 = 0.809017f, sin72 = 0.95105654f, sin36 = 0.58778524f;

    // Relaxed access is enough, as no other data is published through this flag.
    std::atomic<bool> vectorPathAllowed { true };

    bool detectVectorPath() noexcept
    {
       #if DRAVO_FFT_AVX
        // Fills the processor data that the two queries below read, in case this runs before the
        // runtime has done so itself, as it can from a static constructor.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
       #else
        return false;
       #endif
    }

    // Both have to hold: allowing the vector path does not force it on a processor that lacks the
    // instructions.
    bool useVectorPath() noexcept
    {
        return vectorPathAllowed.load (std::memory_order_relaxed) && isVectorPathAvailable();
    }

    //==============================================================================
    // Plain versions

    template <bool inverse>
    void radix4Plain (size_t n, size_t s, size_t twiddleStride, const std::complex<float>* twiddles,
                      const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
    {
        // One pass joins groups of four transforms of length n / 4 into transforms of length n,
        // for s interleaved sequences at once. Input and output must be different arrays, because
        // a group is written to other places than it was read from.
        const size_t quarter = n / 4;

        for (size_t i = 0; i < quarter; ++i)
        {
            // Group i needs the twiddles of i, 2i and 3i. The table is made for the full length,
            // so twiddleStride = P / n turns them into those of length n.
            const auto t1 = twiddles[i * twiddleStride];
            const auto t2 = twiddles[2 * i * twiddleStride];
            const auto t3 = twiddles[3 * i * twiddleStride];
            const float w1r = t1.real(), w1i = inverse ? -t1.imag() : t1.imag();
            const float w2r = t2.real(), w2i = inverse ? -t2.imag() : t2.imag();
            const float w3r = t3.real(), w3i = inverse ? -t3.imag() : t3.imag();

            // The four members of a group lie next to each other in the input, s values apiece,
            // but n / 4 blocks apart in the output. With n = 8 and s = 4, group 1 reads from 16,
            // 20, 24 and 28 and writes to 4, 12, 20 and 28. This reordering in every pass is what
            // makes a bit-reversal step unnecessary.
            const float* x0r = inRe + 4 * s * i;
            const float* x0i = inIm + 4 * s * i;
            const float* x1r = x0r + s; const float* x1i = x0i + s;
            const float* x2r = x1r + s; const float* x2i = x1i + s;
            const float* x3r = x2r + s; const float* x3i = x2i + s;

            float* y0r = outRe + s * i;
            float* y0i = outIm + s * i;
            float* y1r = y0r + s * quarter; float* y1i = y0i + s * quarter;
            float* y2r = y1r + s * quarter; float* y2i = y1i + s * quarter;
            float* y3r = y2r + s * quarter; float* y3i = y2i + s * quarter;

            for (size_t j = 0; j < s; ++j)
            {
                const float a0r = x0r[j], a0i = x0i[j];
                const float a1r = x1r[j] * w1r - x1i[j] * w1i, a1i = x1r[j] * w1i + x1i[j] * w1r;
                const float a2r = x2r[j] * w2r - x2i[j] * w2i, a2i = x2r[j] * w2i + x2i[j] * w2r;
                const float a3r = x3r[j] * w3r - x3i[j] * w3i, a3i = x3r[j] * w3i + x3i[j] * w3r;

                // Sums and differences of members 0 and 2 and of members 1 and 3 give all four
                // outputs without a further multiplication.
                const float s02r = a0r + a2r, s02i = a0i + a2i, d02r = a0r - a2r, d02i = a0i - a2i;
                const float s13r = a1r + a3r, s13i = a1i + a3i, d13r = a1r - a3r, d13i = a1i - a3i;

                y0r[j] = s02r + s13r;  y0i[j] = s02i + s13i;
                y2r[j] = s02r - s13r;  y2i[j] = s02i - s13i;

                // Outputs 1 and 3 need d13 times -i or +i, which is a swap of real and imaginary
                // part with one sign turned. The direction decides which of the two outputs gets
                // which.
                if constexpr (! inverse)
                {
                    y1r[j] = d02r + d13i;  y1i[j] = d02i - d13r;
                    y3r[j] = d02r - d13i;  y3i[j] = d02i + d13r;
                }
                else
                {
                    y1r[j] = d02r - d13i;  y1i[j] = d02i + d13r;
                    y3r[j] = d02r + d13i;  y3i[j] = d02i - d13r;
                }
            }
        }
    }

    // Works in place on [begin, count), begin being the index where a vector version stopped; it
    // does nothing when the two are equal.
    void multiplyPlain (size_t begin, size_t count, const float* wRe, const float* wIm, bool inverse, float* re, float* im) noexcept
    {
        // The inverse uses the conjugate twiddles, so one table serves both directions.
        const float sign = inverse ? -1.0f : 1.0f;

        for (size_t i = begin; i < count; ++i)
        {
            const float wr = wRe[i], wi = sign * wIm[i];
            // Both old parts are held first, since the new real part overwrites a value the
            // imaginary part still needs.
            const float xr = re[i], xi = im[i];
            re[i] = xr * wr - xi * wi;
            im[i] = xr * wi + xi * wr;
        }
    }

    // In place over three rows of P values: column m takes one value from each row and puts the
    // three results back in the same places.
    void radix3Plain (size_t begin, size_t P, bool inverse, float* re, float* im) noexcept
    {
        // Turning the sign of the sine is all that separates the inverse from the forward pass.
        const float k = inverse ? -sin60 : sin60;

        for (size_t m = begin; m < P; ++m)
        {
            const float ar = re[m], ai = im[m];
            const float br = re[P + m], bi = im[P + m];
            const float cr = re[2 * P + m], ci = im[2 * P + m];
            const float sr = br + cr, si = bi + ci;
            const float dr = (br - cr) * k, di = (bi - ci) * k;
            // Both twiddle cosines are -1/2, so rows 1 and 2 share this part and differ only in
            // the sign of the sine part.
            const float tr = ar - 0.5f * sr, ti = ai - 0.5f * si;

            re[m] = ar + sr;          im[m] = ai + si;
            re[P + m] = tr + di;      im[P + m] = ti - dr;
            re[2 * P + m] = tr - di;  im[2 * P + m] = ti + dr;
        }
    }

    // In place over five rows of P values, with the same column scheme and sign rule as the
    // radix-3 pass.
    void radix5Plain (size_t begin, size_t P, bool inverse, float* re, float* im) noexcept
    {
        const float k1 = inverse ? -sin72 : sin72;
        const float k2 = inverse ? -sin36 : sin36;

        for (size_t m = begin; m < P; ++m)
        {
            const float x0r = re[m], x0i = im[m];
            const float x1r = re[P + m], x1i = im[P + m];
            const float x2r = re[2 * P + m], x2i = im[2 * P + m];
            const float x3r = re[3 * P + m], x3i = im[3 * P + m];
            const float x4r = re[4 * P + m], x4i = im[4 * P + m];

            // Members 1 and 4, and 2 and 3, have conjugate twiddles. Their sums therefore meet
            // only cosines and their differences only sines, which halves the multiplications.
            const float s14r = x1r + x4r, s14i = x1i + x4i, d14r = x1r - x4r, d14i = x1i - x4i;
            const float s23r = x2r + x3r, s23i = x2i + x3i, d23r = x2r - x3r, d23i = x2i - x3i;

            // For output 2 the angles double: 72 becomes 144 degrees, and 144 becomes 288, whose
            // cosine is that of 72. Hence the two cosines change places between a1 and a2.
            const float a1r = x0r + cos72 * s14r - minusCos144 * s23r;
            const float a1i = x0i + cos72 * s14i - minusCos144 * s23i;
            const float a2r = x0r - minusCos144 * s14r + cos72 * s23r;
            const float a2i = x0i - minusCos144 * s14i + cos72 * s23i;
            const float b1r = k1 * d14r + k2 * d23r, b1i = k1 * d14i + k2 * d23i;
            // The sine of 288 degrees is minus that of 72, which is where the minus before k1
            // comes from.
            const float b2r = k2 * d14r - k1 * d23r, b2i = k2 * d14i - k1 * d23i;

            re[m] = x0r + s14r + s23r;  im[m] = x0i + s14i + s23i;
            // Outputs 1 and 4 share a1 and b1, and outputs 2 and 3 share a2 and b2, with the sine
            // part added in one and taken away in the other.
            re[P + m] = a1r + b1i;      im[P + m] = a1i - b1r;
            re[4 * P + m] = a1r - b1i;  im[4 * P + m] = a1i + b1r;
            re[2 * P + m] = a2r + b2i;  im[2 * P + m] = a2i - b2r;
            re[3 * P + m] = a2r - b2i;  im[3 * P + m] = a2i + b2r;
        }
    }

    // Handles the bins in pairs (k, pairSum - k), since both results of a pair need both inputs.
    // The range includes kLast.
    void postPassPlain (size_t pairSum, size_t kBegin, size_t kLast, const float* zRe, const float* zIm,
                        const float* wRe, const float* wIm, float* Y) noexcept
    {
        for (size_t k = kBegin; k <= kLast; ++k)
        {
            const size_t c = pairSum - k;
            // fe is the half of z[k] that equals its own conjugate mirror, d the half that equals
            // minus it, so fe + d is z[k] again. Only d is turned by the weight.
            const float feRe = 0.5f * (zRe[k] + zRe[c]), feIm = 0.5f * (zIm[k] - zIm[c]);
            const float dRe = 0.5f * (zRe[k] - zRe[c]), dIm = 0.5f * (zIm[k] + zIm[c]);
            const float tRe = wRe[k] * dRe - wIm[k] * dIm;
            const float tIm = wRe[k] * dIm + wIm[k] * dRe;
            Y[2 * k] = feRe + tRe;
            Y[2 * k + 1] = feIm + tIm;
            // The partner bin is the conjugate of fe - t, hence the minus before its imaginary
            // part. Where k equals c, these two writes replace the two above.
            Y[2 * c] = feRe - tRe;
            Y[2 * c + 1] = -(feIm - tIm);
        }
    }

    // Undoes postPassPlain() for weights of magnitude 1, apart from a factor of 2, as the halving
    // is left out here.
    void prePassPlain (size_t pairSum, size_t kBegin, size_t kLast, const float* Y,
                       const float* wRe, const float* wIm, float* zRe, float* zIm) noexcept
    {
        for (size_t k = kBegin; k <= kLast; ++k)
        {
            const size_t c = pairSum - k;
            const float ykRe = Y[2 * k], ykIm = Y[2 * k + 1], ycRe = Y[2 * c], ycIm = Y[2 * c + 1];
            // From Y[k] = fe + t and Y[c] = conj (fe - t), these sums give 2 fe and the
            // differences below give 2 t.
            const float sRe = ykRe + ycRe, sIm = ykIm - ycIm;
            const float dRe = ykRe - ycRe, dIm = ykIm + ycIm;
            // Multiplies by the conjugate weight, which takes back the turn the post pass made.
            const float tRe = wRe[k] * dRe + wIm[k] * dIm;
            const float tIm = wRe[k] * dIm - wIm[k] * dRe;
            zRe[k] = sRe + tRe;
            zIm[k] = sIm + tIm;
            zRe[c] = sRe - tRe;
            zIm[c] = -(sIm - tIm);
        }
    }

    void deinterleavePlain (size_t begin, size_t count, const float* x, const float* wRe, const float* wIm, float* re, float* im) noexcept
    {
        // A null wRe stands for no weighting at all; wIm is not looked at then. If wRe is given,
        // wIm has to be given too.
        if (wRe == nullptr)
        {
            for (size_t m = begin; m < count; ++m)
            {
                re[m] = x[2 * m];
                im[m] = x[2 * m + 1];
            }

            return;
        }

        for (size_t m = begin; m < count; ++m)
        {
            const float xr = x[2 * m], xi = x[2 * m + 1];
            re[m] = xr * wRe[m] - xi * wIm[m];
            im[m] = xr * wIm[m] + xi * wRe[m];
        }
    }

    void interleavePlain (size_t begin, size_t count, const float* re, const float* im, const float* wRe, const float* wIm,
                          float scale, float* x) noexcept
    {
        if (wRe == nullptr)
        {
            for (size_t m = begin; m < count; ++m)
            {
                x[2 * m] = re[m] * scale;
                x[2 * m + 1] = im[m] * scale;
            }

            return;
        }

        for (size_t m = begin; m < count; ++m)
        {
            const float ar = re[m], ai = im[m];
            // The product with the conjugate weight, so for weights of magnitude 1 and a scale of
            // 1 this restores what deinterleavePlain() was given.
            x[2 * m] = (ar * wRe[m] + ai * wIm[m]) * scale;
            x[2 * m + 1] = (ai * wRe[m] - ar * wIm[m]) * scale;
        }
    }

   #if DRAVO_FFT_AVX
    //==============================================================================
    // AVX2/FMA versions

    struct V4
    {
        // The four complex outputs of a butterfly, eight lanes each, with real and imaginary parts
        // apart.
        __m256 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    };

    template <bool inverse>
    DRAVO_FFT_AVX_TARGET inline V4 butterfly4 (__m256 x0r, __m256 x0i, __m256 x1r, __m256 x1i,
                                               __m256 x2r, __m256 x2i, __m256 x3r, __m256 x3i,
                                               __m256 w1r, __m256 w1i, __m256 w2r, __m256 w2i,
                                               __m256 w3r, __m256 w3i) noexcept
    {
        // A fused multiply-add rounds once where a separate product and sum round twice, so the
        // last bits may differ from those of the plain version.
        const __m256 a1r = _mm256_fmsub_ps (x1r, w1r, _mm256_mul_ps (x1i, w1i));
        const __m256 a1i = _mm256_fmadd_ps (x1r, w1i, _mm256_mul_ps (x1i, w1r));
        const __m256 a2r = _mm256_fmsub_ps (x2r, w2r, _mm256_mul_ps (x2i, w2i));
        const __m256 a2i = _mm256_fmadd_ps (x2r, w2i, _mm256_mul_ps (x2i, w2r));
        const __m256 a3r = _mm256_fmsub_ps (x3r, w3r, _mm256_mul_ps (x3i, w3i));
        const __m256 a3i = _mm256_fmadd_ps (x3r, w3i, _mm256_mul_ps (x3i, w3r));

        const __m256 s02r = _mm256_add_ps (x0r, a2r), s02i = _mm256_add_ps (x0i, a2i);
        const __m256 d02r = _mm256_sub_ps (x0r, a2r), d02i = _mm256_sub_ps (x0i, a2i);
        const __m256 s13r = _mm256_add_ps (a1r, a3r), s13i = _mm256_add_ps (a1i, a3i);
        const __m256 d13r = _mm256_sub_ps (a1r, a3r), d13i = _mm256_sub_ps (a1i, a3i);

        V4 v;
        v.y0r = _mm256_add_ps (s02r, s13r);  v.y0i = _mm256_add_ps (s02i, s13i);
        v.y2r = _mm256_sub_ps (s02r, s13r);  v.y2i = _mm256_sub_ps (s02i, s13i);

        if constexpr (! inverse)
        {
            v.y1r = _mm256_add_ps (d02r, d13i);  v.y1i = _mm256_sub_ps (d02i, d13r);
            v.y3r = _mm256_sub_ps (d02r, d13i);  v.y3i = _mm256_add_ps (d02i, d13r);
        }
        else
        {
            v.y1r = _mm256_sub_ps (d02r, d13i);  v.y1i = _mm256_add_ps (d02i, d13r);
            v.y3r = _mm256_add_ps (d02r, d13i);  v.y3i = _mm256_sub_ps (d02i, d13r);
        }

        return v;
    }

    DRAVO_FFT_AVX_TARGET inline __m256 conjugateIf (bool inverse, __m256 im) noexcept
    {
        // Flipping the sign bit negates all eight lanes, zeros included, without any arithmetic.
        return inverse ? _mm256_xor_ps (im, _mm256_set1_ps (-0.0f)) : im;
    }

    // stride at least 8: vectorised along the stride with broadcast twiddles
    template <bool inverse>
    DRAVO_FFT_AVX_TARGET void radix4LongStride (size_t n, size_t s, size_t twiddleStride, const std::complex<float>* twiddles,
                                                const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
    {
        const size_t quarter = n / 4;

        for (size_t i = 0; i < quarter; ++i)
        {
            const auto t1 = twiddles[i * twiddleStride];
            const auto t2 = twiddles[2 * i * twiddleStride];
            const auto t3 = twiddles[3 * i * twiddleStride];
            const __m256 w1r = _mm256_set1_ps (t1.real()), w1i = _mm256_set1_ps (inverse ? -t1.imag() : t1.imag());
            const __m256 w2r = _mm256_set1_ps (t2.real()), w2i = _mm256_set1_ps (inverse ? -t2.imag() : t2.imag());
            const __m256 w3r = _mm256_set1_ps (t3.real()), w3i = _mm256_set1_ps (inverse ? -t3.imag() : t3.imag());

            const float* x0r = inRe + 4 * s * i;
            const float* x0i = inIm + 4 * s * i;
            float* y0r = outRe + s * i;
            float* y0i = outIm + s * i;
            const size_t sq = s * quarter;

            // There is no loop for leftovers: s has to be a multiple of 8, otherwise the last
            // block would run past the group. radix4Pass() checks this before it comes here.
            for (size_t j = 0; j < s; j += 8)
            {
                const V4 v = butterfly4<inverse> (_mm256_loadu_ps (x0r + j), _mm256_loadu_ps (x0i + j),
                                                  _mm256_loadu_ps (x0r + s + j), _mm256_loadu_ps (x0i + s + j),
                                                  _mm256_loadu_ps (x0r + 2 * s + j), _mm256_loadu_ps (x0i + 2 * s + j),
                                                  _mm256_loadu_ps (x0r + 3 * s + j), _mm256_loadu_ps (x0i + 3 * s + j),
                                                  w1r, w1i, w2r, w2i, w3r, w3i);
                _mm256_storeu_ps (y0r + j, v.y0r);           _mm256_storeu_ps (y0i + j, v.y0i);
                _mm256_storeu_ps (y0r + sq + j, v.y1r);      _mm256_storeu_ps (y0i + sq + j, v.y1i);
                _mm256_storeu_ps (y0r + 2 * sq + j, v.y2r);  _mm256_storeu_ps (y0i + 2 * sq + j, v.y2i);
                _mm256_storeu_ps (y0r + 3 * sq + j, v.y3r);  _mm256_storeu_ps (y0i + 3 * sq + j, v.y3i);
            }
        }
    }

    DRAVO_FFT_AVX_TARGET inline __m256 loadTwoHalves (const float* low, const float* high) noexcept
    {
        // The cast leaves the upper half undefined, and the insert then fills it.
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (low)), _mm_loadu_ps (high), 1);
    }

    DRAVO_FFT_AVX_TARGET inline __m256 pair (const float* p, size_t i) noexcept
    {
        // Puts p[i] into the low four lanes and p[i + 1] into the high four, matching the two
        // groups that share a vector.
        return _mm256_insertf128_ps (_mm256_set1_ps (p[i]), _mm_set1_ps (p[i + 1]), 1);
    }

    // stride 4: two groups per vector, each half holding the four elements of one group
    template <bool inverse>
    DRAVO_FFT_AVX_TARGET void radix4Stride4 (size_t quarter, const float* packed,
                                             const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
    {
        // The packed table holds the real parts for twiddles 1, 2 and 3 and then the imaginary
        // parts, n / 4 values each, in the order plan() wrote them.
        const float* p1r = packed;
        const float* p2r = packed + quarter;
        const float* p3r = packed + 2 * quarter;
        const float* p1i = packed + 3 * quarter;
        const float* p2i = packed + 4 * quarter;
        const float* p3i = packed + 5 * quarter;

        // Takes groups i and i + 1 together, so the number of groups must be even.
        for (size_t i = 0; i < quarter; i += 2)
        {
            // A group spans 4 members x 4 values = 16 inputs, so group i + 1 starts 16 further on;
            // that is the second address of every load.
            const size_t base = 16 * i;
            const V4 v = butterfly4<inverse> (loadTwoHalves (inRe + base, inRe + base + 16), loadTwoHalves (inIm + base, inIm + base + 16),
                                              loadTwoHalves (inRe + base + 4, inRe + base + 20), loadTwoHalves (inIm + base + 4, inIm + base + 20),
                                              loadTwoHalves (inRe + base + 8, inRe + base + 24), loadTwoHalves (inIm + base + 8, inIm + base + 24),
                                              loadTwoHalves (inRe + base + 12, inRe + base + 28), loadTwoHalves (inIm + base + 12, inIm + base + 28),
                                              pair (p1r, i), conjugateIf (inverse, pair (p1i, i)),
                                              pair (p2r, i), conjugateIf (inverse, pair (p2i, i)),
                                              pair (p3r, i), conjugateIf (inverse, pair (p3i, i)));
            // In the output the two groups are neighbours, four values each, so one vector store
            // writes both. The four outputs lie 4 x quarter apart.
            const size_t o = 4 * i;
            const size_t q = 4 * quarter;
            _mm256_storeu_ps (outRe + o, v.y0r);          _mm256_storeu_ps (outIm + o, v.y0i);
            _mm256_storeu_ps (outRe + o + q, v.y1r);      _mm256_storeu_ps (outIm + o + q, v.y1i);
            _mm256_storeu_ps (outRe + o + 2 * q, v.y2r);  _mm256_storeu_ps (outIm + o + 2 * q, v.y2i);
            _mm256_storeu_ps (outRe + o + 3 * q, v.y3r);  _mm256_storeu_ps (outIm + o + 3 * q, v.y3i);
        }
    }

    // Loads p[0 .. 32) = eight groups of four and returns the four members as vectors over
    // the groups (in-lane 4x4 transposes, groups 0..3 in the low half, 4..7 in the high half).
    DRAVO_FFT_AVX_TARGET inline void loadTransposed (const float* p, __m256& x0, __m256& x1, __m256& x2, __m256& x3) noexcept
    {
        // Each vector pairs group g with group g + 4, because the unpacks and shuffles below work
        // inside a half and cannot cross over.
        const __m256 r0 = loadTwoHalves (p, p + 16);
        const __m256 r1 = loadTwoHalves (p + 4, p + 20);
        const __m256 r2 = loadTwoHalves (p + 8, p + 24);
        const __m256 r3 = loadTwoHalves (p + 12, p + 28);
        // In the low half t0 becomes p0, p4, p1, p5 and t1 becomes p8, p12, p9, p13. The first
        // shuffle then joins their lower pairs into x0 = p0, p4, p8, p12.
        const __m256 t0 = _mm256_unpacklo_ps (r0, r1);
        const __m256 t1 = _mm256_unpacklo_ps (r2, r3);
        const __m256 t2 = _mm256_unpackhi_ps (r0, r1);
        const __m256 t3 = _mm256_unpackhi_ps (r2, r3);
        x0 = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
        x1 = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
        x2 = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
        x3 = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
    }

    // stride 1: vectorised along the groups, eight at a time
    template <bool inverse>
    DRAVO_FFT_AVX_TARGET void radix4Stride1 (size_t quarter, const float* packed,
                                             const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
    {
        const float* p1r = packed;
        const float* p2r = packed + quarter;
        const float* p3r = packed + 2 * quarter;
        const float* p1i = packed + 3 * quarter;
        const float* p2i = packed + 4 * quarter;
        const float* p3i = packed + 5 * quarter;

        // Eight groups of one value per member go through together, so the number of groups must
        // be a multiple of 8.
        for (size_t i = 0; i < quarter; i += 8)
        {
            __m256 x0r, x1r, x2r, x3r, x0i, x1i, x2i, x3i;
            // The members of a group are direct neighbours at this stride. They have to be
            // transposed before a vector can hold the same member of eight groups.
            loadTransposed (inRe + 4 * i, x0r, x1r, x2r, x3r);
            loadTransposed (inIm + 4 * i, x0i, x1i, x2i, x3i);

            const V4 v = butterfly4<inverse> (x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i,
                                              _mm256_loadu_ps (p1r + i), conjugateIf (inverse, _mm256_loadu_ps (p1i + i)),
                                              _mm256_loadu_ps (p2r + i), conjugateIf (inverse, _mm256_loadu_ps (p2i + i)),
                                              _mm256_loadu_ps (p3r + i), conjugateIf (inverse, _mm256_loadu_ps (p3i + i)));
            // No transpose is needed on the way out: output m of group i belongs at m x quarter +
            // i, so eight groups already fill eight neighbouring places.
            _mm256_storeu_ps (outRe + i, v.y0r);                _mm256_storeu_ps (outIm + i, v.y0i);
            _mm256_storeu_ps (outRe + quarter + i, v.y1r);      _mm256_storeu_ps (outIm + quarter + i, v.y1i);
            _mm256_storeu_ps (outRe + 2 * quarter + i, v.y2r);  _mm256_storeu_ps (outIm + 2 * quarter + i, v.y2i);
            _mm256_storeu_ps (outRe + 3 * quarter + i, v.y3r);  _mm256_storeu_ps (outIm + 3 * quarter + i, v.y3i);
        }
    }

    // Expects s to be a multiple of 8, as it has no loop for leftovers; butterfly2() makes sure of
    // that.
    DRAVO_FFT_AVX_TARGET void butterfly2Avx (size_t s, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
    {
        for (size_t j = 0; j < s; j += 8)
        {
            const __m256 ar = _mm256_loadu_ps (inRe + j), ai = _mm256_loadu_ps (inIm + j);
            const __m256 br = _mm256_loadu_ps (inRe + s + j), bi = _mm256_loadu_ps (inIm + s + j);
            _mm256_storeu_ps (outRe + j, _mm256_add_ps (ar, br));
            _mm256_storeu_ps (outIm + j, _mm256_add_ps (ai, bi));
            _mm256_storeu_ps (outRe + s + j, _mm256_sub_ps (ar, br));
            _mm256_storeu_ps (outIm + s + j, _mm256_sub_ps (ai, bi));
        }
    }

    DRAVO_FFT_AVX_TARGET size_t multiplyAvx (size_t count, const float* wRe, const float* wIm, bool inverse, float* re, float* im) noexcept
    {
        size_t i = 0;

        // Written as i + 8 <= count so that a count below 8 gives no block at all; count - 8 would
        // wrap round, being unsigned.
        for (; i + 8 <= count; i += 8)
        {
            const __m256 wr = _mm256_loadu_ps (wRe + i);
            const __m256 wi = conjugateIf (inverse, _mm256_loadu_ps (wIm + i));
            const __m256 xr = _mm256_loadu_ps (re + i), xi = _mm256_loadu_ps (im + i);
            // Storing the real part at once is fine, because xr and xi were loaded before it.
            _mm256_storeu_ps (re + i, _mm256_fmsub_ps (xr, wr, _mm256_mul_ps (xi, wi)));
            _mm256_storeu_ps (im + i, _mm256_fmadd_ps (xr, wi, _mm256_mul_ps (xi, wr)));
        }

        return i;
    }

    // The arithmetic of radix3Plain() on eight columns at a time. The return value is the first
    // column not done, a multiple of 8.
    DRAVO_FFT_AVX_TARGET size_t radix3Avx (size_t P, bool inverse, float* re, float* im) noexcept
    {
        const __m256 k = _mm256_set1_ps (inverse ? -sin60 : sin60);
        const __m256 half = _mm256_set1_ps (0.5f);
        size_t m = 0;

        for (; m + 8 <= P; m += 8)
        {
            const __m256 ar = _mm256_loadu_ps (re + m), ai = _mm256_loadu_ps (im + m);
            const __m256 br = _mm256_loadu_ps (re + P + m), bi = _mm256_loadu_ps (im + P + m);
            const __m256 cr = _mm256_loadu_ps (re + 2 * P + m), ci = _mm256_loadu_ps (im + 2 * P + m);
            const __m256 sr = _mm256_add_ps (br, cr), si = _mm256_add_ps (bi, ci);
            const __m256 dr = _mm256_mul_ps (_mm256_sub_ps (br, cr), k), di = _mm256_mul_ps (_mm256_sub_ps (bi, ci), k);
            // fnmadd gives ar - half x sr in one rounding.
            const __m256 tr = _mm256_fnmadd_ps (half, sr, ar), ti = _mm256_fnmadd_ps (half, si, ai);

            _mm256_storeu_ps (re + m, _mm256_add_ps (ar, sr));
            _mm256_storeu_ps (im + m, _mm256_add_ps (ai, si));
            _mm256_storeu_ps (re + P + m, _mm256_add_ps (tr, di));
            _mm256_storeu_ps (im + P + m, _mm256_sub_ps (ti, dr));
            _mm256_storeu_ps (re + 2 * P + m, _mm256_sub_ps (tr, di));
            _mm256_storeu_ps (im + 2 * P + m, _mm256_add_ps (ti, dr));
        }

        return m;
    }

    // The arithmetic of radix5Plain() on eight columns at a time; the caller finishes from the
    // returned column.
    DRAVO_FFT_AVX_TARGET size_t radix5Avx (size_t P, bool inverse, float* re, float* im) noexcept
    {
        const __m256 k1 = _mm256_set1_ps (inverse ? -sin72 : sin72);
        const __m256 k2 = _mm256_set1_ps (inverse ? -sin36 : sin36);
        const __m256 c1 = _mm256_set1_ps (cos72), c2 = _mm256_set1_ps (minusCos144);
        size_t m = 0;

        for (; m + 8 <= P; m += 8)
        {
            const __m256 x0r = _mm256_loadu_ps (re + m), x0i = _mm256_loadu_ps (im + m);
            const __m256 x1r = _mm256_loadu_ps (re + P + m), x1i = _mm256_loadu_ps (im + P + m);
            const __m256 x2r = _mm256_loadu_ps (re + 2 * P + m), x2i = _mm256_loadu_ps (im + 2 * P + m);
            const __m256 x3r = _mm256_loadu_ps (re + 3 * P + m), x3i = _mm256_loadu_ps (im + 3 * P + m);
            const __m256 x4r = _mm256_loadu_ps (re + 4 * P + m), x4i = _mm256_loadu_ps (im + 4 * P + m);

            const __m256 s14r = _mm256_add_ps (x1r, x4r), s14i = _mm256_add_ps (x1i, x4i);
            const __m256 d14r = _mm256_sub_ps (x1r, x4r), d14i = _mm256_sub_ps (x1i, x4i);
            const __m256 s23r = _mm256_add_ps (x2r, x3r), s23i = _mm256_add_ps (x2i, x3i);
            const __m256 d23r = _mm256_sub_ps (x2r, x3r), d23i = _mm256_sub_ps (x2i, x3i);

            // The inner operation adds the cosine of 72 term and the outer one subtracts the 144
            // term, whose constant is stored positive.
            const __m256 a1r = _mm256_fnmadd_ps (c2, s23r, _mm256_fmadd_ps (c1, s14r, x0r));
            const __m256 a1i = _mm256_fnmadd_ps (c2, s23i, _mm256_fmadd_ps (c1, s14i, x0i));
            const __m256 a2r = _mm256_fmadd_ps (c1, s23r, _mm256_fnmadd_ps (c2, s14r, x0r));
            const __m256 a2i = _mm256_fmadd_ps (c1, s23i, _mm256_fnmadd_ps (c2, s14i, x0i));
            const __m256 b1r = _mm256_fmadd_ps (k1, d14r, _mm256_mul_ps (k2, d23r));
            const __m256 b1i = _mm256_fmadd_ps (k1, d14i, _mm256_mul_ps (k2, d23i));
            const __m256 b2r = _mm256_fmsub_ps (k2, d14r, _mm256_mul_ps (k1, d23r));
            const __m256 b2i = _mm256_fmsub_ps (k2, d14i, _mm256_mul_ps (k1, d23i));

            _mm256_storeu_ps (re + m, _mm256_add_ps (_mm256_add_ps (x0r, s14r), s23r));
            _mm256_storeu_ps (im + m, _mm256_add_ps (_mm256_add_ps (x0i, s14i), s23i));
            _mm256_storeu_ps (re + P + m, _mm256_add_ps (a1r, b1i));
            _mm256_storeu_ps (im + P + m, _mm256_sub_ps (a1i, b1r));
            _mm256_storeu_ps (re + 4 * P + m, _mm256_sub_ps (a1r, b1i));
            _mm256_storeu_ps (im + 4 * P + m, _mm256_add_ps (a1i, b1r));
            _mm256_storeu_ps (re + 2 * P + m, _mm256_add_ps (a2r, b2i));
            _mm256_storeu_ps (im + 2 * P + m, _mm256_sub_ps (a2i, b2r));
            _mm256_storeu_ps (re + 3 * P + m, _mm256_sub_ps (a2r, b2i));
            _mm256_storeu_ps (im + 3 * P + m, _mm256_add_ps (a2i, b2r));
        }

        return m;
    }

    // Split by an odd radix L (3 or 5) eight groups at a time: out[r P + m] = in[L m + r].
    // Within 8 L consecutive inputs, the eight values of one r sit in distinct lanes of the
    // L vectors (L is odd), so L - 1 blends and one permute gather them.
    template <size_t L>
    struct SplitTables
    {
        // perm[r][m] is the lane in which value m of row r arrives, and mask[r][q] marks the lanes
        // that row r takes from input vector q.
        int32_t perm[L][8] {};
        int32_t mask[L][L][8] {};
    };

    template <size_t L>
    constexpr SplitTables<L> makeSplitTables()
    {
        SplitTables<L> t;

        for (size_t r = 0; r < L; ++r)
        {
            for (size_t m = 0; m < 8; ++m)
            {
                // For L = 3 and r = 1 the indices are 1, 4, 7, 10, 13, 16, 19, 22. They lie in
                // lanes 1, 4, 7, 2, 5, 0, 3, 6, each used once, so a single vector can collect
                // them all.
                const size_t index = L * m + r;
                t.perm[r][m] = (int32_t) (index % 8);
                // All bits set, because the blend looks at the sign bit of a lane.
                t.mask[r][index / 8][index % 8] = -1;
            }
        }

        return t;
    }

    template <size_t L>
    DRAVO_FFT_AVX_TARGET size_t splitAvx (size_t P, const float* in, float* out) noexcept
    {
        // Worked out by the compiler once per radix, so no table is built while audio code runs
        // the split.
        static constexpr SplitTables<L> tables = makeSplitTables<L>();
        size_t m = 0;

        // A block reads 8 L inputs and writes eight values to each of the L rows.
        for (; m + 8 <= P; m += 8)
        {
            __m256 v[L];

            for (size_t q = 0; q < L; ++q)
                v[q] = _mm256_loadu_ps (in + L * m + 8 * q);

            for (size_t r = 0; r < L; ++r)
            {
                // Lanes that belong to vector 0 are right from the start, so the blends begin with
                // vector 1.
                __m256 t = v[0];

                for (size_t q = 1; q < L; ++q)
                    t = _mm256_blendv_ps (t, v[q], _mm256_castsi256_ps (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (tables.mask[r][q]))));

                const __m256i perm = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (tables.perm[r]));
                // The blended lanes are still in the order of the input vectors; the permute puts
                // value m into lane m.
                _mm256_storeu_ps (out + r * P + m, _mm256_permutevar8x32_ps (t, perm));
            }
        }

        return m;
    }

    DRAVO_FFT_AVX_TARGET inline __m256 reverse8 (__m256 v) noexcept
    {
        // Lane order is turned because the partner index pairSum - k falls while k rises.
        return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    }

    // p[0 .. 16) interleaved pairs into 8 real parts and 8 imaginary parts
    DRAVO_FFT_AVX_TARGET inline void loadPairs (const float* p, __m256& re, __m256& im) noexcept
    {
        const __m256 a = _mm256_loadu_ps (p), b = _mm256_loadu_ps (p + 8);
        // The shuffle works inside halves and leaves pairs of values in the order 0, 2, 1, 3. The
        // 64-bit permute swaps the middle two, which gives the real parts in rising order.
        re = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0))), 0xd8));
        im = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1))), 0xd8));
    }

    DRAVO_FFT_AVX_TARGET inline void storePairs (float* p, __m256 re, __m256 im) noexcept
    {
        // The unpacks give pairs 0, 1, 4, 5 and pairs 2, 3, 6, 7. The two permutes then join the
        // low halves into pairs 0 to 3 and the high halves into 4 to 7.
        const __m256 lo = _mm256_unpacklo_ps (re, im), hi = _mm256_unpackhi_ps (re, im);
        _mm256_storeu_ps (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    // blocks of 8 pairs (k, pairSum - k) while the two ranges stay apart; returns the next k
    DRAVO_FFT_AVX_TARGET size_t postPassAvx (size_t pairSum, size_t k, const float* zRe, const float* zIm,
                                             const float* wRe, const float* wIm, float* Y) noexcept
    {
        const __m256 half = _mm256_set1_ps (0.5f);

        // The block k .. k + 7 must end before its mirror begins. With pairSum = 32 and k = 1 it
        // does 1 to 8 against 24 to 31; at k = 9 the test 32 < 32 fails, and the plain loop gets 9
        // onwards.
        for (; 2 * (k + 7) < pairSum; k += 8)
        {
            // The lowest partner index of the block, belonging to k + 7. Loading from here and
            // reversing lines each partner up with its k.
            const size_t c0 = pairSum - k - 7;
            const __m256 zkr = _mm256_loadu_ps (zRe + k), zki = _mm256_loadu_ps (zIm + k);
            const __m256 zcr = reverse8 (_mm256_loadu_ps (zRe + c0)), zci = reverse8 (_mm256_loadu_ps (zIm + c0));
            const __m256 wr = _mm256_loadu_ps (wRe + k), wi = _mm256_loadu_ps (wIm + k);

            const __m256 feRe = _mm256_mul_ps (half, _mm256_add_ps (zkr, zcr));
            const __m256 feIm = _mm256_mul_ps (half, _mm256_sub_ps (zki, zci));
            const __m256 dRe = _mm256_mul_ps (half, _mm256_sub_ps (zkr, zcr));
            const __m256 dIm = _mm256_mul_ps (half, _mm256_add_ps (zki, zci));
            const __m256 tRe = _mm256_fmsub_ps (wr, dRe, _mm256_mul_ps (wi, dIm));
            const __m256 tIm = _mm256_fmadd_ps (wr, dIm, _mm256_mul_ps (wi, dRe));

            storePairs (Y + 2 * k, _mm256_add_ps (feRe, tRe), _mm256_add_ps (feIm, tIm));
            // Reversed again before storing, as the partners go back in rising order. tIm - feIm
            // is the conjugate's -(feIm - tIm) without a separate negation.
            storePairs (Y + 2 * c0, reverse8 (_mm256_sub_ps (feRe, tRe)), reverse8 (_mm256_sub_ps (tIm, feIm)));
        }

        return k;
    }

    DRAVO_FFT_AVX_TARGET size_t prePassAvx (size_t pairSum, size_t k, const float* Y,
                                            const float* wRe, const float* wIm, float* zRe, float* zIm) noexcept
    {
        // The same block rule as in postPassAvx(), so k and its partners are disjoint within a
        // block.
        for (; 2 * (k + 7) < pairSum; k += 8)
        {
            const size_t c0 = pairSum - k - 7;
            __m256 ykr, yki, ycr, yci;
            loadPairs (Y + 2 * k, ykr, yki);
            loadPairs (Y + 2 * c0, ycr, yci);
            // The pairs are taken apart first and then reversed. Reversing the interleaved values
            // would swap real and imaginary parts.
            ycr = reverse8 (ycr);
            yci = reverse8 (yci);
            const __m256 wr = _mm256_loadu_ps (wRe + k), wi = _mm256_loadu_ps (wIm + k);

            const __m256 sRe = _mm256_add_ps (ykr, ycr), sIm = _mm256_sub_ps (yki, yci);
            const __m256 dRe = _mm256_sub_ps (ykr, ycr), dIm = _mm256_add_ps (yki, yci);
            const __m256 tRe = _mm256_fmadd_ps (wr, dRe, _mm256_mul_ps (wi, dIm));
            const __m256 tIm = _mm256_fmsub_ps (wr, dIm, _mm256_mul_ps (wi, dRe));

            _mm256_storeu_ps (zRe + k, _mm256_add_ps (sRe, tRe));
            _mm256_storeu_ps (zIm + k, _mm256_add_ps (sIm, tIm));
            _mm256_storeu_ps (zRe + c0, reverse8 (_mm256_sub_ps (sRe, tRe)));
            _mm256_storeu_ps (zIm + c0, reverse8 (_mm256_sub_ps (tIm, sIm)));
        }

        return k;
    }

    // Does whole blocks of eight and returns the first index left over.
    DRAVO_FFT_AVX_TARGET size_t deinterleaveAvx (size_t count, const float* x, const float* wRe, const float* wIm, float* re, float* im) noexcept
    {
        size_t m = 0;

        for (; m + 8 <= count; m += 8)
        {
            __m256 xr, xi;
            loadPairs (x + 2 * m, xr, xi);

            if (wRe != nullptr)
            {
                const __m256 wr = _mm256_loadu_ps (wRe + m), wi = _mm256_loadu_ps (wIm + m);
                // Kept in a temporary because the next line still needs the unweighted xr.
                const __m256 r = _mm256_fmsub_ps (xr, wr, _mm256_mul_ps (xi, wi));
                xi = _mm256_fmadd_ps (xr, wi, _mm256_mul_ps (xi, wr));
                xr = r;
            }

            _mm256_storeu_ps (re + m, xr);
            _mm256_storeu_ps (im + m, xi);
        }

        return m;
    }

    // The way back from deinterleaveAvx(): conjugate weight first, then the scale, then the pairs
    // are woven together.
    DRAVO_FFT_AVX_TARGET size_t interleaveAvx (size_t count, const float* re, const float* im, const float* wRe, const float* wIm,
                                               float scale, float* x) noexcept
    {
        const __m256 s = _mm256_set1_ps (scale);
        size_t m = 0;

        for (; m + 8 <= count; m += 8)
        {
            __m256 ar = _mm256_loadu_ps (re + m), ai = _mm256_loadu_ps (im + m);

            if (wRe != nullptr)
            {
                const __m256 wr = _mm256_loadu_ps (wRe + m), wi = _mm256_loadu_ps (wIm + m);
                // As in deinterleaveAvx(), the old real part has to survive until the imaginary
                // part is done.
                const __m256 r = _mm256_fmadd_ps (ar, wr, _mm256_mul_ps (ai, wi));
                ai = _mm256_fmsub_ps (ai, wr, _mm256_mul_ps (ar, wi));
                ar = r;
            }

            storePairs (x + 2 * m, _mm256_mul_ps (ar, s), _mm256_mul_ps (ai, s));
        }

        return m;
    }
   #endif
} // namespace

bool isVectorPathAvailable() noexcept
{
    // Detection runs on the first call, and later calls return the stored answer. Initialising a
    // local static is thread-safe in C++.
    static const bool available = detectVectorPath();
    return available;
}

// Takes effect from the next kernel call. A kernel already running keeps the path it chose at its
// start.
void setVectorPathAllowed (bool allowed) noexcept
{
    vectorPathAllowed.store (allowed, std::memory_order_relaxed);
}

void butterfly2 (size_t s, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
   #if DRAVO_FFT_AVX
    // The vector version handles whole blocks only, so other strides go to the plain loop
    // entirely.
    if (s % 8 == 0 && useVectorPath())
    {
        butterfly2Avx (s, inRe, inIm, outRe, outIm);
        return;
    }
   #endif

    for (size_t j = 0; j < s; ++j)
    {
        const float ar = inRe[j], ai = inIm[j], br = inRe[s + j], bi = inIm[s + j];
        outRe[j] = ar + br;
        outIm[j] = ai + bi;
        outRe[s + j] = ar - br;
        outIm[s + j] = ai - bi;
    }
}

// Picks a version by stride. The plan's strides are powers of four, so s is 1, 4, or a multiple of
// 8 from 16 up. P = 32 runs butterfly2() at stride 16, then n = 8 at stride 4 and n = 32 at stride
// 1, all of which can be vectorised.
void radix4Pass (size_t n, size_t s, size_t twiddleStride, const std::complex<float>* twiddles,
                 const float* packedTwiddles, bool inverse,
                 const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
   #if DRAVO_FFT_AVX
    if (useVectorPath())
    {
        const size_t quarter = n / 4;

        // A long stride lets one broadcast twiddle serve a whole vector, so the packed table is
        // not needed here.
        if (s % 8 == 0)
        {
            if (inverse)
                radix4LongStride<true> (n, s, twiddleStride, twiddles, inRe, inIm, outRe, outIm);
            else
                radix4LongStride<false> (n, s, twiddleStride, twiddles, inRe, inIm, outRe, outIm);
            return;
        }

        // n = 4 has a single group and cannot fill the two halves, so it falls through to the
        // plain version.
        if (s == 4 && quarter % 2 == 0 && packedTwiddles != nullptr)
        {
            if (inverse)
                radix4Stride4<true> (quarter, packedTwiddles, inRe, inIm, outRe, outIm);
            else
                radix4Stride4<false> (quarter, packedTwiddles, inRe, inIm, outRe, outIm);
            return;
        }

        // Needs n of at least 32. For n = 4 and n = 16 there are 1 and 4 groups, fewer than a
        // vector holds, and the plain version takes them.
        if (s == 1 && quarter % 8 == 0 && packedTwiddles != nullptr)
        {
            if (inverse)
                radix4Stride1<true> (quarter, packedTwiddles, inRe, inIm, outRe, outIm);
            else
                radix4Stride1<false> (quarter, packedTwiddles, inRe, inIm, outRe, outIm);
            return;
        }
    }
   #else
    (void) packedTwiddles;
   #endif

    // Reached when the vector path is off or the pass is too small for it. The direction is a
    // template argument, so the choice is made once and not per butterfly.
    if (inverse)
        radix4Plain<true> (n, s, twiddleStride, twiddles, inRe, inIm, outRe, outIm);
    else
        radix4Plain<false> (n, s, twiddleStride, twiddles, inRe, inIm, outRe, outIm);
}

// Row r gets every L-th input from r on. With L = 3 and P = 4, row 1 is in[1], in[4], in[7],
// in[10].
void splitByRadix (size_t L, size_t P, const float* in, float* out) noexcept
{
    size_t done = 0;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
    {
        if (L == 3)
            done = splitAvx<3> (P, in, out);
        else if (L == 5)
            done = splitAvx<5> (P, in, out);
    }
   #endif

    // Covers the columns after the last vector block, or all of them for a radix other than 3 and
    // 5.
    for (size_t r = 0; r < L; ++r)
        for (size_t m = done; m < P; ++m)
            out[r * P + m] = in[L * m + r];
}

void multiplyByTwiddles (size_t count, const float* wRe, const float* wIm, bool inverse, float* re, float* im) noexcept
{
    size_t done = 0;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        done = multiplyAvx (count, wRe, wIm, inverse, re, im);
   #endif

    // With count = 20 the vector version does 0 to 15 and this call 16 to 19; without the vector
    // path done is 0 and this call does everything.
    multiplyPlain (done, count, wRe, wIm, inverse, re, im);
}

void radix3Pass (size_t P, bool inverse, float* re, float* im) noexcept
{
    size_t done = 0;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        done = radix3Avx (P, inverse, re, im);
   #endif

    // For P below 8 the vector version returns 0 and all columns are done here.
    radix3Plain (done, P, inverse, re, im);
}

void radix5Pass (size_t P, bool inverse, float* re, float* im) noexcept
{
    size_t done = 0;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        done = radix5Avx (P, inverse, re, im);
   #endif

    // Starts at the first column the vector version left, so no column is transformed twice. That
    // matters in place, where a second run would work on results.
    radix5Plain (done, P, inverse, re, im);
}
} // namespace dravo::fft

namespace dravo::fft
{
// Splits count interleaved pairs into re and im, multiplied by the weights unless wRe is null.
void deinterleave (size_t count, const float* x, const float* wRe, const float* wIm, float* re, float* im) noexcept
{
    size_t done = 0;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        done = deinterleaveAvx (count, x, wRe, wIm, re, im);
   #endif

    deinterleavePlain (done, count, x, wRe, wIm, re, im);
}

// Weaves re and im into pairs, times scale and, unless wRe is null, times the conjugate of the
// weights deinterleave() uses.
void interleave (size_t count, const float* re, const float* im, const float* wRe, const float* wIm,
                 float scale, float* x) noexcept
{
    size_t done = 0;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        done = interleaveAvx (count, re, im, wRe, wIm, scale, x);
   #endif

    interleavePlain (done, count, re, im, wRe, wIm, scale, x);
}

// Y receives M pairs and must not overlap z, since a pair writes two bins while later pairs still
// read theirs.
void realPostPass (size_t M, bool halfBin, const float* zRe, const float* zIm,
                   const float* wRe, const float* wIm, float* Y) noexcept
{
    // Without this, M - 1 would wrap round to a huge index for halfBin, and the other case would
    // read z[0] of an empty array.
    if (M == 0)
        return;

    size_t k = 0;

    if (! halfBin)
    {
        // Bin 0 has no partner below M. Its two results are both real, so they share the first
        // pair: z[0] = (3, 1) gives 4 and 2.
        Y[0] = zRe[0] + zIm[0];
        Y[1] = zRe[0] - zIm[0];
        k = 1;
    }

    // With halfBin bin 0 is an ordinary bin whose partner is M - 1: for M = 4 the pairs are (0, 3)
    // and (1, 2). Otherwise bin k goes with M - k.
    const size_t pairSum = halfBin ? M - 1 : M;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        k = postPassAvx (pairSum, k, zRe, zIm, wRe, wIm, Y);
   #endif

    // M / 2 is included, so the weights are read up to that index. For M = 8 without halfBin the
    // last step pairs bin 4 with itself; for M = 4 with halfBin it meets the pair (1, 2) again
    // from the other side.
    postPassPlain (pairSum, k, M / 2, zRe, zIm, wRe, wIm, Y);
}

// The way back from realPostPass() for weights of magnitude 1, with everything twice as large; a
// caller can make up for it in the scale of interleave().
void realPrePass (size_t M, bool halfBin, const float* Y, const float* wRe, const float* wIm,
                  float* zRe, float* zIm) noexcept
{
    if (M == 0)
        return;

    size_t k = 0;

    if (! halfBin)
    {
        // Sum and difference of the two packed values: 4 and 2 give (6, 2), twice the (3, 1) they
        // came from, the same factor as in the other bins.
        zRe[0] = Y[0] + Y[1];
        zIm[0] = Y[0] - Y[1];
        k = 1;
    }

    const size_t pairSum = halfBin ? M - 1 : M;

   #if DRAVO_FFT_AVX
    if (useVectorPath())
        k = prePassAvx (pairSum, k, Y, wRe, wIm, zRe, zIm);
   #endif

    // Takes the pairs from where the blocks stopped up to the middle. Y is only read, so meeting a
    // pair a second time there does not disturb the input.
    prePassPlain (pairSum, k, M / 2, Y, wRe, wIm, zRe, zIm);
}
} // namespace dravo::fft
