// The header's gain scale and polarity pills through the real VST3 editor in a host window,
// with real mouse and keyboard input (XTest) at the places the page's layout probe reports,
// while the host plays noise through the plug-in: a drag, wheel notches, a double-click and a
// typed value move "gain_scale"; clicks flip "global_phase_invert" and the output's polarity;
// Ctrl+Z takes each back, as the host sees it.
#include "tests/editor/HostedSession.h"

using namespace vornel::test;

namespace
{
// The shared hosted session with what this test reads: the two parameters, their host
// events, the page's texts and the output's polarity.
struct HeaderSession : HostedSession
{
    ::testing::AssertionResult open()
    {
        if (auto opened = HostedSession::open ("1000"); ! opened)
            return opened;
        if (! probe.await ([] (const PageLayout& l) { return l.find ("gain-scale") != nullptr; }, 10000))
            return ::testing::AssertionFailure() << "the header never showed its gain scale; " << probe.describe();
        return ::testing::AssertionSuccess();
    }

    float scale() { return plain ("gain_scale"); }
    bool inverted() { return on ("global_phase_invert"); }
    juce::String gainScaleEvents() { return log->of (param ("gain_scale").getParameterIndex()).joinIntoString (" "); }
    juce::String phaseEvents() { return log->of (param ("global_phase_invert").getParameterIndex()).joinIntoString (" "); }

    // The page shows `text` in the element (a whole text, or a part of it).
    ::testing::AssertionResult shows (const juce::String& id, const juce::String& text, int timeoutMs = 3000)
    {
        if (probe.await ([&] (const PageLayout& l) { auto* e = l.find (id); return e != nullptr && e->text.contains (text); }, timeoutMs))
            return ::testing::AssertionSuccess();
        const auto* e = probe.layout().find (id);
        return ::testing::AssertionFailure() << id << " reads \"" << (e != nullptr ? e->text : juce::String ("(missing)")) << "\", not \"" << text << "\"";
    }

    // The output's polarity has settled on the side `sign` gives, for a few blocks in a row.
    ::testing::AssertionResult outputPolarity (int sign)
    {
        int inARow = 0;
        const bool settled = waitUntil ([&]
        {
            inARow = audio->polarity.load() * (float) sign > 0.3f ? inARow + 1 : 0;
            return inARow >= 5;
        }, 5000);
        ::testing::Test::RecordProperty (sign > 0 ? "polarityNormal" : "polarityInverted", juce::String (audio->polarity.load(), 3).toStdString());
        if (settled)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "output polarity " << audio->polarity.load() << ", wanted " << (sign > 0 ? "normal" : "inverted");
    }

