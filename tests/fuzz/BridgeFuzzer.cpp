// Feeds arbitrary text to the native side of the page bridge, as the web helper relays it: a
// message the page posted, and a script's result. Reading must never crash or hang, and
// whatever was read must be something JUCE's writer writes and the reader reads back.
#include <cstdint>
#include <cstdlib>

#include "bus/JsonReader.h"
#include "editor/PageMessage.h"

namespace
{
// JUCE writes void and Infinity (a number too long for a double reads as that) as null.
void mustReadBack (const juce::var& value)
{
    const auto written = juce::JSON::toString (value, true);
    if (written != "null" && vornel::json::parseValue (written).isVoid())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The helper's fields arrive as bytes and become text the same way.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    if (const auto message = vornel::web::decodePageMessage (text))
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("eventId", message->eventId);
        object->setProperty ("payload", message->payload);
        const juce::var again (object);
        mustReadBack (again);
        // An object read back is still a message, with the same event.
        const auto reread = vornel::web::decodePageMessage (juce::JSON::toString (again, true));
        if (! reread || reread->eventId != message->eventId)
            std::abort();
    }

    mustReadBack (vornel::web::decodeScriptResult (text));
    return 0;
}
