/*
 * Turns windowed frames of a multichannel input ring into half-bin spectra and overlap-adds
 * spectra back into an output ring. Next to the output ring runs a ring of summed window products,
 * shared by all channels; each output sample is divided by its slot there, which levels the signal
 * even when frames are missing or unevenly spaced. prepare() comes first and sets a default
 * interval; setInterval() rebuilds the windows and empties the input ring. A caller stores each
 * channel, advances the input once, analyses, synthesises with channel 0 included, then reads,
 * which also moves the output on.
 */
#include "dsp/spectral/Stft.h"

#include "base/WideClones.h"
#include "dsp/spectral/KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    // Keeps every divisor above zero: a slot that no frame has reached reads as 0 / 1e-30, which
    // is silence.
    constexpr float productFloor = 1e-30f;

    // far beyond any rate in use; keeps hostile sizes from asking for gigabytes
    constexpr int maxLength = 1 << 20;
    constexpr int maxChannels = 8;

    // The strict comparison lets start win a tie, so a flat peak keeps the index the caller
    // prefers. start must lie inside the window.
    uint64_t indexOfLargest (const std::vector<float>& window, uint64_t start)
    {
        auto best = start;

        for (uint64_t i = 0; i < window.size(); ++i)
            if (window[i] > window[best])
                best = i;

        return best;
    }
} // namespace

void Stft::prepare (int channels, int newFftSize, int newBlockLength)
{
    analysisChannels = synthesisChannels = (uint64_t) std::clamp (channels, 1, maxChannels);

    // the window is symmetric about blockLength / 2, and the half-bin transform needs an even size
    const auto even = [] (int n)
    {
        // Odd sizes round up, 5 to 6. maxLength is itself even, so rounding cannot pass it.
        const auto clamped = std::clamp (n, 2, maxLength);
        return (uint64_t) (clamped + (clamped & 1));
    };
    blockLength = even (newBlockLength);
    // A frame must fit into the transform, or its wrapped first half would overwrite its second
    // half in timeBuffer.
    fftSize = std::max (even (newFftSize), blockLength);
    bins = fftSize / 2;

    transform.planHalfBin ((int) fftSize);

    output.outputRing.assign (synthesisChannels * blockLength, 0.0f);
    output.windowProducts.assign (blockLength, productFloor);
    output.outputPos = 0;
    spectrum.assign (std::max (analysisChannels, synthesisChannels) * bins, {});
    timeBuffer.assign (std::max (fftSize, blockLength), 0.0f);
    analysisWindow.assign (blockLength, 0.0f);
    synthesisWindow.assign (blockLength, 0.0f);

    // Eight frames overlap by default; the lower bound of 1 serves blocks shorter than 8.
    setInterval ((int) std::max<uint64_t> (1, blockLength / 8));
}

// Drops the stored input and recomputes both windows and their products. The output ring and its
// sums stay as they are, so sums from the old windows remain until reset() or until they are read
// past.
void Stft::setInterval (int newInterval)
{
    if (blockLength == 0)
        return;

    interval = (uint64_t) std::clamp<int64_t> (newInterval, 1, (int64_t) blockLength);
    // The room beyond one block is how far back analyse() can reach: block 8 and interval 4 give
    // 13 slots, so delays 0 to 5.
    inputRingLength = blockLength + interval + 1;
    input.inputRing.assign (analysisChannels * inputRingLength, 0.0f);
    input.inputPos = 0;

    const double ratio = (double) blockLength / (double) interval;
    fillKaiserWindow (synthesisWindow.data(), blockLength, kaiserBetaForOverlap (ratio));

    // Scale each residue class so that its squares sum to 1: analysis times synthesis
    // window then overlap-adds to a constant.
    for (uint64_t rho = 0; rho < interval; ++rho)
    {
        double sum = 0.0;

        for (auto i = rho; i < blockLength; i += interval)
            sum += (double) synthesisWindow[i] * (double) synthesisWindow[i];

        // A class of zeros stays as it is, since scaling it would divide by zero.
        if (sum <= 0.0)
            continue;

        const double scale = 1.0 / std::sqrt (sum);

        for (auto i = rho; i < blockLength; i += interval)
            synthesisWindow[i] = (float) (synthesisWindow[i] * scale);
    }

    analysisWindow = synthesisWindow;
    analysisOffset = indexOfLargest (analysisWindow, blockLength / 2);
    synthesisOffset = indexOfLargest (synthesisWindow, blockLength / 2);

    // Where the synthesis window overlaps the analysis window shifted by the offsets' difference.
    const auto d = (int64_t) synthesisOffset - (int64_t) analysisOffset;
    // With block 8, a difference of 2 leaves samples 2 to 7 and one of -2 leaves 0 to 5. Both
    // windows are equal here, so the difference is 0 and the whole block counts.
    productsBegin = (uint64_t) std::max<int64_t> (0, d);
    const auto end = (uint64_t) std::min<int64_t> ((int64_t) blockLength, (int64_t) blockLength + d);
    // Neither transform direction is scaled in this class; with fftSize inside the products, the
    // division on reading takes that gain out too.
    const auto scale = (float) fftSize;
    frameProducts.resize (end - productsBegin);

    for (auto i = productsBegin; i < end; ++i)
        frameProducts[i - productsBegin] = scale * synthesisWindow[i] * analysisWindow[(uint64_t) ((int64_t) i - d)];
}

