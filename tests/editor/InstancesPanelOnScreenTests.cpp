// The instances panel through the real VST3 editor in a host window, with real mouse and
// keyboard input (XTest) at the places the page's layout probe reports: another instance of the
// session picked from the master list and edited as if it were local, and the instance's own
// cards renamed and reordered, kept through a save and restore of the host's state.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/InstanceNetwork.h"

using namespace vornel::test;

namespace
{
float plain (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* p = vornel::host::findParameter (plugin, id);
    return p != nullptr ? p->getText (p->getValue(), 64).getFloatValue() : std::nanf ("");
}

juce::String stateXmlOf (juce::AudioPluginInstance& plugin)
{
    const auto state = vornel::host::getComponentState (plugin);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->toString() : juce::String();
}

void shoot (const juce::Component& editor, const char* name)
{
    pump (250);
    savePng (grabScreen (editor.getScreenBounds()), artefacts().getChildFile (juce::String ("instances-") + name + ".png"));
}

// An editor opened on a hosted instance, in a host window, with the page's layout probe
// following it. Only one such page may be open at a time: the probe follows this process's one
// web view helper.
struct ProbedEditor
{
    explicit ProbedEditor (juce::AudioPluginInstance& p, const juce::File& layoutFile) : editor (p), probe (layoutFile, [] { return onlyHelper(); }) {}

    ::testing::AssertionResult ready()
    {
        if (! editor.opened())
            return ::testing::AssertionFailure() << "no editor";
        if (! probe.await ([] (const PageLayout& l) { return l.find ("bottom-rail") != nullptr && l.find ("eq-stage") != nullptr; }, 30000))
            return ::testing::AssertionFailure() << "the page never showed its rail; " << probe.describe();
        return ::testing::AssertionSuccess();
    }

    // The visible elements whose ids start with `prefix`, left to right then top to bottom.
    std::vector<const PageElement*> inOrder (const juce::String& prefix)
    {
        probe.refresh();
        auto found = probe.layout().withPrefix (prefix);
        std::sort (found.begin(), found.end(), [] (auto* a, auto* b) { return a->rect.getY() != b->rect.getY() ? a->rect.getY() < b->rect.getY() : a->rect.getX() < b->rect.getX(); });
        return found;
    }

