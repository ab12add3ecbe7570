#include "playback/KeyPlayer.h"

namespace dravo
{
void KeyPlayer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
}

void KeyPlayer::noteOn (int, int, float) {}

void KeyPlayer::release (int) {}

void KeyPlayer::render (const KeysRender*, float*, float*, int, float, float) {}
} // namespace dravo
