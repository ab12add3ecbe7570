#include "dsp/spectral/FreezeVoice.h"

#include "base/MathConstants.h"
#include "base/RingRuns.h"
#include "base/SameBits.h"
#include "base/Sse2.h"
#include "base/WideClones.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    // Bins whose old and new magnitudes agree within this factor continue the old phase.
    constexpr float alignFactor = 0.316f;

    // Hann squared overlap-added at four frames per frame size sums to 1.5.
    constexpr float synthesisGain = 0.6666667f;

    // Phasors are scaled back to unit length every this many frames.
    constexpr int renormaliseEvery = 64;

    /** The spectrum (magnitudes times phasors, interleaved) and the phasors turned on by a hop,
        in one pass over the per-bin arrays: the voices are many and their data outgrows the
        cache. The arrays do not overlap. */
    void spectrumAndTurn (int bins, const float* __restrict m, const float* __restrict re, const float* __restrict im,
                          const float* __restrict c, const float* __restrict s, float* __restrict spectrum,
                          float* __restrict nextRe, float* __restrict nextIm) noexcept
    {
        for (int k = 0; k < bins; ++k)
        {
            const float r = re[k], i = im[k];
            spectrum[2 * k] = m[k] * r;
            spectrum[2 * k + 1] = m[k] * i;
            nextRe[k] = r * c[k] - i * s[k];
            nextIm[k] = r * s[k] + i * c[k];
        }
    }

    /** Scales each (re, im) with a length above 0 to length 1; four at a time where the
        processor has SSE2, with the same square roots and divisions as one at a time. */
    inline void toUnitLength (int bins, float* re, float* im) noexcept
    {
        int k = 0;

       #if DRAVO_SSE2
        for (; k + 4 <= bins; k += 4)
        {
            const auto x = _mm_loadu_ps (re + k), y = _mm_loadu_ps (im + k);
            const auto length = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (x, x), _mm_mul_ps (y, y)));
            const auto scaled = _mm_cmpgt_ps (length, _mm_setzero_ps());
            const auto keep = [scaled] (__m128 divided, __m128 value)
            { return _mm_or_ps (_mm_and_ps (scaled, divided), _mm_andnot_ps (scaled, value)); };
            _mm_storeu_ps (re + k, keep (_mm_div_ps (x, length), x));
            _mm_storeu_ps (im + k, keep (_mm_div_ps (y, length), y));
        }
       #endif

        for (; k < bins; ++k)
        {
            const float length = std::sqrt (re[k] * re[k] + im[k] * im[k]);

            if (length > 0.0f)
            {
                re[k] /= length;
                im[k] /= length;
            }
        }
    }
} // namespace

FreezeVoice::FreezeVoice() = default;
FreezeVoice::~FreezeVoice() = default;

//==============================================================================
void FreezeVoice::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? juce::jlimit (8000.0, 384000.0, newSampleRate) : 48000.0;
    order = sampleRate > 120000.0 ? 15 : (sampleRate > 60000.0 ? 14 : 13);
    frameSize = 1 << order;
    hop = frameSize / 4;
    bins = frameSize / 2 + 1;
    fft.setSize (order);

    const auto N = (size_t) frameSize;
    window.resize (N);
    synthesisWindow.resize (N);

    for (size_t i = 0; i < N; ++i)
    {
        window[i] = 0.5f - 0.5f * std::cos ((float) ((double) i * twoPi<double> / (double) N));
        synthesisWindow[i] = window[i] * synthesisGain;
    }

    frameA.assign (2 * N, 0.0f);
    frameB.assign (2 * N, 0.0f);

    for (auto* v : { &envelope, &magnitude, &frequency, &phase })
        v->assign ((size_t) bins, 0.0f);

    peaks.clear();
    peaks.reserve ((size_t) bins);

    for (auto& slot : slots)
    {
        for (auto* channels : { &slot.magnitude, &slot.frequency, &slot.phasorRe, &slot.phasorIm,
                                &slot.rotationCos, &slot.rotationSin })
            for (auto& v : *channels)
                v.assign ((size_t) bins, 0.0f);

        for (auto& v : slot.ring)
            v.assign (N, 0.0f);

        for (auto& v : slot.next)
            v.assign (N + 2, 0.0f);

        for (auto* channels : { &slot.nextRe, &slot.nextIm })
            for (auto& v : *channels)
                v.assign ((size_t) bins, 0.0f);
    }

    reset();
}

