/*
 * Checks the lifecycle diagnostics log, which the desktop environment value set by ScopedDesktop
 * switches on or off. With it on, the processor, its host save and restore calls and the editor
 * helper append lines naming the event, the instance id, the active snapshot and the active bands.
 * The pure formatting helpers in vornel::lifecycle are checked without any file. A last test
 * writes from several threads at once and counts whole lines. Tests read the log back through
 * desktop.log and compare lines with their leading time stripped.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "diagnostics/DesktopLog.h"
#include "diagnostics/LifecycleLine.h"
#include "editor/EditorLog.h"
#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using vornel::test::ScopedDesktop;

TEST (LifecycleLog, DiagnosticsSwitchFollowsTheEnvironment)
{
    // The value is trimmed and switches diagnostics off only when it is then empty or exactly "0":
    // " 0 " is off, while "00" is not read as a number and counts as on.
    struct Case { const char* value; bool on; };
    const Case cases[] = { { nullptr, false }, { "", false }, { "  ", false }, { "0", false }, { " 0 ", false },
                           { "1", true }, { "yes", true }, { "00", true } };
    for (const auto& c : cases)
    {
        ScopedDesktop desktop (c.value);
        EXPECT_EQ (vornel::diagnosticsEnabled(), c.on) << (c.value ? c.value : "(unset)");

        // Built inside the loop, so the processor sees the value this iteration's ScopedDesktop
        // has just set.
        VornelEQAudioProcessor p;
        EXPECT_EQ (p.isDeepClickDiagnosticsEnabled(), c.on);
    }
}

TEST (LifecycleLog, ProcessorWritesCreateAndDestroyLinesOnlyWithDiagnostics)
{
    {
        // With the switch off, creating and destroying a processor must not even create the log
        // file.
        ScopedDesktop desktop (nullptr);
        { VornelEQAudioProcessor p; }
        EXPECT_FALSE (desktop.log ("vorneleq_lifecycle.log").exists());
    }

    ScopedDesktop desktop ("1");
    juce::String id;
    {
        VornelEQAudioProcessor p;
        id = p.getVstInstanceId();
        // A bypass of 0 makes a band active. Band 7 gets only its bypass, so the destroy line
        // shows its default frequency and gain, 7455.2 and 0.00.
        vornel::test::setPlain (p, "band2_bypass", 0.0f);
        vornel::test::setPlain (p, "band2_freq", 53.66f);
        vornel::test::setPlain (p, "band2_gain", -3.0f);
        vornel::test::setPlain (p, "band7_bypass", 0.0f);
    }

    const auto text = desktop.log ("vorneleq_lifecycle.log").loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    lines.removeEmptyStrings();
    // Only the create and destroy lines: the parameter writes add none of their own here.
    ASSERT_EQ (lines.size(), 2) << text;

    // Lines end in "\r" because the log is split on "\n" alone, so each line's carriage return
    // stays on it. At creation no band is active yet, so the count is 0 with no list.
    EXPECT_TRUE (lines[0].endsWith ("| PROCESSOR_CREATE | vst=" + id + " | activeSnapshot=0 | activeBands=0\r")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("| PROCESSOR_DESTROY | vst=" + id + " | activeSnapshot=0 | activeBands=2 b2(f=53.7,g=-3.00) b7(f=7455.2,g=0.00)\r"))
        << lines[1];
}

TEST (LifecycleLog, TheBandListNamesEachBandWhoseBypassExistsAndIsNotAboveHalf)
{
    using Values = std::map<juce::String, float>;
    struct Case { const char* what; Values values; const char* list; int count; };
    // 0.5 counts as active and 0.51 does not. A band with no frequency or gain falls back to
    // 1000.0 and 0.00. Band 13 is dropped. A gain of -0.004 rounds to "-0.00" with its sign kept.
    const Case cases[] = {
        { "no parameters", {}, "", 0 },
        { "one band", { { "band3_bypass", 0.0f }, { "band3_freq", 250.0f }, { "band3_gain", -2.5f } }, " b3(f=250.0,g=-2.50)", 1 },
        { "bypass at 0.5 counts, above it not",
          { { "band1_bypass", 0.5f }, { "band1_freq", 80.0f }, { "band1_gain", 1.0f }, { "band2_bypass", 0.51f }, { "band2_freq", 90.0f } },
          " b1(f=80.0,g=1.00)", 1 },
        { "frequency and gain missing", { { "band5_bypass", 0.0f } }, " b5(f=1000.0,g=0.00)", 1 },
        { "frequency and gain without bypass", { { "band6_freq", 500.0f }, { "band6_gain", 3.0f } }, "", 0 },
        { "rounded to 1 and 2 decimals, in band order, 1 to 12 only",
          { { "band12_bypass", 0.0f }, { "band12_freq", 18000.04f }, { "band12_gain", -0.004f },
            { "band1_bypass", 0.0f }, { "band1_freq", 53.66f }, { "band1_gain", 1.239f },
            { "band13_bypass", 0.0f } },
          " b1(f=53.7,g=1.24) b12(f=18000.0,g=-0.00)", 2 },
    };
    for (const auto& c : cases)
    {
        // The lookup gives std::nullopt for any id the case does not hold, which is how a missing
        // parameter is shown.
        const auto bands = vornel::lifecycle::describeActiveBands ([&c] (const juce::String& id) -> std::optional<float>
        {
            const auto found = c.values.find (id);
            return found != c.values.end() ? std::optional<float> (found->second) : std::nullopt;
        });
        EXPECT_EQ (bands.list, c.list) << c.what;
        EXPECT_EQ (bands.count, c.count) << c.what;
    }
}

TEST (LifecycleLog, LineFormats)
{
    using namespace vornel::lifecycle;
    // juce::Time months are zero-based, so 2 is March and 10 is November. snapshotTime leaves the
    // day and hour unpadded, while acknowledgementTime pads both to two digits.
    const juce::Time afternoon (2024, 2, 5, 14, 3, 7, 250, true), morning (2024, 10, 23, 9, 5, 3, 0, true);
    EXPECT_EQ (snapshotTime (afternoon), "5 Mar 2024 14:03:07");
    EXPECT_EQ (snapshotTime (morning), "23 Nov 2024 9:05:03");
    EXPECT_EQ (acknowledgementTime (afternoon), "05 Mar 2024 14:03:07");
    EXPECT_EQ (acknowledgementTime (morning), "23 Nov 2024 09:05:03");

    const ActiveBands bands { " b3(f=250.0,g=-2.50)", 1 };
    // A non-empty detail follows one more " | ". Empty bands print "activeBands=0" with no list.
    EXPECT_EQ (snapshotLine ("T", "HOST_STATE_SAVE_END", "vornelEQ_ab", 4, bands, "bytes=1234"),
               "T | HOST_STATE_SAVE_END | vst=vornelEQ_ab | activeSnapshot=4 | activeBands=1 b3(f=250.0,g=-2.50) | bytes=1234\n");
    EXPECT_EQ (snapshotLine ("T", "EDITOR_CREATE", "vornelEQ_ab", 0, {}, {}), "T | EDITOR_CREATE | vst=vornelEQ_ab | activeSnapshot=0 | activeBands=0\n");

    EXPECT_EQ (fullStateAppliedLine ("T", "vornelEQ_ab", 7), "T | UI_FULL_STATE_APPLIED | vst=vornelEQ_ab | uiActiveBands=7\n");
    // The peak is printed with six decimals, so 0.1234567 rounds to 0.123457.
    EXPECT_EQ (realtimeBridgeReadyLine ("T", "vornelEQ_ab", 0.1234567, 128),
               "T | UI_REALTIME_BRIDGE_READY | vst=vornelEQ_ab | peakL=0.123457 | spectrumBins=128\n");
    EXPECT_EQ (realtimeBridgeReadyLine ("T", "vornelEQ_ab", 0.0, 0), "T | UI_REALTIME_BRIDGE_READY | vst=vornelEQ_ab | peakL=0.000000 | spectrumBins=0\n");
}

namespace
{
// The lifecycle log's lines with the time before the first " | " taken off.
juce::StringArray lifecycleEvents (const ScopedDesktop& desktop)
{
    juce::StringArray lines;
    // fromFirstOccurrenceOf drops the time and its " | " separator, leaving the event name first.
    for (const auto& line : juce::StringArray::fromLines (desktop.log ("vorneleq_lifecycle.log").loadFileAsString()))
        if (line.isNotEmpty())
            lines.add (line.fromFirstOccurrenceOf (" | ", false, false));
    return lines;
}
} // namespace

TEST (LifecycleLog, HostSavesAndRestoresAreLoggedWithTheirByteCounts)
{
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor p;
    const auto id = p.getVstInstanceId();
    vornel::test::setPlain (p, "band4_bypass", 0.0f);
    vornel::test::setPlain (p, "band4_freq", 1500.0f);
    vornel::test::setPlain (p, "band4_gain", 4.5f);
    const juce::String state = " | vst=" + id + " | activeSnapshot=0 | activeBands=1 b4(f=1500.0,g=4.50)";

    // Save, then restore the same bytes, so the first restore finds the snapshots element present.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // Removing the snapshots element and restoring again makes the second RESTORE_END report
    // snapshots=missing.
    xml->deleteAllChildElementsWithTagName ("snapshots");
    juce::MemoryBlock withoutSnapshots;
    juce::AudioProcessor::copyXmlToBinary (*xml, withoutSnapshots);
    p.setStateInformation (withoutSnapshots.getData(), (int) withoutSnapshots.getSize());

    const auto events = lifecycleEvents (desktop);
    // At least PROCESSOR_CREATE plus the six expected lines.
    ASSERT_GE (events.size(), 7) << events.joinIntoString ("\n");
    const juce::StringArray expected {
        "HOST_STATE_SAVE_BEGIN" + state,
        "HOST_STATE_SAVE_END" + state + " | bytes=" + juce::String ((juce::int64) saved.getSize()),
        "HOST_STATE_RESTORE_BEGIN" + state + " | bytes=" + juce::String ((juce::int64) saved.getSize()),
        "HOST_STATE_RESTORE_END" + state + " | snapshots=present",
        "HOST_STATE_RESTORE_BEGIN" + state + " | bytes=" + juce::String ((juce::int64) withoutSnapshots.getSize()),
        "HOST_STATE_RESTORE_END" + state + " | snapshots=missing",
    };
    // After PROCESSOR_CREATE and the four band writes' own lines, if any.
    const juce::StringArray last (events.strings.end() - expected.size(), expected.size());
    EXPECT_EQ (last, expected);
}

TEST (LifecycleLog, TheEditorsLinesCarryNoDetailAndNeedTheSwitch)
{
    {
        // The editor helper is silent without the switch as well.
        ScopedDesktop desktop (nullptr);
        VornelEQAudioProcessor p;
        vornel::editor::appendLifecycleSnapshot ("EDITOR_CREATE", p);
        EXPECT_FALSE (desktop.log ("vorneleq_lifecycle.log").exists());
    }

    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor p;
    vornel::test::setPlain (p, "band9_bypass", 0.0f);
    vornel::editor::appendLifecycleSnapshot ("VISUAL_FOCUS_CLAIM", p);
    const auto events = lifecycleEvents (desktop);
    ASSERT_FALSE (events.isEmpty());
    // Band 9's frequency and gain were left at their defaults, so the expected text reads them
    // from the processor, rounded to 1 and 2 decimals as the line rounds them.
    EXPECT_EQ (events[events.size() - 1], "VISUAL_FOCUS_CLAIM | vst=" + p.getVstInstanceId() + " | activeSnapshot=0 | activeBands=1 b9("
                                              + "f=" + juce::String (vornel::test::getPlain (p, "band9_freq"), 1) + ",g="
                                              + juce::String (vornel::test::getPlain (p, "band9_gain"), 2) + ")");
}

TEST (LifecycleLog, LinesWrittenFromManyThreadsStayWhole)
{
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor p;
    constexpr int threads = 4, linesEach = 150;
    // 3000 characters, enough that a line split into several writes could interleave with another
    // thread's writes.
    const auto detail = juce::String::repeatedString ("d", 3000); // long enough to need several writes if split
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([&p, &detail]
        {
            for (int i = 0; i < linesEach; ++i)
                p.appendProcessorLifecycleSnapshot ("HOST_STATE_SAVE_BEGIN", detail);
        });
    // The main thread writes through the editor helper at the same time as the four writer
    // threads.
    for (int i = 0; i < linesEach; ++i)
        vornel::editor::appendLifecycleSnapshot ("LOCAL_LIST_REFRESH", p);
    for (auto& w : writers)
        w.join();

    const auto whole = " | vst=" + p.getVstInstanceId() + " | activeSnapshot=0 | activeBands=0";
    int saves = 0, refreshes = 0;
    for (const auto& line : lifecycleEvents (desktop))
    {
        // A line counts only if it matches exactly. A line broken up or mixed with another would
        // match neither form and lower the totals below 600 and 150.
        saves += line == "HOST_STATE_SAVE_BEGIN" + whole + " | " + detail ? 1 : 0;
        refreshes += line == "LOCAL_LIST_REFRESH" + whole ? 1 : 0;
    }
    EXPECT_EQ (saves, threads * linesEach);
    EXPECT_EQ (refreshes, linesEach);
}
