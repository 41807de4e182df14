/*
 * Starts a vorneleq-bus-peer process with its own environment, writes lines to its stdin, and
 * keeps the last JSON line it printed on stdout. It also has helpers for polling a condition,
 * making a throwaway cache directory and opening a loopback connection. A PeerProcess owns the
 * child pid, the write end of its stdin and a reader thread that parses stdout line by line. That
 * thread shares the latest parsed line with state() under a mutex. end() or kill() must run before
 * the object goes away, and the destructor calls end() to make sure it does.
 */
#pragma once

// Real processes of a bus session for tests and load runs: vorneleq-bus-peer started with its
// own environment, fed lines on stdin and read through the state line it prints; ended by pid.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <juce_core/juce_core.h>

// The child's environment is built from the parent's, so this process-wide list is read directly.
extern char** environ;

namespace vornel::test
{
using namespace std::chrono_literals;

// One vorneleq-bus-peer process and the last state line it printed.
class PeerProcess
{
public:
#ifdef VORNELEQ_TEST_BUS_PEER
    PeerProcess (const juce::String& session, const juce::File& cache, int instances = 1)
        : PeerProcess (session, cache, { VORNELEQ_TEST_BUS_PEER, "--instances", std::to_string (instances) })
    {
    }
#endif

    // If either pipe cannot be made, the constructor returns early with pid and stdinFd at -1 and
    // no reader started, so end() then does nothing.
    PeerProcess (const juce::String& session, const juce::File& cache, std::vector<std::string> arguments)
    {
        // Close-on-exec: a peer started later must not hold this one's stdin open.
        int in[2], out[2];
        if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // dup2 in the child gives stdin and stdout descriptors without close-on-exec, so the peer
        // keeps them across exec while every other pipe end is dropped.
        posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, in[1]);
        posix_spawn_file_actions_addclose (&actions, out[0]);

        std::vector<std::string> env;
        // The 26 and 15 are the lengths of the two prefixes, so any inherited session or cache
        // setting is removed before this object's own values are added.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "VORNELEQ_IPC_TEST_SESSION=", 26) != 0 && std::strncmp (*e, "XDG_CACHE_HOME=", 15) != 0)
                env.emplace_back (*e);
        // With an empty session the variable is left out entirely rather than set empty.
        if (session.isNotEmpty())
            env.push_back ("VORNELEQ_IPC_TEST_SESSION=" + session.toStdString());
        env.push_back ("XDG_CACHE_HOME=" + cache.getFullPathName().toStdString());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // posix_spawn takes argv[0] as a path and does not search PATH. On failure pid is -1, yet
        // the parent ends of the pipes are still closed, so the reader below sees end of file at
        // once and exits.
        if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (in[0]);
        ::close (out[1]);
        stdinFd = in[1];
        // The thread runs until read returns 0 or fails. That happens once the peer's stdout is
        // closed, normally when it exits, which is why end() and kill() reap the child before
        // joining.
        reader = std::thread ([this, fd = out[0]]
        {
            std::string buffer;
            char chunk[4096];
            for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) > 0;)
            {
                buffer.append (chunk, (size_t) n);
                // Only complete lines are parsed, and a partial line stays in the buffer for the
                // next read. For example "a\nb" parses "a", erases two bytes and keeps "b".
                for (size_t end; (end = buffer.find ('\n')) != std::string::npos; buffer.erase (0, end + 1))
                {
                    const auto parsed = juce::JSON::parse (juce::String (buffer.substr (0, end)));
                    std::lock_guard<std::mutex> lock (mutex);
                    // Each line replaces the previous one, so only the most recent state survives.
                    last = parsed;
                }
            }
            ::close (fd);
        });
    }

    ~PeerProcess() { end(); }

    /** Closes stdin (the peer leaves its session cleanly), or kills it when it does not. */
    void end()
    {
        if (stdinFd >= 0)
            ::close (stdinFd);
        stdinFd = -1;
        if (pid > 0)
        {
            // After stdin is closed the peer gets up to 500 × 10 ms = 5 s to exit by itself before
            // SIGKILL is sent and the child is reaped with a blocking wait.
            for (int i = 0; i < 500 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (10ms);
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
        if (reader.joinable())
            reader.join();
    }

    // Unlike end(), the peer is given no chance to leave its session. It is killed first and only
    // then is stdin closed.
    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
        if (stdinFd >= 0)
            ::close (stdinFd);
        stdinFd = -1;
        if (reader.joinable())
            reader.join();
    }

    /** One line on the peer's stdin, as its editor would act. */
    bool say (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();
        // Returns false once stdin has been closed or when the write is short.
        return stdinFd >= 0 && ::write (stdinFd, text.data(), text.size()) == (ssize_t) text.size();
    }

    juce::var state() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return last;
    }

    // Reflects only whether a spawn succeeded and end() or kill() has not yet run, not whether the
    // peer has exited on its own.
    bool alive() const { return pid > 0; }
    int processId() const { return (int) pid; }

private:
    pid_t pid = -1;
    int stdinFd = -1;
    std::thread reader;
    mutable std::mutex mutex;
    juce::var last;
};

// The condition is checked every 20 ms until the deadline, then once more so a condition that
// becomes true right at the end still counts. A timeout of 0 gives a single check.
inline bool pollUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (20ms);
    }
    return condition();
}

struct CacheDirectory
{
    // The empty suffix gives a unique path, which the constructor turns into a directory and the
    // destructor deletes with everything below it.
    juce::TemporaryFile root { "" };
    CacheDirectory() { root.getFile().createDirectory(); }
    ~CacheDirectory() { root.getFile().deleteRecursively(); }
    // Only builds the path below the root. Nothing here creates it.
    juce::File ipc() const { return root.getFile().getChildFile ("VornelEQ").getChildFile ("IPC"); }
};


inline int connectTo (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);
    // A failed connect closes the socket and returns -1, so callers only need to check for -1.
    if (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    // A 3-second receive timeout keeps a read from a silent broker from blocking forever.
    timeval timeout { 3, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    return fd;
}

} // namespace vornel::test
