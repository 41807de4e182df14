// Global Out's knob through the real VST3 editor in a host window, with real mouse and keyboard
// input (XTest): whatever way the user sets it, the host's "master_out" and the level that
// comes out of the plug-in follow what the knob shows.
#include "tests/editor/HostedSession.h"

using namespace vornel::test;

namespace
{
struct OutKnob
{
    HostedSession& s;
    juce::Point<int> centre;
    double unityGainDb; // the plug-in's gain on this noise with the knob at 0 dB

    float hostValue() { return s.plain ("master_out"); }

    juce::String shown()
    {
        s.probe.refresh();
        const auto* text = s.probe.layout().find ("output-gain-value");
        return text != nullptr ? text->text : juce::String ("(no value shown)");
    }

    // The host holds `db`, the page shows it, and the output is that much above unity; and it
    // stays so, which a late write of an older value would undo.
    ::testing::AssertionResult settlesAt (double db, const juce::String& what)
    {
        const auto text = [db] { return juce::String (std::abs (db) < 0.05 ? "" : db > 0 ? "+" : "-") + juce::String (std::abs (db), 1) + " dB"; };
        if (! waitUntil ([&] { return std::abs (hostValue() - db) < 0.02 && shown() == text(); }, 3000))
            return ::testing::AssertionFailure() << what << ": the host holds " << hostValue() << " dB and the knob shows \"" << shown() << "\", wanted " << db;
        pump (400);
        if (std::abs (hostValue() - db) >= 0.02)
            return ::testing::AssertionFailure() << what << ": the host went on to " << hostValue() << " dB after settling at " << db;
        const auto gain = s.audio->gainDb();
        if (! gain || std::abs (*gain - unityGainDb - db) > 0.5)
            return ::testing::AssertionFailure() << what << ": the output is " << (gain ? *gain - unityGainDb : -999.0) << " dB from unity, wanted " << db;
        return ::testing::AssertionSuccess();
    }

    // A drag of `pixels` straight up from the knob's centre, in small moves; the value the
    // host ends up with once the page has caught up with the last move.
    std::optional<float> raise (int pixels)
    {
        const float before = hostValue();
        if (! dragScreen (dragPath (centre, { 0, -pixels }, 6)))
            return std::nullopt;
        float last = hostValue();
        int still = 0;
        for (int waited = 0; waited < 5000 && still < 6; waited += 50)
        {
            pump (50);
            const float now = hostValue();
            still = now == last ? still + 1 : 0;
            last = now;
        }
        if (still < 6 || last < before + 1.0f)
            return std::nullopt;
        return last;
    }
};
} // namespace

TEST (GlobalOutOnScreen, EveryWayOfSettingTheKnobReachesTheHostAndTheAudio)
{
    HostedSession s;
    ASSERT_TRUE (s.open ("1000"));
    ASSERT_TRUE (s.audio->flowing());
    ASSERT_NEAR (s.plain ("master_out"), 0.0f, 1.0e-3f);
    const auto centre = s.probe.centreOf ("output-knob");
    ASSERT_TRUE (centre.has_value()) << s.probe.describe();
    const auto unity = s.audio->gainDb();
    ASSERT_TRUE (unity.has_value());
    OutKnob knob { s, *centre, *unity };

    // Drag up, let go, double-click: the reset lands however soon after the release it comes.
    // Each round the drag's last value reaches the host inside its gesture, which the native
    // side does not echo back; the reset then returns to the value the page last heard.
    const int pausesMs[] = { 0, 0, 30, 120, 400, 0 };
    for (int round = 0; round < (int) std::size (pausesMs); ++round)
    {
        const auto what = "round " + juce::String (round + 1);
        const auto raised = knob.raise (40 + 6 * round);
        ASSERT_TRUE (raised.has_value()) << what << ": the drag left the host at " << knob.hostValue() << " dB";
        EXPECT_TRUE (knob.settlesAt (*raised, what + " after the drag"));
        pump (pausesMs[round]);
        ASSERT_TRUE (doubleClickScreen (*centre));
        EXPECT_TRUE (knob.settlesAt (0.0, what + " after the double-click from " + juce::String (*raised, 2) + " dB"));
    }

    // The wheel: two notches up are 2 x 5 % of the 48 dB range. Alt-click resets.
    ASSERT_TRUE (wheelScreen (*centre, 2));
    EXPECT_TRUE (knob.settlesAt (4.8, "two wheel notches"));
    ASSERT_TRUE (clickScreenHolding (*centre, { "Alt_L" }));
    EXPECT_TRUE (knob.settlesAt (0.0, "Alt-click"));

    // Keys once the knob has the focus (a click that does not move it): 1 % of the range per
    // arrow, 10 % per Page key, Home to the bottom, then a double-click home again.
    ASSERT_TRUE (clickScreen (*centre));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.active == "output-knob"; }, 5000)) << s.probe.describe();
    pump (200);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (pressKey ("Up"));
    EXPECT_TRUE (knob.settlesAt (1.44, "three arrow keys"));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (pressKey ("Page_Down"));
    EXPECT_TRUE (knob.settlesAt (-8.16, "two Page Down keys"));
    ASSERT_TRUE (pressKey ("Home"));
    EXPECT_TRUE (knob.settlesAt (-24.0, "Home"));
    ASSERT_TRUE (doubleClickScreen (*centre));
    EXPECT_TRUE (knob.settlesAt (0.0, "double-click from the bottom"));
    EXPECT_TRUE (s.audio->flowing());
}
