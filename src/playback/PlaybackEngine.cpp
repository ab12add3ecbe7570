/*
 * Renders a loop at a song position through two paths: a time stretch, whose output lags by
 * latency samples, and a direct read of the loop that takes over when speed and pitch are
 * unchanged. render splits long blocks, renderBlock turns unplayable input into silence, and
 * renderChunk decides between restarting, jumping and running on. After that come the segments,
 * the freeze mix, the output, the positions and the punch layer, in that order, sharing the
 * members chunk and sourceBeat. prepare has to come before render, and a stop makes the next
 * played chunk restart.
 */
#include "playback/PlaybackEngine.h"

#include "base/FiniteValues.h"
#include "base/MathConstants.h"
#include "base/ParameterChoices.h"

#include "loop/Loop.h"
#include "playback/LoopPosition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravo
{
namespace
{
    // Casting a double outside the range of std::int64_t is undefined, so indexes stop at this
    // bound, well inside the limit of about 9.2e18.
    constexpr double indexLimit = 4.0e18;

    /** floor (x) as an index, saturating instead of overflowing (NaN gives the low end). */
    std::int64_t floorToIndex (double x) noexcept
    {
        // The negated comparison lets NaN leave here, before the cast.
        if (! (x > -indexLimit))
            return (std::int64_t) -indexLimit;

        if (! (x < indexLimit))
            return (std::int64_t) indexLimit;

        return (std::int64_t) std::floor (x);
    }

    int foldIndex (double wholeValue, int length) noexcept
    {
        // The folded value is below length, so it fits an int and can index the loop: -1 in a loop
        // of 100 samples gives 99. The length must be above 0.
        return std::min (length - 1, (int) foldIntoLoop (wholeValue, (double) length));
    }

} // namespace

PlaybackEngine::PlaybackEngine() = default;
PlaybackEngine::~PlaybackEngine() = default;

//==============================================================================
void PlaybackEngine::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? juce::jlimit (8000.0, 384000.0, newSampleRate) : 48000.0;

    stretch.prepare (sampleRate);
    stretch.setFormantFactor (1.0f, true);

    // latency is how late the output comes, inputLatency how far the fed input runs ahead of the
    // head. Both size the arrays below, so the stretch is prepared first.
    latency = stretch.outputDelay();
    inputLatency = stretch.inputDelay();
    seekLength = stretch.seekLength();

    // Enough input for a chunk at up to 16 source samples per output sample, plus what a
    // restart feeds the stretch.
    inputLength = seekLength + (int) std::ceil (16.0 * latency + inputLatency) + maxChunkSize * 16 + 64;
    inputScratchL.assign ((size_t) inputLength, 0.0f);
    inputScratchR.assign ((size_t) inputLength, 0.0f);
    outputScratchL.assign ((size_t) maxChunkSize, 0.0f);
    outputScratchR.assign ((size_t) maxChunkSize, 0.0f);

    // One sample's share of a 20 ms fade, 1/960 at 48 kHz. The 3 ms jump fade is counted in
    // samples instead, 144 at that rate.
    directStep = (float) (1.0 / (0.02 * sampleRate));
    jumpFadeLength = std::max (1, (int) std::lround (0.003 * sampleRate));

    // -1 marks an entry without a position. The ring has to hold the latency entries that
    // writePositions looks back plus those the current chunk pushes.
    positionHistory.assign ((size_t) (latency + 1040), -1.0);
    historyWrite = 0;
    // Staying below latency keeps the look-ahead on written entries: the read starts latency
    // entries back and so ends before the last one this chunk pushes.
    punchLookahead = std::min (latency >= 2 ? latency - 1 : 0, (int) std::lround (0.02 * sampleRate));
    // Twice a chunk's positions: chunks move along it and only go back to its start when full.
    blockPositions.assign ((size_t) (2 * (punchLookahead + maxChunkSize)), -1.0);
    positionsStart = 0;
    punchLayer.prepare (sampleRate, punchLookahead);

    freezeVoice.prepare (sampleRate);
    freezeOutL.assign ((size_t) maxChunkSize, 0.0f);
    freezeOutR.assign ((size_t) maxChunkSize, 0.0f);
    // The voice is delayed by as much as the stretch, so both reach the mix in step.
    freezeDelayL.assign ((size_t) std::max (1, latency), 0.0f);
    freezeDelayR.assign ((size_t) std::max (1, latency), 0.0f);
    freezeMixStep = (float) (1.0 / (0.04 * sampleRate));

    reset();
}

// Forgets the playing state but keeps the array sizes. The stretch is not cleared here: with
// hasStarted false the next played chunk goes through restartAt, which seeks or clears it.
void PlaybackEngine::reset()
{
    clearPunch();

    hasStarted = false;
    currentLoop = nullptr;
    currentSerial = 0;
    currentLength = 0;
    jumpFadeLoop = nullptr;

    clearFreeze();
    slowMode = false;
    stretchBypassed = false;
    deferredJump = false;

    // -1 says that there is no earlier rate, so the first one does not count as a change. The huge
    // shift makes the next chunk set the stretch's pitch.
    lastRate = -1.0;
    lastShift = 1.0e9;
    directWeight = 0.0f;
}

//==============================================================================
bool PlaybackEngine::isPlayable (const Loop* loop, double bpm) noexcept
{
    // Later code divides by bpm and beats and folds by the loop's length, so it relies on this
    // check. The negated comparison also catches NaN.
    if (loop == nullptr || ! (bpm > 0.0) || ! std::isfinite (bpm))
        return false;

    const auto beats = loop->analysis.beats;
    return loop->audio.getNumChannels() >= 1 && loop->getNumSamples() >= 16
           && beats > 0.0 && std::isfinite (beats);
}