void FreezeVoice::reset() noexcept
{
    for (auto& slot : slots)
    {
        slot.ringIndex = slot.samplesUntilFrame = slot.frameCounter = slot.preparedSteps = 0;
        slot.gain = slot.targetGain = slot.gainStep = 0.0f;
        slot.active = slot.ringShared = false;

        for (auto& v : slot.ring)
            std::fill (v.begin(), v.end(), 0.0f);
    }

    currentSlot = 0;
    request = {};
    readSource = nullptr;
    readPosition = readRate = anchor = 0.0;
    readShift = 0.0f;
    elapsed = 0;
}

bool FreezeVoice::hasSamples (const Source* source) noexcept
{
    return source != nullptr && source->getNumChannels() > 0 && source->getNumSamples() > 0;
}

//==============================================================================
void FreezeVoice::capture (const Source* source, double position, float shift, int crossfade, bool async) noexcept
{
    if (! isPrepared() || ! hasSamples (source) || ! std::isfinite (position) || ! std::isfinite (shift))
        return;

    request.source = source;
    request.position = position;
    request.shift = juce::jlimit (-maxShift, maxShift, shift);
    request.crossfade = std::max (1, crossfade);
    request.stage = 0;
    request.targetSlot = -1;
    request.async = async;

    if (! async)
        runPendingCapture();
}

void FreezeVoice::runPendingCapture() noexcept
{
    if (! isCapturePending())
        return;

    if (request.async)
    {
        captureStep();
        return;
    }

    // Only while a step gets somewhere: during a crossfade nothing here can end it.
    while (isCapturePending() && captureStep())
    {
    }
}

bool FreezeVoice::captureStep() noexcept
{
    if (! isCapturePending())
        return false;

    if (request.stage == 0)
    {
        const int other = 1 - currentSlot;
        int target = -1;

        if (! slots[(size_t) currentSlot].active)
            target = currentSlot;
        else if (! slots[(size_t) other].active)
            target = other;

        if (target < 0)
            return false;

        request.targetSlot = target;

        for (int channel = 0; channel < 2; ++channel)
            analyseFrames (*request.source, request.position, request.shift, slots[(size_t) target], true, channel);

        request.stage = 1;
        return true;
    }

    const int a = request.targetSlot;
    jassert (a == 0 || a == 1);
    auto& fresh = slots[(size_t) a];
    auto& sounding = slots[(size_t) (1 - a)];

    if (sounding.active)
        alignPhases (fresh, sounding);

    primeSlot (a);

    const float step = 1.0f / (float) request.crossfade;
    fresh.active = true;
    fresh.targetGain = 1.0f;
    fresh.gainStep = step;

    if (sounding.active)
    {
        fresh.gain = 0.0f;
        sounding.targetGain = 0.0f;
        sounding.gainStep = step;
    }
    else
    {
        fresh.gain = 1.0f;
    }

    currentSlot = a;
    anchor = request.position;
    request.source = nullptr;
    return true;
}

//==============================================================================
void FreezeVoice::setReadHead (const Source* source, double position, double rate, float shift, bool jump) noexcept
{
    if (! std::isfinite (position) || ! std::isfinite (rate) || ! std::isfinite (shift))
        return;

    if (! hasSamples (source))
    {
        clearReadHead();
        return;
    }

    readSource = source;
    readPosition = position;
    readRate = rate;
    readShift = juce::jlimit (-maxShift, maxShift, shift);
    elapsed = 0;

    if (jump)
        anchor = position;
}

void FreezeVoice::render (float* left, float* right, int count) noexcept
{
    if (count <= 0)
        return;

    std::fill (left, left + count, 0.0f);
    std::fill (right, right + count, 0.0f);

    for (int s = 0; s < 2; ++s)
        if (slots[(size_t) s].active)
            renderSlot (s, left, right, count, true);

    elapsed += count;
}

void FreezeVoice::prefetch (int count) const noexcept
{
   #if DRAVO_SSE2
    constexpr int lineFloats = 16;
    const int mask = frameSize - 1;

    for (const auto& slot : slots)
    {
        if (! slot.active)
            continue;

        const int rings = slot.ringShared ? 1 : 2;

        for (int ch = 0; ch < rings; ++ch)
            for (int k = 0; k < count + lineFloats; k += lineFloats)
                _mm_prefetch (reinterpret_cast<const char*> (slot.ring[(size_t) ch].data() + ((slot.ringIndex + k) & mask)),
                              _MM_HINT_T0);
    }
   #else
    juce::ignoreUnused (count);
   #endif
}

