#include "dsp/spectral/RealFft.h"

#include "dsp/spectral/FftKernels.h"

#include <cmath>

namespace dravo
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double halfPi = 1.5707963267948966192313216916398;

    std::complex<float> unitFromAngle (double angle)
    {
        const auto a = (float) angle;
        return { std::cos (a), std::sin (a) };
    }
} // namespace

void RealFft::setSize (int order)
{
    plan (order >= 1 && order <= 30 ? (1 << order) : 0);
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
    N = (newSize >= 2 && newSize % 2 == 0) ? newSize : 0;
    halfBin = useHalfBin && N > 0;

    const auto M = (size_t) N / 2;
    complexFft.plan (M);
    bufferA.assign (2 * M, 0.0f);
    bufferB.assign (2 * M, 0.0f);

    // The packed buffer is sized by every plan, not only by setSize, so that forward() and
    // inverse() stay safe whichever way the size was set.
    packed.assign (M, {});

    realTwiddles.assign (N > 0 ? (size_t) N / 4 + 1 : 0, {});
    const double shift = halfBin ? 0.5 : 0.0;

    for (size_t k = 0; k < realTwiddles.size(); ++k)
        realTwiddles[k] = unitFromAngle (-twoPi * ((double) k + shift) / (double) N - halfPi);

    halfBinPreTwiddles.clear();

    if (halfBin)
    {
        halfBinPreTwiddles.resize (M);
        ComplexFft::fillTwiddles (halfBinPreTwiddles.data(), M, (size_t) N);
    }
}

void RealFft::runComplexStep (int planStep, bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (inverse)
        complexFft.runInverseStep (planStep, inRe, inIm, outRe, outIm);
    else
        complexFft.runForwardStep (planStep, inRe, inIm, outRe, outIm);
}

void RealFft::forward (float* x) noexcept
{
    if (N == 0)
        return;

    const int count = stepCount();

    for (int i = 0; i < count; ++i)
        forwardStep (i, x, packed.data());

    const auto M = (size_t) N / 2;
    x[0] = packed[0].real();
    x[1] = 0.0f;

    for (size_t k = 1; k < M; ++k)
    {
        x[2 * k] = packed[k].real();
        x[2 * k + 1] = packed[k].imag();
    }

    x[2 * M] = packed[0].imag();
    x[2 * M + 1] = 0.0f;
}

void RealFft::inverse (float* X) noexcept
{
    if (N == 0)
        return;

    const auto M = (size_t) N / 2;
    packed[0] = { X[0], X[2 * M] };

    for (size_t k = 1; k < M; ++k)
        packed[k] = { X[2 * k], X[2 * k + 1] };

    const int count = stepCount();

    for (int i = 0; i < count; ++i)
        inverseStep (i, packed.data(), X);

    const float scale = 1.0f / (float) N;

    for (size_t n = 0; n < (size_t) N; ++n)
        X[n] *= scale;
}

void RealFft::forwardStep (int i, const float* x, std::complex<float>* Y) noexcept
{
    const auto M = (size_t) N / 2;

    if (M == 0)
        return;

    const int planSteps = complexFft.getNumSteps();
    float* aRe = bufferA.data();
    float* aIm = aRe + M;
    const float* zRe = bufferB.data();
    const float* zIm = zRe + M;

    if (i == 0)
    {
        for (size_t m = 0; m < M; ++m)
        {
            aRe[m] = x[2 * m];
            aIm[m] = x[2 * m + 1];
        }
    }
    else if (i <= planSteps)
    {
        runComplexStep (i - 1, false, aRe, aIm, bufferB.data(), bufferB.data() + M);
    }
    else if (i == planSteps + 1)
    {
        Y[0] = { zRe[0] + zIm[0], zRe[0] - zIm[0] };

        for (size_t k = 1; k <= M / 2; ++k)
        {
            const auto c = M - k;
            const float feRe = 0.5f * (zRe[k] + zRe[c]), feIm = 0.5f * (zIm[k] - zIm[c]);
            const float dRe = 0.5f * (zRe[k] - zRe[c]), dIm = 0.5f * (zIm[k] + zIm[c]);
            const auto w = realTwiddles[k];
            const float tRe = w.real() * dRe - w.imag() * dIm;
            const float tIm = w.real() * dIm + w.imag() * dRe;
            Y[k] = { feRe + tRe, feIm + tIm };
            Y[c] = { feRe - tRe, -(feIm - tIm) };
        }
    }
}

