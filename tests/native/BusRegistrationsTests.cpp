// The bus's table of this process's instances: callbacks that never outlive their instance,
// and the lean snapshots other processes receive, rebuilt only when something changed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bus/BusRegistrations.h"
#include "bus/MacVornelInstanceBus.h"

using namespace vornel::bus;

namespace
{
// A stand-in instance: its revision, its snapshot (with a hydration the bus must strip) and
// the commands it received.
struct FakeInstance
{
    // Starts at 1. Tests raise it to make the bus treat the snapshot as changed.
    std::atomic<uint32_t> revision { 1 };
    juce::StringArray commands;
    juce::String name = "Bass";

    // Registers four callbacks in order: revision, snapshot, hydration and command. The snapshot
    // deliberately claims a wrong instanceId and carries a hydration property, which the
    // publication tests expect the bus to overwrite and strip.
    bool registerWith (BusRegistrations& bus, const juce::String& id)
    {
        return bus.add (
            id, [this] { return revision.load(); },
            [this]
            {
                auto* o = new juce::DynamicObject();
                o->setProperty ("instanceId", "whatever the instance says");
                o->setProperty ("trackName", name);
                o->setProperty ("hydration", juce::var (new juce::DynamicObject()));
                return juce::var (o);
            },
            [] { return juce::var ("hydrated"); },
            [this] (const juce::String& type, const juce::var&, const juce::String&) { commands.add (type); });
    }
};

// Keys published entries by instanceId. If two entries share an id, the later one wins.
std::map<juce::String, juce::var> entriesById (const juce::var& list)
{
    std::map<juce::String, juce::var> result;
    for (int i = 0; i < list.size(); ++i)
        result[list[i]["instanceId"].toString()] = list[i];
    return result;
}
} // namespace

TEST (BusRegistrations, IdsAreCheckedAndTheLatestRegistrationWins)
{
    BusRegistrations bus;
    FakeInstance first, second;
    // The four rejected ids are empty, whitespace only, 193 characters long, and one containing a
    // control character. None of them may add an entry.
    for (const auto& bad : { juce::String(), juce::String ("   "), juce::String::repeatedString ("x", 193), juce::String ("a\x01") })
        EXPECT_FALSE (first.registerWith (bus, bad)) << bad.quoted();
    EXPECT_EQ (bus.size(), 0);

    // Padding spaces are accepted, and the test expects them trimmed, since the unpadded id then
    // replaces this registration rather than adding a second one.
    ASSERT_TRUE (first.registerWith (bus, " vornelEQ_a "));
    ASSERT_TRUE (second.registerWith (bus, "vornelEQ_a"));
    EXPECT_EQ (bus.size(), 1);
    // Only the latest registration under the id receives the command.
    EXPECT_TRUE (bus.deliverCommand ("vornelEQ_a", "setParameter", {}, {}));
    EXPECT_TRUE (first.commands.isEmpty());
    EXPECT_EQ (second.commands, juce::StringArray ("setParameter"));

    EXPECT_FALSE (bus.deliverCommand ("vornelEQ_nobody", "setParameter", {}, {})); // dropped
    EXPECT_EQ (bus.buildHydration ("vornelEQ_a").toString(), "hydrated");
    EXPECT_TRUE (bus.buildHydration ("vornelEQ_nobody").isVoid());

    // Renamed: found under the new id only; an instance that held the new id is retired.
    FakeInstance third;
    third.registerWith (bus, "vornelEQ_c");
    // Renaming onto an id held by another instance retires that instance, so the size stays 1.
    // Renaming to the same id or to an empty id is refused.
    ASSERT_TRUE (bus.rename ("vornelEQ_a", "vornelEQ_c"));
    EXPECT_FALSE (bus.rename ("vornelEQ_c", "vornelEQ_c"));
    EXPECT_FALSE (bus.rename ("vornelEQ_c", ""));
    EXPECT_FALSE (bus.deliverCommand ("vornelEQ_a", "x", {}, {}));
    bus.deliverCommand ("vornelEQ_c", "applyABSlot", {}, {});
    EXPECT_EQ (second.commands, juce::StringArray ({ "setParameter", "applyABSlot" }));
    EXPECT_TRUE (third.commands.isEmpty());
    EXPECT_EQ (bus.size(), 1);
}