PlaybackEngine::Settings PlaybackEngine::sanitised (const Settings& s) noexcept
{
    Settings r = s;

    // NaN, 0 and below, and +infinity all freeze; finite factors stay within what the input
    // arrays can feed.
    if (std::isfinite (r.stretch) && r.stretch > 0.0)
        r.stretch = juce::jlimit (0.01, 1.0e6, r.stretch);
    else
        r.stretch = std::numeric_limits<double>::infinity();

    r.resyncBeats = juce::jlimit (0.0, 1.0e9, finiteOrZero (r.resyncBeats));
    r.shift = juce::jlimit (-48.0, 48.0, finiteOrZero (r.shift));
    r.scan = juce::jlimit (-1.0e9, 1.0e9, finiteOrZero (r.scan));
    r.punch = (float) juce::jlimit (0.0, 1.0, finiteOrZero ((double) r.punch));
    r.spray = (float) juce::jlimit (0.0, 1.0, finiteOrZero ((double) r.spray));
    // NaN fails the comparison and gets 0.08 s, just as a negative grain does.
    r.grain = r.grain >= 0.0 ? std::min (r.grain, 10.0) : 0.08;
    return r;
}

//==============================================================================
void PlaybackEngine::render (const Loop* loop, float* left, float* right, int numSamples,
                             double startBeat, double bpm, bool playing, const Settings& settings,
                             double* positions)
{
    if (numSamples <= maxChunkSize)
    {
        renderBlock (loop, left, right, numSamples, startBeat, bpm, playing, settings, positions);
        return;
    }

    // Song beats per sample: 120 bpm at 48 kHz gives 1/24000.
    const double bps = std::isfinite (bpm) ? bpm / (sampleRate * 60.0) : 0.0;

    for (int done = 0; done < numSamples; done += maxChunkSize)
    {
        const auto n = std::min (maxChunkSize, numSamples - done);
        // The beat is computed from the block's start rather than added up, so rounding errors do
        // not grow from piece to piece and look like a transport jump.
        renderBlock (loop, left + done, right + done, n, startBeat + done * bps, bpm, playing, settings,
                     positions != nullptr ? positions + done : nullptr);
    }
}

void PlaybackEngine::renderBlock (const Loop* loop, float* left, float* right, int numSamples,
                                  double startBeat, double bpm, bool playing, const Settings& settings,
                                  double* positions)
{
    if (numSamples > maxChunkSize)
    {
        render (loop, left, right, numSamples, startBeat, bpm, playing, settings, positions);
        return;
    }

    // With a count of 0 the pointers are not written through. An empty block can still end
    // playback below, while an empty block during playback changes nothing.
    if (left == nullptr || right == nullptr || numSamples < 0)
        numSamples = 0;

    if (! playing || ! isPlayable (loop, bpm) || ! std::isfinite (startBeat) || latency <= 0)
    {
        renderSilence (left, right, numSamples, positions);
        return;
    }

    if (numSamples > 0)
        renderChunk (*loop, left, right, numSamples, startBeat, bpm, settings, positions);
}

void PlaybackEngine::renderSilence (float* left, float* right, int numSamples, double* positions) noexcept
{
    if (numSamples > 0)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);

        if (positions != nullptr)
            std::fill (positions, positions + numSamples, -1.0);
    }

    clearPunch();
    directWeight = 0.0f;
    // The next playable chunk restarts. currentLoop may be stale by then, but it is not read
    // through before restartAt replaces it.
    hasStarted = false;
}

