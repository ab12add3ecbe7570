/*
 * Renders a KeyPlayer from slices with known samples, so that most expected outputs can be
 * computed sample by sample: attack, fades, crossfades, the tails of cut voices and the sustain
 * that carries a key past the end of its slice. PlayerRig appends each rendering to one long
 * recording, so an index into it is the time since the first call. Notes are switched between play
 * calls and take effect in the next one. The table of cases gives each case a fresh rig, while the
 * two tests after it cover memory allocation and very long notes.
 */
#include "base/MathConstants.h"
#include "playback/KeysFixtures.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace dravo;
using namespace dravo::test;

namespace
{
// At 48 kHz: the end fade, the slice crossfade and the sustain fade, in samples.
constexpr int endFade = 240, sliceFade = 480, sustainFade = 1440;

/** A player at 48 kHz and everything it rendered. */
struct PlayerRig
{
    PlayerRig() { player.prepare (keysRate); }

    /** Renders n more samples from the set, in one call. */
    void play (const KeysRender::Ptr& render, int n, float attack = 0.0f, float release = 0.0f)
    {
        // Remembers where the new part begins. The write pointers are taken after both resizes,
        // because growing a vector can move its storage.
        const auto at = left.size();
        left.resize (at + (size_t) n, 0.0f);
        right.resize (at + (size_t) n, 0.0f);
        player.render (render.get(), left.data() + at, right.data() + at, n, attack, release);
    }

    /** Renders in calls of at most 512 samples until the first voice ends; the samples it took, or -1. */
    int playUntilSilent (const KeysRender::Ptr& render, int limit, float release)
    {
        // Steps of 64 samples round the result up to a multiple of 64, hence the tolerance of 64
        // where it is compared. The end is judged by voice 0 alone, so the key of interest must be
        // in that voice.
        for (int done = 0; done < limit; done += 64)
        {
            play (render, 64, 0.0f, release);
            if (! player.getVoice (0).active)
                return done + 64;
        }
        return -1;
    }

    float l (int i) const { return left[(size_t) i]; }
    int rendered() const { return (int) left.size(); }

    KeyPlayer player;
    std::vector<float> left, right;
};

KeySlice::Ptr toneSlice (int length, bool truncated = false)
{
    // Amplitude 0.4 means an RMS of about 0.28, the level behind the loudness limits in the
    // sustain tests.
    return makeKeySlice (length, [] (int, int i) { return 0.4f * (float) std::sin (twoPi<double> * 440.0 * i / keysRate); },
                         truncated);
}

// Counts from k = 0 at the first sample of a voice: 1/48 there, and full gain from k = 47.
float attackGain (int k) { return std::min (1.0f, (float) (k + 1) / 48.0f); }   // the 1 ms shortest attack
} // namespace

