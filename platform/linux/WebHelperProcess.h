#pragma once

#include <functional>
#include <sys/types.h>

#include <juce_core/juce_core.h>

namespace vornel::platform
{
// One message of the helper's line protocol: a type, an id and base64 fields.
struct HelperMessage
{
    juce::String type;
    juce::uint64 id = 0;
    juce::Array<juce::MemoryBlock> fields;

    juce::String text (int index) const;
};

// Line framing of the helper protocol, kept apart so tests can feed it arbitrary bytes.
juce::MemoryBlock encodeHelperMessage (const juce::String& type, juce::uint64 id, const juce::Array<juce::MemoryBlock>& fields);
bool decodeHelperLine (const char* line, size_t length, HelperMessage& out);

// Splits a byte stream into lines; keeps the unfinished tail for the next read.
class HelperLineReader
{
public:
    // Refuses lines beyond this size: a helper that sends them is broken, not chatty.
    static constexpr size_t maxLineBytes = 64u << 20;

    template <typename Fn>
    bool feed (const char* data, size_t size, Fn&& onLine)
    {
        pending.append (data, size);
        size_t start = 0;
        for (;;)
        {
            const auto newline = pending.find ('\n', start);
            if (newline == std::string::npos)
                break;
            onLine (pending.data() + start, newline - start);
            start = newline + 1;
        }
        pending.erase (0, start);
        return pending.size() <= maxLineBytes;
    }

private:
    std::string pending;
};

// The helper program that runs GTK and WebKit for one editor: spawned with only its end of a
// socket pair inherited, read on the message thread through JUCE's Linux event loop, and
// written with a send timeout so a stuck helper can never stall the host.
class WebHelperProcess
{
public:
    struct Callbacks
    {
        std::function<void (const HelperMessage&)> onMessage;
        std::function<void (const juce::String& reason)> onExit;
    };

    WebHelperProcess() = default;
    ~WebHelperProcess();

    // Starts the helper embedding into the given X11 window. A size (physical pixels), when
    // known, is the one its window starts with. Returns an explanation on failure.
    juce::Result start (const juce::File& executable, unsigned long xWindow, const juce::File& dataDirectory, Callbacks callbacks,
                        int initialWidth = 0, int initialHeight = 0);

    // Sends one message. False when the helper is gone or did not take it within the timeout;
    // the process is then considered broken and has been stopped.
    bool send (const juce::String& type, juce::uint64 id, const juce::Array<juce::MemoryBlock>& fields = {});

    // Asks the helper to leave, then makes sure it and its children are gone within the
    // grace period.
    void stop (int graceMilliseconds = 400);

    bool isRunning() const noexcept { return pid > 0; }
    pid_t getProcessId() const noexcept { return pid; }

    // Reaps the helper if it exited on its own; reports through onExit. Call periodically.
    void poll();

    static juce::File findHelperExecutable();
    static juce::File getDefaultDataDirectory();

private:
    void onReadable();
    void closeChannel();
    void finish (const juce::String& reason);

    pid_t pid = -1;
    int fd = -1;
    bool fdRegistered = false;
    HelperLineReader reader;
    Callbacks callbacks;

    JUCE_DECLARE_NON_COPYABLE (WebHelperProcess)
};
} // namespace vornel::platform
