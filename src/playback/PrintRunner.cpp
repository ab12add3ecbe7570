#include "playback/PrintRunner.h"

#include "base/MusicalKey.h"
#include "base/NumberLists.h"
#include "base/Platform.h"
#include "base/StretchCurve.h"
#include "playback/ExportFile.h"
#include "playback/Song.h"

#include <cmath>

namespace
{
const juce::String noLoopText ("There's no loop to export.");
const juce::String stoppedText ("Stopped.");
const juce::String tooLongText ("This export would be longer than 10 minutes. Export fewer loops or a shorter cycle.");
const juce::String noMemoryText ("There's not enough memory for this export.");
const juce::String notAnsweringText (" now: too many files aren't answering.");

constexpr double tailSeconds = 12.0;
constexpr double frozenStretch = 8.0;

// JUCE's parameter tree runs a timer on the message thread. The offline processor is built
// and destroyed while this thread holds the message thread, so that timer never runs
// against a half-built or half-destroyed tree. When the job is being removed (the runner's
// owner is waiting for it on the message thread, which then dispatches nothing) the lock
// is not gained: a build is then given up as stopped, a destruction goes ahead without it.
bool holdMessageThread (std::unique_ptr<juce::MessageManagerLock>& holder)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return true;

    holder = std::make_unique<juce::MessageManagerLock> (juce::ThreadPoolJob::getCurrentThreadPoolJob());
    return holder->lockWasGained();
}

struct OfflineDeleter
{
    void operator() (DravoProcessor* p) const
    {
        std::unique_ptr<juce::MessageManagerLock> held;
        holdMessageThread (held);
        delete p;
    }
};

using OfflineProcessor = std::unique_ptr<DravoProcessor, OfflineDeleter>;
} // namespace

//==============================================================================
DravoProcessor::PrintRunner::PrintRunner (DravoProcessor& owner) : processor (owner) {}

DravoProcessor::PrintRunner::~PrintRunner()
{
    // An export looks at the stop flag every block and waits for nothing else that could keep
    // it (its write is left to land on its own); one left to run on after a time limit would
    // write into this runner and the processor once they are gone.
    closing = true;
    stopRequested = true;
    pool.removeAllJobs (-1);
}

void DravoProcessor::PrintRunner::setWriter (dravo::ExportWrite::Writer newWriter)
{
    jassert (state.load() != running);
    writer = std::move (newWriter);
}

bool DravoProcessor::PrintRunner::start (Request request)
{
    if (state.load() == running)
        return false;

    stopRequested = false;
    progress = 0.0f;
    state = running;
    ++generation;
    pool.addJob ([this, request] { runJob (request); });
    return true;
}

void DravoProcessor::PrintRunner::runJob (Request request)
{
    // A path is a file the write has just seen land; nothing here asks the file system.
    const auto file = render (request);
    int newState = isStopRequested() ? idle : failed;

    if (file.isNotEmpty())
    {
        const juce::ScopedLock sl (lock);
        lastFilePath = file;
        newState = written;
    }

    state = newState;
    ++generation;
}

juce::String DravoProcessor::PrintRunner::message() const
{
    const juce::ScopedLock sl (lock);
    return statusMessage;
}

juce::String DravoProcessor::PrintRunner::lastFile() const
{
    const juce::ScopedLock sl (lock);
    return lastFilePath;
}

std::vector<float> DravoProcessor::PrintRunner::overview() const
{
    const juce::ScopedLock sl (lock);
    return lastOverview;
}

void DravoProcessor::PrintRunner::setMessage (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    statusMessage = text;
}

//==============================================================================
double DravoProcessor::PrintRunner::lengthSeconds (Request request) const
{
    return lengthSecondsOf (processor, processor.getSongBpm(), request);
}

