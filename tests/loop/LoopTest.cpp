/*
 * Checks the Loop object itself: its defaults, its identity numbers, tempo setting, copying and
 * the compressed copy it stores. A loop has one serial of its own and another for its samples;
 * copies share the second, while crops, resampling and replaced audio get a new one. The last
 * tests encode FLAC in memory and read it back through readStoredCopy, which must reject unusable
 * data without touching its outputs.
 */
#include "loop/Loop.h"
#include "loop/LoopRanges.h"
#include "LoopFixtures.h"
#include "loop/LoopFileFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace dravo
{
namespace
{
using namespace dravo::test;

// Fills the file audio and the working audio with separate copies at one rate, as for a loop that
// needed no resampling.
Loop::Ptr loopWithFileAudio (const juce::AudioBuffer<float>& audio, double rate)
{
    Loop::Ptr loop (new Loop());
    loop->fileAudio.makeCopyOf (audio);
    loop->fileRate = rate;
    loop->audio.makeCopyOf (audio);
    loop->rate = rate;
    return loop;
}

juce::MemoryBlock flacBlock (const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryBlock block;
    // A raw pointer, because the writer takes over the stream once it is created. If creation
    // fails the stream still belongs to this function, hence the delete below.
    auto* stream = new juce::MemoryOutputStream (block, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer finishes the FLAC data and releases the stream, so the block is
    // complete only after this; returning earlier would hand back a partial file.
    writer.reset();
    return block;
}

TEST (Loop, DefaultsAndSerials)
{
    Loop loop;
    EXPECT_DOUBLE_EQ (loop.analysis.bpm, 120.0);
    EXPECT_DOUBLE_EQ (loop.analysis.beats, 4.0);
    EXPECT_EQ (loop.analysis.keyRoot, -1);
    EXPECT_EQ (loop.analysis.heardKeyRoot, -1);
    EXPECT_EQ (loop.analysis.tempoSource, TempoSource::Length);
    EXPECT_DOUBLE_EQ (loop.rate, 44100.0);
    EXPECT_DOUBLE_EQ (loop.fileRate, 44100.0);
    EXPECT_DOUBLE_EQ (loop.analysis.wholeBarsEnd, 1.0);
    EXPECT_FLOAT_EQ (loop.loopGain, 1.0f);
    EXPECT_TRUE (loop.wholeLoop);
    EXPECT_FALSE (loop.cut);
    EXPECT_EQ (loop.fileAudio.getNumChannels(), 2);
    EXPECT_EQ (loop.audio.getNumChannels(), 2);
    EXPECT_EQ (loop.storedCopy, nullptr);

    // Serials are never reused, even when an address is.
    std::set<std::uint64_t> serials, audioSerials;
    // Both loops are released at the end of each pass, so later ones may land on the same
    // addresses; a serial based on the address would then repeat.
    for (int i = 0; i < 100; ++i)
    {
        Loop::Ptr p (new Loop());
        EXPECT_TRUE (serials.insert (p->getSerial()).second);
        EXPECT_TRUE (audioSerials.insert (p->getAudioSerial()).second);
        Loop::Ptr copy (new Loop (*p));
        EXPECT_TRUE (serials.insert (copy->getSerial()).second);
        // The audio serial of the copy is compared, not inserted, since the set already holds it.
        EXPECT_EQ (copy->getAudioSerial(), p->getAudioSerial()) << "a copy has the same samples";
    }
}

TEST (Loop, LoopsWithOtherSamplesHaveOtherAudioSerials)
{
    auto loop = loopWithFileAudio (makeSine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0);
    Loop::Ptr copy (new Loop (*loop));
    copy->refitTempo (100.0);
    EXPECT_EQ (copy->getAudioSerial(), loop->getAudioSerial()) << "a tempo edit keeps the samples";

    // Includes a crop from 0 to 1, which keeps the full range and must still count as new samples.
    const Loop::Ptr derived[] = { croppedLoop (*loop, 0.0, 1.0), croppedLoop (*loop, 0.25, 0.5),
                                  copyWithAudio (*loop, juce::AudioBuffer<float> (loop->audio)),
                                  loop->resampledTo (48000.0) };
    // Starting with the original's serial makes each insertion check against the original and
    // against the loops derived before it.
    std::set<std::uint64_t> audioSerials { loop->getAudioSerial() };

    for (const auto& d : derived)
        EXPECT_TRUE (audioSerials.insert (d->getAudioSerial()).second);
}

TEST (Loop, SetTempo)
{
    auto loop = loopWithFileAudio (makeSine (2, 88200, 44100.0, 440.0, 0.5f), 44100.0);
    const auto before = loop->analysis.bpm;
    // A refused tempo returns 0 beats and leaves the analysis as it was.
    EXPECT_DOUBLE_EQ (loop->setTempo (0.0), 0.0);
    EXPECT_DOUBLE_EQ (loop->setTempo (-5.0), 0.0);
    EXPECT_DOUBLE_EQ (loop->analysis.bpm, before);
    // 88200 samples at 44100 Hz are 2 s, which at 120 BPM is 4 beats, the value returned.
    EXPECT_DOUBLE_EQ (loop->setTempo (120.0), 4.0);
    EXPECT_DOUBLE_EQ (loop->analysis.beats, 4.0);
}

TEST (Loop, CopyIsDeepButSharesTheStoredCopy)
{
    auto loop = loopWithFileAudio (makeSine (2, 1000, 44100.0, 440.0, 0.5f), 44100.0);
    loop->slices.starts = { 0, 500 };
    loop->slices.sources = { 1, 0 };
    // Two slices, the first with one post-roll entry and the second with none; the third number of
    // the entry is its sourceStart.
    loop->postRolls = { { { 1, 2, 3 } }, {} };
    loop->fieldPoints = { { 0.25f, 0.5f }, {} };
    loop->analysis.hits = { 10, 20 };
    loop->makeStoredCopy();
    ASSERT_NE (loop->storedCopy, nullptr);

    Loop::Ptr copy (new Loop (*loop));
    // The copy starts with its own count of one holder; carrying over the original's count would
    // upset its release.
    EXPECT_EQ (copy->getReferenceCount(), 1);
    EXPECT_NE (copy->getSerial(), loop->getSerial());
    // Compares pointers, not contents: the encoded data is shared, not duplicated.
    EXPECT_EQ (copy->storedCopy.get(), loop->storedCopy.get());
    EXPECT_EQ (copy->slices.starts, loop->slices.starts);
    EXPECT_EQ (copy->postRolls.size(), 2u);
    EXPECT_EQ (copy->postRolls[0][0].sourceStart, 3);
    EXPECT_EQ (copy->fieldPoints, loop->fieldPoints);
    EXPECT_EQ (copy->analysis.hits, loop->analysis.hits);

    // 9.0 lies far outside the 0.5 sine, so a buffer shared with the original would show it at
    // once.
    copy->audio.setSample (0, 0, 9.0f);
    copy->fileAudio.setSample (1, 0, 9.0f);
    EXPECT_NE (loop->audio.getSample (0, 0), 9.0f);
    EXPECT_NE (loop->fileAudio.getSample (1, 0), 9.0f);
}

TEST (Loop, StoredCopyScalesLoudLoopsAndDecodesBack)
{
    struct Case { float peak; float gain; };
    // Peaks up to 1 are stored as they are. A peak of 2 is halved to fit full scale, and loopGain
    // records the 0.5.
    for (const auto& c : { Case { 0.5f, 1.0f }, Case { 1.0f, 1.0f }, Case { 2.0f, 0.5f } })
    {
        auto audio = makeSine (2, 4410, 44100.0, 441.0, c.peak);   // 441 Hz at 44.1 kHz reaches its peak exactly
        // Writes the peak outright a quarter of the way through the 100-sample period, so sine
        // rounding cannot move the gain off its expected value.
        audio.setSample (0, 25, c.peak);
        auto loop = loopWithFileAudio (audio, 44100.0);
        loop->makeStoredCopy();
        ASSERT_NE (loop->storedCopy, nullptr);
        EXPECT_FLOAT_EQ (loop->loopGain, c.gain);
        EXPECT_FLOAT_EQ (loop->fileAudio.getSample (0, 25), c.peak);   // the loop's own audio is untouched

        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        ASSERT_TRUE (readStoredCopy (*loop->storedCopy, decoded, rate));
        EXPECT_DOUBLE_EQ (rate, 44100.0);
        ASSERT_EQ (decoded.getNumChannels(), 2);
        ASSERT_EQ (decoded.getNumSamples(), audio.getNumSamples());

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (decoded.getSample (ch, i) / c.gain - audio.getSample (ch, i)));

        // Dividing by the gain restores the level but enlarges the coding error as well, so the
        // tolerance grows with the peak: 6.0e-7 at a peak of 2.
        EXPECT_LT (worst, 3.0e-7f * std::max (1.0f, c.peak)) << c.peak;
    }
}

TEST (Loop, ReadStoredCopyRefusesWhatNoLoopCouldBe)
{
    const double rate = 8000.0;
    const auto limit = (int) storedCopyLimit (rate);
    // 60 seconds at 8000 Hz plus 16 samples. A block of exactly this length is accepted, and one
    // sample more is refused further down.
    EXPECT_EQ (limit, 16 + 480000);

    juce::AudioBuffer<float> buffer;
    double readRate = 0.0;

    EXPECT_TRUE (readStoredCopy (flacBlock (makeSine (1, limit, rate, 100.0, 0.5f), rate), buffer, readRate));
    EXPECT_EQ (buffer.getNumSamples(), limit);
    EXPECT_EQ (buffer.getNumChannels(), 1);

    // Marker values that no block below would produce. The lambda counts a refusal only if both
    // outputs still hold them, so a failed read must leave the caller's buffer and rate alone.
    buffer.setSize (1, 7);
    readRate = 3.0;
    const auto refused = [&] (const juce::MemoryBlock& block) {
        const auto ok = readStoredCopy (block, buffer, readRate);
        return ! ok && buffer.getNumSamples() == 7 && readRate == 3.0;
    };

    EXPECT_TRUE (refused (flacBlock (makeSine (1, limit + 1, rate, 100.0, 0.5f), rate)));
    EXPECT_TRUE (refused (flacBlock (juce::AudioBuffer<float> (2, 0), rate)));
    EXPECT_TRUE (refused ({}));
    juce::MemoryBlock garbage (5000);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) (i * 31 + 7);
    EXPECT_TRUE (refused (garbage));
    // The block is well formed and short enough, so the rate alone is the reason to refuse it.
    EXPECT_TRUE (refused (flacBlock (makeSine (1, 1000, 4000.0, 100.0, 0.5f), 4000.0)));   // below the usable rates

    // Claiming 2^32 samples or more, of which its decoder keeps the low 32 bits, whatever it holds.
    for (const auto claimed : { 1ull << 32, 1ull << 33, (1ull << 32) + 5 })
    {
        // Starts from a valid 1000-sample block and changes just the claimed length. The low 32
        // bits of 2^32 + 5 are 5, which would pass for a short loop if the full number were not
        // checked.
        auto claiming = flacBlock (makeSine (1, 1000, rate, 100.0, 0.5f), rate);
        setFlacLength (claiming, claimed);
        EXPECT_TRUE (refused (claiming)) << claimed;
    }

    // Many channels: only the first two are kept.
    juce::AudioBuffer<float> wide (6, 1000);
    for (int ch = 0; ch < 6; ++ch)
        juce::FloatVectorOperations::fill (wide.getWritePointer (ch), 0.1f * (float) ch, 1000);
    // The buffer goes from its 7-sample marker to the new size. Channel 1 reads 0.1, its own
    // constant, so the extra channels are dropped and not mixed in.
    ASSERT_TRUE (readStoredCopy (flacBlock (wide, 48000.0), buffer, readRate));
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_NEAR (buffer.getSample (1, 500), 0.1f, 1e-6f);
}
} // namespace
} // namespace dravo
