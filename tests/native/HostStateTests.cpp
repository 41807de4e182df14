// Saved projects: the state blob, local instance slots, A/B recall and the instance id.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "bus/JsonReader.h"
#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using namespace vornel::params;

namespace
{
juce::MemoryBlock save (VornelEQAudioProcessor& p)
{
    // A fresh block that getStateInformation fills.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (VornelEQAudioProcessor& p, const juce::MemoryBlock& block)
{
    // The size is narrowed to int, as setStateInformation takes it.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    // Gives null for a blob JUCE cannot read; tests that dereference the result rely on blobs the
    // processor wrote itself.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    // The inverse of xmlOf, used to feed edited documents back to restore.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// A blob in the host wrapper around arbitrary document text.
juce::MemoryBlock wrapText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // Writes the same header and length framing that copyXmlToBinary produces.
    out.writeInt (0x21324356);
    // The length is the UTF-8 byte count plus the terminating zero written below. For example,
    // "<a/>" is 4 bytes, so 5 is written.
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}


// A project someone has worked on: bands, outputs, slots, A/B and a MIDI mapping.
void dressUp (VornelEQAudioProcessor& p)
{
    // Bands 2 and 11 are taken out of bypass, and instance_count of 3 makes three slots serialise.
    setPlain (p, "band2_bypass", 0.0f);
    setPlain (p, "band2_freq", 123.45f);
    setPlain (p, "band2_gain", -7.5f);
    setPlain (p, "band2_type", 1.0f);
    setPlain (p, "band11_bypass", 0.0f);
    setPlain (p, "band11_dynamic_enabled", 1.0f);
    setPlain (p, "band11_dynamic_range", 4.5f);
    setPlain (p, "master_out", -3.25f);
    setPlain (p, "character_mode", 1.0f);
    setPlain (p, "instance_count", 3.0f);
    // Slot 0 is taken while band 2's gain is -7.5, and slot 2 after it moves to 2.
    p.saveCurrentToSnapshot (0);
    setPlain (p, "band2_gain", 2.0f);
    p.saveCurrentToSnapshot (2);
    // "pageOnly" is a key the processor does not read itself; the round-trip test expects it to
    // survive.
    p.setABUiStateJson (R"({"instancesA":[{"outputGain":-3.25,"bands":[]}],"instancesB":[{"outputGain":1.5,"bands":[{"id":4,"type":"Hi Cut","freq":8000,"slope":"Wall","routing":"Side"}]}],"activeSlot":"A","pageOnly":{"keep":"me"}})");
    // Controllers 7 and 21, mapped in rising order; DocumentLayout reads them back in that order.
    EXPECT_TRUE (p.mapMidiController (7, "master_out"));
    EXPECT_TRUE (p.mapMidiController (21, "band2_gain"));
}
} // namespace

// Save, restore into a fresh instance, then save again: the bytes must match, so every field
// round-trips and nothing is added or lost.
TEST (HostState, SaveRestoreSaveGivesIdenticalBytes)
{
    juce::MemoryBlock first;
    juce::String id;
    {
        // a is destroyed before b is created, so its id is free for b to adopt; an id another live
        // instance holds is not adopted.
        VornelEQAudioProcessor a;
        dressUp (a);
        first = save (a);
        id = a.getVstInstanceId();
    }

    VornelEQAudioProcessor b;
    restore (b, first);
    EXPECT_EQ (b.getVstInstanceId(), id); // the project's instance keeps its identity
    const auto second = save (b);
    // On failure, prints both documents for comparison.
    EXPECT_EQ (second, first) << xmlOf (second)->toString() << "\nvs\n" << xmlOf (first)->toString();

    EXPECT_FLOAT_EQ (getPlain (b, "band2_gain"), 2.0f);
    EXPECT_FLOAT_EQ (getPlain (b, "master_out"), -3.25f);
    EXPECT_EQ (b.getMidiMappedParameterId (21), "band2_gain");
    // Snapshot 0 was taken at -7.5 before the gain moved to 2, yet it reads 2.0 here.
    EXPECT_FLOAT_EQ (b.getInstanceSnapshot (0).bands[1][Gain], 2.0f); // live slot holds the live values
    EXPECT_FLOAT_EQ (b.getInstanceSnapshot (2).bands[1][Gain], 2.0f);
    EXPECT_TRUE (b.getABUiStateJson().contains ("\"pageOnly\""));
}

TEST (HostState, DocumentLayout)
{
    VornelEQAudioProcessor p;
    dressUp (p);
    const auto xml = xmlOf (save (p));
    ASSERT_NE (xml, nullptr);

    // Parameters is also the only root the unreadable-blob test accepts; any other root is
    // rejected as wrong_root_tag.
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    EXPECT_EQ (xml->getStringAttribute ("vornelEQInstanceId"), p.getVstInstanceId());
    // At least one PARAM child is present.
    EXPECT_EQ (xml->getChildWithTagNameIterator ("PARAM").begin() != xml->getChildWithTagNameIterator ("PARAM").end(), true);

    auto* snapshots = xml->getChildByName ("snapshots");
    ASSERT_NE (snapshots, nullptr);
    EXPECT_EQ (snapshots->getIntAttribute ("activeInstanceIdx"), 0);
    EXPECT_EQ (snapshots->getIntAttribute ("vornelMonitorEnabled"), 0);
    // 3 comes from the instance_count that dressUp set.
    EXPECT_EQ (snapshots->getIntAttribute ("serializedCount"), 3);

    // The third child of snapshots is slot 2, with its index written as an attribute.
    auto* slot2 = snapshots->getChildElement (2);
    ASSERT_NE (slot2, nullptr);
    EXPECT_EQ (slot2->getIntAttribute ("index"), 2);
    // One child element per band, twelve in all.
    EXPECT_EQ (slot2->getNumChildElements(), 12);
    auto* band2 = slot2->getChildElement (1);
    // Band ids are 1-based: the second child is id 2.
    EXPECT_EQ (band2->getIntAttribute ("id"), 2);
    EXPECT_NEAR (band2->getDoubleAttribute ("freq"), 123.45, 1e-4);
    EXPECT_EQ (band2->getDoubleAttribute ("type"), 1.0);
    EXPECT_TRUE (band2->hasAttribute ("dynSidechainSource"));

    EXPECT_NE (xml->getChildByName ("uiABState"), nullptr);
    auto* mappings = xml->getChildByName ("midiMappings");
    ASSERT_NE (mappings, nullptr);
    ASSERT_EQ (mappings->getNumChildElements(), 2);
    EXPECT_EQ (mappings->getChildElement (0)->getIntAttribute ("cc"), 7); // controller order
    EXPECT_EQ (mappings->getChildElement (1)->getStringAttribute ("parameterId"), "band2_gain");
}

TEST (HostState, SerializedCountCoversTheActiveSlotAndTheCount)
{
    struct Case { float activeIndex, count; int expected; };
    // The expected count is the larger of the count and the active index plus one. For example,
    // index 5 with a count of 1 gives 6, and index 31 with a count of 32 gives 32.
    const Case cases[] = { { 0, 3, 3 }, { 5, 1, 6 }, { 0, 1, 1 }, { 31, 32, 32 } };

    for (const auto& c : cases)
    {
        VornelEQAudioProcessor p;
        setPlain (p, "instance_count", c.count);
        setPlain (p, "active_instance_id", c.activeIndex);
        p.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        block.clear();
        // A silent block of 64 stereo samples.
        p.processBlock (block, midi); // the audio thread follows the active instance

        const auto xml = xmlOf (save (p));
        auto* snapshots = xml->getChildByName ("snapshots");
        // The slot elements must number exactly as many as the count says.
        EXPECT_EQ (snapshots->getIntAttribute ("serializedCount"), c.expected) << c.activeIndex << "/" << c.count;
        EXPECT_EQ (snapshots->getNumChildElements(), c.expected);
    }
}

TEST (HostState, EightBandProjectsParkTheNewerBands)
{
    // Saved before bands 9-12 existed: no PARAM for them and no slots.
    VornelEQAudioProcessor old;
    auto xml = xmlOf (save (old));
    // No slots and no PARAM for bands 9 to 12, so the document looks as it did when only eight
    // bands existed.
    xml->deleteAllChildElementsWithTagName ("snapshots");
    // Walks backwards so that removing a child does not shift the children still to be visited.
    for (int i = xml->getNumChildElements(); --i >= 0;)
        if (auto* child = xml->getChildElement (i); child->hasTagName ("PARAM"))
            for (int band = 9; band <= 12; ++band)
                if (child->getStringAttribute ("id").startsWith ("band" + juce::String (band) + "_"))
                {
                    xml->removeChildElement (child, true);
                    break;
                }
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "band3_gain")
            child->setAttribute ("value", 5.5);

