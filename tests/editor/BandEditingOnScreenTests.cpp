// Band editing through the real VST3 editor in a host window, as a user does it: real mouse
// and keyboard input (XTest) at the places the page reports for its controls, while the host
// plays audio through the plug-in; what arrived is read from the plug-in's parameters as the
// host sees them.
#include "tests/editor/HostedSession.h"
#include "tests/native/TestHelpers.h"

#include <algorithm>

using namespace vornel::test;

namespace
{
// The band types as the plug-in numbers them.
constexpr float lowShelf = 1.0f, peak = 2.0f;

// Every parameter of the band is back at a new instance's value: the slot is parked.
::testing::AssertionResult parked (HostedSession& s, int band)
{
    for (const auto* field : { "type", "freq", "gain", "q", "bypass", "solo", "routing" })
    {
        const auto id = "band" + juce::String (band) + "_" + field;
        auto& p = s.param (id.toRawUTF8());
        if (std::abs (p.getValue() - p.getDefaultValue()) > 1.0e-4f)
            return ::testing::AssertionFailure() << id << " is " << p.getCurrentValueAsText() << ", not its default";
    }
    return ::testing::AssertionSuccess();
}

// One gesture around the values of a drag: a begin, value changes, an end, and nothing else.
::testing::AssertionResult oneGestureAround (const juce::StringArray& events)
{
    const auto text = events.joinIntoString (" ");
    if (events.size() < 3 || events[0] != "begin" || events[events.size() - 1] != "end" || events.indexOf ("value") < 0)
        return ::testing::AssertionFailure() << "the host saw: " << text;
    for (int i = 1; i < events.size() - 1; ++i)
        if (events[i] != "value")
            return ::testing::AssertionFailure() << "the host saw: " << text;
    return ::testing::AssertionSuccess();
}
// The entries of a list the page shows, top to bottom, as "shape=text" with the shape taken
// from each entry's test id after `prefix`: one menu, or the context menu's Shapes rows.
juce::StringArray listedTypes (const PageLayout& layout, const juce::String& prefix)
{
    auto entries = layout.withPrefix (prefix);
    std::stable_sort (entries.begin(), entries.end(), [] (auto* a, auto* b) { return a->rect.getY() < b->rect.getY(); });
    juce::StringArray listed;
    for (const auto* e : entries)
        listed.add (e->id.fromFirstOccurrenceOf (prefix, false, false) + "=" + e->text);
    return listed;
}

// Opens a type menu with a real click, reads its entries once all five show, and closes it
// again with a second click on its button.
::testing::AssertionResult readTypeMenu (PageProbe& probe, const juce::String& menu, juce::StringArray& listed)
{
    if (auto clicked = clickElement (probe, menu); ! clicked)
        return clicked;
    const auto prefix = menu + "-option-";
    if (! probe.await ([&] (const PageLayout& l) { return l.withPrefix (prefix).size() == 5; }, 3000))
        return ::testing::AssertionFailure() << menu << " did not open with five entries; " << probe.describe();
    listed = listedTypes (probe.layout(), prefix);
    if (auto closed = clickElement (probe, menu); ! closed)
        return closed;
    return awaitElement (probe, menu + "-list", false);
}
} // namespace

// The probe's rects land where the page draws: a click at the dock's bypass button it reports
// (band 5, the only band, is the selected one) switches that band, as the host sees it.
TEST (BandEditingOnScreen, TheLayoutProbePlacesThePagesControlsOnTheScreen)
{
    HostedSession s;
    // Quieter than the other tests: the output meter's bars beside the stage then stay below
    // the 0 dB row, where the curve's trace would otherwise run on into them.
    ASSERT_TRUE (s.open ("1000", -55.0));
    // The stage spans the curve's axis, 20 Hz to 20 kHz, as measured in the picture.
    const auto* stage = s.probe.layout().find ("eq-stage");
    ASSERT_NE (stage, nullptr);
    const auto stageOnScreen = s.probe.layout().onScreen (*stage, s.probe.origin());
    EXPECT_NEAR (stageOnScreen.getX(), s.axes->origin.x + s.axes->curve.left, 3) << stageOnScreen.toString();
    EXPECT_NEAR (stageOnScreen.getRight(), s.axes->origin.x + s.axes->curve.right, 3) << stageOnScreen.toString();

    ASSERT_FALSE (s.on ("band5_bypass"));
    ASSERT_TRUE (clickElement (s.probe, "dock-bypass"));
    EXPECT_TRUE (waitUntil ([&] { return s.on ("band5_bypass"); }, 5000)) << s.probe.describe();
    EXPECT_TRUE (s.audio->flowing());
}

