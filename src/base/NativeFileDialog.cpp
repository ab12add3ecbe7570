#include "base/NativeFileDialog.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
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
    long pid = 0;             // the dialog's process once started
    bool exited = false;      // it has ended (not yet reaped, or reaped): never signalled then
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

/** The dialog's command line and the environment it runs in; empty when there is no dialog. */
std::vector<std::string> commandFor (const Asked& asked, std::vector<std::string>& environment)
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

        if (asked.saveAsName.has_value())
            command.insert (command.end(), { "--getsavefilename", folder + "/" + *asked.saveAsName });
        else
            command.insert (command.end(), { "--getopenfilename", folder });

        command.push_back ("(" + spaced (asked.patterns) + ")");
        return command;
    }

    if (zenity.empty())
        return {};

    std::vector<std::string> command { zenity, "--file-selection", "--title=" + asked.title,
                                       "--file-filter=" + spaced (asked.patterns) };

    if (asked.saveAsName.has_value())
        command.insert (command.end(), { "--save", "--confirm-overwrite", "--filename=" + asked.folder + "/" + *asked.saveAsName });
    else if (! asked.folder.empty())
        command.push_back ("--filename=" + asked.folder + "/");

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

/** Starts the dialog with its output into a pipe; -1 (and no process) when it cannot. */
int startDialog (std::vector<std::string>& command, std::vector<std::string>& environment, NativeFileDialog::Process& process)
{
    int out[2] {};

    if (::pipe2 (out, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    auto argv = pointersTo (command);
    auto envp = pointersTo (environment);
    pid_t pid = 0;
    int spawned = 0;

    {
        // Under the lock, so that an asker going now either stops the start or ends the dialog.
        const std::lock_guard<std::mutex> sl (process.lock);
        spawned = process.abandoned ? ECANCELED : ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());

        if (spawned == 0)
            process.pid = pid;
    }

    ::posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);

    if (spawned != 0)
    {
        ::close (out[0]);
        return -1;
    }

    return out[0];
}

Answer runDialog (Asked asked, NativeFileDialog::Process& process)
{
    if (asked.saveAsName.has_value() && asked.folder.empty())
        asked.folder = NativeFileDialog::desktopFolder (asked.home);

    std::vector<std::string> environment;
    auto command = commandFor (asked, environment);

    if (command.empty())
        return {};

    const auto output = startDialog (command, environment, process);

    if (output < 0)
        return { Answer::Outcome::cancelled, {} };

    std::string chosen;
    char buffer[4096];

    for (;;)
    {
        const auto n = ::read (output, buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        chosen.append (buffer, (std::size_t) n);
    }

    ::close (output);

    // Ended but not yet reaped: from here on it is never signalled, as its number may be reused.
    siginfo_t info {};
    const auto pid = (pid_t) process.pid;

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

    while (! chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
        chosen.pop_back();

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0 && ! chosen.empty())
        return { Answer::Outcome::chosen, chosen };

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

    ask = std::make_unique<OffThreadAsk<Answer>> ([asked = std::move (asked), p = process] { return runDialog (asked, *p); });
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
