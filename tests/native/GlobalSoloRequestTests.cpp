// Who may solo what through the monitoring instance, and what cancels a solo. Message-thread
// requests only; the audio is in SoloRouteTests.
#include <gtest/gtest.h>

#include <functional>

#include "processor/PluginProcessor.h"

using Processor = VornelEQAudioProcessor;

TEST (GlobalSoloRequests, RefusalsAndCancellations)
{
    // Five instances share the static global solo, controller and monitor state, so each step in
    // the table starts from whatever the steps before it left.
    Processor a, b, c, m, other;
    const auto solo = [] { return Processor::getGlobalSoloInstance(); };
    // A null target stands for an instance that no longer exists: a fixed id is sent in its place,
    // and the pointer passed on is null.
    const auto request = [] (Processor& from, Processor* target, bool on) {
        const auto id = target != nullptr ? target->getVstInstanceId() : juce::String ("vornelEQ_gone");
        return Processor::requestGlobalSolo (from, target, id, "remote_" + id, on);
    };

    // One row per request: its label, the action, the prefix its log line must start with, and who
    // holds the solo and the control afterwards. Rows that only switch a monitor return an empty
    // log and expect an empty prefix.
    struct Step
    {
        const char* what;
        std::function<juce::String()> act;
        const char* logStart;
        Processor* soloAfter;
        Processor* controllerAfter;
    };
    // For example, after "B soloed from A" the solo is b and the controller a. "C soloes itself"
    // then replaces both with c, and switching on a second monitor clears both.
    const Step steps[] = {
        { "no monitor: refused", [&] { return request (a, &b, true); }, "SOLO REJECTED: VORNEL MONITOR NOT READY", nullptr, nullptr },
        { "no monitor, own instance: refused", [&] { return Processor::requestLocalGlobalSolo (b, true); }, "SOLO REJECTED (1-arg)", nullptr, nullptr },
        { "the monitor appears", [&] { m.setVornelMonitorEnabled (true); return juce::String(); }, "", nullptr, nullptr },
        { "soloing the monitor: refused", [&] { return request (a, &m, true); }, "SOLO REJECTED: target is the Vornel Monitor", nullptr, nullptr },
        { "the monitor soloing itself: refused", [&] { return Processor::requestLocalGlobalSolo (m, true); }, "SOLO REJECTED (1-arg)", nullptr, nullptr },
        { "a target that is gone: refused", [&] { return request (a, nullptr, true); }, "SOLO TARGET NOT FOUND", nullptr, nullptr },
        { "B soloed from A", [&] { return request (a, &b, true); }, "SOLO ON remote=", &b, &a },
        { "off naming A: ignored", [&] { return request (a, &a, false); }, "SOLO OFF ignored: target=", &b, &a },
        { "off naming nobody: ignored", [&] { return request (a, nullptr, false); }, "SOLO OFF ignored: target not found", &b, &a },
        { "C soloes itself", [&] { return Processor::requestLocalGlobalSolo (c, true); }, "SOLO ON (1-arg)", &c, &c },
        { "B's own off: not B's solo, kept", [&] { return Processor::requestLocalGlobalSolo (b, false); }, "SOLO OFF (1-arg)", &c, &c },
        { "another monitor cancels the solo", [&] { other.setVornelMonitorEnabled (true); return juce::String(); }, "", nullptr, nullptr },
        { "B soloed again", [&] { return request (a, &b, true); }, "SOLO ON remote=", &b, &a },
        { "the old monitor switching off changes nothing", [&] { m.setVornelMonitorEnabled (false); return juce::String(); }, "", &b, &a },
        { "off naming B clears it", [&] { return request (c, &b, false); }, "SOLO OFF (cleared)", nullptr, nullptr },
        { "C soloed, then the monitor switches off", [&] { request (a, &c, true); other.setVornelMonitorEnabled (false); return juce::String(); }, "", nullptr, nullptr },
    };

    for (const auto& s : steps)
    {
        // Labels any failure with the row's text, since every row runs through the same three
        // checks.
        SCOPED_TRACE (s.what);
        const auto log = s.act();
        EXPECT_TRUE (log.startsWith (s.logStart)) << log;
        EXPECT_EQ (solo(), s.soloAfter);
        EXPECT_EQ (Processor::getGlobalSoloControllerInstance(), s.controllerAfter);
    }
    // m was switched off in the middle of the table and other in its last row, so no monitor
    // remains.
    EXPECT_EQ (Processor::getGlobalVornelMonitorInstance(), nullptr);

    // A monitor that is destroyed takes the solo with it.
    {
        // Destroyed at the closing brace; the checks after the block expect both the monitor and
        // the solo to be gone with it.
        Processor temporary;
        temporary.setVornelMonitorEnabled (true);
        request (a, &b, true);
        ASSERT_EQ (solo(), &b);
    }
    EXPECT_EQ (Processor::getGlobalVornelMonitorInstance(), nullptr);
    EXPECT_EQ (solo(), nullptr);
}