// o runs from -1 at i = 0 to just below 1, so the peak of 1 sits at length / 2 and sample i equals
// sample length - i. The max() stops rounding from handing sqrt a negative number.
void Stft::fillKaiserWindow (float* window, size_t length, double beta)
{
    const double denominator = besselI0 (beta);

    for (size_t i = 0; i < length; ++i)
    {
        const double o = 2.0 * (double) i / (double) length - 1.0;
        window[i] = (float) (besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - o * o))) / denominator);
    }
}

// Empties the signal but fills the product sums as if frames had been running before, scaled by
// weight. With 1, new sound fades in as it would after silence in a running stream; with 0 only
// the floor remains and the first frames come out at full level.
void Stft::reset (float weight)
{
    if (blockLength == 0)
        return;

    input.inputPos = blockLength;
    output.outputPos = 0;
    std::fill (input.inputRing.begin(), input.inputRing.end(), 0.0f);
    std::fill (output.outputRing.begin(), output.outputRing.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), Complex {});
    // Zero rather than the floor, because the sums below would otherwise gather the floor several
    // times; it is added once at the end.
    std::fill (output.windowProducts.begin(), output.windowProducts.end(), 0.0f);

    accumulateWindowProducts();

    // Overlap sum of a running stream: slot i gathers the frames that started 0, 1, 2, ...
    // intervals before it.
    auto& products = output.windowProducts;

    // Must run downwards, so that the slot one interval ahead is already summed. With block 8 and
    // interval 2, slot 5 takes 7, then slot 3 takes 5 and thereby holds 3 + 5 + 7.
    for (auto i = (int64_t) blockLength - (int64_t) interval - 1; i >= 0; --i)
        products[(size_t) i] += products[(size_t) i + interval];

    for (auto& p : products)
        p = weight * p + productFloor;

    // Moves to where the next frame starts; the slots ahead then hold only the tails of frames
    // begun one or more intervals earlier.
    advanceOutput ((int) interval);
}

// Leaves inputPos alone so that every channel writes to the same place; advanceInput() follows
// once, after the last channel.
void Stft::storeInput (int channel, int count, const float* samples) noexcept
{
    if (channel < 0 || (uint64_t) channel >= analysisChannels || count <= 0 || inputRingLength == 0)
        return;

    // more than a ring's worth: only the newest samples are kept, at the places they would
    // have reached, so that advanceInput (count) still leaves inputPos just after them
    const auto n = std::min ((uint64_t) count, inputRingLength);
    const auto skipped = (uint64_t) count - n;
    // With 10 slots, inputPos 4 and 13 samples, 3 are skipped and writing starts at 7. The newest
    // lands in slot 6, and advancing by 13 gives 7.
    const auto position = (input.inputPos + skipped) % inputRingLength;
    const float* newest = samples + skipped;
    float* ring = input.inputRing.data() + (uint64_t) channel * inputRingLength;
    const auto first = std::min (n, inputRingLength - position);

    std::copy (newest, newest + first, ring + position);
    std::copy (newest + first, newest + n, ring);
}

void Stft::advanceInput (int count) noexcept
{
    if (count > 0 && inputRingLength > 0)
        input.inputPos = (input.inputPos + (uint64_t) count) % inputRingLength;
}