double DravoProcessor::PrintRunner::lengthSecondsOf (const DravoProcessor& p, double tempo, Request request)
{
    const auto arranged = p.getArrangedLoop();
    if (arranged == nullptr || ! (tempo > 0.0) || ! std::isfinite (tempo))
        return 0.0;

    const auto& a = arranged->analysis;
    auto beats = a.beats;
    if (! p.getLiveParameters().isOn (dravo::ParamId::fit))
        beats = a.bpm > 0.0 ? beats * tempo / a.bpm : 0.0;

    const auto resync = dravo::resyncBarsFor (p.getLiveParameters().choice<dravo::Resync> (dravo::ParamId::resync));
    auto cycle = beats;
    if (resync < 0.0)
    {
        const auto factor = dravo::stretchFactor (p.getLiveParameters().value (dravo::ParamId::stretch));
        cycle = beats * (std::isfinite (factor) ? factor : frozenStretch);
    }

    if (! (cycle > 0.0) || ! std::isfinite (cycle))
        cycle = 0.0;

    if (cycle > 0.0 && p.getLiveParameters().choice<dravo::Orbit> (dravo::ParamId::orbit) != dravo::Orbit::off)
    {
        // The shortest whole number of orbit laps that also ends on a whole cycle.
        const auto lapBase = resync > 0.0 ? 4.0 * resync : (resync == 0.0 ? beats : 4.0);
        const auto lap = dravo::orbitStepsFor (p.getLiveParameters().choice<dravo::OrbitLap> (dravo::ParamId::orbitSteps)) * lapBase;

        if (lap > 0.0)
        {
            int laps = 0;
            for (int m = 1; m <= 64 && laps == 0; ++m)
            {
                const auto cycles = m * lap / cycle;
                if (std::abs (cycles - std::round (cycles)) <= 1.0e-6)
                    laps = m;
            }

            if (laps == 0)
                laps = (int) std::ceil (cycle / lap - 1.0e-9);

            cycle = laps * lap;
        }
    }

    return std::max (request.loops, 1) * cycle * 60.0 / tempo + (request.tail ? tailSeconds : 0.0);
}

//==============================================================================
juce::File DravoProcessor::PrintRunner::folder()
{
    return dravo::Platform::getDocumentsRoot().getChildFile ("Dravo DSP/Karvele/Exports");
}

juce::String DravoProcessor::PrintRunner::fileName() const
{
    return fileNameAt (processor.getSongBpm());
}

juce::String DravoProcessor::PrintRunner::fileNameAt (double tempo) const
{
    juce::StringArray parts;

    if (const auto source = processor.getLoop())
        parts.add (dravo::safeFileName (source->name));

    parts.add (dravo::safeFileName (processor.getPresetName()));

    const auto key = dravo::describeKey (processor.getNoteParameterMask(), processor.getKeyRoot(), processor.getKeyScale());
    parts.add (dravo::safeFileName (key.name));
    parts.add (dravo::tempoText (tempo) + " BPM");

    parts.removeEmptyStrings();
    return parts.joinIntoString (" - ");
}

//==============================================================================
juce::String DravoProcessor::PrintRunner::render (Request request)
{
    // One tempo for the whole export: the play head, the length and the name agree.
    const auto tempo = processor.getSongBpm();

    juce::AudioBuffer<float> output;
    int rendered = 0;
    const auto failure = renderAudio (request, tempo, output, rendered);

    if (failure.isNotEmpty())
    {
        setMessage (failure);
        return {};
    }

    dravo::finishExportAudio (output, rendered);
    auto columns = dravo::makeExportOverview (output, rendered);
    auto bytes = dravo::encodeExportWav (output, rendered, [this] { return isStopRequested(); });
    output = {};

    if (! bytes.has_value())
    {
        setMessage (isStopRequested() ? stoppedText : noMemoryText);
        return {};
    }

    dravo::ExportWrite write (folder(), fileNameAt (tempo), std::move (*bytes), writer);

    if (const auto writeFailure = writeFile (write); writeFailure.isNotEmpty())
    {
        setMessage (writeFailure);
        return {};
    }

    {
        const juce::ScopedLock sl (lock);
        lastOverview = std::move (columns);
        statusMessage.clear();
    }

    progress = 1.0f;
    return write.getLanded().getFullPathName();
}

juce::String DravoProcessor::PrintRunner::writeFile (dravo::ExportWrite& write)
{
    // Waited for as long as nobody stops it. Closing walks away: the write lands or fails on its
    // own. A stop from the user gives it up, unless its file is already moving to its name.
    if (! write.waitUntilOver ([this] { return isStopRequested(); }))
    {
        if (closing.load() || write.abandon())
            return stoppedText;

        if (! write.waitUntilOver ([this] { return closing.load(); }))
            return stoppedText;
    }

    const auto target = write.getTarget().getFullPathName();

    switch (write.getStatus())
    {
        case dravo::ExportWrite::Status::written: return {};
        case dravo::ExportWrite::Status::noFolder: return "Can't make " + write.getTarget().getParentDirectory().getFullPathName();
        case dravo::ExportWrite::Status::busy: return "Can't write " + target + notAnsweringText;
        case dravo::ExportWrite::Status::diskFull:
        case dravo::ExportWrite::Status::readOnly:
        case dravo::ExportWrite::Status::denied:
            return "Can't write " + target + ": " + dravo::OffThreadWrite::reasonOf (write.getStatus()) + ".";
        case dravo::ExportWrite::Status::writing:
        case dravo::ExportWrite::Status::failed: break;
    }

    return "Can't write " + target;
}

