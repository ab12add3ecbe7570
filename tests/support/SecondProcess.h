#pragma once

#include "support/WaitUntil.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dravo::test
{
/** This test program run again as a second process on one test (a gtest filter), with
    variables of its own added to the environment and, when a user is given, as that user (which
    needs root: the child drops to it before it runs the program). How tests see what two
    processes do in one folder. The display is left out of its environment: it works with files
    only. What it prints (stdout and stderr) is collected.

    The test it runs is one that skips unless its variables are there. A process still running
    when the object goes is killed (by its id) and reaped. Test thread only.
*/
class SecondProcess
{
public:
    using Environment = std::map<std::string, std::string>;

    /** The user a test runs the second process as: "nobody". */
    static constexpr uid_t nobody = 65534;

    /** The exit code of a child that could not become the user or run the program (a program
        other users may not reach, a system that allows no change of user). */
    static constexpr int couldNotRun = 127;

    SecondProcess (const std::string& filter, const Environment& variables, uid_t user = (uid_t) -1)
    {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        arguments = { program, "--gtest_filter=" + filter, "--gtest_brief=1" };

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto name = text.substr (0, text.find ('='));

            if (name != "DISPLAY" && variables.count (name) == 0)
                environment.push_back (text);
        }

        for (const auto& [name, value] : variables)
            environment.push_back (name + "=" + value);

        // Everything the child needs is made before the fork: after it, only calls that are safe
        // in a child of a program with threads.
        std::vector<char*> argv, envp;

        for (auto& a : arguments)
            argv.push_back (a.data());

        for (auto& e : environment)
            envp.push_back (e.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        int ends[2];

        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (ends[1], 1);
            ::dup2 (ends[1], 2);

            if (user != (uid_t) -1 && (::setgroups (0, nullptr) != 0 || ::setgid (user) != 0 || ::setuid (user) != 0))
                ::_exit (couldNotRun);

            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (couldNotRun);
        }

        ::close (ends[1]);

        if (pid < 0)
            ::close (ends[0]);
        else
            output = ends[0];
    }

    ~SecondProcess()
    {
        if (pid > 0 && ! ended)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        if (output >= 0)
            ::close (output);
    }

    bool isRunning() const noexcept { return pid > 0 && ! ended; }

    /** Collects its output until it has ended: its exit code (couldNotRun when it never ran the
        program), or -1 when it was killed, did not start or had not ended after the timeout (which
        only bounds a hang). */
    int waitForExit (int timeoutMs = hangGuardMs)
    {
        if (pid <= 0)
            return -1;

        waitUntil ([this]
        {
            readOutput (1);

            if (! ended)
            {
                int status = 0;

                if (::waitpid (pid, &status, WNOHANG) == pid)
                {
                    ended = true;
                    code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                }
            }

            return ended && output < 0;
        }, timeoutMs);

        return ended ? code : -1;
    }

    /** What it printed so far. */
    const std::string& getOutput() const noexcept { return printed; }

    /** The text after "<key>: " on the first line of its output that starts so; empty without. */
    juce::String said (const juce::String& key) const
    {
        for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (printed.c_str())))
            if (line.startsWith (key + ": "))
                return line.fromFirstOccurrenceOf (": ", false, false);

        return {};
    }

private:
    void readOutput (int waitMs)
    {
        if (output < 0)
            return;

        pollfd ready { output, POLLIN, 0 };

        if (::poll (&ready, 1, waitMs) <= 0)
            return;

        char buffer[4096];
        const auto n = ::read (output, buffer, sizeof (buffer));

        if (n > 0)
        {
            printed.append (buffer, (std::size_t) n);
        }
        else if (n == 0 || errno != EINTR)
        {
            ::close (output);
            output = -1;
        }
    }

    std::vector<std::string> arguments, environment;
    pid_t pid = -1;
    int output = -1, code = -1;
    bool ended = false;
    std::string printed;

    JUCE_DECLARE_NON_COPYABLE (SecondProcess)
};
} // namespace dravo::test
