#include "dsp/spectral/BloomEngine.h"

#include "base/MathConstants.h"
#include "base/WordBits.h"
#include "base/WideClones.h"
#include "dsp/spectral/BloomKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace dravo
{
namespace
{
// Frame counters and stamps live in 31 bits, so "never" (-1) matches no frame.
constexpr int stampMask = 0x7fffffff;

// Snapped partials: the Hann window's transform, 8 bins wide.
constexpr int kernelBelow = 3, kernelAbove = 4;
static_assert (kernelBelow + 1 + kernelAbove == bloom::kernelWidth);

// Shimmer: what goes an octave up, and an octave and a fifth up (just, slightly flat).
constexpr float octaveShare = 0.55f, twelfthShare = 0.28f, twelfthRatio = 2.9966f;

// A bin's phase is spread by a random draw when it may move more than this either way.
bool spreadsPhase (float spread) noexcept
{
    return spread > 0.01f;
}

/** (int) std::round (x), halves away from zero, without the library call; for |x| below 2^23. */
template <typename Float>
int roundHalfAway (Float x) noexcept
{
    const auto whole = (int) x;             // toward zero
    const auto rest = x - (Float) whole;    // exact
    return rest >= (Float) 0.5 ? whole + 1 : rest <= (Float) -0.5 ? whole - 1 : whole;
}

// A partial's run is added four bins at a time; the last four may reach this far past it.
constexpr int runPadding = 3;

int wholeFours (int count) noexcept
{
    return (count + 3) & ~3;
}

// Squared Hann windows at a hop of N/4 sum to 1.5.
constexpr float overlapGain = 2.0f / 3.0f;

// Peak energy to the amplitude of a Hann-windowed partial carrying it (sum of w^2 / N).
constexpr double hannPowerSum = 0.375;

// Phases wrapped in double where they are carried on in double.
float wrapPhase (double x) noexcept
{
    return (float) (x - twoPi<double> * juce::roundToInt (x / twoPi<double>));
}

float smoothstep (float t) noexcept
{
    t = juce::jlimit (0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}

/** A third-octave transition centred on a cut; octaves counted into the band. */
float cutEdge (float octaves) noexcept
{
    return smoothstep (3.0f * octaves + 0.5f);
}

int pitchClassOf (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}

/** The frequency of a MIDI note in equal temperament, A4 = 440 Hz. */
double equalTemperedHz (int note) noexcept
{
    return 440.0 * std::exp2 ((note - 69) / 12.0);
}

// The notes a snap reaches from 1 Hz up to a few octaves above the highest bin at any rate,
// made before anything runs, so that snapping a peak needs no exponential.
constexpr int lowestTabledNote = -48, tabledNotes = 256;

const auto tabledHz = []
{
    std::array<double, tabledNotes> hz {};
    for (int i = 0; i < tabledNotes; ++i)
        hz[(size_t) i] = equalTemperedHz (lowestTabledNote + i);
    return hz;
}();

double noteHz (int note) noexcept
{
    const auto i = note - lowestTabledNote;
    return i >= 0 && i < tabledNotes ? tabledHz[(size_t) i] : equalTemperedHz (note);
}

float inRange (float value, float low, float high, float fallback) noexcept
{
    return std::isnan (value) ? fallback : juce::jlimit (low, high, value);
}
} // namespace

//==============================================================================
BloomEngine::Display::Display() noexcept
{
    for (auto& b : bands)
        b.store (0.0f, std::memory_order_relaxed);
    for (auto& e : energies)
        e.store (0.0f, std::memory_order_relaxed);
}

std::uint32_t BloomEngine::Display::read (float* bandsOut, float* energiesOut) const noexcept
{
    const auto count = updates.load (std::memory_order_acquire);

    if (bandsOut != nullptr)
        for (size_t i = 0; i < bands.size(); ++i)
            bandsOut[i] = bands[i].load (std::memory_order_relaxed);

    if (energiesOut != nullptr)
        for (size_t i = 0; i < energies.size(); ++i)
            energiesOut[i] = energies[i].load (std::memory_order_relaxed);

    return count;
}

float BloomEngine::Display::getEnergy (int pitchClass) const noexcept
{
    jassert (pitchClass >= 0 && pitchClass < numPitchClasses);
    return energies[(size_t) juce::jlimit (0, numPitchClasses - 1, pitchClass)].load (std::memory_order_relaxed);
}

void BloomEngine::Display::publish (const float* newBands, const float* newEnergies) noexcept
{
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i].store (newBands[i], std::memory_order_relaxed);
    for (size_t i = 0; i < energies.size(); ++i)
        energies[i].store (newEnergies[i], std::memory_order_relaxed);

    updates.fetch_add (1, std::memory_order_release);
}

//==============================================================================
BloomEngine::BloomEngine()
{
    setSizes (48000.0);
}

void BloomEngine::setSizes (double rate) noexcept
{
    sampleRate = rate;
    order = rate > 60000.0 ? 13 : 12;
    fftSize = 1 << order;
    hop = fftSize / 4;
    bins = fftSize / 2 + 1;
    binWidth = (float) (rate / fftSize);
    omega = twoPi<float> * (float) hop / (float) fftSize;
    hopSeconds = (float) (hop / rate);
}

void BloomEngine::prepare (double newSampleRate)
{
    setSizes (std::isfinite (newSampleRate) ? juce::jlimit (8000.0, 384000.0, newSampleRate) : 48000.0);
    fft.setSize (order);

    window.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi<double> * i / fftSize));

    const auto binCount = (size_t) bins;
    tiltTable.assign (binCount, 1.0f);
    bandWeight.assign (binCount, 1.0f);
    frame.assign (2 * (size_t) fftSize, 0.0f);
    for (auto* v : { &magnitude, &instantFrequency, &focused, &outputPower, &peakSnapped })
        v->assign (binCount, 0.0f);
    for (auto* v : { &peakBins, &regionStart, &regionEnd, &peakNote })
        v->assign (binCount, 0);
    regionEnergy.assign (binCount, 0.0);
    // Runs go through the vector passes in whole fours: room for the last one to overhang.
    for (auto* v : { &queuedAmplitudes, &queuedPartials, &queuedAngles, &queuedSines, &queuedCosines })
        v->assign (binCount + runPadding, 0.0f);
    for (auto* v : { &queuedTaken, &queuedSpread })
        v->assign (binCount + runPadding, 0);
    numPeaks = runStart = runLength = 0;

    buildBinTables();

    for (size_t c = 0; c < channels.size(); ++c)
        prepareChannel (channels[c], (int) c);
    numChannels = (int) channels.size();

    // Tables follow the settings lazily; sizes and rate changed, so rebuild them all.
    lastTilt = 1000.0f;
    lastLowCut = lastHighCut = -1.0f;

    reset();
}

