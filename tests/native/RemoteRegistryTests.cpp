// This process's copy of other processes' instances: what a broker's lists do to it, which ids
// name which instance, and the hydration cache with its request bookkeeping, fed the way the
// bus worker feeds it.
#include <gtest/gtest.h>

#include "editor/JsonText.h"
#include "bus/RemoteRegistry.h"

using namespace vornel::bus;

using vornel::web::makeObject;

namespace
{

juce::var entry (const juce::String& endpoint, const juce::String& id, int revision, const juce::String& trackName = "Track")
{
    return makeObject ({ { "endpoint", endpoint }, { "instanceId", id }, { "revision", revision },
                     { "snapshot", makeObject ({ { "instanceId", id }, { "trackName", trackName }, { "previewRevision", revision } }) } });
}

juce::var list (std::initializer_list<juce::var> entries)
{
    juce::Array<juce::var> a;
    for (const auto& e : entries)
        a.add (e);
    return a;
}

struct Fixture
{
    std::atomic<uint64_t> topology { 1 }, state { 1 };
    BusOutbox outbox;
    int wakes = 0;
    RemoteRegistry registry { "own", outbox, { topology, state }, [this] { ++wakes; } };

    juce::StringArray ids() const
    {
        juce::StringArray out;
        for (const auto& s : registry.snapshots ({}, nullptr, false))
            out.add (s["instanceId"].toString());
        return out;
    }

    // The one hydration request the worker would send now.
    OutgoingHydrationRequest onlyRequest()
    {
        auto taken = outbox.takeAll();
        EXPECT_EQ (taken.hydrationRequests.size(), 1u);
        return taken.hydrationRequests.empty() ? OutgoingHydrationRequest {} : taken.hydrationRequests.front();
    }
};
} // namespace

TEST (RemoteRegistry, AFullListKeepsOtherProcessesValidInstancesAndCountsWhatChanged)
{
    Fixture f;
    const auto garbage = makeObject ({ { "endpoint", "p2" }, { "instanceId", "x" }, { "snapshot", "not an object" } });
    ASSERT_TRUE (f.registry.replaceAll (list ({ entry ("p1", "a", 1), entry ("own", "mine", 1), entry ("p2", "b", 4), garbage,
                                                entry ("p\n2", "c", 1), entry ("p2", "", 1), juce::var (3) })));
    EXPECT_EQ (f.ids(), juce::StringArray ({ "p1:a", "p2:b" }));
    EXPECT_EQ (f.registry.count(), 2);
    EXPECT_EQ (f.topology.load(), 2u);
    EXPECT_EQ (f.state.load(), 2u);

    // The same list again changes nothing; a new revision changes the state only.
    f.registry.replaceAll (list ({ entry ("p1", "a", 1), entry ("p2", "b", 4) }));
    EXPECT_EQ (f.topology.load(), 2u);
    EXPECT_EQ (f.state.load(), 2u);
    f.registry.replaceAll (list ({ entry ("p1", "a", 2), entry ("p2", "b", 4) }));
    EXPECT_EQ (f.topology.load(), 2u);
    EXPECT_EQ (f.state.load(), 3u);

    // A list that is not a list, or too long, is refused and the registry stays.
    juce::Array<juce::var> tooMany;
    for (int i = 0; i <= RemoteRegistry::maxAllInstances; ++i)
        tooMany.add (entry ("p3", "i" + juce::String (i), 1));
    EXPECT_FALSE (f.registry.replaceAll (juce::var (tooMany)));
    EXPECT_FALSE (f.registry.replaceAll (makeObject ({})));
    EXPECT_EQ (f.ids(), juce::StringArray ({ "p1:a", "p2:b" }));
}

