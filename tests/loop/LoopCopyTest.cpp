/*
 * Checks that copying a loop, whole or with new audio, keeps its details and yields a different
 * serial. One helper fills a loop, the other compares field by field, and the test passes both
 * kinds of copy through it.
 */
#include "loop/LoopRanges.h"

#include <gtest/gtest.h>

namespace
{
/** A loop whose every detail differs from a fresh loop's. */
dravo::Loop::Ptr loopWithEveryDetail()
{
    dravo::Loop::Ptr loop (new dravo::Loop());
    loop->path = "/loops/a.wav";
    loop->name = "a";
    loop->fileAudio.setSize (2, 100);
    loop->fileAudio.clear();
    loop->fileRate = 44100.0;
    // 80 samples, against 100 in fileAudio and 30 in the replacement, so mixed-up buffers show in
    // the lengths.
    loop->audio.setSize (2, 80);
    loop->audio.clear();
    loop->rate = 48000.0;
    loop->cut = true;
    loop->analysis.bpm = 97.0;
    loop->analysis.hits = { 3, 40 };
    loop->slices.starts = { 0, 40 };
    loop->wholeLoop = false;
    loop->storedCopy = std::make_shared<const juce::MemoryBlock> (16);
    loop->loopGain = 0.5f;
    loop->postRolls = { { { 0, 10, 0 } } };
    loop->fieldPoints = { { 0.2f, 0.3f } };
    return loop;
}

// Leaves out the working audio, which copyWithAudio replaces; the test checks its length itself.
void expectSameDetails (const dravo::Loop& copy, const dravo::Loop& loop)
{
    EXPECT_EQ (copy.path, loop.path);
    EXPECT_EQ (copy.name, loop.name);
    EXPECT_EQ (copy.fileAudio.getNumSamples(), loop.fileAudio.getNumSamples());
    EXPECT_EQ (copy.fileRate, loop.fileRate);
    EXPECT_EQ (copy.rate, loop.rate);
    EXPECT_EQ (copy.cut, loop.cut);
    EXPECT_EQ (copy.analysis.bpm, loop.analysis.bpm);
    EXPECT_EQ (copy.analysis.hits, loop.analysis.hits);
    EXPECT_EQ (copy.slices.starts, loop.slices.starts);
    EXPECT_EQ (copy.wholeLoop, loop.wholeLoop);
    // Compares pointers: the copy must share the same block, and an equal duplicate would fail.
    EXPECT_EQ (copy.storedCopy, loop.storedCopy);
    EXPECT_EQ (copy.loopGain, loop.loopGain);
    // Guards the indexing below; a failure leaves this helper only, and the calling test goes on.
    ASSERT_EQ (copy.postRolls.size(), 1u);
    EXPECT_EQ (copy.postRolls[0][0].length, 10);
    EXPECT_EQ (copy.fieldPoints, loop.fieldPoints);
    EXPECT_NE (copy.getSerial(), loop.getSerial());
}
} // namespace

TEST (LoopCopy, TheCopyAndACopyWithNewAudioKeepEveryDetail)
{
    const auto loop = loopWithEveryDetail();

    const dravo::Loop copy (*loop);
    expectSameDetails (copy, *loop);
    EXPECT_EQ (copy.getNumSamples(), 80);

    const auto withAudio = dravo::copyWithAudio (*loop, juce::AudioBuffer<float> (2, 30));
    expectSameDetails (*withAudio, *loop);
    EXPECT_EQ (withAudio->getNumSamples(), 30);
}