//==============================================================================
void PlaybackEngine::renderChunk (const Loop& loop, float* left, float* right, int n, double songBeat,
                                  double bpm, const Settings& rawSettings, double* positions)
{
    // The helpers below read this member instead of taking arguments, so it must be filled before
    // they run.
    auto& c = chunk;
    c.loop = &loop;
    c.length = loop.getNumSamples();
    c.channels = loop.audio.getNumChannels();
    c.beats = loop.analysis.beats;
    // spb is source samples per loop beat, bps song beats per output sample. A loop of 96000
    // samples and 4 beats has spb 24000.
    c.spb = (double) c.length / c.beats;
    c.bps = bpm / (sampleRate * 60.0);
    c.samples = n;
    c.settings = sanitised (rawSettings);
    // The cached offset is keyed by the lap number alone, but beats, orbit mode and steps may have
    // changed since the last chunk.
    lapCached = false;

    const auto& s = c.settings;

    // Freeze at an infinite stretch; the slow mode starts at 3.6 and ends below 3.2.
    c.frozen = std::isinf (s.stretch);
    // Between the two limits the last state holds, so a stretch moving around 3.4 does not switch
    // the mode from chunk to chunk.
    slowMode = ! c.frozen && s.stretch >= (slowMode ? 3.2 : 3.6);
    c.freezeMode = c.frozen || slowMode;

    const double loopBpm = loop.analysis.bpm;
    // With fit the loop's beats follow the song's. Without it the loop keeps its own tempo: 90 bpm
    // in a 120 bpm song moves 0.75 loop beats per song beat.
    const double ratio = (s.fit || ! (loopBpm > 0.0) || ! std::isfinite (loopBpm)) ? 1.0 : loopBpm / bpm;
    c.rate = c.frozen ? 0.0 : ratio / s.stretch;
    // Source samples per output sample: rate 1, spb 24000 and bps 1/24000 give 1, a stretch of 2
    // gives 0.5, and a frozen loop gives 0.
    c.increment = c.rate * c.spb * c.bps;

    if (std::abs (s.shift - lastShift) > 1.0e-6)
    {
        // Semitones become a frequency factor, so a shift of 12 gives 2.
        stretch.setFrequencyMultiplier ((float) std::pow (2.0, s.shift / 12.0), (float) (8000.0 / sampleRate));
        lastShift = s.shift;
    }

    // The serial decides, not the address, so a new loop at an old loop's address still counts as
    // a change.
    const bool sameLoop = currentLoop != nullptr && loop.getSerial() == currentSerial;

    // While the voice alone is heard the stretch is not run. Jumps in that time are noted in
    // deferredJump, and the first chunk after it seeks once, to wherever sourceBeat has got to.
    if (c.freezeMode && voiceAloneHeard() && hasStarted && sameLoop)
    {
        stretchBypassed = true;
    }
    else
    {
        stretchBypassed = false;

        if (deferredJump && hasStarted)
        {
            deferredJump = false;
            jumpTo (sourceBeat);
        }
    }

    // The song beat whose input enters the stretch now.
    double lookAheadBeat = songBeat + latency * c.bps;

    // The tolerance of two samples and a little more absorbs rounding in the caller's beat, about
    // 0.000084 beats at 120 bpm and 48 kHz.
    const bool transportJump = hasStarted && std::abs (songBeat - expectedSongBeat) > 2.0 * c.bps + 1.0e-6;
    // A new loop that arrives together with a transport jump restarts; one that arrives while the
    // song runs on is crossfaded in by the loopChange branch.
    const bool restart = ! hasStarted || (! sameLoop && (currentLoop == nullptr || transportJump));
    const bool loopChange = hasStarted && currentLoop != nullptr && ! sameLoop && ! transportJump;
    const bool orbitChanged = s.orbit != lastOrbit || (s.orbit > (int) Orbit::off && s.orbitSteps != lastOrbitSteps);

    chunkRestarted = restart;

    if (restart)
    {
        // A restart in freeze hands the sound to the voice at once (unless it is fading back), so
        // the stretch's output would only be mixed in at cos (pi/2): it waits for the bypass to end.
        restartAt (songBeat, c.freezeMode && (! freezeActive || voiceAloneHeard()));
    }
    else if (loopChange)
    {
        // The direct path fades out of the old loop while the new one fades in.
        if (lastDirectIndex >= 0)
        {
            // This must come before currentLoop is replaced. The fade reads the old audio through
            // this pointer, so the old loop has to stay alive until the fade is done.
            jumpFadeLoop = currentLoop;
            jumpFadeIndex = lastDirectIndex;
            jumpFadeRemaining = jumpFadeLength;
        }

        // Positions given to the punch layer so far were folded to the old length and would point
        // at wrong places in the new loop.
        if (currentLength != c.length)
            clearPunch();

        currentLoop = &loop;
        currentSerial = loop.getSerial();
        currentLength = c.length;
        jumpTo (sourceBeatAt (lookAheadBeat));
        // The jump went to the mapped place without spray. An offset left here would be subtracted
        // by the next spray step although it is no longer in sourceBeat.
        sprayOffset = 0.0;
        resyncPeriod = resyncIndex (lookAheadBeat);
        orbitLap = orbitLapIndex (lookAheadBeat);
    }
    else if (transportJump || std::abs (s.scan - lastScan) > 1.0e-9 || orbitChanged)
    {
        jumpTo (sourceBeatAt (lookAheadBeat));
        sprayOffset = 0.0;
        resyncPeriod = resyncIndex (lookAheadBeat);
        // The head is back on the map of sourceBeatAt, so the direct path may be used again.
        rateChanged = false;
        orbitLap = orbitLapIndex (lookAheadBeat);
    }

    lastOrbit = s.orbit;
    lastOrbitSteps = s.orbitSteps;

    // After a rate change the head runs on from where it is, while sourceBeatAt computes as if the
    // new rate had held from the start. rateChanged keeps isDirect false until a jump to the
    // mapped place brings the two together.
    if (std::abs (c.rate - lastRate) > 1.0e-12)
    {
        if (lastRate >= 0.0)
            rateChanged = true;

        lastRate = c.rate;
    }

    lastScan = s.scan;

    // The index can also differ because the resync setting itself changed, not just at a boundary.
    if (s.resyncBeats > 0.0 && resyncIndex (lookAheadBeat) != resyncPeriod)
        resyncJump (lookAheadBeat);

    // With resync on, resyncJump already brings in the orbit offset through sourceBeatAt. Without
    // it the orbit steps on its own, in laps of 4 beats.
    const bool orbitFree = s.resyncBeats <= 0.0 && s.orbit > (int) Orbit::off;

    if (orbitFree && orbitLapIndex (lookAheadBeat) != orbitLap)
        orbitStep (lookAheadBeat);

    // The spray has to move sourceBeat before the freeze captures there.
    sprayStep (n);
    prepareFreeze();

    // Taken after a restart has rewritten the ring and before the segments push this chunk, as
    // writePositions counts latency entries back from here.
    const int historyStart = historyWrite;
    renderSegments (n, lookAheadBeat, orbitFree);

    mixFreeze (n);
    rebase();

    const bool direct = isDirect();

    // A restart has no running sound to fade from, so the weight goes straight to its end value.
    if (restart)
        directWeight = direct ? 1.0f : 0.0f;

    writeOutput (left, right, n, songBeat, direct);
    // Needs the weight that writeOutput has just moved, since it picks the source of the
    // positions.
    writePositions (n, songBeat, historyStart, positions);

    if (punchRuns())
        mixPunch (left, right, n);
    else
        punchLayer.follow (blockPositions.data() + positionsStart, n);

    expectedSongBeat = songBeat + c.bps * n;
}