    void shoot (const char* name)
    {
        pump (250);
        savePng (grabScreen (area()()), artefacts().getChildFile (juce::String ("header-globals-") + name + ".png"));
    }
};

// The host saw exactly `gestures` gestures, each a begin, one or more values, and an end.
::testing::AssertionResult gesturesOnly (const juce::String& events, int gestures)
{
    juce::StringArray tokens;
    tokens.addTokens (events, " ", "");
    int seen = 0;
    bool open = false, valued = false;
    for (const auto& t : tokens)
    {
        if (t == "begin" && ! open)
            open = true, valued = false;
        else if (t == "value" && open)
            valued = true;
        else if (t == "end" && open && valued)
            open = false, ++seen;
        else
            return ::testing::AssertionFailure() << "the host saw: " << events;
    }
    if (open || seen != gestures)
        return ::testing::AssertionFailure() << "the host saw: " << events << " (wanted " << gestures << " gesture(s))";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (HeaderGlobalsOnScreen, GainScaleAndPolarityFromTheHeaderReachTheHostAndCtrlZTakesThemBack)
{
    HeaderSession s;
    ASSERT_TRUE (s.open());
    ASSERT_NEAR (s.scale(), 100.0f, 0.01f);
    ASSERT_FALSE (s.inverted());
    EXPECT_TRUE (s.shows ("gain-scale-value", "100%"));
    EXPECT_TRUE (s.shows ("phase", "Normal"));
    const auto pill = s.probe.centreOf ("gain-scale");
    ASSERT_TRUE (pill.has_value()) << s.probe.describe();

    // Drag the gain scale pill up: the value follows, in one gesture, and no text input opens.
    s.log->clear();
    ASSERT_TRUE (dragScreen (dragPath (*pill, { 0, -60 }, 8)));
    EXPECT_TRUE (waitUntil ([&] { return s.scale() > 110.0f && s.gainScaleEvents().endsWith ("end"); }, 3000))
        << "gain scale " << s.scale() << " after the drag; the host saw: " << s.gainScaleEvents();
    const float dragged = s.scale();
    EXPECT_EQ (dragged, std::round (dragged)) << "a plain drag lands on whole percents";
    EXPECT_TRUE (gesturesOnly (s.gainScaleEvents(), 1));
    EXPECT_TRUE (s.shows ("gain-scale-value", juce::String ((int) dragged) + "%"));
    EXPECT_EQ (s.probe.layout().find ("gain-scale-input"), nullptr) << "the drag's release opened the text input";
    s.shoot ("dragged");

    // Two wheel notches up: 10 % each, one gesture once the wheel rests.
    s.log->clear();
    const float wheeled = std::min (200.0f, dragged + 20.0f);
    ASSERT_TRUE (clickScreenWith (*pill, 4));
    ASSERT_TRUE (clickScreenWith (*pill, 4));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.scale() - wheeled) < 0.01f && s.gainScaleEvents().endsWith ("end"); }, 3000))
        << "gain scale " << s.scale() << " after two notches, wanted " << wheeled << "; the host saw: " << s.gainScaleEvents();
    EXPECT_TRUE (gesturesOnly (s.gainScaleEvents(), 1));

    // A double-click goes back to 100 %, and leaves no text input open. A moment first, as a
    // hand takes between the wheel and a double-click.
    s.log->clear();
    pump (500);
    ASSERT_TRUE (clickScreen (*pill));
    ASSERT_TRUE (clickScreen (*pill));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.scale() - 100.0f) < 0.01f; }, 3000)) << "gain scale " << s.scale() << " after a double-click";
    EXPECT_TRUE (s.shows ("gain-scale-value", "100%"));
    EXPECT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.find ("gain-scale-input") == nullptr; }, 3000)) << s.probe.describe();
    EXPECT_TRUE (gesturesOnly (s.gainScaleEvents(), 1));
    EXPECT_TRUE (s.outputPolarity (+1));

    // Type 150 %: a click opens the input, Enter commits. A moment first, as a hand takes: a
    // click straight after the double-click would be its third.
    s.log->clear();
    pump (500);
    ASSERT_TRUE (clickElement (s.probe, "gain-scale"));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.active == "gain-scale-input" && l.activeTag == "input"; }, 5000)) << s.probe.describe();
    ASSERT_TRUE (typeOnKeyboard ("150%"));
    ASSERT_TRUE (pressKey ("Return"));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.scale() - 150.0f) < 0.01f; }, 3000)) << "gain scale " << s.scale() << " after typing 150%";
    EXPECT_TRUE (s.shows ("gain-scale-value", "150%"));
    EXPECT_TRUE (gesturesOnly (s.gainScaleEvents(), 1));
    s.shoot ("typed");

    // The polarity: a click inverts the output, another puts it back.
    s.log->clear();
    ASSERT_TRUE (clickElement (s.probe, "phase"));
    EXPECT_TRUE (waitUntil ([&] { return s.inverted(); }, 3000)) << "global_phase_invert stayed off";
    EXPECT_TRUE (s.shows ("phase", "Inverted"));
    EXPECT_TRUE (s.outputPolarity (-1));
    s.shoot ("inverted");
    ASSERT_TRUE (clickElement (s.probe, "phase"));
    EXPECT_TRUE (waitUntil ([&] { return ! s.inverted(); }, 3000)) << "global_phase_invert stayed on";
    EXPECT_TRUE (s.shows ("phase", "Normal"));
    EXPECT_TRUE (s.outputPolarity (+1));
    EXPECT_TRUE (gesturesOnly (s.phaseEvents(), 2));

    // Ctrl+Z takes the steps back one by one, on the plug-in as on the page.
    const auto undo = [&] (const char* toast)
    {
        EXPECT_TRUE (pressChord ({ "Control_L", "z" }));
        EXPECT_TRUE (s.shows ("toast", toast));
    };
    undo ("Undid: Normal phase");
    EXPECT_TRUE (waitUntil ([&] { return s.inverted(); }, 3000)) << "the undo left the polarity normal";
    EXPECT_TRUE (s.shows ("phase", "Inverted"));
    EXPECT_TRUE (s.outputPolarity (-1));
    undo ("Undid: Invert phase");
    EXPECT_TRUE (waitUntil ([&] { return ! s.inverted(); }, 3000)) << "the undo left the polarity inverted";
    undo ("Undid: Adjust gain scale");
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.scale() - 100.0f) < 0.01f; }, 3000)) << "gain scale " << s.scale() << " after undoing the typed value";
    EXPECT_TRUE (s.shows ("gain-scale-value", "100%"));
    undo ("Undid: Adjust gain scale");
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.scale() - wheeled) < 0.01f; }, 3000)) << "gain scale " << s.scale() << " after undoing the reset, wanted " << wheeled;
    EXPECT_TRUE (s.shows ("gain-scale-value", juce::String ((int) wheeled) + "%"));
    s.shoot ("undone");
    EXPECT_FALSE (s.inverted());
    EXPECT_TRUE (s.audio->flowing());
}
