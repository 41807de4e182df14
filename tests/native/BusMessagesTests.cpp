// The bus's message catalogue: every kind carries its fields in the order the other side
// expects and survives the wire, and readers refuse what a receiver must not trust.
#include <gtest/gtest.h>

#include "bus/BusFrameCodec.h"
#include "bus/BusMessages.h"

using namespace vornel::bus;
namespace m = vornel::bus::messages;

namespace
{
// Joins the property names in the order the object holds them. After a parse that is the order of
// the text, so this compares the field order on the wire. The frame must be an object, which
// callers check first.
juce::String keysOf (const juce::var& frame)
{
    juce::StringArray keys;
    for (const auto& property : frame.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys.joinIntoString (",");
}

// Builds an object whose properties appear in list order; a repeated key replaces the earlier
// value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

// Through the wire and back.
juce::var roundTrip (const juce::var& frame)
{
    // The encoded line ends in '\n'. parseFrameLine is given the length without it, as a reader
    // would pass a line it has cut at the newline.
    const auto line = encodeFrame (frame);
    return parseFrameLine (line.data(), line.size() - 1);
}

// Fixed 32-digit hex values, so every round-tripped frame can be compared with exact text.
const juce::String epoch = "0123456789abcdef0123456789abcdef";
const juce::String endpoint = "fedcba9876543210fedcba9876543210";
} // namespace

TEST (BusMessages, EveryKindCarriesItsFieldsInOrder)
{
    const auto hydration = object ({ { "band1_gain", 3.5 } });
    const juce::Array<juce::var> none;
    struct Case { const char* kind; juce::var frame; const char* keys; };
    // Forwarded builders keep the kind of the frame they carry but add sourceEndpoint right after
    // epoch. A forwarded hydrate response has sourceEndpoint where the plain one has
    // destinationEndpoint.
    const Case cases[] = {
        { "hello", m::hello (epoch, "t", endpoint, 42, 1000), "v,kind,epoch,token,endpoint,pid,uid" },
        { "ping", m::ping (epoch), "v,kind,epoch" },
        { "registry", m::registry (epoch, endpoint, none), "v,kind,epoch,endpoint,instances" },
        { "command", m::command (epoch, "e:vornelEQ_a", "setParameter", object ({ { "paramId", "band1_gain" } }), ""), "v,kind,epoch,targetId,type,payload,requestId" },
        { "hydrate_request", m::hydrateRequest (epoch, "e:vornelEQ_a", "e-h1", 7), "v,kind,epoch,targetId,requestId,requiredRevision" },
        { "hydrate_response", m::hydrateResponse (epoch, endpoint, "vornelEQ_a", "e-h1", 8, hydration),
          "v,kind,epoch,destinationEndpoint,instanceId,requestId,responseRevision,hydration" },
        { "hello_ack", m::helloAck (epoch), "v,kind,epoch" },
        { "registry_all", m::registryAll (epoch, none), "v,kind,epoch,instances" },
        { "registry_delta", m::registryDelta (epoch, endpoint, none, { "vornelEQ_gone" }), "v,kind,epoch,endpoint,instances,removedIds" },
        { "registry_remove_endpoint", m::registryRemoveEndpoint (epoch, endpoint), "v,kind,epoch,endpoint" },
        { "command", m::forwardedCommand (epoch, endpoint, "vornelEQ_a", "applyABSlot", object ({ { "slotIndex", 1 } }), "r1"),
          "v,kind,epoch,sourceEndpoint,targetId,type,payload,requestId" },
        { "hydrate_request", m::forwardedHydrateRequest (epoch, endpoint, "vornelEQ_a", "e-h1", 7), "v,kind,epoch,sourceEndpoint,targetId,requestId,requiredRevision" },
        { "hydrate_response", m::forwardedHydrateResponse (epoch, endpoint, "vornelEQ_a", "e-h1", 8, hydration),
          "v,kind,epoch,sourceEndpoint,instanceId,requestId,responseRevision,hydration" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys);
        // Every case goes through encodeFrame and parseFrameLine, so the key order checked is the
        // one a receiver sees.
        const auto back = roundTrip (c.frame);
        ASSERT_TRUE (back.getDynamicObject() != nullptr);
        EXPECT_EQ (keysOf (back), c.keys);
        EXPECT_EQ (back["kind"].toString(), c.kind);
        // Every builder stamps v = 1 and the shared epoch, whatever the kind.
        EXPECT_TRUE (m::hasVersionOne (back));
        EXPECT_EQ (back["epoch"].toString(), epoch);
    }

    // Readers take back what the builders made.
    const auto command = m::readCommand (roundTrip (cases[10].frame), true);
    ASSERT_TRUE (command.has_value());
    EXPECT_EQ (command->sourceEndpoint, endpoint);
    EXPECT_EQ ((int) command->payload["slotIndex"], 1);
    const auto response = m::readHydrateResponse (roundTrip (cases[5].frame), false);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ (response->responseRevision, 8u);
    EXPECT_DOUBLE_EQ ((double) response->hydration["band1_gain"], 3.5);
    EXPECT_EQ (m::readHello (roundTrip (cases[0].frame))->uid, 1000u);
}

TEST (BusMessages, CommandsAreCheckedBeforeTheyAreTrusted)
{
    // 192 characters is the longest instance id; one more is refused, both for a target and for a
    // request id.
    const auto longId = juce::String::repeatedString ("i", 192);
    struct Case { const char* what; juce::var frame; bool sourceRequired; bool valid; };
    // The first case shows that a target with surrounding spaces, a number as payload and an empty
    // request id are all accepted. A target of only spaces trims to empty and is refused, and so
    // is a number where the target text belongs.
    const Case cases[] = {
        { "plain, with an empty request id", object ({ { "targetId", " vornelEQ_a " }, { "type", "setParameter" }, { "payload", 1 }, { "requestId", "" } }), false, true },
        { "no request id at all", object ({ { "targetId", "vornelEQ_a" }, { "type", "setParameter" } }), false, true },
        { "longest target", object ({ { "targetId", longId }, { "type", "t" } }), false, true },
        { "target one too long", object ({ { "targetId", longId + "i" }, { "type", "t" } }), false, false },
        { "empty target", object ({ { "targetId", "  " }, { "type", "t" } }), false, false },
        { "target with a control character", object ({ { "targetId", "a\tb" }, { "type", "t" } }), false, false },
        { "target that is a number", object ({ { "targetId", 5 }, { "type", "t" } }), false, false },
        { "type of 97 characters", object ({ { "targetId", "a" }, { "type", juce::String::repeatedString ("t", 97) } }), false, false },
        { "request id too long", object ({ { "targetId", "a" }, { "type", "t" }, { "requestId", longId + "r" } }), false, false },
        { "forwarded without a source", object ({ { "targetId", "a" }, { "type", "t" } }), true, false },
        { "forwarded with a source", object ({ { "sourceEndpoint", endpoint }, { "targetId", "a" }, { "type", "t" } }), true, true },
    };
    // sourceRequired is true for forwarded commands: the same fields are then valid only with a
    // sourceEndpoint.
    for (const auto& c : cases)
        EXPECT_EQ (m::readCommand (c.frame, c.sourceRequired).has_value(), c.valid) << c.what;
    // Surrounding whitespace is removed from the target rather than being a reason to refuse it.
    EXPECT_EQ (m::readCommand (cases[0].frame, false)->targetId, "vornelEQ_a"); // trimmed
}

TEST (BusMessages, HydrationTrafficAndHellosAreChecked)
{
    // Each reader takes different arguments, so each case wraps its call in a lambda that reports
    // only whether a value came back.
    struct Case { const char* what; std::function<bool()> read; bool valid; };
    const auto hydration = object ({ { "band1_gain", 1 } });
    // A hydration must be an object, so an array is refused. A plain response needs
    // destinationEndpoint, while a forwarded one needs sourceEndpoint instead. A hello needs a
    // token and a numeric uid, and an 81-character endpoint is over the endpoint limit.
    const Case cases[] = {
        { "request", [] { return m::readHydrateRequest (object ({ { "targetId", "e:vornelEQ_a" }, { "requestId", "e-h1" }, { "requiredRevision", 3 } }), false).has_value(); }, true },
        { "request without an id", [] { return m::readHydrateRequest (object ({ { "targetId", "e:vornelEQ_a" } }), false).has_value(); }, false },
        { "response with an array for hydration", [] { return m::readHydrateResponse (object ({ { "destinationEndpoint", endpoint }, { "instanceId", "a" }, { "requestId", "r" }, { "hydration", juce::Array<juce::var>() } }), false).has_value(); }, false },
        { "response without a destination", [&] { return m::readHydrateResponse (object ({ { "instanceId", "a" }, { "requestId", "r" }, { "hydration", hydration } }), false).has_value(); }, false },
        { "forwarded response", [&] { return m::readHydrateResponse (object ({ { "sourceEndpoint", endpoint }, { "instanceId", "a" }, { "requestId", "r" }, { "hydration", hydration } }), true).has_value(); }, true },
        { "hello", [] { return m::readHello (object ({ { "token", "t" }, { "endpoint", endpoint }, { "uid", 0 } })).has_value(); }, true },
        { "hello with an 81-character endpoint", [] { return m::readHello (object ({ { "token", "t" }, { "endpoint", juce::String::repeatedString ("e", 81) }, { "uid", 0 } })).has_value(); }, false },
        { "hello with a text uid", [] { return m::readHello (object ({ { "token", "t" }, { "endpoint", endpoint }, { "uid", "0" } })).has_value(); }, false },
        { "hello without a token", [] { return m::readHello (object ({ { "endpoint", endpoint }, { "uid", 0 } })).has_value(); }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.read(), c.valid) << c.what;

    // Revisions are unsigned 32-bit; anything else reads as 0.
    struct Revision { juce::var value; uint32_t expected; };
    // 4294967295 is the largest value a revision can hold and reads back as itself; 4294967296, a
    // negative, a fraction or a numeric string all read as 0, so 0 also stands for unreadable.
    for (const auto& r : { Revision { 7, 7u }, Revision { (juce::int64) 4294967295LL, 4294967295u }, Revision { (juce::int64) 4294967296LL, 0u },
                           Revision { -1, 0u }, Revision { 2.5, 0u }, Revision { "9", 0u } })
        EXPECT_EQ (m::readRevision (r.value), r.expected) << r.value.toString();

    // Version one must be an integer 1, 32-bit or 64-bit. A double 1.0, the text "1" and a missing
    // value are all refused.
    for (const auto& v : { juce::var (1), juce::var ((juce::int64) 1) })
        EXPECT_TRUE (m::hasVersionOne (object ({ { "v", v } })));
    for (const auto& v : { juce::var (2), juce::var (1.0), juce::var ("1"), juce::var() })
        EXPECT_FALSE (m::hasVersionOne (object ({ { "v", v } }))) << v.toString();
}
