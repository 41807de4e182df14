// The list of other instances an editor asks for many times a second: with the map of the
// revisions it already holds, only the peers that changed since come back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "processor/PluginProcessor.h"

namespace
{
using Processor = VornelEQAudioProcessor;

std::vector<juce::String> idsOf (const juce::Array<juce::var>& list)
{
    std::vector<juce::String> ids;
    for (const auto& snapshot : list)
        ids.push_back (snapshot.getProperty ("instanceId", {}).toString());
    return ids;
}
} // namespace

TEST (PeerList, KnownRevisionsLeaveOutExactlyThePeersThatDidNotChange)
{
    // A viewer and three peers under chosen ids, so the map can hold entries of instances
    // that are gone before, between and after them in id order.
    Processor viewer, b, d, f;
    viewer.adoptPersistedInstanceId ("vornelEQ_viewer");
    b.adoptPersistedInstanceId ("vornelEQ_bbbb");
    d.adoptPersistedInstanceId ("vornelEQ_dddd");
    f.adoptPersistedInstanceId ("vornelEQ_ffff");
    const juce::String excluded = "vornelEQ_viewer";
    const std::vector<juce::String> all { "vornelEQ_bbbb", "vornelEQ_dddd", "vornelEQ_ffff" };

    const auto rb = b.getPreviewRevision(), rd = d.getPreviewRevision(), rf = f.getPreviewRevision();
    const Processor::KnownRevisions gone { { "vornelEQ_aaaa", 7 }, { "vornelEQ_cccc", 7 }, { "vornelEQ_eeee", 7 }, { "vornelEQ_zzzz", 7 } };

    struct Case
    {
        const char* name;
        std::map<juce::String, juce::uint64> knownBefore; // besides the departed instances
        bool skipUnchanged;
        std::vector<juce::String> expected;
    };
    const std::vector<Case> cases {
        { "nothing known", {}, true, all },
        { "all known", { { "vornelEQ_bbbb", rb }, { "vornelEQ_dddd", rd }, { "vornelEQ_ffff", rf } }, true, {} },
        { "first and last stale", { { "vornelEQ_bbbb", rb - 1 }, { "vornelEQ_dddd", rd }, { "vornelEQ_ffff", rf + 3 } }, true, { "vornelEQ_bbbb", "vornelEQ_ffff" } },
        { "middle unknown", { { "vornelEQ_bbbb", rb }, { "vornelEQ_ffff", rf } }, true, { "vornelEQ_dddd" } },
        { "all known, full list asked", { { "vornelEQ_bbbb", rb }, { "vornelEQ_dddd", rd }, { "vornelEQ_ffff", rf } }, false, all },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto known = gone;
        known.insert (c.knownBefore.begin(), c.knownBefore.end());

        EXPECT_EQ (idsOf (Processor::buildRemoteStateArray (excluded, &known, c.skipUnchanged)), c.expected);

        // The map has learnt every peer's revision and kept the departed entries as they were;
        // asked again, nothing has changed.
        auto expectedMap = gone;
        expectedMap.insert ({ { "vornelEQ_bbbb", rb }, { "vornelEQ_dddd", rd }, { "vornelEQ_ffff", rf } });
        EXPECT_EQ (known, expectedMap);
        EXPECT_TRUE (Processor::buildRemoteStateArray (excluded, &known, true).isEmpty());
    }

    // One change, then quiet again.
    Processor::KnownRevisions known;
    EXPECT_EQ (idsOf (Processor::buildRemoteStateArray (excluded, &known, true)), all);
    d.markPreviewStateDirty();
    const auto changed = Processor::buildRemoteStateArray (excluded, &known, true);
    EXPECT_EQ (idsOf (changed), std::vector<juce::String> { "vornelEQ_dddd" });
    ASSERT_EQ (changed.size(), 1);
    EXPECT_EQ ((int) changed[0].getProperty ("previewRevision", 0), (int) rd + 1);
    EXPECT_EQ (known["vornelEQ_dddd"], (juce::uint64) rd + 1);
    EXPECT_TRUE (Processor::buildRemoteStateArray (excluded, &known, true).isEmpty());

    // Without a map every peer is listed each time.
    EXPECT_EQ (idsOf (Processor::buildRemoteStateArray (excluded, nullptr, true)), all);
}