    VornelEQAudioProcessor p;
    // Band 10 is made non-default first, so the checks show that the restore parks it rather than
    // leaving it as it was.
    setPlain (p, "band10_bypass", 0.0f);
    setPlain (p, "band10_freq", 500.0f);
    setPlain (p, "band10_gain", 9.0f);
    restore (p, blobOf (*xml));

    EXPECT_FLOAT_EQ (getPlain (p, "band3_gain"), 5.5f);
    // Parked means bypassed, at its default frequency, with zero gain.
    EXPECT_FLOAT_EQ (getPlain (p, "band10_bypass"), 1.0f);
    EXPECT_NEAR (getPlain (p, "band10_freq"), VornelEQAudioProcessor::getDefaultBandFrequency (9), 0.01f);
    EXPECT_FLOAT_EQ (getPlain (p, "band10_gain"), 0.0f);
}

TEST (HostState, WithoutSlotsTheSlotsAreParkedAndTheLiveOneHoldsTheParameters)
{
    VornelEQAudioProcessor source;
    setPlain (source, "band1_gain", -4.0f);
    auto xml = xmlOf (save (source));
    // Only the snapshots element is removed; the PARAM values stay.
    xml->deleteAllChildElementsWithTagName ("snapshots");

    VornelEQAudioProcessor p;
    setPlain (p, "band6_gain", 3.0f);
    // Slot 4 holds band 6 at 3 dB before the restore.
    p.saveCurrentToSnapshot (4);
    restore (p, blobOf (*xml));

    // Slot 0 takes the restored parameters, band 1 at -4 dB.
    EXPECT_FLOAT_EQ (p.getInstanceSnapshot (0).bands[0][Gain], -4.0f);
    EXPECT_FLOAT_EQ (p.getInstanceSnapshot (4).bands[5][Gain], 0.0f); // parked, not kept
    EXPECT_TRUE (vornel::slots::isParkedBand (5, p.getInstanceSnapshot (4).bands[5]));
}