//==============================================================================
double PlaybackEngine::sourceBeatAt (double songBeat) const noexcept
{
    // Maps a song beat to a loop beat that is not yet folded into the loop. With resync the count
    // begins anew at each period: period 4, rate 0.5 and song beat 5 give (5 - 4) * 0.5 = 0.5,
    // plus scan and orbit. The 1e-9 puts a beat that rounding left just short of a boundary into
    // the period that starts there.
    const auto& s = chunk.settings;
    const double r = s.resyncBeats;
    const double periodStart = r > 0.0 ? (double) floorToIndex (songBeat / r + 1.0e-9) * r : 0.0;
    double beat = (songBeat - periodStart) * chunk.rate + s.scan;

    if (s.orbit > (int) Orbit::off)
        beat += lapOffset (floorToIndex (songBeat / (r > 0.0 ? r : 4.0) + 1.0e-9));

    return beat;
}

// Gives a constant 0 when resync is off, so comparisons with resyncPeriod see no change.
std::int64_t PlaybackEngine::resyncIndex (double beat) const noexcept
{
    const double r = chunk.settings.resyncBeats;
    return r > 0.0 ? floorToIndex (beat / r + 1.0e-9) : 0;
}

// The lap length must match the one in sourceBeatAt, or the offset would step at a different time
// from the map.
std::int64_t PlaybackEngine::orbitLapIndex (double beat) const noexcept
{
    const double r = chunk.settings.resyncBeats;
    return floorToIndex (beat / (r > 0.0 ? r : 4.0) + 1.0e-9);
}

double PlaybackEngine::lapOffset (std::int64_t lap) const noexcept
{
    // The direct path asks for every sample; the offset only changes from lap to lap.
    if (! lapCached || lap != cachedLap)
    {
        cachedLap = lap;
        cachedLapOffset = orbitOffset (lap, chunk.beats, chunk.settings.orbit, chunk.settings.orbitSteps);
        lapCached = true;
    }

    return cachedLapOffset;
}

double PlaybackEngine::orbitOffset (std::int64_t lap, double loopBeats, int mode, int steps) noexcept
{
    const auto orbit = static_cast<Orbit> (mode);

    if (mode <= (int) Orbit::off || ! (loopBeats > 0.0) || ! std::isfinite (loopBeats))
        return 0.0;

    // Fewer than 2 steps leave a single lap at phase 0, where the offset is 0 in each mode.
    const std::int64_t s = steps < 2 ? 1 : steps;
    // % keeps the sign, hence the second round: lap -1 of 4 steps gives (-1 + 4) % 4 = 3, phase
    // 0.75.
    const double p = (double) (((lap % s) + s) % s) / (double) s;
    double v;

    // For 16 beats and lap 1 of 4, sweep gives 0.25 * 16 = 4 beats and swing sin (pi/2) * 16 / 4 =
    // 4. Subtracting sin (1.1) makes the last shape start at 0 as well.
    if (orbit == Orbit::sweep)
        v = p * loopBeats;
    else if (orbit == Orbit::swing)
        v = std::sin (twoPi<double> * p) * loopBeats * 0.25;
    else
        v = ((std::sin (3.0 * twoPi<double> * p + 1.1) - std::sin (1.1)) * 0.38 + 0.62 * std::sin (twoPi<double> * p))
            * loopBeats * 0.25 / 1.34;

    // Snaps to quarter beats: 0.3 * 4 = 1.2 rounds to 1, which gives 0.25.
    return std::round (4.0 * v) / 4.0;
}

//==============================================================================
void PlaybackEngine::restartAt (double songBeat, bool voiceAlone)
{
    auto& c = chunk;

    // The output seek makes the stretch's very next output the first sample fed, so the
    // restart needs no look-ahead.
    const double start = std::round (c.spb * sourceBeatAt (songBeat));
    // The source covered in latency output samples plus the input's lead: increment 0.5, latency
    // 3000 and inputLatency 2000 make 3500.
    const float wanted = (float) c.increment * (float) latency + (float) inputLatency;
    // Compared before the cast, so a huge value cannot overflow the int.
    int count = wanted < (float) inputLength ? (int) wanted : inputLength;
    // A frozen start has increment 0 and still feeds one sample more than the lead.
    count = std::max (count, inputLatency + 1);

    if (voiceAlone)
    {
        stretch.clear();
    }
    else
    {
        readSource (*c.loop, start, count);
        const float* inputs[] = { inputScratchL.data(), inputScratchR.data() };
        stretch.outputSeek (inputs, count);
    }

    const int ring = (int) positionHistory.size();
    // Goes back latency entries and writes them anew, so historyWrite ends where it was and the
    // first output sample finds start as its position. Adding ring keeps the index from going
    // negative.
    historyWrite = ((historyWrite - latency) % ring + ring) % ring;
    pushPositions (start, c.increment, latency);

    // inputPosition is the next source sample to feed. Apart from rounding it lies inputLatency
    // samples ahead of sourceBeat * spb; jumpTo sets the same distance and renderSegments feeds
    // input to keep it.
    inputPosition = start + count;
    sourceBeat = (start + count - inputLatency) / c.spb;

    clearPunch();
    sprayOffset = 0.0;
    // A count of 0 lets sprayStep draw an offset within this same chunk.
    sprayCountdown = 0;
    lastDirectIndex = -1;
    jumpFadeRemaining = 0;
    jumpFadeLoop = nullptr;
    stretchBypassed = voiceAlone;
    deferredJump = voiceAlone;
    hasStarted = true;
    currentLoop = c.loop;
    currentSerial = c.loop->getSerial();
    currentLength = c.length;
    lastRate = c.rate;
    rateChanged = false;

    const double lookAheadBeat = songBeat + latency * c.bps;
    resyncPeriod = resyncIndex (lookAheadBeat);
    orbitLap = orbitLapIndex (lookAheadBeat);
}

