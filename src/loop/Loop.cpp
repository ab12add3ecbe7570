#include "loop/Loop.h"

#include "loop/LoopAnalyser.h"
#include "loop/LoopDecoder.h"
#include "loop/LoopTempo.h"
#include "loop/Resampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace dravo
{
namespace
{
std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> counter { 0 };
    return ++counter;
}

constexpr int storedCopyBits = 24;
constexpr int storedCopyQuality = 5;

/** Samples encoded or decoded between two looks at a stop check. */
constexpr int copyChunk = 1 << 16;
} // namespace

Loop::Loop() : serial (nextSerial()), audioSerial (nextSerial()) {}

Loop::Loop (const Loop& other)
    : juce::ReferenceCountedObject(),
      fileAudio (other.fileAudio),
      audio (other.audio),
      serial (nextSerial()),
      audioSerial (other.audioSerial)
{
    copyDetailsFrom (other);

    // A buffer that refers to shared samples copies as a reference too: make the copy own them.
    if (other.fileAudioOwner != nullptr)
    {
        juce::AudioBuffer<float> own (other.fileAudio.getNumChannels(), other.fileAudio.getNumSamples());
        for (int ch = 0; ch < own.getNumChannels(); ++ch)
            own.copyFrom (ch, 0, other.fileAudio, ch, 0, own.getNumSamples());
        fileAudio = std::move (own);
    }
}

Loop::~Loop() = default;

void Loop::copyDetailsFrom (const Loop& other)
{
    path = other.path;
    name = other.name;
    fileRate = other.fileRate;
    rate = other.rate;
    cut = other.cut;
    analysis = other.analysis;
    slices = other.slices;
    wholeLoop = other.wholeLoop;
    storedCopy = other.storedCopy;
    loopGain = other.loopGain;
    postRolls = other.postRolls;
    fieldPoints = other.fieldPoints;
    cutSourceSerial = other.cutSourceSerial;
    cutStart = other.cutStart;
    cutEnd = other.cutEnd;
}

void Loop::makeStoredCopy (const StopCheck& stop)
{
    float peak = 0.0f;

    for (int ch = 0; ch < fileAudio.getNumChannels(); ++ch)
        peak = std::max (peak, fileAudio.getMagnitude (ch, 0, fileAudio.getNumSamples()));

    loopGain = peak > 1.0f ? 1.0f / peak : 1.0f;

    if (fileAudio.getNumChannels() <= 0)
        return;

    auto block = std::make_shared<juce::MemoryBlock>();
    auto stream = std::make_unique<juce::MemoryOutputStream> (*block, false);
    const auto channels = fileAudio.getNumChannels();

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), fileRate, (unsigned int) channels,
                                                                         storedCopyBits, {}, storedCopyQuality));
    if (writer == nullptr)
        return;   // the stream is still ours and goes with `stream`

    stream.release();   // now owned by the writer

    // Scaled a chunk at a time: a scaled copy of the whole would hold the audio twice. The encoder
    // gathers its own blocks, so the chunks make the same stream as one call would.
    juce::AudioBuffer<float> scaled (channels, loopGain < 1.0f ? copyChunk : 0);
    std::vector<const float*> from ((size_t) channels);

    for (int done = 0; done < fileAudio.getNumSamples(); done += copyChunk)
    {
        if (stopAsked (stop))
            return;

        const auto n = std::min (copyChunk, fileAudio.getNumSamples() - done);

        for (int ch = 0; ch < channels; ++ch)
        {
            from[(size_t) ch] = fileAudio.getReadPointer (ch, done);

            if (loopGain < 1.0f)
            {
                scaled.copyFrom (ch, 0, fileAudio, ch, done, n);
                scaled.applyGain (ch, 0, n, loopGain);
                from[(size_t) ch] = scaled.getReadPointer (ch);
            }
        }

        if (! writer->writeFromFloatArrays (from.data(), channels, n))
            return;
    }

    writer.reset();   // finishes the FLAC stream and flushes it into the block
    storedCopy = std::move (block);
}