void BloomEngine::buildBinTables()
{
    twelfthBin.resize ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        twelfthBin[(size_t) k] = juce::roundToInt (twelfthRatio * (float) k);

    binPitchClass.assign ((size_t) bins, -1);
    for (int k = 1; k < bins; ++k)
    {
        const auto f = (double) k * binWidth;
        if (f >= 60.0 && f <= 4000.0)
            binPitchClass[(size_t) k] = (std::int8_t) pitchClassOf ((int) std::lround (12.0 * std::log2 (f / 440.0) + 69.0));
    }

    const double lowest = 30.0, ratio = 16000.0 / 30.0;
    for (int i = 0; i < Display::numBands; ++i)
    {
        const auto low = lowest * std::pow (ratio, (i - 0.5) / (Display::numBands - 1));
        const auto high = lowest * std::pow (ratio, (i + 0.5) / (Display::numBands - 1));
        const auto lowBin = juce::jlimit (1, bins - 1, (int) std::floor (low / binWidth));
        bandLowBin[(size_t) i] = lowBin;
        bandHighBin[(size_t) i] = std::max (lowBin, std::min (bins - 1, (int) std::ceil (high / binWidth)));
    }
}

void BloomEngine::prepareChannel (Channel& c, int index)
{
    const auto binCount = (size_t) bins;
    c.inputRing.assign ((size_t) fftSize, 0.0f);
    c.outputRing.assign ((size_t) fftSize, 0.0f);
    for (auto* v : { &c.previousPhase, &c.smoothed, &c.held, &c.smoothedFrequency, &c.shimmerPower,
                     &c.shimmerFrequency, &c.synthesisPhase, &c.wobblePhase, &c.wobbleRate })
        v->assign (binCount, 0.0f);
    for (auto* v : { &c.outputReal, &c.outputImag })
        v->assign (binCount + runPadding, 0.0f);
    c.synthesisStamp.assign (binCount, -1);
    c.displayBands.fill (0.0f);

    // Fixed seeds: the same input after a prepare gives the same output.
    c.random.setSeed (0x51ab1e + 0x1eef * index);
    for (size_t k = 0; k < binCount; ++k)
    {
        c.wobbleRate[k] = 0.04f + 0.3f * c.random.nextFloat();
        c.wobblePhase[k] = twoPi<float> * c.random.nextFloat();
    }
}

void BloomEngine::reset() noexcept
{
    for (int i = 0; i < numChannels; ++i)
        resetChannel (channels[(size_t) i]);
}

void BloomEngine::resetChannel (Channel& c) noexcept
{
    for (auto* v : { &c.inputRing, &c.outputRing, &c.previousPhase, &c.smoothed, &c.held, &c.smoothedFrequency,
                     &c.shimmerPower, &c.shimmerFrequency, &c.synthesisPhase, &c.outputReal, &c.outputImag })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (c.synthesisStamp.begin(), c.synthesisStamp.end(), -1);

    auto& t = c.notes;
    for (auto* a : { &t.phase, &t.previousPhase, &t.previousFrequency, &t.frequency })
        a->fill (0.0f);
    for (auto* a : { &t.stamp, &t.previousStamp, &t.presentStamp })
        a->fill (-1);

    c.displayBands.fill (0.0f);
    c.energies.fill (0.0f);
    c.ringIndex = c.hopCounter = c.frameCounter = 0;
    c.frameDone = false;
}