    HostedEditor editor;
    PageProbe probe;
};

// A project saved with three cards in the instance's stack (the track's own card, "Backing Vox"
// and "Room"), loaded by the host: the slots as the processor keeps them, and the page's A/B lists.
::testing::AssertionResult loadThreeCardProject (juce::AudioPluginInstance& plugin)
{
    HostedInstances::setPlain (plugin, "instance_count", 3);
    const auto state = vornel::host::getComponentState (plugin);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* snapshots = xml != nullptr ? xml->getChildByName ("snapshots") : nullptr;
    if (snapshots == nullptr)
        return ::testing::AssertionFailure() << "the saved state has no slots";
    const char* ids[] = { "master", "inst-2", "inst-3" };
    const char* names[] = { "VornelEQ", "Backing Vox", "Room" };
    juce::StringArray cards;
    for (auto* e : snapshots->getChildWithTagNameIterator ("snapshot"))
        if (const int i = e->getIntAttribute ("index", -1); i >= 0 && i < 3)
        {
            e->setAttribute ("id", ids[i]);
            e->setAttribute ("name", names[i]);
        }
    for (int i = 0; i < 3; ++i)
        cards.add (R"({"id":")" + juce::String (ids[i]) + R"(","name":")" + names[i] + R"(","color":"#00f0ff","mixerIndex":)" + juce::String (i) + R"(,"bands":[]})");
    const auto ab = R"({"version":1,"activeSlot":"A","currentInstanceId":"master","instancesA":[)" + cards.joinIntoString (",") + R"(],"instancesB":[)" + cards[0] + "]}";
    xml->createNewChildElement ("uiABState")->addTextElement (ab);
    juce::MemoryBlock project;
    juce::AudioProcessor::copyXmlToBinary (*xml, project);
    vornel::host::setComponentState (plugin, project);
    return ::testing::AssertionSuccess();
}

// One instance of the built VST3 per named track, as a host session with those tracks.
::testing::AssertionResult loadTracks (HostedInstances& session, std::initializer_list<const char*> tracks, bool coloured)
{
    for (size_t i = 0; i < tracks.size(); ++i)
        session.add();
    if (! session.allLoaded())
        return ::testing::AssertionFailure() << "the VST3 did not load";
    size_t i = 0;
    for (const auto* name : tracks)
    {
        juce::AudioProcessor::TrackProperties track { name, {} };
        if (coloured)
            track.colour = juce::Colour::fromRGB ((juce::uint8) (60 * i + 40), 160, 200);
        session[i++].updateTrackProperties (track);
    }
    return ::testing::AssertionSuccess();
}

// The master list's "Vornel Stack" names, in the order shown. Peer cards carry "remote_" ids.
juce::StringArray stackNames (ProbedEditor& page)
{
    juce::StringArray names;
    for (const auto* e : page.inOrder ("master-name-"))
        if (! e->id.startsWith ("master-name-remote_") && ! e->id.startsWith ("master-name-input-"))
            names.add (e->text.trim());
    return names;
}
} // namespace

// Three tracks, each with the plug-in. From the first track's editor the user opens the master
// list, picks the second track's instance, drags one of its bands and switches its A/B slot:
// the second instance's parameters and sound follow, the first's and the third's do not move.
TEST (InstancesPanelOnScreen, APeerPickedFromTheMasterListIsEditedAndSwitchedLikeTheOwnInstance)
{
    ScopedDesktop desktop (nullptr);
    ScopedLayoutProbe layoutFile;
    HostedInstances session;
    ASSERT_TRUE (loadTracks (session, { "Kick", "Bass", "Keys" }, true));
    auto& first = session[0];
    auto& second = session[1];
    auto& third = session[2];
    const auto peerId = HostedInstances::idOf (second);

    // The bass track has a +6 dB bell at 1 kHz on band 3.
    for (const auto& [id, value] : { std::pair<const char*, double> { "band3_type", 2 }, { "band3_freq", 1000 }, { "band3_gain", 6 }, { "band3_q", 1 }, { "band3_bypass", 0 } })
        HostedInstances::setPlain (second, id, value);
    ASSERT_NEAR (sineGainDb (second, 1000.0), 6.0, 0.3);

    // The user set the bass track up in its own editor once: its page hands the instance the
    // A/B slots it keeps with the project, which switching A/B from elsewhere recalls.
    {
        ProbedEditor bass (second, layoutFile.file);
        ASSERT_TRUE (bass.ready());
        ASSERT_TRUE (waitUntil ([&] { return stateXmlOf (second).contains ("<uiABState>"); }, 10000)) << "the page never stored its A/B slots";
    }
    ASSERT_TRUE (waitUntil ([] { return ownHelpers().empty(); }, 10000)) << "the bass track's page is still running";

    const auto firstBefore = allValues (first), thirdBefore = allValues (third);
    ProbedEditor page (first, layoutFile.file);
    ASSERT_TRUE (page.ready());
    ASSERT_TRUE (awaitElement (page.probe, "instance-remote_" + peerId, true, 15000));
    shoot (*page.editor.component(), "rail-three");

    ASSERT_TRUE (clickElement (page.probe, "open-master-list"));
    ASSERT_TRUE (awaitElement (page.probe, "master-list"));
    ASSERT_TRUE (page.probe.await ([] (const PageLayout& l) { return l.withPrefix ("master-card-remote_").size() == 2; }, 10000)) << page.probe.describe();
    shoot (*page.editor.component(), "master-list-three");

    // Picking the bass track closes the list and shows its bands in the graph, framed as remote.
    ASSERT_TRUE (clickElement (page.probe, "master-open-remote_" + peerId));
    ASSERT_TRUE (awaitElement (page.probe, "master-list", false));
    ASSERT_TRUE (awaitElement (page.probe, "remote-pill"));
    ASSERT_TRUE (page.probe.await ([] (const PageLayout& l) { return l.withPrefix ("band-handle-").size() == 1 && l.find ("band-handle-3") != nullptr; }, 10000))
        << "the graph should show the bass track's one band; " << page.probe.describe();
    EXPECT_TRUE (page.probe.layout().find ("remote-pill")->text.contains ("Bass")) << page.probe.layout().find ("remote-pill")->text;

    // A drag up and to the right raises the bell's frequency and gain.
    const auto handle = page.probe.centreOf ("band-handle-3");
    ASSERT_TRUE (handle.has_value());
    ASSERT_TRUE (dragScreen (dragPath (*handle, { 90, -40 }, 12)));
    ASSERT_TRUE (waitUntil ([&] { return plain (second, "band3_freq") > 1150.0f && plain (second, "band3_gain") > 7.0f; }, 5000))
        << "band 3 of the bass track is at " << plain (second, "band3_freq") << " Hz, " << plain (second, "band3_gain") << " dB";
    pump (400);
    shoot (*page.editor.component(), "editing-peer");
    const double draggedHz = plain (second, "band3_freq"), draggedDb = plain (second, "band3_gain");
    EXPECT_FLOAT_EQ (plain (second, "band3_q"), 1.0f);
    // A bell's gain at its own centre is its gain setting: the bass track sounds as it shows.
    EXPECT_NEAR (sineGainDb (second, draggedHz), draggedDb, 0.3);
    EXPECT_NEAR (sineGainDb (first, draggedHz), 0.0, 0.1);

    // B was never filled on the bass track: switching to it recalls a flat EQ there.
    ASSERT_TRUE (clickElement (page.probe, "ab-b"));
    ASSERT_TRUE (waitUntil ([&] { return plain (second, "active_slot") > 0.5f || HostedInstances::textOf (second, "active_slot") == "B"; }, 5000))
        << "the bass track's slot is " << HostedInstances::textOf (second, "active_slot");
    EXPECT_NEAR (sineGainDb (second, draggedHz), 0.0, 0.1);
    ASSERT_TRUE (page.probe.await ([] (const PageLayout& l) { return l.withPrefix ("band-handle-").empty(); }, 5000)) << page.probe.describe();

    // And back to A brings the dragged bell back.
    ASSERT_TRUE (clickElement (page.probe, "ab-a"));
    ASSERT_TRUE (waitUntil ([&] { return HostedInstances::textOf (second, "active_slot") != "B" && plain (second, "active_slot") < 0.5f; }, 5000));
    EXPECT_NEAR (plain (second, "band3_freq"), draggedHz, 0.5);
    EXPECT_NEAR (sineGainDb (second, draggedHz), draggedDb, 0.3);
    ASSERT_TRUE (awaitElement (page.probe, "band-handle-3"));

    const auto firstChanged = changedParameters (first, firstBefore, allValues (first));
    EXPECT_TRUE (firstChanged.isEmpty()) << "the editing instance changed itself: " << firstChanged.joinIntoString ("; ");
    const auto thirdChanged = changedParameters (third, thirdBefore, allValues (third));
    EXPECT_TRUE (thirdChanged.isEmpty()) << "the third instance changed: " << thirdChanged.joinIntoString ("; ");
}

// The user renames one of the instance's cards and drags another to the top in the master
// list; the host saves the project and loads it into a new instance, whose page lists the cards
// under the same names in the same order.
TEST (InstancesPanelOnScreen, RenamedAndReorderedCardsComeBackFromTheHostState)
{
    ScopedDesktop desktop (nullptr);
    ScopedLayoutProbe layoutFile;
    HostedInstances session;
    auto& plugin = session.add();
    ASSERT_TRUE (session.allLoaded());
    plugin.updateTrackProperties ({ "Vocals", {} });
    ASSERT_TRUE (loadThreeCardProject (plugin));

    juce::MemoryBlock saved;
    juce::StringArray before, after;
    {
        ProbedEditor page (plugin, layoutFile.file);
        ASSERT_TRUE (page.ready());
        ASSERT_TRUE (clickElement (page.probe, "open-master-list"));
        ASSERT_TRUE (awaitElement (page.probe, "master-section-stack"));
        ASSERT_TRUE (page.probe.await ([&] (const PageLayout&) { return stackNames (page).size() == 3; }, 10000)) << page.probe.describe();
        before = stackNames (page);

        ASSERT_EQ (before.joinIntoString (", "), juce::String ("Vocals, Backing Vox, Room")) << "the track's own card shows the track's name";

        // Rename the second card: a click on its name makes it a field with the name selected.
        const juce::String secondId ("inst-2"), thirdId ("inst-3"), firstId ("master");
        ASSERT_TRUE (clickElement (page.probe, "master-name-" + secondId));
        ASSERT_TRUE (page.probe.await ([&] (const PageLayout& l) { return l.active == "master-name-input-" + secondId; }, 5000)) << page.probe.describe();
        ASSERT_TRUE (typeOnKeyboard ("Choir"));
        ASSERT_TRUE (pressKey ("Return"));
        ASSERT_TRUE (page.probe.await ([&] (const PageLayout&) { return stackNames (page).contains ("Choir"); }, 5000)) << stackNames (page).joinIntoString (", ");

        // Drag the third card's grip onto the first card: it takes the first place.
        const auto grip = page.probe.centreOf ("master-grip-" + thirdId);
        const auto target = page.probe.centreOf ("master-card-" + firstId);
        ASSERT_TRUE (grip.has_value() && target.has_value()) << page.probe.describe();
        ASSERT_TRUE (dragScreen (dragPath (*grip, *target - *grip, 20)));
        const juce::StringArray wanted { "Room", "Vocals", "Choir" };
        EXPECT_TRUE (page.probe.await ([&] (const PageLayout&) { return stackNames (page) == wanted; }, 5000))
            << "the stack shows " << stackNames (page).joinIntoString (", ") << ", wanted " << wanted.joinIntoString (", ");
        pump (300);
        shoot (*page.editor.component(), "stack-renamed-reordered");
        after = stackNames (page);
        saved = vornel::host::getComponentState (plugin);
    }
    // The processor's own slots moved and were renamed with the cards; the track's own slot
    // keeps its stored placeholder name, which the page shows as the track's name.
    juce::StringArray slots;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
        if (auto* snapshots = xml->getChildByName ("snapshots"))
            for (auto* e : snapshots->getChildWithTagNameIterator ("snapshot"))
                slots.add (e->getStringAttribute ("id") + "=" + e->getStringAttribute ("name"));
    EXPECT_EQ (slots.joinIntoString (", "), juce::String ("inst-3=Room, master=VornelEQ, inst-2=Choir"));
    ASSERT_TRUE (waitUntil ([] { return ownHelpers().empty(); }, 10000));

    // The host closes the project and opens it again: a new instance takes the saved state.
    session.clear();
    auto& restored = session.add();
    ASSERT_TRUE (session.allLoaded());
    restored.updateTrackProperties ({ "Vocals", {} });
    vornel::host::setComponentState (restored, saved);
    ProbedEditor page (restored, layoutFile.file);
    ASSERT_TRUE (page.ready());
    ASSERT_TRUE (clickElement (page.probe, "open-master-list"));
    ASSERT_TRUE (awaitElement (page.probe, "master-section-stack"));
    EXPECT_TRUE (page.probe.await ([&] (const PageLayout&) { return stackNames (page) == after; }, 10000))
        << "after the reload the stack shows " << stackNames (page).joinIntoString (", ") << ", before it showed " << after.joinIntoString (", ");
}

namespace
{
// One block of each instance in host order, each fed its own sine (the monitor's track is
// silent); the RMS each put out over the last `measured` of `blocks` blocks.
std::vector<double> playInHostOrder (HostedInstances& session, const std::vector<double>& sineHz, int blocks, int measured)
{
    constexpr int block = 256;
    std::vector<double> sumSquares (session.size(), 0.0);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    static int64_t clock = 0; // continuous phase across calls
    for (int b = 0; b < blocks; ++b, clock += block)
        for (size_t i = 0; i < session.size(); ++i)
        {
            for (int n = 0; n < block; ++n)
            {
                const auto x = sineHz[i] > 0 ? (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * sineHz[i] * (double) (clock + n) / 48000.0)) : 0.0f;
                buffer.setSample (0, n, x);
                buffer.setSample (1, n, x);
            }
            session[i].processBlock (buffer, midi);
            if (b >= blocks - measured)
                for (int n = 0; n < block; ++n)
                    sumSquares[i] += (double) buffer.getSample (0, n) * buffer.getSample (0, n);
        }
    std::vector<double> rms;
    for (auto s : sumSquares)
        rms.push_back (std::sqrt (s / (double) (measured * block)));
    return rms;
}
} // namespace