TEST (HostState, MidiMappingsRestoreOnlyKnownParametersAndControllers)
{
    VornelEQAudioProcessor source;
    auto xml = xmlOf (save (source));
    auto* mappings = xml->getChildByName ("midiMappings");
    struct Entry { const char* cc; const char* id; };
    // Mixes a valid pair, an unknown parameter, controllers 128 and -1, and an id padded with
    // spaces. The checks below expect the padded id to be trimmed and the unknown parameter
    // dropped.
    for (const auto& e : { Entry { "1", "master_out" }, Entry { "2", "no_such_parameter" }, Entry { "128", "band1_gain" },
                           Entry { "-1", "band1_gain" }, Entry { "127", " band12_q " } })
    {
        auto* m = mappings->createNewChildElement ("mapping");
        m->setAttribute ("cc", e.cc);
        m->setAttribute ("parameterId", e.id);
    }

    VornelEQAudioProcessor p;
    // Controller 50 is not in the project and is expected to be gone afterwards: a restore
    // replaces the mappings and does not merge them.
    p.mapMidiController (50, "band1_gain"); // replaced by what the project says
    const auto revision = p.getMidiMappingRevision();
    restore (p, blobOf (*xml));

    EXPECT_EQ (p.getMidiMappedParameterId (1), "master_out");
    EXPECT_EQ (p.getMidiMappedParameterId (2), "");
    EXPECT_EQ (p.getMidiMappedParameterId (127), "band12_q");
    EXPECT_EQ (p.getMidiMappedParameterId (50), "");
    // The revision is bumped, so anything that watches mappings sees the change.
    EXPECT_GT (p.getMidiMappingRevision(), revision);
}