void Stft::analyse (int channel, int delay) noexcept
{
    if (channel < 0 || (uint64_t) channel >= analysisChannels)
        return;

    analyse (channel, delay, spectrum.data() + (uint64_t) channel * bins);
}

// Transforms the block that ends delay samples before inputPos and writes bins values to slots.
// timeBuffer is shared with synthesise() and overwritten by each call, so calls on one object must
// not overlap.
DRAVO_WIDE_CLONES
void Stft::analyse (int channel, int delay, Complex* slots) noexcept
{
    if (channel < 0 || (uint64_t) channel >= analysisChannels || blockLength == 0)
        return;

    // frames older than the ring holds are not available
    const auto d = (uint64_t) std::clamp<int64_t> (delay, 0, (int64_t) (inputRingLength - blockLength));
    // The added ring lengths keep the unsigned subtraction above zero. With 13 slots, block 8,
    // inputPos 3 and delay 2 the start is 6, so the frame covers slots 6 to 12 and then 0.
    const auto start = (input.inputPos + 2 * inputRingLength - blockLength - d) % inputRingLength;
    const float* ring = input.inputRing.data() + (uint64_t) channel * inputRingLength;
    const float* window = analysisWindow.data();
    float* time = timeBuffer.data();

    // sample j of the frame is ring[(start + j) mod inputRingLength]; the part before the
    // window's centre wraps to the end of the time buffer with its sign flipped, because
    // the half-bin transform treats time as anti-periodic over fftSize
    const auto firstRun = std::min (blockLength, inputRingLength - start);
    const auto origin = analysisOffset;

    // Frame samples from .. to - 1, read from samples[0] on; split where the wrap begins so
    // that each loop runs straight.
    const auto place = [&] (uint64_t from, uint64_t to, const float* samples)
    {
        // A run that lies wholly on one side of the centre leaves one of the two loops empty.
        const auto split = std::clamp (origin, from, to);

        for (auto j = from; j < split; ++j)
            time[fftSize - origin + j] = -(window[j] * samples[j - from]);

        for (auto j = split; j < to; ++j)
            time[j - origin] = window[j] * samples[j - from];
    };

    place (0, firstRun, ring + start);
    place (firstRun, blockLength, ring);

    // Clears what an earlier transform left between the two halves; the gap is empty when fftSize
    // equals blockLength.
    std::fill (time + (blockLength - origin), time + (fftSize - origin), 0.0f);

    for (int i = 0; i < transform.stepCount(); ++i)
        transform.halfBinForwardStep (i, time, slots);
}

void Stft::synthesise (int channel) noexcept
{
    if (channel < 0 || (uint64_t) channel >= synthesisChannels)
        return;

    synthesise (channel, spectrum.data() + (uint64_t) channel * bins);
}

// Adds one windowed frame to the ring from outputPos on. All channels of a frame must be added
// before the output advances, or they would land at different places.
DRAVO_WIDE_CLONES
void Stft::synthesise (int channel, const Complex* slots) noexcept
{
    if (channel < 0 || (uint64_t) channel >= synthesisChannels || blockLength == 0)
        return;

    // The product sums serve all channels, so a frame is counted once, with channel 0.
    if (channel == 0)
        accumulateWindowProducts();

    float* time = timeBuffer.data();

    for (int i = 0; i < transform.stepCount(); ++i)
        transform.halfBinInverseStep (i, slots, time);

    float* ring = output.outputRing.data() + (uint64_t) channel * blockLength;
    const float* window = synthesisWindow.data();
    const auto origin = synthesisOffset;
    const auto firstRun = blockLength - output.outputPos;

    // Frame samples from .. to - 1 go to out[0] on, split as in analyse().
    const auto add = [&] (uint64_t from, uint64_t to, float* out)
    {
        const auto split = std::clamp (origin, from, to);

        // The second sign flip undoes the one made in analyse().
        for (auto j = from; j < split; ++j)
            out[j - from] += window[j] * -time[fftSize - origin + j];

        for (auto j = split; j < to; ++j)
            out[j - from] += window[j] * time[j - origin];
    };

    add (0, firstRun, ring + output.outputPos);
    add (firstRun, blockLength, ring);
}

