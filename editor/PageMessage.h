#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// What reaches the native side from the page, as text the web helper relays: messages the
// page posts through window.__JUCE__.backend, and the results of scripts the editor ran. The
// page is outside the plug-in's trust: its text is read with the hardened JSON reader.
namespace vornel::web
{
/** {"eventId": "...", "payload": ...}, as BackendTransport.js posts it. */
struct PageMessage
{
    juce::String eventId;
    juce::var payload;
};

/** The page's message; nothing when the text is not a JSON object. */
std::optional<PageMessage> decodePageMessage (const juce::String& json);

/** A script's result, which the helper sends as JSON text of any value; void when unreadable. */
juce::var decodeScriptResult (const juce::String& json);
} // namespace vornel::web