DRAVO_WIDE_CLONES
bool FreezeVoice::renderSlot (int slotIndex, float* left, float* right, int count, bool withOutput) noexcept
{
    auto& slot = slots[(size_t) slotIndex];
    const bool reanalyse = withOutput && readSource != nullptr && slotIndex == currentSlot && ! isCapturePending();

    // The two channels are re-analysed on different samples of each hop, to spread the work.
    const int firstMark = 3 * hop / 4, secondMark = hop / 2;
    const int mask = frameSize - 1;
    const double halfFrame = frameSize / 2, quarterHop = hop / 4;
    auto* ring0 = slot.ring[0].data();

    // In runs of samples between the things that happen on a given sample of the hop.
    for (int i = 0; i < count;)
    {
        if (reanalyse && (slot.samplesUntilFrame == firstMark || slot.samplesUntilFrame == secondMark))
        {
            // Centred where the read head will be when the next frame's middle is heard.
            const int channel = slot.samplesUntilFrame == firstMark ? 0 : 1;
            const double p = ((double) slot.samplesUntilFrame + (double) elapsed + i) * readRate + readPosition
                             + readRate * halfFrame - halfFrame - quarterHop;
            analyseFrames (*readSource, std::max (p, anchor), readShift, slot, false, channel);
            updateRotation (slot, channel);

            if (channel == 1)
                slot.channelsAlike = channelsAlike (slot);
        }

        if (slot.samplesUntilFrame < 1)
        {
            synthesiseFrame (slot);
            slot.samplesUntilFrame = hop;
        }

        // The next frame is made ahead, a step at a time across the hop, once nothing can
        // change it any more (with a read head, after the hop's re-analysis).
        if (withOutput)
            while (slot.preparedSteps < stepsPerFrame && slot.samplesUntilFrame <= stepLimit (slot.preparedSteps, reanalyse))
                prepareStep (slot);

        const int until = slot.samplesUntilFrame;
        int run = std::min ({ count - i, until, frameSize - slot.ringIndex });

        if (reanalyse && until > secondMark)
            run = std::min (run, until - (until > firstMark ? firstMark : secondMark));

        if (withOutput && slot.preparedSteps < stepsPerFrame)
            run = std::min (run, until - stepLimit (slot.preparedSteps, reanalyse));

        const float* x = ring0 + slot.ringIndex;
        const float* y = (slot.ringShared ? ring0 : slot.ring[1].data()) + slot.ringIndex;

        if (withOutput)
        {
            float* l = left + i;
            float* r = right + i;

            if (slot.gain == slot.targetGain)
            {
                const float g = slot.gain;

                for (int j = 0; j < run; ++j)
                {
                    l[j] += x[j] * g;
                    r[j] += y[j] * g;
                }
            }
            else
            {
                for (int j = 0; j < run; ++j)
                {
                    l[j] += x[j] * slot.gain;
                    r[j] += y[j] * slot.gain;

                    if (slot.gain < slot.targetGain)
                        slot.gain = std::min (slot.gain + slot.gainStep, slot.targetGain);
                    else if (slot.gain > slot.targetGain)
                        slot.gain = std::max (slot.gain - slot.gainStep, slot.targetGain);
                }
            }
        }

        slot.samplesUntilFrame -= run;
        slot.ringIndex = (slot.ringIndex + run) & mask;
        i += run;
    }

    if (withOutput && slot.targetGain <= 0.0f && slot.gain <= 0.0f)
        slot.active = false;

    return reanalyse;
}

//==============================================================================
void FreezeVoice::fetchFrame (const float* samples, int length, double centre, float* frame) noexcept
{
    const std::int64_t L = length;
    std::int64_t c = 0;

    if (std::abs (centre) < 9007199254740992.0) // 2^53: below it rounding still has work to do
        c = (std::int64_t) std::nearbyint (centre); // ties to even
    else if (std::isfinite (centre))
        c = (std::int64_t) std::fmod (centre, (double) length); // exact, and already whole

    const int N = frameSize, mask = N - 1;
    auto index = (int) ((((c - N / 2) % L) + L) % L);

    // Zero phase: the centre sample lands at time 0.
    for (int i = 0; i < N; ++i)
    {
        frame[(i + N / 2) & mask] = window[(size_t) i] * samples[index];

        if (++index == length)
            index = 0;
    }

    std::fill (frame + N, frame + 2 * N, 0.0f);
    fft.forward (frame);
}