TEST (BusRegistrations, AnInstanceMayUnregisterFromInsideItsOwnCallback)
{
    BusRegistrations bus;
    int calls = 0;
    // Revision, snapshot and hydration callbacks are left empty. Only the command callback is
    // given.
    bus.add ("vornelEQ_self", {}, {}, {}, [&] (const juce::String&, const juce::var&, const juce::String&)
    {
        ++calls;
        // Removal from inside the instance's own callback must succeed and return instead of
        // waiting on the call that is still running.
        EXPECT_TRUE (bus.remove ("vornelEQ_self")); // must not wait for itself
    });
    EXPECT_TRUE (bus.deliverCommand ("vornelEQ_self", "setParameter", {}, {}));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (bus.size(), 0);
    EXPECT_FALSE (bus.deliverCommand ("vornelEQ_self", "setParameter", {}, {}));
    EXPECT_EQ (calls, 1);
}

TEST (BusRegistrations, UnregisteringWaitsForARunningCallback)
{
    BusRegistrations bus;
    std::atomic<bool> inside { false }, removerStarted { false }, removed { false }, removedWhileInside { false };
    // The snapshot callback blocks until the remover thread has started, then yields 2000 times. A
    // remover that did not wait for running callbacks would have set removed by then.
    bus.add ("vornelEQ_busy", {}, [&]
    {
        inside = true;
        while (! removerStarted.load())
            std::this_thread::yield();
        // Give a remover that does not wait every chance to finish while we are still here.
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        removedWhileInside = removed.load();
        return juce::var();
    }, {}, {});

    // publish(true) runs the snapshot callback on this thread, which is what keeps the instance
    // busy while the remover runs.
    std::thread messageThread ([&] { bus.publish (true); });
    while (! inside.load())
        std::this_thread::yield();
    std::thread remover ([&]
    {
        removerStarted = true;
        bus.remove ("vornelEQ_busy");
        removed = true;
    });
    messageThread.join();
    remover.join();
    EXPECT_TRUE (removed.load());
    EXPECT_FALSE (removedWhileInside.load()) << "the instance was released while its callback ran";
}