//==============================================================================
int BloomEngine::getHopCounter() const noexcept
{
    return numChannels > 0 ? channels[0].hopCounter : 0;
}

void BloomEngine::setHopCounter (int counter) noexcept
{
    jassert (counter >= 0 && counter < hop);
    const auto clamped = juce::jlimit (0, hop - 1, counter);

    for (int i = 0; i < numChannels; ++i)
        channels[(size_t) i].hopCounter = clamped;
}

void BloomEngine::setSettings (const Settings& s) noexcept
{
    settings.blur = inRange (s.blur, 0.0f, 1.0f, 0.0f);
    settings.swell = inRange (s.swell, 0.0f, 1.0f, 0.0f);
    settings.snapBlend = inRange (s.snapBlend, 0.0f, 1.0f, 0.9f);
    settings.shift = inRange (s.shift, -48.0f, 48.0f, 0.0f);
    settings.shimmer = inRange (s.shimmer, 0.0f, 1.0f, 0.0f);
    settings.focus = inRange (s.focus, -1.0f, 1.0f, 0.0f);
    settings.diffuse = inRange (s.diffuse, 0.0f, 1.0f, 0.0f);
    settings.motion = inRange (s.motion, 0.0f, 1.0f, 0.0f);
    settings.tilt = inRange (s.tilt, -48.0f, 48.0f, 0.0f);
    settings.highCut = inRange (s.highCut, 20.0f, 20000.0f, 20000.0f);
    settings.lowCut = inRange (s.lowCut, 20.0f, settings.highCut, 20.0f);
    settings.hold = s.hold;
    settings.keyMask = (std::uint16_t) (s.keyMask & 0xfff);
}

//==============================================================================
void BloomEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    if (numChannels == 0)
    {
        jassertfalse; // prepare() first
        std::fill (left, left + numSamples, 0.0f);
        if (right != nullptr)
            std::fill (right, right + numSamples, 0.0f);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;

    if (settings.tilt != lastTilt)
        updateTiltTable();

    if (settings.lowCut != lastLowCut || settings.highCut != lastHighCut)
        updateBandWeights();

    const auto used = right != nullptr ? 2 : 1;
    bool anyFrame = false;

    for (int i = 0; i < used; ++i)
    {
        auto& c = channels[(size_t) i];
        c.frameDone = false;
        processChannel (c, i == 0 ? left : right, numSamples);
        anyFrame = anyFrame || c.frameDone;
    }

    if (anyFrame)
        publishDisplay (used);
}

DRAVO_WIDE_CLONES
void BloomEngine::processChannel (Channel& c, float* samples, int numSamples) noexcept
{
    const auto mask = fftSize - 1;

    for (int i = 0; i < numSamples;)
    {
        const auto count = std::min ({ numSamples - i, hop - c.hopCounter, fftSize - c.ringIndex });
        auto* in = c.inputRing.data() + c.ringIndex;
        auto* out = c.outputRing.data() + c.ringIndex;
        auto* s = samples + i;

        for (int j = 0; j < count; ++j)
        {
            const auto x = s[j];
            in[j] = std::isfinite (x) ? x : 0.0f;
            s[j] = out[j];
            out[j] = 0.0f;
        }

        c.ringIndex = (c.ringIndex + count) & mask;

        i += count;
        c.hopCounter += count;

        if (c.hopCounter >= hop)
        {
            c.hopCounter = 0;
            processFrame (c);
            c.frameDone = true;
        }
    }
}

void BloomEngine::updateTiltTable() noexcept
{
    lastTilt = settings.tilt;
    const auto exponent = settings.tilt / 6.0206f; // dB per octave to a power of the frequency ratio

    for (int k = 0; k < bins; ++k)
    {
        const auto f = (float) k * binWidth;
        tiltTable[(size_t) k] = f < 25.0f ? 0.0f : juce::jlimit (0.02f, 16.0f, std::pow (f / 1000.0f, exponent));
    }
}

void BloomEngine::updateBandWeights() noexcept
{
    lastLowCut = settings.lowCut;
    lastHighCut = settings.highCut;
    const bool lowOn = settings.lowCut > 20.5f, highOn = settings.highCut < 19900.0f;

    for (int k = 0; k < bins; ++k)
    {
        const auto f = std::max (1.0f, (float) k * binWidth);
        auto w = 1.0f;
        if (lowOn)
            w = cutEdge (std::log2 (f / settings.lowCut));
        if (highOn)
            w *= cutEdge (std::log2 (settings.highCut / f));
        bandWeight[(size_t) k] = w;
    }
}

