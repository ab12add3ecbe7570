/*
 * Runs a desktop save dialog as a child process from a counted thread and passes the result back
 * through a block both sides own. The constructor starts the thread; run() picks a program, spawns
 * it, reads its standard output to the end, reaps it and publishes an answer, which getAnswer()
 * polls for. One mutex guards the child's number, the walked-away flag and the answer, so the
 * destructor can close the dialog at any point of that sequence. Outside Linux no program is ever
 * found, so the answer is noProgram.
 */
#include "base/SaveFileDialog.h"

#include "base/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#if defined(__linux__)
 #include <csignal>
 #include <fcntl.h>
 #include <pthread.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace dravo
{
namespace
{
/** Dialogs open at once across the process; more are answered as cancelled. */
CountedThreads dialogs { 4 };

bool isFolder (const std::string& path)
{
#if defined(__linux__)
    struct stat info {};
    return ! path.empty() && ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
#else
    (void) path;
    return false;
#endif
}

std::string trimmed (const std::string& text)
{
    // Only the ends are cut: "my take.wav\n" gives "my take.wav", and text of nothing but
    // whitespace gives an empty string.
    const auto first = text.find_first_not_of (" \t\r\n");
    const auto last = text.find_last_not_of (" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
}

/** The first of the programs found executable in the search path's folders, as a full path. */
std::string findProgram (const std::string& searchPath, const char* name)
{
#if defined(__linux__)
    std::size_t start = 0;

    // The <= lets the piece after the last colon be tried: for "/usr/bin:/bin" (13 characters)
    // start goes 0, 9, 14, and 14 ends the loop.
    while (start <= searchPath.size())
    {
        const auto end = std::min (searchPath.find (':', start), searchPath.size());
        const auto folder = searchPath.substr (start, end - start);
        start = end + 1;

        // An empty or relative entry would be looked up in the process's working directory, so it
        // is skipped.
        if (folder.empty() || folder[0] != '/')
            continue;

        const auto candidate = folder + "/" + name;

        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
#else
    (void) searchPath;
    (void) name;
#endif
    return {};
}

bool isKdeSession()
{
    const auto* value = std::getenv ("KDE_FULL_SESSION");
    std::string text (value != nullptr ? value : "");

    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);

    return text == "true";
}
} // namespace

// Held by both the dialog object and its thread, so it lives until the later of the two lets go.
struct SaveFileDialog::Shared
{
    std::mutex lock;
    // Set by the destructor; run() looks at it once the child exists, for a dialog dropped before
    // there was anything to signal.
    bool gone = false;
    // Above 0 only while the child exists and has not been reaped, so that it can be signalled.
    int pid = -1;
    std::optional<Answer> answer;

    void finish (Answer a)
    {
        const std::lock_guard<std::mutex> sl (lock);
        answer = std::move (a);
    }

    void run (const std::string& title, const std::string& name, const std::string& pattern, const std::string& searchPath);
};

void SaveFileDialog::Shared::run (const std::string& title, const std::string& name, const std::string& pattern,
                                  const std::string& searchPath)
{
    const auto start = desktopFolder() + "/" + name;
    const auto zenity = findProgram (searchPath, "zenity");
    const auto kdialog = findProgram (searchPath, "kdialog");
    // With both installed, zenity is taken unless this is a KDE session; with one installed, that
    // one.
    const auto useKdialog = ! kdialog.empty() && (isKdeSession() || zenity.empty());

    std::vector<std::string> args;

    if (useKdialog)
        args = { kdialog, "--title", title, "--getsavefilename", start, pattern };
    else if (! zenity.empty())
        args = { zenity, "--file-selection", "--save", "--confirm-overwrite", "--title=" + title, "--file-filter=" + pattern,
                 "--filename=" + start };
    else
        return finish ({ Answer::Kind::noProgram, start });

#if defined(__linux__)
    // These point into the strings of args, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;

    for (auto& arg : args)
        argv.push_back (arg.data());

    argv.push_back (nullptr);

    int output[2] {};

    // Close-on-exec keeps both ends out of other programs the process starts meanwhile; a stray
    // copy of the write end would hold the read loop open after the dialog ended. The copy made
    // onto descriptor 1 does not carry the flag, so the child keeps its output.
    if (::pipe2 (output, O_CLOEXEC) != 0)
        return finish ({});

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, output[1], 1);

    pid_t child = -1;
    // The parent's own write end is closed straight after, spawned or not, since read would
    // otherwise never report the end.
    const auto spawned = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    if (! spawned)
    {
        ::close (output[0]);
        return finish ({});
    }

    {
        // Storing the number and checking gone under one lock leaves no gap: either the destructor
        // sees the child, or this sees that the destructor has run.
        const std::lock_guard<std::mutex> sl (lock);
        pid = child;

        if (gone)
            ::kill (child, SIGTERM);
    }

    std::string text;
    char buffer[4096];

    for (;;)
    {
        const auto n = ::read (output[0], buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        // 0 means the write end is closed everywhere; an error also ends the reading, with the
        // text so far kept.
        if (n <= 0)
            break;

        text.append (buffer, (std::size_t) n);
    }

    ::close (output[0]);

    // Waited for without being reaped first, so the closing side never signals a number the
    // system has given to another process.
    siginfo_t info {};

    while (::waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }

    {
        const std::lock_guard<std::mutex> sl (lock);
        pid = -1;
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    const auto chosen = trimmed (text);

    // A non-zero exit, an end by signal (as when the destructor closes the dialog) or empty output
    // all fall through to the default answer, cancelled.
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0 && ! chosen.empty())
        return finish ({ Answer::Kind::chosen, chosen });
#endif

    finish ({});
}

SaveFileDialog::SaveFileDialog (const std::string& title, const std::string& suggestedName, const std::string& pattern,
                                const std::string& searchPath)
    : shared (std::make_shared<Shared>())
{
    Platform::keepCodeLoaded();

    // Captures copies and the shared block, never this, so the object may be destroyed while run()
    // is still waiting.
    const auto started = dialogs.start ([s = shared, title, suggestedName, pattern, searchPath]
                                        {
                                           #if defined(__linux__)
                                            ::pthread_setname_np (::pthread_self(), "Dravo dialog");
                                           #endif
                                            s->run (title, suggestedName, pattern, searchPath);
                                        });

    // Without a thread nobody else holds the block, so no lock is needed; answering at once keeps
    // the asker from polling for ever.
    if (started != CountedThreads::Start::started)
        shared->answer = Answer();
}

SaveFileDialog::~SaveFileDialog()
{
    // Does not wait for the thread: the signal ends the dialog, its output closes, and run() then
    // finishes by itself.
    const std::lock_guard<std::mutex> sl (shared->lock);
    shared->gone = true;

#if defined(__linux__)
    if (shared->pid > 0)
        ::kill (shared->pid, SIGTERM);
#endif
}

std::optional<SaveFileDialog::Answer> SaveFileDialog::getAnswer() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->answer;
}

std::string SaveFileDialog::desktopFolder()
{
    const auto* homeValue = std::getenv ("HOME");
    const std::string home (homeValue != nullptr && homeValue[0] == '/' ? homeValue : "/");

    // The user's folder settings: XDG_DESKTOP_DIR="$HOME/Desktop".
    std::ifstream settings (home + "/.config/user-dirs.dirs");
    std::string line;

    // The first entry that names an existing folder wins; entries naming anything else are passed
    // over.
    while (std::getline (settings, line))
    {
        line = trimmed (line);

        if (line.rfind ("XDG_DESKTOP_DIR", 0) != 0 || line.find ('=') == std::string::npos)
            continue;

        auto value = trimmed (line.substr (line.find ('=') + 1));

        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr (1, value.size() - 2);

        // "$HOME" is five characters, so with home "/home/u" the value "$HOME/Desktop" becomes
        // "/home/u/Desktop".
        if (value.rfind ("$HOME", 0) == 0)
            value = home + value.substr (5);

        if (isFolder (value))
            return value;
    }

    // A home of "/" is emptied first, to give "/Desktop" and not "//Desktop".
    const auto desktop = (home == "/" ? std::string() : home) + "/Desktop";
    return isFolder (desktop) ? desktop : home;
}
} // namespace dravo
