// Which instance a dynamic band keys from: the source text is cleaned, bound to the instance
// it names by id or by serial, and every binding counts as one consumer of that instance.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

using Processor = VornelEQAudioProcessor;

namespace
{
// Builds an instance's serial form by formatting getInstanceSerial(). The default pads to five
// digits; the cases pass other formats to check letter case and digit count.
juce::String serialForm (const Processor& p, const char* format = "vornelEQ_%05d")
{
    return juce::String::formatted (format, p.getInstanceSerial());
}
} // namespace

TEST (SidechainSources, AreNormalisedAndBoundToTheInstanceTheyName)
{
    // Only p's band sources are set here. Each source names p itself, a, or no instance at all.
    Processor p, a;
    const auto ownId = p.getVstInstanceId(), aId = a.getVstInstanceId();

    struct Case
    {
        juce::String what, source, stored;
        Processor* peer; // null: unresolved or none
        bool wanted;
    };
    // The cases run in order on the same band, each replacing the last source. The expected
    // consumer count of a is 0 or 1 after each one, so a rebinding must release the previous
    // binding.
    const Case cases[] = {
        { "own id behind remote_ prefixes", "remote_ REMOTE_" + ownId, "", nullptr, false },
        { "a peer's id behind a prefix", "  remote_" + aId + " ", aId, &a, true },
        { "a peer by serial becomes its id", serialForm (a), aId, &a, true },
        { "the serial form in any case", serialForm (a, "VORNELEQ_%05d"), aId, &a, true },
        { "own serial empties the source", serialForm (p), "", nullptr, false },
        { "an unknown id waits, unresolved", "vornelEQ_nobodyHere", "vornelEQ_nobodyHere", nullptr, true },
        { "four digits are an id, not a serial", serialForm (a, "vornelEQ_%04d"), serialForm (a, "vornelEQ_%04d"), nullptr, true },
        { "six digits are an id, not a serial", serialForm (a, "vornelEQ_%06d"), serialForm (a, "vornelEQ_%06d"), nullptr, true },
        { "none", "", "", nullptr, false },
    };

    constexpr int band = 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.setBandSidechainSource (band, c.source);
        const auto& filter = p.getBandFilter (band);
        EXPECT_EQ (p.getBandSidechainSource (band), c.stored);
        EXPECT_EQ (p.getInstanceSnapshot (p.getActiveInstanceIndex()).bands[band].sidechainSource, c.stored);
        EXPECT_EQ (filter.sidechainWanted.load(), c.wanted);
        // The peer serial is expected to be 0 whenever the source names no peer or stays
        // unresolved.
        EXPECT_EQ (filter.sidechainPeerSerial.load(), c.peer != nullptr ? c.peer->getInstanceSerial() : 0);
        EXPECT_EQ (p.getBandSidechainTap (band).get(), c.peer != nullptr ? &c.peer->getSidechainTap() : nullptr);
        EXPECT_EQ (a.getSidechainTap().consumerCount.load(), c.peer != nullptr ? 1 : 0);
    }

    // The same source again changes nothing the engine has to notice.
    p.setBandSidechainSource (band, aId);
    // The revision is read after binding to aId. "remote_" + aId is stored as the same id, so
    // setting it must leave the revision unchanged.
    const auto revision = p.getBandFilter (band).sidechainRevision.load();
    p.setBandSidechainSource (band, "remote_" + aId);
    EXPECT_EQ (p.getBandFilter (band).sidechainRevision.load(), revision);

    // Out-of-range bands are ignored.
    p.setBandSidechainSource (12, aId);
    p.setBandSidechainSource (-1, aId);
    // The single consumer is the band 2 binding to aId. Bands 12 and -1 add none.
    EXPECT_EQ (a.getSidechainTap().consumerCount.load(), 1);
}

TEST (SidechainSources, EveryBandOfEveryInstanceCountsAsOneConsumer)
{
    Processor a, b, c;
    struct Step
    {
        Processor* who;
        int band;
        juce::String source;
        int consumersOfA, consumersOfB;
    };
    // Worked counts for a: b's bands 0 and 5 make 2, and c's band 0 by serial makes 3. Rebinding
    // b's band 5 to c drops a to 2. Clearing b's band 0 leaves 1, and clearing c's band 0 leaves
    // 0.
    const Step steps[] = {
        { &b, 0, a.getVstInstanceId(), 1, 0 },
        { &b, 5, a.getVstInstanceId(), 2, 0 },
        { &c, 0, serialForm (a), 3, 0 },
        { &c, 1, b.getVstInstanceId(), 3, 1 },
        { &b, 5, c.getVstInstanceId(), 2, 1 },
        { &b, 0, {}, 1, 1 },
        { &c, 0, {}, 0, 1 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.source + " on band " + juce::String (s.band));
        s.who->setBandSidechainSource (s.band, s.source);
        // Counts are checked after every step, so a wrong intermediate total fails on the step
        // that caused it.
        EXPECT_EQ (a.getSidechainTap().consumerCount.load(), s.consumersOfA);
        EXPECT_EQ (b.getSidechainTap().consumerCount.load(), s.consumersOfB);
    }
}