//==============================================================================
DRAVO_WIDE_CLONES
void BloomEngine::processFrame (Channel& c) noexcept
{
    analyse (c);

    if (! settings.hold)
    {
        smooth (c);
        if (settings.shimmer > 0.001f)
            limitShimmer (c);
    }

    // This frame's synthesis refills the shimmer for the next one.
    std::fill (c.shimmerPower.begin(), c.shimmerPower.end(), 0.0f);
    std::fill (c.shimmerFrequency.begin(), c.shimmerFrequency.end(), 0.0f);

    findPeaksAndRegions (focusMagnitudes (c));

    std::fill (c.outputReal.begin(), c.outputReal.end(), 0.0f);
    std::fill (c.outputImag.begin(), c.outputImag.end(), 0.0f);
    c.frameCounter = (c.frameCounter + 1) & stampMask;
    const auto now = c.frameCounter;
    advanceNoteTables (c);

    bloom::advancePhases (bins, c.wobblePhase.data(), c.wobbleRate.data(), twoPi<float>, hopSeconds);

    const auto ratio = std::exp2 (settings.shift / 12.0f);
    const auto spread = settings.diffuse * settings.diffuse * pi<float>;
    const auto wideSpread = std::max (pi<float> * juce::jlimit (0.0f, 1.0f, -settings.focus), spread);
    shimmerOn = settings.shimmer > 0.001f && ! settings.hold;
    octaveFeed = 0.5f * octaveShare * settings.shimmer;
    twelfthFeed = 0.5f * twelfthShare * settings.shimmer;

    if (settings.snapBlend > 0.001f)
    {
        snapPeaks (c, now, ratio);
        bloom::regionEnergies (numPeaks, regionStart.data(), regionEnd.data(), focused.data(), regionEnergy.data());
    }

    for (int i = 0; i < numPeaks; ++i)
        synthesisePeak (c, i, now, ratio, spread, wideSpread);

    if (shimmerOn)
        finishShimmer (c);

    applyTilt (c);
    updateDisplay (c);
    overlapAdd (c);
}

DRAVO_WIDE_CLONES
void BloomEngine::analyse (Channel& c) noexcept
{
    // The frame starts at the oldest sample of the ring.
    const auto older = fftSize - c.ringIndex;
    const auto* ring = c.inputRing.data();
    const auto* w = window.data();
    auto* f = frame.data();

    for (int i = 0; i < older; ++i)
        f[i] = ring[c.ringIndex + i] * w[i];
    for (int i = older; i < fftSize; ++i)
        f[i] = ring[i - older] * w[i];
    std::fill (frame.begin() + fftSize, frame.end(), 0.0f);

    fft.forward (frame.data());
    bloom::analyseBins (bins, frame.data(), hop, fftSize, omega, bandWeight.data(), c.previousPhase.data(),
                        instantFrequency.data(), magnitude.data());
}

DRAVO_WIDE_CLONES
void BloomEngine::smooth (Channel& c) noexcept
{
    const auto release = [] (float seconds, float hopTime) { return seconds > 0.001f ? std::exp (-hopTime / seconds) : 0.0f; };
    const auto s = 8.0f * settings.blur * settings.blur;
    bloom::smoothBins (bins, magnitude.data(), instantFrequency.data(), c.shimmerPower.data(), c.shimmerFrequency.data(),
                       release (s * settings.swell, hopSeconds), release (s, hopSeconds), c.smoothed.data(),
                       c.smoothedFrequency.data(), c.held.data());
}

void BloomEngine::limitShimmer (Channel& c) noexcept
{
    double smoothedEnergy = 0.0, heldEnergy = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        smoothedEnergy += (double) c.smoothed[(size_t) k] * c.smoothed[(size_t) k];
        heldEnergy += (double) c.held[(size_t) k] * c.held[(size_t) k];
    }

    // The feedback may add at most this much energy over the plain (held) spectrum.
    const auto limit = (1.0 + 1.5 * settings.shimmer) * heldEnergy;
    if (limit < smoothedEnergy && smoothedEnergy > 1.0e-20)
    {
        const auto g = (float) std::sqrt (limit / smoothedEnergy);
        for (auto& v : c.smoothed)
            v *= g;
    }
}