DRAVO_WIDE_CLONES
void FreezeVoice::analyseFrames (const Source& source, double position, float shift, Slot& slot,
                                 bool writePhasors, int channel) noexcept
{
    const int sourceChannel = std::min (channel, source.getNumChannels() - 1);
    const float* samples = source.getReadPointer (sourceChannel);
    const int length = source.getNumSamples();
    const double halfFrame = frameSize / 2;

    fetchFrame (samples, length, position + halfFrame, frameA.data());
    fetchFrame (samples, length, position + halfFrame + hop / 2, frameB.data());
    measureSpectrum();

    const auto ch = (size_t) channel;
    slot.preparedSteps = 0; // what was made ahead came from the old spectrum
    separateChannels (slot);

    if (std::abs (shift) < 1.0e-4f)
    {
        std::copy (magnitude.begin(), magnitude.end(), slot.magnitude[ch].begin());
        std::copy (frequency.begin(), frequency.end(), slot.frequency[ch].begin());

        if (writePhasors)
        {
            for (size_t k = 0; k < (size_t) bins; ++k)
            {
                slot.phasorRe[ch][k] = std::cos (phase[k]);
                slot.phasorIm[ch][k] = std::sin (phase[k]);
            }
        }

        return;
    }

    smoothEnvelope();
    moveSpectrum (shift, slot, writePhasors, channel);
}

void FreezeVoice::measureSpectrum() noexcept
{
    // Frame B is half a hop later; the phase it gained on top of the bin's own frequency
    // tells the true frequency.
    const double halfHop = hop / 2;
    const double halfFrame = frameSize / 2;

    for (int k = 0; k < bins; ++k)
    {
        const float aRe = frameA[(size_t) (2 * k)], aIm = frameA[(size_t) (2 * k + 1)];
        const float bRe = frameB[(size_t) (2 * k)], bIm = frameB[(size_t) (2 * k + 1)];
        const double phaseA = std::atan2 (aIm, aRe);
        const double phaseB = std::atan2 (bIm, bRe);
        const double omega = twoPi<double> * k / frameSize;
        const double d = phaseB - phaseA - omega * halfHop;
        const double f = omega + principalAngle (d) / halfHop;

        frequency[(size_t) k] = (float) f;
        magnitude[(size_t) k] = 0.5f * (std::hypot (aRe, aIm) + std::hypot (bRe, bIm));
        phase[(size_t) k] = (float) principalAngle (phaseA - f * halfFrame); // the phase at the position itself
    }
}

void FreezeVoice::smoothEnvelope() noexcept
{
    const int N = frameSize;
    auto* b = frameB.data();

    // The log magnitude as an even real signal; its transform is the cepstrum.
    for (int k = 0; k < bins; ++k)
        b[k] = std::log (magnitude[(size_t) k] + 1.0e-9f);

    for (int k = 1; k < N / 2; ++k)
        b[N - k] = b[k];

    std::fill (b + N, b + 2 * N, 0.0f);
    fft.forward (b);

    // Keep the low quefrencies (about the first 1.2 ms), with a half-cosine taper.
    const int G = std::max (8, (int) std::lround (sampleRate * 0.0012));
    const int n = G / 2;

    for (int k = 0; k < bins; ++k)
    {
        float w = 0.0f;

        if (k < n)
            w = 1.0f;
        else if (k < G)
            w = (float) (0.5 + 0.5 * std::cos (pi<double> * (k - n) / (double) (G - n)));

        b[2 * k] *= w;
        b[2 * k + 1] = 0.0f;
    }

    fft.inverse (b);
    std::copy (b, b + bins, envelope.begin());
}