TEST (BandEditingOnScreen, CreateDragTypeReshapeAndDeleteReachTheHost)
{
    HostedSession s;
    // Band 5 high up, out of the way of the low end where the new band is made.
    ASSERT_TRUE (s.open ("8000"));
    const auto& axes = *s.axes;

    // Create: a click on an empty part of the graph around 100 Hz, 6 dB up.
    const auto spot = freeSpotOnGraph (s.probe, axes, { 100.0, 70.0, 140.0, 200.0 }, 6.0);
    ASSERT_TRUE (spot.has_value()) << "no free spot on the graph; " << s.probe.describe();
    const double clickedHz = axes.hzAt (spot->x);
    ASSERT_TRUE (clickScreen (*spot));
    ASSERT_TRUE (awaitElement (s.probe, "band-handle-1"));
    // The lowest free slot, a bell through the clicked point (band 5 adds nothing down here).
    const double clickedDb = axes.dbAt (spot->y);
    EXPECT_TRUE (waitUntil ([&]
    {
        return ! s.on ("band1_bypass") && s.plain ("band1_type") == peak && std::abs (std::log2 (s.plain ("band1_freq") / clickedHz)) < 0.05
               && std::abs (s.plain ("band1_gain") - clickedDb) < 0.5;
    }, 3000)) << "band 1: " << (s.on ("band1_bypass") ? "bypassed" : "on") << ", type " << s.plain ("band1_type") << ", "
              << s.plain ("band1_freq") << " Hz, " << s.plain ("band1_gain") << " dB for a click at " << clickedHz << " Hz, " << clickedDb << " dB";
    s.shoot ("created");

    // Drag the new band's handle right and up, move by move.
    const float createdHz = s.plain ("band1_freq"), createdDb = s.plain ("band1_gain");
    const auto handle = s.probe.centreOf ("band-handle-1");
    ASSERT_TRUE (handle.has_value());
    s.log->clear();
    const juce::Point<int> by (120, -45);
    ASSERT_TRUE (dragScreen (dragPath (*handle, by, 8)));
    const double wantHz = createdHz * std::pow (2.0, by.x / axes.pxPerOctave());
    const double wantDb = createdDb - by.y / axes.pxPerDb;
    // Frequency and gain arrive as changes of their own, in either order.
    EXPECT_TRUE (waitUntil ([&] { return std::abs (std::log2 (s.plain ("band1_freq") / wantHz)) < 0.05; }, 3000))
        << s.plain ("band1_freq") << " Hz after the drag, wanted " << wantHz;
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.plain ("band1_gain") - wantDb) < 0.5; }, 3000))
        << s.plain ("band1_gain") << " dB after the drag, wanted " << wantDb;
    const auto freqIndex = s.param ("band1_freq").getParameterIndex(), gainIndex = s.param ("band1_gain").getParameterIndex();
    EXPECT_TRUE (waitUntil ([&] { return s.log->of (freqIndex).contains ("end") && s.log->of (gainIndex).contains ("end"); }, 3000));
    ::testing::Test::RecordProperty ("dragFreqEvents", s.log->of (freqIndex).joinIntoString (" ").toStdString());
    EXPECT_TRUE (oneGestureAround (s.log->of (freqIndex))) << "band1_freq";
    EXPECT_TRUE (oneGestureAround (s.log->of (gainIndex))) << "band1_gain";
    s.shoot ("drag");

    // Type a frequency into the inline editor of the selected band.
    ASSERT_TRUE (awaitElement (s.probe, "inline-editor"));
    EXPECT_EQ (s.probe.layout().find ("inline-editor")->bandId, "1");
    ASSERT_TRUE (typeIntoField (s.probe, "inline-freq", "2.5k"));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.plain ("band1_freq") - 2500.0f) < 0.5f; }, 3000)) << s.plain ("band1_freq") << " Hz";
    s.shoot ("inline");

    // The type menus of the inline editor and of the dock, opened by real clicks, and the
    // context menu's Shapes list all give the band types in one order.
    const juce::StringArray menuOrder { "peak=Bell", "low-cut=Low Cut", "low-shelf=Low Shelf", "high-shelf=High Shelf", "hi-cut=Hi Cut" };
    juce::StringArray inlineTypes, dockTypes;
    ASSERT_TRUE (readTypeMenu (s.probe, "inline-type", inlineTypes));
    ASSERT_TRUE (readTypeMenu (s.probe, "dock-type", dockTypes));
    EXPECT_EQ (inlineTypes, menuOrder) << inlineTypes.joinIntoString (", ");
    EXPECT_EQ (dockTypes, menuOrder) << dockTypes.joinIntoString (", ");

    // Reshape through the context menu.
    ASSERT_TRUE (chooseFromBandMenu (s.probe, 1, { "band-menu-tab-shapes" }));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.withPrefix ("band-menu-shape-").size() == 5; }, 3000)) << s.probe.describe();
    const auto shapes = listedTypes (s.probe.layout(), "band-menu-shape-");
    const juce::StringArray shapesOrder { "peak=PeakBell curve", "low-cut=Low CutHigh pass", "low-shelf=Low ShelfLow shelf", "high-shelf=High ShelfHigh shelf", "hi-cut=Hi CutLow pass" };
    EXPECT_EQ (shapes, shapesOrder) << shapes.joinIntoString (", ");
    s.shoot ("menu");
    ASSERT_TRUE (clickElement (s.probe, "band-menu-shape-low-shelf"));
    EXPECT_TRUE (waitUntil ([&] { return s.plain ("band1_type") == lowShelf; }, 3000)) << "type " << s.plain ("band1_type");
    EXPECT_TRUE (awaitElement (s.probe, "band-context-menu", false));

    // Delete band 5: the first press arms, the second removes it.
    ASSERT_TRUE (chooseFromBandMenu (s.probe, 5, { "band-menu-delete" }));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* d = l.find ("band-menu-delete"); return d != nullptr && d->text.contains ("Click to confirm"); }, 3000))
        << s.probe.describe();
    EXPECT_FALSE (parked (s, 5)) << "one press deleted the band";
    ASSERT_TRUE (clickElement (s.probe, "band-menu-delete"));
    EXPECT_TRUE (waitUntil ([&] { return parked (s, 5); }, 3000)) << parked (s, 5).message();
    EXPECT_TRUE (awaitElement (s.probe, "band-handle-5", false));
    s.shoot ("deleted");

    // Band 1 kept every edit.
    EXPECT_EQ (s.plain ("band1_type"), lowShelf);
    EXPECT_NEAR (s.plain ("band1_freq"), 2500.0f, 0.5f);
    EXPECT_NEAR (s.plain ("band1_gain"), wantDb, 0.5);
    EXPECT_TRUE (s.audio->flowing());
}

