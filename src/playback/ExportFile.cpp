/*
 * Takes rendered audio to a WAV file on disk. finishExportAudio limits and fades the buffer in
 * place, makeExportOverview condenses it for drawing and encodeExportWav turns it into bytes,
 * which an ExportWrite passes to an OffThreadWrite whose job runs writeSyncingWith. That job and
 * the ExportWrite share one Placement; its lock guards all three fields, so that giving up and
 * moving the file into place exclude each other. copyFileWithTheSystem is a separate path that
 * does its file work in the calling thread.
 */
#include "playback/ExportFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravo
{
namespace
{
constexpr int writeChunk = 65536;
constexpr std::size_t wavHeaderRoom = 1024;   // the framework writes a header of about 100 bytes

/** Numbers tried for a free name before the write gives up. */
constexpr int maxNumber = 100000;

/** The bytes of a file being made, in memory; the framework's writer goes back to its header at
    the end. */
class BytesOutputStream final : public juce::OutputStream
{
public:
    // Keeps a reference, so the vector must outlive the stream and the writer that owns it.
    explicit BytesOutputStream (std::vector<char>& target) : bytes (target) {}

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64) position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // The end itself is a valid position but nothing beyond it is, so a later write cannot
        // leave a gap of unwritten bytes.
        if (newPosition < 0 || (std::size_t) newPosition > bytes.size())
            return false;

        position = (std::size_t) newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        // Grows only by what reaches past the end: 100 header bytes rewritten at position 0 of
        // 1000 replace the old ones and the size stays 1000.
        if (position + numBytes > bytes.size())
            bytes.resize (position + numBytes);

        std::memcpy (bytes.data() + position, data, numBytes);
        position += numBytes;
        return true;
    }

private:
    std::vector<char>& bytes;
    std::size_t position = 0;
};
} // namespace

juce::File exportFileIn (const juce::File& folder, const juce::String& name, int number)
{
    return fileInFolder (folder, name + (number > 1 ? juce::String (number) : juce::String()) + ".wav");
}

void finishExportAudio (juce::AudioBuffer<float>& audio, int numSamples)
{
    numSamples = juce::jlimit (0, audio.getNumSamples(), numSamples);
    const auto channels = audio.getNumChannels();

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, numSamples));

    // One gain for all channels keeps the stereo balance: a peak of 1.2 gives 0.966 / 1.2, about
    // 0.805. Silence never gets here, so there is no division by zero.
    if (peak > exportPeakCeiling)
        audio.applyGain (0, numSamples, exportPeakCeiling / peak);

    // Gains i / fade in and the mirror out, so the first and the last sample are silent.
    const auto fade = std::min (exportFadeSamples, numSamples / 2);
    // Half the length as the limit keeps the two ramps apart: 100 samples give a fade of 50, in
    // over 0 .. 49 and out over 50 .. 99. A single sample gives a fade of 0 and is left as it is.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = audio.getWritePointer (ch);
        for (int i = 0; i < fade; ++i)
        {
            const auto gain = (float) i / (float) fade;
            samples[i] *= gain;
            samples[numSamples - 1 - i] *= gain;
        }
    }
}

std::vector<float> makeExportOverview (const juce::AudioBuffer<float>& audio, int numSamples)
{
    numSamples = juce::jlimit (0, audio.getNumSamples(), numSamples);
    std::vector<float> overview;
    if (numSamples == 0 || audio.getNumChannels() == 0)
        return overview;

    const auto* left = audio.getReadPointer (0);
    // A mono buffer is read as both sides, which makes the mean the sample itself.
    const auto* right = audio.getReadPointer (std::min (1, audio.getNumChannels() - 1));
    // 64 bits, because the column number times the length would overflow an int from about 11.2
    // million samples, less than four minutes at 48 kHz.
    const auto g = (juce::int64) numSamples;
    overview.reserve (2 * exportOverviewColumns);

    for (juce::int64 i = 0; i < exportOverviewColumns; ++i)
    {
        const auto from = std::min (g - 1, (i * g) / exportOverviewColumns);
        // Each column covers at least one sample, so short audio repeats some: with 100 samples,
        // columns 0 and 1 both read sample 0. With 480000, column 1 reads 2500 .. 4999.
        const auto to = std::min (g, std::max (from + 1, ((i + 1) * g) / exportOverviewColumns));
        float lo = 0.0f, hi = 0.0f;

        for (auto s = from; s < to; ++s)
        {
            const auto m = (left[s] + right[s]) * 0.5f;
            lo = std::min (lo, m);
            hi = std::max (hi, m);
        }

        overview.push_back (lo);
        overview.push_back (hi);
    }

    return overview;
}

