// Instances of one process seeing and editing each other: the host's track identity, the
// snapshots other editors list and draw, the list builder that skips unchanged peers, and the
// commands a peer obeys.
#include <gtest/gtest.h>

#include <set>

#include "editor/RemoteListRound.h"
#include "processor/ParameterIds.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

namespace
{
// Builds the properties a host reports for its track. A default colour is left in place for the
// cases that report no colour; the tests expect the instance to keep its previous colour then.
juce::AudioProcessor::TrackProperties track (const juce::String& name, juce::Colour colour = {})
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    properties.colour = colour;
    return properties;
}

// Returns the property names in the order the object holds them, or an empty array for a var that
// is not an object. Several tests join these names to check an exact field order.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// The list entries for exactly these peers, by id (other tests' instances are gone, but the
// registry is process-wide, so never assume it holds only ours).
std::map<juce::String, juce::var> byId (const juce::Array<juce::var>& list)
{
    // Keyed by instance id, so the lookups below ignore list order. If an id appeared twice, the
    // later entry would win.
    std::map<juce::String, juce::var> result;
    for (const auto& entry : list)
        result[entry["instanceId"].toString()] = entry;
    return result;
}

// The returned var holds the reference-counted object, so the payload stays valid for as long as
// the var does. A repeated key overwrites the earlier value.
juce::var command (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}
} // namespace

// The cases run in order on one instance, so each expected name and colour is what the earlier
// cases left behind.
TEST (TrackIdentity, HostTrackNamesAndColoursAreCleanedAndOnlyChangesCount)
{
    VornelEQAudioProcessor p;
    // A fresh instance falls back to its serial with two digits, for example "Vornel 03" for
    // serial 3, and has no colour.
    EXPECT_EQ (p.getTrackName(), juce::String::formatted ("Vornel %02d", p.getInstanceSerial()));
    EXPECT_EQ (p.getTrackColor(), "");

    struct Case
    {
        const char* what;
        juce::AudioProcessor::TrackProperties properties;
        const char* name;
        const char* colour;
        // Whether the preview revision must move. It does only when the shown name or colour
        // actually changes.
        bool changes;
    };
    // (58, 123, 213) is 0x3A, 0x7B, 0xD5, hence "#3A7BD5". An alpha of 0x40 on the same RGB
    // changes nothing. 0xff102030 drops its alpha byte to become "#102030".
    const Case cases[] = {
        { "master in any case and spacing", track (" mAsTeR "), "Master Mixer", "", true },
        { "an opaque colour", track ({}, juce::Colour (58, 123, 213)), "Master Mixer", "#3A7BD5", true },
        { "alpha is dropped", track ({}, juce::Colour ((juce::uint8) 58, 123, 213, (juce::uint8) 0x40)), "Master Mixer", "#3A7BD5", false },
        { "the same name again", track ("Master Mixer"), "Master Mixer", "#3A7BD5", false },
        { "a blank name keeps the old one", track ("   "), "Master Mixer", "#3A7BD5", false },
        { "nothing at all", track ({}), "Master Mixer", "#3A7BD5", false },
        { "a new name, trimmed", track ("  Kick In "), "Kick In", "#3A7BD5", true },
        { "name and colour together", track ("Snare", juce::Colour (0xff102030)), "Snare", "#102030", true },
    };

    // Every call counts as a callback. A name counts whenever it is non-empty, so the
    // whitespace-only "   " case raises the name count even though the shown name is kept.
    int64_t callbacks = 0, names = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto revision = p.getPreviewRevision();
        p.updateTrackProperties (c.properties);
        ++callbacks;
        names += c.properties.name.isNotEmpty() ? 1 : 0;
        EXPECT_EQ (p.getTrackName(), c.name);
        EXPECT_EQ (p.getTrackColor(), c.colour);
        EXPECT_EQ (p.getPreviewRevision() != revision, c.changes);
        EXPECT_EQ (p.getTrackPropertiesCallbackCount(), callbacks);
        EXPECT_EQ (p.getTrackNameUpdateCount(), names);
    }
}