DRAVO_WIDE_CLONES
float BloomEngine::focusMagnitudes (const Channel& c) noexcept
{
    std::copy (c.smoothed.begin(), c.smoothed.end(), focused.begin());
    auto maximum = *std::max_element (focused.begin(), focused.end());

    if (std::abs (settings.focus) > 0.01f && maximum > 1.0e-9f)
    {
        const auto exponent = settings.focus > 0.0f ? 1.0f + 3.0f * settings.focus : 1.0f / (1.0f - 0.75f * settings.focus);
        const auto* plain = c.smoothed.data();
        auto* f = focused.data();

        // The power law in a pass of its own: no sum has to live across the library calls
        // (which would keep both in memory), and the calls overlap one another.
        for (int k = 0; k < bins; ++k)
        {
            // Bins outside the cuts stay silent: the power law leaves 0 at 0 (a positive one).
            const auto v = plain[k];
            f[k] = v == 0.0f ? 0.0f : maximum * std::pow (v / maximum, exponent);
        }

        double before = 0.0, after = 0.0;
        for (int k = 0; k < bins; ++k)
        {
            before += (double) plain[k] * plain[k];
            after += (double) f[k] * f[k];
        }

        // Same total energy as before the power law.
        const auto g = after > 1.0e-30 ? (float) std::sqrt (before / after) : 1.0f;
        for (auto& v : focused)
            v *= g;
        maximum *= g;
    }

    return maximum;
}

DRAVO_WIDE_CLONES
void BloomEngine::findPeaksAndRegions (float maximum) noexcept
{
    const auto first = std::max (2, (int) std::ceil (20.0f / binWidth));
    const auto threshold = std::max (1.0e-9f, 1.0e-4f * maximum);
    const auto* f = focused.data();
    numPeaks = bloom::findPeaks (first, bins - 3, f, threshold, peakBins.data());

    if (numPeaks == 0)
        return;

    // Regions tile the spectrum, split at the lowest bin between neighbouring peaks.
    regionStart[0] = 1;
    regionEnd[(size_t) numPeaks - 1] = bins - 2;

    for (int i = 1; i < numPeaks; ++i)
    {
        auto lowest = peakBins[(size_t) i - 1] + 1;
        for (int b = lowest + 1; b < peakBins[(size_t) i]; ++b)
            if (f[b] < f[lowest])
                lowest = b;

        regionStart[(size_t) i] = lowest;
        regionEnd[(size_t) i - 1] = lowest - 1;
    }
}

void BloomEngine::advanceNoteTables (Channel& c) noexcept
{
    auto& t = c.notes;
    t.previousStamp = t.stamp;
    t.previousPhase = t.phase;
    t.previousFrequency = t.frequency;
}

void BloomEngine::snapPeaks (Channel& c, int now, float ratio) noexcept
{
    for (int i = 0; i < numPeaks; ++i)
    {
        const auto sf = c.smoothedFrequency[(size_t) peakBins[(size_t) i]];
        if (sf >= 0.5f)
        {
            const auto target = snap (sf * ratio, binWidth, settings.keyMask);
            peakSnapped[(size_t) i] = target.frequency;
            peakNote[(size_t) i] = target.note;
            c.notes.presentStamp[(size_t) target.note] = now;
        }
    }
}

//==============================================================================
void BloomEngine::synthesisePeak (Channel& c, int peakIndex, int now, float ratio, float spread, float wideSpread) noexcept
{
    const auto p = peakBins[(size_t) peakIndex];
    const auto sf = c.smoothedFrequency[(size_t) p];
    if (! (sf >= 0.5f))
        return;

    const auto first = regionStart[(size_t) peakIndex], last = regionEnd[(size_t) peakIndex];
    const auto blend = settings.snapBlend;

    if (blend < 0.999f)
        synthesiseUnsnapped (c, p, first, last, sf, ratio, 1.0f - blend, now, spread, wideSpread);

    if (blend > 0.001f)
        synthesiseSnapped (c, peakSnapped[(size_t) peakIndex], peakNote[(size_t) peakIndex], blend,
                           (float) std::sqrt (regionEnergy[(size_t) peakIndex] / hannPowerSum), now, spread);
}

void BloomEngine::synthesiseUnsnapped (Channel& c, int p, int first, int last, float sf, float ratio, float gain,
                                       int now, float spread, float wideSpread) noexcept
{
    const auto F = sf * ratio;
    if (! (F >= 1.0f && F <= (float) (bins - 3)))
        return;

    // The peak's whole region moves by a whole number of bins.
    const auto d = roundHalfAway (F - sf);
    const auto destination = p + d;
    if (destination < 2 || destination > bins - 3)
        return;

    const auto turn = turnPartial (c, binPhase (c, destination, F, now), destination, 0.0f);
    const auto& phase = turn.phase;
    const auto g = std::sqrt (gain);
    const auto w = turn.wobble;

    // The region's bins that land inside the spectrum (1 .. bins - 2).
    const auto from = std::max (first, 1 - d), to = std::min (last, bins - 2 - d);
    startRun (from + d, to - from + 1);
    const auto* f = focused.data();
    bool spreads = false;   // kept here, not in the member, which would make every array reload per bin
    auto random = c.random; // likewise: the generator's chain of draws stays in a register

    for (int b = from; b <= to; ++b)
    {
        const auto a = g * f[b];
        if (a == 0.0f)
            continue;

        // Bins of a partial centred in the frame alternate in sign.
        const auto v = ((b - p) & 1) != 0 ? -a * w : a * w;
        const auto s = std::abs (b - p) <= 2 ? spread : wideSpread;

        const auto binSpread = b != p ? s : 0.0f;
        queuePartialBin (random, b - from, v, a, phase, binSpread);
        spreads = spreads || spreadsPhase (binSpread);
    }

    c.random = random;
    anySpread = spreads;
    addQueuedBins (c, F, phase);
}

