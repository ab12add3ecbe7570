/*
 * Measures what dravo::LightPath costs on one second of stereo noise, in modes that go from bare
 * buffer copies to full settings with motion and reordering. runSecond does the work for all but
 * the last two benchmarks: it builds the buffers and the path once, then sends 750 blocks through
 * that same path in order, so the path's state carries from block to block. The timed variants
 * prepare the path again before each second and report per-block counters. The last two benchmarks
 * set the copy of a whole lens chain against a flat copy of floats.
 */
#include "playback/FxField.h"
#include "playback/LightPath.h"
#include "playback/Motion.h"
#include "support/PreparedLensChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 64;
constexpr int secondOfAudio = 48000;

struct StereoBuffers
{
    std::vector<float> inL, inR, outL, outR;

    StereoBuffers() : inL (secondOfAudio), inR (secondOfAudio), outL (secondOfAudio), outR (secondOfAudio)
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

        for (int i = 0; i < secondOfAudio; ++i)
        {
            inL[(size_t) i] = dist (rng);
            inR[(size_t) i] = dist (rng);
        }
    }
};

dravo::LensChain::Settings allLensesFull()
{
    dravo::LensChain::Settings s;
    s.heatAmt = s.liftAmt = s.irisAmt = s.flickerAmt = s.trailsAmt = s.hazeAmt = 1.0f;
    s.heatColor = 0.3f;
    s.irisCut = -0.3f;
    s.irisTilt = 0.2f;
    s.trailsFeedback = 0.6f;
    s.hazeSize = 1.0f;
    s.hazeDecay = 0.7f;
    return s;
}

dravo::MotionSettings everyTargetMoving()
{
    dravo::MotionSettings m;

    // The list holds pointers, so the assignment reaches the fields of m itself; a list of the
    // fields would hand out copies. A new target must be added here to be moved.
    for (auto* t : { &m.heat, &m.lift, &m.iris, &m.flicker, &m.trails, &m.haze, &m.bloom })
        *t = { 1, 2, 0.5f };

    return m;
}

enum class Mode { plainCopy, allOff, fullWithMotion, fullWithReorders };

/** One second of stereo audio at 48 kHz through the light path in 64-sample blocks, as the
    audio callback would run it (motion evaluated per block).

    With timeBlocks each iteration runs the same second five times from a freshly prepared
    path and keeps, for every block, its fastest run: what is left is the block's own cost
    without the time the scheduler gave to other processes. The worst of those is reported. */
void runSecond (benchmark::State& state, Mode mode, bool timeBlocks)
{
    constexpr int numBlocks = secondOfAudio / benchBlock;
    StereoBuffers buffers;
    auto path = std::make_unique<dravo::LightPath>();
    path->prepare (benchRate, 512);
    // One slot per block, 48000 / 64 = 750. The 1e30 start is above any real time, so the first
    // run replaces it. The vector outlives the benchmark loop, so each minimum is taken over the
    // runs of all iterations.
    std::vector<double> fastest ((size_t) numBlocks, 1e30);

    const auto base = mode == Mode::allOff ? dravo::LensChain::Settings {} : allLensesFull();
    const auto motion = everyTargetMoving();
    // 1 / 24000 beat per sample, so a block moves the beat on by about 0.00267 and the second ends
    // at beat 2.
    const auto beatsPerSample = 120.0 / (60.0 * benchRate);

    const auto processSecond = [&]
    {
        double beat = 0.0;
        int reorders = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            // The clock starts before the input copies, so every block's time includes them;
            // plainCopy shows how large that share is.
            const auto start = std::chrono::steady_clock::now();
            const auto pos = block * benchBlock;
            auto* l = buffers.outL.data() + pos;
            auto* r = buffers.outR.data() + pos;
            // process gets only l and r, so the input is copied in afresh; otherwise an iteration
            // would feed on the output of the one before.
            std::copy_n (buffers.inL.data() + pos, benchBlock, l);
            std::copy_n (buffers.inR.data() + pos, benchBlock, r);

            if (mode != Mode::plainCopy)
            {
                // A fresh copy for every block: motion is applied to the base values each time, so
                // one block's change can't add to the next.
                auto settings = base;
                float bloom = 0.0f;

                if (mode != Mode::allOff)
                    dravo::applyMotionToLenses (settings, bloom, motion, beat);

                // Four reorders per second: each copies a whole chain and crossfades.
                if (mode == Mode::fullWithReorders)
                {
                    // True at blocks 0, 188, 376 and 564, so reorders goes from 1 to 4: the order
                    // is reversed from block 0, default from 188, reversed from 376 and default
                    // from 564.
                    if (block % 188 == 0)
                        ++reorders;

                    settings.order = reorders % 2 == 1 ? dravo::LensOrder { 5, 4, 3, 2, 1, 0 }
                                                       : dravo::defaultLensOrder();
                }

                path->process (l, r, benchBlock, settings, 120.0, beat);
            }

            beat += benchBlock * beatsPerSample;

            if (timeBlocks)
            {
                const auto us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start);
                fastest[(size_t) block] = std::min (fastest[(size_t) block], us.count());
            }
        }

        benchmark::DoNotOptimize (buffers.outL.data());
        benchmark::ClobberMemory();
    };

    const auto runsPerIteration = timeBlocks ? 5 : 1;

    for (auto _ : state)
    {
        for (int run = 0; run < runsPerIteration; ++run)
        {
            // This falls outside the per-block clock, so the counters leave it out, but the
            // benchmark's own time per iteration includes it.
            if (timeBlocks)
                path->prepare (benchRate, 512); // every run starts from the same state

            processSecond();
        }
    }

    if (timeBlocks)
    {
        double sum = 0.0;

        for (auto t : fastest)
            sum += t;

        // The largest of the minima. Its index times 64 is the block's first sample: index 188
        // means sample 12032, where a reorder falls.
        const auto worst = std::max_element (fastest.begin(), fastest.end());
        state.counters["worst64_us"] = *worst;
        state.counters["worst_block"] = (double) std::distance (fastest.begin(), worst);
        state.counters["mean64_us"] = sum / numBlocks;
        state.counters["block_budget_us"] = 1e6 * benchBlock / benchRate;
    }

    // Items are stereo frames, so items per second divided by 48000 gives the speed relative to
    // real time.
    state.SetItemsProcessed (state.iterations() * runsPerIteration * secondOfAudio);
}

