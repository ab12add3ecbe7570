#include "base/NativeFileDialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace dravo
{
/** The dialog's process as its thread and the asker share it: the asker may end it. */
struct NativeFileDialog::Process
{
    std::mutex lock;
    long pid = 0;             // the program started last (zenity for its version, then the dialog)
    bool exited = false;      // that one has ended (not yet reaped, or reaped): never signalled then
    bool abandoned = false;   // the asker went: end the dialog, start none
};

namespace
{
using Answer = NativeFileDialog::Answer;

/** What the read thread needs, as plain strings taken on the asker's thread. */
struct Asked
{
    std::string title, folder, patterns, searchPath, home;
    std::optional<std::string> saveAsName;   // a "save as" dialog, suggesting this name
    bool kdeSession = false;
    juce::uint64 parentWindow = 0;
};

#if JUCE_LINUX || JUCE_BSD
/** The program's full path in the first folder of the search path that has it as an
    executable file; empty when none does. */
std::string findProgram (const std::string& searchPath, const std::string& name)
{
    std::size_t start = 0;

    while (start <= searchPath.size())
    {
        const auto end = std::min (searchPath.find (':', start), searchPath.size());
        const auto folder = searchPath.substr (start, end - start);
        start = end + 1;

        if (folder.empty())
            continue;

        const auto candidate = folder + "/" + name;
        struct stat info {};

        if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

/** "*.wav;*.aif" as the dialogs want it: "*.wav *.aif". */
std::string spaced (std::string patterns)
{
    for (auto& c : patterns)
        if (c == ';' || c == ',')
            c = ' ';

    return patterns;
}

/** zenity's version as major * 1000 + minor, from what "zenity --version" printed ("3.44.0"). */
std::optional<int> parsedVersion (const std::string& printed)
{
    int major = 0, minor = 0;

    if (std::sscanf (printed.c_str(), "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 || minor >= 1000)
        return std::nullopt;

    return major * 1000 + minor;
}

/** zenity asks before replacing a file by itself from 3.91 on, and refuses the option asking it to. */
constexpr int asksByItselfFrom = 3 * 1000 + 91;

/** The dialog's command line and the environment it runs in; empty when there is no dialog.
    zenityVersion learns the version of the zenity found (nothing when it does not say). */
std::vector<std::string> commandFor (const Asked& asked, std::vector<std::string>& environment, bool& replaceAsked,
                                     const std::function<std::optional<int> (const std::string& zenity)>& zenityVersion)
{
    const auto zenity = findProgram (asked.searchPath, "zenity");
    const auto kdialog = findProgram (asked.searchPath, "kdialog");
    const auto window = std::to_string (asked.parentWindow);

    for (auto** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::string (*e).rfind ("WINDOWID=", 0) != 0)
            environment.emplace_back (*e);

    if (! kdialog.empty() && (asked.kdeSession || zenity.empty()))
    {
        std::vector<std::string> command { kdialog, "--title", asked.title };

        if (asked.parentWindow != 0)
            command.insert (command.end(), { "--attach", window });

        const auto folder = asked.folder.empty() ? asked.home : asked.folder;

        // Its save dialog asks before replacing a file.
        if (asked.saveAsName.has_value())
            command.insert (command.end(), { "--getsavefilename", folder + "/" + *asked.saveAsName });
        else
            command.insert (command.end(), { "--getopenfilename", folder });

        replaceAsked = asked.saveAsName.has_value();
        command.push_back ("(" + spaced (asked.patterns) + ")");
        return command;
    }

    if (zenity.empty())
        return {};

    std::vector<std::string> command { zenity, "--file-selection", "--title=" + asked.title,
                                       "--file-filter=" + spaced (asked.patterns) };

    if (asked.saveAsName.has_value())
    {
        command.push_back ("--save");

        // An unknown version is told nothing, and the caller asks before replacing.
        if (const auto version = zenityVersion (zenity))
        {
            if (*version < asksByItselfFrom)
                command.push_back ("--confirm-overwrite");

            replaceAsked = true;
        }

        command.push_back ("--filename=" + asked.folder + "/" + *asked.saveAsName);
    }
    else if (! asked.folder.empty())
    {
        command.push_back ("--filename=" + asked.folder + "/");
    }

    // So that the dialog comes up over the window it belongs to.
    if (asked.parentWindow != 0)
        environment.push_back ("WINDOWID=" + window);

    return command;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& s : strings)
        pointers.push_back (s.data());

    pointers.push_back (nullptr);
    return pointers;
}

/** What a program run printed and how it ended. */
struct Ran
{
    bool started = false;
    bool exited = false;   // ended by exit (not by a signal), with status
    int status = 0;
    std::string out, err;
};

/** What is kept of what a program writes to its error output: enough for its first lines. */
constexpr std::size_t maxErrorBytes = 4096;

/** Starts the program with its output and error output into pipes, reads both to their ends
    and reaps it. Not started when the asker has gone, or the system will not. */
Ran run (std::vector<std::string> command, std::vector<std::string> environment, NativeFileDialog::Process& process)
{
    Ran ran;
    int out[2] {}, err[2] {};

    if (::pipe2 (out, O_CLOEXEC) != 0)
        return ran;

    if (::pipe2 (err, O_CLOEXEC) != 0)
    {
        ::close (out[0]);
        ::close (out[1]);
        return ran;
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2 (&actions, err[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    auto argv = pointersTo (command);
    auto envp = pointersTo (environment);
    pid_t pid = 0;
    int spawned = 0;

    {
        // Under the lock, so that an asker going now either stops the start or ends the program.
        const std::lock_guard<std::mutex> sl (process.lock);
        spawned = process.abandoned ? ECANCELED : ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());

        if (spawned == 0)
        {
            process.pid = pid;
            process.exited = false;
        }
    }

    ::posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    ::close (err[1]);

    if (spawned != 0)
    {
        ::close (out[0]);
        ::close (err[0]);
        return ran;
    }

    ran.started = true;

    // Both read as they come: a program that fills one pipe while the other is read would stall.
    pollfd fds[2] { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    int open = 2;
    char buffer[4096];

    while (open > 0)
    {
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        for (auto& fd : fds)
        {
            if (fd.fd < 0 || fd.revents == 0)
                continue;

            const auto n = ::read (fd.fd, buffer, sizeof (buffer));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                fd.fd = -1;   // ignored by poll from now on
                --open;
                continue;
            }

            auto& text = &fd == &fds[0] ? ran.out : ran.err;

            if (&fd == &fds[0] || text.size() < maxErrorBytes)
                text.append (buffer, (std::size_t) n);
        }
    }

    ::close (out[0]);
    ::close (err[0]);

    // Ended but not yet reaped: from here on it is never signalled, as its number may be reused.
    siginfo_t info {};

    while (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }

    {
        const std::lock_guard<std::mutex> sl (process.lock);
        process.exited = true;
    }

    int status = 0;

    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    ran.exited = WIFEXITED (status);
    ran.status = ran.exited ? WEXITSTATUS (status) : 0;
    return ran;
}

/** zenity's version, learned once per program file (its path, inode, size and time), as the
    file may be replaced by another version while the process lives. */
std::optional<int> zenityVersion (const std::string& zenity, const std::vector<std::string>& environment,
                                  NativeFileDialog::Process& process)
{
    struct stat info {};

    if (::stat (zenity.c_str(), &info) != 0)
        return std::nullopt;

    const auto key = zenity + "\n" + std::to_string (info.st_ino) + "\n" + std::to_string (info.st_size) + "\n"
                   + std::to_string (info.st_mtim.tv_sec) + "." + std::to_string (info.st_mtim.tv_nsec);

    // Never destroyed: dialog threads may end after the program's statics have gone.
    static auto* const lock = new std::mutex();
    static auto* const known = new std::map<std::string, std::optional<int>>();

    {
        const std::lock_guard<std::mutex> sl (*lock);

        if (const auto found = known->find (key); found != known->end())
            return found->second;
    }

    const auto ran = run ({ zenity, "--version" }, environment, process);

    {
        const std::lock_guard<std::mutex> sl (process.lock);

        if (process.abandoned)   // ended by the asker going: it said nothing of the program
            return std::nullopt;
    }

    const auto version = ran.exited && ran.status == 0 ? parsedVersion (ran.out) : std::nullopt;

    if (ran.started)
    {
        const std::lock_guard<std::mutex> sl (*lock);
        (*known)[key] = version;
    }

    return version;
}

/** What a program that failed wrote when its options were refused: zenity ("This option is not
    available", exit 255) and the option parser kdialog uses ("Unknown option", exit 1). Only
    the untranslated texts are known; a translated one reads as a cancel. */
bool refusedItsOptions (const Ran& ran)
{
    if (! ran.exited || ran.status > 1)
        return true;

    return ran.status == 1
        && (ran.err.find ("Unknown option") != std::string::npos || ran.err.find ("option is not available") != std::string::npos);
}

Answer runDialog (Asked asked, NativeFileDialog::Process& process)
{
    if (asked.saveAsName.has_value() && asked.folder.empty())
        asked.folder = NativeFileDialog::desktopFolder (asked.home);

    std::vector<std::string> environment;
    bool replaceAsked = false;
    auto command = commandFor (asked, environment, replaceAsked,
                               [&] (const std::string& zenity) { return zenityVersion (zenity, environment, process); });

    if (command.empty())
        return {};

    const auto ran = run (command, environment, process);

    if (! ran.started)
        return { Answer::Outcome::cancelled, {} };

    auto chosen = ran.out;

    while (! chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
        chosen.pop_back();

    if (ran.exited && ran.status == 0 && ! chosen.empty())
    {
        if (! NativeFileDialog::isUtf8 (chosen))
            return { Answer::Outcome::notUtf8, {} };

        return { Answer::Outcome::chosen, chosen, replaceAsked };
    }

    {
        const std::lock_guard<std::mutex> sl (process.lock);

        if (process.abandoned)
            return { Answer::Outcome::cancelled, {} };
    }

    // Nothing was shown: the caller's own dialog, rather than a click that does nothing.
    if (refusedItsOptions (ran))
        return {};

    return { Answer::Outcome::cancelled, {} };
}
#else
Answer runDialog (Asked, NativeFileDialog::Process&)
{
    return {};
}
#endif

std::string environmentVariable (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).toStdString();
}
} // namespace

NativeFileDialog::NativeFileDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                                    juce::uint64 parentWindow, std::optional<std::string> searchPath)
    : process (std::make_shared<Process>())
{
    start (title, startFolder, patterns, parentWindow, std::move (searchPath), std::nullopt);
}

NativeFileDialog::NativeFileDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                                    juce::uint64 parentWindow, std::optional<std::string> searchPath, SaveAs saveAs)
    : process (std::make_shared<Process>())
{
    start (title, startFolder, patterns, parentWindow, std::move (searchPath), std::move (saveAs));
}

void NativeFileDialog::start (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                              juce::uint64 parentWindow, std::optional<std::string> searchPath, std::optional<SaveAs> saveAs)
{
    Asked asked;
    asked.title = title.toStdString();
    asked.folder = startFolder.getFullPathName().toStdString();
    asked.patterns = patterns.toStdString();
    asked.searchPath = searchPath.has_value() ? *searchPath : environmentVariable ("PATH");
    asked.home = environmentVariable ("HOME");
    asked.kdeSession = juce::String (environmentVariable ("KDE_FULL_SESSION")).equalsIgnoreCase ("true");
    asked.parentWindow = parentWindow;

    if (saveAs.has_value())
        asked.saveAsName = saveAs->suggestedName;

    ask = std::make_unique<OffThreadAsk<Answer>> (threadCount(), [asked = std::move (asked), p = process] { return runDialog (asked, *p); });
}

NativeFileDialog::~NativeFileDialog()
{
   #if JUCE_LINUX || JUCE_BSD
    const std::lock_guard<std::mutex> sl (process->lock);
    process->abandoned = true;

    if (process->pid > 0 && ! process->exited)
        ::kill ((pid_t) process->pid, SIGTERM);
   #endif
}

std::optional<NativeFileDialog::Answer> NativeFileDialog::getAnswer() const
{
    if (! ask->isOver())
        return std::nullopt;

    // No read thread to be had: as if there were no dialog, so that the caller shows its own.
    return ask->getAnswer().value_or (Answer {});
}

bool NativeFileDialog::isUtf8 (const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto lead = (unsigned char) bytes[i];
        const int extra = lead < 0x80 ? 0 : lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2
                        : lead >= 0xf0 && lead <= 0xf4 ? 3 : -1;

        if (extra < 0 || bytes.size() - i <= (std::size_t) extra)
            return false;

        std::uint32_t code = extra == 0 ? lead : lead & (0x3fu >> extra);

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = (unsigned char) bytes[i + (std::size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (next & 0x3fu);
        }

        // The shortest form only, no surrogate halves, nothing past the last code point.
        static constexpr std::uint32_t smallest[] { 0, 0x80, 0x800, 0x10000 };

        if (code < smallest[extra] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;

        i += (std::size_t) extra + 1;
    }

    return true;
}

std::string NativeFileDialog::desktopFolder (const std::string& home)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto isFolder = [] (const std::string& path)
    {
        struct stat info {};
        return ! path.empty() && ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    };

    const auto trimmed = [] (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");
        const auto last = text.find_last_not_of (" \t\r\n");
        return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
    };

    // The user's folder settings: XDG_DESKTOP_DIR="$HOME/Desktop".
    std::ifstream settings (home + "/.config/user-dirs.dirs");
    std::string line;

    while (std::getline (settings, line))
    {
        line = trimmed (line);
        const auto equals = line.find ('=');

        if (line.rfind ("XDG_DESKTOP_DIR", 0) != 0 || equals == std::string::npos)
            continue;

        auto value = trimmed (line.substr (equals + 1));

        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr (1, value.size() - 2);

        if (value.rfind ("$HOME", 0) == 0)
            value = home + value.substr (5);

        if (isFolder (value))
            return value;
    }

    return isFolder (home + "/Desktop") ? home + "/Desktop" : home;
   #else
    return home;
   #endif
}
} // namespace dravo
