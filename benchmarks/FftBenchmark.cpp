// Own real FFT against FFTW (single precision, FFTW_MEASURE) and juce::dsp::FFT.
//
// Every iteration copies a fresh input into the work buffer and runs one transform, the
// same for every library, so the copy is part of every figure alike. Run with e.g.
//   dravo_benchmarks --benchmark_filter=Fft --benchmark_min_time=0.2
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so that the libraries are measured interleaved in one process.

#include "dsp/spectral/FftKernels.h"
#include "dsp/spectral/RealFft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#if DRAVO_BENCHMARK_FFTW
 #include <fftw3.h>
#endif

#include <cstring>
#include <random>
#include <vector>

namespace
{
// The seed is fixed, so equal counts give equal values, and a longer input begins with the same
// samples as a shorter one. Every library therefore transforms the same signal at a given size.
std::vector<float> makeInput (size_t count)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (count);

    for (auto& s : v)
        s = dist (rng);

    return v;
}

// a valid packed spectrum of N real samples (N + 2 floats)
std::vector<float> makeSpectrum (int N)
{
    // Only the first N values are the signal, the same ones makeInput (N) gives; the last two make
    // room for the spectrum, which forward() writes over the samples.
    auto x = makeInput ((size_t) N + 2);
    dravo::RealFft fft;
    fft.plan (N);
    fft.forward (x.data());
    return x;
}

// Counts N samples per iteration, so the items per second compare across sizes as well as
// libraries.
void setItems (benchmark::State& state, int N)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * N);
}

//==============================================================================
// Own

void ownForward (benchmark::State& state, bool vector)
{
    // The switch is shared by all own transforms, not held by one RealFft. It is set before
    // planning, so that the plan and the runs see the same setting.
    dravo::fft::setVectorPathAllowed (vector);
    const auto N = (int) state.range (0);
    dravo::RealFft fft;
    fft.plan (N);
    const auto input = makeInput ((size_t) N);
    // The transform works in place: N samples go in and N / 2 + 1 complex bins come out, hence two
    // floats more than the input. For N = 512 that is 257 bins in 514 floats.
    std::vector<float> work ((size_t) N + 2);

    for (auto _ : state)
    {
        // The last run left its spectrum here; without the copy, each run would transform the
        // output of the one before.
        std::memcpy (work.data(), input.data(), (size_t) N * sizeof (float));
        fft.forward (work.data());
        benchmark::DoNotOptimize (work.data());
    }

    // Put back for the benchmarks that run later in this process, the half-bin ones among them,
    // which never set the switch themselves.
    dravo::fft::setVectorPathAllowed (true);
    setItems (state, N);
}

void ownInverse (benchmark::State& state, bool vector)
{
    dravo::fft::setVectorPathAllowed (vector);
    const auto N = (int) state.range (0);
    dravo::RealFft fft;
    fft.plan (N);
    const auto spectrum = makeSpectrum (N);
    std::vector<float> work ((size_t) N + 2);

    for (auto _ : state)
    {
        // Copies the whole spectrum, two floats more than the forward case copies.
        std::memcpy (work.data(), spectrum.data(), ((size_t) N + 2) * sizeof (float));
        fft.inverse (work.data());
        benchmark::DoNotOptimize (work.data());
    }

    dravo::fft::setVectorPathAllowed (true);
    setItems (state, N);
}

// One half-bin transform is spread over stepCount() calls, which run here in order from 0 and
// together make one iteration. The result goes to a separate buffer of N / 2 bins, without the
// extra bin of the packed spectrum, so the work buffer needs only N floats.
void ownHalfBinForward (benchmark::State& state)
{
    const auto N = (int) state.range (0);
    dravo::RealFft fft;
    fft.planHalfBin (N);
    const auto input = makeInput ((size_t) N);
    std::vector<float> work ((size_t) N);
    std::vector<std::complex<float>> Y ((size_t) N / 2);

    for (auto _ : state)
    {
        // The steps only read the samples, as the inverse benchmark passes them a const buffer;
        // the copy is here to keep the figure comparable with the in-place transforms.
        std::memcpy (work.data(), input.data(), (size_t) N * sizeof (float));

        for (int i = 0; i < fft.stepCount(); ++i)
            fft.halfBinForwardStep (i, work.data(), Y.data());

        benchmark::DoNotOptimize (Y.data());
    }

    setItems (state, N);
}

void ownHalfBinInverse (benchmark::State& state)
{
    const auto N = (int) state.range (0);
    dravo::RealFft fft;
    fft.planHalfBin (N);
    const auto input = makeInput ((size_t) N);
    std::vector<std::complex<float>> spectrum ((size_t) N / 2), Y ((size_t) N / 2);
    std::vector<float> out ((size_t) N);

    // The spectrum to invert comes from the own forward steps, run once outside the timed loop.
    for (int i = 0; i < fft.stepCount(); ++i)
        fft.halfBinForwardStep (i, input.data(), spectrum.data());

    for (auto _ : state)
    {
        // N / 2 complex values are as many bytes as N floats, so this copy costs what the forward
        // one does: 20480 bytes for N = 5120.
        std::memcpy (Y.data(), spectrum.data(), Y.size() * sizeof (Y[0]));

        for (int i = 0; i < fft.stepCount(); ++i)
            fft.halfBinInverseStep (i, Y.data(), out.data());

        benchmark::DoNotOptimize (out.data());
    }

    setItems (state, N);
}

