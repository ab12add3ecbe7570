/*
 * Checks the complex transform's numbers and the layout of its plans. The accuracy test feeds the
 * same noise to ComplexFft in single precision and to a plain double-precision DFT sum, then
 * compares the relative error with a bound that grows with log2 of the size. It runs once per
 * value of the vector-path switch, set before any plan is made. The plan test compares step lists
 * literally and ties the real transform's step count to them.
 */
#include "dsp/spectral/ComplexFft.h"
#include "dsp/spectral/FftKernels.h"
#include "dsp/spectral/FftReference.h"
#include "dsp/spectral/RealFft.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
using test::cd;

// Runs the accuracy test on the plain path and, where the processor has it, on the vector path.
class ComplexFftPathTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override    { fft::setVectorPathAllowed (GetParam()); }
    // The switch is a free function's state and outlives the fixture, so it goes back to true for
    // the tests that follow.
    void TearDown() override { fft::setVectorPathAllowed (true); }
};

//==============================================================================
// Complex transform

struct ComplexCase
{
    size_t M;
};

// Powers of two, odd sizes, and odd multiples of powers of two such as 72 = 9 * 8.
const ComplexCase complexCases[] = {
    { 1 }, { 2 }, { 4 }, { 8 }, { 16 }, { 32 }, { 64 }, { 128 }, { 256 }, { 512 }, { 1024 }, { 2048 },
    { 3 }, { 5 }, { 7 }, { 9 }, { 15 }, { 6 }, { 10 }, { 24 }, { 40 }, { 56 }, { 96 }, { 160 }, { 72 },
    { 6144 }, { 5120 }, { 8192 }, { 32768 }
};

TEST_P (ComplexFftPathTest, ComplexForwardAndInverseMatchDoublePrecisionDft)
{
    for (const auto& c : complexCases)
    {
        SCOPED_TRACE ("M = " + std::to_string (c.M));

        ComplexFft fft;
        fft.plan (c.M);
        ASSERT_EQ (fft.getSize(), c.M);

        const auto re = test::makeNoise (c.M, 1u + (uint32_t) c.M);
        const auto im = test::makeNoise (c.M, 7u + (uint32_t) c.M);
        std::vector<cd> x (c.M);
        const test::DftReference reference (c.M);

        for (size_t m = 0; m < c.M; ++m)
            x[m] = { re[m], im[m] };

        // The inverse is held to the bare sum with a positive exponent, so it must not divide by
        // M.
        for (const int sign : { -1, 1 })
        {
            std::vector<float> outRe (c.M), outIm (c.M);

            if (sign < 0)
                fft.forward (re.data(), im.data(), outRe.data(), outIm.data());
            else
                fft.inverse (re.data(), im.data(), outRe.data(), outIm.data());

            std::vector<cd> got, want;

            // Above 1024 points this gives 64 bins, not all, and the error covers just those.
            for (auto k : test::binsToCheck (c.M))
            {
                got.emplace_back (outRe[k], outIm[k]);
                // The reference counts in half bins, so bin 3 is passed as 6.
                want.push_back (reference.bin (x, 2 * k, sign));
            }

            EXPECT_LT (test::relativeError (got, want), test::errorBound (c.M)) << (sign < 0 ? "forward" : "inverse");
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ComplexFft, ComplexFftPathTest, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? "Vector" : "Plain"; });

TEST (ComplexFft, PlansHaveTheExpectedSteps)
{
    struct Case
    {
        size_t M;
        std::vector<std::pair<int, uint64_t>> steps;
    };

    const Case cases[] = {
        { 1, { { 0, 0 } } },
        { 2, { { 0, 0 } } },
        { 1024, { { 0, 0 } } },
        { 24, { { 2, 0 }, { 6, 0 }, { 7, 8 }, { 7, 16 }, { 8, 0 }, { 10, 0 } } },
        { 40, { { 4, 0 }, { 6, 0 }, { 7, 8 }, { 7, 16 }, { 7, 24 }, { 7, 32 }, { 8, 0 }, { 12, 0 } } },
        { 56, { { 5, 0 }, { 6, 0 }, { 7, 8 }, { 7, 16 }, { 7, 24 }, { 7, 32 }, { 7, 40 }, { 7, 48 }, { 8, 0 }, { 13, 0 } } },
        { 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("M = " + std::to_string (c.M));
        ComplexFft fft;
        fft.plan (c.M);
        EXPECT_EQ (fft.getSize(), c.M);
        const auto& steps = fft.getSteps();
        // Stops here on a mismatch, since the loop indexes both lists by one count.
        ASSERT_EQ (steps.size(), c.steps.size());

        for (size_t i = 0; i < steps.size(); ++i)
        {
            EXPECT_EQ (steps[i].kind, c.steps[i].first) << "step " << i;
            EXPECT_EQ (steps[i].offset, c.steps[i].second) << "step " << i;
        }

        RealFft real;
        real.plan ((int) (2 * c.M));
        // For M = 24 the 48-point real plan has 6 + 2 = 8 steps; for M = 0 it still has 2.
        EXPECT_EQ (real.stepCount(), (int) c.steps.size() + 2);
    }
}

} // namespace
} // namespace dravo
