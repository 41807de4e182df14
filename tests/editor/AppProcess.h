#pragma once

// A program started the way a user starts it, as a child of the test with an environment of
// the test's choosing, and ended by pid together with every process it started.
#include "tests/editor/EditorTestHelpers.h"

#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vornel::test
{
class AppProcess
{
public:
    /** Starts program with this process's environment, minus our own VORNELEQ_ switches, plus
        the given variables; its output goes to outputFile. */
    AppProcess (const juce::File& program, const std::map<std::string, std::string>& variables, const juce::File& outputFile,
                const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> entries;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto key = entry.substr (0, entry.find ('='));
            if (variables.count (key) == 0 && key.rfind ("VORNELEQ_", 0) != 0)
                entries.push_back (entry);
        }
        for (const auto& [key, value] : variables)
            entries.push_back (key + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        const auto path = program.getFullPathName().toStdString();
        std::vector<std::string> words (arguments);
        std::vector<char*> argv { const_cast<char*> (path.c_str()) };
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);
        const auto output = outputFile.getFullPathName().toStdString();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~AppProcess() { end(); }

    AppProcess (const AppProcess&) = delete;
    AppProcess& operator= (const AppProcess&) = delete;

    pid_t getPid() const { return pid; }
    bool started() const { return pid > 0; }

    bool hasExited()
    {
        if (pid <= 0)
            return true;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            exitStatus = status;
            return true;
        }
        return false;
    }

    /** The exit code once the program has ended on its own (seen by hasExited), else -1. */
    int exitCode() const { return exitStatus >= 0 && WIFEXITED (exitStatus) ? WEXITSTATUS (exitStatus) : -1; }

    /** Ends the program and everything it started, by pid: SIGTERM, then SIGKILL to whatever
        is still alive after the grace period. Returns the processes of it that were alive just
        before (the program first); `survivors` receives those still running afterwards. */
    std::vector<ProcessInfo> end (int graceMs = 5000, std::set<pid_t>* survivors = nullptr)
    {
        std::vector<ProcessInfo> processes;
        if (pid <= 0)
            return processes;
        std::vector<pid_t> tree { pid };
        for (auto p : liveDescendants (pid))
            if (p != pid)
                tree.push_back (p);
        for (auto p : tree)
        {
            ProcessInfo info;
            if (readProcess (p, info))
                processes.push_back (info);
        }

        for (auto p : tree)
            kill (p, SIGTERM);
        const auto anyAlive = [&]
        {
            hasExited(); // reaps the program, so that it does not linger as a zombie
            for (auto p : tree)
                if (isAlive (p))
                    return true;
            return false;
        };
        waitUntilQuietly (anyAlive, graceMs);
        for (auto p : tree)
            if (isAlive (p))
                kill (p, SIGKILL);
        waitUntilQuietly (anyAlive, 5000);

        if (pid > 0)
        {
            int status = 0;
            waitpid (pid, &status, 0);
            pid = -1;
        }
        if (survivors != nullptr)
            for (auto p : tree)
                if (isAlive (p))
                    survivors->insert (p);
        return processes;
    }

private:
    // Plain waiting: the program is not ours to pump messages for, and the test's own message
    // loop may already be gone when a failed test unwinds.
    static void waitUntilQuietly (const std::function<bool()>& stillWaiting, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (stillWaiting() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
    }

    pid_t pid = -1;
    int exitStatus = -1;
};
} // namespace vornel::test