std::optional<std::vector<char>> encodeExportWav (const juce::AudioBuffer<float>& audio, int numSamples, const StopCheck& stop)
{
    numSamples = juce::jlimit (0, audio.getNumSamples(), numSamples);
    std::vector<char> bytes;

    try
    {
        // Two channels of three bytes make 6 per sample, so one second takes 288000 bytes plus the
        // header's room. Reserving it at once spares the stream repeated regrowing.
        bytes.reserve (wavHeaderRoom + (std::size_t) numSamples * 6);

        auto* stream = new BytesOutputStream (bytes);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 48000.0, 2, 24, {}, 0));

        // The writer owns the stream only once it has been created; without one the stream is
        // still ours to delete.
        if (writer == nullptr)
        {
            delete stream;
            return std::nullopt;
        }

        for (int start = 0; start < numSamples; start += writeChunk)
            if (stopAsked (stop) || ! writer->writeFromAudioSampleBuffer (audio, start, std::min (writeChunk, numSamples - start)))
                return std::nullopt;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }

    // The writer is gone by now, and its destructor has completed the header with the final sizes.
    // Returning from inside the try block could take the bytes before that happened.
    return bytes;
}

const char* reasonOf (CopyOutcome outcome) noexcept
{
    using Status = OffThreadWrite::Status;

    switch (outcome)
    {
        case CopyOutcome::diskFull: return OffThreadWrite::reasonOf (Status::diskFull);
        case CopyOutcome::readOnly: return OffThreadWrite::reasonOf (Status::readOnly);
        case CopyOutcome::denied:   return OffThreadWrite::reasonOf (Status::denied);
        case CopyOutcome::copied:
        case CopyOutcome::failed:
        case CopyOutcome::targetTaken: break;
    }

    return "";
}

CopyOutcome copyFileWithTheSystem (const std::string& source, const std::string& target, bool keepExisting)
{
    // Any error that failureOf does not sort into the three reported kinds falls through to the
    // EEXIST test.
    const auto outcomeOf = [] (int error)
    {
        using Status = OffThreadWrite::Status;

        switch (OffThreadWrite::failureOf (error))
        {
            case Status::diskFull: return CopyOutcome::diskFull;
            case Status::readOnly: return CopyOutcome::readOnly;
            case Status::denied:   return CopyOutcome::denied;
            case Status::writing:
            case Status::written:
            case Status::noFolder:
            case Status::failed:
            case Status::busy:     break;
        }

        // Taken while the copy was made.
        return error == EEXIST ? CopyOutcome::targetTaken : CopyOutcome::failed;
    };

    // Filled for the target first, then again for the source. lstat looks at a link itself, so
    // even one that leads nowhere counts as something at the target.
    struct stat info {};

    // Asked before the copying, so a file to keep costs no copy; the move itself refuses too.
    if (::lstat (target.c_str(), &info) == 0 && (keepExisting || S_ISDIR (info.st_mode)))
        return keepExisting ? CopyOutcome::targetTaken : CopyOutcome::failed;

    const auto from = ::open (source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);

    if (from < 0)
        return CopyOutcome::failed;

    // Asks the open descriptor, not the path, so the check is about the very file that will be
    // read. A folder can be opened for reading too and is turned away here.
    if (::fstat (from, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (from);
        return CopyOutcome::failed;
    }

    const auto slash = target.find_last_of ('/');
    // "/a/b.wav" gives "/a", "/b.wav" gives "/" thanks to the minimum length of 1, and a bare
    // "b.wav" gives ".".
    const auto folder = slash == std::string::npos ? std::string (".") : target.substr (0, std::max<std::size_t> (slash, 1));
    TemporaryFile temporary (folder);
    auto error = temporary.getError();
    auto readFailed = false;
    std::vector<char> buffer (1 << 16);

    // An error from making the temporary file skips the loop and the steps after it and goes
    // straight to outcomeOf.
    while (error == 0)
    {
        const auto n = ::read (from, buffer.data(), buffer.size());

        // A signal came before any byte was read; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            readFailed = n < 0;
            break;
        }

        error = temporary.write (buffer.data(), (std::size_t) n);
    }

    ::close (from);

    // A source that cannot be read says nothing about the target's folder.
    if (readFailed)
        return CopyOutcome::failed;

    // Flushed before the move, so the target's name is given only to data whose flush reported no
    // error.
    if (error == 0)
        error = TemporaryFile::syncWithTheSystem (temporary.getDescriptor());

    if (error == 0)
        error = temporary.moveTo (target, keepExisting ? TemporaryFile::Move::ifFree : TemporaryFile::Move::replacing);

    return error == 0 ? CopyOutcome::copied : outcomeOf (error);
}