void BM_FftOwnForward (benchmark::State& state)        { ownForward (state, true); }
void BM_FftOwnInverse (benchmark::State& state)        { ownInverse (state, true); }
void BM_FftOwnPlainForward (benchmark::State& state)   { ownForward (state, false); }
void BM_FftOwnPlainInverse (benchmark::State& state)   { ownInverse (state, false); }
void BM_FftOwnHalfBinForward (benchmark::State& state) { ownHalfBinForward (state); }
void BM_FftOwnHalfBinInverse (benchmark::State& state) { ownHalfBinInverse (state); }

//==============================================================================
// JUCE (powers of two only)

void BM_FftJuceForward (benchmark::State& state)
{
    const auto N = (int) state.range (0);
    // JUCE takes the exponent, 9 for N = 512. Another size would be rounded to a neighbouring
    // power: 5120 gives 12, a transform of 4096 points.
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (N)));
    const auto input = makeInput ((size_t) N);
    // JUCE's real-only transforms need room for 2 * N floats, even though the input fills only the
    // first half.
    std::vector<float> work (2 * (size_t) N);

    for (auto _ : state)
    {
        std::memcpy (work.data(), input.data(), (size_t) N * sizeof (float));
        // The flag tells JUCE to skip the negative frequencies, which for real input only mirror
        // the others and which the other libraries do not write either.
        fft.performRealOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }

    setItems (state, N);
}

void BM_FftJuceInverse (benchmark::State& state)
{
    const auto N = (int) state.range (0);
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (N)));
    const auto spectrum = makeSpectrum (N);
    std::vector<float> work (2 * (size_t) N);

    for (auto _ : state)
    {
        // The own packed spectrum serves as JUCE's input too: bins 0 to N / 2 as pairs of real and
        // imaginary part.
        std::memcpy (work.data(), spectrum.data(), ((size_t) N + 2) * sizeof (float));
        fft.performRealOnlyInverseTransform (work.data());
        benchmark::DoNotOptimize (work.data());
    }

    setItems (state, N);
}

//==============================================================================
// FFTW

#if DRAVO_BENCHMARK_FFTW
struct FftwBuffers
{
    // Owns the two arrays of an FFTW plan. FFTW's allocator aligns them for its vector code, and
    // what it allocates has to go back through fftwf_free.
    explicit FftwBuffers (int N)
        : real (fftwf_alloc_real ((size_t) N + 2)), complex (fftwf_alloc_complex ((size_t) N / 2 + 1)) {}

    ~FftwBuffers()
    {
        fftwf_free (real);
        fftwf_free (complex);
    }

    float* real;
    fftwf_complex* complex;
};

void BM_FftFftwForward (benchmark::State& state)
{
    const auto N = (int) state.range (0);
    FftwBuffers buffers (N);
    // FFTW_MEASURE tries out transforms on these very arrays and overwrites them, so planning
    // comes before any data is copied in, and outside the timed loop. The plan stays tied to the
    // two arrays, which must outlive its last run.
    const auto plan = fftwf_plan_dft_r2c_1d (N, buffers.real, buffers.complex, FFTW_MEASURE);
    const auto input = makeInput ((size_t) N);

    for (auto _ : state)
    {
        std::memcpy (buffers.real, input.data(), (size_t) N * sizeof (float));
        fftwf_execute (plan);
        benchmark::DoNotOptimize (buffers.complex);
    }

    fftwf_destroy_plan (plan);
    setItems (state, N);
}

void BM_FftFftwInverse (benchmark::State& state)
{
    const auto N = (int) state.range (0);
    FftwBuffers buffers (N);
    const auto plan = fftwf_plan_dft_c2r_1d (N, buffers.complex, buffers.real, FFTW_MEASURE);
    const auto spectrum = makeSpectrum (N);

    for (auto _ : state)
    {
        // c2r destroys its input, so every run starts from a fresh copy
        std::memcpy (buffers.complex, spectrum.data(), ((size_t) N + 2) * sizeof (float));
        // FFTW's inverse does not divide by N, and no scaling is added here, so the figure is for
        // the bare transform.
        fftwf_execute (plan);
        benchmark::DoNotOptimize (buffers.real);
    }

    fftwf_destroy_plan (plan);
    setItems (state, N);
}
#endif

void powersOfTwo (benchmark::internal::Benchmark* b)
{
    // Eight sizes, from 2^9 to 2^16.
    for (int N = 512; N <= 65536; N *= 2)
        b->Arg (N);
}

// the stretch engine's half-bin sizes (odd parts 5, 5, 3, 1, 1, 1)
void halfBinSizes (benchmark::internal::Benchmark* b)
{
    for (const int N : { 5120, 10240, 12288, 16384, 32768, 65536 })
        b->Arg (N);
}
} // namespace

BENCHMARK (BM_FftOwnForward)->Apply (powersOfTwo);
BENCHMARK (BM_FftOwnInverse)->Apply (powersOfTwo);
BENCHMARK (BM_FftOwnPlainForward)->Apply (powersOfTwo);
BENCHMARK (BM_FftOwnPlainInverse)->Apply (powersOfTwo);
BENCHMARK (BM_FftJuceForward)->Apply (powersOfTwo);
BENCHMARK (BM_FftJuceInverse)->Apply (powersOfTwo);
BENCHMARK (BM_FftOwnHalfBinForward)->Apply (halfBinSizes);
BENCHMARK (BM_FftOwnHalfBinInverse)->Apply (halfBinSizes);

#if DRAVO_BENCHMARK_FFTW
// The three added sizes are those of the half-bin list that are not powers of two; FFTW runs them
// as ordinary real transforms. JUCE has no counterpart for them.
BENCHMARK (BM_FftFftwForward)->Apply (powersOfTwo)->Arg (5120)->Arg (10240)->Arg (12288);
BENCHMARK (BM_FftFftwInverse)->Apply (powersOfTwo)->Arg (5120)->Arg (10240)->Arg (12288);
#endif
