// The page's edits of the local instance slots: apply, name, delete and move.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

namespace
{
// Four slots told apart by their output gain (slot k plays at k dB), slot `active` live.
void fourSlots (VornelEQAudioProcessor& p, int active)
{
    p.prepareToPlay (48000.0, 64);
    // Each pass writes k dB to master_out and stores the live state into slot k, so the four slots
    // hold 0, 1, 2 and 3 dB and the live value is left at 3.
    for (int k = 0; k < 4; ++k)
    {
        setPlain (p, "master_out", (float) k);
        p.saveCurrentToSnapshot (k);
    }
    // The count and the active id are set only after all four slots are saved.
    setPlain (p, "instance_count", 4.0f);
    setPlain (p, "active_instance_id", (float) active);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    block.clear();
    p.processBlock (block, midi); // the audio thread follows the active slot
    // Reloads the active slot into the live parameters, because the loop left master_out at 3
    // whichever slot is active.
    p.loadSnapshotToAPVTS (active);
    ASSERT_EQ (p.getActiveInstanceIndex(), active);
}
} // namespace

TEST (LocalInstances, DeletingAndMovingKeepTheRightSlotActive)
{
    // One edit on four prepared slots, plus the active index, count, live gain and slot gains the
    // edit should leave behind.
    struct Case
    {
        const char* what;
        int active;
        std::function<void (VornelEQAudioProcessor&)> edit;
        int expectedActive, expectedCount;
        float expectedLiveGain;             // what plays afterwards
        std::vector<float> expectedSlotGains; // slots 0..3 afterwards
    };
    // Each slot is named by its gain, so an edit's result reads as a permutation. For example,
    // moving slot 0 to 3 turns {0,1,2,3} into {1,2,3,0}, and the playing slot 2 dB now sits at
    // index 1. Moving 3 to 0 gives {3,0,1,2}, which puts the playing 1 dB slot at index 2.
    const Case cases[] = {
        { "deleting the active slot 2 of 4 loads the slot that moves into its place", 2,
          [] (auto& p) { p.deleteInstanceProperties (2, std::nullopt); }, 2, 3, 3.0f, { 0, 1, 3 } },
        { "deleting slot 0 while 2 plays keeps playing it, now as slot 1", 2,
          [] (auto& p) { p.deleteInstanceProperties (0, std::nullopt); }, 1, 3, 2.0f, { 1, 2, 3 } },
        { "deleting the last active slot steps back", 3,
          [] (auto& p) { p.deleteInstanceProperties (3, 3); }, 2, 3, 2.0f, { 0, 1, 2 } },
        { "deleting beyond the count does nothing", 1,
          [] (auto& p) { p.deleteInstanceProperties (4, std::nullopt); }, 1, 4, 1.0f, { 0, 1, 2, 3 } },
        { "moving slot 0 to 3 while 2 plays makes it slot 1", 2,
          [] (auto& p) { p.reorderInstances (0, 3); }, 1, 4, 2.0f, { 1, 2, 3, 0 } },
        { "moving the active slot takes it along", 1,
          [] (auto& p) { p.reorderInstances (1, 3); }, 3, 4, 1.0f, { 0, 2, 3, 1 } },
        { "moving backwards shifts the others up", 1,
          [] (auto& p) { p.reorderInstances (3, 0); }, 2, 4, 1.0f, { 3, 0, 1, 2 } },
        { "moving outside the slots does nothing", 1,
          [] (auto& p) { p.reorderInstances (0, 32); }, 1, 4, 1.0f, { 0, 1, 2, 3 } },
    };

    // Each case builds a fresh processor, so no edit sees another case's slots.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VornelEQAudioProcessor p;
        fourSlots (p, c.active);
        c.edit (p);
        EXPECT_EQ (p.getActiveInstanceIndex(), c.expectedActive);
        // The host-visible active_instance_id parameter must agree with the processor's own index
        // after every edit.
        EXPECT_NEAR (getPlain (p, "active_instance_id"), (float) c.expectedActive, 1e-4);
        EXPECT_NEAR (getPlain (p, "instance_count"), (float) c.expectedCount, 1e-4);
        EXPECT_NEAR (getPlain (p, "master_out"), c.expectedLiveGain, 1e-3);
        // Only the slots inside the expected count are compared; slots past the new count are not
        // inspected.
        for (size_t k = 0; k < c.expectedSlotGains.size(); ++k)
            EXPECT_NEAR (p.getInstanceSnapshot ((int) k).masterOut, c.expectedSlotGains[k], 1e-3) << "slot " << k;
    }
}