void FreezeVoice::moveSpectrum (float shift, Slot& slot, bool writePhasors, int channel) noexcept
{
    const auto ch = (size_t) channel;
    auto& outMagnitude = slot.magnitude[ch];
    auto& outFrequency = slot.frequency[ch];
    std::fill (outMagnitude.begin(), outMagnitude.end(), 0.0f);
    std::fill (outFrequency.begin(), outFrequency.end(), 0.0f);

    if (writePhasors)
    {
        std::fill (slot.phasorRe[ch].begin(), slot.phasorRe[ch].end(), 1.0f);
        std::fill (slot.phasorIm[ch].begin(), slot.phasorIm[ch].end(), 0.0f);
    }

    const float highest = *std::max_element (magnitude.begin(), magnitude.end());
    const float floor = highest * 1.0e-6f;
    peaks.clear();

    for (int k = 1; k < bins - 1; ++k)
    {
        const float m = magnitude[(size_t) k];

        if (m > magnitude[(size_t) k - 1] && m >= magnitude[(size_t) k + 1] && m > floor)
            peaks.push_back (k);
    }

    // The quietest bin between two peaks (the lowest on ties) is where one region ends and the
    // next begins.
    const auto trough = [this] (int from, int to)
    {
        int best = from;

        for (int k = from + 1; k <= to; ++k)
            if (magnitude[(size_t) k] < magnitude[(size_t) best])
                best = k;

        return best;
    };

    const double ratio = std::pow (2.0, (double) shift / 12.0);
    const double binWidth = twoPi<double> / frameSize;
    const auto numPeaks = peaks.size();
    int start = 0;

    for (size_t j = 0; j < numPeaks; ++j)
    {
        const int p = peaks[j];
        const int end = j + 1 < numPeaks ? trough (p, peaks[j + 1]) : bins;
        const double move = (ratio - 1.0) * frequency[(size_t) p];
        const auto offset = (int) std::lround (move / binWidth);

        for (int b = std::max (start, -offset); b < std::min (end, bins - offset); ++b)
        {
            const auto t = (size_t) (b + offset);
            const float m = magnitude[(size_t) b] * std::exp (envelope[t] - envelope[(size_t) b]);

            if (m > outMagnitude[t])
            {
                outMagnitude[t] = m;
                outFrequency[t] = (float) (frequency[(size_t) b] + move);

                if (writePhasors)
                {
                    slot.phasorRe[ch][t] = std::cos (phase[(size_t) b]);
                    slot.phasorIm[ch][t] = std::sin (phase[(size_t) b]);
                }
            }
        }

        start = end;
    }
}

void FreezeVoice::updateRotation (Slot& slot, int channel) noexcept
{
    const auto ch = (size_t) channel;

    for (size_t k = 0; k < (size_t) bins; ++k)
    {
        // Angles within [-pi, pi] keep single-precision sine and cosine exact enough.
        const auto a = (float) principalAngle ((double) hop * (double) slot.frequency[ch][k]);
        slot.rotationCos[ch][k] = std::cos (a);
        slot.rotationSin[ch][k] = std::sin (a);
    }
}

//==============================================================================
void FreezeVoice::alignPhases (Slot& fresh, const Slot& sounding) noexcept
{
    // Where the sounding slot's partials will be at the next sample; the fresh slot's first
    // output sample carries exactly its phasors.
    const double ahead = frameSize / 2 + sounding.samplesUntilFrame;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const size_t from = sounding.channelsAlike ? 0 : ch; // where the sounding channel's data is kept

        for (size_t k = 0; k < (size_t) bins; ++k)
        {
            const float ma = fresh.magnitude[ch][k], mb = sounding.magnitude[from][k];

            if (mb > alignFactor * ma && ma > alignFactor * mb && ma > 0.0f)
            {
                const double theta = std::atan2 (sounding.phasorIm[from][k], sounding.phasorRe[from][k])
                                     - ahead * sounding.frequency[from][k];
                const auto a = (float) principalAngle (theta);
                fresh.phasorRe[ch][k] = std::cos (a);
                fresh.phasorIm[ch][k] = std::sin (a);
            }
        }
    }
}

void FreezeVoice::primeSlot (int slotIndex) noexcept
{
    auto& slot = slots[(size_t) slotIndex];

    for (int channel = 0; channel < 2; ++channel)
    {
        updateRotation (slot, channel);
        const auto ch = (size_t) channel;

        // One hop back, so that the frame carrying the captured phase is the first full one.
        for (size_t k = 0; k < (size_t) bins; ++k)
        {
            const float re = slot.phasorRe[ch][k], im = slot.phasorIm[ch][k];
            const float c = slot.rotationCos[ch][k], s = slot.rotationSin[ch][k];
            slot.phasorRe[ch][k] = re * c + im * s;
            slot.phasorIm[ch][k] = im * c - re * s;
        }

        std::fill (slot.ring[ch].begin(), slot.ring[ch].end(), 0.0f);
    }

    slot.channelsAlike = channelsAlike (slot);
    slot.ringShared = slot.channelsAlike; // both rings are clear
    slot.ringIndex = slot.samplesUntilFrame = slot.frameCounter = slot.preparedSteps = 0;

    // Three frames into the ring: output starts at full overlap.
    renderSlot (slotIndex, nullptr, nullptr, frameSize - hop, false);
}