//==============================================================================
ExportWrite::Status ExportWrite::writeWithTheSystem (const OffThreadWrite::Job& job, Placement& placement)
{
    return writeSyncingWith (job, placement, TemporaryFile::syncWithTheSystem);
}

ExportWrite::Status ExportWrite::writeSyncingWith (const OffThreadWrite::Job& job, Placement& placement,
                                                   const TemporaryFile::Sync& sync)
{
    // Holds the lock just for the look, never during a slow file step, so abandon() does not wait
    // for the file system.
    const auto givenUp = [&placement]
    {
        const std::lock_guard<std::mutex> sl (placement.lock);
        return placement.abandoned;
    };

    if (givenUp())
        return Status::failed;

    if (const auto error = OffThreadWrite::makeFolderWithTheSystem (job.folder); error != 0)
        return OffThreadWrite::folderFailureOf (error);

    TemporaryFile temporary (job.folder);
    auto error = temporary.getError();

    if (error == 0 && ! givenUp())
        error = temporary.write (job.bytes.data(), job.bytes.size());

    if (error == 0 && ! givenUp())
        error = sync (temporary.getDescriptor());

    if (error != 0 || givenUp())
        return OffThreadWrite::failureOf (error);

    {
        // The last point at which the write can be given up. Under one lock either abandoned is
        // already set and nothing is moved, or placing is set and abandon() answers false from
        // here on.
        const std::lock_guard<std::mutex> sl (placement.lock);
        placement.placing = ! placement.abandoned;

        if (! placement.placing)
            return Status::failed;
    }

    // "<name>.wav", then "<name>2.wav", ...: the target is always "<stem>.wav".
    const auto stem = job.target.substr (0, job.target.size() - 4);

    for (int number = 1; number <= maxNumber; ++number)
    {
        // Trying the move, instead of first asking whether the name is free, leaves no gap in
        // which another file could take it. "/x/Mix.wav" is followed by "/x/Mix2.wav".
        const auto name = number == 1 ? job.target : stem + std::to_string (number) + ".wav";
        error = temporary.moveTo (name, TemporaryFile::Move::ifFree);

        if (error == 0)
        {
            // Stored before written is returned, so whoever sees that status finds the path too.
            const std::lock_guard<std::mutex> sl (placement.lock);
            placement.landed = name;
            return Status::written;
        }

        // Only a taken name is worth another number; any other error would meet the next name as
        // well.
        if (error != EEXIST)
            break;
    }

    return OffThreadWrite::failureOf (error);
}

ExportWrite::ExportWrite (const juce::File& folder, const juce::String& name, std::vector<char> bytes, const Writer& writer)
    : target (exportFileIn (folder, name)), placement (std::make_shared<Placement>())
{
    // The job holds copies of the writer and of the shared pointer, not this object, so the
    // Placement stays alive when the ExportWrite goes first. Started last, once target and
    // placement exist.
    writing = std::make_unique<OffThreadWrite> (target, std::move (bytes),
                                                [writer, p = placement] (const OffThreadWrite::Job& job) { return writer (job, *p); });
}

ExportWrite::~ExportWrite() = default;

// Calling it again gives the same answer. False means only that the move had begun; it may still
// fail, so the status decides whether there is a file.
bool ExportWrite::abandon()
{
    const std::lock_guard<std::mutex> sl (placement->lock);

    if (! placement->placing)
        placement->abandoned = true;

    return placement->abandoned;
}

juce::File ExportWrite::getLanded() const
{
    const std::lock_guard<std::mutex> sl (placement->lock);
    // The name can differ from getTarget() when that one was taken. The path is decoded as UTF-8
    // so that letters outside ASCII survive.
    return placement->landed.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (placement->landed.c_str()));
}
} // namespace dravo