void PlaybackEngine::jumpTo (double beat)
{
    auto& c = chunk;
    // The target is a whole sample, and sourceBeat is derived from it below rather than from beat,
    // so both describe the same place.
    const double target = std::round (c.spb * beat + inputLatency);

    if (stretchBypassed)
    {
        // The seek waits, but the head still moves below, so the freeze voice gets the new place
        // in time.
        deferredJump = true;
    }
    else
    {
        // Reads the samples that lead up to the target; readSource wraps them when they begin
        // before the loop's start.
        readSource (*c.loop, target - seekLength, seekLength);
        const float* inputs[] = { inputScratchL.data(), inputScratchR.data() };
        stretch.seek (inputs, seekLength, c.increment);
    }

    inputPosition = target;
    sourceBeat = (target - inputLatency) / c.spb;
}

void PlaybackEngine::resyncJump (double beat)
{
    auto& c = chunk;
    resyncPeriod = resyncIndex (beat);
    const double target = sourceBeatAt (beat);

    // Whole loops do not count: with 4 beats, a head at 8 and a target of 0 give 0. The two
    // corrections bring the rest within half a loop either way, so 3.9999999 becomes -0.0000001
    // and passes as already there.
    double d = std::fmod (target - sourceBeat, c.beats);

    if (d > c.beats * 0.5)
        d -= c.beats;

    if (d < -c.beats * 0.5)
        d += c.beats;

    if (std::abs (d) > 1.0e-6)
    {
        jumpTo (target);
    }
    else
    {
        // Already there, give or take whole loops: no seek, nothing audible.
        const double loops = std::round ((sourceBeat - target) / c.beats);
        // Taking the same whole loops off both values, 2 in the example above, brings the head to
        // the target while the fed audio runs on unbroken.
        sourceBeat -= loops * c.beats;
        inputPosition -= loops * c.length;
    }

    rateChanged = false;
    sprayOffset = 0.0;
}

void PlaybackEngine::orbitStep (double beat)
{
    const auto next = orbitLapIndex (beat);
    // Moves by the difference between two laps, not to the mapped place, so a head displaced by
    // spray or a rate change keeps its displacement.
    const double d = lapOffset (next) - lapOffset (orbitLap);
    orbitLap = next;

    if (std::abs (d) > 1.0e-9)
        jumpTo (sourceBeat + d);
}

void PlaybackEngine::sprayStep (int n)
{
    const auto& c = chunk;
    const auto amount = c.settings.spray;
    const bool on = amount > 1.0e-4f;

    // Bounded below so a long stretch without spray cannot run the count out of range.
    sprayCountdown = std::max (sprayCountdown - n, -maxChunkSize);

    // Passes when a new offset is due, and once more after spray is turned off, to take the
    // remaining offset back out.
    if (! ((on && sprayCountdown < 1) || (! on && sprayOffset != 0.0)))
        return;

    // At full spray up to a quarter second of the loop's audio either way.
    const double maxOffset = sampleRate * 0.25 * amount / c.spb;
    // A grain of 0.08 s at 48 kHz waits 3840 samples. Less than a chunk would make no difference,
    // as this runs once per chunk.
    sprayCountdown = std::max (n, (int) std::lround (sampleRate * std::max (c.settings.grain, 0.02)));

    // At 48 kHz, full spray and spb 24000 the range is 12000 / 24000 = 0.5 beats either way.
    const double offset = on ? maxOffset * (2.0 * sprayRandom.nextDouble() - 1.0) : 0.0;
    // Removes the old offset and adds the new one in a single jump: going from 0.2 to -0.1 moves
    // the head by -0.3.
    jumpTo (sourceBeat + offset - sprayOffset);
    sprayOffset = offset;
}

// Cuts the chunk at period boundaries, so that a resync or orbit jump takes effect at its own
// sample and not at the next chunk. Without periods the chunk is one segment.
void PlaybackEngine::renderSegments (int n, double lookAheadBeat, bool orbitFree)
{
    const auto& c = chunk;
    const auto& s = c.settings;
    const bool cutAtPeriods = s.resyncBeats > 0.0 || orbitFree;
    const double period = s.resyncBeats > 0.0 ? s.resyncBeats : 4.0;
    const float* inputs[] = { inputScratchL.data(), inputScratchR.data() };

    for (int k = 0; k < n;)
    {
        int end = n;

        if (cutAtPeriods)
        {
            // Samples to the next period boundary; a segment is never empty.
            const double m = (double) floorToIndex (lookAheadBeat / period + 1.0e-9);
            // With period 4, a beat of 3.999 and bps 1/24000, 24 samples are left. The 1e-9 stops
            // a rounding error just above 24 from becoming 25.
            const double toBoundary = std::ceil ((period * (m + 1.0) - lookAheadBeat) / c.bps - 1.0e-9);

            if (! (k + toBoundary < n))
                end = n;
            else if (toBoundary > 1.0)
                end = k + (int) toBoundary;
            else
                end = k + 1;
        }

        const int count = end - k;
        // Logged before the head moves, one entry per output sample; the stretch gives them out
        // latency samples later.
        pushPositions (c.spb * sourceBeat, c.increment, count);

        const double newBeat = sourceBeat + c.rate * c.bps * count;
        // Measured against the absolute input position, so fractions carry over: at increment 0.5,
        // segments of 3 samples take 1 and then 2 input samples.
        const double wanted = std::floor (inputLatency + newBeat * c.spb - inputPosition + 1.0e-9);
        const int input = wanted > 0.0 ? (int) std::min (wanted, (double) inputLength) : 0;

        if (stretchBypassed)
        {
            // mixFreeze scales this array and adds the voice, so an earlier chunk's samples must
            // not remain in it.
            std::fill (outputScratchL.begin() + k, outputScratchL.begin() + end, 0.0f);
            std::fill (outputScratchR.begin() + k, outputScratchR.begin() + end, 0.0f);
        }
        else
        {
            readSource (*c.loop, inputPosition, input);
            float* outputs[] = { outputScratchL.data() + k, outputScratchR.data() + k };
            stretch.process (inputs, input, outputs, count);
        }

        inputPosition += input;
        sourceBeat = newBeat;
        lookAheadBeat += c.bps * count;
        k = end;

        if (s.resyncBeats > 0.0 && resyncIndex (lookAheadBeat) != resyncPeriod)
            resyncJump (lookAheadBeat);

        if (orbitFree && orbitLapIndex (lookAheadBeat) != orbitLap)
            orbitStep (lookAheadBeat);

        // A jump at the boundary moved the head, so the voice gets the new place from sample k on.
        // At the chunk's end this is left to the next prepareFreeze.
        if (c.freezeMode && k < n)
            startFreeze (k);
    }
}

