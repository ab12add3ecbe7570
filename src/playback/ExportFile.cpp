#include "playback/ExportFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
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
    explicit BytesOutputStream (std::vector<char>& target) : bytes (target) {}

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64) position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || (std::size_t) newPosition > bytes.size())
            return false;

        position = (std::size_t) newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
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

/** Moves the file to the name unless something is there: 0, or the system's error (EEXIST when
    the name is taken). */
int moveToFreeName (const std::string& from, const std::string& to)
{
   #if defined(__linux__)
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;

    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
   #endif

    // A file system that cannot refuse in the move itself: a second name first, which it refuses
    // when taken, else a look and then the move.
    if (::link (from.c_str(), to.c_str()) == 0)
    {
        ::unlink (from.c_str());
        return 0;
    }

    if (errno == EEXIST)
        return EEXIST;

    struct stat info {};

    if (::lstat (to.c_str(), &info) == 0)
        return EEXIST;

    return ::rename (from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

/** Flushes the folder's entries, so the new name outlives a power cut. */
void syncFolder (const std::string& folder)
{
    const auto descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}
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

    if (peak > exportPeakCeiling)
        audio.applyGain (0, numSamples, exportPeakCeiling / peak);

    // Gains i / fade in and the mirror out, so the first and the last sample are silent.
    const auto fade = std::min (exportFadeSamples, numSamples / 2);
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
    const auto* right = audio.getReadPointer (std::min (1, audio.getNumChannels() - 1));
    const auto g = (juce::int64) numSamples;
    overview.reserve (2 * exportOverviewColumns);

    for (juce::int64 i = 0; i < exportOverviewColumns; ++i)
    {
        const auto from = std::min (g - 1, (i * g) / exportOverviewColumns);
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
        bytes.reserve (wavHeaderRoom + (std::size_t) numSamples * 6);

        auto* stream = new BytesOutputStream (bytes);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 48000.0, 2, 24, {}, 0));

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

    return bytes;
}

CopyOutcome copyFileWithTheSystem (const std::string& source, const std::string& target, bool keepExisting)
{
    struct stat info {};

    if (::lstat (target.c_str(), &info) == 0 && (keepExisting || S_ISDIR (info.st_mode)))
        return keepExisting ? CopyOutcome::targetTaken : CopyOutcome::failed;

    const auto from = ::open (source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);

    if (from < 0)
        return CopyOutcome::failed;

    static std::atomic<int> copies { 0 };
    const auto slash = target.find_last_of ('/');
    const auto temporary = target.substr (0, slash + 1) + ".copy-" + std::to_string (::getpid()) + "-"
                         + std::to_string (++copies) + ".tmp";
    const auto to = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    auto ok = to >= 0 && ::fstat (from, &info) == 0 && S_ISREG (info.st_mode);

    std::vector<char> buffer (1 << 16);

    while (ok)
    {
        const auto n = ::read (from, buffer.data(), buffer.size());

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            ok = n == 0;
            break;
        }

        for (ssize_t done = 0; ok && done < n;)
        {
            const auto written = ::write (to, buffer.data() + done, (std::size_t) (n - done));
            ok = written > 0 || (written < 0 && errno == EINTR);
            done += std::max<ssize_t> (0, written);
        }
    }

    ::close (from);

    if (to >= 0)
    {
        ok = ::fsync (to) == 0 && ok;
        ok = ::close (to) == 0 && ok;
        ok = ok && ::rename (temporary.c_str(), target.c_str()) == 0;

        if (! ok)
            ::unlink (temporary.c_str());
    }

    return ok ? CopyOutcome::copied : CopyOutcome::failed;
}

//==============================================================================
ExportWrite::Status ExportWrite::writeWithTheSystem (const OffThreadWrite::Job& job, Placement& placement)
{
    const auto givenUp = [&placement]
    {
        const std::lock_guard<std::mutex> sl (placement.lock);
        return placement.abandoned;
    };

    if (givenUp())
        return Status::failed;

    if (OffThreadWrite::makeFolderWithTheSystem (job.folder) != 0)
        return Status::noFolder;

    const auto temporary = job.folder + "/" + job.temporary;

    if (givenUp() || OffThreadWrite::writeNewFileWithTheSystem (temporary, job.bytes) != 0)
        return Status::failed;

    {
        const std::lock_guard<std::mutex> sl (placement.lock);
        placement.placing = ! placement.abandoned;
    }

    // "<name>.wav", then "<name>2.wav", ...: the target is always "<stem>.wav".
    const auto stem = job.target.substr (0, job.target.size() - 4);

    for (int number = 1; placement.placing && number <= maxNumber; ++number)
    {
        const auto name = number == 1 ? job.target : stem + std::to_string (number) + ".wav";
        const auto error = moveToFreeName (temporary, name);

        if (error == 0)
        {
            syncFolder (job.folder);
            const std::lock_guard<std::mutex> sl (placement.lock);
            placement.landed = name;
            return Status::written;
        }

        if (error != EEXIST)
            break;
    }

    ::unlink (temporary.c_str());
    return Status::failed;
}

ExportWrite::ExportWrite (const juce::File& folder, const juce::String& name, std::vector<char> bytes, const Writer& writer)
    : target (exportFileIn (folder, name)), placement (std::make_shared<Placement>())
{
    const auto temporary = ".export-" + juce::Uuid().toString() + ".tmp";
    writing = std::make_unique<OffThreadWrite> (target, temporary, std::move (bytes),
                                                [writer, p = placement] (const OffThreadWrite::Job& job) { return writer (job, *p); });
}

ExportWrite::~ExportWrite() = default;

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
    return placement->landed.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (placement->landed.c_str()));
}
} // namespace dravo
