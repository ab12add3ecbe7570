#include "base/TemporaryFile.h"

#include "base/FolderListing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravo
{
namespace
{
constexpr std::string_view namePrefix (".dravo-"), nameSuffix (".tmp");
constexpr std::size_t nameDigits = 32;

/** Names that are all taken, locked by a tidy or gone at once, this many times running, end the
    attempt: something else is wrong there. */
constexpr int maxAttempts = 100;

/** How old a temporary file of an earlier version must be before it counts as left behind. */
constexpr std::time_t earlierVersionAge = 24 * 60 * 60;

bool isHex (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** prefix, then what the check takes, then ".tmp". */
template <typename Check>
bool hasForm (std::string_view name, std::string_view prefix, Check&& middle) noexcept
{
    if (name.size() <= prefix.size() + nameSuffix.size() || name.substr (0, prefix.size()) != prefix
        || name.substr (name.size() - nameSuffix.size()) != nameSuffix)
        return false;

    return middle (name.substr (prefix.size(), name.size() - prefix.size() - nameSuffix.size()));
}

bool isHexName (std::string_view name, std::string_view prefix) noexcept
{
    return hasForm (name, prefix, [] (std::string_view digits)
    {
        return digits.size() == nameDigits && std::all_of (digits.begin(), digits.end(), isHex);
    });
}

/** The names earlier versions gave their temporary files. */
bool isEarlierName (std::string_view name) noexcept
{
    if (isHexName (name, ".preset-") || isHexName (name, ".export-"))
        return true;

    // ".copy-<pid>-<n>.tmp"
    return hasForm (name, ".copy-", [] (std::string_view middle)
    {
        const auto dash = middle.find ('-');

        return dash != std::string_view::npos && dash > 0 && dash + 1 < middle.size()
            && std::all_of (middle.begin(), middle.begin() + (std::ptrdiff_t) dash, isDigit)
            && std::all_of (middle.begin() + (std::ptrdiff_t) dash + 1, middle.end(), isDigit);
    });
}

/** A lock of that type over the whole file, without waiting: 0, or why not (EAGAIN or EACCES
    while another open file holds a conflicting one). */
int lockWhole (int descriptor, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;   // to the end, however long it grows
    lock.l_pid = 0;   // the kernel wants 0 for open-file-description locks

    return ::fcntl (descriptor, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool isHeldElsewhere (int error) noexcept
{
    return error == EAGAIN || error == EACCES;
}

/** Whether the path names the same file as the descriptor. */
bool namesFile (const std::string& path, int descriptor)
{
    struct stat named {}, open {};

    return ::lstat (path.c_str(), &named) == 0 && ::fstat (descriptor, &open) == 0
        && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

/** Moves the file to the name unless something is there: 0, or why not (EEXIST when it is taken). */
int moveToFreeName (const std::string& from, const std::string& to)
{
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;

    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;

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
} // namespace

int TemporaryFile::syncWithTheSystem (int descriptor)
{
    if (::fsync (descriptor) != 0)
        return errno;

    // A share may report a failed write only when the file is closed: ask through a copy of the
    // descriptor, so the file itself stays open and locked until it is in place.
    const auto copy = ::dup (descriptor);

    if (copy < 0)
        return errno;

    return ::close (copy) == 0 ? 0 : errno;
}

TemporaryFile::TemporaryFile (const std::string& inFolder) : folder (inFolder)
{
    const auto names = FolderListing::readNamesWithTheSystem (folder);
    std::vector<std::string> all;

    for (const auto& entry : names.entries)
        all.push_back (entry.name);

    tidy (folder, all);

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        path = folder + "/" + makeName();
        descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);

        if (descriptor < 0)
        {
            error = errno;

            if (error == EEXIST)
                continue;

            return;
        }

        // A file system that keeps no locks (ENOLCK, EINVAL): written unlocked, and never tidied.
        const auto locked = lockWhole (descriptor, F_WRLCK);

        // Locked by a tidy that found it between the open and the lock, or removed by one
        // already: that name is given up.
        if (! isHeldElsewhere (locked) && namesFile (path, descriptor))
        {
            error = 0;
            return;
        }

        if (isHeldElsewhere (locked))
            ::unlink (path.c_str());

        ::close (descriptor);
        descriptor = -1;
        error = EAGAIN;
    }
}

TemporaryFile::~TemporaryFile()
{
    if (descriptor < 0)
        return;

    // Removed while still locked, so no tidy looks at a file on its way out.
    if (! moved)
        ::unlink (path.c_str());

    ::close (descriptor);
}

int TemporaryFile::write (const char* data, std::size_t size)
{
    if (descriptor < 0)
        return error != 0 ? error : EBADF;

    std::size_t done = 0;

    while (done < size)
    {
        const auto n = ::write (descriptor, data + done, size - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return errno;

        if (n == 0)
            return EIO;

        done += (std::size_t) n;
    }

    return 0;
}

int TemporaryFile::moveTo (const std::string& target, Move how)
{
    if (descriptor < 0 || moved)
        return error != 0 ? error : EBADF;

    const auto failure = how == Move::replacing ? (::rename (path.c_str(), target.c_str()) == 0 ? 0 : errno)
                                                : moveToFreeName (path, target);

    if (failure != 0)
        return failure;

    moved = true;
    syncFolder (folder);
    return 0;
}

//==============================================================================
std::string TemporaryFile::makeName()
{
    // From the system, not the framework: this runs on read threads that may outlive it.
    std::uint8_t random[nameDigits / 2] {};

    if (::getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
    {
        std::random_device device;

        for (auto& byte : random)
            byte = (std::uint8_t) device();
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string name (namePrefix);

    for (const auto byte : random)
    {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }

    name += nameSuffix;
    return name;
}

bool TemporaryFile::isOurs (std::string_view name) noexcept
{
    return isHexName (name, namePrefix) || isEarlierName (name);
}

void TemporaryFile::tidy (const std::string& folder, const std::vector<std::string>& names)
{
    for (const auto& name : names)
        if (isOurs (name))
            removeIfLeft (folder + "/" + name);
}

bool TemporaryFile::removeIfLeft (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    const auto name = std::string_view (path).substr (slash == std::string::npos ? 0 : slash + 1);

    if (! isOurs (name))
        return false;

    // Not following a link, not waiting for a writer of a pipe.
    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (descriptor < 0)
        return false;

    struct stat info {};
    auto left = ::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && lockWhole (descriptor, F_RDLCK) == 0;

    // Its writer took no lock: only age tells.
    if (left && isEarlierName (name))
        left = info.st_mtime < std::time (nullptr) - earlierVersionAge;

    // No writer can take the file's lock while this holds it, so none moves it meanwhile: the
    // name still names the locked file when it is removed.
    left = left && namesFile (path, descriptor) && ::unlink (path.c_str()) == 0;

    ::close (descriptor);
    return left;
}

void TemporaryFile::syncFolder (const std::string& folder)
{
    const auto descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return;

    ::fsync (descriptor);
    ::close (descriptor);
}
} // namespace dravo
