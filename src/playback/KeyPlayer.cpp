#include "playback/KeyPlayer.h"

namespace dravo
{
void KeyPlayer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
}

void KeyPlayer::noteOn (int, int, float) {}
} // namespace dravo