void BloomEngine::synthesiseSnapped (Channel& c, float F, int note, float gain, float amplitude, int now,
                                     float spread) noexcept
{
    if (! (F >= 1.0f && F <= (float) (bins - 3)))
        return;

    const auto centre = roundHalfAway (F);
    if (centre < 2 || centre > bins - 3)
        return;

    // sin (pi (j - F)) only changes sign from one bin to the next, and so do its neighbours'.
    const auto base = (int) std::floor (F);
    const auto fraction = F - (float) base;
    const auto turn = turnPartial (c, notePhase (c, note, F, now), note, pi<float> * fraction);
    const auto& phase = turn.phase;
    const auto g = std::sqrt (gain);
    const auto w = turn.wobble;
    const auto sinBase = -turn.sine; // sin (pi (base - F))

    const auto first = base - kernelBelow;
    float kernel[bloom::kernelWidth];
    bloom::hannKernels (F, first, (kernelBelow & 1) != 0 ? -sinBase : sinBase, kernel);

    const auto from = std::max (first, 1), to = std::min (base + kernelAbove, bins - 2);
    startRun (from, to - from + 1);
    bool spreads = false;   // kept here, not in the member, which would make every array reload per bin
    auto random = c.random; // likewise: the generator's chain of draws stays in a register

    for (int j = from; j <= to; ++j)
    {
        const auto K = kernel[j - first];
        const auto a = K * g * amplitude;
        if (! (std::abs (K) > 1.0e-4f) || a == 0.0f)
            continue;

        const auto v = (j & 1) != 0 ? -a * w : a * w;

        const auto binSpread = j != centre ? spread : 0.0f;
        queuePartialBin (random, j - from, v, a, phase, binSpread);
        spreads = spreads || spreadsPhase (binSpread);
    }

    c.random = random;
    anySpread = spreads;
    addQueuedBins (c, F, phase);
}

BloomEngine::PartialTurn BloomEngine::turnPartial (const Channel& c, float angle, int wobbleIndex, float x) const noexcept
{
    // One at a time: a pass of four costs more than the two or three it would turn.
    PartialTurn t { { angle, 0.0f, 0.0f }, 1.0f, 0.0f };
    bloom::sinCos (angle, t.phase.sine, t.phase.cosine);

    float sine, cosine;
    bloom::sinCos (c.wobblePhase[(size_t) wobbleIndex], sine, cosine);
    t.wobble = std::max (0.0f, 1.0f + 0.9f * settings.motion * sine);

    if (x != 0.0f)
        bloom::sinCos (x, t.sine, cosine);

    return t;
}

void BloomEngine::startRun (int start, int length) noexcept
{
    runStart = start;
    runLength = std::max (0, length);
    std::fill (queuedTaken.begin(), queuedTaken.begin() + wholeFours (runLength), 0);
    anySpread = false;
}

void BloomEngine::queuePartialBin (BloomRandom& random, int offset, float amplitude, float partialAmplitude,
                                   const Phase& phase, float spread) noexcept
{
    const auto i = (size_t) offset;
    const bool spreads = spreadsPhase (spread);
    queuedTaken[i] = -1;
    queuedAmplitudes[i] = amplitude;
    queuedPartials[i] = partialAmplitude;
    queuedSpread[i] = spreads ? -1 : 0;
    queuedAngles[i] = spreads ? phase.angle + spread * (2.0f * random.nextFloat() - 1.0f) : phase.angle;
}

void BloomEngine::addQueuedBins (Channel& c, float frequency, const Phase& phase) noexcept
{
    if (runLength == 0)
        return;

    // Whole fours: the bins past the run are not taken and come out as they went in.
    const auto count = wholeFours (runLength);

    if (anySpread)
        bloom::sinCosMany (count, queuedAngles.data(), queuedSines.data(), queuedCosines.data());

    bloom::addRun (count, queuedAmplitudes.data(), queuedTaken.data(), queuedSpread.data(), queuedSines.data(),
                   queuedCosines.data(), phase.sine, phase.cosine, c.outputReal.data() + runStart,
                   c.outputImag.data() + runStart);

    if (shimmerOn)
        feedShimmer (c, frequency);

    runLength = 0;
}

bool BloomEngine::wasNotePresent (const Channel& c, int note, int now) const noexcept
{
    return c.notes.previousStamp[(size_t) note] == ((now - 1) & stampMask) && c.notes.presentStamp[(size_t) note] != now;
}

