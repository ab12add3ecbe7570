#pragma once

#include "dsp/spectral/ComplexFft.h"

#include <complex>
#include <vector>

namespace dravo
{
/** Single-precision FFT of N real samples (N even), built on a ComplexFft of M = N/2 points.

    forward() and inverse() exchange the packed real spectrum of N + 2 floats:
    re(0), 0, re(1), im(1), ..., re(M - 1), im(M - 1), re(M), 0.

    The step functions exchange the internal M-point spectrum instead: slot 0 holds DC in
    its real part and Nyquist in its imaginary part, slots 1 .. M - 1 hold bins 1 .. M - 1.
    A transform planned with planHalfBin() works on the half-bin spectrum, slot k being the
    sum of x[n] e^(-2 pi i (k + 1/2) n / N) for k < M.

    A transform may be run whole or one step at a time (steps 0 .. stepCount() - 1 in order,
    with the same arguments); the object carries the state between steps, so it runs one
    transform at a time. Nothing is allocated after planning.
*/
class RealFft
{
public:
    RealFft() = default;

    /** Largest size accepted, 1 << maxOrder points. */
    static constexpr int maxOrder = 24;

    /** Plans N = 1 << order points (order 1 .. maxOrder; anything else leaves an empty transform). */
    void setSize (int order);

    /** Plans N points (N even, 2 .. 1 << maxOrder; anything else leaves an empty transform).
        Any even size works; the passes are fast for odd parts 1, 3 and 5 and grow with the
        square of any other odd part.
    */
    void plan (int N);

    /** Plans N points for the half-bin spectrum. */
    void planHalfBin (int N);

    int getSize() const noexcept        { return N; }
    bool isHalfBin() const noexcept     { return halfBin; }
    int stepCount() const noexcept      { return complexFft.getNumSteps() + 2; }

    /** x holds N samples and room for N + 2 floats; on return it holds the packed spectrum. Unscaled. */
    void forward (float* x) noexcept;

    /** X holds a packed spectrum of N + 2 floats; on return its first N floats hold the
        signal, scaled by 1/N so that inverse (forward (x)) gives x back.
    */
    void inverse (float* X) noexcept;

    /** Step i of the forward transform of the N samples x into the M-point spectrum Y. */
    void forwardStep (int i, const float* x, std::complex<float>* Y) noexcept;

    /** Step i of the inverse transform of the M-point spectrum Y into N samples x; unscaled
        (the whole inverse yields N times the signal).
    */
    void inverseStep (int i, const std::complex<float>* Y, float* x) noexcept;

    /** The same for a transform planned with planHalfBin(); unscaled both ways. */
    void halfBinForwardStep (int i, const float* x, std::complex<float>* Y) noexcept;
    void halfBinInverseStep (int i, const std::complex<float>* Y, float* x) noexcept;

    const ComplexFft& getComplexFft() const noexcept { return complexFft; }

private:
    void planWith (int N, bool halfBin);
    void runForwardStep (int i, bool halfBinForm, const float* x, float* Y) noexcept;
    void runInverseStep (int i, bool halfBinForm, const float* Y, float* x, float scale) noexcept;

    ComplexFft complexFft;
    std::vector<float> bufferA, bufferB;        // M real parts, then (after a gap) M imaginary parts
    std::vector<std::complex<float>> realTwiddles;       // N/4 + 1 entries
    std::vector<std::complex<float>> halfBinPreTwiddles; // M entries W(N, m), half-bin plans only
    // split copies of the real twiddles and pre-twiddles, which the passes read
    std::vector<float> realTwiddleRe, realTwiddleIm, preTwiddleRe, preTwiddleIm;
    int N = 0;
    bool halfBin = false;
};
} // namespace dravo