TEST (HostState, UnreadableBlobsChangeNothingButTheLog)
{
    VornelEQAudioProcessor reference;
    dressUp (reference);
    const auto good = save (reference);

    juce::MemoryBlock wrongRoot = blobOf (juce::XmlElement ("Presets"));
    // The first half of a valid blob.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    // Seventeen bytes: the two control bytes, the space and the fourteen characters, without the
    // string's terminating zero.
    juce::MemoryBlock garbage ("\x01\x02 not xml at all", 17);

    // Nested entity definitions expand to 10^9 elements; JUCE would expand them all.
    juce::String laughs = "<!DOCTYPE Parameters [<!ENTITY l0 \"<x/>\">";
    // Each entity is ten references to the one before it, so every level multiplies the expansion
    // by ten.
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    laughs << "]><Parameters>&l9;</Parameters>";
    const auto entityBomb = wrapText (laughs);

    // A multi-byte UTF-8 sequence cut short in an attribute: JUCE's decoder would swallow the
    // quote after it and read on past the end of the document.
    juce::MemoryOutputStream brokenText;
    brokenText << "<Parameters master_out=\"1";
    // A lead byte of a two-byte UTF-8 sequence, followed by the quote instead of a continuation
    // byte.
    brokenText.writeByte ((char) 0xc5);
    brokenText << "\"/>";
    // Framed by hand, like wrapText, so the invalid byte reaches the blob as it is and not through
    // a juce::String.
    const auto brokenUtf8 = [&]
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) brokenText.getDataSize() + 1);
        out.write (brokenText.getData(), brokenText.getDataSize());
        out.writeByte (0);
        return out.getMemoryBlock();
    }();

    // A tag left open by a stray "/" and a declaration in the middle of the document: JUCE's
    // parser never returns from this one (found by the state fuzzer).
    const auto strayDeclaration = wrapText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"a\" value=\"5.0\"/"
                                            "<?xml version=\"1.0\" encodiUTF-8\"?>abc");
    // Well-formed XML, yet still expected to be rejected as invalid_xml.
    const auto comment = wrapText ("<Parameters><!-- a comment we never write --></Parameters>");

    // One stack frame per level in the parser: enough levels overflow the host's stack.
    const auto deepNesting = wrapText ("<Parameters>" + juce::String::repeatedString ("<a>", 200000)
                                       + juce::String::repeatedString ("</a>", 200000) + "</Parameters>");

    struct Case { const char* what; juce::MemoryBlock blob; const char* reason; };
    const Case cases[] = {
        { "empty", juce::MemoryBlock(), "reason=invalid_xml" },
        { "garbage", garbage, "reason=invalid_xml" },
        { "truncated", truncated, "reason=invalid_xml" },
        { "wrong root", wrongRoot, "reason=wrong_root_tag" },
        { "entity expansion", entityBomb, "reason=invalid_xml" },
        { "deep nesting", deepNesting, "reason=invalid_xml" },
        { "invalid UTF-8", brokenUtf8, "reason=invalid_xml" },
        { "declaration inside the document", strayDeclaration, "reason=invalid_xml" },
        { "comment", comment, "reason=invalid_xml" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The lifecycle log is read back through this desktop object, one per case.
        ScopedDesktop desktop ("1");
        VornelEQAudioProcessor p;
        // A real project is loaded first, so a rejected blob is shown to leave a dressed-up state
        // byte-for-byte unchanged, not merely the defaults.
        restore (p, good);
        const auto before = save (p);
        restore (p, c.blob);
        EXPECT_EQ (save (p), before);

        const auto log = desktop.log ("vorneleq_lifecycle.log").loadFileAsString();
        EXPECT_TRUE (log.contains ("HOST_STATE_RESTORE_REJECTED | vst=")) << log;
        EXPECT_TRUE (log.contains (c.reason)) << log;
    }
}