namespace
{
// The MIDI Learn page's notice reads `text` (in part).
::testing::AssertionResult noticeReads (PageProbe& probe, const juce::String& text, int timeoutMs = 5000)
{
    if (probe.await ([&] (const PageLayout& l) { auto* n = l.find ("midi-learn-notice"); return n != nullptr && n->text.contains (text); }, timeoutMs))
        return ::testing::AssertionSuccess();
    const auto* n = probe.layout().find ("midi-learn-notice");
    return ::testing::AssertionFailure() << "the notice reads \"" << (n != nullptr ? n->text : juce::String ("(none)")) << "\", not \"" << text << "\"";
}

// Arms learning from the page, then turns a hardware control (controller `cc`) until the page
// says the parameter was bound: the page's call and the controller race each other, so the
// controller is turned again, at the same value, until the binding took.
::testing::AssertionResult learn (HostedSession& s, const char* button, int cc, int value)
{
    if (auto clicked = clickElement (s.probe, button); ! clicked)
        return clicked;
    if (auto listening = noticeReads (s.probe, "Move a hardware control"); ! listening)
        return listening;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        s.audio->midiIn.controlChange (1 + attempt % 16, cc, value);
        if (noticeReads (s.probe, "mapped", 500))
            return ::testing::AssertionSuccess();
    }
    return noticeReads (s.probe, "mapped", 0);
}

// The parameter stands at controller value v of 127, as the host sees it.
bool followsController (HostedSession& s, const char* id, int v)
{
    return waitUntil ([&] { return std::abs (s.param (id).getValue() - (float) v / 127.0f) < 1.0e-5f; }, 3000);
}
} // namespace

// A controller learned from the page's MIDI Learn page moves its parameter, as the host sees
// it, until the page clears every mapping.
TEST (BandEditingOnScreen, MidiLearnFromThePageAndClearingAllMappings)
{
    HostedSession s;
    ASSERT_TRUE (s.open ("1000"));
    ASSERT_TRUE (clickElement (s.probe, "settings-button"));
    ASSERT_TRUE (clickElement (s.probe, "settings-midi-control"));
    ASSERT_TRUE (awaitElement (s.probe, "midi-learn-page"));

    auto& gain = s.param ("band3_gain");
    const auto gainBefore = gain.getValue();
    ASSERT_TRUE (learn (s, "midi-learn-band3-gain", 20, 10));
    s.shoot ("midi-learned");
    // The control change that made the binding did not move the parameter.
    pump (200);
    EXPECT_EQ (gain.getValue(), gainBefore);

    s.audio->midiIn.controlChange (1, 20, 100);
    EXPECT_TRUE (followsController (s, "band3_gain", 100)) << gain.getValue();
    s.audio->midiIn.controlChange (5, 20, 27); // any channel
    EXPECT_TRUE (followsController (s, "band3_gain", 27)) << gain.getValue();

    ASSERT_TRUE (clickElement (s.probe, "midi-clear-all"));
    ASSERT_TRUE (clickElement (s.probe, "midi-clear-confirm"));
    EXPECT_TRUE (noticeReads (s.probe, "1 MIDI mapping cleared"));
    s.shoot ("midi-cleared");

    // Controller 20 again, then a newly learned controller behind it in the same stream: once
    // the second has moved its parameter, the first has been through the plug-in too.
    ASSERT_TRUE (learn (s, "midi-learn-band3-freq", 21, 5));
    s.audio->midiIn.controlChange (1, 20, 90);
    s.audio->midiIn.controlChange (1, 21, 64);
    EXPECT_TRUE (followsController (s, "band3_freq", 64));
    EXPECT_TRUE (followsController (s, "band3_gain", 27)) << "a cleared controller still moves band3_gain: " << gain.getValue();
    EXPECT_TRUE (s.audio->flowing());
}
