/*
 * Turns frames into newline-ended JSON lines and back, and moves those lines over a non-blocking
 * socket. Sending encodes a frame with encodeFrame and pushes it with writeLine, which gives up
 * after a time limit instead of blocking. Receiving goes through one FrameReader per connection:
 * readFrom drains the socket, append splits the bytes at line feeds, and parseFrameLine checks
 * each line before the handler sees it. Breaking any framing rule clears the reader's buffer and
 * reports that the connection must end.
 */
#include "bus/BusFrameCodec.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "bus/JsonReader.h"

namespace vornel::bus
{
bool isValidIdentifier (const juce::String& text, int maxLength)
{
    if (text.isEmpty() || text.length() > maxLength)
        return false;
    // This counts characters, not bytes, and refuses only code points below U+0020.
    for (auto c : text)
        if (c < 0x20)
            return false;
    return true;
}

std::string encodeFrame (const juce::var& frame)
{
    const auto text = juce::JSON::toString (frame, true, 15);
    const auto bytes = text.getNumBytesAsUTF8();
    // The limit leaves room for the line feed: 262143 text bytes plus the line feed make 262144.
    if (bytes == 0 || bytes > maxFrameTextBytes)
        return {};
    std::string line (text.toRawUTF8(), bytes);
    line.push_back ('\n');
    return line;
}

void sendWithoutDelay (int socket)
{
    const int on = 1;
    ::setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
}

SendResult writeLine (int socket, const std::string& line, int timeoutMs)
{
    if (line.empty())
        return SendResult::refused;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    size_t sent = 0;
    while (sent < line.size())
    {
        // MSG_DONTWAIT keeps a full socket buffer from blocking. MSG_NOSIGNAL turns a closed peer
        // into an error instead of SIGPIPE.
        const auto n = ::send (socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            sent += (size_t) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A send of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return SendResult::failed;

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
        if (elapsed >= timeoutMs)
            return SendResult::failed;
        pollfd pfd { socket, POLLOUT, 0 };
        ::poll (&pfd, 1, juce::jmin (10, juce::jmax (1, (int) (timeoutMs - elapsed))));
    }
    return SendResult::sent;
}

SendResult sendFrame (int socket, const juce::var& frame, int timeoutMs)
{
    const auto line = encodeFrame (frame);
    if (line.empty())
        return SendResult::refused;
    return writeLine (socket, line, timeoutMs);
}

namespace
{
// A frame is one line of JSON, which allows no control characters but whitespace; a zero byte
// would also end the text early for the UTF-8 check and the parser, which must see all of it.
bool hasControlBytes (const char* text, size_t size)
{
    return std::any_of (text, text + size, [] (char c) { return (unsigned char) c < 0x20 && c != '\t' && c != '\r'; });
}
} // namespace

juce::var parseFrameLine (const char* text, size_t size)
{
    if (size == 0 || hasControlBytes (text, size))
        return {};
    // Text that is not UTF-8 is not a frame.
    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return {};
    juce::var parsed;
    if (json::parse (juce::String::fromUTF8 (text, (int) size), parsed, maxFrameNesting).failed() || parsed.isArray()
        || parsed.getDynamicObject() == nullptr)
        return {};
    return parsed;
}

bool FrameReader::takeLine (const char* text, size_t size, const Handler& handler)
{
    const auto frame = parseFrameLine (text, size);
    if (frame.getDynamicObject() == nullptr)
        return false;
    ++received;
    return handler (frame);
}

bool FrameReader::append (const char* data, size_t size, const Handler& handler)
{
    buffer.append (data, size);
    for (;;)
    {
        // The search starts at consumed, so lines already handed over are not scanned again.
        const auto end = buffer.find ('\n', consumed);
        if (end == std::string::npos)
            break;
        const auto length = end - consumed;
        const auto* line = buffer.data() + consumed;
        consumed = end + 1;
        // An empty line, such as two line feeds in a row, ends the connection just as an oversized
        // or refused line does.
        if (length == 0 || length > maxFrameTextBytes || ! takeLine (line, length, handler))
        {
            buffer.clear();
            consumed = 0;
            return false;
        }
    }

    // Drop what was handed over, once it is worth moving the rest.
    if (consumed > 0 && (consumed == buffer.size() || consumed > 65536))
    {
        buffer.erase (0, consumed);
        consumed = 0;
    }
    // A partial line already longer than any frame can never become valid, so the connection ends
    // now instead of buffering without bound.
    if (buffer.size() - consumed > maxFrameTextBytes)
    {
        buffer.clear();
        consumed = 0;
        return false;
    }
    return true;
}

bool FrameReader::readFrom (int socket, const Handler& handler)
{
    char chunk[16384];
    for (;;)
    {
        const auto n = ::recv (socket, chunk, sizeof (chunk), MSG_DONTWAIT);
        if (n > 0)
        {
            if (! append (chunk, (size_t) n, handler))
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false; // closed by the peer, or broken
    }
}
} // namespace vornel::bus
