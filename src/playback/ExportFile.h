#pragma once

#include "base/FileNames.h"
#include "base/OffThreadWrite.h"
#include "base/StopCheck.h"
#include "base/TemporaryFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** The last steps of an export: the file's name (its pieces cleaned by safeFileName), limiting
    and fading the rendered audio, the overview the export panel draws, the WAV file's bytes,
    their write and a copy. The functions are pure, any thread, but for the file steps, which say
    where they run. */
namespace dravo
{
constexpr int exportOverviewColumns = 192;
constexpr float exportPeakCeiling = 0.96605088f;  // -0.3 dBFS
constexpr int exportFadeSamples = 144;

/** "<name>.wav" for number 1, else "<name><number>.wav", in the folder: always a single entry of
    the folder, whatever the name starts with. */
juce::File exportFileIn (const juce::File& folder, const juce::String& name, int number = 1);

/** Scales both channels down so that the peak is the ceiling (never up), then ramps the
    first and last min(144, numSamples / 2) samples in from and out to silence. */
void finishExportAudio (juce::AudioBuffer<float>& audio, int numSamples);

/** Per column the smallest (at most 0) and largest (at least 0) value of the channels'
    mean: 2 x 192 values, lowest first. Empty for no samples. */
std::vector<float> makeExportOverview (const juce::AudioBuffer<float>& audio, int numSamples);

/** The samples as the bytes of a 24-bit stereo 48 kHz WAV file (the framework's writer, no
    metadata); nothing once stop says so (asked between chunks) or when memory runs out. */
std::optional<std::vector<char>> encodeExportWav (const juce::AudioBuffer<float>& audio, int numSamples,
                                                  const StopCheck& stop = {});

/** What a copy of an export did. */
enum class CopyOutcome
{
    copied,
    failed,       // the source could not be read or the copy not written, for another reason
    targetTaken,  // something is at the target and it was asked to be kept
    diskFull,     // no room left on the disk, or the quota is used up
    readOnly,     // the target's file system is read-only
    denied        // no permission to write there
};

/** Why a copy failed, in the words a save uses ("the disk is full"), for diskFull, readOnly and
    denied; empty for any other outcome. */
const char* reasonOf (CopyOutcome outcome) noexcept;

/** Copies the file to the target through a TemporaryFile beside it, flushed to the disk and then
    moved over the target: what was there is replaced whole, or kept as it was, and the
    temporary is gone either way. With keepExisting, anything at the target is left alone. A
    folder at the target is never replaced. Waits on the file system; plain standard types, for a
    read thread. */
CopyOutcome copyFileWithTheSystem (const std::string& source, const std::string& target, bool keepExisting);

/** An export's file written on a read thread (OffThreadWrite): the folder is made with its
    parents, the bytes go into a TemporaryFile there (which tidies the folder of the temporary
    files of exports cut short first), flushed to the disk, and that is moved to the first free
    name of "<name>.wav", "<name>2.wav", ... A file that is there is never replaced, and a write
    that fails leaves nothing behind and says why where the system did (OffThreadWrite::failureOf).

    The thread owns its bytes and paths and sees the write through, also after this object and
    whoever asked are gone: a write held up by a share that does not answer lands whole when it
    answers, or leaves nothing. Until the file is being moved to its name the write can be given
    up (abandon): it then removes what it wrote and nothing lands.

    The object: one thread at a time (the one that asked); never waits, but for waitUntilOver.
*/
class ExportWrite
{
public:
    using Status = OffThreadWrite::Status;

    /** What the write and this object share; plain standard types. */
    struct Placement
    {
        std::mutex lock;
        bool abandoned = false, placing = false;
        std::string landed;   // the file's path, once it is there
    };

    /** The work on the read thread; tests put in one that stalls as a silent share does. It must
        own everything it uses. */
    using Writer = std::function<Status (const OffThreadWrite::Job& job, Placement& placement)>;

    static Status writeWithTheSystem (const OffThreadWrite::Job& job, Placement& placement);

    /** The same, the temporary file flushed to the disk by sync (tests hold it as a slow share
        holds an fsync). */
    static Status writeSyncingWith (const OffThreadWrite::Job& job, Placement& placement, const TemporaryFile::Sync& sync);

    /** Starts writing the bytes as "<name>.wav" (or the first free numbered name) in the folder;
        returns at once. */
    ExportWrite (const juce::File& folder, const juce::String& name, std::vector<char> bytes,
                 const Writer& writer = writeWithTheSystem);

    /** Walks away; the write goes on to its end. */
    ~ExportWrite();

    Status getStatus() const { return writing->getStatus(); }

    /** Waits until the write has answered; false (and the wait ends) once stop says so first. */
    bool waitUntilOver (const StopCheck& stop) { return writing->waitUntilOver (stop); }

    /** Gives the write up unless its file is already being moved to its name: true when nothing
        will land. */
    bool abandon();

    /** Where the file landed, once written. */
    juce::File getLanded() const;

    /** The name asked for: "<name>.wav" in the folder. */
    const juce::File& getTarget() const noexcept { return target; }

private:
    juce::File target;
    std::shared_ptr<Placement> placement;
    std::unique_ptr<OffThreadWrite> writing;

    JUCE_DECLARE_NON_COPYABLE (ExportWrite)
};
} // namespace dravo