TEST (BusRegistrations, SnapshotsAreRebuiltOnlyWhenTheInstanceChanged)
{
    BusRegistrations bus;
    FakeInstance a, b;
    a.registerWith (bus, "vornelEQ_a");
    b.registerWith (bus, "vornelEQ_b");

    auto list = bus.publish (false);
    ASSERT_EQ (list.size(), 2);
    // snapshotBuilds counts snapshot callback calls, so two instances give 2 after the first
    // publication.
    EXPECT_EQ (bus.snapshotBuilds(), 2u);
    const auto entry = entriesById (list)["vornelEQ_a"];
    EXPECT_EQ ((int) entry["revision"], 1);
    // The bus replaces the instance's own instanceId with the registered one and adds
    // previewRevision equal to the revision.
    EXPECT_EQ (entry["snapshot"]["instanceId"].toString(), "vornelEQ_a"); // the bare id, whatever the instance said
    EXPECT_EQ ((int) entry["snapshot"]["previewRevision"], 1);
    EXPECT_EQ (entry["snapshot"]["trackName"].toString(), "Bass");
    EXPECT_FALSE (entry["snapshot"].hasProperty ("hydration"));

    // publish(false) returns a void var when no revision or id changed, while publish(true)
    // resends the full list without rebuilding, so the count stays at 2.
    EXPECT_TRUE (bus.publish (false).isVoid()); // nothing changed: nothing to send
    EXPECT_EQ (bus.publish (true).size(), 2);   // unless a list is due anyway
    EXPECT_EQ (bus.snapshotBuilds(), 2u);

    // Several changes before the next publication: one rebuild of the changed instance.
    a.name = "Sub";
    // The revision goes from 1 to 4. Only instance a is rebuilt, so the count goes from 2 to 3,
    // and the published revision is 4.
    a.revision += 3;
    list = bus.publish (false);
    EXPECT_EQ (bus.snapshotBuilds(), 3u);
    EXPECT_EQ (entriesById (list)["vornelEQ_a"]["snapshot"]["trackName"].toString(), "Sub");
    EXPECT_EQ ((int) entriesById (list)["vornelEQ_a"]["revision"], 4);

    // A rename rebuilds under the new id even though the revision stayed.
    bus.rename ("vornelEQ_b", "vornelEQ_b2");
    list = bus.publish (false);
    EXPECT_EQ (bus.snapshotBuilds(), 4u);
    EXPECT_EQ (entriesById (list).count ("vornelEQ_b"), 0u);
    EXPECT_EQ (entriesById (list)["vornelEQ_b2"]["snapshot"]["instanceId"].toString(), "vornelEQ_b2");

    // A snapshot that is not an object is never published.
    bus.add ("vornelEQ_odd", [] { return 1u; }, [] { return juce::var ("text"); }, {}, {});
    EXPECT_EQ (entriesById (bus.publish (true)).count ("vornelEQ_odd"), 0u);

    bus.remove ("vornelEQ_a");
    EXPECT_EQ (entriesById (bus.publish (true)).count ("vornelEQ_a"), 0u);
}

TEST (BusRegistrations, AnUnsentRegistryIsReplacedAndCountedAsDropped)
{
    // store returns true only when it replaces a value that was never taken, and each such
    // replacement adds one to dropped. Storing after a take does not count.
    PendingRegistry pending;
    EXPECT_TRUE (pending.take().isVoid());
    EXPECT_FALSE (pending.store (juce::var ("first")));
    EXPECT_TRUE (pending.store (juce::var ("second")));
    EXPECT_EQ (pending.dropped(), 1);
    EXPECT_EQ (pending.take().toString(), "second");
    EXPECT_TRUE (pending.take().isVoid());
    EXPECT_FALSE (pending.store (juce::var ("third")));
    EXPECT_EQ (pending.dropped(), 1);
}

TEST (BusFacade, AProcessOutsideAnySessionHasABusThatDoesNothing)
{
    // The test is skipped when the shell names a test session, because the facade would then be
    // enabled.
    if (juce::SystemStats::getEnvironmentVariable ("VORNELEQ_IPC_TEST_SESSION", {}).trim().isNotEmpty())
        GTEST_SKIP() << "this shell names a test session";
    auto& bus = MacVornelInstanceBus::instance();
    EXPECT_FALSE (bus.isEnabled());
    int calls = 0;
    // The test expects the bus to call neither callback, since calls must stay 0.
    bus.registerInstance ("vornelEQ_offline", [&] { ++calls; return 1u; }, [&] { ++calls; return juce::var(); }, {}, {});
    EXPECT_FALSE (bus.sendCommand ("vornelEQ_offline", "setParameter", {}, {}));
    EXPECT_TRUE (bus.getRemoteSnapshots ({}, nullptr, false).isEmpty());
    const auto d = bus.getDiagnostics();
    EXPECT_FALSE (d.enabled);
    EXPECT_FALSE (d.connected);
    EXPECT_EQ (d.localInstances, 0);
    EXPECT_EQ (d.sessionId, "");
    // Even a disabled bus has a 32-character endpoint id.
    EXPECT_EQ (d.endpointId.length(), 32);
    EXPECT_EQ (calls, 0);
    bus.unregisterInstance ("vornelEQ_offline");
}