void RealFft::inverseStep (int i, const std::complex<float>* Y, float* x) noexcept
{
    const auto M = (size_t) N / 2;

    if (M == 0)
        return;

    const int planSteps = complexFft.getNumSteps();
    float* zRe = bufferB.data();
    float* zIm = zRe + M;
    const float* aRe = bufferA.data();
    const float* aIm = aRe + M;

    if (i == 0)
    {
        zRe[0] = Y[0].real() + Y[0].imag();
        zIm[0] = Y[0].real() - Y[0].imag();

        for (size_t k = 1; k <= M / 2; ++k)
        {
            const auto c = M - k;
            const auto yk = Y[k], yc = Y[c];
            const float sRe = yk.real() + yc.real(), sIm = yk.imag() - yc.imag();
            const float dRe = yk.real() - yc.real(), dIm = yk.imag() + yc.imag();
            const auto w = realTwiddles[k];
            const float tRe = w.real() * dRe + w.imag() * dIm;
            const float tIm = w.real() * dIm - w.imag() * dRe;
            zRe[k] = sRe + tRe;
            zIm[k] = sIm + tIm;
            zRe[c] = sRe - tRe;
            zIm[c] = -(sIm - tIm);
        }
    }
    else if (i <= planSteps)
    {
        runComplexStep (i - 1, true, zRe, zIm, bufferA.data(), bufferA.data() + M);
    }
    else if (i == planSteps + 1)
    {
        for (size_t m = 0; m < M; ++m)
        {
            x[2 * m] = aRe[m];
            x[2 * m + 1] = aIm[m];
        }
    }
}

void RealFft::halfBinForwardStep (int i, const float* x, std::complex<float>* Y) noexcept
{
    const auto M = (size_t) N / 2;

    if (M == 0 || ! halfBin)
        return;

    const int planSteps = complexFft.getNumSteps();
    float* aRe = bufferA.data();
    float* aIm = aRe + M;
    const float* zRe = bufferB.data();
    const float* zIm = zRe + M;

    if (i == 0)
    {
        for (size_t m = 0; m < M; ++m)
        {
            const float xr = x[2 * m], xi = x[2 * m + 1];
            const auto w = halfBinPreTwiddles[m];
            aRe[m] = xr * w.real() - xi * w.imag();
            aIm[m] = xr * w.imag() + xi * w.real();
        }
    }
    else if (i <= planSteps)
    {
        runComplexStep (i - 1, false, aRe, aIm, bufferB.data(), bufferB.data() + M);
    }
    else if (i == planSteps + 1)
    {
        for (size_t k = 0; k <= M / 2; ++k)
        {
            const auto c = M - 1 - k;
            const float feRe = 0.5f * (zRe[k] + zRe[c]), feIm = 0.5f * (zIm[k] - zIm[c]);
            const float dRe = 0.5f * (zRe[k] - zRe[c]), dIm = 0.5f * (zIm[k] + zIm[c]);
            const auto w = realTwiddles[k];
            const float tRe = w.real() * dRe - w.imag() * dIm;
            const float tIm = w.real() * dIm + w.imag() * dRe;
            Y[k] = { feRe + tRe, feIm + tIm };
            Y[c] = { feRe - tRe, -(feIm - tIm) };
        }
    }
}

void RealFft::halfBinInverseStep (int i, const std::complex<float>* Y, float* x) noexcept
{
    const auto M = (size_t) N / 2;

    if (M == 0 || ! halfBin)
        return;

    const int planSteps = complexFft.getNumSteps();
    float* zRe = bufferB.data();
    float* zIm = zRe + M;
    const float* aRe = bufferA.data();
    const float* aIm = aRe + M;

    if (i == 0)
    {
        for (size_t k = 0; k <= M / 2; ++k)
        {
            const auto c = M - 1 - k;
            const auto yk = Y[k], yc = Y[c];
            const float sRe = yk.real() + yc.real(), sIm = yk.imag() - yc.imag();
            const float dRe = yk.real() - yc.real(), dIm = yk.imag() + yc.imag();
            const auto w = realTwiddles[k];
            const float tRe = w.real() * dRe + w.imag() * dIm;
            const float tIm = w.real() * dIm - w.imag() * dRe;
            zRe[k] = sRe + tRe;
            zIm[k] = sIm + tIm;
            zRe[c] = sRe - tRe;
            zIm[c] = -(sIm - tIm);
        }
    }
    else if (i <= planSteps)
    {
        runComplexStep (i - 1, true, zRe, zIm, bufferA.data(), bufferA.data() + M);
    }
    else if (i == planSteps + 1)
    {
        for (size_t m = 0; m < M; ++m)
        {
            const auto w = halfBinPreTwiddles[m];
            const float ar = aRe[m], ai = aIm[m];
            x[2 * m] = ar * w.real() + ai * w.imag();
            x[2 * m + 1] = ai * w.real() - ar * w.imag();
        }
    }
}
} // namespace dravo