TEST (LocalInstances, ApplyingAnInstanceSavesTheOldOneAndTakesOnlyWhatItCan)
{
    VornelEQAudioProcessor p;
    fourSlots (p, 1);
    setPlain (p, "band1_gain", -2.0f); // a live edit of slot 1, not saved yet

    juce::var state;
    // The state mixes usable and unusable entries. There is an id padded with spaces, a string for
    // a numeric parameter, an unknown parameter, a null, a remote-prefixed sidechain for band4,
    // and a source on band13.
    ASSERT_TRUE (juce::JSON::parse (R"({ "id": " vornelEQ_inst5 ", "name": "Vocals",
        "parameters": { "band1_gain": 3, "master_out": -1.5, "band2_freq": "x", "no_such_parameter": 1, "band3_gain": null },
        "sidechainSources": { "band4": "remote_Remote_vornelEQ_abc", "band13": "vornelEQ_x" } })", state).wasOk());
    // Applies the parsed state as slot 5 with a count of 6, making slot 5 the active one.
    p.applyLocalInstanceState (5, 6, state);

    EXPECT_EQ (p.getActiveInstanceIndex(), 5);
    EXPECT_NEAR (getPlain (p, "instance_count"), 6.0f, 1e-4);
    EXPECT_NEAR (getPlain (p, "band1_gain"), 3.0f, 1e-3);
    EXPECT_NEAR (getPlain (p, "master_out"), -1.5f, 1e-3);
    // The non-numeric "x" for band2_freq leaves that parameter at its default, compared in plain
    // units by converting the normalised default.
    EXPECT_NEAR (getPlain (p, "band2_freq"), parameter (p, "band2_freq").convertFrom0to1 (parameter (p, "band2_freq").getDefaultValue()), 1e-2);
    // Band index 3 is band4 counted from zero; the remote-prefixed source is expected back as the
    // bare id.
    EXPECT_EQ (p.getBandSidechainSource (3), "vornelEQ_abc");

    const auto slot5 = p.getInstanceSnapshot (5);
    // The stored id is the JSON id with its surrounding spaces trimmed.
    EXPECT_EQ (slot5.id, "vornelEQ_inst5");
    EXPECT_EQ (slot5.name, "Vocals");
    EXPECT_NEAR (slot5.masterOut, -1.5f, 1e-3);
    EXPECT_NEAR (p.getInstanceSnapshot (1).bands[0][vornel::params::Gain], -2.0f, 1e-3); // the edit was kept

    // Not an object: nothing happens.
    p.applyLocalInstanceState (2, 3, juce::var ("text"));
    // A non-object state is ignored: the active slot stays 5 and not 2.
    EXPECT_EQ (p.getActiveInstanceIndex(), 5);
}

TEST (LocalInstances, NamingASlot)
{
    VornelEQAudioProcessor p;
    fourSlots (p, 0);
    // Slot 2 already holds 2 dB; naming it must not reset its settings.
    p.setInstanceProperties (2, "vornelEQ_two", "Drums");
    // Indexes 32 and -1 are expected to change nothing, while slot 31 exists and stays unnamed.
    p.setInstanceProperties (32, "x", "y");
    p.setInstanceProperties (-1, "x", "y");
    EXPECT_EQ (p.getInstanceSnapshot (2).name, "Drums");
    EXPECT_EQ (p.getInstanceSnapshot (2).id, "vornelEQ_two");
    EXPECT_NEAR (p.getInstanceSnapshot (2).masterOut, 2.0f, 1e-3); // a filled slot keeps its settings
    EXPECT_EQ (p.getInstanceSnapshot (31).name, "");
}
