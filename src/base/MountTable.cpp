/*
 * Works out which device a path is on from the text of the mount table, so that a path into a file
 * system that may not answer can be placed without touching it. The table is read and parsed into
 * mounts in the order of its lines, which mountOf relies on to pick the topmost one. deviceOf
 * walks a path entry by entry, putting targets in place of links through the reader it is given,
 * and stops asking for links once it meets a mount whose kind is not known as local. A result of 0
 * means that no device was found.
 */
#include "base/MountTable.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

#if defined(__linux__)
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
 #include <unistd.h>
#endif

namespace dravo
{
namespace
{
/** Links followed in one walk before the rest is taken as written (the system's own bound). */
constexpr int maxLinks = 40;

/** The entries of a path, empty ones and "." left out. */
std::deque<std::string> entriesOf (const std::string& path)
{
    std::deque<std::string> entries;
    std::size_t start = 0;

    // "/a//./b" gives a and b: the empty pieces and "." fail the test below, as does the empty
    // piece at the very end.
    while (start <= path.size())
    {
        const auto end = std::min (path.find ('/', start), path.size());

        if (end > start && path.compare (start, end - start, ".") != 0)
            entries.push_back (path.substr (start, end - start));

        start = end + 1;
    }

    return entries;
}

std::string joined (const std::string& folder, const std::string& entry)
{
    return folder == "/" ? "/" + entry : folder + "/" + entry;
}

std::string parentOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == 0 || slash == std::string::npos ? std::string ("/") : path.substr (0, slash);
}

/** The table writes space, tab, newline and backslash as octal escapes. */
std::string unescaped (const std::string& text)
{
    std::string out;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // One pass, never over its own output: "/my\040disk" becomes "/my disk", while "\134040"
        // becomes a backslash and 040, not a space.
        if (text[i] == '\\' && i + 3 < text.size())
        {
            const auto digits = text.substr (i + 1, 3);

            if (std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '7'; }))
            {
                out += (char) std::stoi (digits, nullptr, 8);
                i += 3;
                continue;
            }
        }

        out += text[i];
    }

    return out;
}

bool startsWithEntries (const std::string& path, const std::string& point)
{
    if (point == "/")
        return ! path.empty() && path[0] == '/';

    // Whole entries only: the point "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab", whose next
    // character is b.
    return path.compare (0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}
} // namespace

std::optional<std::string> MountTable::readLinkWithTheSystem (const std::string& path)
{
#if defined(__linux__)
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
        return std::nullopt;

    std::string target (4096, '\0');
    const auto n = ::readlink (path.c_str(), target.data(), target.size());

    // A target that fills the buffer may be cut short, so it counts as unread.
    if (n <= 0 || (std::size_t) n >= target.size())
        return std::nullopt;

    target.resize ((std::size_t) n);
    return target;
#else
    (void) path;
    return std::nullopt;
#endif
}

MountTable MountTable::read()
{
    // If this can't be opened the text is empty, so is the table, and deviceOf gives 0 for each
    // path.
    std::ifstream file ("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return parse (text.str());
}

MountTable MountTable::parse (const std::string& mountinfo)
{
    MountTable table;
    std::istringstream lines (mountinfo);
    std::string line;

    // id parent major:minor root point options [optional fields...] - kind source super-options
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string id, parent, numbers, root, point, options, field;

        if (! (fields >> id >> parent >> numbers >> root >> point >> options))
            continue;

        // The number of optional fields varies; a line without the dash runs out here, leaves kind
        // empty and is skipped.
        while (fields >> field && field != "-")
        {
        }

        std::string kind;
        fields >> kind;
        const auto colon = numbers.find (':');

        if (kind.empty() || colon == std::string::npos)
            continue;

        Mount mount;
        mount.point = unescaped (point);

        // startsWithEntries looks for the slash after the point, so a trailing one would make it
        // miss what lies below.
        if (mount.point.size() > 1 && mount.point.back() == '/')
            mount.point.pop_back();

        try
        {
            const auto major = std::stoull (numbers.substr (0, colon));
            const auto minor = std::stoull (numbers.substr (colon + 1));
            // Major in the upper 32 bits, minor in the lower: 8:1 gives 34359738369.
            mount.device = (major << 32) | (minor & 0xffffffffu);
        }
        catch (const std::exception&)
        {
            continue;
        }

        mount.local = isLocalKind (kind);
        table.mounts.push_back (std::move (mount));
    }

    return table;
}

bool MountTable::isLocalKind (const std::string& kind)
{
    // A kind not named here, such as nfs4, counts as one that may not answer, so deviceOf reads no
    // links in it.
    static const char* const localKinds[] {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "bcachefs", "f2fs", "jfs", "reiserfs", "nilfs2", "zfs",
        "vfat", "exfat", "ntfs3", "hfsplus", "udf", "iso9660", "squashfs", "erofs",
        "tmpfs", "ramfs", "overlay", "proc", "sysfs", "devtmpfs", "devpts", "cgroup2", "mqueue"
    };

    return std::any_of (std::begin (localKinds), std::end (localKinds), [&] (const char* k) { return kind == k; });
}

const MountTable::Mount* MountTable::mountOf (const std::string& path) const
{
    // The longest point wins: with "/", "/mnt" and "/mnt/a" mounted, "/mnt/a/x" belongs to the
    // last.
    const Mount* found = nullptr;

    // The last of equal points is the one on top.
    for (const auto& mount : mounts)
        if (startsWithEntries (path, mount.point) && (found == nullptr || mount.point.size() >= found->point.size()))
            found = &mount;

    return found;
}

std::uint64_t MountTable::deviceAsWritten (const std::string& path) const
{
    // A reader that finds no links: just text and table are used, and ".." takes off the entry
    // written before it.
    return deviceOf (path, [] (const std::string&) { return std::optional<std::string>(); });
}

std::uint64_t MountTable::deviceOf (const std::string& path, const LinkReader& readLink) const
{
    if (path.empty() || path[0] != '/')
        return 0;

    auto left = entriesOf (path);
    std::string walked ("/");
    int links = 0;
    bool asking = true;

    while (! left.empty())
    {
        auto entry = std::move (left.front());
        left.pop_front();

        if (entry == "..")
        {
            // Applied to the walked path with links already replaced: if /a links to /x/y,
            // "/a/../b" ends at /x/b, not /b.
            walked = parentOf (walked);
            continue;
        }

        const auto next = joined (walked, entry);
        const auto* mount = mountOf (next);

        // Nothing is asked inside a file system that may not answer, from there on; nor of a
        // mount point, which the table knows.
        asking = asking && mount != nullptr && mount->local && links < maxLinks;
        const auto link = asking && mount->point != next ? readLink (next) : std::nullopt;

        if (! link.has_value() || link->empty())
        {
            walked = next;
            continue;
        }

        ++links;
        auto target = entriesOf (*link);
        // The target goes before what is left of the path. A relative one continues from walked,
        // still the folder holding the link; an absolute one starts again from the root.
        left.insert (left.begin(), target.begin(), target.end());

        if ((*link)[0] == '/')
            walked = "/";
    }

    const auto* mount = mountOf (walked);
    return mount != nullptr ? mount->device : 0;
}
} // namespace dravo