// Three tracks; from the first track's editor the user makes its own instance the Vornel
// Monitor and solos the second track from the master list: both other tracks fall silent and
// the monitor's track plays the soloed track's audio. Unsoloing brings everything back.
TEST (InstancesPanelOnScreen, TheMonitorAndSoloButtonsRouteOneTrackToTheMonitor)
{
    ScopedDesktop desktop (nullptr);
    ScopedLayoutProbe layoutFile;
    HostedInstances session;
    ASSERT_TRUE (loadTracks (session, { "Monitor", "Kick", "Bass" }, false));
    const auto kickId = HostedInstances::idOf (session[1]);
    const std::vector<double> sines { 0.0, 200.0, 1000.0 }; // the monitor's own track is silent
    const double sineRms = 0.25 / std::sqrt (2.0);

    ProbedEditor page (session[0], layoutFile.file);
    ASSERT_TRUE (page.ready());
    ASSERT_TRUE (clickElement (page.probe, "open-master-list"));
    ASSERT_TRUE (awaitElement (page.probe, "master-card-remote_" + kickId, true, 10000));
    ASSERT_TRUE (clickElement (page.probe, "master-monitor-master"));
    ASSERT_TRUE (waitUntil ([&] { return stateXmlOf (session[0]).contains ("vornelMonitorEnabled=\"1\""); }, 5000)) << "the own instance did not become the monitor";
    ASSERT_TRUE (clickElement (page.probe, "master-solo-remote_" + kickId));
    pump (300);
    shoot (*page.editor.component(), "master-list-solo");

    auto rms = playInHostOrder (session, sines, 60, 20);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms[0]), juce::Decibels::gainToDecibels (sineRms), 0.5) << "the monitor should play the kick";
    EXPECT_LT (rms[1], 1.0e-5) << "the soloed kick is heard only through the monitor";
    EXPECT_LT (rms[2], 1.0e-5) << "the bass falls silent";

    // Unsolo from the same button: every track plays its own audio again.
    ASSERT_TRUE (clickElement (page.probe, "master-solo-remote_" + kickId));
    pump (300);
    rms = playInHostOrder (session, sines, 60, 20);
    EXPECT_LT (rms[0], 1.0e-5) << "the monitor's own track is silent";
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms[1]), juce::Decibels::gainToDecibels (sineRms), 0.1);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms[2]), juce::Decibels::gainToDecibels (sineRms), 0.1);
}