void PlaybackEngine::rebase() noexcept
{
    const auto& c = chunk;

    // Keeps the head's numbers small enough for exact sample arithmetic.
    if (sourceBeat > c.beats * 4096.0)
    {
        // Leaves between one and two loops: 16385 beats in a loop of 4 become 5 after 4095 loops
        // are taken off. Whole loops do not change the folded place.
        const double loops = std::floor (sourceBeat / c.beats) - 1.0;
        sourceBeat -= loops * c.beats;
        inputPosition -= loops * c.length;
    }
}

// Fills the input scratch from a position that may lie outside the loop, in runs that stop at the
// loop's end. An empty loop would keep the copy from advancing, so isPlayable must have passed. A
// mono loop feeds both sides.
void PlaybackEngine::readSource (const Loop& loop, double position, int count) noexcept
{
    const int length = loop.getNumSamples();
    const float* left = loop.audio.getReadPointer (0);
    const float* right = loop.audio.getNumChannels() > 1 ? loop.audio.getReadPointer (1) : left;
    int index = foldIndex (std::floor (position), length);
    count = juce::jlimit (0, inputLength, count);

    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, length - index);
        std::copy (left + index, left + index + run, inputScratchL.data() + done);
        std::copy (right + index, right + index + run, inputScratchR.data() + done);
        done += run;
        index = 0;
    }
}

void PlaybackEngine::pushPositions (double start, double increment, int count) noexcept
{
    const int ring = (int) positionHistory.size();

    for (int i = 0; i < count; ++i)
    {
        // Multiplied rather than added up, so errors do not grow along the run. Folding is left to
        // writePositions.
        positionHistory[(size_t) historyWrite] = start + i * increment;

        if (++historyWrite == ring)
            historyWrite = 0;
    }
}

//==============================================================================
void PlaybackEngine::clearFreeze() noexcept
{
    freezeVoice.reset();
    freezeActive = false;
    freezePending = false;
    slowModeAtCapture = false;
    freezeMix = 0.0f;
    freezeMixTarget = 0.0f;
    // -1 means that no wait is running; 0 would still keep mixFreeze working.
    freezeMixDelay = -1;
    std::fill (freezeDelayL.begin(), freezeDelayL.end(), 0.0f);
    std::fill (freezeDelayR.begin(), freezeDelayR.end(), 0.0f);
    freezeDelayIndex = 0;
}

void PlaybackEngine::prepareFreeze() noexcept
{
    freezeRendered = 0;

    // After a stop the loop the voice was reading may be gone, unless it is the one playing now.
    if (chunkRestarted && chunk.loop->getSerial() != lastFreezeSerial)
    {
        freezeVoice.cancelCapture();
        freezeVoice.clearReadHead();
    }

    // Gives a capture that startFreeze put off its turn. It comes after the cancel above, so a
    // capture from a loop that may be gone is dropped first.
    freezeVoice.runPendingCapture();

    if (freezePending && freezeVoice.isActive())
    {
        freezePending = false;
        freezeMixTarget = 1.0f;
        // What the voice renders now leaves the delay ring latency samples later, and the fade
        // waits for it.
        freezeMixDelay = latency;
    }

    if (chunk.freezeMode)
    {
        startFreeze (0);
    }
    else if (freezeActive)
    {
        // Back to the stretch once its output, a latency later, is the new material.
        freezeActive = false;
        freezePending = false;
        freezeMixTarget = 0.0f;
        freezeMixDelay = latency;
    }
}

// Points the voice at the head from sample offset on. An unchanged frozen place keeps its capture,
// a slow one keeps it and updates the read head, and a new loop, shift or mode captures again.
void PlaybackEngine::startFreeze (int offset) noexcept
{
    const auto& c = chunk;
    const auto& s = c.settings;
    const double position = c.spb * sourceBeat;
    const double wrapped = foldIntoLoop (position, c.length);
    const auto serial = c.loop->getSerial();
    const auto* audio = &c.loop->audio;
    const auto shift = (float) s.shift;

    if (freezeActive && std::abs (s.shift - lastFreezeShift) < 1.0e-6 && serial == lastFreezeSerial
        && slowModeAtCapture == slowMode)
    {
        if (slowMode)
        {
            renderFreezeUpTo (offset);
            // Less than one sample of difference lets the read head run on. The negation makes NaN
            // count as a jump.
            const bool jump = ! (std::abs (freezeVoice.expectedReadPosition() - position) < 1.0);
            freezeVoice.setReadHead (audio, position, c.increment, shift, jump);
            return;
        }

        if (std::abs (wrapped - lastFreezePosition) < 0.5)
            return;
    }

    // What sounds before the offset comes from the old capture.
    renderFreezeUpTo (offset);

    // Half a grain, at most 30 ms and at least 64 samples: 0.08 s at 48 kHz gives 1920, held to
    // 1440.
    const int crossfade = std::max (64, std::min ((int) (0.5 * s.grain * sampleRate), (int) (0.03 * sampleRate)));
    // A restart cannot wait for a later capture, as prefillFreezeDelay renders the voice right
    // away.
    const bool async = c.samples < 256 && ! chunkRestarted;
    freezeVoice.capture (audio, slowMode ? position : wrapped, shift, crossfade, async);

    if (slowMode)
        freezeVoice.setReadHead (audio, position, c.increment, shift, false);
    else
        freezeVoice.clearReadHead();

    slowModeAtCapture = slowMode;

    if (! freezeActive)
    {
        if (chunkRestarted)
        {
            // A fresh start has no stretched sound to fade from: the voice is heard at once.
            prefillFreezeDelay();
            freezeMixTarget = 1.0f;
            freezeMix = 1.0f;
            freezeMixDelay = -1;
            freezePending = false;
        }
        else if (freezeVoice.isActive())
        {
            freezeMixTarget = 1.0f;
            // The new sound enters the delay ring at offset and leaves it latency samples later,
            // when the fade may begin.
            freezeMixDelay = latency + offset;
        }
        else
        {
            // There is nothing to fade to yet; prepareFreeze starts the fade once the voice is
            // active.
            freezePending = true;
        }
    }

    freezeActive = true;
    lastFreezePosition = wrapped;
    lastFreezeShift = s.shift;
    lastFreezeSerial = serial;
}

