/*
 * Treats the even and odd samples of a real signal as the real and imaginary parts of a
 * half-length complex signal, transforms that, and separates or recombines the real spectrum in
 * one extra pass. A planning call comes first and sizes the two scratch buffers and the twiddle
 * tables, which both directions then share. The whole transforms and the step functions go through
 * the same two step runners, so a transform begun in steps must finish before another starts on
 * the object.
 */
#include "dsp/spectral/RealFft.h"

#include "base/MathConstants.h"

#include "dsp/spectral/FftKernels.h"

#include <cmath>

namespace dravo
{
namespace
{
    std::complex<float> unitFromAngle (double angle)
    {
        const auto a = (float) angle;
        return { std::cos (a), std::sin (a) };
    }
} // namespace

void RealFft::setSize (int order)
{
    // The range is checked before the shift, since shifting by a negative or too large order is
    // undefined; 0 makes plan() leave an empty transform.
    plan (order >= 1 && order <= maxOrder ? (1 << order) : 0);
}

void RealFft::plan (int newSize)
{
    planWith (newSize, false);
}

void RealFft::planHalfBin (int newSize)
{
    planWith (newSize, true);
}

void RealFft::planWith (int newSize, bool useHalfBin)
{
    // A refused size becomes 0, so 7 gives N = 0, and the run functions then return without
    // touching their arguments.
    N = (newSize >= 2 && newSize % 2 == 0 && newSize <= (1 << maxOrder)) ? newSize : 0;
    halfBin = useHalfBin && N > 0;

    const auto M = (size_t) N / 2;
    complexFft.plan (M);
    bufferA.assign (2 * M + fft::splitGap, 0.0f);
    bufferB.assign (2 * M + fft::splitGap, 0.0f);

    realTwiddles.assign (N > 0 ? (size_t) N / 4 + 1 : 0, {});
    const double shift = halfBin ? 0.5 : 0.0;

    // The extra quarter turn multiplies each twiddle by -i. With N = 16 and no shift, k = 4 gives
    // -pi/2 - pi/2 = -pi.
    for (size_t k = 0; k < realTwiddles.size(); ++k)
        realTwiddles[k] = unitFromAngle (-twoPi<double> * ((double) k + shift) / (double) N - halfPi<double>);

    halfBinPreTwiddles.clear();

    if (halfBin)
    {
        halfBinPreTwiddles.resize (M);
        ComplexFft::fillTwiddles (halfBinPreTwiddles.data(), M, (size_t) N);
    }

    const auto split = [] (const std::vector<std::complex<float>>& table, std::vector<float>& re, std::vector<float>& im)
    {
        re.resize (table.size());
        im.resize (table.size());

        for (size_t k = 0; k < table.size(); ++k)
        {
            re[k] = table[k].real();
            im[k] = table[k].imag();
        }
    };

    // Both splits run on every plan, so replanning without the half-bin form also empties the old
    // pre-twiddle copies.
    split (realTwiddles, realTwiddleRe, realTwiddleIm);
    split (halfBinPreTwiddles, preTwiddleRe, preTwiddleIm);
}

void RealFft::forward (float* x) noexcept
{
    if (N == 0)
        return;

    // The internal spectrum has the packed layout apart from Nyquist sitting in slot 0's
    // imaginary part, so the steps write straight into x (step 0 has read all of it by then).
    const int count = stepCount();

    for (int i = 0; i < count; ++i)
        runForwardStep (i, false, x, x);

    // Nyquist has to leave x[1] before that slot is zeroed. With N = 8 it moves to x[8], and x[9]
    // is cleared.
    x[N] = x[1];
    x[1] = 0.0f;
    x[N + 1] = 0.0f;
}

void RealFft::inverse (float* X) noexcept
{
    if (N == 0)
        return;

    // X becomes the internal spectrum in place; step 0 reads all of it before the last step
    // writes the samples over it.
    X[1] = X[N];
    const int count = stepCount();
    const float scale = 1.0f / (float) N;

    // Only the last step uses the scale, so the 1/N is applied once, as the samples are written.
    for (int i = 0; i < count; ++i)
        runInverseStep (i, false, X, X, i == count - 1 ? scale : 1.0f);
}

void RealFft::forwardStep (int i, const float* x, std::complex<float>* Y) noexcept
{
    runForwardStep (i, false, x, reinterpret_cast<float*> (Y));
}

void RealFft::inverseStep (int i, const std::complex<float>* Y, float* x) noexcept
{
    runInverseStep (i, false, reinterpret_cast<const float*> (Y), x, 1.0f);
}

void RealFft::halfBinForwardStep (int i, const float* x, std::complex<float>* Y) noexcept
{
    if (halfBin)
        runForwardStep (i, true, x, reinterpret_cast<float*> (Y));
}

void RealFft::halfBinInverseStep (int i, const std::complex<float>* Y, float* x) noexcept
{
    if (halfBin)
        runInverseStep (i, true, reinterpret_cast<const float*> (Y), x, 1.0f);
}

void RealFft::runForwardStep (int i, bool halfBinForm, const float* x, float* Y) noexcept
{
    const auto M = (size_t) N / 2;

    if (M == 0)
        return;

    // With 3 plan steps, i = 0 loads buffer A, 1 to 3 run the complex transform and 4 writes Y;
    // any other i does nothing.
    const int planSteps = complexFft.getNumSteps();
    float* aRe = bufferA.data();
    float* aIm = aRe + M + fft::splitGap;
    float* zRe = bufferB.data();
    float* zIm = zRe + M + fft::splitGap;

    if (i == 0)
        fft::deinterleave (M, x, halfBinForm ? preTwiddleRe.data() : nullptr, preTwiddleIm.data(), aRe, aIm);
    else if (i <= planSteps)
        complexFft.runForwardStep (i - 1, aRe, aIm, zRe, zIm);
    else if (i == planSteps + 1)
        fft::realPostPass (M, halfBinForm, zRe, zIm, realTwiddleRe.data(), realTwiddleIm.data(), Y);
}

void RealFft::runInverseStep (int i, bool halfBinForm, const float* Y, float* x, float scale) noexcept
{
    const auto M = (size_t) N / 2;

    if (M == 0)
        return;

    // The buffers swap roles here: the pre-pass fills B, and the samples are taken from A.
    const int planSteps = complexFft.getNumSteps();
    float* aRe = bufferA.data();
    float* aIm = aRe + M + fft::splitGap;
    float* zRe = bufferB.data();
    float* zIm = zRe + M + fft::splitGap;

    if (i == 0)
        fft::realPrePass (M, halfBinForm, Y, realTwiddleRe.data(), realTwiddleIm.data(), zRe, zIm);
    else if (i <= planSteps)
        complexFft.runInverseStep (i - 1, zRe, zIm, aRe, aIm);
    else if (i == planSteps + 1)
        fft::interleave (M, aRe, aIm, halfBinForm ? preTwiddleRe.data() : nullptr, preTwiddleIm.data(), scale, x);
}
} // namespace dravo
