#include "core/ChordGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int n = 512;

/** The gains of one block, filled in chunks of the given length. */
std::vector<float> gainsOf (dravo::ChordGate& gate, int chunk = n)
{
    std::vector<float> gains ((size_t) n);
    for (int o = 0; o < n; o += chunk)
        gate.fill (gains.data() + o, o, std::min (chunk, n - o));
    return gains;
}
} // namespace

// At 48 kHz a chord fades in over 240 samples and its release out over 480, whatever the
// chunks; the gate closes at the end of the block in which the fade-out ended.
TEST (ChordGate, FadesInOver5MsOutOver10MsThenCloses)
{
    for (const int chunk : { 512, 100, 1 })
    {
        SCOPED_TRACE (chunk);
        dravo::ChordGate gate;
        gate.prepare (48000.0);

        EXPECT_TRUE (gate.begin (true, true, 10, -1, 3));   // fresh
        EXPECT_TRUE (gate.isOpen());
        auto gains = gainsOf (gate, chunk);
        EXPECT_EQ (gains[9], 0.0f);
        EXPECT_FLOAT_EQ (gains[10], 1.0f / 240.0f);
        EXPECT_LT (gains[248], 1.0f);
        EXPECT_EQ (gains[249], 1.0f);
        EXPECT_EQ (gains[511], 1.0f);
        gate.endBlock (true, 3);

        // Released at 100: the fade runs into the next block, and the gate stays open until it ends.
        EXPECT_FALSE (gate.begin (true, true, -1, 100, 0));
        gains = gainsOf (gate, chunk);
        EXPECT_EQ (gains[99], 1.0f);
        EXPECT_FLOAT_EQ (gains[100], 1.0f - 1.0f / 480.0f);
        gate.endBlock (true, 0);
        EXPECT_TRUE (gate.isOpen());

        EXPECT_FALSE (gate.begin (true, true, -1, -1, 0));
        gains = gainsOf (gate, chunk);
        EXPECT_GT (gains[66], 0.0f);    // 100 + 479 is sample 67 of this block
        EXPECT_EQ (gains[67], 0.0f);
        EXPECT_EQ (gains[511], 0.0f);
        gate.endBlock (true, 0);
        EXPECT_FALSE (gate.isOpen());
    }
}

TEST (ChordGate, OpensAndClosesOnlyWhereItTakesPart)
{
    dravo::ChordGate gate;
    gate.prepare (48000.0);
    std::vector<float> gains ((size_t) n);

    // Keys already down when the gate begins to take part: open at once, no fade.
    EXPECT_FALSE (gate.begin (true, true, -1, -1, 2));
    EXPECT_TRUE (gate.isOpen());
    EXPECT_TRUE (gate.fill (gains.data(), 0, n));
    EXPECT_EQ (gains[0], 1.0f);

    // A chord while it is open is no fresh one: the gain comes back from where it is.
    EXPECT_FALSE (gate.begin (true, true, -1, 0, 0));
    gate.fill (gains.data(), 0, 240);
    const auto halfWay = gate.getGain();
    EXPECT_FALSE (gate.begin (true, true, 0, -1, 1));
    gate.fill (gains.data(), 0, n);
    EXPECT_FLOAT_EQ (gains[0], halfWay + (1.0f - halfWay) / 240.0f);
    EXPECT_EQ (gate.getGain(), 1.0f);

    // Not taking part (PLAY on, Slices mode, an export): closed at once, not even a chord opens it.
    EXPECT_FALSE (gate.begin (false, true, 5, -1, 1));
    EXPECT_FALSE (gate.isOpen());

    // No loop to play: the gate and its gain stay as they are.
    EXPECT_FALSE (gate.begin (true, false, 5, -1, 1));
    EXPECT_FALSE (gate.isOpen());
    EXPECT_EQ (gate.getGain(), 1.0f);
    gate.endBlock (true, 1);

    // A release with the gate closed makes no ramp.
    EXPECT_FALSE (gate.begin (true, true, -1, 20, 0));
    EXPECT_FALSE (gate.isOpen());
    EXPECT_TRUE (gate.fill (gains.data(), 0, n));

    // The ramps follow the rate.
    gate.prepare (96000.0);
    EXPECT_TRUE (gate.begin (true, true, 0, -1, 1));
    gate.fill (gains.data(), 0, n);
    EXPECT_LT (gains[478], 1.0f);
    EXPECT_EQ (gains[479], 1.0f);
}
