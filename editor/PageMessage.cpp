/*
 * Decodes page text into a message, or into any script value, with the JSON reader.
 */
#include "editor/PageMessage.h"

#include "bus/JsonReader.h"

namespace vornel::web
{
std::optional<PageMessage> decodePageMessage (const juce::String& json)
{
    juce::var message;
    if (json::parse (json, message).failed() || message.getDynamicObject() == nullptr)
        return std::nullopt;
    // A missing eventId gives an empty string; a missing payload gives a void var.
    return PageMessage { message.getProperty ("eventId", {}).toString(), message.getProperty ("payload", {}) };
}

juce::var decodeScriptResult (const juce::String& json)
{
    return json::parseValue (json);
}
} // namespace vornel::web