float BloomEngine::notePhase (Channel& c, int note, float frequency, int now) noexcept
{
    auto& t = c.notes;
    const auto n = (size_t) note;

    if (t.stamp[n] != now)
    {
        // A note that was not sounding takes over the phase of a neighbour that just stopped,
        // so a partial moving to the next note glides instead of restarting.
        if (t.previousStamp[n] != ((now - 1) & stampMask))
            for (const auto step : { -1, 1, -2, 2, -3, 3 })
            {
                const auto neighbour = note + step;
                if (neighbour >= 0 && neighbour < numNotes && wasNotePresent (c, neighbour, now))
                {
                    const auto nb = (size_t) neighbour;
                    t.phase[n] = bloom::wrapPhase (t.previousPhase[nb] + (t.previousFrequency[nb] - frequency) * omega * 0.5f);
                    break;
                }
            }

        t.frequency[n] = frequency;
        t.stamp[n] = now;
        t.phase[n] = wrapPhase ((double) t.phase[n] + (double) frequency * omega + jitter (c));
    }

    return t.phase[n];
}

float BloomEngine::binPhase (Channel& c, int bin, float frequency, int now) noexcept
{
    const auto b = (size_t) bin;

    if (c.synthesisStamp[b] != now)
    {
        c.synthesisStamp[b] = now;
        c.synthesisPhase[b] = wrapPhase ((double) c.synthesisPhase[b] + (double) frequency * omega + jitter (c));
    }

    return c.synthesisPhase[b];
}

float BloomEngine::jitter (Channel& c) noexcept
{
    return settings.diffuse > 0.001f ? 0.9f * pi<float> * settings.diffuse * (2.0f * c.random.nextFloat() - 1.0f) : 0.0f;
}

void BloomEngine::feedShimmer (Channel& c, float frequency) noexcept
{
    const auto top = bins - 1;
    auto* powers = c.shimmerPower.data();
    auto* sums = c.shimmerFrequency.data();
    const auto* partials = queuedPartials.data();
    const auto* taken = queuedTaken.data();

    const auto feed = [powers, sums, top] (int at, float share, float targetFrequency)
    {
        for (const auto q : { at, at + 1 })
            if (q < top)
            {
                powers[q] += share;
                sums[q] += share * targetFrequency;
            }
    };

    const auto octaveFrequency = 2.0f * frequency, twelfthFrequency = twelfthRatio * frequency;
    const auto power = [partials] (int i) { return partials[i] * partials[i]; };

    // A target takes at most one octave and one twelfth from a run, and the twelfth comes from
    // a lower bin, so all twelfths can go in before the octaves; bin 1 alone sends both to
    // bin 3, the octave first.
    auto i = 0;
    if (runStart == 1 && taken[0] != 0)
    {
        feed (2, octaveFeed * power (0), octaveFrequency);
        feed (twelfthBin[1], twelfthFeed * power (0), twelfthFrequency);
    }
    if (runStart == 1)
        i = 1;

    for (auto k = i; k < runLength && twelfthBin[(size_t) (runStart + k)] < top; ++k)
        if (taken[k] != 0)
            feed (twelfthBin[(size_t) (runStart + k)], twelfthFeed * power (k), twelfthFrequency);

    // Bins whose two octave targets are both below the top, then any that reaches it with one.
    const auto whole = std::clamp ((top - 2) / 2 - (runStart + i) + 1, 0, runLength - i);
    bloom::feedOctaves (whole, partials + i, taken + i, octaveFeed, octaveFrequency, powers + 2 * (runStart + i),
                        sums + 2 * (runStart + i));

    for (auto k = i + whole; k < runLength && 2 * (runStart + k) < top; ++k)
        if (taken[k] != 0)
            feed (2 * (runStart + k), octaveFeed * power (k), octaveFrequency);
}

void BloomEngine::finishShimmer (Channel& c) noexcept
{
    bloom::averageFrequencies (bins, c.shimmerPower.data(), c.shimmerFrequency.data());
}

DRAVO_WIDE_CLONES
void BloomEngine::applyTilt (Channel& c) noexcept
{
    double plain = 0.0, tilted = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const auto power = (double) c.outputReal[(size_t) k] * c.outputReal[(size_t) k]
                         + (double) c.outputImag[(size_t) k] * c.outputImag[(size_t) k];
        plain += power;
        tilted += power * tiltTable[(size_t) k] * tiltTable[(size_t) k];
    }

    // The tilt keeps the energy; its table also removes everything below 25 Hz.
    const auto g = tilted > 1.0e-20 ? (float) std::sqrt (plain / tilted) : 1.0f;
    for (int k = 0; k < bins; ++k)
    {
        const auto t = g * tiltTable[(size_t) k];
        c.outputReal[(size_t) k] *= t;
        c.outputImag[(size_t) k] *= t;
    }
}