TEST (HostState, NonNumericValuesFallBackToDefaults)
{
    VornelEQAudioProcessor source;
    auto xml = xmlOf (save (source));
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        // NaN, +inf and -inf across three different parameters.
        if (child->getStringAttribute ("id") == "master_out") child->setAttribute ("value", "nan");
        if (child->getStringAttribute ("id") == "band1_freq") child->setAttribute ("value", "inf");
        if (child->getStringAttribute ("id") == "active_instance_id") child->setAttribute ("value", "-inf");
    }
    // With no snapshots, the PARAM values are the only source for these parameters.
    xml->deleteAllChildElementsWithTagName ("snapshots");

    VornelEQAudioProcessor p;
    setPlain (p, "master_out", 6.0f);
    restore (p, blobOf (*xml));
    for (auto* param : p.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue())) << param->getName (64);
    // It was 6 before the restore; NaN gives the default of 0, not the previous value.
    EXPECT_FLOAT_EQ (getPlain (p, "master_out"), 0.0f);
    EXPECT_EQ (p.getActiveInstanceIndex(), 0);
}

TEST (HostState, PersistedIdsAreAdoptedOnlyWhenWellFormedAndFree)
{
    struct Case { const char* id; bool adopted; };
    // "abc" is refused and "abcd" adopted. Hyphens, underscores and digits are allowed,
    // surrounding whitespace is trimmed, and spaces and slashes inside are refused.
    const Case cases[] = {
        { "vornelEQ_abc", false },          // three characters after the prefix
        { "vornelEQ_abcd", true },
        { "VORNELEQ_a-_9", true },          // prefix in any case
        { "  vornelEQ_trimmed  ", true },
        { "vornelEQ_has space", false },
        { "vornelEQ_bad/char", false },
        { "other_abcdef", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        VornelEQAudioProcessor p;
        const auto generated = p.getVstInstanceId();
        p.adoptPersistedInstanceId (c.id);
        EXPECT_EQ (p.getVstInstanceId(), c.adopted ? juce::String (c.id).trim() : generated) << c.id;
        if (c.adopted)
        {
            // The registry finds p under its new id and nothing under the generated one, so
            // adopting an id moves the registration.
            BorrowedPeer byNewId (VornelEQAudioProcessor::borrowRegistryPeer (juce::String (c.id).trim()));
            BorrowedPeer byOldId (VornelEQAudioProcessor::borrowRegistryPeer (generated));
            EXPECT_EQ (byNewId.p, &p);
            EXPECT_EQ (byOldId.p, nullptr);
        }
    }

    // One project restored into two instances: the second keeps its own id.
    VornelEQAudioProcessor first, second;
    first.adoptPersistedInstanceId ("vornelEQ_shared-project-id");
    const auto own = second.getVstInstanceId();
    // Refused because first already holds that id.
    second.adoptPersistedInstanceId ("vornelEQ_shared-project-id");
    EXPECT_EQ (first.getVstInstanceId(), "vornelEQ_shared-project-id");
    EXPECT_EQ (second.getVstInstanceId(), own);
}

TEST (Slots, ParkedDefaultsAndEmptyBandsComeBackBypassed)
{
    for (int b = 0; b < numBands; ++b)
    {
        // Built for each band index, and each must pass the parked check for its own band.
        const auto parked = VornelEQAudioProcessor::makeParkedBandParams (b);
        EXPECT_TRUE (vornel::slots::isParkedBand (b, parked));
        EXPECT_FLOAT_EQ (parked[Freq], VornelEQAudioProcessor::getDefaultBandFrequency (b));
        EXPECT_FLOAT_EQ (parked[Bypass], 1.0f);
        EXPECT_FLOAT_EQ (parked[DynRelease], 100.0f);
    }

    VornelEQAudioProcessor p;
    // Slot 31, the last of a fresh processor's slots, has no id and parked bands.
    EXPECT_EQ (p.getInstanceSnapshot (31).id, "");
    EXPECT_TRUE (vornel::slots::isParkedBand (11, p.getInstanceSnapshot (31).bands[11]));

    // A slot band with neither frequency nor gain was never set up: it loads bypassed.
    auto xml = xmlOf (save (p));
    // The fifth band of slot 0, which is band 5.
    auto* band = xml->getChildByName ("snapshots")->getChildElement (0)->getChildElement (4);
    band->setAttribute ("freq", 0.0);
    band->setAttribute ("gain", 0.0);
    band->setAttribute ("bypass", 0.0);
    restore (p, blobOf (*xml));
    // Bypass 0 was written, but the band loads bypassed because its frequency and gain are both
    // zero.
    EXPECT_FLOAT_EQ (getPlain (p, "band5_bypass"), 1.0f);
}

TEST (Slots, ABJsonIsStoredOnlyWhenItIsAnObjectOfSaneSize)
{
    VornelEQAudioProcessor p;
    p.setABUiStateJson (R"({"instancesA":[]})");
    // An array, broken text, a bare number and an object over two megabytes: each is refused, and
    // the stored value stays the one set before.
    for (const juce::String& bad : { juce::String ("[1,2]"), juce::String ("{not json"), juce::String ("42"),
                                    "{\"x\":\"" + juce::String::repeatedString ("a", 2 * 1024 * 1024) + "\"}" })
    {
        p.setABUiStateJson (bad);
        EXPECT_EQ (p.getABUiStateJson(), R"({"instancesA":[]})");
    }
}

TEST (Slots, ApplyingTheOtherABSlotLoadsItsEntryAndKeepsTheLiveEdits)
{
    VornelEQAudioProcessor p;
    // Nothing is stored yet, so the call reports failure.
    EXPECT_FALSE (p.applyStoredABSlot (1)); // nothing stored yet

    // B's entry names band 4 twice and has an id of 99 with a frequency of "x"; A's entry has no
    // bands.
    p.setABUiStateJson (R"({"instancesA":[{"outputGain":0,"bands":[]}],
        "instancesB":[{"outputGain":1.5,"bypassed":true,"characterMode":2,"bands":[
            {"id":4,"type":"Hi Cut","freq":8000,"gain":3,"q":2,"slope":"Wall","bypass":false,"routing":"Side",
             "dynamic":{"enabled":true,"auto":true,"threshold":-30,"range":-3,"attack":9,"release":200,"sidechainSource":"remote_vornelEQ_00007"}},
            {"id":99,"type":"Low Shelf","freq":"x","gain":-2},
            {"id":4,"type":"Peak","freq":900,"slope":"48 dB/oct","routing":"Left"}]}],
        "activeSlot":"A","pageOnly":1})");

    setPlain (p, "band1_bypass", 0.0f);
    setPlain (p, "band1_gain", -6.0f);
    // Band 1 is edited live on side A before switching to B.
    ASSERT_TRUE (p.applyStoredABSlot (1));

    // 1 is side B.
    EXPECT_FLOAT_EQ (getPlain (p, "active_slot"), 1.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "master_out"), 1.5f);
    EXPECT_FLOAT_EQ (getPlain (p, "global_bypass"), 1.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "character_mode"), 2.0f);
    // A later object with the same id wins: band 4 is a bell at 900 Hz, 48 dB/oct, left.
    EXPECT_FLOAT_EQ (getPlain (p, "band4_type"), 2.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band4_freq"), 900.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band4_slope"), 2.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band4_routing"), 3.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band4_dynamic_enabled"), 0.0f);
    // Id 99 is band 12; an unparsable frequency means its default.
    EXPECT_FLOAT_EQ (getPlain (p, "band12_type"), 1.0f);
    EXPECT_NEAR (getPlain (p, "band12_freq"), VornelEQAudioProcessor::getDefaultBandFrequency (11), 0.01f);
    EXPECT_FLOAT_EQ (getPlain (p, "band12_gain"), -2.0f);
    // Bands the entry does not name are parked.
    EXPECT_FLOAT_EQ (getPlain (p, "band1_gain"), 0.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band1_bypass"), 1.0f);

    // The side we left kept its live edit, and the root remembers which side is live.
    const auto json = juce::JSON::parse (p.getABUiStateJson());
    EXPECT_EQ (json["activeSlot"].toString(), "B");
    EXPECT_EQ ((int) json["pageOnly"], 1);
    const auto bandsA = json["instancesA"][0]["bands"];
    // The live edit on A was written into A's entry when the switch away from A happened.
    ASSERT_EQ (bandsA.size(), 1);
    EXPECT_EQ ((int) bandsA[0]["id"], 1);
    EXPECT_EQ ((double) bandsA[0]["gain"], -6.0);
    EXPECT_EQ (bandsA[0]["type"].toString(), "Peak");

    // And back: A's live edit returns.
    ASSERT_TRUE (p.applyStoredABSlot (0));
    EXPECT_FLOAT_EQ (getPlain (p, "band1_gain"), -6.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band1_bypass"), 0.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "band4_bypass"), 1.0f);
}

TEST (Slots, ABJsonFromAProjectIsKeptOrDroppedAsAnyOtherJsonWhateverItsNumbers)
{
    // A field the page keeps and a band's values, each a number of 120 digits (JUCE's parser
    // overflowed on those): valid JSON, so kept, restored and applied like any other.
    const juce::String digits = juce::String::repeatedString ("6", 120);
    // Huge target ids of both signs, a huge frequency and gain for band 2, and band ids far above
    // and below the band range.
    const juce::String ab = R"({"version":1,"activeSlot":"A","instancesA":[{"targetId":)" + digits + R"(,"outputGain":0,"bands":[]}],)"
                          + R"("instancesB":[{"targetId":-)" + digits + R"(,"outputGain":1.5,"bands":[{"id":2,"type":"Peak","freq":)" + digits
                          + R"(,"gain":-)" + digits + R"(},{"id":)" + digits + R"(,"type":"Low Shelf"},{"id":-)" + digits
                          + R"(,"type":"High Shelf"}]}]})";
    VornelEQAudioProcessor source;
    source.setABUiStateJson (ab);
    // Stored verbatim, digits and all.
    EXPECT_EQ (source.getABUiStateJson(), ab);
    // Used further down to show that the rest of the project still restores when the A/B text is
    // dropped.
    setPlain (source, "band3_gain", -5.0f);

    VornelEQAudioProcessor p;
    restore (p, save (source));
    // Works on p because the A/B text travelled inside the saved state.
    ASSERT_TRUE (p.applyStoredABSlot (1));
    EXPECT_FLOAT_EQ (getPlain (p, "master_out"), 1.5f);
    // Beyond a float's range a value is no number for a parameter: it takes the default.
    for (const char* id : { "band2_freq", "band2_gain" })
        EXPECT_FLOAT_EQ (getPlain (p, id), parameter (p, id).convertFrom0to1 (parameter (p, id).getDefaultValue())) << id;
    EXPECT_FLOAT_EQ (getPlain (p, "band12_type"), 1.0f); // ids beyond any band land on the nearest
    // The hugely negative id lands on band 1, and "High Shelf" is type 3.
    EXPECT_FLOAT_EQ (getPlain (p, "band1_type"), 3.0f);
    const auto stored = vornel::json::parse (p.getABUiStateJson());
    // The number is read back as a double, the negated 120-digit value.
    EXPECT_DOUBLE_EQ ((double) stored["instancesB"][0]["targetId"], -std::strtod (digits.toRawUTF8(), nullptr));
    EXPECT_EQ (stored["activeSlot"].toString(), "B");

    // A document the parser would have run off the end of, or recursed through, is dropped
    // like text that is not JSON at all: the rest of the project restores, the A/B state the
    // instance had stays.
    auto xml = xmlOf (save (source));
    ASSERT_NE (xml->getChildByName ("uiABState"), nullptr);
    const juce::String malformed[] = { "{not json", R"({"targetId":-})", R"({"targetId":-)",
                                       R"({"targetId":")" + digits + R"(\u12"})", juce::String::repeatedString ("[", 100000) };
    for (const auto& bad : malformed)
    {
        SCOPED_TRACE (bad.substring (0, 40));
        VornelEQAudioProcessor target;
        target.setABUiStateJson (R"({"instancesA":[],"mine":true})");
        // The same document is reused, so each round replaces the uiABState text set by the round
        // before.
        xml->removeChildElement (xml->getChildByName ("uiABState"), true);
        xml->createNewChildElement ("uiABState")->addTextElement (bad);
        restore (target, blobOf (*xml));
        EXPECT_FLOAT_EQ (getPlain (target, "band3_gain"), -5.0f);
        // The target's own A/B text is unchanged, while band 3 shows that the project itself did
        // load.
        EXPECT_EQ (target.getABUiStateJson(), R"({"instancesA":[],"mine":true})");
    }
}

TEST (Slots, SidechainSourcesAreNormalised)
{
    struct Case { const char* source; const char* own; const char* expected; };
    // Leading "remote_" prefixes are stripped in any case and any number, together with
    // surrounding and inner leading whitespace; the instance's own id gives an empty string.
    const Case cases[] = {
        { "  remote_remote_ vornelEQ_abc ", "vornelEQ_me", "vornelEQ_abc" },
        { "REMOTE_vornelEQ_00012", "", "vornelEQ_00012" },
        { "vornelEQ_me", "vornelEQ_me", "" }, // never its own instance
        { "", "vornelEQ_me", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VornelEQAudioProcessor::normaliseSidechainSourceId (c.source, c.own), c.expected) << c.source;
}

TEST (HostState, RestoringWhileAudioRunsIsRaceFree)
{
    // Hosts restore on the message thread while their audio thread keeps processing (holding
    // the processor's callback lock around each block). Run under ThreadSanitizer too.
    VornelEQAudioProcessor source;
    dressUp (source);
    const auto blob = save (source);

    VornelEQAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Stands in for the host's audio thread, taking the callback lock around every block as hosts
    // do.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            block.clear();
            const juce::ScopedLock lock (p.getCallbackLock());
            p.processBlock (block, midi);
            ++blocks;
        }
    });

    // Restoring, A/B switching and saving run on this thread while blocks keep running.
    for (int i = 0; i < 20; ++i)
    {
        restore (p, blob);
        p.applyStoredABSlot (i % 2);
        save (p);
    }
    // Waits until at least 20 blocks have run, so the audio thread has been active during the
    // test.
    while (blocks.load() < 20)
        std::this_thread::yield();
    // The last loop round applied slot B; this final restore brings the state back to the blob
    // before it is compared.
    restore (p, blob);
    stop = true;
    audio.join();

    // Everything but the id (the source instance still holds that one) came through intact.
    auto restored = xmlOf (save (p));
    auto original = xmlOf (save (source));
    // The ids differ because source is still alive and holds its id, so p could not adopt it.
    restored->removeAttribute ("vornelEQInstanceId");
    original->removeAttribute ("vornelEQInstanceId");
    EXPECT_EQ (restored->toString(), original->toString());
}
