/*
 * Gathers what the keys renderer needs from the arranged loop, and keeps the raw cut for the
 * bypass compare up to date.
 */
#include "core/DravoProcessor.h"

#include "base/Platform.h"

//==============================================================================
dravo::KeysRenderer::Settings DravoProcessor::makeKeysRendererSettings() const
{
    dravo::KeysRenderer::Settings s;
    s.loop = getArrangedLoop();

    // The playback settings are read from the loop itself, so without one the rest stays at its
    // defaults.
    if (s.loop == nullptr)
        return s;

    s.tempo = songBpm.load();
    s.playback = readPlaybackSettings (*s.loop, s.tempo);
    s.tuner = readTunerSettings (s.loop.get());
    return s;
}

//==============================================================================
void DravoProcessor::setBypassCompare (bool on)
{
    bypassCompare.store (on);
    // Must follow the store above, since requestKeysRender() returns at once while the compare is
    // off.
    requestKeysRender();
    wakeTimer();
}

void DravoProcessor::requestKeysRender()
{
    // The raw cut is only heard while the compare is on.
    if (! bypassCompare.load())
        return;

    const auto arranged = getArrangedLoop();
    const auto source = getLoop();
    const auto [cropStart, cropEnd] = getCrop();
    rawKeysCut.update (source.get(), arranged.get(), cropStart, cropEnd, dravo::Platform::getMillisecondCounter());
}