juce::String DravoProcessor::PrintRunner::renderAudio (Request request, double tempo,
                                                       juce::AudioBuffer<float>& output, int& rendered)
{
    // One take of everything the live processor keeps besides its parameters.
    auto settings = processor.captureSettings();
    auto source = settings.loop.source;
    if (source == nullptr)
        return noLoopText;

    OfflineProcessor offline;
    {
        std::unique_ptr<juce::MessageManagerLock> held;
        if (! holdMessageThread (held))
            return stoppedText;

        offline.reset (new DravoProcessor (true));
    }

    auto& copy = *offline;
    copy.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    copy.prepareToPlay (sampleRate, blockSize);

    copy.getHostParameters().replaceState (processor.getHostParameters().copyState());
    copy.setParameterById (dravo::ParamId::midiMode, dravo::choiceValue (dravo::MidiMode::chord));
    copy.setFollowPlayHead (true);

    if (std::abs (source->rate - sampleRate) > 0.5)
    {
        // Same file audio, so the stored copy is shared rather than encoded again.
        auto resampled = source->resampledTo (sampleRate);
        resampled->storedCopy = source->storedCopy;
        resampled->loopGain = source->loopGain;
        settings.loop.source = resampled;
    }

    copy.applySettings (settings);

    while (copy.hasPendingJobs())
    {
        if (isStopRequested())
            return stoppedText;
        juce::Thread::sleep (1);
    }

    copy.arrangeNow();

    // The cycle is measured on the copy, so the file loops seamlessly even when the live
    // settings moved while the copy was made.
    const auto n = (juce::int64) std::llrint (sampleRate * lengthSecondsOf (copy, tempo, { 1, false }));
    if (n < 1)
        return noLoopText;

    const auto total = std::max (request.loops, 1) * n;
    if (total > maxLength)
        return tooLongText;

    const auto tailMax = request.tail ? (juce::int64) tailLimit : 0;

    try
    {
        output.setSize (2, (int) (total + tailMax));
    }
    catch (const std::bad_alloc&)
    {
        return noMemoryText;
    }

    dravo::Song song;
    song.setTempo (tempo);
    song.setPosition (0);
    song.setPlaying (true);
    copy.setPlayHead (&song);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    const auto step = [&] (int count)
    {
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
        view.clear();
        copy.processBlock (view, midi);
        song.advance (count);
    };

    const auto keep = [&] (juce::int64 at, int count)
    {
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, (int) at, block, ch, 0, count);
    };

    const auto whole = (double) (total + n);

    // One whole cycle first, so playback and effects are running when the first kept sample,
    // itself on a cycle boundary, comes.
    for (juce::int64 off = 0; off < n && ! isStopRequested(); off += blockSize)
    {
        step ((int) std::min<juce::int64> (blockSize, n - off));
        progress = (float) (off / whole);
    }

    juce::int64 g = 0;
    while (g < total && ! isStopRequested())
    {
        const auto count = (int) std::min<juce::int64> (blockSize, total - g);
        step (count);
        keep (g, count);
        g += count;
        progress = (float) std::min (0.99, (n + g) / whole);
    }

    if (request.tail && ! isStopRequested())
    {
        song.setPlaying (false);
        int quiet = 0;

        while (g < total + tailMax && quiet < quietRunToEnd && ! isStopRequested())
        {
            const auto count = (int) std::min<juce::int64> (blockSize, total + tailMax - g);
            step (count);
            keep (g, count);
            g += count;

            const auto peak = std::max (block.getMagnitude (0, 0, count), block.getMagnitude (1, 0, count));
            quiet = peak < silenceThreshold ? quiet + count : 0;
        }
    }

    copy.setPlayHead (nullptr);

    if (isStopRequested())
        return stoppedText;

    rendered = (int) g;
    return {};
}