double Loop::setTempo (double newBpm)
{
    if (! (newBpm > 0.0) || rate <= 0.0)
        return 0.0;

    analysis.bpm = newBpm;
    analysis.beats = (double) audio.getNumSamples() / rate * newBpm / 60.0;
    return analysis.beats;
}

void Loop::refitTempo (double newBpm)
{
    analysis = refittedByHand (analysis, audio, rate, newBpm);
}

Loop::Ptr Loop::resampledTo (double newRate, const StopCheck& stop) const
{
    Loop::Ptr result (new Loop());
    result->path = path;
    result->name = name;
    result->fileAudio = copyBuffer (fileAudio, stop);
    result->fileRate = fileRate;
    result->cut = cut;
    result->rate = newRate;

    if (stopAsked (stop))
        return {};

    result->audio = resampleBuffer (fileAudio, fileRate, newRate, stop);

    if (stopAsked (stop))
        return {};

    result->analysis = analysis;

    // Rounding can push the last hit onto the end or two hits onto one sample: keep them inside
    // the new audio and distinct (the stronger of two merged hits stays).
    auto& hits = result->analysis.hits;
    auto& strengths = result->analysis.hitStrengths;
    const auto newLength = (juce::int64) result->audio.getNumSamples();
    const auto scale = rate > 0.0 ? newRate / rate : 1.0;

    std::vector<std::int32_t> movedHits;
    std::vector<float> movedStrengths;
    movedHits.reserve (hits.size());
    movedStrengths.reserve (hits.size());

    for (size_t i = 0; i < hits.size(); ++i)
    {
        if (newLength <= 0)
            break;

        const auto scaled = (double) hits[i] * scale;
        auto h = std::isfinite (scaled) ? (juce::int64) std::llrint (scaled) : 0;
        h = juce::jlimit ((juce::int64) 0, newLength - 1, h);
        const auto strength = i < strengths.size() ? strengths[i] : 0.0f;

        if (! movedHits.empty() && movedHits.back() >= (std::int32_t) h)
        {
            movedStrengths.back() = std::max (movedStrengths.back(), strength);
            continue;
        }

        movedHits.push_back ((std::int32_t) h);
        movedStrengths.push_back (strength);
    }

    hits = std::move (movedHits);
    strengths = std::move (movedStrengths);
    return result;
}

juce::int64 storedCopyLimit (double sampleRate) noexcept
{
    return 16 + (juce::int64) (60.0 * sampleRate);
}

bool readStoredCopy (const juce::MemoryBlock& block, juce::AudioBuffer<float>& buffer, double& sampleRate,
                     const StopCheck& stop)
{
    if (block.getSize() == 0)
        return false;

    // Read in place, as often as the decoder needs a stream; a copy that gives no length is
    // decoded one sample past the limit, which tells whether it is longer.
    const auto decoder = LoopDecoder::open (".flac", [&block] { return std::make_unique<juce::MemoryInputStream> (block, false); },
                                            [] (double rate) { return storedCopyLimit (rate) + 1; });

    if (decoder == nullptr)
        return false;

    const auto length = decoder->getLength();
    const auto rateRead = decoder->getReader().sampleRate;

    // A copy claiming more than its limit is refused before a sample is decoded, whatever the
    // decoder could be told of it.
    if (length <= 0 || ! Loop::isUsableFileRate (rateRead) || decoder->isLengthBeyondDecoder()
        || (decoder->isLengthKnown() && length > storedCopyLimit (rateRead)))
        return false;

    // The loop is made two-channel anyway: a stream claiming more channels must not cost more memory.
    const auto channels = (int) std::min (decoder->getReader().numChannels, 2u);

    try
    {
        juce::AudioBuffer<float> decoded (channels, (int) length);
        const auto held = decoder->decode (0, decoded, stop);

        if (stopAsked (stop) || held <= 0 || held > storedCopyLimit (rateRead))
            return false;

        // Kept where it is, a copy would hold the audio twice; moved when most of the room was
        // for samples the copy did not hold.
        decoded.setSize (channels, held, true, false, (juce::int64) held * 2 > length);
        buffer = std::move (decoded);
        sampleRate = rateRead;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace dravo