TEST (RemoteRegistry, DeltasAndRemovedEndpointsTouchOnlyTheirProcess)
{
    Fixture f;
    f.registry.replaceAll (list ({ entry ("p1", "a", 1), entry ("p1", "b", 1), entry ("p2", "c", 1) }));
    const auto delta = list ({ makeObject ({ { "instanceId", "b" }, { "revision", 2 }, { "snapshot", makeObject ({ { "trackName", "Bass" } }) } }),
                               makeObject ({ { "instanceId", "d" }, { "revision", 1 }, { "snapshot", makeObject ({}) } }) });
    ASSERT_TRUE (f.registry.applyDelta ("p1", delta, list ({ "a" })));
    EXPECT_EQ (f.ids(), juce::StringArray ({ "p1:b", "p1:d", "p2:c" }));
    EXPECT_EQ (f.registry.snapshots ({}, nullptr, false)[0]["trackName"].toString(), "Bass");

    // Deltas about this process itself, or from an invalid endpoint, are ignored.
    f.registry.applyDelta ("own", delta, list ({}));
    f.registry.applyDelta ("", delta, list ({}));
    EXPECT_EQ (f.registry.count(), 3);

    const auto before = f.topology.load();
    f.registry.removeEndpoint ("p1");
    EXPECT_EQ (f.ids(), juce::StringArray ({ "p2:c" }));
    EXPECT_EQ (f.topology.load(), before + 1);
    f.registry.removeEndpoint ("p9");
    EXPECT_EQ (f.topology.load(), before + 1);
}

TEST (RemoteRegistry, BareIdsNameAnInstanceOnlyWhenOneProcessHasIt)
{
    Fixture f;
    f.registry.replaceAll (list ({ entry ("p1", "shared", 1), entry ("p2", "shared", 1), entry ("p2", "solo", 1) }));
    const std::pair<const char*, bool> cases[] = {
        { "shared", false }, { "p1:shared", true }, { "p2:shared", true }, { "solo", true }, { "p2:solo", true }, { "p1:solo", false }, { "nobody", false },
    };
    for (const auto& [id, found] : cases)
        EXPECT_EQ (f.registry.hasPeer (id), found) << id;
    EXPECT_FALSE (f.registry.requestHydration ("shared", 0));
}

TEST (RemoteRegistry, SnapshotsCarryTheirProcessAndSkipWhatTheCallerKnows)
{
    Fixture f;
    f.registry.replaceAll (list ({ entry ("p1", "a", 3, "Kick"), entry ("p2", "b", 5, "Snare") }));
    std::map<juce::String, juce::uint64> known;
    auto first = f.registry.snapshots ("p2:b", &known, true);
    ASSERT_EQ (first.size(), 1);
    const auto s = first[0];
    EXPECT_EQ (s["instanceId"].toString(), "p1:a");
    EXPECT_EQ (s["transportId"].toString(), "p1:a");
    EXPECT_EQ (s["persistentInstanceId"].toString(), "a");
    EXPECT_EQ (s["trackName"].toString(), "Kick");
    EXPECT_TRUE ((bool) s["isCrossProcess"]);
    EXPECT_FALSE ((bool) s["supportsPeerAudio"]);
    EXPECT_FALSE ((bool) s["supportsSelectedAnalyzer"]);
    EXPECT_FALSE ((bool) s["capabilities"]["peerAudio"]);
    EXPECT_EQ (known, (std::map<juce::String, juce::uint64> { { "p1:a", 3 } }));

    EXPECT_EQ (f.registry.snapshots ({}, &known, true).size(), 1); // only p2:b is new to the map
    EXPECT_EQ (f.registry.snapshots ({}, &known, true).size(), 0);
    f.registry.replaceAll (list ({ entry ("p1", "a", 4, "Kick"), entry ("p2", "b", 5, "Snare") }));
    EXPECT_EQ (f.registry.snapshots ({}, &known, true).size(), 1);
    EXPECT_EQ (f.registry.snapshots ({}, &known, false).size(), 2);
}