int FreezeVoice::stepLimit (int step, bool mayReanalyse) const noexcept
{
    // Step s is due once no more than this many samples are left before the frame: evenly
    // across the hop, or across the half after the second re-analysis.
    const int span = mayReanalyse ? hop / 2 - 1 : hop;
    return span - (step + 1) * span / (stepsPerFrame + 1);
}

bool FreezeVoice::channelsAlike (const Slot& slot) const noexcept
{
    for (const auto* channels : { &slot.magnitude, &slot.frequency, &slot.phasorRe, &slot.phasorIm,
                                  &slot.rotationCos, &slot.rotationSin })
        if (! sameBits ((*channels)[0].data(), (*channels)[1].data(), bins))
            return false;

    return true;
}

DRAVO_WIDE_CLONES
void FreezeVoice::prepareStep (Slot& slot) noexcept
{
    const int step = slot.preparedSteps++;
    const auto ch = (size_t) (step / 2);
    float* x = slot.next[ch].data();

    if (ch == 1 && slot.channelsAlike)
        return; // channel 0's steps, already made, gave what these would

    if (step % 2 == 0)
    {
        // The spectrum: magnitudes times the phasors as they stand, which then turn on by a
        // hop; now and then scaled back to unit length, so rounding cannot make them drift.
        const bool renormalise = slot.frameCounter + 1 >= renormaliseEvery;
        const float* m = slot.magnitude[ch].data();
        const float* re = slot.phasorRe[ch].data();
        const float* im = slot.phasorIm[ch].data();
        const float* c = slot.rotationCos[ch].data();
        const float* s = slot.rotationSin[ch].data();
        float* nextRe = slot.nextRe[ch].data();
        float* nextIm = slot.nextIm[ch].data();

        spectrumAndTurn (bins, m, re, im, c, s, x, nextRe, nextIm);

        if (renormalise)
            toUnitLength (bins, nextRe, nextIm);

        x[1] = 0.0f;
        x[2 * (bins - 1) + 1] = 0.0f;
        return;
    }

    fft.inverse (x);
}

DRAVO_WIDE_CLONES
void FreezeVoice::synthesiseFrame (Slot& slot) noexcept
{
    while (slot.preparedSteps < stepsPerFrame)
        prepareStep (slot);

    slot.preparedSteps = 0;

    if (++slot.frameCounter >= renormaliseEvery)
        slot.frameCounter = 0;

    slot.phasorRe[0].swap (slot.nextRe[0]);
    slot.phasorIm[0].swap (slot.nextIm[0]);

    if (! slot.channelsAlike)
    {
        slot.phasorRe[1].swap (slot.nextRe[1]);
        slot.phasorIm[1].swap (slot.nextIm[1]);

        if (slot.ringShared)
        {
            std::copy (slot.ring[0].begin(), slot.ring[0].end(), slot.ring[1].begin());
            slot.ringShared = false;
        }
    }

    addFrame (slot.ring[0].data(), slot.next[0].data(), slot.ringIndex);

    if (! slot.ringShared)
        addFrame (slot.ring[1].data(), slot.next[slot.channelsAlike ? 0 : 1].data(), slot.ringIndex);
}

DRAVO_WIDE_CLONES
void FreezeVoice::addFrame (float* ring, const float* frame, int ringIndex) const noexcept
{
    const float* w = synthesisWindow.data();
    const int writtenFrom = frameSize - hop; // the ring's hop just read out

    // Windowed as it is added: the frame was zero-phase, so its middle goes to the middle of the
    // window, and the window's start to the ring's current sample.
    forEachRingRun (frameSize, ringIndex, frameSize / 2, [ring, frame, w, writtenFrom] (int i, int to, int from, int run)
    {
        const int added = std::clamp (writtenFrom - i, 0, run);

        for (int k = 0; k < added; ++k)
            ring[to + k] += frame[from + k] * w[i + k];

        for (int k = added; k < run; ++k)
            ring[to + k] = 0.0f + frame[from + k] * w[i + k]; // as if added to a cleared ring
    });
}

void FreezeVoice::separateChannels (Slot& slot) noexcept
{
    if (! slot.channelsAlike)
        return;

    // Channel 1's phasors were not kept while channel 0's served both.
    std::copy (slot.phasorRe[0].begin(), slot.phasorRe[0].end(), slot.phasorRe[1].begin());
    std::copy (slot.phasorIm[0].begin(), slot.phasorIm[0].end(), slot.phasorIm[1].begin());
    slot.channelsAlike = false;
}
} // namespace dravo