// Renders just what is still missing up to offset, so startFreeze can change the voice in
// mid-chunk and mixFreeze can ask for the rest without rendering a sample twice.
void PlaybackEngine::renderFreezeUpTo (int offset) noexcept
{
    if (freezeRendered < offset)
    {
        freezeVoice.render (freezeOutL.data() + freezeRendered, freezeOutR.data() + freezeRendered, offset - freezeRendered);
        freezeRendered = offset;
    }
}

void PlaybackEngine::prefillFreezeDelay() noexcept
{
    // The whole ring, oldest first from the read index: the voice's next latency samples.
    const int ring = (int) freezeDelayL.size();
    // With a ring of 100 and index 30, 70 samples go to 30..99 and the other 30 to 0..29, the
    // order in which mixFreeze reads them.
    const int firstRun = ring - freezeDelayIndex;
    freezeVoice.render (freezeDelayL.data() + freezeDelayIndex, freezeDelayR.data() + freezeDelayIndex, firstRun);
    freezeVoice.render (freezeDelayL.data(), freezeDelayR.data(), ring - firstRun);
}

void PlaybackEngine::mixFreeze (int n) noexcept
{
    // Keeps working through the fade out, when freezeActive is already false.
    if (! (freezeActive || freezeMix > 0.0f || freezeMixDelay >= 0))
        return;

    renderFreezeUpTo (n);

    constexpr float halfPi = 1.5707963267948966f;
    const int ring = (int) freezeDelayL.size();
    // Cosine and sine hold the summed power even through the fade: halfway both gains are about
    // 0.707.
    float stretchGain = std::cos (freezeMix * halfPi);
    float voiceGain = std::sin (freezeMix * halfPi);

    for (int i = 0; i < n; ++i)
    {
        // Reading before overwriting makes the delay as long as the whole ring.
        const float dl = freezeDelayL[(size_t) freezeDelayIndex];
        const float dr = freezeDelayR[(size_t) freezeDelayIndex];
        freezeDelayL[(size_t) freezeDelayIndex] = freezeOutL[(size_t) i];
        freezeDelayR[(size_t) freezeDelayIndex] = freezeOutR[(size_t) i];

        if (++freezeDelayIndex == ring)
            freezeDelayIndex = 0;

        if (freezeMixDelay > 0)
        {
            --freezeMixDelay;
        }
        else
        {
            freezeMixDelay = -1;

            if (freezeMix != freezeMixTarget)
            {
                // The step is 1/1920 at 48 kHz. min and max make the mix land exactly on its
                // target, which ends the comparison above.
                freezeMix = freezeMix < freezeMixTarget ? std::min (freezeMix + freezeMixStep, freezeMixTarget)
                                                        : std::max (freezeMix - freezeMixStep, freezeMixTarget);
                stretchGain = std::cos (freezeMix * halfPi);
                voiceGain = std::sin (freezeMix * halfPi);
            }
        }

        outputScratchL[(size_t) i] = stretchGain * outputScratchL[(size_t) i] + voiceGain * dl;
        outputScratchR[(size_t) i] = stretchGain * outputScratchR[(size_t) i] + voiceGain * dr;
    }

    if (! freezeActive && freezeMix <= 0.0f && freezeMixDelay < 0)
        clearFreeze();
}

//==============================================================================
bool PlaybackEngine::isDirect() const noexcept
{
    // Copying samples one to one needs increment 1 and no shift. The head must also be where
    // sourceBeatAt says; after a rate change or with a spray offset the two paths would crossfade
    // between different places.
    const auto& c = chunk;
    return ! c.frozen && std::abs (c.increment - 1.0) < 1.0e-9 && std::abs (c.settings.shift) < 1.0e-9
           && ! rateChanged && c.settings.spray <= 1.0e-4f && sprayOffset == 0.0;
}