TEST (KeyPlayer, PlaysKeysAsTheirEnvelopesAndSlicesSay)
{
    const struct { const char* name; std::function<void (PlayerRig&)> run; } cases[] = {
        { "nine notes: the ninth steals the oldest voice, whose last sample decays in the tail", [] (PlayerRig& r)
          {
              // A constant slice makes voices countable: each one at full gain adds 0.1 to the
              // output.
              const auto set = makeRender ({ constantSlice (48000, 0.1f) });
              for (int note = 60; note < 68; ++note)
                  r.player.noteOn (note, 0, 1.0f);
              r.play (set, 100);
              r.player.noteOn (68, 0, 1.0f);
              EXPECT_EQ (r.player.getVoice (0).note, 68);
              EXPECT_EQ (r.player.getTailCount(), KeyPlayer::tailLength);

              r.play (set, 80);
              for (int k = 0; k < 80; ++k)
              {
                  // The tail starts from the stolen voice's last value and falls with the square
                  // of the time left: 0.1 at k = 0, 0.025 at k = 32 and 0 from k = 64.
                  const auto tail = k < 64 ? std::pow ((64.0f - k) / 64.0f, 2.0f) * 0.1f : 0.0f;
                  // Seven voices play on, the tail fades and the new voice attacks. At k = 0 that
                  // is 0.7 + 0.1 + 0.1 / 48, about 0.802.
                  ASSERT_NEAR (r.l (100 + k), 7 * 0.1f + tail + attackGain (k) * 0.1f, 1.0e-5f) << k;
              }
          } },
        { "the same note again restarts its own voice, with a tail", [] (PlayerRig& r)
          {
              const auto set = makeRender ({ constantSlice (48000, 0.1f) });
              r.player.noteOn (60, 0, 1.0f);
              r.play (set, 100);
              r.player.noteOn (60, 0, 1.0f);
              // The second start is counted although the voice is the same, and reading begins
              // again at 0.
              EXPECT_EQ (r.player.getVoice (0).startOrder, 2);
              EXPECT_EQ (r.player.getVoice (0).readIndex, 0);
              EXPECT_FALSE (r.player.getVoice (1).active);
              r.play (set, 1);
              // The first sample after the restart carries the whole tail plus the first attack
              // step: 0.1 + 0.1 / 48, about 0.1021.
              EXPECT_NEAR (r.l (100), 0.1f + attackGain (0) * 0.1f, 1.0e-6f);
          } },
        { "release 0: a note-off fades out linearly over 10 ms", [] (PlayerRig& r)
          {
              const auto set = makeRender ({ constantSlice (48000, 0.1f) });
              r.player.noteOn (60, 0, 1.0f);
              r.play (set, 100);
              r.player.noteOff (60);
              r.play (set, 600);
              // The gain is 479/480 on the first sample after the note-off and reaches 0 at k =
              // 479. The loop stops just short of the end, and the exact 0 is checked a little
              // after it.
              for (int k = 0; k < sliceFade - 2; ++k)
                  ASSERT_NEAR (r.l (100 + k), (1.0f - (k + 1) / (float) sliceFade) * 0.1f, 1.0e-5f) << k;
              EXPECT_EQ (r.l (100 + sliceFade + 1), 0.0f);
              EXPECT_FALSE (r.player.isActive());
          } },
        { "release 0, no note-off: a 5 ms fade at the slice's end, 0 on its last sample", [] (PlayerRig& r)
          {
              constexpr int length = 2000;
              const auto set = makeRender ({ constantSlice (length, 0.1f) });
              r.player.noteOn (60, 0, 1.0f);
              r.play (set, length + 100);
              EXPECT_NEAR (r.l (length - endFade - 10), 0.1f, 1.0e-7f);
              // The gain runs from 239/240 at sample 1760 to 0 at sample 1999, so the slice ends
              // without a step.
              for (int i = length - endFade; i < length; ++i)
                  ASSERT_NEAR (r.l (i), (float) (length - i - 1) / endFade * 0.1f, 1.0e-6f) << i;
              EXPECT_EQ (r.l (length - 1), 0.0f);
              EXPECT_FALSE (r.player.getVoice (0).active);
          } },
        { "release 500 ms, held past the end: the sustain arms 5632 samples + 30 ms before the end and holds",
          [] (PlayerRig& r)
          {
              constexpr int length = 20000;
              const auto set = makeRender ({ toneSlice (length) });
              r.player.noteOn (60, 0, 1.0f);

              // Checked at the start of every 512-sample piece.
              const auto armsAt = length - sustainFade - KeyPlayer::sustainLead;
              while (r.rendered() < length + 24000)
              {
                  // Taken before the call, since arming is decided by the position at the start of
                  // a piece.
                  const auto start = r.rendered();
                  r.play (set, 512, 0.0f, 0.5f);
                  ASSERT_EQ (r.player.getVoice (0).freezeArmed, start >= armsAt) << start;
              }

              EXPECT_TRUE (r.player.getVoice (0).active);
              EXPECT_TRUE (r.player.getVoice (0).freezeSounding);
              EXPECT_GT (rms (r.left, r.rendered() - 4800, 4800), 0.1);

              // Let go: down 60 dB over 500 ms, ending at 0.001.
              r.player.noteOff (60);
              // 60 dB down is a factor of 0.001, and 500 ms are 24000 samples at 48 kHz.
              EXPECT_NEAR (r.playUntilSilent (set, 48000, 0.5f), 24000, 64);
          } },
        { "release 500 ms, let go early: near the end the sustain takes over from the end fade", [] (PlayerRig& r)
          {
              // The release lasts from 2048 to about 26048, far beyond the slice's 12000 samples,
              // so the key can finish it only if the sustain takes over.
              constexpr int length = 12000;
              const auto set = makeRender ({ toneSlice (length) });
              r.player.noteOn (60, 0, 1.0f);
              r.play (set, 2048, 0.0f, 0.5f);
              r.player.noteOff (60);
              EXPECT_NEAR (2048 + r.playUntilSilent (set, 48000, 0.5f), 2048 + 24000, 64);
              // Between 10464 and 12000 of the release's 24000 samples have passed here, so a tone
              // held at its level would be 26 to 30 dB down, about 0.014 to 0.009. The bound of
              // 0.001 leaves room below that.
              EXPECT_GT (rms (r.left, length + 512, 1536), 1.0e-3);   // past the slice's end
          } },
        { "a new rendering while a key plays: 10 ms crossfade at the same read index", [] (PlayerRig& r)
          {
              // The ramp's value reveals the read index and its offset reveals the rendering, so a
              // crossfade that restarted or shifted the reading would show.
              const auto ramp = [] (float offset)
              { return makeKeySlice (48000, [offset] (int, int i) { return offset + 1.0e-5f * i; }); };
              const auto first = makeRender ({ ramp (0.0f) });
              const auto second = makeRender ({ ramp (0.2f) });
              r.player.noteOn (60, 0, 1.0f);
              r.play (first, 1000);
              r.play (second, 600);
              for (int k = 0; k < 600; ++k)
              {
                  // The old rendering's share falls from 1 at k = 0 to 0 at k = 480. Half way, at
                  // k = 240, the output is 0.0124 from the ramp plus half of the offset 0.2,
                  // together 0.1124.
                  const auto g = std::max (0, sliceFade - k) / (float) sliceFade;
                  const auto at = 1.0e-5f * (1000 + k);
                  ASSERT_NEAR (r.l (1000 + k), g * at + (1.0f - g) * (0.2f + at), 1.0e-5f) << k;
              }
              EXPECT_TRUE (r.player.isSettled());
          } },
        { "the loop replaced by one with fewer slices: the key whose slice vanished is cut with a tail",
          [] (PlayerRig& r)
          {
              const auto kept = constantSlice (48000, 0.1f);
              const auto four = makeRender ({ kept, kept, kept, constantSlice (48000, 0.2f) });
              r.player.noteOn (60, 3, 1.0f);
              r.play (four, 100);
              // The key plays slice 3, which a set of two does not have. The voice stops at once
              // and its last value of 0.2 fades in the 64-sample tail.
              r.play (makeRender ({ kept, kept }), 70);
              EXPECT_FALSE (r.player.getVoice (0).active);
              for (int k = 0; k < 70; ++k)
                  ASSERT_NEAR (r.l (100 + k), k < 64 ? std::pow ((64.0f - k) / 64.0f, 2.0f) * 0.2f : 0.0f, 1.0e-6f) << k;
              EXPECT_FALSE (r.player.isActive());
          } },
        { "no slice yet: the key waits silently, then plays its slice from the start", [] (PlayerRig& r)
          {
              const auto slice = makeKeySlice (4800, [] (int, int i) { return 0.01f + 1.0e-4f * i; });
              r.player.noteOn (60, 1, 1.0f);
              r.play (nullptr, 300);
              // Slot 0 is filled but the key asked for slot 1, so it must go on waiting and not
              // take another slice.
              r.play (makeRender ({ slice, nullptr }), 300);
              EXPECT_TRUE (r.player.isActive());
              EXPECT_EQ (r.player.getVoice (0).readIndex, 0);
              r.play (makeRender ({ nullptr, slice }), 100);
              for (int k = 0; k < 600; ++k)
                  ASSERT_EQ (r.l (k), 0.0f);
              // Both the attack and the reading count from the sample where the slice arrives, not
              // from the note-on 600 samples earlier.
              for (int k = 0; k < 100; ++k)
                  ASSERT_NEAR (r.l (600 + k), attackGain (k) * (0.01f + 1.0e-4f * k), 1.0e-6f) << k;
          } },
        { "a slice made for another rate is not played: the key waits, then is cut", [] (PlayerRig& r)
          {
              auto slice = constantSlice (4800, 0.1f);
              // Changed before the slice goes into a set. The samples stay as they were, so the
              // rate alone decides that it is not played.
              slice->audio->rate = 44100.0;
              r.player.noteOn (60, 0, 1.0f);
              r.play (makeRender ({ slice }), 200);
              EXPECT_TRUE (r.player.getVoice (0).active);
              EXPECT_EQ (r.player.getVoice (0).current, nullptr);

              const auto played = makeRender ({ constantSlice (4800, 0.1f) });
              r.play (played, 200);
              r.play (makeRender ({ slice }), 100);   // a resample under way: the key stops, with a tail
              EXPECT_FALSE (r.player.getVoice (0).active);
              for (int k = 0; k < 200; ++k)
                  ASSERT_EQ (r.l (k), 0.0f);
              // Sample 400 is the first after the cut. The tail starts at full height, so the
              // output continues at 0.1 without a step.
              EXPECT_NEAR (r.l (400), 0.1f, 1.0e-6f);
          } },
        { "a key let go before its slice ever came ends at once", [] (PlayerRig& r)
          {
              r.player.noteOn (60, 2, 1.0f);
              r.play (nullptr, 100);
              EXPECT_TRUE (r.player.isActive());
              // The note-off alone does not end the voice here; the next render does, and a single
              // sample is enough for it.
              r.player.noteOff (60);
              r.play (nullptr, 1);
              EXPECT_FALSE (r.player.isActive());
              EXPECT_EQ (r.player.currentNote(), -1);
              EXPECT_EQ (r.player.wantedSlices(), 0u);
          } },
        { "at most one sustain capture starts per 512-sample piece", [] (PlayerRig& r)
          {
              std::vector<KeySlice::Ptr> slices;
              for (int i = 0; i < 8; ++i)
              {
                  // 7000 samples are fewer than the 1440 + 5632 needed ahead of the end, so all
                  // eight keys are due to arm in the first piece. What spreads them out is the
                  // limit of one capture per piece.
                  slices.push_back (toneSlice (7000, true));   // truncated: a held key sustains it
                  r.player.noteOn (60 + i, i, 0.1f);
              }

              const auto set = makeRender (slices);
              // Eight pieces make 4096 samples, so the slices are still playing when the last key
              // arms.
              for (int piece = 1; piece <= 8; ++piece)
              {
                  r.play (set, 512);
                  int armed = 0;
                  for (int v = 0; v < KeyPlayer::numVoices; ++v)
                      armed += r.player.getVoice (v).freezeArmed ? 1 : 0;
                  ASSERT_EQ (armed, piece);
              }
          } },
        { "what the processor reads: newest note, wanted slices, source position", [] (PlayerRig& r)
          {
              std::vector<float> positions;
              // One position per 64 samples: 4800 / 64 = 75 entries.
              for (int j = 0; j < 75; ++j)
                  positions.push_back (5000.0f + 64.0f * j);
              const auto withPositions = makeKeySlice (4800, [] (int, int) { return 0.1f; }, false, positions);
              const auto without = constantSlice (4800, 0.1f);

              std::vector<KeySlice::Ptr> slices (71);
              slices[3] = withPositions;
              slices[63] = without;
              const auto set = makeRender (slices);

              EXPECT_EQ (r.player.currentNote(), -1);
              EXPECT_EQ (r.player.currentSourcePosition(), -1.0);
              r.player.noteOn (50, 3, 1.0f);
              r.play (set, 200);
              // After 200 samples the entry is 200 / 64 = 3 in whole numbers, which gives 5192.
              EXPECT_EQ (r.player.currentSourcePosition(), 5000.0 + 64.0 * 3);   // sample 200: entry 3

              r.player.noteOn (52, 70, 1.0f);   // no slice there: waits, and has no position
              r.player.noteOn (51, 64, 1.0f);
              EXPECT_EQ (r.player.currentNote(), 51);
              // The mask has 64 bits, one per slice from 0 to 63. Slices 64 and 70 have no bit, so
              // of the three held keys just slice 3 appears.
              EXPECT_EQ (r.player.wantedSlices(), (1ull << 3));
              // The two newer keys are not sounding, so the position still comes from the key that
              // is.
              EXPECT_EQ (r.player.currentSourcePosition(), 5000.0 + 64.0 * 3);

              // Slice 63 is the highest that fits into the mask.
              r.player.noteOn (53, 63, 1.0f);
              r.play (set, 10);
              EXPECT_EQ (r.player.wantedSlices(), (1ull << 3) | (1ull << 63));
              EXPECT_EQ (r.player.currentSourcePosition(), -1.0);   // the newest slice has no positions
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayerRig rig;
        c.run (rig);
    }
}

// Eight keys sustaining through their freeze voices, and a new set with every slice rendered
// anew (crossfades and fresh captures): nothing allocates.
TEST (KeyPlayer, AllocatesNothingWithEightSustainingVoicesAndANewSet)
{
    const auto makeSet = [] (float gain)
    {
        std::vector<KeySlice::Ptr> slices;
        for (int i = 0; i < 8; ++i)
            slices.push_back (makeKeySlice (9000, [gain, i] (int, int k)
                                            { return gain * (float) std::sin (0.01 * (i + 1) * k); }));
        return makeRender (slices);
    };

    AudioHandOver<KeysRender> handOver;
    handOver.publish (makeSet (0.1f), 0);
    // Built ahead of the counted blocks, because making slices allocates memory of its own.
    const auto next = makeSet (0.2f);

    KeyPlayer player;
    player.prepare (keysRate);
    for (int i = 0; i < 8; ++i)
        player.noteOn (60 + i, i, 0.5f);

    std::vector<float> left (64), right (64);
    const auto playBlocks = [&] (int count)
    {
        // Counts from here to the end of this lambda, so publishing a set between two calls is not
        // included.
        AllocationCounter allocations;

        for (int block = 0; block < count; ++block)
        {
            const auto* set = handOver.pickUp (player.isSettled());
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            player.render (set, left.data(), right.data(), 64, 0.0f, 0.5f);
        }

        return allocations.count();
    };

    // 300 blocks of 64 are 19200 samples, more than twice the 9000 of a slice, so by the end the
    // keys live on their sustain alone.
    EXPECT_EQ (playBlocks (300), 0u);
    // Counted before the new set is published, as evidence that the allocation-free run really had
    // the sustain sounding. The same flags are checked again after the change of set.
    int sustaining = 0;
    for (int v = 0; v < KeyPlayer::numVoices; ++v)
        sustaining += player.getVoice (v).freezeSounding ? 1 : 0;

    handOver.publish (next, 0);   // the renderer's thread
    EXPECT_EQ (playBlocks (300), 0u);

    EXPECT_EQ (sustaining, 8);
    for (int v = 0; v < KeyPlayer::numVoices; ++v)
        EXPECT_TRUE (player.getVoice (v).freezeSounding) << v;
}

// A key held for half a day and more: the read position stays at the slice's end instead of
// running on towards an overflow, and the sustain goes on.
TEST (KeyPlayer, AKeyHeldPastTwoToTheThirtyOneSamplesKeepsSustaining)
{
    const auto set = makeRender ({ toneSlice (6000, true) });
    PlayerRig rig;
    rig.player.noteOn (60, 0, 1.0f);
    rig.play (set, 8192);
    ASSERT_TRUE (rig.player.getVoice (0).freezeSounding);
    // After 8192 samples the position rests at the slice's length instead of counting on.
    EXPECT_EQ (rig.player.getVoice (0).readIndex, 6000);

    // Ten samples below 2^31, computed in 64 bits because the shift does not fit a 32-bit int.
    // Getting there by rendering would take about 12.4 hours at 48 kHz, so the position is set
    // directly.
    const std::int64_t late = (std::int64_t { 1 } << 31) - 10;
    rig.player.setReadIndex (0, late);
    rig.play (set, 8192);

    EXPECT_TRUE (rig.player.getVoice (0).active);
    // An index that still advanced would have passed 2^31 during these 8192 samples. Beyond the
    // slice's end it must stay exactly where it was put.
    EXPECT_EQ (rig.player.getVoice (0).readIndex, late);
    EXPECT_GT (rms (rig.left, rig.rendered() - 4096, 4096), 0.05);
    for (auto s : rig.left)
        ASSERT_TRUE (std::isfinite (s));
}
