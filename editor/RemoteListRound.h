#pragma once

#include <cstdint>

// When the editor rebuilds the page's list of other instances, and how much of it. Pure, so
// the schedule can be checked without an editor: the editor feeds in the four versions it
// watches and its flags, and acts on the decision.
namespace vornel::editor
{
struct RemoteListVersions
{
    uint32_t registry = 0, peerState = 0; // this process's registry and peer-state counters
    uint64_t busTopology = 0, busState = 0;
};

struct RemoteListFlags
{
    bool visualResyncPending = false; // the page needs everything again
    bool peerSpectrumSelected = false;
    bool instanceNetworkVisible = false;
    bool remoteInstancesKnown = false; // the page holds a non-empty list
};

enum class RemoteListAction
{
    nothing,       // the round ends at once
    trackInfoOnly, // no list, but the track name and colour are checked
    fullList,
    deltaList
};

struct RemoteListDecision
{
    RemoteListAction action = RemoteListAction::nothing;
    bool topologyChanged = false;
};

class RemoteListRound
{
public:
    RemoteListDecision plan (const RemoteListVersions& now, const RemoteListFlags& flags)
    {
        const bool topologyChanged = now.registry != lastSeen.registry || now.busTopology != lastSeen.busTopology;
        const bool periodic = tickCounter >= 5;
        ++tickCounter;
        const bool peersChanged = now.peerState != lastSeen.peerState || now.busState != lastSeen.busState;
        // A selected peer's curve is on screen, so its changes are worth sending sooner.
        const bool deltaDue = peersChanged && tickCounter >= (flags.peerSpectrumSelected ? 2u : 6u) && flags.instanceNetworkVisible;

        if (topologyChanged)
        {
            rememberTopology (now);
            return { RemoteListAction::fullList, true };
        }

        if (! (flags.visualResyncPending || deltaDue || periodic))
            return {};

        rememberTopology (now);
        const bool sendDeltas = (periodic || deltaDue) && peersChanged && ! flags.visualResyncPending;
        if ((! flags.visualResyncPending && ! sendDeltas) || (! flags.instanceNetworkVisible && ! flags.remoteInstancesKnown))
            return { RemoteListAction::trackInfoOnly, false };
        return { flags.visualResyncPending ? RemoteListAction::fullList : RemoteListAction::deltaList, false };
    }

    /** After a list was built and sent: the peer changes up to now are on the page. */
    void listSent (const RemoteListVersions& now)
    {
        lastSeen.peerState = now.peerState;
        lastSeen.busState = now.busState;
    }

    /** A new page knows nothing: the next round sends everything. */
    void reset() { *this = {}; }

    uint32_t ticksSinceList() const noexcept { return tickCounter; }

private:
    void rememberTopology (const RemoteListVersions& now)
    {
        tickCounter = 0;
        lastSeen.registry = now.registry;
        lastSeen.busTopology = now.busTopology;
    }

    RemoteListVersions lastSeen;
    uint32_t tickCounter = 0;
};
} // namespace vornel::editor
