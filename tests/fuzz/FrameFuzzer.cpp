// Feeds arbitrary bytes to the instance bus's frame reader as a socket would deliver them:
// cut into reads of sizes the input chooses. Reading must never crash, hang or grow without
// bound, and whatever is handed over must be a JSON object that re-encodes within the limit.
#include <cstdint>
#include <cstdlib>

#include "bus/BusFrameCodec.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace vornel::bus;
    if (size == 0)
        return 0;

    // The first byte picks the read size, so one input explores many ways of cutting.
    const size_t readSize = 1 + (size_t) data[0] * 37;
    const auto* bytes = reinterpret_cast<const char*> (data + 1);
    size_t remaining = size - 1;

    FrameReader reader;
    const FrameReader::Handler check = [] (const juce::var& frame)
    {
        if (frame.getDynamicObject() == nullptr || frame.isArray())
            std::abort();
        // A frame that was read can be written again, unless writing it outgrows the limit.
        const auto line = encodeFrame (frame);
        if (line.empty() && juce::JSON::toString (frame, true).getNumBytesAsUTF8() <= maxFrameTextBytes)
            std::abort();
        (void) isValidIdentifier (frame["kind"].toString(), limits::commandType);
        return frame["kind"].toString() != "refuse";
    };

    while (remaining > 0)
    {
        const auto n = std::min (readSize, remaining);
        if (! reader.append (bytes, n, check))
            return 0;
        if (reader.bufferedBytes() > maxFrameTextBytes)
            std::abort(); // the reader must have ended this connection
        bytes += n;
        remaining -= n;
    }
    return 0;
}
