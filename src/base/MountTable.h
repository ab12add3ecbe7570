#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dravo
{
/** The file systems mounted in the process (Linux: /proc/self/mountinfo) and which of them a
    path lies on, learned without asking that file system anything: a network share that does
    not answer is never touched.

    A path is walked from the root one entry at a time. An entry that is itself a mount point is
    known from the table. Inside a file system of a local disk kind (ext4, xfs, tmpfs, ...) each
    entry is asked whether it is a symbolic link (lstat, readlink), so a folder linked into a share
    is found on the share. Inside any other kind (a network share, a user-space file system, an
    automounter) nothing more is asked: the rest of the path is taken as written.

    Plain standard types; any thread. read() reads the system's table; the rest asks nothing but
    the link reader it is given.
*/
class MountTable
{
public:
    struct Mount
    {
        std::string point;       // absolute, without a trailing slash (but "/")
        std::uint64_t device = 0;
        bool local = false;      // a local disk kind: entries in it may be asked about
    };

    /** What an entry is, as far as symbolic links go: nothing when it is not a link (or cannot be
        asked), else the link's text. */
    using LinkReader = std::function<std::optional<std::string> (const std::string& path)>;

    /** lstat, then readlink. */
    static std::optional<std::string> readLinkWithTheSystem (const std::string& path);

    /** The process's table; empty where the system gives none. */
    static MountTable read();

    /** From the text of a mountinfo file. */
    static MountTable parse (const std::string& mountinfo);

    /** Whether a file system of that kind lies on a local disk (or in memory). */
    static bool isLocalKind (const std::string& kind);

    bool isEmpty() const noexcept { return mounts.empty(); }

    /** The mount whose point is the longest leading run of whole entries of the absolute path;
        nullptr without one. */
    const Mount* mountOf (const std::string& path) const;

    /** The device of the file system the path lies on, symbolic links followed where they may be
        asked about; 0 when the table knows none. */
    std::uint64_t deviceOf (const std::string& path, const LinkReader& readLink = readLinkWithTheSystem) const;

    /** The same, taken as written: no entry is asked about. */
    std::uint64_t deviceAsWritten (const std::string& path) const;

private:
    std::vector<Mount> mounts;
};
} // namespace dravo
