#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Mixed-radix complex FFT on split arrays (real parts and imaginary parts apart).

    The size M is split into a power-of-two part P, done by a self-sorting radix-4 core,
    and an odd part L (3, 5 or any other odd number), combined by one extra pass. The work
    is laid down at planning time as a list of steps that can be run one at a time; every
    table and scratch buffer is sized by plan(), so running a step never allocates.

    Forward steps compute the unnormalised DFT sum x[m] e^(-2 pi i k m / M) in natural
    order, inverse steps the same with the opposite sign. Input and output of a step are
    split arrays of M values each and must not overlap.
*/
class ComplexFft
{
public:
    struct Step
    {
        int32_t kind = 0;
        uint64_t offset = 0;
    };

    ComplexFft() = default;

    /** Plans the transform of M complex points; M = 0 leaves an empty plan. */
    void plan (size_t M);

    size_t getSize() const noexcept                     { return P * L; }
    size_t getPowerOfTwoPart() const noexcept           { return P; }
    size_t getOddPart() const noexcept                  { return L; }
    const std::vector<Step>& getSteps() const noexcept  { return steps; }
    int getNumSteps() const noexcept                    { return (int) steps.size(); }

    /** Runs plan step number stepIndex (0 .. getNumSteps() - 1). */
    void runForwardStep (int stepIndex, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void runInverseStep (int stepIndex, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Runs all steps back to back. */
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** table[k] = e^(-2 pi i k / n) for k < count; the angle is rounded to single precision
        before its cosine and sine are taken, so the table is the same on every run.
    */
    static void fillTwiddles (std::complex<float>* table, size_t count, size_t n);

private:
    struct Level
    {
        size_t n = 0, s = 0;
        // split twiddles for the levels whose stride is too short to vectorise along it:
        // for i < n/4, three runs of n/4 values (k = 1, 2, 3), real parts then imaginary parts
        std::vector<float> packedTwiddles;
    };

    void runStep (int stepIndex, bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void runCore (bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void runLevel (const Level& level, bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;
    void splitByRadix (const float* inRe, const float* inIm) noexcept;
    void applyCombiningTwiddles (bool inverse, float* outRe, float* outIm) const noexcept;
    void radix3Pass (bool inverse, float* outRe, float* outIm) const noexcept;
    void radix5Pass (bool inverse, float* outRe, float* outIm) const noexcept;
    void genericOddPass (bool inverse, float* outRe, float* outIm) noexcept;

    // power-of-two core
    std::vector<std::complex<float>> coreTwiddles;  // 3P/4 entries W(P, k)
    std::vector<float> coreScratch;                 // P real parts, then (after a gap) P imaginary parts

    uint64_t P = 1, L = 0;

    std::vector<float> scratch;                     // M real parts, then M imaginary parts

    std::vector<std::complex<float>> combiningTwiddles;     // (L - 1) P entries W(M, r m)
    std::vector<float> combiningRe, combiningIm;

    std::vector<std::complex<float>> oddTwiddles;   // L entries W(L, k), generic odd radix only
    std::vector<float> oddScratch;                  // L real parts, then L imaginary parts

    std::vector<Step> steps;

    std::vector<Level> levels;                      // core passes, deepest first
};
} // namespace dravo