DRAVO_WIDE_CLONES
void Stft::accumulateWindowProducts() noexcept
{
    if (blockLength == 0)
        return;

    const auto begin = productsBegin;
    const auto end = begin + frameProducts.size();
    auto* products = output.windowProducts.data();
    const float* frame = frameProducts.data();

    // Slots from outputPos + begin on, wrapping at the end of the ring.
    const auto wrap = std::clamp (blockLength - output.outputPos, begin, end);

    for (auto i = begin; i < wrap; ++i)
        products[output.outputPos + i] += frame[i - begin];

    for (auto i = wrap; i < end; ++i)
        products[output.outputPos + i - blockLength] += frame[i - begin];
}

// Empties the slots it passes, because later frames add to them a full turn on.
void Stft::advanceOutput (int count) noexcept
{
    if (count <= 0 || blockLength == 0)
        return;

    // One full turn already empties the ring, so larger counts do no more and leave outputPos
    // where it was.
    const auto n = std::min ((uint64_t) count, blockLength);
    const auto firstRun = std::min (n, blockLength - output.outputPos);

    const auto clear = [this] (uint64_t from, uint64_t to)
    {
        for (uint64_t c = 0; c < synthesisChannels; ++c)
            std::fill (output.outputRing.begin() + (std::ptrdiff_t) (c * blockLength + from),
                       output.outputRing.begin() + (std::ptrdiff_t) (c * blockLength + to), 0.0f);

        std::fill (output.windowProducts.begin() + (std::ptrdiff_t) from,
                   output.windowProducts.begin() + (std::ptrdiff_t) to, productFloor);
    };

    clear (output.outputPos, output.outputPos + firstRun);
    clear (0, n - firstRun);
    output.outputPos = (output.outputPos + n) % blockLength;
}

// Adds finished samples ahead of the read position. Multiplying by the current product sum cancels
// the division on reading; a frame synthesised afterwards raises that sum and so lowers the mixed
// samples.
void Stft::mixIntoOutput (int channel, int count, const float* samples) noexcept
{
    if (channel < 0 || (uint64_t) channel >= synthesisChannels || count <= 0 || blockLength == 0)
        return;

    const auto n = std::min ((uint64_t) count, blockLength);
    float* ring = output.outputRing.data() + (uint64_t) channel * blockLength;

    for (uint64_t j = 0; j < n; ++j)
    {
        auto slot = output.outputPos + j;

        if (slot >= blockLength)
            slot -= blockLength;

        ring[slot] += output.windowProducts[slot] * samples[j];
    }
}

// Writes at most blockLength samples per channel; entries beyond that are left untouched.
void Stft::readOutput (float* const* outputs, int count) noexcept
{
    if (count <= 0 || blockLength == 0)
        return;

    const auto n = std::min ((uint64_t) count, blockLength);
    const auto firstRun = std::min (n, blockLength - output.outputPos);

    for (uint64_t c = 0; c < synthesisChannels; ++c)
    {
        const float* ring = output.outputRing.data() + c * blockLength;
        const float* products = output.windowProducts.data();

        for (uint64_t j = 0; j < firstRun; ++j)
            outputs[c][j] = ring[output.outputPos + j] / products[output.outputPos + j];

        for (uint64_t j = firstRun; j < n; ++j)
            outputs[c][j] = ring[j - firstRun] / products[j - firstRun];
    }

    // Only after the last channel, since this resets the product sums that all of them divide by.
    advanceOutput ((int) n);
}

// Gives the next sample readOutput() would deliver, without consuming it.
float Stft::outputSample (int channel) const noexcept
{
    if (channel < 0 || (uint64_t) channel >= synthesisChannels || blockLength == 0)
        return 0.0f;

    const auto slot = output.outputPos;
    return output.outputRing[(uint64_t) channel * blockLength + slot] / output.windowProducts[slot];
}

// The pointer holds until prepare() sizes the spectra again.
Stft::Complex* Stft::getSpectrum (int channel) noexcept
{
    if (channel < 0 || (uint64_t) channel >= std::max (analysisChannels, synthesisChannels))
        return nullptr;

    return spectrum.data() + (uint64_t) channel * bins;
}

const Stft::Complex* Stft::getSpectrum (int channel) const noexcept
{
    return const_cast<Stft*> (this)->getSpectrum (channel);
}
} // namespace dravo