TEST (TrackIdentity, SlotZeroFollowsTheTrackUnlessTheUserNamedIt)
{
    struct Case
    {
        const char* slotName;
        const char* earlierTrack; // reported before the rename, or null
        const char* expected;
    };
    // A blank slot name, "Local Instance" and a "vornel" plus digits name (checked in any case)
    // give way to the track name. Any other text is kept, unless slot 0 already showed a reported
    // track name before it was set.
    const Case cases[] = {
        { "", nullptr, "Bass" },
        { "Local Instance", nullptr, "Bass" },
        { "vornel 03", nullptr, "Bass" },
        { "Vornel 03b", nullptr, "Vornel 03b" }, // not digits only: somebody typed it
        { "Lead Vox", nullptr, "Lead Vox" },
        // Once slot 0 shows a track name it follows every rename of the track.
        { "Lead Vox", "Drums", "Bass" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slotName + juce::String (" / ") + (c.earlierTrack != nullptr ? c.earlierTrack : "-"));
        // A fresh instance for each case, so no earlier track report leaks into the next case.
        VornelEQAudioProcessor p;
        if (c.earlierTrack != nullptr)
            p.updateTrackProperties (track (c.earlierTrack));
        p.setInstanceProperties (0, {}, c.slotName);
        p.updateTrackProperties (track ("Bass"));
        EXPECT_EQ (p.getInstanceSnapshot (0).name, c.expected);
    }
}

TEST (RemoteSnapshot, AFreshInstanceShowsNoBandsAndItsFallbackIdentity)
{
    VornelEQAudioProcessor p;
    const auto snapshot = p.buildRemoteStateSnapshot (false);

    // The exact field order is checked, so adding or moving a snapshot field means updating this
    // string.
    EXPECT_EQ (keysOf (snapshot).joinIntoString (","),
               "instanceId,previewRevision,trackName,trackNameIsFallback,fallbackInstanceToken,trackPropertiesCallbackCount,"
               "trackNameUpdateCount,color,bypassed,outputGain,gainScale,characterMode,activeSlot,activeInstance,instanceCount,"
               "isGlobalSolo,isVornelMonitor,sidechainSources,bands");
    const auto id = p.getVstInstanceId();
    EXPECT_EQ (snapshot["instanceId"].toString(), id);
    EXPECT_EQ ((int) snapshot["previewRevision"], (int) p.getPreviewRevision());
    EXPECT_TRUE ((bool) snapshot["trackNameIsFallback"]);
    EXPECT_EQ (snapshot["trackName"].toString(), juce::String::formatted ("Vornel %02d", p.getInstanceSerial()));
    // Ids start with the 9-character "vornelEQ_", so the token is the next eight characters in
    // upper case.
    EXPECT_EQ (snapshot["fallbackInstanceToken"].toString(), id.substring (9, 17).toUpperCase());
    EXPECT_EQ (snapshot["bands"].size(), 0);
    EXPECT_DOUBLE_EQ ((double) snapshot["gainScale"], 100.0);
    EXPECT_DOUBLE_EQ ((double) snapshot["instanceCount"], 1.0);
    // Only a snapshot built with hydration requested carries the full parameter set.
    EXPECT_FALSE (snapshot.hasProperty ("hydration"));

    const auto sources = snapshot["sidechainSources"];
    // A fresh instance has one entry for each of the 12 bands, and every entry is empty. The "x"
    // default tells a missing key apart from an empty value.
    ASSERT_EQ (keysOf (sources).size(), 12);
    for (int band = 1; band <= 12; ++band)
        EXPECT_EQ (sources.getProperty ("band" + juce::String (band), "x").toString(), "") << band;

    p.updateTrackProperties (track ("Kick", juce::Colour (58, 123, 213)));
    const auto named = p.buildRemoteStateSnapshot (false);
    EXPECT_EQ (named["trackName"].toString(), "Kick");
    EXPECT_FALSE ((bool) named["trackNameIsFallback"]);
    EXPECT_EQ (named["color"].toString(), "#3A7BD5");
    // Only the one host callback has happened, and it carried both a name and a colour.
    EXPECT_EQ ((juce::int64) named["trackPropertiesCallbackCount"], 1);
}