void PlaybackEngine::writeOutput (float* left, float* right, int n, double songBeat, bool direct) noexcept
{
    const auto& c = chunk;

    if (! direct && directWeight <= 0.0f)
    {
        // Forgets the last index, so that a later return of the direct path does not fade from an
        // old place.
        lastDirectIndex = -1;
        jumpFadeRemaining = 0;
        jumpFadeLoop = nullptr;
        std::copy (outputScratchL.begin(), outputScratchL.begin() + n, left);
        std::copy (outputScratchR.begin(), outputScratchR.begin() + n, right);
        return;
    }

    const auto& audio = c.loop->audio;
    const float* loopLeft = audio.getReadPointer (0);
    const float* loopRight = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : loopLeft;
    const std::int64_t length = c.length;

    for (int i = 0; i < n; ++i)
    {
        // Goes from one path to the other in 960 samples at 48 kHz. The segments are rendered even
        // at full weight, so there is an output to fade back to.
        directWeight = direct ? std::min (directWeight + directStep, 1.0f)
                              : std::max (directWeight - directStep, 0.0f);

        std::int64_t index;

        if (! direct && lastDirectIndex >= 0 && jumpFadeRemaining < 1)
        {
            // Fading out: the loop runs on from where it was.
            index = (lastDirectIndex + 1) % length;
        }
        else
        {
            // Computed anew from the song beat for each sample, so the direct path does not drift
            // from the song.
            const double mapped = std::nearbyint (sourceBeatAt (songBeat + i * c.bps) * c.spb);
            index = foldIndex (mapped, c.length);

            // While another loop fades out, lastDirectIndex may belong to that loop, so comparing
            // it would mean nothing.
            if (lastDirectIndex >= 0 && jumpFadeLoop == nullptr)
            {
                const auto expected = (lastDirectIndex + 1) % length;
                const auto distance = std::abs (index - expected);

                // The shorter way round counts: in a loop of 1000, index 999 is 1 away from an
                // expected 0. One sample is allowed for rounding.
                if (std::min (distance, length - distance) >= 2)
                {
                    jumpFadeIndex = lastDirectIndex;
                    jumpFadeRemaining = jumpFadeLength;
                }
            }
        }

        float x = loopLeft[index];
        float y = loopRight[index];

        if (jumpFadeRemaining >= 1)
        {
            // The old material keeps running forward while it fades out.
            const auto& old = jumpFadeLoop != nullptr ? jumpFadeLoop->audio : audio;
            const float* oldLeft = old.getReadPointer (0);
            const float* oldRight = old.getNumChannels() > 1 ? old.getReadPointer (1) : oldLeft;
            // Wraps at the old loop's own length, which may differ from the new one's.
            jumpFadeIndex = (jumpFadeIndex + 1) % old.getNumSamples();

            // The first faded sample has g = 1 and is the old material alone, so the fade starts
            // without a step.
            const float g = (float) jumpFadeRemaining / (float) jumpFadeLength;
            --jumpFadeRemaining;
            x = x + g * (oldLeft[jumpFadeIndex] - x);
            y = y + g * (oldRight[jumpFadeIndex] - y);

            if (jumpFadeRemaining == 0)
                jumpFadeLoop = nullptr;
        }

        lastDirectIndex = index;

        if (directWeight >= 1.0f)
        {
            left[i] = x;
            right[i] = y;
        }
        else
        {
            const float sl = outputScratchL[(size_t) i];
            const float sr = outputScratchR[(size_t) i];
            left[i] = sl + directWeight * (x - sl);
            right[i] = sr + directWeight * (y - sr);
        }
    }
}

void PlaybackEngine::writePositions (int n, double songBeat, int historyStart, double* positions) noexcept
{
    const auto& c = chunk;
    const int ring = (int) positionHistory.size();
    // Reports the place of the path that has at least half the weight.
    const bool mapped = directWeight >= 0.5f;
    const double length = c.length;

    // The positions past the chunk are only for the punch layer.
    const int ahead = punchRuns() ? punchLookahead : 0;

    // The history is read from latency samples back on, wrapping at the ring's end.
    const int first = (historyStart + 2 * ring - latency) % ring;

    // The last chunk's look-ahead is this chunk's start when both are read from the same
    // history entries folded into the same length. A restart rewrites the history.
    const bool carry = carryPositions && ahead > 0 && positionsAhead > 0 && ! mapped && ! chunkRestarted
                       && first == aheadHistoryIndex && c.length == aheadLength;
    // After 256 samples with a look-ahead of 960, the old entries 256..1215 become 0..959 here,
    // and the loop below starts at 960.
    positionsCarried = carry ? std::min (positionsAhead, ahead) : 0;
    positionsStart = carry ? positionsStart + aheadChunk : 0;

    if (positionsStart + n + ahead > (int) blockPositions.size())
    {
        // Moves the carried entries to the front. The array is twice as long as the largest chunk
        // with its look-ahead, so the rest fits after them.
        std::copy (blockPositions.begin() + positionsStart, blockPositions.begin() + positionsStart + positionsCarried,
                   blockPositions.begin());
        positionsStart = 0;
    }

    double* chunkPositions = blockPositions.data() + positionsStart;
    int from = (first + positionsCarried) % ring;

    for (int i = positionsCarried; i < n + ahead; ++i)
    {
        // Past the chunk the ring is used even while the direct path is heard.
        const double p = mapped && i < n ? sourceBeatAt (songBeat + i * c.bps) * c.spb
                                         : positionHistory[(size_t) from];
        chunkPositions[i] = foldIntoLoop (p, length);
        from = from + 1 < ring ? from + 1 : 0;
    }

    positionsAhead = ahead;
    aheadChunk = n;
    // The next chunk's read starts here if the history simply runs on; the carry test checks this.
    aheadHistoryIndex = (first + n) % ring;
    aheadLength = c.length;

    if (positions != nullptr)
        std::copy (chunkPositions, chunkPositions + n, positions);
}

//==============================================================================
void PlaybackEngine::clearPunch() noexcept
{
    punchLayer.clear();
    // Without a kept look-ahead the next writePositions computes the whole range anew.
    positionsAhead = 0;
}

void PlaybackEngine::mixPunch (float* left, float* right, int n) noexcept
{
    const auto& c = chunk;
    PunchLayer::Chunk p;
    p.increment = c.increment;
    p.shift = c.settings.shift;
    p.grain = c.settings.grain;
    p.amount = c.settings.punch;
    // Adds to the finished output. positionsCarried says how many leading positions were already
    // part of the last chunk's look-ahead.
    punchLayer.add (*c.loop, left, right, blockPositions.data() + positionsStart, n, p, positionsCarried);
}
} // namespace dravo
