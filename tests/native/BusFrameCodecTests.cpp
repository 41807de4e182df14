// The instance bus's framing over real sockets: size limits, frames split and merged by the
// stream, lines that must end a connection, and sends to peers that went away.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bus/BusFrameCodec.h"
#include "bus/BusMessages.h"

using namespace vornel::bus;

namespace
{
// A frame whose JSON text is exactly textBytes long.
juce::var frameOfSize (size_t textBytes)
{
    auto* object = new juce::DynamicObject();
    juce::var frame (object);
    object->setProperty ("v", 1);
    object->setProperty ("kind", "ping");
    object->setProperty ("pad", "");
    const auto overhead = (size_t) juce::JSON::toString (frame, true).getNumBytesAsUTF8();
    object->setProperty ("pad", juce::String::repeatedString ("a", (int) (textBytes - overhead)));
    return frame;
}

struct Collected
{
    std::vector<juce::var> frames;
    FrameReader::Handler handler() { return [this] (const juce::var& f) { frames.push_back (f); return true; }; }
    juce::StringArray kinds() const
    {
        juce::StringArray k;
        for (const auto& f : frames)
            k.add (f["kind"].toString());
        return k;
    }
};

// Two ends of a loopback TCP connection, closed however the test ends.
struct LoopbackPair
{
    int client = -1, server = -1;

    LoopbackPair()
    {
        const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (::bind (listener, (sockaddr*) &address, length) == 0 && ::listen (listener, 1) == 0
            && ::getsockname (listener, (sockaddr*) &address, &length) == 0)
        {
            client = ::socket (AF_INET, SOCK_STREAM, 0);
            if (::connect (client, (sockaddr*) &address, length) == 0)
                server = ::accept (listener, nullptr, nullptr);
        }
        ::close (listener);
    }

    ~LoopbackPair()
    {
        closeEnd (client);
        closeEnd (server);
    }

    static void closeEnd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
};
} // namespace