void BM_LightPathPlainCopy (benchmark::State& state) { runSecond (state, Mode::plainCopy, false); }
void BM_LightPathAllOff (benchmark::State& state) { runSecond (state, Mode::allOff, false); }
void BM_LightPathFullWithMotion (benchmark::State& state) { runSecond (state, Mode::fullWithMotion, false); }
void BM_LightPathFullWithReorders (benchmark::State& state) { runSecond (state, Mode::fullWithReorders, false); }

void BM_WorstBlockPlainCopy (benchmark::State& state) { runSecond (state, Mode::plainCopy, true); }
void BM_WorstBlockAllOff (benchmark::State& state) { runSecond (state, Mode::allOff, true); }
void BM_WorstBlockFullWithMotion (benchmark::State& state) { runSecond (state, Mode::fullWithMotion, true); }
void BM_WorstBlockFullWithReorders (benchmark::State& state) { runSecond (state, Mode::fullWithReorders, true); }

/** The reorder's chain copy, against a plain copy of the same number of floats. */
void BM_LensChainCopy (benchmark::State& state)
{
    auto a = dravo::test::preparedLensChain (benchRate);
    auto b = dravo::test::preparedLensChain (benchRate);

    for (auto _ : state)
    {
        *b = *a;
        benchmark::ClobberMemory();
    }
}

void BM_PlainCopyOfChainSize (benchmark::State& state)
{
    // The float lines a chain holds at 48 kHz: two echo lines, the reverb's pre-delay,
    // four diffusers and eight feedback lines.
    const auto floats = 2 * ((size_t) (4.0 * benchRate) + 8) + ((size_t) (0.015 * benchRate) + 1)
                        + (225 + 340 + 542 + 763) + 8 * ((size_t) std::ceil (0.13 * benchRate) + 32);
    // The sum is 384016 + 721 + 1870 + 50176 = 436783 floats. The lengths are written out above,
    // not read from the chain, so a change to its lines must be repeated there. Filling both
    // vectors touches their memory before the timing starts.
    std::vector<float> from (floats, 0.25f), to (floats, 0.0f);

    for (auto _ : state)
    {
        std::copy (from.begin(), from.end(), to.begin());
        benchmark::ClobberMemory();
    }

    state.counters["bytes"] = (double) (floats * sizeof (float));
}
} // namespace

BENCHMARK (BM_LightPathPlainCopy)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LightPathAllOff)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LightPathFullWithMotion)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LightPathFullWithReorders)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstBlockPlainCopy)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstBlockAllOff)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstBlockFullWithMotion)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstBlockFullWithReorders)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LensChainCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainCopyOfChainSize)->Unit (benchmark::kMicrosecond);