TEST (RemoteRegistry, HydrationIsCachedForItsRevisionAndAskedAgainWhenTheInstanceMoved)
{
    Fixture f;
    f.registry.replaceAll (list ({ entry ("p1", "a", 3) }));
    ASSERT_TRUE (f.registry.requestHydration ("a", 2));
    EXPECT_EQ (f.wakes, 1);
    const auto request = f.onlyRequest();
    EXPECT_EQ (request.targetId, "p1:a");
    EXPECT_EQ (request.requiredRevision, 3u); // the entry's revision beats a lower minimum
    EXPECT_EQ (request.requestId, "own-h1");

    const auto full = makeObject ({ { "band1_gain", 4.5 } });
    // An answer to another request is late and changes nothing.
    f.registry.cacheResponse ("p1", "a", "own-h0", 3, full);
    EXPECT_TRUE (f.registry.hydration ("a", 0).isVoid());

    // The instance moved on while the answer travelled: it is asked for again at the new revision.
    f.registry.replaceAll (list ({ entry ("p1", "a", 4) }));
    f.registry.cacheResponse ("p1", "a", "own-h1", 3, full);
    EXPECT_TRUE (f.registry.hydration ("a", 0).isVoid());
    const auto again = f.onlyRequest();
    EXPECT_EQ (again.requiredRevision, 4u);
    EXPECT_EQ (again.requestId, "own-h2");

    const auto stateBefore = f.state.load();
    f.registry.cacheResponse ("p1", "a", "own-h2", 4, full);
    EXPECT_EQ ((double) f.registry.hydration ("p1:a", 0)["band1_gain"], 4.5);
    EXPECT_EQ (f.state.load(), stateBefore + 1);
    EXPECT_TRUE (f.registry.hydration ("a", 5).isVoid()); // older than the caller needs
    // A list with the same revision keeps the cache; a newer revision drops it.
    f.registry.replaceAll (list ({ entry ("p1", "a", 4) }));
    EXPECT_FALSE (f.registry.hydration ("a", 0).isVoid());
    f.registry.replaceAll (list ({ entry ("p1", "a", 5) }));
    EXPECT_TRUE (f.registry.hydration ("a", 0).isVoid());
    // Snapshots never hand the cached hydration out.
    EXPECT_FALSE (f.registry.snapshots ({}, nullptr, false)[0].hasProperty ("hydration"));
}

TEST (RemoteRegistry, RequestsForInstancesThatLeaveAreForgotten)
{
    Fixture f;
    f.registry.replaceAll (list ({ entry ("p1", "a", 1), entry ("p2", "b", 1) }));
    ASSERT_TRUE (f.registry.requestHydration ("a", 0));
    ASSERT_TRUE (f.registry.requestHydration ("b", 0));
    f.registry.removeEndpoint ("p1");
    auto taken = f.outbox.takeAll();
    ASSERT_EQ (taken.hydrationRequests.size(), 1u);
    EXPECT_EQ (taken.hydrationRequests[0].targetId, "p2:b");
    // An answer for the removed instance finds no expectation.
    f.registry.cacheResponse ("p1", "a", "own-h1", 1, makeObject ({}));
    EXPECT_TRUE (f.registry.hydration ("p1:a", 0).isVoid());

    // A newer request for one instance replaces the queued one; the queue holds 256 instances.
    ASSERT_TRUE (f.registry.requestHydration ("b", 0));
    ASSERT_TRUE (f.registry.requestHydration ("b", 0));
    EXPECT_EQ (f.onlyRequest().requestId, "own-h4");

    juce::Array<juce::var> many;
    for (int i = 0; i < 300; ++i)
        many.add (entry ("p3", "i" + juce::String (i), 1));
    f.registry.replaceAll (many);
    int queued = 0;
    for (int i = 0; i < 300; ++i)
        queued += f.registry.requestHydration ("i" + juce::String (i), 0) ? 1 : 0;
    EXPECT_EQ (queued, (int) queueCapacity);
    EXPECT_EQ (f.outbox.dropped(), 300 - (int64_t) queueCapacity);

    f.registry.clear();
    EXPECT_EQ (f.registry.count(), 0);
    EXPECT_TRUE (f.outbox.takeAll().hydrationRequests.empty());
}
