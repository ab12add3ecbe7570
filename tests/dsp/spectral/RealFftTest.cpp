/*
 * Checks a real-input FFT against sums worked out in double precision, both for the ordinary
 * spectrum and for one whose slots sit at k + 1/2. The parameterised tests run twice, with the
 * vector path disallowed and then allowed, and hand the same noise to the transform and to a
 * DftReference. The ordinary transform works in place on N + 2 floats, while the half-bin one goes
 * from one buffer to another in numbered steps, 0 to stepCount() - 1. The reference's index counts
 * half bins, so 2k names bin k and 2k + 1 names half-bin slot k. The later tests cover small exact
 * cases, rejected sizes, interleaved steps, replanning and allocation.
 */
#include "dsp/spectral/RealFft.h"
#include "dsp/spectral/FftKernels.h"
#include "dsp/spectral/FftReference.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dravo
{
namespace
{
using test::cd;

// Runs every accuracy test on the plain path and, where the processor has it, on the vector path.
class RealFftPathTest : public ::testing::TestWithParam<bool>
{
protected:
    // Set before the test body, so planning and running both happen under the chosen path.
    void SetUp() override    { fft::setVectorPathAllowed (GetParam()); }
    // The switch is a free function, not part of a RealFft, so its setting would outlive the test;
    // later tests count on finding it at true.
    void TearDown() override { fft::setVectorPathAllowed (true); }
};

// gtest appends this to each test's name, so it must be non-empty, unique per parameter and free
// of spaces and punctuation.
std::string pathName (const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Vector" : "Plain";
}

//==============================================================================
// Real transform

std::vector<cd> toComplex (const std::vector<float>& x)
{
    return { x.begin(), x.end() };
}

// N x[n] for the packed spectrum X (hermitian extension)
double realInverseAt (const test::DftReference& reference, const std::vector<float>& X, size_t N, size_t n)
{
    // Bins 0 and N/2 have no mirror image, so they count once. At bin N/2 the factor e^(pi i n) is
    // 1 for even n and -1 for odd n.
    const auto M = N / 2;
    double sum = X[0] + ((n % 2 == 0) ? 1.0 : -1.0) * X[2 * M];

    // bins[0] stays zero because bin 0 is already in the sum and would otherwise be doubled. With
    // N = 2 the loop does nothing and the two end bins are the whole answer.
    std::vector<cd> bins (M);

    for (size_t k = 1; k < M; ++k)
        bins[k] = { X[2 * k], X[2 * k + 1] };

    // Twice the real part adds the mirrored bins N - k, which are conjugates. For N = 4 and X = {
    // 10, 0, -2, 2, -2, 0 }, n = 1 gives 10 + 2 = 12, then 2 Re ((-2 + 2i) i) = -4, so 8, which is
    // 4 times the sample 2.
    sum += 2.0 * reference.bin (bins, 2 * n, 1).real();

    return sum;
}

// N x[n] for the half-bin spectrum Y of M slots
double halfBinInverseAt (const test::DftReference& reference, const std::vector<std::complex<float>>& Y, size_t n)
{
    // sum over k of Y[k] e^(2 pi i (k + 1/2) n / N) = e^(pi i n / N) times a plain sum
    const std::vector<cd> bins (Y.begin(), Y.end());
    // Slot N - 1 - k is the conjugate of slot k, so the M stored slots carry everything and twice
    // the real part restores the rest. No slot is its own mirror, so none needs special treatment.
    return 2.0 * (reference.unit (n, 1) * reference.bin (bins, 2 * n, 1)).real();
}

std::vector<size_t> samplesToCheck (size_t N)
{
    return test::binsToCheck (N);
}

// every power of two in use, and a few plain plans whose odd part is 3, 5 or 7
const int realSizes[] = { 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536,
                          6, 24, 40, 112, 10240, 12288 };

TEST_P (RealFftPathTest, RealForwardMatchesDoublePrecisionDft)
{
    for (const int N : realSizes)
    {
        SCOPED_TRACE ("N = " + std::to_string (N));
        const auto n = (size_t) N;

        RealFft fft;
        fft.plan (N);

        // Two floats beyond the signal, because N / 2 + 1 complex bins need N + 2 floats: N = 8
        // gives 5 pairs, 10 floats.
        auto x = test::makeNoise (n + 2, (uint32_t) N);
        x[n] = x[n + 1] = 123.0f; // the spare room must be overwritten
        // Copied before the call, since forward() overwrites x; the spare room is left out of the
        // reference's input.
        const auto signal = toComplex ({ x.begin(), x.begin() + N });
        const test::DftReference reference (n);
        fft.forward (x.data());

        // The first and last bins of a real signal are real. The comparison is exact, so a tiny
        // rounding residue in these places fails.
        EXPECT_EQ (x[1], 0.0f);
        EXPECT_EQ (x[n + 1], 0.0f);

        std::vector<cd> got, want;

        // The count is n / 2 + 1, so the last bin, at half the sample rate, belongs to the range
        // too.
        for (auto k : test::binsToCheck (n / 2 + 1, 513))
        {
            got.emplace_back (x[2 * k], x[2 * k + 1]);
            want.push_back (reference.bin (signal, 2 * k, -1));
        }

        EXPECT_LT (test::relativeError (got, want), test::errorBound (n));
    }
}

TEST_P (RealFftPathTest, RealInverseMatchesDoublePrecisionSum)
{
    for (const int N : realSizes)
    {
        SCOPED_TRACE ("N = " + std::to_string (N));
        const auto n = (size_t) N;

        RealFft fft;
        fft.plan (N);

        auto X = test::makeNoise (n + 2, 99u + (uint32_t) N);
        // These are the imaginary parts of the two end bins. A real signal has none there and
        // realInverseAt doesn't read them, so noise left in them would have no defined answer.
        X[1] = X[n + 1] = 0.0f;
        const auto spectrum = X;
        const test::DftReference reference (n);
        fft.inverse (X.data());

        std::vector<cd> got, want;

        for (auto t : samplesToCheck (n))
        {
            got.emplace_back (X[t]);
            // inverse() includes the factor 1 / N, while the reference sum does not.
            want.emplace_back (realInverseAt (reference, spectrum, n, t) / (double) N);
        }

        EXPECT_LT (test::relativeError (got, want), test::errorBound (n));
    }
}

TEST_P (RealFftPathTest, RoundTripReturnsTheInputForEveryPowerOfTwo)
{
    for (int order = 1; order <= 16; ++order)
    {
        SCOPED_TRACE ("order = " + std::to_string (order));
        const auto n = (size_t) 1 << order;

        RealFft fft;
        // setSize() takes the power of two and plan() takes the length: setSize (3) and plan (8)
        // ask for the same size.
        fft.setSize (order);
        ASSERT_EQ (fft.getSize(), (int) n);

        const auto original = test::makeNoise (n, (uint32_t) order);
        auto x = original;
        x.resize (n + 2);
        fft.forward (x.data());
        fft.inverse (x.data());

        std::vector<cd> got (x.begin(), x.begin() + (long) n), want (original.begin(), original.end());
        EXPECT_LT (test::relativeError (got, want), test::errorBound (n));
    }
}

// Half-bin sizes: powers of two, the stretch engine's sizes with odd parts 3 and 5, and
// small sizes for every odd-radix kind including the generic one.
const int halfBinSizes[] = { 2, 4, 6, 10, 14, 16, 18, 24, 30, 40, 48, 112, 1024, 5120, 10240, 12288, 16384, 20480, 24576, 65536 };

TEST_P (RealFftPathTest, HalfBinForwardAndInverseMatchDoublePrecisionSums)
{
    for (const int N : halfBinSizes)
    {
        SCOPED_TRACE ("N = " + std::to_string (N));
        const auto n = (size_t) N;
        const auto M = n / 2;

        RealFft fft;
        fft.planHalfBin (N);
        ASSERT_TRUE (fft.isHalfBin());

        // Exactly n samples, with no spare room, because the half-bin steps write to a separate
        // buffer.
        const auto x = test::makeNoise (n, 5u + (uint32_t) N);
        const auto signal = toComplex (x);
        const test::DftReference reference (n);
        std::vector<std::complex<float>> Y (M);

        for (int i = 0; i < fft.stepCount(); ++i)
            fft.halfBinForwardStep (i, x.data(), Y.data());

        {
            std::vector<cd> got, want;

            for (auto k : test::binsToCheck (M))
            {
                got.emplace_back (Y[k]);
                // Slot k lies at k + 1/2, which is 2k + 1 in half bins: slots 0, 1 and 2 use 1, 3
                // and 5.
                want.push_back (reference.bin (signal, 2 * k + 1, -1));
            }

            EXPECT_LT (test::relativeError (got, want), test::errorBound (n)) << "forward";
        }

        // inverse of an arbitrary spectrum
        const auto a = test::makeNoise (M, 11u), b = test::makeNoise (M, 13u);

        // Any pair of values is a valid half-bin spectrum, since no slot has to be real, so
        // nothing is zeroed here as it is for the ordinary inverse.
        for (size_t k = 0; k < M; ++k)
            Y[k] = { a[k], b[k] };

        std::vector<float> out (n);

        for (int i = 0; i < fft.stepCount(); ++i)
            fft.halfBinInverseStep (i, Y.data(), out.data());

        {
            std::vector<cd> got, want;

            for (auto t : samplesToCheck (n))
            {
                got.emplace_back (out[t]);
                // No division by N here: the half-bin inverse is unscaled and gives N times the
                // signal.
                want.emplace_back (halfBinInverseAt (reference, Y, t));
            }

            EXPECT_LT (test::relativeError (got, want), test::errorBound (n)) << "inverse";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RealFft, RealFftPathTest, ::testing::Values (false, true), pathName);

//==============================================================================

TEST (RealFft, SmallestSizesGiveExactResults)
{
    RealFft fft;
    fft.plan (2);
    // 3 + 5 = 8 and 3 - 5 = -2, small integers that floats hold exactly. The -1 values sit in the
    // spare room and must be replaced.
    float x[4] = { 3.0f, 5.0f, -1.0f, -1.0f };
    fft.forward (x);
    EXPECT_EQ (x[0], 8.0f);
    EXPECT_EQ (x[1], 0.0f);
    EXPECT_EQ (x[2], -2.0f);
    EXPECT_EQ (x[3], 0.0f);

    fft.setSize (2); // N = 4: one butterfly
    float y[6] = { 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f };
    fft.forward (y);
    // The sum is 10; bin 1 is (1 - 3) + i (4 - 2) = -2 + 2i; the last bin is 1 - 2 + 3 - 4 = -2.
    const float expected[6] = { 10.0f, 0.0f, -2.0f, 2.0f, -2.0f, 0.0f };

    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (y[i], expected[i], 1e-6f) << i;
}

TEST (RealFft, EmptyAndInvalidSizesDoNothing)
{
    RealFft fft;
    EXPECT_EQ (fft.getSize(), 0);
    // An unplanned transform still reports two steps, so a caller's step loop runs its body and
    // each step must cope with having no size.
    EXPECT_EQ (fft.stepCount(), 2);

    float x[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
    fft.forward (x);
    fft.inverse (x);

    // The output is null, so a step without a plan has to return before it writes.
    for (int i = 0; i < fft.stepCount(); ++i)
        fft.halfBinForwardStep (i, x, nullptr);

    EXPECT_EQ (x[0], 1.0f);
    EXPECT_EQ (x[3], 4.0f);

    // Negative, zero, one and odd lengths are refused, and so are even ones above 2^24. For
    // 0x7ffffffe, adding the two spare floats would already overflow an int.
    for (const int bad : { -4, 0, 1, 7, (1 << 24) + 2, 0x7ffffffe })
    {
        fft.plan (bad);
        EXPECT_EQ (fft.getSize(), 0) << bad;
    }

    // Orders 31 and 64 can't be shifted into an int, so the order has to be checked before the
    // length is computed from it.
    for (const int badOrder : { -1, 0, 25, 31, 64 })
    {
        fft.setSize (badOrder);
        EXPECT_EQ (fft.getSize(), 0) << badOrder;
    }
}

TEST (RealFft, HalfBinCosineLandsInOneSlot)
{
    for (const int N : { 64, 5120, 12288 })
    {
        SCOPED_TRACE ("N = " + std::to_string (N));
        RealFft fft;
        fft.planHalfBin (N);
        const size_t M = (size_t) N / 2;

        for (const size_t k : { (size_t) 0, (size_t) 3, M / 3, M - 1 })
        {
            std::vector<float> x ((size_t) N);

            // The phase is computed in double, so that the only float rounding is that of the
            // finished sample.
            for (size_t n = 0; n < x.size(); ++n)
                x[n] = (float) std::cos (twoPi<double> * ((double) k + 0.5) * (double) n / N);

            std::vector<std::complex<float>> Y (M);

            for (int i = 0; i < fft.stepCount(); ++i)
                fft.halfBinForwardStep (i, x.data(), Y.data());

            // A cosine is two exponentials of half its amplitude, and only one falls in the stored
            // slots: for N = 64 the peak is 32, with a tolerance of 0.00064.
            EXPECT_NEAR (std::abs (Y[k]), N / 2.0, N * 1e-5) << "slot " << k;

            double leak = 0.0;

            for (size_t j = 0; j < M; ++j)
                if (j != k)
                    leak = std::max (leak, (double) std::abs (Y[j]));

            // The other slots differ from the tone's two exponentials by whole cycles over N
            // samples, so in exact arithmetic they would be zero.
            EXPECT_LT (leak, N * 1e-5) << "slot " << k;
        }
    }
}

// Steps run one at a time, with other transforms run in between, give the same bits as a
// transform run back to back.
TEST (RealFft, StepwiseEqualsWholeBitForBit)
{
    for (const bool halfBin : { false, true })
    {
        for (const int N : { 16, 2048, 10240, 12288, 16384 })
        {
            // N & (N - 1) is zero only for powers of two, so the ordinary transform skips 10240
            // and 12288 here.
            if (! halfBin && (N & (N - 1)) != 0)
                continue;

            SCOPED_TRACE ("N = " + std::to_string (N) + (halfBin ? " half-bin" : ""));
            const auto n = (size_t) N;
            // Separate objects, so that working memory shared between instances would show up as
            // changed bits in stepped.
            RealFft whole, stepped, other;

            if (halfBin)
            {
                whole.planHalfBin (N);
                stepped.planHalfBin (N);
            }
            else
            {
                whole.plan (N);
                stepped.plan (N);
            }

            other.planHalfBin (96);

            const auto x = test::makeNoise (n, 3u);
            const auto otherInput = test::makeNoise (96, 4u);
            // The ordinary step calls also get n / 2 complex slots, one fewer than the pairs that
            // forward() fills in place.
            std::vector<std::complex<float>> wholeY (n / 2), steppedY (n / 2), otherY (48);
            std::vector<float> wholeOut (n), steppedOut (n), otherOut (96);

            const auto fwd = [halfBin] (RealFft& f, int i, const float* in, std::complex<float>* out)
            {
                if (halfBin) f.halfBinForwardStep (i, in, out);
                else         f.forwardStep (i, in, out);
            };
            const auto inv = [halfBin] (RealFft& f, int i, const std::complex<float>* in, float* out)
            {
                if (halfBin) f.halfBinInverseStep (i, in, out);
                else         f.inverseStep (i, in, out);
            };

            for (int i = 0; i < whole.stepCount(); ++i)
                fwd (whole, i, x.data(), wholeY.data());

            for (int i = 0; i < whole.stepCount(); ++i)
                inv (whole, i, wholeY.data(), wholeOut.data());

            for (int i = 0; i < stepped.stepCount(); ++i)
            {
                fwd (stepped, i, x.data(), steppedY.data());

                // A complete transform of another size runs after each single step, so stepped
                // must keep all it needs for its next step in its own object or its output buffer.
                for (int j = 0; j < other.stepCount(); ++j)
                    other.halfBinForwardStep (j, otherInput.data(), otherY.data());
            }

            for (int i = 0; i < stepped.stepCount(); ++i)
            {
                inv (stepped, i, steppedY.data(), steppedOut.data());

                for (int j = 0; j < other.stepCount(); ++j)
                    other.halfBinInverseStep (j, otherY.data(), otherOut.data());
            }

            // Compared as bytes, which is stricter than ==: 0.0 and -0.0 count as different. The
            // spectra are still intact because the inverse steps take them as const.
            EXPECT_EQ (std::memcmp (wholeY.data(), steppedY.data(), wholeY.size() * sizeof (wholeY[0])), 0);
            EXPECT_EQ (std::memcmp (wholeOut.data(), steppedOut.data(), n * sizeof (float)), 0);

            // half-bin round trip gives N times the input
            if (halfBin)
            {
                std::vector<cd> got, want;

                for (size_t t = 0; t < n; ++t)
                {
                    got.emplace_back (wholeOut[t]);
                    want.emplace_back ((double) N * x[t]);
                }

                EXPECT_LT (test::relativeError (got, want), test::errorBound (n));
            }
        }
    }
}

TEST (RealFft, ReplanningLeavesNoStaleTables)
{
    RealFft fft;
    // Paired by index with halfBins. One object moves through larger and smaller sizes, both kinds
    // of transform and odd parts 3, 1, 5, 1 and 7, so a table kept from an earlier plan would
    // spoil a later result.
    const int sizes[] = { 12288, 1024, 40, 16384, 112 };
    const bool halfBins[] = { true, false, true, false, true };

    for (size_t c = 0; c < 5; ++c)
    {
        const int N = sizes[c];
        const auto n = (size_t) N;
        SCOPED_TRACE ("N = " + std::to_string (N));
        const auto x = test::makeNoise (n, 21u);

        if (halfBins[c])
        {
            fft.planHalfBin (N);
            std::vector<std::complex<float>> Y (n / 2);
            std::vector<float> out (n);

            for (int i = 0; i < fft.stepCount(); ++i)
                fft.halfBinForwardStep (i, x.data(), Y.data());

            for (int i = 0; i < fft.stepCount(); ++i)
                fft.halfBinInverseStep (i, Y.data(), out.data());

            // Divided by N because the half-bin round trip is unscaled; the ordinary one below
            // compares directly.
            for (size_t t = 0; t < n; t += 7)
                EXPECT_NEAR (out[t] / (float) N, x[t], 1e-5f) << t;
        }
        else
        {
            fft.plan (N);
            auto y = x;
            y.resize (n + 2);
            fft.forward (y.data());
            fft.inverse (y.data());

            for (size_t t = 0; t < n; t += 7)
                EXPECT_NEAR (y[t], x[t], 1e-5f) << t;
        }
    }
}

TEST (RealFft, TransformsDoNotAllocate)
{
    for (const int N : { 2, 512, 4096, 10240, 12288, 112 })
    {
        SCOPED_TRACE ("N = " + std::to_string (N));
        const auto n = (size_t) N;
        const bool powerOfTwo = (N & (N - 1)) == 0;
        RealFft plain, halfBin;
        // For 10240, 12288 and 112 the ordinary transform is planned at 1024 instead, while the
        // half-bin one uses N itself.
        plain.plan (powerOfTwo ? N : 1024);
        halfBin.planHalfBin (N);

        // Sized for the longer of the two transforms, plus the two spare floats of forward(): N =
        // 112 still needs 1026.
        auto x = test::makeNoise (std::max (n, (size_t) 1024) + 2, 1u);
        std::vector<std::complex<float>> Y (std::max (n, (size_t) 1024));

        // Created after the plans and buffers, which do allocate, so that only the transform calls
        // are counted. The values passing through x and Y don't matter here.
        test::AllocationCounter counter;
        plain.forward (x.data());
        plain.inverse (x.data());

        for (int i = 0; i < plain.stepCount(); ++i)
            plain.forwardStep (i, x.data(), Y.data());

        for (int i = 0; i < plain.stepCount(); ++i)
            plain.inverseStep (i, Y.data(), x.data());

        for (int i = 0; i < halfBin.stepCount(); ++i)
            halfBin.halfBinForwardStep (i, x.data(), Y.data());

        for (int i = 0; i < halfBin.stepCount(); ++i)
            halfBin.halfBinInverseStep (i, Y.data(), x.data());

        EXPECT_EQ (counter.count(), 0u);
    }
}
} // namespace
} // namespace dravo
