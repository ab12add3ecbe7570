#pragma once

#include <complex>
#include <cstddef>

/*  The inner passes of ComplexFft and RealFft, each with a plain C++ version and, on x86
    processors that have them, an AVX2/FMA version chosen at run time. Both versions do the
    same arithmetic in the same order apart from fused multiply-adds, so results agree to
    rounding; a given machine always takes the same path, so whole and stepwise
    transforms give identical bits.

    All arrays are split (real parts and imaginary parts apart) unless said otherwise;
    input and output arrays of one call must not overlap.
*/
namespace dravo::fft
{
/** Strides at or above this are vectorised along the stride; shorter ones need the
    packed per-level twiddles.
*/
constexpr size_t vectorStride = 8;

/** The buffers that hold n real parts and then n imaginary parts leave this many floats
    unused between the halves: at power-of-two sizes the halves' streams would otherwise fall
    on the same cache sets, where the passes' long strides make them evict one another.
*/
constexpr size_t splitGap = 16;

/** True when the vector path is compiled in and the processor supports it. */
bool isVectorPathAvailable() noexcept;

/** Lets tests and benchmarks force the plain path; the vector path is used by default
    wherever it is available. Not for use while transforms run on other threads.
*/
void setVectorPathAllowed (bool allowed) noexcept;

/** out[j] = in[j] + in[s + j], out[s + j] = in[j] - in[s + j] for j < s. */
void butterfly2 (size_t s, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

/** One radix-4 pass of size n and element stride s of the self-sorting core: inputs
    in[s (4i + k) + j] times W(P, k i twiddleStride) go to out[s (i + q n/4) + j].
    packedTwiddles (for strides below vectorStride, else may be null) holds, for k = 1..3,
    n/4 real parts W(P, k i twiddleStride), then the same layout for the imaginary parts.
*/
void radix4Pass (size_t n, size_t s, size_t twiddleStride, const std::complex<float>* twiddles,
                 const float* packedTwiddles, bool inverse,
                 const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

/** out[r P + m] = in[L m + r] for r < L, m < P (one array). */
void splitByRadix (size_t L, size_t P, const float* in, float* out) noexcept;

/** data[i] *= w[i] (inverse: times conj w[i]) for i < count. */
void multiplyByTwiddles (size_t count, const float* wRe, const float* wIm, bool inverse, float* re, float* im) noexcept;

/** 3-point and 5-point DFTs across the blocks data[r P + m], in place, for m < P. */
void radix3Pass (size_t P, bool inverse, float* re, float* im) noexcept;
void radix5Pass (size_t P, bool inverse, float* re, float* im) noexcept;
/** x holds count interleaved pairs; re[m] = x[2m], im[m] = x[2m + 1], times (wRe[m], wIm[m])
    when wRe is not null.
*/
void deinterleave (size_t count, const float* x, const float* wRe, const float* wIm, float* re, float* im) noexcept;

/** x[2m] and x[2m + 1] = scale times (re[m], im[m]), first multiplied by conj (wRe[m], wIm[m])
    when wRe is not null.
*/
void interleave (size_t count, const float* re, const float* im, const float* wRe, const float* wIm,
                 float scale, float* x) noexcept;

/** The post-pass that turns the M-point complex transform Z of the even/odd sample pairs
    into the real spectrum Y (M interleaved values). Slot k pairs with slot pairSum - k:
    pairSum = M for the plain transform (slot 0 then carries DC and Nyquist), M - 1 for the
    half-bin form (k from 0). w is the real twiddle table (at least M/2 + 1 entries).
*/
void realPostPass (size_t M, bool halfBin, const float* zRe, const float* zIm,
                   const float* wRe, const float* wIm, float* Y) noexcept;

/** The inverse of realPostPass, unscaled (yields twice Z). */
void realPrePass (size_t M, bool halfBin, const float* Y, const float* wRe, const float* wIm,
                  float* zRe, float* zIm) noexcept;
} // namespace dravo::fft