TEST (BusFrameCodec, IdentifiersAreNonEmptyShortAndPrintable)
{
    struct Case { juce::String text; int limit; bool valid; };
    const Case cases[] = {
        { "vornelEQ_0123abcd", limits::instanceId, true },
        { "", limits::instanceId, false },
        { juce::String::repeatedString ("a", 192), limits::instanceId, true },
        { juce::String::repeatedString ("a", 193), limits::instanceId, false },
        { juce::String::repeatedString ("e", 81), limits::endpointId, false },
        { "tab\there", limits::commandType, false },
        { "line\nbreak", limits::commandType, false },
        { juce::String::fromUTF8 ("caf\xc3\xa9 ok"), limits::commandType, true }, // characters, not bytes
        { juce::String::charToString (0x1f), limits::commandType, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidIdentifier (c.text, c.limit), c.valid) << c.text.quoted() << " limit " << c.limit;
}

TEST (BusFrameCodec, TheLargestFrameFitsAndOneByteMoreIsRefused)
{
    const auto largest = encodeFrame (frameOfSize (maxFrameTextBytes));
    ASSERT_EQ (largest.size(), maxFrameTextBytes + 1);
    EXPECT_EQ (largest.back(), '\n');
    EXPECT_EQ (largest.find ('\n'), largest.size() - 1); // one line

    Collected got;
    FrameReader reader;
    EXPECT_TRUE (reader.append (largest.data(), largest.size(), got.handler()));
    ASSERT_EQ (got.frames.size(), 1u);
    EXPECT_EQ (got.frames[0]["pad"].toString().length(), frameOfSize (maxFrameTextBytes)["pad"].toString().length());

    EXPECT_TRUE (encodeFrame (frameOfSize (maxFrameTextBytes + 1)).empty());
    LoopbackPair pair;
    ASSERT_GE (pair.server, 0);
    EXPECT_EQ (sendFrame (pair.client, frameOfSize (maxFrameTextBytes + 1)), SendResult::refused);

    // Numbers keep at most 15 decimal places; nothing else is lost on the way.
    auto* object = new juce::DynamicObject();
    juce::var frame (object);
    object->setProperty ("v", 1);
    object->setProperty ("x", 0.1234567890123456789);
    object->setProperty ("name", juce::String::fromUTF8 ("Ba\xc3\x9f \"quoted\""));
    const auto line = encodeFrame (frame);
    const auto back = parseFrameLine (line.data(), line.size() - 1);
    EXPECT_NEAR ((double) back["x"], 0.123456789012346, 1e-15);
    EXPECT_EQ (back["name"].toString(), frame["name"].toString());
}

TEST (BusFrameCodec, FramesAreHandledWholeAndInOrderHoweverTheStreamCutsThem)
{
    const std::string stream = "{\"v\":1,\"kind\":\"hello\"}\n{\"v\":1,\"kind\":\"ping\"}\n{\"v\":1,\"kind\":\"registry\",\"instances\":[]}\n";
    // Every way of cutting the stream in two, and byte by byte.
    for (size_t cut = 0; cut <= stream.size(); ++cut)
    {
        Collected got;
        FrameReader reader;
        ASSERT_TRUE (reader.append (stream.data(), cut, got.handler()));
        ASSERT_TRUE (reader.append (stream.data() + cut, stream.size() - cut, got.handler()));
        EXPECT_EQ (got.kinds(), juce::StringArray ({ "hello", "ping", "registry" })) << "cut at " << cut;
        EXPECT_EQ (reader.bufferedBytes(), 0u);
    }

    Collected got;
    FrameReader reader;
    for (char c : stream)
        ASSERT_TRUE (reader.append (&c, 1, got.handler()));
    EXPECT_EQ (got.kinds(), juce::StringArray ({ "hello", "ping", "registry" }));
    EXPECT_EQ (reader.framesReceived(), 3u);
}

TEST (BusFrameCodec, LinesThatBreakTheFramingEndTheConnection)
{
    struct Case { const char* what; std::string bytes; size_t handledBefore; };
    const std::string good = "{\"v\":1,\"kind\":\"ping\"}\n";
    const Case cases[] = {
        { "an empty line", good + "\n", 1 },
        { "an array", "[1,2,3]\n", 0 },
        { "a number", "42\n", 0 },
        { "invalid JSON", good + "{\"v\":1,\n", 1 },
        { "a line one byte too long", std::string (maxFrameTextBytes + 1, 'x') + "\n", 0 },
        { "a line that never ends", std::string (maxFrameTextBytes + 1, 'x'), 0 },
        { "nesting no message needs", std::string (maxFrameNesting + 1, '[') + std::string (maxFrameNesting + 1, ']') + "\n", 0 },
        { "deep nesting inside an object", "{\"a\":" + std::string (100000, '[') + "\n", 0 },
        { "a minus sign the parser would read past", "{\"v\":-}\n", 0 },
        { "a zero byte", std::string ("{\"v\":1,\"k\":\"a\0b\"}\n", 18), 0 },
        { "a control character in a string", "{\"k\":\"a\x01\"}\n", 0 },
        { "bytes that are not UTF-8", "{\"k\":\"\xff\xfe\"}\n", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Collected got;
        FrameReader reader;
        EXPECT_FALSE (reader.append (c.bytes.data(), c.bytes.size(), got.handler()));
        EXPECT_EQ (got.frames.size(), c.handledBefore);
    }

    // Brackets and digits inside strings are text; numbers of any length are numbers.
    const std::string bracketsInText = "{\"name\":\"" + std::string (200, '[') + std::string (40, '7')
                                     + "\",\"n\":123456789012345678,\"x\":-2.5E-300,\"long\":1234567890123456789,\"e\":1e+00001}\n";
    Collected got;
    FrameReader reader;
    EXPECT_TRUE (reader.append (bracketsInText.data(), bracketsInText.size(), got.handler()));
    ASSERT_EQ (got.frames.size(), 1u);
    EXPECT_EQ (got.frames[0]["name"].toString().length(), 240);
    EXPECT_EQ ((juce::int64) got.frames[0]["long"], 1234567890123456789LL);
    EXPECT_EQ ((double) got.frames[0]["e"], 10.0);

    // A handler that refuses a frame ends the connection at that frame.
    int seen = 0;
    FrameReader strict;
    const auto twoFrames = good + good;
    EXPECT_FALSE (strict.append (twoFrames.data(), twoFrames.size(), [&] (const juce::var&) { return ++seen < 1; }));
    EXPECT_EQ (seen, 1);
}

TEST (BusFrameCodec, AnOverlongNumberReadsAsADoubleAndTheConnectionGoesOn)
{
    // The fuzzer's 430 bytes: a single-quoted string (JUCE reads those) holding a double quote
    // once hid the rest of the line from the old digit check, and the parser overflowed on the
    // 120-digit target id after it.
    const std::string digits (120, '6');
    std::string line = "{\"v\":1,\"kind\":\"command\",\"epoch\":\"e1\",\"note\":'\"',\"targetId\":" + digits
                     + ",\"type\":\"set\",\"pad\":\"\"}";
    line.insert (line.size() - 2, 429 - line.size(), 'p');
    line += '\n';
    ASSERT_EQ (line.size(), 430u);
    const std::string stream = line + "{\"v\":1,\"kind\":\"ping\"}\n";

    Collected got;
    FrameReader reader;
    EXPECT_TRUE (reader.append (stream.data(), stream.size(), got.handler()));
    ASSERT_EQ (got.kinds(), juce::StringArray ({ "command", "ping" }));
    const auto& frame = got.frames[0];
    EXPECT_EQ (frame["note"].toString(), "\"");
    EXPECT_EQ ((double) frame["targetId"], std::strtod (digits.c_str(), nullptr));
    // Targets are named by strings on the bus: such a command goes no further.
    EXPECT_FALSE (messages::readCommand (frame, false).has_value());
}

TEST (BusFrameCodec, SocketsDeliverFramesAndReportTheirEnd)
{
    LoopbackPair pair;
    ASSERT_GE (pair.server, 0);
    Collected got;
    FrameReader reader;

    EXPECT_TRUE (reader.readFrom (pair.server, got.handler())); // nothing waiting: still open
    EXPECT_TRUE (got.frames.empty());

    for (const char* kind : { "hello", "ping" })
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("v", 1);
        object->setProperty ("kind", kind);
        ASSERT_EQ (sendFrame (pair.client, juce::var (object)), SendResult::sent);
    }
    // Loopback delivers at once, but a read may still see only part: read until both came.
    for (int i = 0; i < 100 && got.frames.size() < 2; ++i)
    {
        ASSERT_TRUE (reader.readFrom (pair.server, got.handler()));
        ::usleep (1000);
    }
    EXPECT_EQ (got.kinds(), juce::StringArray ({ "hello", "ping" }));

    LoopbackPair::closeEnd (pair.client);
    bool open = true;
    for (int i = 0; i < 100 && open; ++i)
    {
        open = reader.readFrom (pair.server, got.handler());
        ::usleep (1000);
    }
    EXPECT_FALSE (open);
}

TEST (BusFrameCodec, SendingToAPeerThatWentAwayFailsWithoutSigpipe)
{
    // The default action of SIGPIPE ends the process: the test would not survive one.
    auto* previous = std::signal (SIGPIPE, SIG_DFL);

    {
        // Closed: the first send may still be accepted by the kernel; the peer's reset makes
        // the next ones fail.
        LoopbackPair pair;
        ASSERT_GE (pair.server, 0);
        LoopbackPair::closeEnd (pair.server);
        const auto frame = frameOfSize (1000);
        SendResult result = SendResult::sent;
        for (int i = 0; i < 50 && result == SendResult::sent; ++i)
        {
            result = sendFrame (pair.client, frame);
            ::usleep (2000);
        }
        EXPECT_EQ (result, SendResult::failed);
    }
    {
        // Open but not reading: once the socket buffers are full the send gives up.
        LoopbackPair pair;
        ASSERT_GE (pair.server, 0);
        const auto frame = frameOfSize (maxFrameTextBytes);
        SendResult result = SendResult::sent;
        for (int i = 0; i < 200 && result == SendResult::sent; ++i)
            result = sendFrame (pair.client, frame);
        EXPECT_EQ (result, SendResult::failed);
    }

    std::signal (SIGPIPE, previous);
}
