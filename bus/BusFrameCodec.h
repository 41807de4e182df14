#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <juce_core/juce_core.h>

// The instance bus's wire: one JSON object per line over a loopback stream socket. Frames
// from other processes are untrusted until the peer proved it read the private manifest, so
// reading must survive anything a socket can deliver.
namespace vornel::bus
{
/** A frame's JSON text may be this long; with its line feed it fills 256 KiB. */
constexpr size_t maxFrameTextBytes = 262143;
/** Deeper nesting than any message needs is refused before parsing. */
constexpr int maxFrameNesting = 32;

namespace limits
{
constexpr int instanceId = 192; // also target ids and request ids
constexpr int commandType = 96;
constexpr int endpointId = 80; // also epochs
} // namespace limits

/** Not empty, at most maxLength characters, and no control characters (below U+0020). */
bool isValidIdentifier (const juce::String& text, int maxLength);

/** The frame's line, JSON on one line with its line feed; empty when the frame is refused
    (empty text, or longer than maxFrameTextBytes). */
std::string encodeFrame (const juce::var& frame);

enum class SendResult
{
    sent,
    refused, // the frame could not be encoded within the size limit: counts as dropped
    failed   // the socket failed or stayed full for 100 ms: the caller closes the connection
};

/** Frames are small and each one matters now: sends go out at once instead of waiting for the
    previous one's acknowledgement (no Nagle), which would hold a command back by tens of
    milliseconds. */
void sendWithoutDelay (int socket);

/** Writes one line without ever raising SIGPIPE: a peer that stopped reading or closed its
    end fails the send within timeoutMs. */
SendResult writeLine (int socket, const std::string& line, int timeoutMs = 100);
SendResult sendFrame (int socket, const juce::var& frame, int timeoutMs = 100);

/** One connection's receive side. */
class FrameReader
{
public:
    /** Gets each frame in arrival order; returning false ends the connection. */
    using Handler = std::function<bool (const juce::var& frame)>;

    /** Takes bytes as they arrived and hands over every complete frame. False when the
        connection must end: a framing rule was broken or the handler refused a frame. */
    bool append (const char* data, size_t size, const Handler& handler);

    /** Reads what the socket holds without waiting and hands over the frames. False when the
        connection ended (peer closed, error, broken framing or a refused frame). */
    bool readFrom (int socket, const Handler& handler);

    uint64_t framesReceived() const noexcept { return received; }
    size_t bufferedBytes() const noexcept { return buffer.size() - consumed; }

private:
    bool takeLine (const char* text, size_t size, const Handler& handler);

    std::string buffer;
    size_t consumed = 0; // bytes at the front already handed over
    uint64_t received = 0;
};

/** The line as a frame, read with vornel::json: an object, or void when it is not one
    (invalid JSON, an array, a scalar, nested deeper than maxFrameNesting, or a control byte
    other than tab or carriage return). */
juce::var parseFrameLine (const char* text, size_t size);
} // namespace vornel::bus