DRAVO_WIDE_CLONES
void BloomEngine::updateDisplay (Channel& c) noexcept
{
    const auto scale = (4.0f / (float) fftSize) * (4.0f / (float) fftSize); // a full-scale sine's peak bin reads 1
    c.energies.fill (0.0f);

    // The powers in a pass of their own, which goes four bins at a time.
    const auto* re = c.outputReal.data();
    const auto* im = c.outputImag.data();
    auto* powers = outputPower.data();
    for (int k = 0; k < bins; ++k)
        powers[k] = re[k] * re[k] + im[k] * im[k];

    for (int k = 1; k < bins; ++k)
        if (binPitchClass[(size_t) k] >= 0)
            c.energies[(size_t) binPitchClass[(size_t) k]] += powers[k] * scale;

    // -66 dB reads 0, -12 dB and above read 1; well outside that no logarithm is needed.
    const auto floorLevel = 2.5e-7f, ceilingLevel = 0.0632f;   // -66.02 dB and -11.99 dB

    for (size_t b = 0; b < c.displayBands.size(); ++b)
    {
        const auto* power = outputPower.data();
        auto peak = power[bandLowBin[b]];
        for (int k = bandLowBin[b] + 1; k <= bandHighBin[b]; ++k)
            peak = std::max (peak, power[k]);

        const auto level = peak * scale + 1.0e-12f;
        c.displayBands[b] = level < floorLevel ? 0.0f
                          : level > ceilingLevel ? 1.0f
                          : juce::jlimit (0.0f, 1.0f, (10.0f * std::log10 (level) + 66.0f) / 54.0f);
    }
}

DRAVO_WIDE_CLONES
void BloomEngine::overlapAdd (Channel& c) noexcept
{
    const auto half = fftSize / 2;
    frame[0] = frame[1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        frame[2 * (size_t) k] = c.outputReal[(size_t) k];
        frame[2 * (size_t) k + 1] = c.outputImag[(size_t) k];
    }
    frame[(size_t) fftSize] = c.outputReal[(size_t) half];
    frame[(size_t) fftSize + 1] = 0.0f;

    fft.inverse (frame.data());

    const auto older = fftSize - c.ringIndex;
    const auto* w = window.data();
    const auto* f = frame.data();
    auto* ring = c.outputRing.data();

    // Windowed, as the frame's samples reach the ring's end and then its start.
    for (int i = 0; i < older; ++i)
    {
        const auto v = w[i] * f[i] * overlapGain;
        ring[c.ringIndex + i] += std::isfinite (v) ? v : 0.0f;
    }

    for (int i = older; i < fftSize; ++i)
    {
        const auto v = w[i] * f[i] * overlapGain;
        ring[i - older] += std::isfinite (v) ? v : 0.0f;
    }
}

void BloomEngine::publishDisplay (int used) noexcept
{
    std::array<float, Display::numBands> bands {};
    std::array<float, Display::numPitchClasses> energies {};

    for (int i = 0; i < used; ++i)
    {
        const auto& c = channels[(size_t) i];
        for (size_t b = 0; b < bands.size(); ++b)
            bands[b] = std::max (bands[b], c.displayBands[b]);
        for (size_t e = 0; e < energies.size(); ++e)
            energies[e] += c.energies[e];
    }

    display.publish (bands.data(), energies.data());
}

//==============================================================================
float BloomEngine::snapToKey (float frequency, float binWidth, std::uint16_t keyMask) noexcept
{
    return snap (frequency, binWidth, keyMask).frequency;
}

BloomEngine::KeyNote BloomEngine::snap (float frequency, float binWidth, std::uint16_t keyMask) noexcept
{
    const auto hz = (double) frequency * binWidth;
    const auto mask = (std::uint32_t) (keyMask & 0xfff);
    if (mask == 0 || ! (hz >= 1.0))
        return { frequency, frequencyToNote (std::max (0.001f, frequency), binWidth) };

    const auto z = 12.0 * std::log2 (hz / 440.0) + 69.0;

    // The nearest note of the key is the nearest one at or below z or the nearest one above
    // (the key has a note in every twelve), found from the mask's bits rather than by trying
    // the notes around z one by one. The lower note wins a tie.
    auto whole = (int) z;
    if ((double) whole > z)
        --whole;

    // Bit j: whether the note whole + 1 + j is in the key, for j < 12.
    const auto following = ((mask | (mask << 12)) >> (pitchClassOf (whole) + 1)) & 0xfff;
    const auto below = whole - 11 + highestSetBit (following);
    const auto above = whole + 1 + lowestSetBit (following);
    const auto best = std::abs (above - z) < std::abs (below - z) ? above : below;

    return { (float) (noteHz (best) / binWidth), juce::jlimit (0, numNotes - 1, best) };
}

int BloomEngine::frequencyToNote (float frequency, float binWidth) noexcept
{
    const auto hz = (double) frequency * binWidth;
    if (! (hz > 0.0))
        return 0;

    const auto note = 12.0 * std::log2 (hz / 440.0) + 69.0;
    return (int) juce::jlimit (0.0, 127.0, std::round (note));
}
} // namespace dravo
