/*
 * Spawns a helper program with one end of a Unix socket pair as its descriptor 3 and talks to it
 * in lines of tab-separated fields: a type, a decimal id, then base64 fields. start registers the
 * parent's end with JUCE's Linux event loop, so onReadable feeds received bytes through the line
 * reader and hands each decoded line to onMessage. send writes whole lines under a send timeout.
 * finish, poll and stop each reap the child and close the channel; finish and poll report through
 * onExit, while stop clears the callbacks first and reports nothing.
 */
#include "platform/linux/WebHelperProcess.h"

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

extern char** environ;

namespace vornel::platform
{
namespace
{
constexpr const char* helperName = "VornelEQWebHelper";
// The first descriptor after stdin, stdout and stderr; the child learns it through --fd.
constexpr int childChannelFd = 3;
constexpr int sendTimeoutSeconds = 2;

juce::String base64 (const juce::MemoryBlock& block)
{
    return juce::Base64::toBase64 (block.getData(), block.getSize());
}
} // namespace

juce::String HelperMessage::text (int index) const
{
    // An index outside the fields gives an empty string rather than failing.
    if (! juce::isPositiveAndBelow (index, fields.size()))
        return {};
    const auto& block = fields.getReference (index);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

juce::MemoryBlock encodeHelperMessage (const juce::String& type, juce::uint64 id, const juce::Array<juce::MemoryBlock>& fields)
{
    juce::MemoryOutputStream out;
    // Base64 never contains a tab or newline, so fields cannot break the framing: type "SIZE", id
    // 7 and one field "ab" give "SIZE\t7\tYWI=\n".
    out << type << "\t" << juce::String (id);
    for (const auto& field : fields)
        out << "\t" << base64 (field);
    out << "\n";
    return out.getMemoryBlock();
}

bool decodeHelperLine (const char* line, size_t length, HelperMessage& out)
{
    // Cleared first so that nothing from an earlier message carries over into this one.
    out = {};
    juce::StringArray parts;
    parts.addTokens (juce::String::fromUTF8 (line, (int) length), "\t", {});
    if (parts.size() < 2 || parts[0].isEmpty() || ! parts[1].containsOnly ("0123456789"))
        return false;

    out.type = parts[0];
    out.id = (juce::uint64) parts[1].getLargeIntValue();
    for (int i = 2; i < parts.size(); ++i)
    {
        juce::MemoryOutputStream decoded;
        // One field that is not valid base64 makes the whole line rejected.
        if (! juce::Base64::convertFromBase64 (decoded, parts[i]))
            return false;
        out.fields.add (decoded.getMemoryBlock());
    }
    return true;
}

//==============================================================================
WebHelperProcess::~WebHelperProcess()
{
    stop (0);
}

juce::File WebHelperProcess::findHelperExecutable()
{
    // A set, non-empty environment variable wins over any search.
    if (const char* overridden = std::getenv ("VORNELEQ_WEBVIEW_HELPER"); overridden != nullptr && *overridden != '\0')
        return juce::File (overridden);

    // Next to the module this code runs in: the VST3's .so inside its bundle, or the
    // Standalone app's (or a test program's) executable.
    Dl_info info {};
    // dladdr on this function's own address gives the file of the loaded module that holds it.
    if (dladdr (reinterpret_cast<void*> (&WebHelperProcess::findHelperExecutable), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto candidate = juce::File (juce::String (info.dli_fname)).getSiblingFile (helperName);
        if (candidate.existsAsFile())
            return candidate;
    }
    // Returned even when it does not exist; start then fails with "missing:" and the path.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (helperName);
}

juce::File WebHelperProcess::getDefaultDataDirectory()
{
    const char* xdg = std::getenv ("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when absolute; unset or relative gives
    // ~/.local/share/VornelEQ/webview.
    const auto base = (xdg != nullptr && *xdg == '/') ? juce::File (xdg)
                                                      : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("VornelEQ").getChildFile ("webview");
}

juce::Result WebHelperProcess::start (const juce::File& executable, unsigned long xWindow, const juce::File& dataDirectory, Callbacks newCallbacks,
                                      int initialWidth, int initialHeight)
{
    // stop(0) clears the callbacks and kills any earlier helper without asking it to quit.
    stop (0);

    if (! executable.existsAsFile())
        return juce::Result::fail ("missing:" + executable.getFullPathName());

    int sockets[2] = { -1, -1 };
    // Both ends are close-on-exec, so other programs spawned from this process never inherit them;
    // the dup2 file action gives the child a copy without that flag.
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return juce::Result::fail ("socketpair failed");

    const timeval timeout { sendTimeoutSeconds, 0 };
    // Only the parent's end gets the timeout: a blocked send fails with EAGAIN after two seconds
    // instead of stalling the caller.
    setsockopt (sockets[0], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Only the channel crosses over: whatever the host left without close-on-exec stays here.
    posix_spawn_file_actions_adddup2 (&actions, sockets[1], childChannelFd);
    // Closes every descriptor from 4 upward in the child.
    posix_spawn_file_actions_addclosefrom_np (&actions, childChannelFd + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    // The child starts with no blocked signals and default handlers whatever the host set; pgroup
    // 0 makes it lead a new group whose id is its pid, which lets kill(-pid) reach it and what it
    // starts in that group.
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const auto path = executable.getFullPathName().toStdString();
    const auto fdText = std::to_string (childChannelFd);
    const auto xidText = std::to_string (xWindow);
    const auto dataText = dataDirectory.getFullPathName().toStdString();
    const auto sizeText = std::to_string (initialWidth) + "x" + std::to_string (initialHeight);
    const bool sized = initialWidth > 0 && initialHeight > 0;
    // When no size is known, the null in place of "--size" ends argv there, so the size text is
    // never passed.
    char* argv[] = { const_cast<char*> (path.c_str()),
                     const_cast<char*> ("--fd"), const_cast<char*> (fdText.c_str()),
                     const_cast<char*> ("--xid"), const_cast<char*> (xidText.c_str()),
                     const_cast<char*> ("--data-dir"), const_cast<char*> (dataText.c_str()),
                     sized ? const_cast<char*> ("--size") : nullptr, const_cast<char*> (sizeText.c_str()),
                     nullptr };

    pid_t child = -1;
    const int status = posix_spawn (&child, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // The parent drops the child's end in every case, so the helper's exit shows up as end-of-file
    // on the parent's end.
    close (sockets[1]);

    if (status != 0)
    {
        close (sockets[0]);
        // posix_spawn returns its error number instead of setting errno.
        return juce::Result::fail ("spawn failed: " + juce::String (strerror (status)));
    }

    pid = child;
    fd = sockets[0];
    callbacks = std::move (newCallbacks);
    // A fresh reader, so a partial line left by a previous helper never prefixes the new one's
    // data.
    reader = {};

    // The lambda captures this; closeChannel unregisters it before the object can go.
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { onReadable(); }, POLLIN | POLLHUP | POLLERR);
    fdRegistered = true;
    return juce::Result::ok();
}

bool WebHelperProcess::send (const juce::String& type, juce::uint64 id, const juce::Array<juce::MemoryBlock>& fields)
{
    if (fd < 0)
        return false;

    const auto message = encodeHelperMessage (type, id, fields);
    auto* data = static_cast<const char*> (message.getData());
    size_t remaining = message.getSize();

    while (remaining > 0)
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE to the host;
        // short writes are continued by the loop.
        const auto n = ::send (fd, data, remaining, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Timed out or the helper went away mid-message: the stream cannot be trusted now.
            finish (errno == EAGAIN || errno == EWOULDBLOCK ? "unresponsive" : "channel closed");
            // finish has already reaped the helper and closed the channel.
            return false;
        }
        data += n;
        remaining -= (size_t) n;
    }
    return true;
}

void WebHelperProcess::onReadable()
{
    char buffer[65536];
    for (;;)
    {
        // Reads without blocking until EAGAIN, so the message thread never waits on the helper.
        const auto n = ::recv (fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
        {
            const bool sane = reader.feed (buffer, (size_t) n, [this] (const char* line, size_t length)
            {
                HelperMessage message;
                if (decodeHelperLine (line, length, message) && callbacks.onMessage)
                    callbacks.onMessage (message);
            });
            // False when an unfinished line has grown beyond maxLineBytes.
            if (! sane)
            {
                finish ("oversized message");
                return;
            }
            if (fd < 0) // a callback stopped us
                return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means end-of-file; any other error is treated the same way.
        finish ("exited");
        return;
    }
}

void WebHelperProcess::closeChannel()
{
    if (fdRegistered)
    {
        // Unregistered before close so the event loop never polls a closed or reused descriptor
        // number.
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        fdRegistered = false;
    }
    if (fd >= 0)
    {
        close (fd);
        fd = -1;
    }
}

void WebHelperProcess::finish (const juce::String& reason)
{
    const bool wasRunning = pid > 0;
    juce::String detail = reason;

    // Give an exiting helper a moment so that its exit status can tell what happened.
    if (wasRunning)
    {
        int status = 0;
        pid_t reaped = 0;
        // Up to 20 tries 5 ms apart, about 100 ms in all.
        for (int i = 0; i < 20 && (reaped = waitpid (pid, &status, WNOHANG)) == 0; ++i)
            juce::Thread::sleep (5);

        if (reaped == pid && WIFEXITED (status))
            detail << " (exit " << WEXITSTATUS (status) << ")";
        else if (reaped == pid && WIFSIGNALED (status))
            detail << " (signal " << WTERMSIG (status) << ")";
        if (reaped != pid)
        {
            // The negative pid targets the helper's whole process group.
            kill (-pid, SIGKILL);
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        pid = -1;
    }
    closeChannel();

    if (wasRunning && callbacks.onExit)
    {
        // A copy keeps the function alive while it runs, even if it calls start or stop, which
        // replace callbacks.
        auto onExit = callbacks.onExit;
        onExit (detail);
    }
}

void WebHelperProcess::poll()
{
    // Nothing to reap: never started, or already reaped.
    if (pid <= 0)
        return;
    int status = 0;
    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        juce::String detail = "exited";
        if (WIFEXITED (status))
            detail << " (exit " << WEXITSTATUS (status) << ")";
        else if (WIFSIGNALED (status))
            detail << " (signal " << WTERMSIG (status) << ")";
        pid = -1;
        closeChannel();
        if (callbacks.onExit)
        {
            auto onExit = callbacks.onExit;
            onExit (detail);
        }
    }
}

void WebHelperProcess::stop (int graceMilliseconds)
{
    // Cleared first, so no message or exit report reaches the old callbacks once stopping has
    // begun.
    callbacks = {};
    if (pid <= 0)
    {
        closeChannel();
        return;
    }

    // QUIT is only sent with a grace period, without blocking; if the socket buffer is full it is
    // simply dropped.
    if (fd >= 0 && graceMilliseconds > 0)
    {
        const auto quit = encodeHelperMessage ("QUIT", 0, {});
        ::send (fd, quit.getData(), quit.getSize(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Closing the channel also gives the helper end-of-file.
    closeChannel();

    int status = 0;
    // With a grace of 400 ms, the loop below checks every 5 ms for up to 400 ms.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, graceMilliseconds);
    pid_t reaped = waitpid (pid, &status, WNOHANG);
    while (reaped == 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (5);
        reaped = waitpid (pid, &status, WNOHANG);
    }
    // Whatever is left of its process group (the helper, and web processes that share it)
    // goes now; WebKit's own children also leave when their connection to the helper closes.
    kill (-pid, SIGKILL);
    // Still not reaped after the grace: the helper itself is killed and waited for.
    if (reaped == 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
    pid = -1;
}
} // namespace vornel::platform