TEST (RemoteSnapshot, OnlyBandsAwayFromTheirParkedDefaultsAreListed)
{
    // Band 5 (index 4) parks at 20 × 1000^(4/7) Hz. Gains move in steps of 0.01 dB, so the
    // smallest step counts as a change; frequencies within 0.1 Hz of the park do not.
    const float parked = (float) (20.0 * std::pow (1000.0, 4.0 / 7.0));
    struct Case
    {
        const char* what;
        float freq, gain, bypass;
        bool listed;
    };
    // A bypassed band at zero gain within 0.1 Hz of its park is hidden. Switching it on, adding
    // 0.02 dB (above the 0.01 dB step) or moving it 0.5 Hz lists it.
    const Case cases[] = {
        { "parked, nudged by 0.05 Hz", parked + 0.05f, 0.0f, 1.0f, false },
        { "the same band switched on", parked + 0.05f, 0.0f, 0.0f, true },
        { "bypassed but with gain", parked, 0.02f, 1.0f, true },
        { "bypassed but moved", parked + 0.5f, 0.0f, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VornelEQAudioProcessor p;
        setPlain (p, "band5_freq", c.freq);
        setPlain (p, "band5_gain", c.gain);
        setPlain (p, "band5_bypass", c.bypass);
        const auto bands = p.buildRemoteStateSnapshot (false)["bands"];
        ASSERT_EQ (bands.size(), c.listed ? 1 : 0);
        if (c.listed)
        {
            EXPECT_EQ ((int) bands[0]["id"], 5);
            EXPECT_EQ ((bool) bands[0]["bypass"], c.bypass > 0.5f);
            // Listed bands report isActive even when bypassed, as in the last two cases.
            EXPECT_TRUE ((bool) bands[0]["isActive"]);
        }
    }

    // A listed band carries its settings and its dynamics with the key source.
    VornelEQAudioProcessor p;
    setPlain (p, "band2_bypass", 0.0f);
    setPlain (p, "band2_freq", 2500.0f);
    setPlain (p, "band2_gain", -6.5f);
    setPlain (p, "band2_type", 4.0f);
    setPlain (p, "band2_dynamic_enabled", 1.0f);
    setPlain (p, "band2_dynamic_range", -9.0f);
    // The source index counts from zero, so this keys band 2. The snapshot shows it without the
    // "remote_" prefix.
    p.setBandSidechainSource (1, "remote_vornelEQ_kick");
    const auto band = p.buildRemoteStateSnapshot (false)["bands"][0];
    EXPECT_EQ (keysOf (band).joinIntoString (","), "id,freq,gain,type,q,slope,bypass,solo,routing,isActive,dynamic");
    EXPECT_NEAR ((double) band["freq"], 2500.0, 0.01);
    EXPECT_NEAR ((double) band["gain"], -6.5, 1e-4);
    EXPECT_EQ ((int) band["type"], 4);
    // Q and threshold are not set here, so these values are the band's defaults.
    EXPECT_NEAR ((double) band["q"], 0.707, 1e-4);
    EXPECT_TRUE ((bool) band["dynamic"]["enabled"]);
    EXPECT_NEAR ((double) band["dynamic"]["range"], -9.0, 1e-4);
    EXPECT_NEAR ((double) band["dynamic"]["threshold"], -24.0, 1e-4);
    EXPECT_EQ (band["dynamic"]["sidechainSource"].toString(), "vornelEQ_kick");
}

TEST (RemoteSnapshot, HydrationHoldsEveryShownParameterInOrder)
{
    VornelEQAudioProcessor p;
    setPlain (p, "band12_q", 3.5f);
    setPlain (p, "master_out", -4.0f);
    p.setBandSidechainSource (11, "vornelEQ_bass");

    // Requesting hydration adds the "hydration" object beside the normal snapshot fields.
    const auto hydration = p.buildRemoteStateSnapshot (true)["hydration"];
    const auto keys = keysOf (hydration);
    // Six globals, then 12 bands of 14 parameters, then the sources: 175 keys.
    ASSERT_EQ (keys.size(), 6 + 12 * 14 + 1);
    EXPECT_EQ (keys.joinIntoString (",").upToFirstOccurrenceOf (",band1_gain", false, false),
               "global_bypass,active_slot,active_instance_id,master_out,gain_scale,character_mode,band1_freq");
    // Index 6 + 154 + 13 = 173 is the last of band 12's 14 keys. This holds only if each band's
    // block keeps the same 14-key layout ending in dynamic_release.
    EXPECT_EQ (keys[6 + 14 * 11 + 13], "band12_dynamic_release");
    // The sources come last, at index 174.
    EXPECT_EQ (keys.strings.getLast(), "sidechainSources");
    EXPECT_NEAR ((double) hydration["band12_q"], 3.5, 1e-4);
    EXPECT_NEAR ((double) hydration["master_out"], -4.0, 1e-4);
    EXPECT_EQ (hydration["sidechainSources"]["band12"].toString(), "vornelEQ_bass");
}

TEST (RemoteStateArray, PeersAreSentOnceAndAgainOnlyAfterTheyChange)
{
    VornelEQAudioProcessor self, a, b, c;
    const auto selfId = self.getVstInstanceId();
    const std::set<juce::String> peerIds { a.getVstInstanceId(), b.getVstInstanceId(), c.getVstInstanceId() };
    // Keeps only this test's instances, because other tests' instances may share the process-wide
    // registry.
    auto ours = [&] (const juce::Array<juce::var>& list)
    {
        std::set<juce::String> ids;
        for (const auto& [id, entry] : byId (list))
            if (peerIds.count (id) != 0 || id == selfId)
                ids.insert (id);
        return ids;
    };

    // Full list: every peer but the asking instance, in id order.
    const auto full = VornelEQAudioProcessor::buildRemoteStateArray (selfId, nullptr, false);
    EXPECT_EQ (ours (full), peerIds);
    juce::StringArray order;
    for (const auto& entry : full)
        order.add (entry["instanceId"].toString());
    auto sorted = order;
    // A case-sensitive ascending sort, so an unsorted list would differ from its sorted copy.
    sorted.sort (false);
    EXPECT_EQ (order, sorted);

    VornelEQAudioProcessor::KnownRevisions known;
    // An empty map lets every peer through once and records its revision. The immediate repeat
    // then finds nothing new.
    EXPECT_EQ (ours (VornelEQAudioProcessor::buildRemoteStateArray (selfId, &known, true)), peerIds);
    EXPECT_TRUE (ours (VornelEQAudioProcessor::buildRemoteStateArray (selfId, &known, true)).empty());

    setPlain (b, "band3_gain", 4.0f);
    const auto delta = VornelEQAudioProcessor::buildRemoteStateArray (selfId, &known, true);
    EXPECT_EQ (ours (delta), std::set<juce::String> ({ b.getVstInstanceId() }));
    // The delta carries b's revision after the gain change, the value the map now holds for b.
    EXPECT_EQ ((int) byId (delta)[b.getVstInstanceId()]["previewRevision"], (int) b.getPreviewRevision());
    EXPECT_TRUE (ours (VornelEQAudioProcessor::buildRemoteStateArray (selfId, &known, true)).empty());

    // Without skipping, the map still learns what was sent.
    VornelEQAudioProcessor::KnownRevisions learnt;
    // Without skipping, the full list still goes out, yet the map records each peer's revision and
    // never the asking instance's.
    VornelEQAudioProcessor::buildRemoteStateArray (selfId, &learnt, false);
    EXPECT_EQ (learnt[c.getVstInstanceId()], (juce::uint64) c.getPreviewRevision());
    EXPECT_EQ (learnt.count (selfId), 0u);

    // What a snapshot shows changes its revision: the track, a key source, a solo.
    struct Change { const char* what; std::function<void()> apply; };
    // Each change must raise the peer's revision, or the skipping list below would leave that peer
    // out.
    const Change changes[] = {
        { "track renamed", [&] { a.updateTrackProperties (track ("Toms")); } },
        { "key source", [&] { a.setBandSidechainSource (0, c.getVstInstanceId()); } },
        { "monitor", [&] { c.setVornelMonitorEnabled (true); } },
        { "soloed", [&] { VornelEQAudioProcessor::requestGlobalSolo (self, &a, a.getVstInstanceId(), a.getVstInstanceId(), true); } },
        { "unsoloed", [&] { VornelEQAudioProcessor::requestGlobalSolo (self, &a, a.getVstInstanceId(), a.getVstInstanceId(), false); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        // Catches the map up first, so the list after the change holds only what the change itself
        // caused.
        VornelEQAudioProcessor::buildRemoteStateArray (selfId, &known, true);
        change.apply();
        const auto sent = byId (VornelEQAudioProcessor::buildRemoteStateArray (selfId, &known, true));
        // Only the monitor change touches c; every other change touches a.
        const auto& changed = juce::String (change.what) == "monitor" ? c : a;
        ASSERT_EQ (sent.count (changed.getVstInstanceId()), 1u);
        const auto snapshot = sent.at (changed.getVstInstanceId());
        // The solo flag is set only right after soloing and clears again on unsolo.
        EXPECT_EQ ((bool) snapshot["isGlobalSolo"], juce::String (change.what) == "soloed");
    }
    c.setVornelMonitorEnabled (false);
}

TEST (RemoteCommands, PeersObeyOnlyWellFormedCommands)
{
    VornelEQAudioProcessor p;
    // Records the begin, value and end gestures the host would see for each parameter.
    vornel::host::ParameterLog hostSees (p);
    auto plain = [&] (const char* id) { return getPlain (p, id); };

    struct Case
    {
        const char* what;
        const char* type;
        juce::var payload;
        const char* parameter;
        float expected;
    };
    // Read in order on one instance. NaN, a string or a missing value leave 7.25. true sets the
    // plain value 1. 2.6 snaps to type step 3. 99 clamps to 30. The unknown id and the unknown
    // command type leave earlier values alone, and the batch sets only its known id.
    const Case cases[] = {
        { "a number", "setParameter", command ({ { "paramId", "band1_gain" }, { "value", 7.25 } }), "band1_gain", 7.25f },
        { "NaN changes nothing", "setParameter", command ({ { "paramId", "band1_gain" }, { "value", std::nan ("") } }), "band1_gain", 7.25f },
        { "a string changes nothing", "setParameter", command ({ { "paramId", "band1_gain" }, { "value", "3" } }), "band1_gain", 7.25f },
        { "no value changes nothing", "setParameter", command ({ { "paramId", "band1_gain" } }), "band1_gain", 7.25f },
        { "true is the plain value 1", "setParameter", command ({ { "paramId", "band1_solo" }, { "value", true } }), "band1_solo", 1.0f },
        { "snapped to the type's steps", "setParameter", command ({ { "paramId", "band1_type" }, { "value", 2.6 } }), "band1_type", 3.0f },
        { "clamped to the range", "setParameter", command ({ { "paramId", "band1_gain" }, { "value", 99 } }), "band1_gain", 30.0f },
        { "unknown parameter", "setParameter", command ({ { "paramId", "band99_gain" }, { "value", 1 } }), "band1_gain", 30.0f },
        { "batch: the known id is set", "setParametersBatch", command ({ { "nope", 1 }, { "band2_freq", 440 } }), "band2_freq", 440.0f },
        { "unknown type", "setSomething", command ({ { "paramId", "band2_freq" }, { "value", 100 } }), "band2_freq", 440.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.handleMacVornelInstanceCommand (c.type, c.payload, {});
        EXPECT_NEAR (plain (c.parameter), c.expected, 1e-3);
    }

    // Every accepted write is one automation point for the host: begin, value, end.
    using vornel::params::bandParamIndex;
    // Band 1 gain was written twice (7.25, then 99 clamped to 30). Rejected commands produce no
    // gesture, so exactly two triples appear.
    EXPECT_EQ (hostSees.of (bandParamIndex (0, vornel::params::Gain)), juce::StringArray ({ "begin", "value", "end", "begin", "value", "end" }));
    EXPECT_EQ (hostSees.of (bandParamIndex (1, vornel::params::Freq)), juce::StringArray ({ "begin", "value", "end" }));

    // Band solo mode: 0.5 and above is on; a non-number changes nothing.
    struct Mode { juce::var mode; int expected; };
    // The string "1" passes only because the mode is already 1 from 0.7. The void value likewise
    // leaves the 0 set by 0.2.
    for (const auto& m : { Mode { 0.7, 1 }, Mode { "1", 1 }, Mode { 0.2, 0 }, Mode { juce::var(), 0 }, Mode { 1, 1 } })
    {
        SCOPED_TRACE (m.mode.toString());
        p.handleMacVornelInstanceCommand ("setBandSoloMode", command ({ { "mode", m.mode } }), {});
        EXPECT_EQ (p.getBandSoloMode(), m.expected);
    }
}

TEST (RemoteCommands, ABSlotCommandsRoundTheirIndex)
{
    VornelEQAudioProcessor p;
    // Slot A (live, so its stored entry is refreshed from the parameters) has band 1 at
    // 100 Hz, slot B at 5 kHz.
    setPlain (p, "band1_freq", 100.0f);
    // Both slots have band 1 at different frequencies, so the frequency read back shows which slot
    // was applied.
    p.setABUiStateJson (R"({"instancesA":[{"id":"master","bands":[{"id":1,"freq":100,"gain":3,"type":2,"q":1,"bypass":false}]}],)"
                        R"("instancesB":[{"id":"master","bands":[{"id":1,"freq":5000,"gain":-3,"type":2,"q":1,"bypass":false}]}]})");
    struct Case { juce::var slot; float freq; };
    // 0.5 rounds up to slot B (5000 Hz) and 0.4 rounds down to A (100 Hz). "b" is not a number, so
    // A stays. 1 is B.
    for (const auto& c : { Case { 0.5, 5000.0f }, Case { 0.4, 100.0f }, Case { "b", 100.0f }, Case { 1, 5000.0f } })
    {
        SCOPED_TRACE (c.slot.toString());
        p.handleMacVornelInstanceCommand ("applyABSlot", command ({ { "slotIndex", c.slot } }), {});
        EXPECT_NEAR (getPlain (p, "band1_freq"), c.freq, 0.5f);
    }
}

TEST (RemoteListRound, ListsFollowTheVersionsAndThePagesState)
{
    using vornel::editor::RemoteListAction;
    using vornel::editor::RemoteListFlags;
    using vornel::editor::RemoteListRound;
    using vornel::editor::RemoteListVersions;
    constexpr auto nothing = RemoteListAction::nothing, trackOnly = RemoteListAction::trackInfoOnly,
                   full = RemoteListAction::fullList, delta = RemoteListAction::deltaList;

    RemoteListFlags visible;
    visible.instanceNetworkVisible = true;
    RemoteListFlags resync = visible;
    resync.visualResyncPending = true;
    // A default flags value stands for a hidden panel with no resync pending.
    RemoteListFlags hidden;

    struct Step
    {
        const char* what;
        RemoteListVersions versions;
        RemoteListFlags flags;
        RemoteListAction expected;
    };
    // Versions are registry, peer state, bus topology, bus state.
    const Step steps[] = {
        { "a new page gets the full list", { 1, 1, 1, 1 }, resync, full },
        { "quiet tick", { 1, 1, 1, 1 }, visible, nothing },
        { "a peer changed, too soon for a delta", { 1, 2, 1, 1 }, visible, nothing },
        { "still too soon", { 1, 2, 1, 1 }, visible, nothing },
        { "still too soon", { 1, 2, 1, 1 }, visible, nothing },
        { "still too soon", { 1, 2, 1, 1 }, visible, nothing },
        { "sixth tick: the delta", { 1, 2, 1, 1 }, visible, delta },
        { "an instance came: a full list at once", { 2, 2, 1, 1 }, hidden, full },
        { "the bus lost a process: a full list", { 2, 2, 2, 1 }, hidden, full },
        { "quiet", { 2, 2, 2, 1 }, hidden, nothing },
        { "quiet", { 2, 2, 2, 1 }, hidden, nothing },
        { "quiet", { 2, 2, 2, 1 }, hidden, nothing },
        { "quiet", { 2, 2, 2, 1 }, hidden, nothing },
        { "quiet", { 2, 2, 2, 1 }, hidden, nothing },
        { "periodic: only the track is checked", { 2, 2, 2, 1 }, hidden, trackOnly },
        { "hidden panel with no list: no full list on resync", { 2, 2, 2, 1 }, [] { RemoteListFlags f; f.visualResyncPending = true; return f; }(), trackOnly },
    };

    RemoteListRound round;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto decision = round.plan (step.versions, step.flags);
        EXPECT_EQ (decision.action, step.expected);
        // Only sent lists are recorded, as an editor does. The next decisions measure versions and
        // ticks from that record.
        if (decision.action == full || decision.action == delta)
            round.listSent (step.versions);
    }

    // With a peer's curve on screen its changes go out after two ticks.
    RemoteListRound selected;
    auto flags = visible;
    // Only establishes a sent list at these versions; this first decision is not checked.
    selected.plan ({ 1, 1, 0, 0 }, flags);
    selected.listSent ({ 1, 1, 0, 0 });
    flags.peerSpectrumSelected = true;
    // Selecting a peer's spectrum shortens the wait for a delta from six ticks to two.
    EXPECT_EQ (selected.plan ({ 1, 2, 0, 0 }, flags).action, nothing);
    EXPECT_EQ (selected.plan ({ 1, 2, 0, 0 }, flags).action, delta);
}
